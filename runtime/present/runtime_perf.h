// The presenter's runtime performance diagnostics: whether they are on and
// where the host work of the last VBlank ended, in performance-counter
// ticks, so that the next VBlank can count the time in between as guest work.
#pragma once

#include <cstdint>

struct RuntimePerfCounters {
    bool enabled;               // PSX_RUNTIME_PERF_DIAG is on
    uint64_t vblank_end_ticks;  // end of the previous VBlank's host work
};

extern RuntimePerfCounters g_runtime_perf;

// Opened around each VBlank's host work; closing it stamps the end of that
// work while the diagnostics are on, and does nothing otherwise.
struct RuntimePerfFrameScope {
    RuntimePerfFrameScope() = default;
    ~RuntimePerfFrameScope();
    RuntimePerfFrameScope(const RuntimePerfFrameScope &) = delete;
    RuntimePerfFrameScope &operator=(const RuntimePerfFrameScope &) = delete;
};
