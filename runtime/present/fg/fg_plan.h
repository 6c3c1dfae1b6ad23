// Frame-generation planning: how many generated frames fit one real frame,
// when each is due and where it falls in the real-frame interval, and the
// safety mechanisms that stop generation when it costs too much: a circuit
// breaker with growing back-off, a smoothed cost estimate that probes again
// after a while, a ceiling on the generated count that drops on trouble and
// recovers slowly, and a pace note that spots late guest frames. Small
// functions over caller-owned records; times in seconds unless marked ns.
#pragma once
#include "fg_cam_fit.h"

#include <stdint.h>

extern "C" {
typedef struct fg_breaker {
    double open_until; // generation is blocked until this time
    double backoff;    // current back-off
    double last_end;   // end of the last back-off
    double initial;
    double max;
    double window; // a trip this soon after the last back-off doubles it
    uint32_t trips;
    const char *last_trip; // reason of the last trip
} fg_breaker;

typedef struct fg_cost {
    double estimate; // smoothed cost of one generated frame; 0 = none yet
    uint32_t samples;
    uint32_t cold_skipped;
    uint32_t probes;
    int32_t cold_left; // samples still to ignore
    int32_t probing;
    double over_since; // -1 while the estimate is within budget
    double probe_start;
    double probe_interval;
    double interval_initial;
    double interval_max;
    int32_t clamp_spikes; // a sample above 4 estimates counts as 4
} fg_cost;

typedef struct fg_ceiling {
    int32_t ceiling;
    int32_t max;
    double last_trip_time;
    double recover_s; // one step back up per this many seconds
} fg_ceiling;

typedef struct fg_pace {
    double next_due;
    int32_t started;
} fg_pace;

// The smallest k in 1..63 whose k presents per real frame reach 0.985 of
// the display's refreshes in one period, 64 when none does; 0 for a period
// or a rate at most 0.
int fg_slots(double period, double refresh_hz);
// The present rate that k slots per period give (refresh_hz when either
// argument is at most 0).
double fg_plan_hz(double period, double refresh_hz);
// Generated frames to make in one real period of which share is the budget.
int fg_plan(double period, double plan_hz, double real_cost, double gen_cost, double share, int ceiling);
// Seconds between generated presents.
double fg_step_s(double period, double refresh_hz, int n);
// The next due time (ns): one step after the previous one while the
// schedule keeps up, else one step after now.
uint64_t fg_next_due(uint64_t prev_due, uint64_t now, uint64_t step);
// Where the next refresh falls in the real-frame interval (ns inputs), 0
// when at 0.985 or later or when the interval is 0.
double fg_clock_phase(uint64_t elapsed, uint64_t step, uint64_t interval);

void fg_breaker_init(fg_breaker *b, double initial, double max, double window);
void fg_breaker_trip(fg_breaker *b, double now, const char *reason);
// 1 when generation may run.
int fg_breaker_open(const fg_breaker *b, double now);

void fg_cost_init(fg_cost *c, double interval_initial, double interval_max);
// Ignore the next n samples (a cold start); the largest request wins.
void fg_cost_cold(fg_cost *c, int n);
void fg_cost_add(fg_cost *c, double sample, double budget);
// The estimate to plan with; 0 for none, or once per probe interval while
// it stays over budget, so that the planner tries one generated frame.
double fg_cost_estimate(fg_cost *c, double now, double budget);

void fg_ceiling_init(fg_ceiling *c, int max, double recover_s);
// Lowers the ceiling below the count n that caused trouble (never below 1).
void fg_ceiling_trip(fg_ceiling *c, int n, double now);
int fg_ceiling_get(fg_ceiling *c, double now);

// 1 when the guest frame at now came late.
int fg_pace_note(fg_pace *p, double now, double period, double tolerance);

// ---- The planning sequence at a real present (render thread) ----

// One finished timing of an earlier generated frame, in seconds.
typedef struct fg_gen_sample {
    double gpu_s;
    double cpu_s;
} fg_gen_sample;

// A frame record as the planner checks it.
typedef struct fg_record_info {
    int32_t valid;
    int32_t x, y, w, h; // display area in VRAM units
    int32_t wide_w;     // wide-surface width
    float scale;        // internal scale
} fg_record_info;

// What the render thread hands the planner at a real present. The flip step
// reads the first block; the caller then rotates its frame records and
// fills the second block for the planning step.
typedef struct fg_present_in {
    uint64_t now_ns;
    int32_t on;        // frame generation on
    int32_t reproject; // method: 1 reprojection, 0 replay
    int32_t force;
    int32_t frames_ahead; // the emulation thread's lead in frames
    int32_t prev_skipped; // the previous present was skipped
    int32_t origin_x, origin_y; // display origin of this present

    int32_t late;            // the pace note's flag, taken and cleared
    const char *hold_reason; // the latest hold's reason, taken and cleared (may be null)
    uint64_t hold_until_ns;
    uint64_t bp_events;    // back-pressure events so far
    double wait_s;         // the producer's space and frames-ahead waits so far, seconds
    double guest_hz;       // 59.94 is used when at most 1
    double refresh_hz;
    double real_ema;       // smoothed render time of one real vblank's work
    double swap_ema;       // smoothed buffer-swap time
    const fg_gen_sample *samples; // finished generated-frame timings, oldest first
    uint32_t sample_count;
    int32_t newer_other_buffer; // the newer record's list belongs to another buffer
    fg_record_info older, newer;
    int32_t wide;      // the present used the wide surface
    float wide_offset; // its offset on each side
    const fg_prims *older_prims, *newer_prims;
    fg_fit *fit;
    fg_vert *verts;          // three per primitive of the larger list
    float *place_x, *place_y; // the same room, for the test placement
} fg_present_in;

typedef struct fg_planner {
    fg_breaker breaker;
    fg_cost cost;
    fg_ceiling ceiling;
    int32_t breaker_method; // method the breaker was set up for, -1 none
    int32_t cost_ready, ceiling_ready;
    int32_t behind; // the emulation thread ran ahead at this present
    int32_t have_origin, origin_x, origin_y;
    uint32_t presents_since_flip;
    int32_t flip_vb; // vblanks the last real frame covered, 1..4
    uint64_t bp_seen;
    double wait_seen_s;
    // The plan handed to the tick.
    int32_t pending, n, k, src_older;
    uint64_t t0, flip_ns, step_ns, due;
    uint64_t last_gen_ns; // the tick's latest generated present
    int32_t last_n, last_slots;
    double fit_s; // seconds left for generated frames
    // Generated-frame costs for the renderer to publish.
    double cost_pub, gen_gpu_ms, gen_cpu_ms;
    uint64_t gen_measured, gen_cost_ns;
    double last_match_ms;
    uint64_t dups, flips, flushed, skipped_plan, rejected, ignored_late, ignored_bp;
    uint64_t np_brk, np_stale, np_held, np_room;
    uint32_t trip_late, trip_bp, trip_behind;
    const char *hold_why, *reject_why, *noplan_why;
    char noplan_detail[96];
} fg_planner;

enum {
    FG_FLIP_OFF = 0,            // generation is off: present the usual way
    FG_FLIP_REPEAT = 1,         // a repeat: present the usual way
    FG_FLIP_REPEAT_DROPPED = 2, // a repeat while a plan runs: drop it
    FG_FLIP_NEW = 3,            // a new frame: rotate the records, then plan
};
enum {
    FG_PLAN_NONE = 0, // present the usual way
    FG_PLAN_ARMED = 1, // render the real frame but hold it; run the tick now
};

void fg_planner_reset(fg_planner *p);
// The first steps at a real present: lateness of the emulation thread, and
// repeat or flip. *ended is set when a pending plan ended, whose held real
// frame the caller shows before anything else.
int fg_present_flip(fg_planner *p, const fg_present_in *in, int *ended);
// The rest, after a flip and the records' rotation: lateness, holds and
// back-pressure, the budget, the cost samples, the records' checks, the
// count, the camera fit with its test placement, and the plan.
int fg_present_plan(fg_planner *p, const fg_present_in *in);
}

