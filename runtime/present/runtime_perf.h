// The presenter's runtime performance diagnostics (PSX_RUNTIME_PERF_DIAG):
// where each vblank's host time went (guest work between vblank bodies,
// pacing waits, the overlay autocapture tick, the code provider's poll), a
// periodic cadence report every PSX_RUNTIME_PERF_DIAG_MS (250..600,000 ms,
// 5,000 by default) and one bench line over the vblank window
// PSX_BENCH_WINDOW ("start:end"). Main thread.
#pragma once

#include <cstdint>

// A snapshot of the counters the bench and the periodic report compare.
struct RuntimePerfSnapshot {
    uint64_t ticks;
    uint64_t vblanks;
    uint64_t guest_ticks, pacer_ticks, autocapture_ticks, provider_ticks;
    uint64_t dirty_insns, dirty_dispatches;
    uint64_t native_runs, interp_runs;
    uint32_t loads, invalidations, unregistered, revalidations;
    uint64_t stale;
    uint64_t shadow, divergences;
    double load_wall_ms;
    uint32_t capture_triggers;
    int32_t captures;
    // The periodic report's other running totals.
    uint64_t spu_frames, underruns, overflow_frames;
    uint64_t gl_calls, gl_rects, gl_pixels;
    double gl_cpu_ms, gl_tex_ms, gl_draw_ms;
};

struct RuntimePerfCounters {
    bool initialised;
    bool enabled;                // PSX_RUNTIME_PERF_DIAG is on
    uint32_t interval_ms;        // of the periodic report
    uint64_t frequency;          // counter ticks per second, at least 1
    uint64_t vblank_end_ticks;   // end of the previous vblank's host work
    uint64_t guest_ticks, pacer_ticks, autocapture_ticks, provider_ticks;
    bool bench_configured, bench_started, bench_done;
    uint64_t bench_start, bench_end; // vblank numbers
    RuntimePerfSnapshot bench_snapshot;
    bool have_report_snapshot;
    RuntimePerfSnapshot report_snapshot;
};

extern RuntimePerfCounters g_runtime_perf;

// PSX_RUNTIME_PERF_DIAG_MS as an interval: 5,000 when refused (not a
// decimal number), else clamped to 250..600,000. false when refused.
bool runtime_perf_parse_interval(const char *text, uint32_t *interval_ms);
// PSX_BENCH_WINDOW as start:end (decimal, start >= 1, end > start); false
// when refused.
bool runtime_perf_parse_window(const char *text, uint64_t *start, uint64_t *end);

// The vblank's share of the diagnostics, with its number: the first call
// reads the environment; then guest work since the last vblank's end, the
// bench window and the periodic report.
void runtime_perf_vblank(uint64_t vblank);
// Time spent in pacing waits, the autocapture tick and the provider poll.
void runtime_perf_add_pacer(uint64_t ticks);
void runtime_perf_add_autocapture(uint64_t ticks);
void runtime_perf_add_provider_poll(uint64_t ticks);
// The end of the vblank's host work.
void runtime_perf_vblank_end(void);
// Unread again (tests).
void runtime_perf_reset(void);

// Opened around each VBlank's host work; closing it stamps the end of that
// work while the diagnostics are on, and does nothing otherwise.
struct RuntimePerfFrameScope {
    RuntimePerfFrameScope() = default;
    ~RuntimePerfFrameScope();
    RuntimePerfFrameScope(const RuntimePerfFrameScope &) = delete;
    RuntimePerfFrameScope &operator=(const RuntimePerfFrameScope &) = delete;
};
