// Host timing: the performance counter, a monotonic millisecond clock,
// precise sleeps, deadline waits and the wall-clock frame pacer that the
// presenter, its fast-forward and turbo pacing and temporal blending share.
// Sleeps end 200 µs before a deadline and spin the rest, for sub-millisecond
// accuracy at present time.
#pragma once
#include <stdint.h>

extern "C" {
// The clock the timing functions read and sleep on. The real one counts
// CLOCK_MONOTONIC nanoseconds and sleeps with clock_nanosleep on it; tests
// install a clock of their own.
typedef struct HostClockHooks {
    uint64_t (*counter)(void);            // performance-counter ticks
    uint64_t (*frequency)(void);          // ticks per second; 0 without a counter
    int (*timer_sleep_us)(unsigned us);   // precise relative sleep; 0 when it slept
    void (*coarse_sleep_ms)(unsigned ms); // the millisecond fallback
    uint64_t (*tick_ms)(void);            // system tick count, used without a counter
} HostClockHooks;

// Takes over the non-null entries of hooks; null restores the real clock.
void host_clock_install(const HostClockHooks *hooks);

uint64_t host_perf_counter(void);
uint64_t host_perf_frequency(void);

// Monotonic milliseconds: the counter when there is one, else the system
// tick count.
uint64_t psx_host_mono_ms(void);
// Sleeps us microseconds on the precise timer; when the timer cannot be used,
// whole milliseconds, at least one.
void psx_host_sleep_micros(unsigned us);
// ms capped at 1,000,000.
void psx_host_sleep_ms(unsigned ms);

// Microseconds to sleep before deadline: 0 unless more than 300 µs remain
// (counting at most max_span and one second of ticks), else 200 µs early.
uint64_t psx_host_deadline_sleep_us(uint64_t now, uint64_t deadline, uint64_t freq, uint64_t max_span);
// Milliseconds to sleep before deadline, one early: 0 below 2 ms.
uint64_t frame_pacing_sleep_ms(uint64_t now, uint64_t deadline, uint64_t freq, uint64_t max_span);
// Waits until the counter reaches deadline, never longer than max_span
// ticks; the ticks actually waited.
uint64_t psx_host_wait_until(uint64_t deadline, uint64_t freq, uint64_t max_span);

// The wall-clock frame pacer: the counter tick at which the next frame is
// due (0: not started).
typedef struct FramePacer {
    uint64_t next;
} FramePacer;

// Waits for the pacer's deadline and moves it on by one period. A frame late
// by less than 12 periods catches up without waiting; later, or on the first
// call, the pacer starts again from now. A period that is not a positive
// finite number leaves the pacer alone.
void frame_pacer_wait(FramePacer *pacer, double period_ms);
}
