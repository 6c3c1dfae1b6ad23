// RAM-code dispatch and the interpretation loop. An accepted address runs,
// in this order: compiled game code whose bytes are unchanged, a native
// overlay shard, and the interpreter. The loop steps the interpreter core
// and decides after every step whether to go on: sequential code continues
// while it stays in dirty RAM (or refused game text); control transfers
// check interrupts and continue only into dirty RAM or refused game text
// that nothing native takes. Interrupts are checked at transfers, returns,
// boundaries, the entry poll and the exit pump, never per instruction.
#include "dirty_ram.h"

#include "boundary_probe.h"
#include "interp.h"
#include "interp_bridge.h"
#include "overlay_internal.h"
#include "overlay_loader.h"
#include "psx_game.h"
#include "ws_rewrite.h"
#include "core/base/psx_env.h"
#include "core/bus/code_tracking.h"
#include "core/bus/interp_cache.h"
#include "core/bus/psx_memory.h"
#include "core/exec/crash_report.h"
#include "core/exec/dispatch.h"
#include "core/exec/exception.h"
#include "core/exec/host_hooks.h"
#include "core/exec/traps.h"
#include "core/time/video_timing.h"

extern "C" {

DirtyRamPcSlot g_dirty_ram_pc_table[DIRTY_RAM_PC_SLOTS];

uint64_t g_dirty_ram_blocks_run = 0, g_dirty_ram_insns_run = 0, g_dirty_window_dispatches = 0;
uint64_t g_dirty_ram_guard_yields = 0, g_dirty_ram_native_handoffs = 0;
uint64_t g_dirty_pump_max_gap_insns = 0, g_dirty_pump_count = 0, g_dirty_ram_unsupported_midblock = 0;

uint32_t g_dirty_ram_last_unsupported_entry = 0, g_dirty_ram_last_unsupported_entry_ra = 0;
uint32_t g_dirty_ram_last_unsupported_entry_sp = 0, g_dirty_ram_last_unsupported_insns = 0;
uint32_t g_dirty_ram_last_unsupported_pc = 0, g_dirty_ram_last_unsupported_insn = 0;
const char *g_dirty_ram_last_unsupported_reason = nullptr;

uint64_t g_pczero_count = 0;
uint32_t g_pczero_addr = 0, g_pczero_ra = 0, g_pczero_in_exc = 0, g_pczero_async_rfe = 0, g_pczero_dirty_safe = 0;

uint32_t g_insn_gate_lo = 0, g_insn_gate_hi = 0;
uint32_t g_insn_freeze_addr = 0, g_insn_freeze_nth = 0, g_insn_freeze_count = 0, g_insn_log_frozen = 0;
uint64_t g_dirty_ram_insn_log_seq = 0;
uint64_t g_dirty_ram_block_log_seq = 0, g_dirty_ram_flow_log_seq = 0;
DirtyRamBlockLog g_dirty_ram_block_log = {};
DirtyRamFlowLog g_dirty_ram_flow_log = {};
DirtyRamInsnLog g_dirty_ram_insn_log = {};
uint32_t g_insn_freeze_on_target = 0, g_freeze_snap_valid = 0, g_freeze_snap_pc = 0, g_freeze_snap_insn = 0;
uint32_t g_freeze_snap_tcb = 0;
uint32_t g_freeze_snap_gpr[32];
uint32_t g_s3_smear_lo = 0, g_s3_smear_hi = 0, g_s3_smear_excl = 0, g_s3_smear_valid = 0, g_s3_smear_pc = 0;
uint32_t g_s3_smear_insn = 0, g_s3_smear_old = 0, g_s3_smear_new = 0, g_s3_smear_tgt = 0, g_s3_smear_frame = 0;
uint32_t g_ra_load_watch = 0, g_ra_load_snap_valid = 0, g_ra_load_snap_pc = 0, g_ra_load_snap_insn = 0;
uint32_t g_ra_load_snap_before_ra = 0, g_ra_load_snap_srcaddr = 0;
uint32_t g_ra_load_snap_gpr[32];
}

OverlayState g_overlay = overlay_power_on_state();
OverlayStats g_overlay_stats;

namespace {

constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
constexpr uint32_t kKernelEnd = 0x10000u;
constexpr uint32_t kRamWindowEnd = 0x800000u;
constexpr uint32_t kSp = 29, kRa = 31;
constexpr uint32_t kGuardInsns = 1000000;
// How far past kGuardInsns the guard waits for the block under way to end.
constexpr uint32_t kGuardSlack = 4096;
constexpr uint64_t kPumpGap = 4096;
constexpr uint32_t kNoPage = 0xFFFFFFFFu;
constexpr uint32_t kPcProbe = 128;

PsxEnvNumber s_recursion_limit = PSX_ENV_NUMBER("PSX_RECURSION_LIMIT", 256);
PsxEnvSwitch s_entry_poll = PSX_ENV_SWITCH("PSX_DIRTY_ENTRY_POLL", PSX_ENV_UNLESS_ZERO);

// One interpretation: where it entered and what the loop has seen.
struct Run {
    CPUState *cpu;
    uint32_t entry;
    uint32_t ret;
    uint32_t entry_ra, entry_sp;
    uint32_t pc;
    uint32_t count;
    // The page plain runs go on in (kNoPage: none): a dirty page, or, for a
    // run entered in the text, a page of the text window (whose code the
    // interpreter runs where compiled code refuses it).
    uint32_t dirty_page;
    DirtyRamPcSlot *slot;
    bool in_span, in_text, kernel_local;
    // The registers at the entry of a candidate that was left to the
    // interpreter, for its fingerprint at the end (null: none to log).
    const uint32_t *fp_in = nullptr;
};

// What an interpretation changes and puts back when it ends, so that a
// nested one (inside a system call or an interrupt handler) leaves the outer
// one as it was.
struct Flags {
    int32_t interp_active;
    int32_t exec_phase;
    uint8_t unsupported_seen;
    // The block being run: a nested interpretation enters its own, and the
    // outer one goes on in its block afterwards; an interpretation that
    // stopped inside a block (the guard's turn) goes on in it when
    // entered there again.
    InterpBlock block;
};

bool same29(uint32_t a, uint32_t b)
{
    return ((a ^ b) & kPhysMask) == 0;
}

uint32_t page_of(uint32_t address)
{
    return (address & kPhysMask) >> 12;
}

// Whether a run goes on at address in plain runs as text the interpreter
// must run: the run entered in the text, and address lies there too (plain
// runs that check the text stop where the text window ends).
bool plain_text(const Run &run, uint32_t address)
{
    return run.in_text && !run.in_span && psx_game_address_in_text(address);
}

// The page a run goes on interpreting at address in: its page when dirty
// or plain text; else kNoPage (every step then decides alone).
uint32_t plain_page(const Run &run, uint32_t address, bool dirty)
{
    return dirty || plain_text(run, address) ? page_of(address) : kNoPage;
}

Flags enter_flags()
{
    const Flags saved{g_dirty_interp_active, g_exec_phase, g_overlay.unsupported.seen, g_overlay.block};
    if (saved.interp_active)
        g_overlay.block = InterpBlock{};
    g_dirty_interp_active = 1;
    g_exec_phase = 1;
    ws_rewrite_refresh();
    return saved;
}

void leave_flags(const Flags &saved)
{
    g_dirty_interp_active = saved.interp_active;
    g_exec_phase = saved.exec_phase;
    g_overlay.unsupported.seen = saved.unsupported_seen;
    if (saved.interp_active)
        g_overlay.block = saved.block;
}

// The debug server's look at every address handed over, and the count
// towards the instruction log's freeze.
void watch_dispatch(CPUState *cpu, uint32_t address)
{
    g_psx_host.debug_dirty_break(address, cpu);
    if (!g_insn_freeze_addr || (address & kPhysMask) != g_insn_freeze_addr)
        return;
    if (++g_insn_freeze_count == g_insn_freeze_nth)
        g_insn_log_frozen = 1;
}

void recursion_guard()
{
    if (g_overlay.ram_code.recursion_tripped || g_psx_dispatch_depth <= dirty_ram_recursion_limit())
        return;
    g_overlay.ram_code.recursion_tripped = true;
    psx_fatal_halt("dispatch recursion guard tripped \xE2\x80\x94 runaway self-call (see dispatch_depth + dirty_block "
                   "cycle for the recursing PC)");
}

// ---- Entry bookkeeping ----
DirtyRamPcSlot *pc_slot(uint32_t phys)
{
    if (!phys)
        return nullptr;
    const uint32_t h = phys * 227761u;
    for (uint32_t i = 0; i < kPcProbe; ++i) {
        DirtyRamPcSlot &s = g_dirty_ram_pc_table[(h + i) & (DIRTY_RAM_PC_SLOTS - 1)];
        if (s.address == phys)
            return &s;
        if (!s.address) {
            s.address = phys;
            return &s;
        }
    }
    return nullptr;
}

void mark_dispatched(uint32_t address)
{
    const uint32_t index = dirty_ram_ram_index(address);
    if (index >= kRamWindowEnd)
        return;
    const uint32_t word = index >> 2;
    const uint8_t bit = static_cast<uint8_t>(1u << (word & 7));
    g_dirty_ram_dispatch_pc_bitmap[word >> 3] |= bit;
    const uint32_t segment = address >> 29;
    const int plane = segment < 4 ? 0 : segment == 4 ? 1 : segment == 5 ? 2 : -1;
    if (plane >= 0)
        g_dirty_ram_dispatch_seg_bitmap[plane][word >> 3] |= bit;
}

void sample_resident_crc(DirtyRamPcSlot *s, uint32_t entry, const CPUState *cpu)
{
    ++s->crc_samples;
    uint8_t valid = 0;
    s->last_crc = psx_overlay_resident_crc_at(entry & kPhysMask, &valid);
    s->crc_valid = valid;
    s->ra_at_sample = cpu->gpr[kRa];
}

// Kernel code, overlay RAM or dirty code: anything but the game's clean text.
bool outside_clean_text(uint32_t phys, bool dirty)
{
    return phys < kKernelEnd || phys >= g_overlay_region_floor || dirty;
}

// An entry's evidence: the window count, its PC slot's count and its
// dispatch marks; its slot (null: none).
DirtyRamPcSlot *mark_entry(uint32_t entry, bool dirty)
{
    const uint32_t phys = entry & kPhysMask;
    if (outside_clean_text(phys, dirty))
        ++g_dirty_window_dispatches;
    DirtyRamPcSlot *slot = pc_slot(phys);
    if (slot)
        ++slot->dispatches;
    mark_dispatched(entry);
    return slot;
}

void note_entry(Run &run, bool dirty)
{
    run.kernel_local = dirty_ram_ram_index(run.entry) < kKernelEnd;
    run.slot = mark_entry(run.entry, dirty);
    if (run.slot && run.entry != g_overlay.ram_code.chain_target)
        sample_resident_crc(run.slot, run.entry, run.cpu);
}

// ---- Interrupt checks ----
void lost_pc_repair(CPUState *cpu, uint32_t pc)
{
    cpu->pc = pc;
    ++g_async_rfe_fire_count;
}

// An interrupt check made as compiled code would make it: the pc must be
// word-aligned and the check refused when a check already ran this cycle.
// True when the check moved control away from pc.
bool check_at_transfer(CPUState *cpu, uint32_t t)
{
    // As at a translated block end: nothing to do before the attention deadline.
    if (psx_cycle_count < psx_attention_cycle || psx_interrupts_checked_at_current_cycle(t))
        return false;
    dirty_ram_irq_check(cpu, t, DIRTY_PUMP_TRANSFER);
    if (g_psx_call_bail)
        return true;
    if (cpu->pc == 0)
        lost_pc_repair(cpu, t);
    return !same29(cpu->pc, t);
}

// ---- Ends of an interpretation ----
void end_block(Run &run)
{
    ++g_dirty_ram_blocks_run;
    if (run.slot)
        run.slot->insns += run.count;
    if (!g_psx_call_bail)
        g_overlay.ram_code.chain_target = run.cpu->pc;
    interp_ld_commit(run.cpu);
}

void record_last_unsupported(const Run &run, uint32_t pc, uint32_t word, const char *why)
{
    g_dirty_ram_last_unsupported_entry = run.entry;
    g_dirty_ram_last_unsupported_entry_ra = run.entry_ra;
    g_dirty_ram_last_unsupported_entry_sp = run.entry_sp;
    g_dirty_ram_last_unsupported_insns = run.count;
    g_dirty_ram_last_unsupported_pc = pc;
    g_dirty_ram_last_unsupported_insn = word;
    g_dirty_ram_last_unsupported_reason = why;
}

void unsupported_stop(Run &run)
{
    ++g_dirty_ram_unsupported_midblock;
    const OverlayUnsupported &u = g_overlay.unsupported;
    record_last_unsupported(run, u.pc, u.insn, u.reason);
    run.cpu->pc = 0;
    if (run.slot)
        run.slot->insns += run.count;
    g_overlay.ram_code.chain_target = 0;
    interp_ld_commit(run.cpu);
}

// A loop that never leaves is cut here; the dispatcher re-enters it.
void guard_yield(Run &run)
{
    CPUState *cpu = run.cpu;
    record_last_unsupported(run, run.pc, fetch_word(run.pc), "instruction guard");
    ++g_dirty_ram_guard_yields;
    cpu->pc = run.pc;
    end_block(run);
    if (g_dirty_ram_insns_run - g_overlay.ram_code.last_pump_insns < kPumpGap)
        return;
    dirty_ram_irq_check(cpu, run.pc, DIRTY_PUMP_GUARD);
    if (cpu->pc == 0)
        lost_pc_repair(cpu, run.pc);
}

// Whether the instruction guard's turn has come: after kGuardInsns steps,
// once the block under way has ended (an interrupt check inside a block
// would come where compiled code never checks).
bool guard_due(const Run &run)
{
    return run.count >= kGuardInsns && (g_overlay.block.next == 0 || run.count >= kGuardInsns + kGuardSlack);
}

void latch_pc_zero(const Run &run)
{
    ++g_pczero_count;
    if (g_overlay_stats.pczero_latched)
        return;
    g_overlay_stats.pczero_latched = 1;
    g_pczero_addr = run.entry;
    g_pczero_ra = run.cpu->gpr[kRa];
    g_pczero_in_exc = static_cast<uint32_t>(psx_get_in_exception());
    g_pczero_async_rfe = g_async_rfe_resume_pc;
    g_pczero_dirty_safe = g_dirty_safe_resume_pc;
}

// The exit pump: a long stretch without an interrupt check gets one now.
void exit_pump(const Run &run)
{
    CPUState *cpu = run.cpu;
    const uint64_t gap = g_dirty_ram_insns_run - g_overlay.ram_code.last_pump_insns;
    if (gap > g_dirty_pump_max_gap_insns)
        g_dirty_pump_max_gap_insns = gap;
    if (gap < kPumpGap)
        return;
    ++g_dirty_pump_count;
    const uint32_t previous = cpu->pc;
    const uint32_t resume = previous ? previous : run.ret;
    if (!resume)
        return;
    dirty_ram_irq_check(cpu, resume, DIRTY_PUMP_EXIT);
    if (cpu->pc == 0) {
        if (previous)
            ++g_async_rfe_fire_count;
        cpu->pc = previous;
    } else if (same29(cpu->pc, resume)) {
        cpu->pc = previous;
    }
}

int finish(const Run &run, const Flags &saved)
{
    if (run.cpu->pc == 0)
        latch_pc_zero(run);
    if (run.fp_in)
        overlay_fp_log(run.entry & kPhysMask, run.fp_in, run.cpu, 0);
    exit_pump(run);
    leave_flags(saved);
    return 1;
}

// ---- The loop's decisions ----
void reach_return(Run &run)
{
    CPUState *cpu = run.cpu;
    cpu->pc = run.ret;
    if (psx_interrupts_checked_at_current_cycle(run.ret))
        return;
    dirty_ram_irq_check(cpu, run.ret, DIRTY_PUMP_RETURN);
    if (cpu->pc == 0)
        lost_pc_repair(cpu, run.ret);
}

bool kernel_patch_handoff(uint32_t n)
{
    const uint32_t index = dirty_ram_ram_index(n);
    return index < kKernelEnd && !interp_ld_pending() && psx_kernel_patch_range_ends_at(index) &&
           psx_kernel_bless_dispatchable(index);
}

// After a sequential step to n: true to go on interpreting at n.
bool after_sequential(Run &run, uint32_t n)
{
    CPUState *cpu = run.cpu;
    if (!run.in_span && run.in_text && psx_game_text_native_ok_full(n) && interp_enter_compiled(cpu, n)) {
        ++g_dirty_ram_native_handoffs;
        return false;
    }
    // Where compiled code's block ends by running on into the next, it
    // checks interrupts as at any block end.
    if (!run.in_span && run.in_text && psx_attention_due() && psx_game_is_function_entry(n) &&
        check_at_transfer(run.cpu, n))
        return false;
    if (run.ret && n == run.ret) {
        reach_return(run);
        return false;
    }
    if (kernel_patch_handoff(n)) {
        cpu->pc = n;
        return false;
    }
    run.pc = n;
    const uint32_t page = page_of(n);
    // (Where the text window may end, on a 2 KiB boundary, the page's kind decides.)
    if (page == run.dirty_page && (n & 0x7FFu) != 0)
        return true;
    if (dirty_ram_is_dirty(n)) {
        run.dirty_page = page;
        return true;
    }
    if (!psx_game_address_in_text(n) || psx_game_text_native_ok(n)) {
        cpu->pc = n;
        dirty_ram_pump_boundary(cpu, n, DIRTY_PUMP_BOUNDARY);
        return false;
    }
    run.dirty_page = plain_page(run, n, false);
    return true;
}

// Dirty code that a native shard, compiled code or a mod's function-entry
// hook takes over. (The dispatcher asks the mod hooks where it enters RAM
// code, and the call bridge asks function replacements at calls.)
bool dirty_handoff(Run &run, uint32_t t)
{
    CPUState *cpu = run.cpu;
    if (overlay_loader_is_candidate(t) && overlay_loader_dispatch(cpu, t))
        return true;
    if (run.in_text && interp_enter_compiled(cpu, t))
        return true;
    return g_psx_mod_guest_functions && g_psx_host.mod_dispatch_guest_function(cpu, t);
}

// Whether the transfer to t was a call: the word before the delay slot at
// the return address is a JAL to t, or a JALR through a register holding t.
bool call_to(const CPUState *cpu, uint32_t t)
{
    const uint32_t site = cpu->gpr[kRa] - 8;
    const uint32_t word = fetch_word(site);
    if (word >> 26 == 3)
        return (((site + 4) & 0xF0000000u) | (word & 0x3FFFFFFu) << 2) == t;
    return word >> 26 == 0 && (word & 0x3F) == 9 && cpu->gpr[word >> 21 & 31] == t;
}

// After a control transfer from `from` (cpu->pc holds the target): true
// to go on interpreting there.
bool after_transfer(Run &run, uint32_t from)
{
    CPUState *cpu = run.cpu;
    const uint32_t t = cpu->pc;
    if (g_psx_call_bail)
        return false;
    if (g_rfe_escape_pending) {
        interp_ld_commit(cpu);
        psx_rfe_escape_check(cpu);
    }
    if (t == 0 || check_at_transfer(run.cpu, t))
        return false;
    cpu->pc = t;
    if (t == run.ret || run.kernel_local || run.in_span || dirty_ram_ram_index(t) < kKernelEnd)
        return false;
    const bool dirty = dirty_ram_is_dirty(t);
    if (!dirty && (!psx_game_address_in_text(t) || psx_game_text_native_ok(t)))
        return false;
    // A call the function-entry trace or a mod's entry hook or replacement
    // must see enters through the dispatcher.
    if ((g_psx_entry_watch || psx_mod_calls_hooked()) && t != cpu->gpr[kRa] && call_to(cpu, t))
        return false;
    if (dirty_handoff(run, t)) {
        ++g_dirty_ram_native_handoffs;
        return false;
    }
    dirty_ram_note_image_exit(cpu, from, t);
    run.dirty_page = plain_page(run, t, dirty);
    run.pc = t;
    if ((run.count & 0xFFF) == 0) {
        g_psx_host.debug_poll();
        g_psx_host.debug_wait_if_paused();
    }
    return true;
}

bool is_sr_cause_write(uint32_t word)
{
    return (word & 0xFFE0F000u) == 0x40806000u;
}

// After a guest write to SR or CAUSE that left a software interrupt
// deliverable: the check resumes at next; true when it moved control.
bool software_irq_check(Run &run, uint32_t next)
{
    CPUState *cpu = run.cpu;
    const uint32_t sr = cpu->cop0[PSX_COP0_SR];
    if (!(sr & cpu->cop0[PSX_COP0_CAUSE] & 0x300u) || !(sr & 1))
        return false;
    interp_ld_commit(cpu);
    const uint32_t resume = next ? next : run.pc + 4;
    const uint32_t saved = g_dirty_safe_resume_pc;
    g_dirty_safe_resume_pc = resume;
    cpu->pc = resume;
    dirty_ram_note_pump();
    psx_check_interrupts(cpu);
    g_dirty_safe_resume_pc = saved;
    return cpu->pc && !same29(cpu->pc, resume);
}

enum class Outcome { Ended, Refused, Stopped };

// The part of after_transfer that a plain run leaves to its caller, for a
// target it has already found past the interrupt check, not the return
// address nor kernel code: true when t is dirty code, or plain text, that
// no native shard takes and no mod may hook, while nothing watches function
// entries (each transfer is then judged by after_transfer). The run asks
// compiled code itself, after this.
int plain_transfer_accept(void *context, uint32_t t)
{
    const Run &run = *static_cast<const Run *>(context);
    const bool runs = dirty_ram_is_dirty(t) || plain_text(run, t);
    return runs && !overlay_loader_is_candidate(t) && !g_psx_mod_guest_functions && !psx_mod_calls_hooked() &&
           !g_psx_entry_watch;
}

// Common instructions from the current dirty page, run without a decision
// per step: sequential steps whose next pc passes after_sequential
// unchanged (same page, not the return address, not kernel code, nothing
// compiled to hand over to), and outside a span the branches and jumps that
// after_transfer would simply follow. The step that stops the run gets the
// full decision here. False when that decision ends the interpretation.
bool run_plain(Run &run)
{
    if (run.dirty_page == kNoPage || run.kernel_local)
        return true;
    const uint32_t max = run.count < kGuardInsns ? kGuardInsns - run.count : 1;
    const InterpPlainLimits limits{run.dirty_page,         run.ret,      max,
                                   !run.in_span && run.in_text, !run.in_span, run.count,
                                   plain_transfer_accept,   &run};
    InterpPlainRun done{};
    interp_run_plain(run.cpu, run.pc, &limits, &done);
    if (done.steps == 0)
        return true;
    g_dirty_ram_insns_run += done.insns;
    run.count += done.steps;
    switch (done.last) {
    case INTERP_PLAIN_SEQUENTIAL:
        // The page the run ended on: a transfer it followed may have left
        // the one it began on.
        run.dirty_page = page_of(done.next - 4);
        return after_sequential(run, done.next);
    case INTERP_PLAIN_TRANSFER:
        return after_transfer(run, done.from);
    default: // as after_transfer leaves a transfer it follows
        run.dirty_page = page_of(done.next);
        run.pc = done.next;
        return true;
    }
}

Outcome interpret(Run &run)
{
    CPUState *cpu = run.cpu;
    for (;;) {
        if (!run_plain(run))
            return Outcome::Ended;
        if (guard_due(run)) {
            guard_yield(run);
            return Outcome::Stopped;
        }
        uint32_t next = 0;
        const uint32_t word = psx_interp_fetch(run.pc);
        int r = interp_step_fast(cpu, run.pc, word, &next);
        if (r < 0)
            r = exec_one_fetched(cpu, run.pc, word, &next);
        if (g_overlay.unsupported.seen) {
            if (run.count == 0)
                return Outcome::Refused;
            unsupported_stop(run);
            return Outcome::Stopped;
        }
        ++g_dirty_ram_insns_run;
        if (!r && is_sr_cause_write(word) && software_irq_check(run, next))
            return Outcome::Ended;
        ++run.count;
        if (!(r ? after_transfer(run, run.pc) : after_sequential(run, next)))
            return Outcome::Ended;
        if (guard_due(run)) {
            guard_yield(run);
            return Outcome::Stopped;
        }
    }
}

// ---- Before interpretation ----

// A call into a candidate entry whose registers the fingerprint log keeps:
// kernel code, overlay RAM or dirty code.
bool fingerprinted(uint32_t address)
{
    const uint32_t phys = address & kPhysMask;
    return overlay_fp_enabled() && outside_clean_text(phys, dirty_ram_is_dirty(address)) &&
           overlay_loader_is_candidate(address);
}

// The address as compiled game code or a native shard; true when it ran.
// A candidate entry left to the interpreter has its input registers kept
// in fp_in for the fingerprint its run leaves (a native run logs its own).
bool native_first(Run &run, uint32_t *fp_in)
{
    CPUState *cpu = run.cpu;
    const uint32_t address = run.entry;
    if (psx_game_text_native_ok(address) && interp_run_compiled(cpu, address))
        return true;
    if (psx_game_address_in_text(address))
        psx_segment_miss_note(address, psx_game_is_function_entry, cpu->gpr[kRa], cpu->gpr[kSp],
                              static_cast<uint32_t>(s_frame_count));
    const bool fingerprint = fingerprinted(address);
    if (fingerprint)
        overlay_regs_snap(fp_in, cpu);
    if (overlay_loader_dispatch(cpu, address))
        return true;
    if (fingerprint)
        run.fp_in = fp_in;
    return false;
}

// The entry poll: an interrupt already deliverable is taken before the
// first instruction (and every 64th entry checks anyway). True when the
// interrupt moved control elsewhere.
bool entry_poll(Run &run)
{
    CPUState *cpu = run.cpu;
    if (!dirty_ram_entry_poll_enabled())
        return false;
    const uint32_t sr = cpu->cop0[PSX_COP0_SR];
    const bool deliverable = (i_stat & i_mask) && !psx_get_in_exception() && (sr & 0x401u) == 0x401u;
    if (!deliverable && ((++g_overlay.ram_code.entry_polls) & 63) != 0)
        return false;
    cpu->pc = run.entry;
    dirty_ram_note_pump();
    if (interp_ld_pending() && psx_interrupt_delivery_needed(cpu))
        interp_ld_commit(cpu);
    psx_check_interrupts_at(cpu, run.entry);
    if (cpu->pc == 0 || same29(cpu->pc, run.entry)) {
        cpu->pc = run.entry;
        return false;
    }
    ++g_dirty_ram_blocks_run;
    g_overlay.ram_code.chain_target = cpu->pc;
    interp_ld_commit(cpu);
    return true;
}

int sentinel(CPUState *cpu, const Run &run, const Flags &saved)
{
    const bool in_exception = psx_get_in_exception();
    ++g_sentinel_reach_dirty;
    if (!in_exception)
        ++g_sentinel_reach_traps;
    g_sentinel_reach_async = g_async_rfe_resume_pc;
    cpu->pc = 0;
    if (in_exception) {
        leave_flags(saved);
        psx_exception_longjmp();
    }
    if (g_async_rfe_resume_pc) {
        ++g_async_rfe_fire_count;
        cpu->pc = g_async_rfe_resume_pc;
    }
    return finish(run, saved);
}

} // namespace

extern "C" {

int32_t dirty_ram_recursion_limit(void)
{
    const int64_t n = psx_env_number(&s_recursion_limit);
    return n < 33 ? 32 : n > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(n);
}

int dirty_ram_entry_poll_enabled(void)
{
    return psx_env_switch(&s_entry_poll);
}

int dirty_ram_dispatch(CPUState *cpu, uint32_t address, uint32_t ret)
{
    recursion_guard();
    watch_dispatch(cpu, address);
    boundary_site_count(&g_site_dd264, address);
    boundary_site_count(&g_site_dd954, address);
    const Flags saved = enter_flags();
    Run run{cpu, address, ret, cpu->gpr[kRa], cpu->gpr[kSp], address, 0, kNoPage, nullptr, false, false, false};
    if (address == PSX_EXCEPTION_SENTINEL)
        return sentinel(cpu, run, saved);
    if (interp_is_bus_code(address) && !(address & 3)) { // misaligned: the dispatcher's address error
        const int ran = interp_run_fetched(cpu, address);
        leave_flags(saved);
        return ran;
    }
    run.in_span = dirty_ram_span_contains(address & kPhysMask);
    uint32_t fp_in[PSX_OVERLAY_FP_REGS];
    if (!run.in_span && native_first(run, fp_in))
        return finish(run, saved);
    const bool dirty = dirty_ram_is_dirty(address);
    run.in_text = run.in_span || psx_game_address_in_text(address);
    if ((address & 3) || (!dirty && !run.in_text)) {
        leave_flags(saved);
        return 0;
    }
    g_overlay.unsupported.seen = 0;
    if (!run.in_span)
        note_entry(run, dirty);
    g_overlay.ram_code.chain_target = 0;
    run.dirty_page = plain_page(run, address, dirty);
    if (entry_poll(run))
        return finish(run, saved);
    switch (interpret(run)) {
    case Outcome::Refused:
        leave_flags(saved);
        return 0;
    case Outcome::Ended:
        end_block(run);
        break;
    case Outcome::Stopped:
        break;
    }
    return finish(run, saved);
}

int dirty_ram_run_untranslated(CPUState *cpu, uint32_t address)
{
    recursion_guard();
    const Flags saved = enter_flags();
    const int ran = interp_run_fetched(cpu, address);
    // The run ended at a control transfer or after its budget of words: a
    // block end, where an interrupt that came due is taken as at any other
    // (the dispatcher goes on at the pc without a check of its own).
    if (ran && cpu->pc)
        check_at_transfer(cpu, cpu->pc);
    leave_flags(saved);
    return ran;
}

void dirty_ram_note_image_exit(CPUState *cpu, uint32_t from, uint32_t to)
{
    if (!((from ^ to) & kPhysMask & ~0xFFFu))
        return;
    const uint32_t target = dirty_ram_ram_index(to);
    if (!dirty_ram_text_image_covers(dirty_ram_ram_index(from)) || dirty_ram_text_image_covers(target) ||
        target < kKernelEnd || !dirty_ram_is_dirty(to))
        return;
    if (DirtyRamPcSlot *slot = mark_entry(to, true))
        sample_resident_crc(slot, to, cpu);
}

int dirty_ram_insn_log_frozen(void)
{
    return g_insn_log_frozen ? 1 : 0;
}

void dirty_ram_insn_log_set_frozen(int frozen)
{
    g_insn_log_frozen = frozen ? 1 : 0;
}

int dirty_ram_interp_is_active(void)
{
    return g_dirty_interp_active;
}

int psx_exec_phase(void)
{
    return g_exec_phase;
}

void dirty_ram_note_pump(void)
{
    g_overlay.ram_code.last_pump_insns = g_dirty_ram_insns_run;
}

void dirty_ram_irq_check(CPUState *cpu, uint32_t resume, uint32_t site)
{
    const uint32_t saved_pc = g_dirty_safe_resume_pc, saved_site = g_cosim_dirty_pump_site;
    g_dirty_safe_resume_pc = resume;
    g_cosim_dirty_pump_site = site;
    dirty_ram_note_pump();
    cpu->pc = resume;
    // A handler must see a pending load as landed (it saves the registers).
    if (interp_ld_pending() &&
        (psx_interrupt_delivery_needed(cpu) ||
         ((cpu->cop0[PSX_COP0_SR] & cpu->cop0[PSX_COP0_CAUSE] & 0x300u) && (cpu->cop0[PSX_COP0_SR] & 1))))
        interp_ld_commit(cpu);
    psx_check_interrupts(cpu);
    g_cosim_dirty_pump_site = saved_site;
    g_dirty_safe_resume_pc =
        site == DIRTY_PUMP_GUARD || site == DIRTY_PUMP_EXIT || site == DIRTY_PUMP_SLICE ? 0 : saved_pc;
}

int dirty_ram_pump_boundary(CPUState *cpu, uint32_t pc, uint32_t site)
{
    dirty_ram_note_pump();
    if (!psx_interrupts_checked_at_current_cycle(pc))
        dirty_ram_irq_check(cpu, pc, site);
    if (g_psx_call_bail)
        return 1;
    if (cpu->pc == 0 && pc)
        lost_pc_repair(cpu, pc);
    if (!same29(cpu->pc, pc))
        return 1;
    cpu->pc = pc;
    return 0;
}

void dirty_ram_irq_ambient_resync_after_restore(void)
{
    g_overlay.ram_code.last_pump_insns = g_dirty_ram_insns_run;
    g_overlay.ram_code.entry_polls = 0;
}

} // extern "C"
