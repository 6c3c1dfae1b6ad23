// The span runner: runs a stretch of guest code [start, end) through the
// interpreter for the mod runtime. Inside the span every taken control
// transfer comes back here; a call out of the span runs through the
// dispatcher and must return into the span.
#include "dirty_ram.h"

#include "interp.h"
#include "overlay_internal.h"
#include "psx_bios.h"
#include "core/exec/dispatch.h"

namespace {

constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
constexpr uint32_t kRa = 31;

struct SpanRun {
    CPUState *cpu;
    uint32_t start, end;
    uint64_t budget;
    uint64_t insns0;
    uint32_t pc, ra;
    uint32_t unexpected;
};

bool in_span(uint32_t address)
{
    const uint32_t p = address & kPhysMask;
    return p >= g_overlay.ram_code.span_lo && p < g_overlay.ram_code.span_hi;
}

bool is_call_word(uint32_t w)
{
    return (w >> 26) == 3 || ((w >> 26) == 0 && (w & 63) == 9);
}

// The span was left by a call: the word before the return address lies in
// the span and is a JAL or JALR, and ra returns into the span (or to end).
bool left_by_call(const SpanRun &s)
{
    const uint32_t site = s.ra - 8;
    return in_span(site) && (s.ra == s.end || in_span(s.ra)) && is_call_word(fetch_word(site));
}

void fail(uint32_t reason, const SpanRun &s)
{
    const uint32_t ra = s.cpu ? s.cpu->gpr[kRa] : 0;
    g_overlay_stats.span_failure =
        DirtyRamSpanFailure{reason, s.pc, s.start, s.end, ra, s.unexpected, g_dirty_ram_insns_run - s.insns0};
}

bool bad_arguments(CPUState *cpu, uint32_t start, uint32_t end)
{
    const OverlayRamCode &path = g_overlay.ram_code;
    return !cpu || path.span_lo || path.span_hi || (start >> 29) != (end >> 29) || (start & 3) || (end & 3) ||
           (start & kPhysMask) >= (end & kPhysMask);
}

// One turn inside the span; 0 to go on, else a failure reason (-1: done).
int step_inside(SpanRun &s)
{
    if (g_dirty_ram_insns_run - s.insns0 > s.budget)
        return 4;
    if (!dirty_ram_dispatch(s.cpu, s.pc, s.end))
        return 5;
    s.pc = s.cpu->pc;
    s.ra = s.cpu->gpr[kRa];
    return s.pc == s.end ? -1 : 0;
}

// A call out of the span, run to its return into the span.
int step_call(SpanRun &s)
{
    if (!left_by_call(s))
        return 2;
    CPUState *cpu = s.cpu;
    cpu->pc = 0;
    psx_dispatch_call(cpu, s.pc, s.ra);
    if (g_psx_call_bail)
        return 3;
    if (cpu->pc && cpu->pc != s.ra) {
        s.unexpected = cpu->pc;
        return 7;
    }
    cpu->pc = s.ra;
    s.pc = s.ra;
    s.ra = cpu->gpr[kRa];
    return s.pc == s.end ? -1 : 0;
}

int run_loop(SpanRun &s)
{
    for (;;) {
        if (s.pc == 0)
            return 1;
        if (g_psx_call_bail)
            return 3;
        const int r = in_span(s.pc) ? step_inside(s) : step_call(s);
        if (r)
            return r < 0 ? 0 : r;
    }
}

} // namespace

extern "C" {

int dirty_ram_span_contains(uint32_t phys)
{
    const OverlayRamCode &path = g_overlay.ram_code;
    return path.span_hi && phys >= path.span_lo && phys < path.span_hi;
}

int dirty_ram_run_span(CPUState *cpu, uint32_t start, uint32_t end, uint64_t budget)
{
    SpanRun s{cpu, start, end, budget, g_dirty_ram_insns_run, start, 0, 0};
    if (bad_arguments(cpu, start, end)) {
        g_overlay_stats.span_failure = DirtyRamSpanFailure{6, start, start, end, 0, 0, 0};
        return 0;
    }
    dirty_ram_span_set(start & kPhysMask, end & kPhysMask);
    cpu->pc = start;
    s.ra = cpu->gpr[kRa];
    const int reason = run_loop(s);
    dirty_ram_span_set(0, 0);
    interp_ld_commit(cpu);
    if (reason)
        fail(static_cast<uint32_t>(reason), s);
    return reason == 0;
}

void dirty_ram_span_get(uint32_t *lo, uint32_t *hi)
{
    if (lo)
        *lo = g_overlay.ram_code.span_lo;
    if (hi)
        *hi = g_overlay.ram_code.span_hi;
}

void dirty_ram_span_set(uint32_t lo, uint32_t hi)
{
    g_overlay.ram_code.span_lo = lo;
    g_overlay.ram_code.span_hi = hi;
}

void dirty_ram_span_last_failure(DirtyRamSpanFailure *out)
{
    if (out)
        *out = g_overlay_stats.span_failure;
}

} // extern "C"
