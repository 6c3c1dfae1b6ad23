// The two controllers of dynamic resolution, which pick the OpenGL
// renderer's integer render scale (the level, 1..32) so that each guest
// frame fits in its period. The VBlank-load controller (dynres_*) judges the
// host's busy time per VBlank and the late frames; the render-thread
// controller (dynrt_*) judges the render thread's GPU time per frame and
// the back-pressure it puts on the guest. Both step one level up after
// sustained headroom, step down (possibly several levels) when over budget,
// learn the share of the cost that scales with the rendered area, and
// block levels and down steps that proved useless, with back-off.
//
// Pure: times (seconds of the performance counter) and samples are
// arguments, nothing is allocated; main thread only.
#pragma once

#include <cstdint>
#include <cstdio>

enum { DYNRES_LEVELS = 33 };

struct DynresParams {
    double window_s, late_factor, gap_factor, gap_hold_s, busy_load;
    int32_t busy_late_frames;
    double sustained_load, down_target_load, down_spacing_s;
    int32_t urgent_late_frames;
    double effective_share, undo_delay_s, down_block_s, down_block_max_s, down_block_reset_s;
    double up_target_load, headroom_s, settle_after_up_s, settle_after_down_s;
    double relapse_window_s, up_block_s, up_block_max_s, up_block_reset_s;
    double scaled_share, share_rate, step_cost_s;
};

// One VBlank: frame period, measured interval, host busy time within it,
// and whether it must not be judged.
struct DynresSample {
    double period_s, dt_s, busy_s;
    int32_t excluded;
};

struct DynresState {
    DynresParams p;
    int32_t floor, ceiling, level, forced;
    double scaled_share;
    double win_period_s, win_busy_s, win_interval_s;
    int32_t win_frames, win_late;
    double load, vblank_hz;
    int32_t late, closed;
    double prev_load;
    double hold_until, headroom_s;
    int32_t up_ready, probation;
    double last_step_s, last_down_s;
    int32_t last_up_or_undo;
    double entered_s[DYNRES_LEVELS], up_block_until[DYNRES_LEVELS], up_block_dur[DYNRES_LEVELS];
    double down_block_until, down_block_dur, last_fail_s;
    int32_t step_from, step_to, step_windows, step_down;
    double step_load_before, step_predicted;
    int32_t undo_level;
    double undo_at;
    double step_cost_s;
    uint64_t downs, ups, undos, relapses, windows, held_windows;
    const char *reason; // static text
    double reason_s;
};

void dynres_default_params(DynresParams *p);
void dynres_init(DynresState *s, const DynresParams *p, int floor, int ceiling, int start);
int dynres_sample(DynresState *s, double now_s, const DynresSample *sample);
void dynres_hold(DynresState *s, double now_s, double seconds);
int dynres_force(DynresState *s, int level);
// The load at level to, predicted from the load at level from.
double dynres_predict(const DynresState *s, double load, int from, int to);
double dynres_up_blocked_s(const DynresState *s, int level, double now_s);
void dynres_note_step_cost(DynresState *s, double seconds);

struct DynrtParams {
    double window_s, reserve;
    int32_t over_windows;
    double urgent_load, backpressure_share, idle_backpressure_share, guest_slow_factor, guest_gpu_factor;
    double up_target_load, headroom_s, settle_s, effective_share;
    double down_block_s, down_block_max_s, down_block_reset_s, strike_expiry_s;
    double relapse_window_s, up_block_s, up_block_max_s, up_block_reset_s;
    double scaled_share, share_rate, gap_factor, gap_hold_s, gpu_coverage, descent_s, descent_target_load;
};

// One VBlank: period, interval, frames the render thread finished with a
// GPU time, their GPU seconds (generated frames included), back-pressure
// seconds, invalid flag, the generated frames' share of the GPU seconds.
struct DynrtSample {
    double period_s, dt_s;
    int32_t frames;
    double render_s, wait_s;
    int32_t excluded;
    double generated_s;
};

struct DynrtState {
    DynrtParams p;
    int32_t floor, ceiling, level, forced;
    double scaled_share;
    double win_period_s, win_interval_s, win_gpu_s, win_bp_s, win_gen_s;
    int32_t win_frames, win_timed;
    double load, bp_share, guest_hz, load_no_gen;
    int32_t closed;
    int32_t guest_bound, over;
    int32_t over_count;
    double hold_until, headroom_s;
    double last_step_s, last_down_s;
    double entered_s[DYNRES_LEVELS], up_block_until[DYNRES_LEVELS], up_block_dur[DYNRES_LEVELS];
    double down_block_until, down_block_dur, last_fail_s;
    int32_t probation, step_from, step_to, step_windows, step_down;
    double step_load_before, step_predicted, step_bp_before;
    int32_t strike, strike_level;
    double strike_s;
    int32_t descent_armed, descent_used;
    double descent_until;
    uint64_t downs, ups, undos, relapses, windows, held_windows, guest_bound_windows, thin_windows, fast_downs;
    const char *reason;
    double reason_s;
};

void dynrt_default_params(DynrtParams *p);
void dynrt_init(DynrtState *s, const DynrtParams *p, int floor, int ceiling, int start);
int dynrt_sample(DynrtState *s, double now_s, const DynrtSample *sample);
void dynrt_hold(DynrtState *s, double now_s, double seconds);
int dynrt_force(DynrtState *s, int level);
void dynrt_arm_descent(DynrtState *s);
int dynrt_descent_target(const DynrtState *s, double load, int level);
double dynrt_predict(const DynrtState *s, double load, int from, int to);
double dynrt_up_blocked_s(const DynrtState *s, int level, double now_s);

// The common block of dynamic resolution: both controllers, the level
// changes made, the trace, and the presenter's sampler state.
struct DynresBlock {
    bool active;
    DynresState ctl;
    uint64_t total_step_ticks;
    const char *hold_reason;
    int32_t last_from, last_to;
    double last_step_ms;
    bool stepped;
    FILE *trace;
    double trace_start_s;
    bool rt_mode;
    DynrtState rt;
    uint64_t rt_trace_windows, trace_windows;
    double rt_cpu_ms, rt_gpu_ms;

    // Sampler.
    uint64_t last_sample_ticks;
    uint64_t prev_ledger[6];
    uint64_t wait_ticks, prev_wait_ticks, step_ticks;
    bool step_pending;
    int32_t step_from, step_to;
    double step_cost_ms, step_interval_ms;
    bool prev_started;
    int32_t window_w, window_h;
    const char *last_reason;
    bool render_thread_was_active;
    uint64_t prev_rt_costs[6];
    uint64_t prev_rt_wait_ns;
    uint64_t fg_prev_generated, fg_prev_measured, fg_prev_cost_ns;
    double fg_cost_per_frame_s, fg_pending_s;
    double rt_acc_cpu_ms, rt_acc_gpu_ms;
    uint64_t rt_acc_frames, rt_acc_gpu_frames;
    int64_t rt_last_decision;
    bool rt_header_written;
};

extern DynresBlock g_dynres;
