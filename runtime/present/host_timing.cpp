// Host timing on CLOCK_MONOTONIC: nanosecond ticks, precise sleeps with
// clock_nanosleep at an absolute deadline (a signal only resumes the sleep),
// and the deadline arithmetic of the pacer.
#include "host_timing.h"

#include "core/base/hook_table.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <thread>
#include <time.h>

namespace {

// Reads time and sleeps through the replaceable table s_clock, so the waits work the same on the
// real clock and on an installed one. frame_pacer_wait keeps the deadline and leaves the waiting
// to psx_host_wait_until, which asks psx_host_deadline_sleep_us for a sleep length, sleeps and
// reads the counter again. Once that length is 0, the loop spins up to the deadline.
constexpr uint64_t kNanosPerSecond = 1000000000ull;
constexpr unsigned kMaxSleepMs = 1000000;
constexpr uint64_t kCatchUpPeriods = 12;
constexpr uint64_t kSleepAhead = 300;   // microseconds left that are worth a sleep
constexpr uint64_t kWakeEarly = 200;    // microseconds spun after a sleep
constexpr double kMaxPeriodTicks = 0x1p58; // keeps deadline arithmetic from wrapping

uint64_t monotonic_ns()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * kNanosPerSecond + static_cast<uint64_t>(ts.tv_nsec);
}

uint64_t monotonic_frequency()
{
    return kNanosPerSecond;
}

int monotonic_sleep_us(unsigned us)
{
    // The widening matters: in 32 bits the product would wrap above 4,294,967 µs, about 4.3
    // seconds.
    const uint64_t until = monotonic_ns() + uint64_t{us} * 1000u;
    const timespec at = {static_cast<time_t>(until / kNanosPerSecond), static_cast<long>(until % kNanosPerSecond)};
    int rc;
    do
        rc = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
    while (rc == EINTR);
    // clock_nanosleep returns its error number directly; anything but 0 sends
    // psx_host_sleep_micros to the coarse sleep.
    return rc;
}

void thread_sleep_ms(unsigned ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

uint64_t monotonic_ms()
{
    return monotonic_ns() / 1000000u;
}

constexpr HostClockHooks kRealClock = {
    .counter = monotonic_ns,
    .frequency = monotonic_frequency,
    .timer_sleep_us = monotonic_sleep_us,
    .coarse_sleep_ms = thread_sleep_ms,
    .tick_ms = monotonic_ms,
};

HostClockHooks s_clock = kRealClock;

// a * b / c without overflow in between.
uint64_t mul_div(uint64_t a, uint64_t b, uint64_t c)
{
    // A nanosecond counter times 1000 would overflow 64 bits after about 213 days. c must not be
    // 0.
    return static_cast<uint64_t>(static_cast<unsigned __int128>(a) * b / c);
}

uint64_t period_ticks(double period_ms, uint64_t freq)
{
    // The cap applies before the cast, because converting a double beyond the range of uint64_t is
    // undefined. Twelve capped periods stay below 2^62.
    return static_cast<uint64_t>(std::min(period_ms / 1000.0 * static_cast<double>(freq), kMaxPeriodTicks));
}

} // namespace

extern "C" {

void host_clock_install(const HostClockHooks *hooks)
{
    psx_hook_table_install(s_clock, kRealClock, hooks);
}

uint64_t host_perf_counter(void)
{
    return s_clock.counter();
}

uint64_t host_perf_frequency(void)
{
    return s_clock.frequency();
}

uint64_t psx_host_mono_ms(void)
{
    const uint64_t freq = s_clock.frequency();
    return freq ? mul_div(s_clock.counter(), 1000, freq) : s_clock.tick_ms();
}

void psx_host_sleep_micros(unsigned us)
{
    if (us == 0)
        return;
    // On the fallback, 2,500 µs becomes 2 ms, and 300 µs is raised from 0 to 1 ms.
    if (s_clock.timer_sleep_us(us) != 0)
        s_clock.coarse_sleep_ms(std::max(1u, us / 1000));
}

void psx_host_sleep_ms(unsigned ms)
{
    if (ms == 0)
        return;
    psx_host_sleep_micros(std::min(ms, kMaxSleepMs) * 1000u);
}

uint64_t psx_host_deadline_sleep_us(uint64_t now, uint64_t deadline, uint64_t freq, uint64_t max_span)
{
    if (now >= deadline || freq == 0 || max_span == 0)
        return 0;
    // Counting at most one second of ticks keeps the result below 1,000,000, so the caller's cast
    // to unsigned loses nothing.
    const uint64_t remaining = std::min({deadline - now, max_span, freq});
    const uint64_t us = mul_div(remaining, 1000000, freq);
    // With 1,000 µs left the sleep is 800, with 301 it is 101, and with 300 it is 0.
    return us > kSleepAhead ? us - kWakeEarly : 0;
}

uint64_t frame_pacing_sleep_ms(uint64_t now, uint64_t deadline, uint64_t freq, uint64_t max_span)
{
    if (now >= deadline || freq == 0)
        return 0;
    const uint64_t ms = mul_div(std::min(deadline - now, max_span), 1000, freq);
    return ms >= 2 ? ms - 1 : 0;
}

uint64_t psx_host_wait_until(uint64_t deadline, uint64_t freq, uint64_t max_span)
{
    if (deadline == 0 || freq == 0 || max_span == 0)
        return 0;
    const uint64_t start = s_clock.counter();
    if (deadline <= start)
        return 0;
    deadline = std::min(deadline, start + max_span);
    uint64_t now = start;
    while (now < deadline) {
        const uint64_t us = psx_host_deadline_sleep_us(now, deadline, freq, max_span);
        if (us)
            psx_host_sleep_micros(static_cast<unsigned>(us));
        // The counter ends the loop, not the time slept, so an installed counter has to advance or
        // the wait does not return.
        now = s_clock.counter();
    }
    return now - start;
}

void frame_pacer_wait(FramePacer *pacer, double period_ms)
{
    const uint64_t freq = s_clock.frequency();
    if (!pacer || freq == 0 || !std::isfinite(period_ms) || period_ms <= 0.0)
        return;
    const uint64_t period = period_ticks(period_ms, freq);
    const uint64_t now = s_clock.counter();
    const uint64_t due = pacer->next;
    if (due && now < due + kCatchUpPeriods * period) {
        if (now < due)
            psx_host_wait_until(due, freq, period);
        // Counting from due rather than now keeps lateness from adding up. With a period of 16 and
        // due at 100, a frame at 110 sets 116; from 292 on (100 + 12 × 16) the pacer restarts at
        // now + 16.
        pacer->next = due + period;
        return;
    }
    pacer->next = now + period;
}
}
