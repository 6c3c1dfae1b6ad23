// Root counters. They move only inside device service: an advance converts
// guest cycles into ticks of the selected clock and walks each counter in
// steps that stop at every target and wrap event.
#include "timers.h"

#include "psx_irq.h"
#include "video_timing.h"
#include "core/base/event_kinds.h"
#include "core/exec/host_hooks.h"

#include <algorithm>

namespace {

struct RootCounter {
    uint16_t counter;
    uint32_t mode;
    uint16_t target;
    uint32_t toggle; // 0 or 1, toggle mode's output state
    uint32_t frac;   // guest cycles not yet making a divided-clock tick
};

struct TimersState {
    RootCounter counters[3];
};

struct TimersStats {
    uint64_t irq_fired[3]; // interrupt events of each counter
};

// Every counter zero: counting the system clock, no target, no interrupt.
constexpr TimersState timers_power_on_state()
{
    return TimersState{};
}

constexpr uint32_t kTimersLo = 0x1F801100u;
constexpr uint32_t kTimersHi = 0x1F80112Fu;
constexpr uint32_t kTurn = 0x10000u; // ticks of one full counter turn
constexpr uint32_t kNoEvent = 0xFFFFFFFFu;

constexpr uint32_t kModeResetAtTarget = 1u << 3;
constexpr uint32_t kModeIrqAtTarget = 1u << 4;
constexpr uint32_t kModeIrqAtWrap = 1u << 5;
constexpr uint32_t kModeRepeat = 1u << 6;
constexpr uint32_t kModeToggle = 1u << 7;
constexpr uint32_t kModeClock01 = 1u << 8; // dot clock (0) / scanlines (1)
constexpr uint32_t kModeClock2 = 1u << 9;  // system clock / 8 (2)
constexpr uint32_t kModeIrqHigh = 1u << 10; // interrupt request, active low
constexpr uint32_t kModeReachedTarget = 1u << 11;
constexpr uint32_t kModeReachedWrap = 1u << 12;
constexpr uint32_t kModeWritable = 0x3FFu;
constexpr uint32_t kModeBits = 0x1FFFu;
constexpr uint32_t kModeIrqEnables = kModeIrqAtTarget | kModeIrqAtWrap | kModeRepeat;

constexpr uint32_t kDotClockDivider = 5;
constexpr uint32_t kSysClock8Divider = 8;

TimersState s_timers = timers_power_on_state();
TimersStats s_timers_stats;

bool divided_clock(uint32_t n)
{
    const uint32_t mode = s_timers.counters[n].mode;
    return n == 2 ? (mode & kModeClock2) != 0 : (mode & kModeClock01) != 0;
}

// Guest cycles per tick of counter n's clock.
uint32_t clock_divider(uint32_t n)
{
    if (!divided_clock(n))
        return 1;
    if (n == 0)
        return kDotClockDivider;
    if (n == 1)
        return std::max(1u, g_psx_hblank_cycles);
    return kSysClock8Divider;
}

// Ticks that c guest cycles make, keeping the remainder of a divided clock.
uint64_t take_ticks(uint32_t n, uint32_t c)
{
    if (!divided_clock(n))
        return c;
    uint32_t &frac = s_timers.counters[n].frac;
    const uint64_t a = static_cast<uint64_t>(frac) + c;
    const uint32_t d = clock_divider(n);
    frac = static_cast<uint32_t>(a % d);
    return a / d;
}

// Ticks until the counter next equals its target: a full turn when it
// already does.
uint32_t ticks_to_target(const RootCounter &t)
{
    const uint32_t d = (static_cast<uint32_t>(t.target) - t.counter) & 0xFFFFu;
    return d ? d : kTurn;
}

uint32_t ticks_to_wrap(const RootCounter &t)
{
    return kTurn - t.counter;
}

// One interrupt event: pulse mode raises the line with a short low pulse of
// bit 10; toggle mode flips its output and raises only on the falling edge.
void interrupt_event(uint32_t n)
{
    RootCounter &t = s_timers.counters[n];
    ++s_timers_stats.irq_fired[n];
    if (!(t.mode & kModeToggle)) {
        t.mode &= ~kModeIrqHigh;
        psx_irq_raise(PSX_IRQ_TMR0 + static_cast<int>(n), static_cast<int>(n));
        t.mode |= kModeIrqHigh;
    } else {
        t.toggle ^= 1u;
        if (t.toggle) {
            t.mode &= ~kModeIrqHigh;
            psx_irq_raise(PSX_IRQ_TMR0 + static_cast<int>(n), static_cast<int>(n));
        } else {
            t.mode |= kModeIrqHigh;
        }
    }
    if (!(t.mode & kModeRepeat))
        t.mode &= ~kModeIrqEnables; // one-shot: no further events
}

void interrupt_event_recorded(uint32_t n)
{
    interrupt_event(n);
    g_psx_host.trace_event(PSX_EVENT_DEQ, PSX_EVENT_SOURCE_TIMER + static_cast<int>(n), s_timers.counters[n].counter);
}

void reach_target(uint32_t n)
{
    RootCounter &t = s_timers.counters[n];
    t.mode |= kModeReachedTarget;
    if (t.mode & kModeIrqAtTarget)
        interrupt_event_recorded(n);
    if (t.mode & kModeResetAtTarget)
        t.counter = 0;
}

void reach_wrap(uint32_t n)
{
    RootCounter &t = s_timers.counters[n];
    t.mode |= kModeReachedWrap;
    if (t.mode & kModeIrqAtWrap)
        interrupt_event_recorded(n);
}

void advance_counter(uint32_t n, uint64_t ticks)
{
    RootCounter &t = s_timers.counters[n];
    while (ticks) {
        const uint32_t to_target = ticks_to_target(t);
        const uint32_t step = static_cast<uint32_t>(std::min<uint64_t>(ticks, std::min(to_target, ticks_to_wrap(t))));
        const uint32_t sum = t.counter + step;
        t.counter = static_cast<uint16_t>(sum);
        if (step == to_target)
            reach_target(n);
        if (sum >= kTurn)
            reach_wrap(n);
        ticks -= step;
    }
}

// Cycles until counter n's next event that raises an interrupt, ignoring the
// toggle state; kNoEvent when neither interrupt is enabled.
uint32_t cycles_to_event(uint32_t n)
{
    const RootCounter &t = s_timers.counters[n];
    if (!(t.mode & (kModeIrqAtTarget | kModeIrqAtWrap)))
        return kNoEvent;
    uint32_t ticks = ticks_to_wrap(t);
    if (t.mode & kModeIrqAtTarget)
        ticks = (t.mode & kModeIrqAtWrap) ? std::min(ticks_to_target(t), ticks) : ticks_to_target(t);
    const uint64_t cycles = static_cast<uint64_t>(ticks) * clock_divider(n);
    return cycles > t.frac ? static_cast<uint32_t>(cycles - t.frac) : 0;
}

bool counter_address(uint32_t phys, uint32_t *n)
{
    if (phys < kTimersLo || phys > kTimersHi)
        return false;
    *n = (phys - kTimersLo) >> 4;
    return true;
}

uint32_t read_mode(uint32_t n)
{
    RootCounter &t = s_timers.counters[n];
    const uint32_t mode = t.mode;
    t.mode &= ~(kModeReachedTarget | kModeReachedWrap);
    return mode;
}

void write_mode(uint32_t n, uint32_t value)
{
    RootCounter &t = s_timers.counters[n];
    t.mode = (value & kModeWritable) | kModeIrqHigh;
    t.counter = 0;
    t.toggle = 0;
    t.frac = 0;
    g_psx_host.trace_event(PSX_EVENT_ENQ, PSX_EVENT_SOURCE_TIMER + static_cast<int>(n), t.target);
}

} // namespace

extern "C" {

uint32_t timers_read(uint32_t phys)
{
    uint32_t n;
    if (!counter_address(phys, &n))
        return 0;
    switch (phys & 0xFu) {
    case 0x0:
        return s_timers.counters[n].counter;
    case 0x4:
        return read_mode(n);
    case 0x8:
        return s_timers.counters[n].target;
    default:
        return 0;
    }
}

void timers_write(uint32_t phys, uint32_t value)
{
    uint32_t n;
    if (!counter_address(phys, &n))
        return;
    switch (phys & 0xFu) {
    case 0x0:
        s_timers.counters[n].counter = static_cast<uint16_t>(value);
        break;
    case 0x4:
        write_mode(n, value);
        break;
    case 0x8:
        s_timers.counters[n].target = static_cast<uint16_t>(value);
        break;
    default:
        break;
    }
}

void timers_advance(uint32_t cycles)
{
    if (!cycles)
        return;
    for (uint32_t n = 0; n < 3; ++n)
        advance_counter(n, take_ticks(n, cycles));
}

uint32_t timers_cycles_to_irq(uint32_t i_mask)
{
    uint32_t next = kNoEvent;
    for (uint32_t n = 0; n < 3; ++n)
        if (i_mask & (1u << (PSX_IRQ_TMR0 + n)))
            next = std::min(next, cycles_to_event(n));
    return next;
}

void timers_init(void)
{
    s_timers = timers_power_on_state();
}

void timers_get_snapshot(uint16_t count[3], uint32_t mode[3], uint16_t target[3], uint32_t toggle[3],
                         uint32_t frac[3])
{
    for (uint32_t n = 0; n < 3; ++n) {
        const RootCounter &t = s_timers.counters[n];
        count[n] = t.counter;
        mode[n] = t.mode;
        target[n] = t.target;
        toggle[n] = t.toggle;
        frac[n] = t.frac;
    }
}

int timers_snapshot_valid(const uint32_t mode[3], const uint32_t toggle[3], const uint32_t frac[3])
{
    // Counter 1 counts scanlines of either standard: the longer one bounds it.
    const uint32_t longest_divider[3] = {kDotClockDivider, PSX_HBLANK_CYCLES_MAX, kSysClock8Divider};
    for (uint32_t n = 0; n < 3; ++n) {
        const bool divided = n == 2 ? (mode[n] & kModeClock2) != 0 : (mode[n] & kModeClock01) != 0;
        if ((mode[n] & ~kModeBits) || toggle[n] > 1 || frac[n] >= (divided ? longest_divider[n] : 1u))
            return 0;
    }
    return 1;
}

void timers_set_snapshot(const uint16_t count[3], const uint32_t mode[3], const uint16_t target[3],
                         const uint32_t toggle[3], const uint32_t frac[3])
{
    for (uint32_t n = 0; n < 3; ++n)
        s_timers.counters[n] = RootCounter{count[n], mode[n], target[n], toggle[n], frac[n]};
}

void timers_get_debug(uint32_t index, uint16_t *count, uint16_t *target, uint32_t *mode, uint64_t *fired)
{
    if (index > 2)
        return;
    const RootCounter &t = s_timers.counters[index];
    if (count)
        *count = t.counter;
    if (target)
        *target = t.target;
    if (mode)
        *mode = t.mode;
    if (fired)
        *fired = s_timers_stats.irq_fired[index];
}
}
