// The post-load probe (see post_load_probe.h).
#include "post_load_probe.h"

#include "report_sources.h"
#include "core/exec/exception.h"
#include "core/exec/exec_state.h"
#include "core/exec/scheduler.h"
#include "core/time/cycles.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_ports.h"
#include "core/bus/psx_memory.h"

#include <SDL_timer.h>

#include <cstdio>
#include <cstring>

namespace {

using ull = unsigned long long;

// Logs to stderr, over a limited run of vblanks, how far the emulator's counters moved, and
// watches for stalls, meaning vblanks in which the GP0 count stood still. post_load_probe_armed
// clears the shared state s_probe and takes a first snapshot. post_load_probe_vblank then takes a
// new one, subtracts the previous, adds to the totals, updates the stall tracking and keeps the
// new snapshot for next time. The caller supplies the countdown; a left of 1 triggers the closing
// summary.
constexpr int kPcTable = 8;
constexpr int kEveryLine = 32;  // every vblank up to this index is printed
constexpr int kLineStride = 15; // then every 15th

// Counts how often an address was seen, for up to 8 distinct addresses in order of first sight.
// Once the table is full, new addresses are dropped while known ones go on counting. Zeroing the
// struct empties it, since used bounds every loop over the entries.
struct PcTable {
    uint32_t pc[kPcTable];
    uint32_t n[kPcTable];
    int used;
};

// The running counters the probe prints as differences.
struct ProbeCounters {
    uint64_t gp0, cycles, host_ticks;
    uint64_t chk[6];
    // Mixed content: swaps, skips and dirty_marks already arrive as differences, the fields
    // subtracted in difference() are running totals, and the others are printed as read.
    PresentProbeFacts facts;
};

struct PostLoadProbe {
    int index;
    // False until prev holds a snapshot; without one, a difference would show a counter's whole
    // history.
    bool have_previous;
    ProbeCounters prev;
    uint64_t swap_tot, skip_tot, dirty_tot, gp0_tot;
    bool in_stall;
    // Length of the current stall in vblanks, 0 outside one.
    int stall_run;
    // stall_pcs collects the interrupt-check (or resume) address and the function address,
    // live_pcs the CPU's own pc; both cover the current stall and are emptied when it ends.
    PcTable stall_pcs, live_pcs;
};

PostLoadProbe s_probe = {};

void note_pc(PcTable &t, uint32_t pc)
{
    // 0 stands for "no address", for instance when there is no CPU state, and would otherwise use
    // up an entry.
    if (!pc)
        return;
    for (int i = 0; i < t.used; ++i)
        if (t.pc[i] == pc) {
            // The count stops at its maximum instead of wrapping to 0.
            if (t.n[i] != UINT32_MAX)
                ++t.n[i];
            return;
        }
    if (t.used < kPcTable) {
        t.pc[t.used] = pc;
        t.n[t.used++] = 1;
    }
}

void dump(const PcTable &t, const char *what, const char *tag)
{
    if (!t.used)
        return;
    std::fprintf(stderr, "post_load_probe %s (%s):", what, tag ? tag : "");
    for (int i = 0; i < t.used; ++i)
        std::fprintf(stderr, " 0x%08X\xC3\x97%u", t.pc[i], t.n[i]);
    std::fprintf(stderr, "\n");
}

ProbeCounters read_counters()
{
    ProbeCounters c{};
    c.gp0 = gpu_get_gp0_count();
    c.cycles = psx_get_cycle_count();
    c.host_ticks = SDL_GetPerformanceCounter();
    // The order of these six must match the labels in print_line's chk(...) group, which prints
    // them by index.
    psx_interrupt_check_path_diag(&c.chk[0], &c.chk[1], &c.chk[2], &c.chk[3], &c.chk[4], &c.chk[5]);
    // This takes the present figures, so a snapshot belongs to one vblank: an extra call would
    // move swaps and skips out of the totals.
    g_present_report_sources.probe(&c.facts);
    return c;
}

uint32_t guest_word(CPUState *cpu, uint32_t address)
{
    return cpu && cpu->read32 ? cpu->read32(address) : 0;
}

void print_line(const ProbeCounters &now, const ProbeCounters &d, int turbo, int reached)
{
    // May be null; the values read from the CPU then print as 0.
    CPUState *cpu = debug_cpu_ptr;
    const PresentProbeFacts &f = now.facts;
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    const uint32_t sr = cpu ? cpu->cop0[PSX_COP0_SR] : 0, cause = cpu ? cpu->cop0[PSX_COP0_CAUSE] : 0;
    // While gp is 0 the two guest words print as 0, rather than being read from the bare offsets
    // 0x9F8 and 0xA48.
    const uint32_t gp = cpu ? cpu->gpr[28] : 0;
    const double freq = static_cast<double>(SDL_GetPerformanceFrequency());
    // Values from d cover the time since the previous snapshot, while those from f and info show
    // the state at this vblank. Arguments match the format by position alone, so a new field must
    // be added at the same place in both. iec and im2 are bits 0 and 10 of sr: 0x00000401 prints 1
    // for both.
    std::fprintf(
        stderr,
        "post_load_probe #%d: live=0x%08X ra=0x%08X irq_pc=0x%08X resume=0x%08X func=0x%08X store=0x%08X "
        "idle=0x%08X unit=%d disp=%d turbo=%d reached=%d swap=%llu skip=%llu dirty_marks=%llu force=%d "
        "rect_dirty=%d fb=%ux%u@(%u,%u) dis=%d d24=%d gp0=%llu cd(pend=%d cmd=0x%02X dly=%d read=%d rdly=%d xa=%d "
        "wait=%d boost=%d) exc=%d cool=%d istat=0x%X imask=0x%X vb(r=%llu d=%llu a=%llu) tcb=0x%08X gp9f8=%d "
        "gpA48=%d dirty_blks=%llu dins=%llu dpump=%llu stores=%llu sr=0x%08X iec=%d im2=%d cause=0x%08X cyc=%llu "
        "host_ms=%.2f chk(e=%llu fsr=%llu fn=%llu mid=%llu eval=%llu irq=%llu) ci(unit=%llu supp=%llu none=%llu "
        "sr=%llu deliv=%llu enter=%llu) adv(n=%llu sum=%llu max=%u svc=%llu) idle_skip(n=%llu cyc=%llu) "
        "hz(n=%llu cyc=%llu)\n",
        s_probe.index, cpu ? cpu->pc : 0, cpu ? cpu->gpr[31] : 0, psx_last_irq_check_pc(), f.resume_pc, f.func,
        f.store_pc, f.idle_pc, g_call_unit_depth, f.dispatch_depth, turbo, reached, ull(d.facts.swaps),
        ull(d.facts.skips), ull(d.facts.dirty_marks), f.force, f.rect_dirty, static_cast<unsigned>(info.width),
        static_cast<unsigned>(info.height), static_cast<unsigned>(info.x), static_cast<unsigned>(info.y),
        info.disabled, info.depth24, ull(d.gp0), f.cd_pending, static_cast<unsigned>(f.cd_command), f.cd_delay,
        f.cd_read, f.cd_read_delay, f.xa, f.cd_wait, f.boost, f.exc, f.cool, i_stat, i_mask, ull(d.facts.vb_raised),
        ull(d.facts.vb_delivered), ull(d.facts.vb_acked), cpu ? psx_sched_current_tcb(cpu) : 0,
        static_cast<int32_t>(gp ? guest_word(cpu, gp + 0x9F8) : 0), static_cast<int32_t>(gp ? guest_word(cpu, gp + 0xA48) : 0),
        ull(d.facts.dirty_blocks), ull(d.facts.dirty_insns), ull(d.facts.dirty_pumps), ull(d.facts.guest_stores), sr,
        static_cast<int>(sr & 1), static_cast<int>(sr >> 10 & 1), cause, ull(d.cycles),
        freq > 0 ? static_cast<double>(d.host_ticks) * 1000.0 / freq : 0.0, ull(d.chk[0]), ull(d.chk[1]),
        ull(d.chk[2]), ull(d.chk[3]), ull(d.chk[4]), ull(d.chk[5]), ull(d.facts.ci[0]), ull(d.facts.ci[1]),
        ull(d.facts.ci[2]), ull(d.facts.ci[3]), ull(d.facts.ci[4]), ull(d.facts.ci[5]), ull(d.facts.advance_calls),
        ull(d.facts.advance_sum), f.advance_max, ull(d.facts.service_calls), ull(d.facts.idle_skips),
        ull(d.facts.idle_skip_cycles), ull(d.facts.hz_hits), ull(d.facts.hz_cycles));
}

// now - prev for every running counter; the present probe's figures are
// taken (so already differences).
ProbeCounters difference(const ProbeCounters &now, const ProbeCounters &prev, bool have_prev)
{
    if (!have_prev)
        return ProbeCounters{};
    // Starting from a copy lets the present figures and the momentary states pass through
    // unchanged. A running counter newly added to the facts needs its own subtraction below, or
    // the log shows its total instead of its change.
    ProbeCounters d = now;
    d.gp0 = now.gp0 - prev.gp0;
    d.cycles = now.cycles - prev.cycles;
    d.host_ticks = now.host_ticks - prev.host_ticks;
    for (int i = 0; i < 6; ++i) {
        d.chk[i] = now.chk[i] - prev.chk[i];
        d.facts.ci[i] = now.facts.ci[i] - prev.facts.ci[i];
    }
    const PresentProbeFacts &a = prev.facts;
    PresentProbeFacts &b = d.facts;
    b.vb_raised -= a.vb_raised;
    b.vb_delivered -= a.vb_delivered;
    b.vb_acked -= a.vb_acked;
    b.dirty_blocks -= a.dirty_blocks;
    b.dirty_insns -= a.dirty_insns;
    b.dirty_pumps -= a.dirty_pumps;
    b.guest_stores -= a.guest_stores;
    b.advance_calls -= a.advance_calls;
    b.advance_sum -= a.advance_sum;
    b.service_calls -= a.service_calls;
    b.idle_skips -= a.idle_skips;
    b.idle_skip_cycles -= a.idle_skip_cycles;
    b.hz_hits -= a.hz_hits;
    b.hz_cycles -= a.hz_cycles;
    return d;
}

void track_stall(const ProbeCounters &now, uint64_t gp0_delta)
{
    CPUState *cpu = debug_cpu_ptr;
    const PresentProbeFacts &f = now.facts;
    // A single vblank without GP0 traffic is enough to open a stall.
    if (gp0_delta == 0) {
        ++s_probe.stall_run;
        s_probe.in_stall = true;
        const uint32_t irq_pc = psx_last_irq_check_pc();
        // The function address goes into the same table, so one vblank can count twice: if both
        // addresses are equal, three stalled vblanks give that entry a count of 6.
        note_pc(s_probe.stall_pcs, irq_pc ? irq_pc : f.resume_pc);
        note_pc(s_probe.stall_pcs, f.func);
        note_pc(s_probe.live_pcs, cpu ? cpu->pc : 0);
        return;
    }
    if (!s_probe.in_stall)
        return;
    // The index is that of the vblank in which GP0 moved again, which the run length leaves out:
    // with #5 to #7 stalled, this reports the end at #8 after 3 vblanks.
    std::fprintf(stderr,
                 "post_load_probe STALL_END at #%d after %d vblanks (irq_pc=0x%08X resume=0x%08X func=0x%08X "
                 "live=0x%08X ra=0x%08X unit=%d disp=%d)\n",
                 s_probe.index, s_probe.stall_run, psx_last_irq_check_pc(), f.resume_pc, f.func, cpu ? cpu->pc : 0,
                 cpu ? cpu->gpr[31] : 0, g_call_unit_depth, f.dispatch_depth);
    // Both dumps read the tables, so they have to come before the clearing, which gives the next
    // stall empty ones.
    post_load_probe_stall_pc_dump("end");
    post_load_probe_live_pc_dump("end");
    s_probe.stall_pcs = PcTable{};
    s_probe.live_pcs = PcTable{};
    s_probe.in_stall = false;
    s_probe.stall_run = 0;
}

} // namespace

void post_load_probe_armed(int vblanks)
{
    // Clearing comes before the check, so a count of 0 or less also wipes the results of an
    // earlier run.
    s_probe = PostLoadProbe{};
    if (vblanks <= 0)
        return;
    // Reading here also takes the swaps and skips gathered before arming, which keeps them out of
    // the totals.
    s_probe.prev = read_counters(); // the first probe vblank's differences start here
    s_probe.have_previous = true;
}

void post_load_probe_vblank(int turbo, int reached, int left)
{
    if (left <= 0)
        return;
    ++s_probe.index;
    const bool last = left == 1;
    const ProbeCounters now = read_counters();
    const ProbeCounters d = difference(now, s_probe.prev, s_probe.have_previous);
    // The three present figures are differences already and are added from now; gp0 is a running
    // count, so its difference is added.
    s_probe.swap_tot += now.facts.swaps;
    s_probe.skip_tot += now.facts.skips;
    s_probe.dirty_tot += now.facts.dirty_marks;
    s_probe.gp0_tot += d.gp0;
    // Without a previous snapshot d is all zeros, which would pass for a stall.
    const bool stalled = s_probe.have_previous && d.gp0 == 0;
    if (s_probe.have_previous)
        track_stall(now, d.gp0);
    // Prints #1 to #32, then #45, #60, #75 and so on, plus every stalled vblank and the last one.
    if (s_probe.index <= kEveryLine || s_probe.index % kLineStride == 0 || stalled || last)
        print_line(now, d, turbo, reached);
    s_probe.prev = now;
    s_probe.have_previous = true;
    if (!last)
        return;
    // A stall still open at the last vblank got no STALL_END, so its addresses are printed here
    // under a tag of their own.
    if (s_probe.in_stall) {
        post_load_probe_stall_pc_dump("done-still-stalled");
        post_load_probe_live_pc_dump("done-still-stalled");
    }
    g_present_report_sources.probe_done();
    std::fprintf(stderr, "post_load_probe DONE: n=%d swap_tot=%llu skip_tot=%llu dirty_tot=%llu gp0_tot=%llu\n",
                 s_probe.index, ull(s_probe.swap_tot), ull(s_probe.skip_tot), ull(s_probe.dirty_tot),
                 ull(s_probe.gp0_tot));
}

// Prints nothing while the table is empty, and leaves the counts in place, so it can be called in
// the middle of a stall.
void post_load_probe_stall_pc_dump(const char *tag)
{
    dump(s_probe.stall_pcs, "stall_pcs", tag);
}

void post_load_probe_live_pc_dump(const char *tag)
{
    dump(s_probe.live_pcs, "live_pcs", tag);
}
