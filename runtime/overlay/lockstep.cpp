// Lockstep verifier. A recording run logs every guest access through the
// bus's memory routines; a replaying run of the same code from the same
// registers has its reads served from the log and its writes compared with
// it, and the first difference is kept. Shadow lockstep records the
// interpreter and replays a native shard; function and block lockstep record
// compiled code and replay it through the interpreter.
#include "lockstep.h"

#include "interp.h"
#include "overlay_internal.h"
#include "psx_cpu.h"
#include "psx_game.h"
#include "core/bus/code_tracking.h"
#include "core/bus/psx_memory.h"
#include "core/exec/dispatch.h"
#include "core/exec/exception.h"
#include "core/exec/exec_state.h"
#include "core/exec/traps.h"
#include "core/time/video_timing.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Clears the top three address bits, so 0x80012340 and 0x00012340 count as the same place wherever
// two pcs are compared.
constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
constexpr uint32_t kRamFloor = 0x10000u;
// Step caps, so that a replay which strays from the recorded path still ends. At the cap a
// function replay is reported as kind 10; a block replay just stops.
constexpr uint32_t kBlockReplaySteps = 512;
constexpr uint32_t kFuncReplaySteps = 250000;

enum : uint8_t { kRead = 0, kWrite = 1 };
// The trace's own mismatch codes, 0 meaning none. Reports number them differently, through
// block_kind_of_mismatch and func_kind_of_mismatch.
enum : uint32_t { kMismatchReadAddr = 1, kMismatchWriteAddr = 2, kMismatchWriteVal = 3 };
enum : int32_t { kShadowNone = 0, kShadowRecording = 1, kShadowReplaying = 2 };

struct Record {
    uint8_t kind;
    uint8_t size;
    uint32_t address;
    uint32_t value;
};

// The access log and the replay's position and first mismatch.
struct Trace {
    Record rec[LS_TRACE_CAP];
    // n records are logged; idx is the next one a replay must match, so idx never passes n.
    int32_t n, idx;
    // replay_done means the replay asked for an access beyond the log, not that it used the log up
    // exactly: with three records, the fourth access sets it.
    bool overflow, unreplayable, mismatch, replay_done;
    // m_exp is what the replaying run did, m_act what the log holds.
    uint32_t m_kind, m_pc, m_addr, m_exp, m_act;
};

// prev_valid says that a block is being recorded from the registers in r0. The block is judged
// only when the next leader arrives, since that is what marks its end.
struct BlockLockstep {
    uint64_t frame_lo, frame_hi;
    int32_t record_only;
    bool prev_valid;
    CPUState r0;
    uint32_t block;
    LsBlockDivergence div;
};

// Goes through three stages: lsf_arm sets active, the first leader after it sets recording and
// takes r0, and lsf_finish clears both and compares.
struct FuncLockstep {
    uint64_t frame_lo, frame_hi;
    int32_t record_only;
    bool active, recording, saw_irq;
    uint32_t dispatch_entry, entry, frame;
    uint32_t code_gen; // the code generation the recording began in
    CPUState r0;
    LsFuncDivergence div;
};

// The single trace serves shadow, block and function lockstep alike, so only one of them may
// record or replay at a time.
struct Lockstep {
    Trace trace;
    int32_t shadow_owner;
    bool shadow_saw_exception;
    BlockLockstep blk;
    FuncLockstep fn;
};

Lockstep s_ls;

// Leaves out the first 64 KiB of RAM and everything beyond the RAM size, such as ROM.
bool ram_code(uint32_t address)
{
    const uint32_t phys = address & kPhysMask;
    return phys >= kRamFloor && phys < g_psx_ram_size;
}

// Empties the log for a new recording. The mismatch details stay until replay_reset clears them.
void trace_reset()
{
    Trace &t = s_ls.trace;
    t.n = t.idx = 0;
    t.overflow = t.unreplayable = t.mismatch = t.replay_done = false;
}

// Rewinds to the first record but keeps the log, along with overflow and unreplayable, which
// describe the recording and not the replay.
void replay_reset()
{
    Trace &t = s_ls.trace;
    t.idx = 0;
    t.mismatch = t.replay_done = false;
    t.m_kind = t.m_pc = t.m_addr = t.m_exp = t.m_act = 0;
}

void log_access(uint8_t kind, uint32_t address, uint32_t size, uint32_t value)
{
    Trace &t = s_ls.trace;
    // A full log drops the access and remembers that it did. Shadow and function lockstep then
    // refuse to compare, because a replay would run out of records through no difference of its
    // own.
    if (t.n >= static_cast<int32_t>(LS_TRACE_CAP)) {
        t.overflow = true;
        return;
    }
    t.rec[t.n++] = Record{kind, static_cast<uint8_t>(size), address, value};
}

void note_mismatch(uint32_t kind, uint32_t address, uint32_t expected, uint32_t actual)
{
    Trace &t = s_ls.trace;
    // Only the first difference counts: what follows it may already run on wrong values.
    if (t.mismatch)
        return;
    t.mismatch = true;
    t.m_kind = kind;
    t.m_pc = s_ls_cur_pc;
    t.m_addr = address;
    t.m_exp = expected;
    t.m_act = actual;
}

// The next logged record, null (and the end noted) past the log.
const Record *next_record()
{
    Trace &t = s_ls.trace;
    if (t.idx >= t.n) {
        t.replay_done = true;
        return nullptr;
    }
    return &t.rec[t.idx];
}

// Copies the first records of the log into a divergence's trace.
template <typename Div> void keep_trace(Div &d)
{
    const Trace &t = s_ls.trace;
    // Only the start of the log is kept, so div_idx can lie beyond the last kept item when the
    // difference came late.
    d.trace_n = t.n < static_cast<int32_t>(LS_DIV_TRACE) ? static_cast<uint32_t>(t.n) : LS_DIV_TRACE;
    for (uint32_t i = 0; i < d.trace_n; ++i)
        d.trace[i] = LsTraceItem{t.rec[i].kind, t.rec[i].size, t.rec[i].address, t.rec[i].value};
    d.div_idx = static_cast<uint32_t>(t.idx);
}

// Checked before a recording or replay starts, since a second user would overwrite the log of the
// first.
bool mode_busy()
{
    return g_ls_mode || g_ls_replay_active;
}

void start_recording()
{
    // The log must be empty before the mode changes, as the hooks append from then on.
    trace_reset();
    g_ls_mode = 1;
}

// ---- Replays through the interpreter ----

// What a replay saves of the machine and puts back.
struct ReplaySaved {
    // Global state that interpreter steps overwrite. The registers need no saving, because a
    // replay steps a copy of them.
    OverlayUnsupported unsupported;
    uint32_t last_store_pc, current_func;
};

ReplaySaved replay_enter()
{
    const ReplaySaved saved{g_overlay.unsupported, g_debug_last_store_pc, g_debug_current_func_addr};
    replay_reset();
    // Also keeps block_leader from treating leaders met during the replay as new blocks.
    g_ls_replay_active = 1;
    g_ls_mode = 2;
    return saved;
}

void replay_leave(const ReplaySaved &saved)
{
    g_ls_replay_active = 0;
    g_ls_mode = 0;
    g_overlay.unsupported = saved.unsupported;
    g_debug_last_store_pc = saved.last_store_pc;
    g_debug_current_func_addr = saved.current_func;
}

// One interpreter step of a replay on the copy; false when it cannot go on
// (unsupported instruction).
bool replay_step(CPUState &c, uint32_t &pc)
{
    // Set before the step so that a mismatch raised by the memory hooks names this instruction.
    s_ls_cur_pc = pc;
    // Cleared for each step, so that the test below speaks of this instruction alone.
    g_overlay.unsupported.seen = 0;
    uint32_t next = 0;
    const int moved = exec_one_fetched(&c, pc, psx_interp_fetch(pc), &next);
    if (g_overlay.unsupported.seen)
        return false;
    // A non-zero result means that the step left its continuation in c.pc; otherwise it is in
    // next.
    pc = moved ? c.pc : next;
    return true;
}

uint32_t block_kind_of_mismatch(uint32_t m)
{
    // The results index kBlockKindNames. Function kinds have an extra "pc" entry at 4, which
    // shifts these by one: a read address mismatch is 5 here and 6 there, both "read-addr".
    return m == kMismatchReadAddr ? 5u : m == kMismatchWriteAddr ? 6u : m == kMismatchWriteVal ? 4u : 7u;
}

uint32_t func_kind_of_mismatch(uint32_t m)
{
    return m == kMismatchReadAddr ? 6u : m == kMismatchWriteAddr ? 7u : 5u;
}

// Replays the recorded block from its saved registers up to the new block.
void block_replay(uint32_t new_address)
{
    BlockLockstep &b = s_ls.blk;
    // The replay works on a copy, so the guest's live registers are untouched.
    CPUState c = b.r0;
    uint32_t pc = b.block | 0x80000000u;
    c.pc = pc;
    const ReplaySaved saved = replay_enter();
    const Trace &t = s_ls.trace;
    for (uint32_t n = 0; n < kBlockReplaySteps; ++n) {
        // The end of the block is tested before each step, so no instruction of the next block
        // runs and eats into the log. replay_step comes last because it must run only when none of
        // the stop conditions holds.
        if ((pc & kPhysMask) == (new_address & kPhysMask) || t.mismatch || t.replay_done || !replay_step(c, pc))
            break;
    }
    replay_leave(saved);
    ++b.div.blocks_checked;
    // Only a differing access is a finding for blocks; registers are not compared.
    if (!t.mismatch)
        return;
    LsBlockDivergence &d = b.div;
    d.found = 1;
    d.kind = block_kind_of_mismatch(t.m_kind);
    d.frame = static_cast<uint32_t>(s_frame_count);
    d.block = b.block;
    d.pc = t.m_pc;
    d.addr = t.m_addr;
    d.expected = t.m_exp;
    d.actual = t.m_act;
    keep_trace(d);
}

// Each leader closes the block recorded before it and may open the next, so one call can both
// replay and start recording.
void block_leader(uint32_t address, const CPUState *registers)
{
    BlockLockstep &b = s_ls.blk;
    if (!registers || !b.frame_hi || g_ls_replay_active || b.div.found)
        return;
    if (s_frame_count < b.frame_lo || s_frame_count > b.frame_hi) {
        // Outside the window a recording still open is dropped without being compared.
        if (b.prev_valid && g_ls_mode == 1)
            g_ls_mode = 0;
        b.prev_valid = false;
        return;
    }
    if (b.prev_valid && g_ls_mode == 1) {
        g_ls_mode = 0;
        if (b.record_only)
            ++b.div.blocks_checked;
        else
            block_replay(address);
        b.prev_valid = false;
        if (b.div.found)
            return;
    }
    // A shadow recording may hold the log here; this block is then passed over.
    if (!ram_code(address) || mode_busy())
        return;
    b.r0 = *registers;
    b.block = address;
    b.prev_valid = true;
    start_recording();
}

// ---- Function lockstep: the findings after a replay ----

void func_found(uint32_t kind, uint32_t pc, uint32_t addr, uint32_t expected, uint32_t actual, uint32_t reg)
{
    // Fills in what differed. lsf_replay_and_compare adds the frame, the entry, the counts and the
    // trace afterwards.
    LsFuncDivergence &d = s_ls.fn.div;
    d.found = 1;
    d.kind = kind;
    d.pc = pc;
    d.addr = addr;
    d.expected = expected;
    d.actual = actual;
    d.reg = reg;
}

// c is where the interpreter ended, cpu where compiled code ended. Differences in memory accesses
// are tested before registers, because a wrong access usually explains the wrong registers that
// follow.
void func_compare(const CPUState &c, const CPUState *cpu, uint32_t final_pc, bool success)
{
    const Trace &t = s_ls.trace;
    if (t.mismatch) {
        func_found(func_kind_of_mismatch(t.m_kind), t.m_pc, t.m_addr, t.m_exp, t.m_act, 0);
    } else if (t.replay_done) {
        func_found(8, final_pc, 0, 0, 0, 0);
    } else if (!success) {
        // Neither arrived nor stopped by the log: the step cap ran out.
        func_found(10, final_pc, 0, 0, 0, 0);
    } else if (t.idx < t.n) {
        func_found(9, final_pc, 0, static_cast<uint32_t>(t.idx), static_cast<uint32_t>(t.n), 0);
    } else if ((final_pc ^ cpu->pc) & kPhysMask) {
        func_found(4, final_pc, 0, final_pc, cpu->pc, 0);
    } else {
        // Register 0 is skipped, being constant zero. The lowest differing register is the one
        // reported, and hi and lo are looked at only when all the others agree.
        for (uint32_t r = 1; r < 32; ++r)
            if (c.gpr[r] != cpu->gpr[r]) {
                func_found(1, final_pc, 0, c.gpr[r], cpu->gpr[r], r);
                return;
            }
        if (c.hi != cpu->hi)
            func_found(2, final_pc, 0, c.hi, cpu->hi, 0);
        else if (c.lo != cpu->lo)
            func_found(3, final_pc, 0, c.lo, cpu->lo, 0);
    }
}

// ---- JSON ----

const char *const kFuncKindNames[] = {"none", "gpr", "hi", "lo", "pc", "write-val", "read-addr", "write-addr",
                                      "trace-exhausted", "trace-leftover", "path-cap", "unsupported"};
const char *const kBlockKindNames[] = {"none", "reg", "hi", "lo", "write-val", "read-addr", "write-addr",
                                       "trace-exhausted", "compiled-extra-ops", "path-cap"};

template <size_t N> const char *kind_name(const char *const (&names)[N], uint32_t kind)
{
    // A number outside the table reads as "none".
    return kind < N ? names[kind] : "none";
}

using Out = OverlayTextOut;

void add_trace(Out &o, const LsTraceItem *items, uint32_t n)
{
    o.add("\"trace\":[");
    // Stops once 48 bytes or fewer are left. An item with a one-digit size takes 23 characters
    // with its comma, so the closing text still fits after the last one.
    for (uint32_t i = 0; i < n && o.size - o.len > 48; ++i)
        o.add("%s\"%c%u:%08X=%08X\"", i ? "," : "", items[i].kind ? 'W' : 'R', items[i].size, items[i].address,
              items[i].value);
    // Closes the array and also the object that the caller opened.
    o.add("]}");
}

// Whether the replay can end where compiled code's run ended, at pc. A jump
// to a pc that cannot be fetched leaves the fault to the dispatcher, after
// the function's run: the replay, which faults at the jump itself, could
// never end there. Pc 0 names no continuation (the program's end), which the
// replay cannot stop at either.
bool exit_replayable(uint32_t pc)
{
    return pc && !(pc & 3u) && !psx_fetch_is_bus_error(pc);
}

// Whether the recorded run changed guest code (a logged store into the
// program's text, or a new code generation as stores over code the
// interpreter ran and code loads make): the replay fetches the code as it
// stands after the run, not as the run found it.
bool code_changed_since(const FuncLockstep &f)
{
    // The cheap test comes first; the log is scanned only when the generation is unchanged.
    if (g_dirty_ram_code_gen != f.code_gen)
        return true;
    const Trace &t = s_ls.trace;
    for (int32_t i = 0; i < t.n; ++i) {
        const Record &r = t.rec[i];
        if (r.kind == kWrite && psx_game_address_in_text(r.address))
            return true;
    }
    return false;
}

} // namespace

extern "C" {

// Guest pc of the instruction being replayed, which note_mismatch copies into the finding.
uint32_t s_ls_cur_pc = 0;

// Recording passes the value through. Replaying ignores it and returns the logged one, because
// memory may have moved on: if the recorded run read 5 and then stored 6 there, the replay must
// still read 5.
uint32_t ls_read_hook(uint32_t address, uint32_t size, uint32_t value)
{
    if (g_ls_mode == 1) {
        log_access(kRead, address, size, value);
        return value;
    }
    if (g_ls_mode != 2)
        return value;
    const Record *r = next_record();
    if (!r)
        return 0;
    // Kind, size and address must all match. On a mismatch idx stays put, so div_idx points at the
    // record that did not fit.
    if (r->kind != kRead || r->size != size || r->address != address) {
        note_mismatch(kMismatchReadAddr, address, address, r->address);
        return 0;
    }
    ++s_ls.trace.idx;
    return r->value;
}

void ls_write_hook(uint32_t address, uint32_t size, uint32_t value)
{
    if (g_ls_mode == 1) {
        log_access(kWrite, address, size, value);
        return;
    }
    if (g_ls_mode != 2)
        return;
    const Record *r = next_record();
    if (!r)
        return;
    if (r->kind != kWrite || r->size != size || r->address != address) {
        note_mismatch(kMismatchWriteAddr, address, address, r->address);
        return;
    }
    // The access itself matched, so the position moves on even when the value differs: a
    // difference in record 2 leaves idx at 3.
    if (r->value != value)
        note_mismatch(kMismatchWriteVal, address, value, r->value);
    ++s_ls.trace.idx;
}

// Clears the windows, the record-only switches and the findings too, so block and function
// lockstep stay off until a window is set again.
void ls_reset(void)
{
    s_ls = Lockstep{};
    s_ls_cur_pc = 0;
    g_ls_mode = 0;
    g_ls_replay_active = 0;
    g_ls_suppress_record = 0;
}

int32_t ls_trace_count(void)
{
    return s_ls.trace.n;
}

int ls_shadow_record_begin(void)
{
    // An armed function may not have started recording, which leaves the mode at 0, so it has to
    // be tested separately.
    if (s_ls.shadow_owner != kShadowNone || mode_busy() || s_ls.fn.active || s_ls.blk.prev_valid)
        return 0;
    s_ls.shadow_owner = kShadowRecording;
    s_ls.shadow_saw_exception = false;
    start_recording();
    return 1;
}

// Returns 1 only when the log is complete and replayable. The outputs are filled even when it is
// not, but are left alone when no shadow recording was running.
int ls_shadow_record_end(int32_t *logged, int32_t *saw_exception)
{
    if (s_ls.shadow_owner != kShadowRecording)
        return 0;
    g_ls_mode = 0;
    s_ls.shadow_owner = kShadowNone;
    if (logged)
        *logged = s_ls.trace.n;
    if (saw_exception)
        *saw_exception = s_ls.shadow_saw_exception;
    return !s_ls.trace.unreplayable && !s_ls.trace.overflow;
}

void ls_shadow_record_unreplayable(void)
{
    // Has no effect unless a recording is running.
    if (g_ls_mode == 1)
        s_ls.trace.unreplayable = true;
}

// Replays the log as the last recording left it. Unlike replay_enter it saves nothing, so
// restoring registers and other state is up to the caller.
int ls_shadow_replay_begin(void)
{
    if (s_ls.shadow_owner != kShadowNone || mode_busy() || s_ls.trace.overflow || s_ls.trace.unreplayable)
        return 0;
    s_ls.shadow_owner = kShadowReplaying;
    replay_reset();
    g_ls_replay_active = 1;
    g_ls_mode = 2;
    return 1;
}

// Any output pointer may be null.
int ls_shadow_replay_end(int32_t *idx, int32_t *kind, int32_t *pc, int32_t *addr, int32_t *expected, int32_t *actual)
{
    if (s_ls.shadow_owner != kShadowReplaying)
        return 0;
    g_ls_mode = 0;
    g_ls_replay_active = 0;
    s_ls.shadow_owner = kShadowNone;
    const Trace &t = s_ls.trace;
    const int32_t values[] = {t.idx, static_cast<int32_t>(t.m_kind), static_cast<int32_t>(t.m_pc),
                              static_cast<int32_t>(t.m_addr), static_cast<int32_t>(t.m_exp),
                              static_cast<int32_t>(t.m_act)};
    int32_t *outs[] = {idx, kind, pc, addr, expected, actual};
    for (size_t i = 0; i < 6; ++i)
        if (outs[i])
            *outs[i] = values[i];
    // A match needs the whole log used and nothing beyond it: four matching accesses against five
    // logged ones fail.
    return t.idx == t.n && !t.replay_done && !t.mismatch;
}

void ls_shadow_abort(void)
{
    g_ls_mode = 0;
    g_ls_replay_active = 0;
    s_ls.shadow_owner = kShadowNone;
    s_ls.shadow_saw_exception = false;
}

// An interrupt during a recording mixes the handler's accesses into the log. Function lockstep
// then skips the run, while shadow lockstep only reports it through ls_shadow_record_end.
void ls_note_exception_entry(void)
{
    if (s_ls.fn.active)
        s_ls.fn.saw_irq = true;
    if (s_ls.shadow_owner == kShadowRecording)
        s_ls.shadow_saw_exception = true;
}

// Counted, so suppressed stretches may nest.
void ls_suppress_begin(void)
{
    ++g_ls_suppress_record;
}

void ls_suppress_end(void)
{
    // An end without a begin leaves the count at zero.
    if (g_ls_suppress_record > 0)
        --g_ls_suppress_record;
}

// Both ends are included, so 100 and 100 cover one frame. A hi of 0 turns block lockstep off.
void ls_set_window(uint64_t lo, uint64_t hi)
{
    s_ls.blk.frame_lo = lo;
    s_ls.blk.frame_hi = hi;
}

// Blocks are then still recorded and counted as checked, but not replayed.
void ls_set_record_only(int32_t on)
{
    s_ls.blk.record_only = on;
}

// Same rules as the block window: both ends included, off when hi is 0.
void ls_func_set_window(uint64_t lo, uint64_t hi)
{
    s_ls.fn.frame_lo = lo;
    s_ls.fn.frame_hi = hi;
}

void ls_func_set_record_only(int32_t on)
{
    s_ls.fn.record_only = on;
}

void ls_at_leader(uint32_t address, const CPUState *registers)
{
    FuncLockstep &f = s_ls.fn;
    // While a function is armed, its first leader starts the recording and later ones are ignored.
    // Block lockstep sees no leaders until lsf_finish.
    if (f.active) {
        if (f.recording || f.div.found || mode_busy() || !registers)
            return;
        f.r0 = *registers;
        f.entry = address | 0x80000000u;
        // Must be read as recording begins, because code_changed_since compares against it after
        // the run.
        f.code_gen = g_dirty_ram_code_gen;
        f.recording = true;
        start_recording();
        return;
    }
    block_leader(address, registers);
}

// Only arms; the registers are taken at the first leader. After a 1 the function stays armed until
// lsf_finish is called.
int lsf_arm(const CPUState *cpu, uint32_t entry)
{
    FuncLockstep &f = s_ls.fn;
    // With lockstep off or a finding already kept, calls are turned away without being counted as
    // skipped.
    if (!cpu || !f.frame_hi || f.div.found)
        return 0;
    if (mode_busy() || f.active) {
        ++f.div.skipped_conflict;
        return 0;
    }
    if (psx_get_in_exception()) {
        ++f.div.skipped_irq;
        return 0;
    }
    if (s_frame_count < f.frame_lo || s_frame_count > f.frame_hi) {
        ++f.div.skipped_disabled;
        return 0;
    }
    if (!ram_code(entry))
        return 0;
    // entry is provisional: the first leader replaces it with its own address, which lsf_finish
    // checks.
    f.dispatch_entry = f.entry = entry;
    f.frame = static_cast<uint32_t>(s_frame_count);
    f.saw_irq = f.recording = false;
    f.active = true;
    return 1;
}

void lsf_finish(CPUState *cpu, uint32_t entry, int ran)
{
    FuncLockstep &f = s_ls.fn;
    if (!f.active)
        return;
    // Logging stops first, so that nothing done from here on is added to the function's log.
    if (g_ls_mode == 1)
        g_ls_mode = 0;
    f.active = false;
    // The run began recording at some other leader than the entry being finished, so log and
    // registers do not belong to it.
    if ((f.entry & kPhysMask) != (entry & kPhysMask)) {
        f.recording = false;
        // The tests form one chain, so a run raises a single skip counter even when several
        // reasons apply.
        ++f.div.skipped_conflict;
    } else if (!f.recording || !cpu || !ran || !exit_replayable(cpu->pc) || code_changed_since(f)) {
        ++f.div.skipped_unhandled;
    } else if (f.saw_irq) {
        ++f.div.skipped_irq;
    } else if (s_ls.trace.overflow) {
        ++f.div.skipped_overflow;
    } else if (f.record_only) {
        ++f.div.segments_checked;
    } else {
        lsf_replay_and_compare(cpu, f.frame, f.entry);
    }
    f.recording = false;
}

// Steps the interpreter from the recorded registers until it stands where compiled code ended,
// then compares the two states.
void lsf_replay_and_compare(CPUState *cpu, uint32_t frame, uint32_t entry)
{
    FuncLockstep &f = s_ls.fn;
    CPUState c = f.r0;
    uint32_t pc = entry;
    c.pc = pc;
    const uint32_t e = cpu->pc;
    const ReplaySaved saved = replay_enter();
    const Trace &t = s_ls.trace;
    bool success = false, unsupported = false;
    uint32_t steps = 0;
    while (steps < kFuncReplaySteps) {
        // The pc alone is not enough, as the exit address can be passed while accesses remain: at
        // record 7 of 12 the replay goes on. A value mismatch on the last access can also end here
        // as a success, but func_compare looks at the mismatch first.
        if (e && (pc & kPhysMask) == (e & kPhysMask) && t.idx >= t.n) {
            success = true;
            break;
        }
        if (t.mismatch || t.replay_done)
            break;
        ++steps;
        if (!replay_step(c, pc)) {
            unsupported = true;
            break;
        }
    }
    // The saved globals go back before judging; the trace keeps its results.
    replay_leave(saved);
    ++f.div.segments_checked;
    if (f.div.found)
        return;
    // An unsupported instruction outranks the other outcomes, since the interpreter never finished
    // its run.
    if (unsupported)
        func_found(11, pc, 0, 0, 0, 0);
    else
        func_compare(c, cpu, pc, success);
    if (!f.div.found)
        return;
    LsFuncDivergence &d = f.div;
    d.frame = frame;
    d.entry = entry;
    d.trace_ops = static_cast<uint32_t>(t.n);
    d.replay_ops = static_cast<uint32_t>(t.idx);
    d.steps = steps;
    keep_trace(d);
}

// Points at the live record, which later runs and ls_reset change.
const LsFuncDivergence *ls_func_divergence(void)
{
    return &s_ls.fn.div;
}

const LsBlockDivergence *ls_block_divergence(void)
{
    return &s_ls.blk.div;
}

// Returns the text's length, or 0 for a null or empty buffer. The "interp_expected" value comes
// from the replay and "compiled_actual" from the log.
int32_t ls_get_diverge_json(char *buf, int32_t size)
{
    if (!buf || size <= 0)
        return 0;
    const LsBlockDivergence &d = s_ls.blk.div;
    Out o{buf, size, 0};
    buf[0] = 0;
    o.add("{\"found\":%u,\"kind\":\"%s\",\"frame\":%u,\"block\":\"0x%08X\",\"pc\":\"0x%08X\",\"addr\":\"0x%08X\","
          "\"interp_expected\":\"0x%08X\",\"compiled_actual\":\"0x%08X\",\"reg\":0,\"blocks_checked\":%llu,"
          "\"window\":[%llu,%llu],\"div_idx\":%u,",
          d.found, kind_name(kBlockKindNames, d.kind), d.frame, d.block, d.pc, d.addr, d.expected, d.actual,
          static_cast<unsigned long long>(d.blocks_checked), static_cast<unsigned long long>(s_ls.blk.frame_lo),
          static_cast<unsigned long long>(s_ls.blk.frame_hi), d.div_idx);
    add_trace(o, d.trace, d.trace_n);
    return o.len;
}

// Beside the finding, the skip counters show why armed runs went uncompared, which tells "no
// difference" apart from "nothing checked".
int32_t ls_get_func_json(char *buf, int32_t size)
{
    if (!buf || size <= 0)
        return 0;
    const LsFuncDivergence &d = s_ls.fn.div;
    Out o{buf, size, 0};
    buf[0] = 0;
    o.add("{\"found\":%u,\"kind\":\"%s\",\"frame\":%u,\"entry\":\"0x%08X\",\"pc\":\"0x%08X\",\"addr\":\"0x%08X\","
          "\"interp_expected\":\"0x%08X\",\"compiled_actual\":\"0x%08X\",\"reg\":%u,\"segments_checked\":%llu,"
          "\"skipped_irq\":%llu,\"skipped_overflow\":%llu,\"skipped_unhandled\":%llu,\"skipped_conflict\":%llu,"
          "\"skipped_disabled\":%llu,\"window\":[%llu,%llu],\"trace_ops\":%u,\"replay_ops\":%u,\"steps\":%u,"
          "\"div_idx\":%u,",
          d.found, kind_name(kFuncKindNames, d.kind), d.frame, d.entry, d.pc, d.addr, d.expected, d.actual, d.reg,
          static_cast<unsigned long long>(d.segments_checked), static_cast<unsigned long long>(d.skipped_irq),
          static_cast<unsigned long long>(d.skipped_overflow), static_cast<unsigned long long>(d.skipped_unhandled),
          static_cast<unsigned long long>(d.skipped_conflict), static_cast<unsigned long long>(d.skipped_disabled),
          static_cast<unsigned long long>(s_ls.fn.frame_lo), static_cast<unsigned long long>(s_ls.fn.frame_hi),
          d.trace_ops, d.replay_ops, d.steps, d.div_idx);
    add_trace(o, d.trace, d.trace_n);
    return o.len;
}
}
