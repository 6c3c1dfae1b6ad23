// The shadow comparison of native calls: the interpreter runs the call on
// the guest's own state while its memory traffic is recorded, the native
// function runs on a copy of the start state fed from that record, and the
// two end states are compared. A candidate that diverges is interpreted
// from then on; the interpreter's result is always the guest's.
#include "shard_internal.h"
#include "shard_loader.h"

#include "core/exec/dispatch.h"
#include "core/exec/exception.h"
#include "core/exec/exec_state.h"
#include "core/time/cycles.h"
#include "core/time/icache.h"
#include "gte/gte_extras.h"
#include "overlay/dirty_ram.h"
#include "overlay/lockstep.h"
#include "psx_bios.h"

#include <cstdio>
#include <cstring>

namespace {

// Checks native code against the interpreter one call at a time. shadow_compare saves the shared
// flags, lets the interpreter run the call on the real CPU state while recording, replays the
// record to the native function on a copy, and compares the two ends. An equal end raises the
// candidate's pass count; a divergence resets it and is kept as a row for the JSON dumps. The
// running and cand fields tell the hooks at the end which half is under way, and the escape fixups
// undo a comparison that a long jump abandoned.
constexpr uint32_t kPassesForNative = 32;
// Bounds the native half, so that a continuation chain which never reaches the return address
// still ends.
constexpr int kNativeSteps = 8192;
// Room a JSON list item needs: the longest item and the closing text.
constexpr size_t kRowReserve = 512;
constexpr size_t kDetailReserve = 170;

// These numbers appear as "kind" in the dump. The gap after kScoreboard serves load_delay entries
// past 32: entry 33 is reported as 11. The last two kinds are set by shadow_compare, not by
// compare.
enum Kind : int32_t {
    kPc = 1, kGpr = 2, kHi = 3, kLo = 4, kCop0 = 5, kGteData = 6, kGteCtrl = 7, kMulDivReady = 8, kGteReady = 9,
    kScoreboard = 10, kLatency = 14, kCycles = 15, kNotReplayed = 16, kThreadSwitch = 18,
};

const char *const kRegNames[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
                                   "t3",   "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
                                   "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};

bool overlaps(uint32_t a, uint32_t a_len, uint32_t b, uint32_t b_len)
{
    // The ranges are half-open: 0x1000 with length 0x20 does not overlap one that starts at
    // 0x1020.
    return a < b + b_len && b < a + a_len;
}

bool ranges_overlap(const shard::Candidate &x, const shard::Candidate &y)
{
    for (int i = 0; i < x.count; ++i)
        for (int j = 0; j < y.count; ++j)
            if (overlaps(x.starts[i], x.lengths[i], y.starts[j], y.lengths[j]))
                return true;
    return false;
}

// The first differing index of two word tables, -1 when equal.
template <typename T> int first_difference(const T *a, const T *b, int n)
{
    for (int i = 0; i < n; ++i)
        if (a[i] != b[i])
            return i;
    return -1;
}

// The first difference between the native (n) and the interpreter (i) end
// states: its kind and index (0 when none).
int32_t compare(const CPUState &n, const CPUState &i, uint64_t cycles_n, uint64_t cycles_i, int32_t *index)
{
    *index = -1;
    // Only the first difference is reported, so the order of the tests decides which kind a row
    // shows when several parts differ.
    if (n.pc != i.pc)
        return kPc;
    const struct {
        int32_t kind;
        const uint32_t *a, *b;
    } tables[] = {{kCop0, n.cop0, i.cop0}, {kGteData, n.gte_data, i.gte_data}, {kGteCtrl, n.gte_ctrl, i.gte_ctrl}};
    // Equal tables leave the index at -1, which is what the hi and lo kinds below then report.
    if ((*index = first_difference(n.gpr, i.gpr, 32)) >= 0)
        return kGpr;
    if (n.hi != i.hi)
        return kHi;
    if (n.lo != i.lo)
        return kLo;
    for (const auto &t : tables)
        if ((*index = first_difference(t.a, t.b, 32)) >= 0)
            return t.kind;
    *index = -1;
    if (n.muldiv_ready_cycle != i.muldiv_ready_cycle)
        return kMulDivReady;
    if (n.gte_ready_cycle != i.gte_ready_cycle)
        return kGteReady;
    // Entries 0 to 32 share one kind and are told apart by the index; each later entry has a kind
    // of its own and keeps index -1.
    const int byte = first_difference(n.load_delay, i.load_delay, PSX_LD_ENTRIES);
    if (byte >= 0 && byte <= 32) {
        *index = byte;
        return kScoreboard;
    }
    if (byte > 32)
        return kScoreboard + (byte - 32);
    if (n.load_latency != i.load_latency)
        return kLatency;
    // Cycle counts come last, so kCycles means that all the state compared above was equal.
    return cycles_n != cycles_i ? kCycles : 0;
}

void save_and_force()
{
    shard::State &s = shard::state();
    shard::Shadow &sh = s.sh;
    sh.running = 1;
    sh.cand = 0;
    // The epoch lets the escape fixup decide whether a long jump leaves this comparison or lands
    // within it.
    sh.epoch = psx_exception_setjmp_epoch();
    // Must be taken before the flags are overwritten below. A normal finish puts back only the
    // first two; an escape puts back all seven.
    sh.saved = {s.irq.suppress, s.native_exec, g_exec_phase, g_psx_call_bail, g_debug_current_func_addr,
                s.irq.calls, s.n.irq_suppressed};
    s.irq.suppress = 1;
    s.native_exec = 0;
    sh.scheduler_bail = 0;
}

// Native execution and interrupt suppression back as they were; the
// comparison over.
void restore_and_finish()
{
    shard::State &s = shard::state();
    // The other saved values are not restored here: shadow_compare has already set the ones the
    // native half disturbs to what the interpreter left, and that outcome must stand.
    s.native_exec = s.sh.saved.native_exec;
    s.irq.suppress = s.sh.saved.suppress;
    s.sh.running = 0;
    s.sh.cand = 0;
}

// Runs the candidate's function on the copy as a native run does, then
// follows its continuation until it returns to ret.
void run_native_half(CPUState *copy, int id, uint32_t ret)
{
    shard::State &s = shard::state();
    shard::Candidate &c = s.cand[id];
    // Stored as id + 1 so that 0 can mean that no native half is running; candidate 0 is held as
    // 1.
    s.sh.cand = id + 1;
    const int32_t phase = g_exec_phase;
    shard::call_fn(copy, c);
    // Stops when no continuation is left (pc 0), on a bail, at the return address, or after 8192
    // dispatches.
    for (int steps = 0; copy->pc && !g_psx_call_bail && copy->pc != ret && steps < kNativeSteps; ++steps) {
        const uint32_t pc = copy->pc;
        // Cleared first, so a dispatch that sets no new continuation ends the loop instead of
        // running the same pc again.
        copy->pc = 0;
        g_exec_phase = 3;
        psx_dispatch_call(copy, pc, ret);
    }
    g_exec_phase = phase;
    s.sh.cand = 0;
}

void capture_detail(const CPUState &n, const CPUState &i, uint32_t address)
{
    shard::Shadow &sh = shard::state().sh;
    // Marks the snapshot as taken; note_divergence then leaves it alone, so the registers shown
    // are those of the first divergence.
    sh.detail_captured = 1;
    sh.detail_address = address;
    std::memcpy(sh.detail_native, n.gpr, sizeof n.gpr);
    std::memcpy(sh.detail_interp, i.gpr, sizeof i.gpr);
    // Slots 32 and 33, after the general registers, hold hi and lo; the detail dump relies on this
    // layout.
    sh.detail_native[32] = n.hi, sh.detail_native[33] = n.lo;
    sh.detail_interp[32] = i.hi, sh.detail_interp[33] = i.lo;
}

void add_row(const shard::ShadowRow &row)
{
    shard::Shadow &sh = shard::state().sh;
    int same = 0;
    // Counts the rows already kept for this address, so that one function diverging again and
    // again cannot fill the table. Rows past either limit are dropped, though the divergence total
    // still includes them.
    for (int k = 0; k < sh.rows_n; ++k)
        same += sh.rows[k].address == row.address;
    if (sh.rows_n < shard::kShadowRows && same < shard::kShadowRowsPerAddress)
        sh.rows[sh.rows_n++] = row;
}

void note_divergence(int id, const CPUState &n, const CPUState &i, const shard::ShadowRow &row)
{
    shard::State &s = shard::state();
    shard::Candidate &c = s.cand[id];
    // Passes must come in a row: one divergence discards those gathered so far.
    c.diff_passes = 0;
    c.device_touch = 1;
    ++s.sh.divs;
    // Only a thread switch in the native half blacklists the candidate here, and not when its
    // state is already 2.
    if (s.sh.scheduler_bail && c.state != 2) {
        shard::cand_blacklist(id);
        shard::log("blacklist shadow scheduler divergence 0x%08X", c.address);
    }
    if (!s.sh.detail_captured)
        capture_detail(n, i, c.address);
    add_row(row);
}

} // namespace

namespace shard {

bool shadow_related(int id)
{
    State &s = state();
    const uint32_t only = s.diff_addr & 0x1FFFFFFFu;
    const Candidate &c = s.cand[id];
    // A candidate is related to the address under test if it starts there, if its ranges contain
    // it, or if it shares bytes with a candidate that starts there.
    if (c.address == only)
        return true;
    for (int i = 0; i < c.count; ++i)
        if (only >= c.starts[i] && only - c.starts[i] < c.lengths[i])
            return true;
    for (int k = cand_head(only); k >= 0; k = s.cand[k].next)
        if (ranges_overlap(s.cand[k], c))
            return true;
    return false;
}

int shadow_compare(CPUState *cpu, int id, uint32_t address)
{
    State &s = state();
    Shadow &sh = s.sh;
    // Returning 0 means that nothing has run and cpu is untouched, so the caller still has to
    // execute the call. Returning 1 means the interpreter has completed it.
    if (psx_get_in_exception()) {
        ++sh.diffgate_interp;
        return 0;
    }
    save_and_force();
    // Copied before the interpreter changes cpu, as the native half must begin from the same
    // registers.
    const CPUState start = *cpu;
    const uint32_t ret = start.gpr[31];
    const uint64_t start_cycle = psx_cycle_count;
    // The interpreter half, recorded.
    int32_t trace_ops = 0, saw_exception = 0;
    bool recorded = false;
    // The call is interpreted on every branch, whether or not a recorder starts, because the guest
    // needs its result. Only when both recorders run can there be a record to replay.
    if (psx_icache_shadow_record_begin()) {
        if (ls_shadow_record_begin()) {
            dirty_ram_dispatch(cpu, address, ret);
            recorded = ls_shadow_record_end(&trace_ops, &saw_exception) != 0;
        } else {
            dirty_ram_dispatch(cpu, address, ret);
        }
    } else {
        dirty_ram_dispatch(cpu, address, ret);
    }
    ++sh.calls;
    const CPUState interp = *cpu;
    const uint64_t interp_cycles = psx_cycle_count - start_cycle;
    // Without a full record, or with an exception in it, there is no verdict: the pass count is
    // neither raised nor reset. The abort also drops an instruction cache recording whose memory
    // recording failed to start.
    if (!recorded || saw_exception) {
        ++sh.skipped_dev;
        psx_icache_shadow_abort();
        restore_and_finish();
        return 1;
    }
    // The native half changes these globals too, so the interpreter's values are kept here and
    // written back after the replay.
    const int32_t after_phase_bail = g_psx_call_bail;
    const uint32_t after_func = g_debug_current_func_addr;
    const uint32_t after_calls = s.irq.calls;
    const uint64_t after_suppressed = s.n.irq_suppressed;
    // The native half, on a copy of the start state.
    CPUState copy = start;
    // Each replay starts only if the one before it did, and those started are ended in reverse
    // order. If the cycle replay fails, for instance, the native function is not run, yet the
    // cache and memory replays are still closed.
    const bool ls = ls_shadow_replay_begin() != 0;
    const bool ic = ls && psx_icache_shadow_replay_begin() != 0;
    const bool cyc = ic && psx_cycle_replay_begin(start_cycle) != 0;
    const bool gte = cyc && gte_replay_side_effects_begin() != 0;
    if (gte) {
        run_native_half(&copy, id, ret);
        gte_replay_side_effects_end();
    }
    // Without a cycle replay the native count comes out as 0.
    const uint64_t native_end = cyc ? psx_cycle_replay_end() : start_cycle;
    if (ic)
        psx_icache_shadow_replay_end();
    ShadowRow row{};
    row.seq = sh.calls;
    row.address = s.cand[id].address;
    row.trace_ops = static_cast<uint32_t>(trace_ops);
    int32_t replay_idx = 0, mismatch_kind = 0, mismatch_pc = 0, mismatch_address = 0, expected = 0, actual = 0;
    // Closing the memory replay also fills in the first mismatch of the traffic, which the row
    // carries even when the registers agree.
    const bool replayed =
        ls && ls_shadow_replay_end(&replay_idx, &mismatch_kind, &mismatch_pc, &mismatch_address, &expected, &actual);
    psx_icache_shadow_abort();
    g_debug_current_func_addr = after_func;
    g_psx_call_bail = after_phase_bail;
    s.irq.calls = after_calls;
    s.n.irq_suppressed = after_suppressed;
    row.replay_ops = static_cast<uint32_t>(replay_idx);
    row.trace_kind = mismatch_kind;
    row.trace_pc = static_cast<uint32_t>(mismatch_pc);
    row.trace_address = static_cast<uint32_t>(mismatch_address);
    row.trace_expected = static_cast<uint32_t>(expected);
    row.trace_actual = static_cast<uint32_t>(actual);
    row.cycles_native = native_end - start_cycle;
    row.cycles_interp = interp_cycles;
    // RAM is not compared directly, so the offset stays -1; differences in memory traffic show in
    // the trace fields.
    row.ram_offset = -1;
    row.reg = -1;
    // The copy is worth comparing only if the native function ran and its traffic followed the
    // record; otherwise it may still be the start state.
    row.kind = gte && replayed ? compare(copy, interp, row.cycles_native, row.cycles_interp, &row.index) : kNotReplayed;
    if (row.kind == kNotReplayed)
        row.index = -1;
    // A native half cut short by a thread switch is no pass, even if its state happens to equal
    // the interpreter's.
    if (row.kind == 0 && sh.scheduler_bail)
        row.kind = kThreadSwitch;
    if (row.kind == kGpr) {
        row.reg = row.index;
        row.value_native = copy.gpr[row.index];
        row.value_interp = interp.gpr[row.index];
    } else if (row.kind == kHi || row.kind == kLo) {
        (row.kind == kHi ? row.hi : row.lo) = 1;
        row.value_native = row.kind == kHi ? copy.hi : copy.lo;
        row.value_interp = row.kind == kHi ? interp.hi : interp.lo;
    }
    Candidate &c = s.cand[id];
    if (row.kind == 0) {
        // The count stops at 32, so further passes cannot overflow it.
        if (c.diff_passes < kPassesForNative)
            ++c.diff_passes;
    } else {
        note_divergence(id, copy, interp, row);
    }
    restore_and_finish();
    return 1;
}

} // namespace shard

namespace {

// Undoes a comparison that a long jump left.
void shadow_escape_cleanup()
{
    shard::State &s = shard::state();
    shard::Shadow &sh = s.sh;
    // Read before the fields are cleared: a nonzero value means the jump came out of the native
    // function.
    const bool native_half = sh.cand != 0;
    if (native_half) {
        shard::Candidate &c = s.cand[sh.cand - 1];
        // Leaving from the native half is held against the candidate like a divergence; leaving
        // from the interpreter half costs it nothing.
        c.diff_passes = 0;
        c.device_touch = 1;
    }
    // The jump may have come at any stage, so all the replays and recordings are ended without
    // asking which had begun.
    gte_replay_side_effects_end();
    psx_cycle_replay_end();
    psx_icache_shadow_abort();
    ls_shadow_abort();
    ++sh.escapes;
    if (native_half) {
        ++sh.escapes_native;
        gte_precision_speculative_end();
    }
    // The end of shadow_compare will not run after a long jump, so every value taken by
    // save_and_force goes back here.
    s.native_exec = sh.saved.native_exec;
    s.irq.suppress = sh.saved.suppress;
    g_exec_phase = sh.saved.phase;
    g_psx_call_bail = sh.saved.call_bail;
    g_debug_current_func_addr = sh.saved.func;
    s.irq.calls = sh.saved.calls;
    s.n.irq_suppressed = sh.saved.suppressed;
    sh.running = 0;
    sh.cand = 0;
}

void flush_pending()
{
    shard::State &s = shard::state();
    void (*const flush)(void) = s.pending_flush;
    // Cleared before the call, so the same flush cannot run twice and one that it registers itself
    // is kept.
    s.pending_flush = nullptr;
    if (flush)
        flush();
}

} // namespace

extern "C" {

int psx_overlay_shadow_diff_active(void)
{
    return shard::g_shard && shard::g_shard->sh.running;
}

int overlay_loader_shadow_native_thread_switch_bail(void)
{
    // Only the native half is cut short. During the interpreter half this returns 0 and changes
    // nothing.
    if (!shard::g_shard || !shard::g_shard->sh.running || !shard::g_shard->sh.cand)
        return 0;
    // Makes shadow_compare treat the run as a divergence. The bail flag below ends the native loop
    // and is later overwritten with the interpreter's value.
    shard::g_shard->sh.scheduler_bail = 1;
    g_psx_call_bail = 1;
    return 1;
}

void overlay_loader_shadow_escape_fixup(uint64_t setjmp_epoch)
{
    if (!shard::g_shard)
        return;
    // Pending work is flushed even when no comparison is running.
    flush_pending();
    // A comparison begun at epoch 5 is undone by a jump to epoch 5 but survives one to epoch 6,
    // whose target was set inside it.
    if (shard::g_shard->sh.running && shard::g_shard->sh.epoch >= setjmp_epoch)
        shadow_escape_cleanup();
}

void overlay_loader_shadow_scheduler_escape_fixup(void)
{
    if (!shard::g_shard)
        return;
    flush_pending();
    // This escape takes no epoch: whatever comparison is running is undone.
    if (shard::g_shard->sh.running)
        shadow_escape_cleanup();
}

void overlay_loader_get_shadow_summary(uint64_t *calls, uint64_t *divergences, uint32_t *address)
{
    const shard::State *s = shard::g_shard;
    if (calls)
        *calls = s ? s->sh.calls : 0;
    if (divergences)
        *divergences = s ? s->sh.divs : 0;
    // The first row kept, hence the earliest divergence recorded; 0 when there is none.
    if (address)
        *address = s && s->sh.rows_n ? s->sh.rows[0].address : 0;
}

int overlay_loader_dump_shadow(char *buf, int size)
{
    const shard::State &s = shard::state();
    const shard::Shadow &sh = s.sh;
    using u64 = unsigned long long;
    // A size of zero or less becomes capacity 0, with which snprintf writes nothing and only
    // returns the length it would need.
    const size_t cap = size > 0 ? static_cast<size_t>(size) : 0;
    int n = std::snprintf(buf, cap,
                          "{\"diff_mode\":%d,\"shadow_calls\":%llu,\"divergences\":%llu,\"skipped_device\":%llu,"
                          "\"interior_gated\":%llu,\"in_shadow\":%d,\"native_exec\":%d,\"escapes\":%u,"
                          "\"escapes_native\":%u,\"records\":[",
                          s.diff_mode, u64(sh.calls), u64(sh.divs), u64(sh.skipped_dev), u64(sh.diffgate_interp),
                          sh.running, s.native_exec, sh.escapes, sh.escapes_native);
    // A row is begun only with more than 512 bytes to spare: in a buffer of 1024, only while n is
    // below 512.
    for (int k = 0; k < sh.rows_n && n >= 0 && static_cast<size_t>(n) + kRowReserve < cap; ++k) {
        const shard::ShadowRow &r = sh.rows[k];
        n += std::snprintf(
            buf + n, cap - n,
            "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"kind\":%d,\"index\":%d,\"reg\":%d,\"reg_native\":\"0x%08X\","
            "\"reg_interp\":\"0x%08X\",\"hi\":%d,\"lo\":%d,\"ram_off\":%lld,\"ram_native\":\"0x%08X\","
            "\"ram_interp\":\"0x%08X\",\"cycle_native\":%llu,\"cycle_interp\":%llu,\"trace_ops\":%u,"
            "\"replay_ops\":%u,\"trace_kind\":%d,\"trace_pc\":\"0x%08X\",\"trace_addr\":\"0x%08X\","
            "\"trace_expected\":\"0x%08X\",\"trace_actual\":\"0x%08X\"}",
            k ? "," : "", u64(r.seq), r.address, r.kind, r.index, r.reg, r.value_native, r.value_interp,
            static_cast<int>(r.hi), static_cast<int>(r.lo), static_cast<long long>(r.ram_offset), r.ram_native,
            r.ram_interp, u64(r.cycles_native), u64(r.cycles_interp), r.trace_ops, r.replay_ops, r.trace_kind,
            r.trace_pc, r.trace_address, r.trace_expected, r.trace_actual);
    }
    // Skipped when the header alone overflowed; n then exceeds what was written, as snprintf
    // counts the full length.
    if (n >= 0 && static_cast<size_t>(n) < cap)
        n += std::snprintf(buf + n, cap - n, "]}");
    return n;
}

int overlay_loader_dump_shadow_detail(char *buf, int size)
{
    const shard::Shadow &sh = shard::state().sh;
    const size_t cap = size > 0 ? static_cast<size_t>(size) : 0;
    int n = std::snprintf(buf, cap, "{\"captured\":%d,\"addr\":\"0x%08X\",\"regs\":[", sh.detail_captured,
                          sh.detail_address);
    bool first = true;
    for (int r = 0; r < 32 && n >= 0 && static_cast<size_t>(n) + kDetailReserve < cap; ++r) {
        // Only registers that differ are listed, so the comma depends on a flag and not on r; hi
        // and lo follow in any case.
        if (sh.detail_native[r] == sh.detail_interp[r])
            continue;
        n += std::snprintf(buf + n, cap - n, "%s{\"r\":%d,\"name\":\"%s\",\"native\":\"0x%08X\",\"interp\":\"0x%08X\"}",
                           first ? "" : ",", r, kRegNames[r], sh.detail_native[r], sh.detail_interp[r]);
        first = false;
    }
    if (n >= 0 && static_cast<size_t>(n) < cap)
        n += std::snprintf(buf + n, cap - n,
                           "],\"hi\":{\"native\":\"0x%08X\",\"interp\":\"0x%08X\"},\"lo\":{\"native\":\"0x%08X\","
                           "\"interp\":\"0x%08X\"}}",
                           sh.detail_native[32], sh.detail_interp[32], sh.detail_native[33], sh.detail_interp[33]);
    return n;
}
}
