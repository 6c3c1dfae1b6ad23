// The once-per-VBlank sampler of dynamic resolution: measures the frame's
// busy time apart from waits and present work, holds or excludes samples
// that do not represent the game's load (boot, movies, fast-forward,
// overlay compiles, resizes, loads), switches controller when the render
// thread starts or stops, and writes the trace rows. The caller gathers
// the readings and carries out the outcome, so this part is pure apart
// from g_dynres and its trace file. Main thread only.
#pragma once

#include <cstdint>

// What the presenter sees of the session this VBlank.
struct DynresConditions {
    int started;           // the game has started (past the boot logo)
    int no_display;        // 24-bit picture, display off, or a movie just played
    int fast_forward;      // fast-forward or turbo pacing
    int overlay_compiling; // an overlay is being compiled
    int resimulating;      // a netplay resimulation runs
    int window_w, window_h;
};

struct DynresHold {
    const char *reason; // null when none
    double hold_s;
    int excluded, short_hold;
};

// The renderer's counters at this VBlank.
struct DynresReadings {
    uint64_t now, freq;
    uint64_t ledger[6]; // pace wait, pass, interpolated work, swap ticks; interpolated presents, swaps
    double period_ms;
    int rt_active;
    int level;            // the renderer's current level
    uint64_t rt_costs[6]; // frames, cost ns, CPU ns, GPU ns, GPU-timed frames, dropped
    uint64_t rt_wait_ns;  // back-pressure plus ring-full waits
    uint64_t fg[3];       // generated frames, measured samples, summed ns
};

struct DynresOutcome {
    int sampled;      // 0: only baselines were taken
    int level;        // the level to apply
    int measure;      // -1: unchanged, else tell the render thread to measure (0/1)
    double fg_hold_s; // > 0: hold frame generation this long
    int fg_hold_soft; // 1: over budget (soft), 0: stepped down
};

// Reason, hold and exclusion for this sample; takes a posted hold and
// remembers the start and window size for the next sample.
DynresHold dynres_sampler_hold(const DynresConditions *c);
// One sample of both controllers' inputs.
DynresOutcome dynres_sampler_run(const DynresReadings *r, const DynresConditions *c);
// A hold for the next sample (save-state loads, pauses); any thread.
void dynres_post_hold(double seconds);
// Main-thread parts of the pacing wait and of level changes.
void dynres_note_wait(uint64_t ticks);
// Clears the posted hold (set-up and tests).
void dynres_sampler_reset(void);
