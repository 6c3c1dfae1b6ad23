// Boot timing marks on the steady clock.
#include "boot_timing.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

using Clock = std::chrono::steady_clock;

struct BootTiming {
    int enabled = -1; // decided at the first mark
    bool started = false;
    Clock::time_point first, previous;
};

BootTiming s_timing;

// PSX_LAUNCHER_BOOT_TIMING decides when set and not empty, else
// LQX_BOOT_TIMING; on when the deciding value is not empty and does not
// begin with "0".
bool timing_requested()
{
    const char *value = std::getenv("PSX_LAUNCHER_BOOT_TIMING");
    if (!value || !value[0])
        value = std::getenv("LQX_BOOT_TIMING");
    return value && value[0] && value[0] != '0';
}

double ms_between(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

} // namespace

extern "C" void launcher_boot_timing_mark(const char *label)
{
    if (s_timing.enabled < 0)
        s_timing.enabled = timing_requested();
    if (!s_timing.enabled)
        return;
    const Clock::time_point now = Clock::now();
    if (!s_timing.started) {
        s_timing.started = true;
        s_timing.first = s_timing.previous = now;
    }
    std::fprintf(stderr, "[boot-timing] +%7.1f ms  total %7.1f ms  %s\n", ms_between(s_timing.previous, now),
                 ms_between(s_timing.first, now), label && label[0] ? label : "?");
    std::fflush(stderr);
    s_timing.previous = now;
}
