// The dynamic-resolution controllers (see dynres_ctl.h).
#include "dynres_ctl.h"

#include <algorithm>
#include <cstring>

// Turns one sample per VBlank into an integer level. Both controllers add samples up until
// window_s of frame period has gathered, then compute a load, judge the last step against its
// prediction and decide on the next one. Shared helpers hold the area model and the growing blocks
// on levels and on down steps. Init must come first, since it sets the limits that keep the level
// inside the per-level arrays. Holds, gaps and excluded samples throw the unfinished window away.
DynresBlock g_dynres{};

namespace {

// Stands for "no time recorded". It lies so far below a clock reading that now minus it passes the
// spacing and settle tests at once.
constexpr double kNone = -1e9;
// Absorbs the rounding of summed periods, so thirty periods of 1/60 s still fill a 0.5 s window.
constexpr double kEps = 1e-9;

// The area model shared by both controllers.
double area_predict(double share, double load, int from, int to)
{
    if (from <= 0 || to <= 0)
        return load;
    // One share of the load grows with the square of the level, the rest is fixed. With share 0.6
    // and load 0.5, going from 2 to 3 gives ratio 2.25 and 0.5 * (1.35 + 0.4) = 0.875.
    const double ratio = double(to) * to / (double(from) * from);
    return load * (share * ratio + (1.0 - share));
}

void learn_share(double *share, double rate, double before, double after, int from, int to)
{
    // Equal levels would divide by zero below, and a very small load would turn noise into a large
    // quotient.
    if (before <= 0.05 || from == to || from <= 0 || to <= 0)
        return;
    const double ratio = double(to) * to / (double(from) * from);
    // Solves area_predict for the share. A load falling from 0.8 to 0.5 between levels 4 and 3
    // gives -0.375 / -0.4375, about 0.86; the clamp keeps one odd measurement from claiming that
    // all or none of the cost scales.
    const double estimate = std::clamp((after / before - 1.0) / (ratio - 1.0), 0.1, 0.95);
    *share += (estimate - *share) * rate;
}

double blocked_s(const double *until, int level, double now)
{
    if (level < 0 || level >= DYNRES_LEVELS)
        return 0.0;
    return std::max(0.0, until[level] - now);
}

// Block the current level when it was entered by an up step shortly before
// this down step; the level's entry is forgotten either way.
template <typename S, typename P> void relapse(S *s, const P &p, double now)
{
    // Reads the level being left, so callers run this before they change s->level.
    const int l = s->level;
    if (s->entered_s[l] > kNone && now - s->entered_s[l] < p.relapse_window_s) {
        // The current duration is used first and doubled for the next relapse: with the default
        // parameters 10, 20, 40, 80, then 160 s at most.
        s->up_block_until[l] = now + s->up_block_dur[l];
        s->up_block_dur[l] = std::min(2.0 * s->up_block_dur[l], p.up_block_max_s);
        s->relapses += 1;
    }
    s->entered_s[l] = kNone;
}

// A level held long enough since its up step starts its block anew.
template <typename S, typename P> void reset_up_block(S *s, const P &p, double now)
{
    const int l = s->level;
    if (s->entered_s[l] > kNone && now - s->entered_s[l] >= p.up_block_reset_s) {
        s->up_block_dur[l] = p.up_block_s;
        // Forgetting the entry makes the reset happen once per up step.
        s->entered_s[l] = kNone;
    }
}

// The next down block: restarts at the first duration after a long quiet.
template <typename S> double next_down_block(S *s, double now, double first, double max, double reset)
{
    // The quiet time counts from the last failure, the block itself included. Repeated failures
    // inside it give 30, 60, 120 s and so on with the VBlank controller's defaults, up to max.
    const double d = (s->last_fail_s <= kNone || now - s->last_fail_s > reset) ? first : s->down_block_dur;
    s->down_block_until = now + d;
    s->down_block_dur = std::min(2.0 * d, max);
    s->last_fail_s = now;
    return d;
}

template <typename S, typename P> void init_common(S *s, const P &p, int floor, int ceiling, int start)
{
    // Clears the state before p is read, so p must not point into s. The memset also requires S to
    // stay plain data.
    std::memset(static_cast<void *>(s), 0, sizeof *s);
    s->p = p;
    // The level indexes arrays of DYNRES_LEVELS entries, so 32 is the highest. Where the limits
    // cross, the ceiling wins: floor 5 with ceiling 3 gives 3 for both. Level 0 stays free to mean
    // "not forced" and "no undo pending".
    s->ceiling = std::clamp(ceiling, 1, DYNRES_LEVELS - 1);
    s->floor = std::min(std::max(floor, 1), s->ceiling);
    s->level = std::min(std::max(s->floor, start), s->ceiling);
    s->scaled_share = p.scaled_share;
    s->last_step_s = s->last_down_s = kNone;
    for (int i = 0; i < DYNRES_LEVELS; ++i) {
        s->entered_s[i] = kNone;
        s->up_block_dur[i] = p.up_block_s;
    }
    s->down_block_dur = p.down_block_s;
    s->last_fail_s = kNone;
    s->reason = "start";
}

template <typename S> void say(S *s, const char *reason, double now)
{
    // Keeps the pointer, so the text must outlive the state. The time lets the sampler tell a
    // decision of this moment from an old one.
    s->reason = reason;
    s->reason_s = now;
}

// ---- VBlank-load controller ----

void window_reset(DynresState *s)
{
    if (s->win_frames > 0)
        s->held_windows += 1;
    s->win_period_s = s->win_busy_s = s->win_interval_s = 0.0;
    s->win_frames = s->win_late = 0;
    // A negative load means no previous window, so the two-window busy test cannot pass on stale
    // data.
    s->prev_load = -1.0;
    s->headroom_s = 0.0;
    s->up_ready = 0;
    // A step still awaiting judgement is left unjudged; a pending undo survives the reset.
    s->probation = 0;
}

// Must run before s->level changes: it stores the old level and load, and the prediction
// judge_step later compares with the measured load.
void record_step(DynresState *s, int to, int down)
{
    s->probation = 1;
    s->step_from = s->level;
    s->step_to = to;
    s->step_windows = 0;
    s->step_down = down;
    s->step_load_before = s->load;
    s->step_predicted = dynres_predict(s, s->load, s->level, to);
}

int step_up(DynresState *s, double now)
{
    const int to = s->level + 1;
    record_step(s, to, 0);
    s->level = to;
    // Marks the level as entered by an up step, which is what relapse looks for when it is soon
    // left downwards.
    s->entered_s[to] = now;
    s->last_step_s = now;
    s->last_up_or_undo = 1;
    s->headroom_s = 0.0;
    s->up_ready = 0;
    // The last load belongs to the old level and must not count towards two busy windows at the
    // new one.
    s->prev_load = -1.0;
    s->ups += 1;
    say(s, "headroom", now);
    return s->level;
}

int step_down(DynresState *s, double now, const char *reason)
{
    int target = s->floor;
    // Picks the highest lower level predicted to meet the target, else the floor. From level 4 at
    // load 1.2 with share 0.6 and target 0.8, level 3 predicts 0.885 and level 2 predicts 0.66, so
    // the step goes to 2.
    for (int k = s->level - 1; k >= s->floor; --k)
        if (dynres_predict(s, s->load, s->level, k) <= s->p.down_target_load) {
            target = k;
            break;
        }
    relapse(s, s->p, now);
    record_step(s, target, 1);
    s->level = target;
    s->last_down_s = s->last_step_s = now;
    s->last_up_or_undo = 0;
    s->headroom_s = 0.0;
    s->up_ready = 0;
    s->prev_load = -1.0;
    s->downs += 1;
    say(s, reason, now);
    return s->level;
}

// Judges the step at the second window after it: a down step that barely
// lowered the load was not resolution-bound and is undone.
void judge_step(DynresState *s, double now)
{
    const DynresParams &p = s->p;
    s->probation = 0;
    const double predicted_cut = s->step_load_before - s->step_predicted;
    const double real_cut = s->step_load_before - s->load;
    // With effective_share 0.3, a step predicted to cut the load by 0.26 fails if the cut is under
    // about 0.08. A failed step teaches no share, as the load was evidently set by something else.
    if (s->step_down && predicted_cut > 0 && real_cut < p.effective_share * predicted_cut) {
        next_down_block(s, now, p.down_block_s, p.down_block_max_s, p.down_block_reset_s);
        // Only schedules the return; close_window carries it out once undo_at has passed. The down
        // block starts now.
        s->undo_level = s->step_from;
        s->undo_at = now + p.undo_delay_s;
        say(s, "down step did not lower the load (not resolution-bound)", now);
        return;
    }
    learn_share(&s->scaled_share, p.share_rate, s->step_load_before, s->load, s->step_from, s->step_to);
}

int close_window(DynresState *s, double now)
{
    const DynresParams &p = s->p;
    const double length = s->win_period_s;
    // The divisor is above zero: a window closes only after positive periods have reached
    // window_s.
    s->load = s->win_busy_s / s->win_period_s;
    s->vblank_hz = s->win_interval_s > 0 ? s->win_frames / s->win_interval_s : 0.0;
    s->late = s->win_late;
    s->closed = 1;
    s->windows += 1;
    // Cleared by hand because window_reset would also drop the headroom run and the pending
    // judgement.
    s->win_period_s = s->win_busy_s = s->win_interval_s = 0.0;
    s->win_frames = s->win_late = 0;

    bool decide = true;
    if (s->probation) {
        // The first window after a step may mix both levels, since step_up leaves the sums of the
        // running window in place. It is neither judged nor decided on.
        if (s->step_windows == 0) {
            s->step_windows = 1;
            decide = false;
        } else {
            judge_step(s, now);
        }
    }
    // Comes after judge_step, which may have just set undo_level. Until the delay is over, no
    // other decision is made.
    if (s->undo_level > 0) {
        if (now < s->undo_at) {
            decide = false;
        } else {
            const int to = std::clamp(s->undo_level, s->floor, s->ceiling);
            s->undo_level = 0;
            if (to != s->level) {
                s->undos += 1;
                // The undo bypasses record_step, so it is not judged itself. It counts as an up
                // step when the settle time is chosen.
                s->level = to;
                s->last_step_s = now;
                s->last_up_or_undo = 1;
                s->prev_load = -1.0;
                s->headroom_s = 0.0;
                s->up_ready = 0;
                say(s, "undo", now);
                return s->level;
            }
        }
    }
    reset_up_block(s, p, now);
    const double older = s->prev_load;
    // Stored even when no decision follows, so the next window can still see two high loads in a
    // row.
    s->prev_load = s->load;
    if (!decide)
        return s->level;

    // A high load needs late frames beside it to count at once; without them it must exceed
    // sustained_load in two windows running.
    const bool busy = (s->load >= p.busy_load && s->late >= p.busy_late_frames) ||
                      (s->load > p.sustained_load && older > p.sustained_load);
    if (busy) {
        s->headroom_s = 0.0;
        s->up_ready = 0;
        // Many late frames waive the spacing between down steps, but not the block left by a
        // useless one.
        if (s->level > s->floor && now >= s->down_block_until &&
            (now - s->last_down_s >= p.down_spacing_s || s->late >= p.urgent_late_frames))
            step_down(s, now, s->late < p.busy_late_frames ? "busy for two windows" : "busy with late frames");
        return s->level;
    }
    if (s->level >= s->ceiling) {
        s->headroom_s = 0.0;
        s->up_ready = 0;
        return s->level;
    }
    // One late frame or one poor prediction restarts the run. With the defaults, level 2 at load
    // 0.42 predicts 0.735 for level 3 and passes 0.75, while 0.43 does not; six such windows make
    // 3 s.
    if (s->late == 0 && dynres_predict(s, s->load, s->level, s->level + 1) <= p.up_target_load)
        s->headroom_s += length;
    else
        s->headroom_s = 0.0;
    const double settle = s->last_up_or_undo ? p.settle_after_up_s : p.settle_after_down_s;
    // Only marks the step as ready. dynres_sample takes it at a VBlank with enough spare time. The
    // index level + 1 is valid because the ceiling check returned earlier.
    s->up_ready = s->headroom_s >= p.headroom_s - kEps && now - s->last_step_s >= settle &&
                  now >= s->up_block_until[s->level + 1];
    return s->level;
}

// ---- Render-thread controller ----

void window_reset(DynrtState *s, bool count_held)
{
    if (count_held && s->win_frames > 0)
        s->held_windows += 1;
    s->win_period_s = s->win_interval_s = s->win_gpu_s = s->win_bp_s = s->win_gen_s = 0.0;
    s->win_frames = s->win_timed = 0;
    // Both runs need consecutive windows, so they restart. A strike and an armed descent are kept.
    s->over_count = 0;
    s->headroom_s = 0.0;
    s->probation = 0;
}

int rt_step(DynrtState *s, double now, int target, int down, double load, double bp, const char *reason)
{
    s->probation = 1;
    s->step_from = s->level;
    s->step_to = target;
    s->step_windows = 0;
    s->step_down = down;
    s->step_load_before = load;
    s->step_bp_before = bp;
    s->step_predicted = dynrt_predict(s, load, s->level, target);
    // relapse and the prediction above need the old level, so s->level changes only after them.
    if (down) {
        relapse(s, s->p, now);
        s->last_down_s = now;
        s->downs += 1;
    } else {
        s->entered_s[target] = now;
        s->ups += 1;
    }
    s->level = target;
    s->last_step_s = now;
    s->over_count = 0;
    s->headroom_s = 0.0;
    say(s, reason, now);
    return s->level;
}

// Judges the step at the second window after it; true when two failed
// down steps undid it (no decision this window then).
bool rt_judge_step(DynrtState *s, double now)
{
    const DynrtParams &p = s->p;
    s->probation = 0;
    const double predicted_cut = s->step_load_before - s->step_predicted;
    const double real_cut = s->step_load_before - s->load;
    // A step that emptied the queue did its work even if GPU time hardly fell, so it is not
    // counted as failed.
    const bool cured_bp = s->step_bp_before >= p.backpressure_share && s->bp_share < p.idle_backpressure_share;
    const bool failed = s->step_down && predicted_cut > 0 && real_cut < p.effective_share * predicted_cut && !cured_bp;
    if (!failed) {
        if (s->step_down)
            s->strike = 0;
        learn_share(&s->scaled_share, p.share_rate, s->step_load_before, s->load, s->step_from, s->step_to);
        return false;
    }
    // A failed step shows the area model does not hold here, so jumps of several levels based on
    // it stop.
    s->descent_armed = 0;
    // The first failure is only remembered; the step stands unless another down step fails before
    // the strike expires.
    if (!s->strike) {
        s->strike = 1;
        s->strike_level = s->step_from;
        s->strike_s = now;
        say(s, "down step removed less than predicted (one strike)", now);
        return false;
    }
    s->strike = 0;
    next_down_block(s, now, p.down_block_s, p.down_block_max_s, p.down_block_reset_s);
    // Returns to the higher of the two starting levels: after 6 to 5 and 5 to 4 both fail, the
    // level goes back to 6.
    const int back = std::clamp(std::max(s->strike_level, s->step_from), s->floor, s->ceiling);
    if (back != s->level) {
        s->undos += 1;
        s->level = back;
        s->last_step_s = now;
    }
    s->over_count = 0;
    s->headroom_s = 0.0;
    say(s, "two down steps did not lower the cost: undone, down steps blocked", now);
    return true;
}

void rt_decide(DynrtState *s, double now, double length)
{
    const DynrtParams &p = s->p;
    const double budget = 1.0 - p.reserve;
    const bool bp_over = s->bp_share >= p.backpressure_share;
    // A guest-bound window is not over budget whatever its load, so it causes no down step.
    s->over = !s->guest_bound && (bp_over || s->load >= budget);
    if (s->over) {
        s->over_count += 1;
        s->headroom_s = 0.0;
        if (s->level <= s->floor) {
            say(s, "over budget at the floor", now);
            return;
        }
        if (now < s->down_block_until)
            return;
        const bool urgent = bp_over || s->load >= p.urgent_load;
        // Back-pressure or a load at urgent_load acts on the first window; a milder excess must
        // last over_windows windows.
        if (!urgent && s->over_count < p.over_windows)
            return;
        const char *reason = bp_over  ? "queue full (render thread behind)"
                             : urgent ? "render cost over the interval"
                                      : "render cost over budget";
        int target = s->level - 1;
        // While armed, the step may skip levels. The area target is taken only if it lies below
        // the ordinary single step.
        if (s->descent_armed && (s->load >= p.urgent_load || s->over_count >= p.over_windows)) {
            const int fast = dynrt_descent_target(s, s->load, s->level);
            if (fast < target) {
                target = fast;
                s->fast_downs += 1;
                reason = "fast descent (predicted from area)";
            }
            s->descent_used = 1;
        }
        rt_step(s, now, target, 1, s->load, s->bp_share, reason);
        return;
    }
    s->over_count = 0;
    // The first window within budget after such a step ends the descent, so later steps go one
    // level at a time.
    if (s->descent_used)
        s->descent_armed = s->descent_used = 0;
    if (s->guest_bound)
        say(s, "guest-bound (no step)", now);
    if (s->level >= s->ceiling) {
        s->headroom_s = 0.0;
        return;
    }
    if (s->bp_share < p.idle_backpressure_share &&
        dynrt_predict(s, s->load, s->level, s->level + 1) <= p.up_target_load)
        s->headroom_s += length;
    else
        s->headroom_s = 0.0;
    // Unlike the VBlank controller, this one steps up right at the window's close, without waiting
    // for a sample with slack.
    if (s->headroom_s >= p.headroom_s - kEps && now - s->last_step_s >= p.settle_s &&
        now >= s->up_block_until[s->level + 1]) {
        s->descent_armed = 0;
        rt_step(s, now, s->level + 1, 0, s->load, s->bp_share, "headroom");
    }
}

void rt_close_window(DynrtState *s, double now)
{
    const DynrtParams &p = s->p;
    const double period = s->win_period_s, interval = s->win_interval_s, gpu = s->win_gpu_s;
    const double bp = s->win_bp_s, gen = s->win_gen_s;
    const int frames = s->win_frames, timed = s->win_timed;
    // Cleared before the early return below, so a thin window leaves nothing for the next.
    s->win_period_s = s->win_interval_s = s->win_gpu_s = s->win_bp_s = s->win_gen_s = 0.0;
    s->win_frames = s->win_timed = 0;
    s->windows += 1;

    // Too few timed frames give no reliable load: at coverage 0.5, 15 VBlanks need 8 timed frames.
    // The runs and the pending judgement are dropped.
    if (timed <= 0 || timed < p.gpu_coverage * frames) {
        s->thin_windows += 1;
        s->over_count = 0;
        s->headroom_s = 0.0;
        s->probation = 0;
        return;
    }
    const double mean_period = period / frames, mean_interval = interval / frames;
    const double gpu_per_frame = gpu / timed;
    // GPU time per finished frame against one period: 12 ms at 16.67 ms is a load of 0.72, even if
    // the guest finishes frames more slowly.
    s->load = gpu_per_frame / mean_period;
    s->bp_share = interval > 0 ? bp / interval : 0.0;
    s->guest_hz = interval > 0 ? frames / interval : 0.0;
    s->load_no_gen = (gpu - gen) / timed / mean_period;
    s->closed = 1;

    if (s->descent_armed) {
        // Zero means the countdown has not begun. It starts at the first usable window, so holds
        // and thin windows do not use it up.
        if (s->descent_until == 0.0)
            s->descent_until = now + p.descent_s;
        else if (now > s->descent_until)
            s->descent_armed = 0;
    }
    // The queue is idle, intervals run longer than the period, yet GPU time fits well within them:
    // the delay comes from the guest, and a lower level would not cure it.
    s->guest_bound = s->bp_share < p.idle_backpressure_share && mean_interval > p.guest_slow_factor * mean_period &&
                     p.guest_gpu_factor * mean_interval > gpu_per_frame;
    if (s->guest_bound)
        s->guest_bound_windows += 1;

    bool decide = true;
    if (s->probation) {
        if (s->step_windows == 0) {
            s->step_windows = 1;
            // As in close_window, the first window after a step is skipped.
            decide = false;
        } else if (rt_judge_step(s, now)) {
            return;
        }
    }
    if (s->strike && now - s->strike_s > p.strike_expiry_s)
        s->strike = 0;
    reset_up_block(s, p, now);
    if (decide)
        rt_decide(s, now, period);
}

} // namespace

void dynres_default_params(DynresParams *p)
{
    *p = DynresParams{0.5,  1.1, 4.0,  1.0, 0.9,  2,    0.92, 0.8,   2.0,  6,    0.3,  1.0, 30.0,
                      480.0, 300.0, 0.75, 3.0, 3.0, 5.0, 10.0, 10.0, 160.0, 60.0, 0.6, 0.3, 0.004};
}

void dynres_init(DynresState *s, const DynresParams *p, int floor, int ceiling, int start)
{
    DynresParams d;
    dynres_default_params(&d);
    init_common(s, p ? *p : d, floor, ceiling, start);
    s->prev_load = -1.0;
    s->step_cost_s = s->p.step_cost_s;
}

double dynres_predict(const DynresState *s, double load, int from, int to)
{
    return area_predict(s->scaled_share, load, from, to);
}

double dynres_up_blocked_s(const DynresState *s, int level, double now_s)
{
    return blocked_s(s->up_block_until, level, now_s);
}

void dynres_note_step_cost(DynresState *s, double seconds)
{
    // Moves the estimate by three tenths of the difference: 4 ms followed by a 10 ms step gives
    // 5.8 ms. dynres_sample needs that much slack before stepping up.
    if (seconds > 0)
        s->step_cost_s += (seconds - s->step_cost_s) * 0.3;
}

void dynres_hold(DynresState *s, double now_s, double seconds)
{
    // A shorter hold cannot cut a longer one, and negative seconds count as zero.
    s->hold_until = std::max(s->hold_until, now_s + std::max(seconds, 0.0));
    window_reset(s);
}

int dynres_force(DynresState *s, int level)
{
    if (level <= 0) {
        s->forced = 0;
        s->reason = "force released";
        window_reset(s);
        return s->level;
    }
    // The clamp gives at least 1, so forced is non-zero and sampling stops until a level of 0 or
    // less releases it.
    s->forced = s->level = std::clamp(level, s->floor, s->ceiling);
    // A pending undo would otherwise move the level after the release.
    s->undo_level = 0;
    s->reason = "forced";
    window_reset(s);
    return s->level;
}

int dynres_sample(DynresState *s, double now_s, const DynresSample *in)
{
    if (s->forced || !in || in->period_s <= 0)
        return s->level;
    if (in->excluded) {
        window_reset(s);
        return s->level;
    }
    if (now_s < s->hold_until) {
        if (s->win_frames > 0)
            window_reset(s);
        return s->level;
    }
    const DynresParams &p = s->p;
    // An interval this long is a stall, not load: at 60 Hz the default limit is about 67 ms.
    if (in->dt_s > p.gap_factor * in->period_s) {
        dynres_hold(s, now_s, p.gap_hold_s);
        say(s, "gap", now_s);
        return s->level;
    }
    const double busy = std::max(0.0, in->busy_s);
    // Takes the prepared up step in a VBlank whose spare time covers the expected cost. This
    // sample is not added to the window.
    if (s->up_ready && in->period_s - busy >= s->step_cost_s && s->level < s->ceiling)
        return step_up(s, now_s);
    s->win_period_s += in->period_s;
    s->win_busy_s += busy;
    s->win_interval_s += in->dt_s;
    s->win_frames += 1;
    if (in->dt_s > p.late_factor * in->period_s)
        s->win_late += 1;
    if (s->win_period_s >= p.window_s - kEps)
        return close_window(s, now_s);
    return s->level;
}

void dynrt_default_params(DynrtParams *p)
{
    *p = DynrtParams{0.25,  0.15,  2,    1.0,  0.05, 0.01,  1.03, 0.9, 0.7, 3.0, 2.0, 0.3, 20.0, 320.0,
                     300.0, 2.0,   10.0, 10.0, 160.0, 60.0, 0.8,  0.3, 4.0, 1.0, 0.5, 6.0, 0.78};
}

void dynrt_init(DynrtState *s, const DynrtParams *p, int floor, int ceiling, int start)
{
    DynrtParams d;
    dynrt_default_params(&d);
    init_common(s, p ? *p : d, floor, ceiling, start);
    // Armed from the start, so the first overload may drop several levels; the cleared
    // descent_until leaves the countdown unstarted.
    s->descent_armed = s->p.descent_s > 0;
}

double dynrt_predict(const DynrtState *s, double load, int from, int to)
{
    return area_predict(s->scaled_share, load, from, to);
}

double dynrt_up_blocked_s(const DynrtState *s, int level, double now_s)
{
    return blocked_s(s->up_block_until, level, now_s);
}

void dynrt_hold(DynrtState *s, double now_s, double seconds)
{
    s->hold_until = std::max(s->hold_until, now_s + std::max(seconds, 0.0));
    window_reset(s, true);
}

int dynrt_force(DynrtState *s, int level)
{
    if (level <= 0) {
        s->forced = 0;
        s->reason = "force released";
        window_reset(s, true);
        return s->level;
    }
    s->forced = s->level = std::clamp(level, s->floor, s->ceiling);
    s->reason = "forced";
    window_reset(s, true);
    return s->level;
}

void dynrt_arm_descent(DynrtState *s)
{
    if (s->p.descent_s <= 0)
        return;
    s->descent_armed = 1;
    s->descent_used = 0;
    s->descent_until = 0.0;
}

int dynrt_descent_target(const DynrtState *s, double load, int level)
{
    const double l2 = double(level) * level;
    // Treats the whole load as scaling with area, ignoring scaled_share. Level 8 at load 1.5
    // predicts 0.84 for 6 and 0.59 for 5, so a target of 0.78 gives 5; if none fits, the floor is
    // returned.
    for (int k = level - 1; k >= s->floor + 1; --k)
        if (s->p.descent_target_load >= double(k) * k * load / l2)
            return k;
    return std::min(s->floor, level);
}

int dynrt_sample(DynrtState *s, double now_s, const DynrtSample *in)
{
    if (s->forced || !in || in->period_s <= 0)
        return s->level;
    if (in->excluded) {
        window_reset(s, true);
        return s->level;
    }
    if (now_s < s->hold_until) {
        if (s->win_frames > 0)
            window_reset(s, true);
        return s->level;
    }
    const DynrtParams &p = s->p;
    // Time spent waiting on the queue is taken off first, so heavy back-pressure is judged as load
    // and not mistaken for a gap.
    if (in->dt_s - std::max(0.0, in->wait_s) > p.gap_factor * in->period_s) {
        s->hold_until = std::max(s->hold_until, now_s + std::max(p.gap_hold_s, 0.0));
        window_reset(s, true);
        say(s, "gap", now_s);
        return s->level;
    }
    s->win_period_s += in->period_s;
    s->win_interval_s += in->dt_s;
    s->win_frames += 1;
    // A VBlank with no finished frame still adds its period but no GPU time; the coverage test in
    // rt_close_window weighs the two counts.
    if (in->frames > 0 && in->render_s >= 0) {
        s->win_timed += in->frames;
        s->win_gpu_s += in->render_s;
        s->win_gen_s += std::min(in->render_s, std::max(0.0, in->generated_s));
    }
    if (in->wait_s > 0)
        s->win_bp_s += in->wait_s;
    if (s->win_period_s >= p.window_s - kEps)
        rt_close_window(s, now_s);
    return s->level;
}
