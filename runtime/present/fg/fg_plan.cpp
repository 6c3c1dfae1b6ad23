// Frame-generation planning: slot counts, the generated-frame count, present
// timing, and the breaker, cost estimator, ceiling and pace note.
#include "fg_plan.h"

#include "fg_cam_place.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr double kFullPhase = 0.985; // a refresh this late in the interval belongs to the next real frame
constexpr int kMaxSlots = 64;
// Far before any clock reading, so a fresh breaker lets generation run at once.
constexpr double kNever = -1e30;

// The planning sequence's settings.
constexpr double kShare = 0.85;              // of a real-frame interval that presents may fill
constexpr uint64_t kRecentNs = 500000000ull; // a generated present this recent makes trouble count
constexpr double kLateCpuMs = 3.0;           // reprojection this cheap is not blamed for late frames
constexpr int kMaxFlipVblanks = 4;
constexpr double kDefaultGuestHz = 59.94;

double seconds(uint64_t ns)
{
    return static_cast<double>(ns) / 1e9;
}

uint64_t to_ns(double s)
{
    // Negative values and NaN become 0, since converting them to an unsigned integer is undefined.
    return s > 0 ? static_cast<uint64_t>(s * 1e9) : 0;
}

double guest_hz(const fg_present_in *in)
{
    // The result is used as a divisor, so a missing or tiny rate must not get through.
    return in->guest_hz > 1.0 ? in->guest_hz : kDefaultGuestHz;
}

bool recent(const fg_planner *p, const fg_present_in *in)
{
    // The order is tested before the subtraction because unsigned times would wrap; 0 means no
    // generated present yet.
    return p->last_gen_ns != 0 && in->now_ns >= p->last_gen_ns && in->now_ns - p->last_gen_ns < kRecentNs;
}

// The breaker's set-up follows the method; the estimator and the ceiling
// are set up once. Every use below comes after this.
void ensure_safety(fg_planner *p, const fg_present_in *in)
{
    // fg_planner_reset stores -1, so the first plan sets the breaker up. A change of method
    // discards its back-off and trip count. Replay trips in quick succession block for 0.5, 1, 2,
    // 4 and then 8 seconds; reprojection starts at 0.1 and stops at 1.
    if (p->breaker_method != (in->reproject ? 1 : 0)) {
        if (in->reproject)
            fg_breaker_init(&p->breaker, 0.1, 1.0, 1.0);
        else
            fg_breaker_init(&p->breaker, 0.5, 8.0, 2.0);
        p->breaker_method = in->reproject ? 1 : 0;
    }
    if (!p->cost_ready) {
        fg_cost_init(&p->cost, 2.0, 16.0);
        p->cost_ready = 1;
    }
    if (!p->ceiling_ready) {
        fg_ceiling_init(&p->ceiling, 15, 2.0);
        p->ceiling_ready = 1;
    }
    // Set on every plan, because the estimator outlives a change of method.
    p->cost.clamp_spikes = in->reproject ? 1 : 0;
}

// Late guest frames, back-pressure and a lagging render thread trip the
// breaker and the ceiling while generated frames were recently shown.
void note_trouble(fg_planner *p, const fg_present_in *in, bool was_recent)
{
    const double now = seconds(in->now_ns);
    if (in->late) {
        // gen_cpu_ms still holds the last sample of an earlier plan here, since take_samples runs
        // afterwards.
        if (was_recent && !(in->reproject && p->gen_cpu_ms < kLateCpuMs)) {
            fg_breaker_trip(&p->breaker, now, "guest late");
            p->trip_late += 1;
        } else {
            p->ignored_late += 1;
        }
    }
    if (in->hold_reason)
        p->hold_why = in->hold_reason;
    p->bp_seen = in->bp_events;
    // wait_s is a running total, so the difference is the time blocked since the last plan.
    // Storing the total right away counts each wait once.
    const double blocked = in->wait_s - p->wait_seen_s;
    p->wait_seen_s = in->wait_s;
    // The limit is a quarter of the last real frame's period: about 8.3 ms for two vblanks at
    // 59.94 Hz. Shorter waits are only counted as ignored.
    if (blocked > p->flip_vb * 0.25 / guest_hz(in)) {
        if (was_recent) {
            fg_breaker_trip(&p->breaker, now, "queue backed up");
            p->trip_bp += 1;
        } else {
            p->ignored_bp += 1;
        }
    } else if (blocked > 0) {
        p->ignored_bp += 1;
    }
    if (was_recent && p->behind) {
        p->trip_behind += 1;
        // A count of 0 leaves the ceiling alone, though the trip is still counted.
        fg_ceiling_trip(&p->ceiling, p->pending ? p->n : p->last_n, now);
    }
}

void take_samples(fg_planner *p, const fg_present_in *in)
{
    for (uint32_t i = 0; i < in->sample_count; ++i) {
        const fg_gen_sample &g = in->samples[i];
        // The slower side decides the cost. fit_s must already belong to this plan, because
        // fg_cost_add compares the sample with it.
        const double sample = std::max(g.gpu_s, g.cpu_s);
        fg_cost_add(&p->cost, sample, p->fit_s);
        p->gen_measured += 1;
        p->gen_cost_ns += to_ns(sample);
        p->gen_gpu_ms = g.gpu_s * 1000.0;
        p->gen_cpu_ms = g.cpu_s * 1000.0;
    }
    p->cost_pub = p->cost.estimate;
}

// The reason the two records cannot be generated between, or null.
const char *records_unusable(fg_planner *p, const fg_present_in *in)
{
    const fg_record_info &a = in->older, &b = in->newer;
    if (in->newer_other_buffer)
        return "newer list is another buffer";
    if (!a.valid)
        return "older list invalid";
    if (!b.valid)
        return "newer list invalid";
    // Only the size matters; a display that merely moved passes, and the positions serve the
    // detail text.
    if (a.w != b.w || a.h != b.h) {
        std::snprintf(p->noplan_detail, sizeof p->noplan_detail, "display size changed %dx%d@%d,%d -> %dx%d@%d,%d",
                      a.w, a.h, a.x, a.y, b.w, b.h, b.x, b.y);
        return "display size changed";
    }
    if (a.wide_w != b.wide_w)
        return "wide width changed";
    if (!(a.scale > 0))
        return "no scale";
    return nullptr;
}

// The generated count, or 0 with the no-plan reason counted.
int plan_count(fg_planner *p, const fg_present_in *in, double period, double real_cost)
{
    // Forcing skips the breaker, the hold and the budget: 4 slots give 3 generated frames, and
    // fewer than 3 slots give 1.
    if (in->force)
        return p->last_slots < 3 ? 1 : p->last_slots - 1;
    const double now = seconds(in->now_ns);
    const bool held = in->now_ns < in->hold_until_ns;
    const bool open = fg_breaker_open(&p->breaker, now) != 0;
    int n = 0;
    if (!held && !p->behind && open) {
        // Asked only when generation may run, because the call can start a probe that needs a
        // generated frame to answer it.
        const double est = fg_cost_estimate(&p->cost, now, p->fit_s);
        // An estimate of 0 stays 0 without the swap time, so that fg_plan sees an unknown cost and
        // grants at most one frame.
        const double gen_cost = est > 0 ? est + in->swap_ema : 0.0;
        n = fg_plan(period, fg_plan_hz(period, in->refresh_hz), real_cost, gen_cost, kShare,
                    fg_ceiling_get(&p->ceiling, now));
    }
    if (n == 0) {
        p->skipped_plan += 1;
        // Several causes can hold at once, but one counter moves, in the order breaker, lead,
        // hold, room.
        uint64_t *why = !open ? &p->np_brk : p->behind ? &p->np_stale : held ? &p->np_held : &p->np_room;
        *why += 1;
    }
    return n;
}

// The view that gathered the most points (the first of equal ones).
const fg_fit_view *largest_view(const fg_fit *fit)
{
    const fg_fit_view *best = nullptr;
    for (uint32_t v = 0; v < fit->views && v < FG_MAX_VIEWS; ++v)
        if (!best || fit->view[v].points > best->points)
            best = &fit->view[v];
    return best;
}

// Reprojection fits the older frame onto the newer, which is the source.
// Replay first tries the other way round and takes the older frame as the
// source when the camera moves forward from it.
void fit_camera(fg_planner *p, const fg_present_in *in)
{
    fg_cam_params params;
    fg_cam_defaults(&params);
    params.keep_good_views = in->reproject ? 1 : 0;
    params.small_view_cut = in->reproject ? 1 : 0;
    if (in->reproject)
        params.min_inlier_share = 0.3f;
    const auto start = std::chrono::steady_clock::now();
    p->src_older = 0;
    // The lists are swapped here, so the newer frame is fitted onto the older one. Reprojection
    // skips this attempt.
    if (!in->reproject && fg_cam_fit(in->newer_prims, in->older_prims, &params, in->fit, in->verts)) {
        const fg_fit_view *v = largest_view(in->fit);
        p->src_older = v && v->tz > 0 ? 1 : 0;
    }
    // Runs into the same fit and vertex buffers, so replay may pay for two fits and last_match_ms
    // covers both. Success is read later from fit->ok.
    if (!p->src_older)
        fg_cam_fit(in->older_prims, in->newer_prims, &params, in->fit, in->verts);
    p->last_match_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const fg_record_info &src = p->src_older ? in->older : in->newer;
    if (!in->wide)
        return;
    for (uint32_t v = 0; v < in->fit->views && v < FG_MAX_VIEWS; ++v) {
        float *r = in->fit->view[v].rect;
        // Only a view spanning the full display width is widened: with w 320 and an offset of 53,
        // 0..320 becomes -53..373. Narrower views keep their edges.
        if (r[0] <= 0 && r[2] >= static_cast<float>(src.w)) {
            r[0] -= in->wide_offset;
            r[2] += in->wide_offset;
        }
    }
}

// A usable fit must not carry geometry through the camera at the first
// generated phase.
void test_placement(fg_planner *p, const fg_present_in *in, int n)
{
    fg_fit *fit = in->fit;
    if (!fit->ok || !in->place_x || !in->place_y)
        return;
    const fg_prims *source = p->src_older ? in->older_prims : in->newer_prims;
    // Three generated frames are tested at phase 0.25. Clearing ok below makes fg_present_plan
    // reject the plan unless it is forced.
    fg_cam_place(source, fit, in->verts, 1.0 / (n + 1), in->place_x, in->place_y, nullptr);
    if (fit->clamped > 0) {
        fit->ok = 0;
        fit->reason = "camera passes through geometry";
    }
}

void arm(fg_planner *p, const fg_present_in *in, int n, double period)
{
    p->n = n;
    p->k = 1;
    p->t0 = in->now_ns;
    p->flip_ns = to_ns(period);
    p->step_ns = to_ns(fg_step_s(period, in->refresh_hz, n));
    // A due time within one step of now is kept so the cadence carries over from the previous
    // plan; anything older or further ahead restarts at t0.
    if (p->due < p->t0 || p->due > p->t0 + p->step_ns)
        p->due = p->t0;
    p->pending = 1;
}

} // namespace

extern "C" {

int fg_slots(double period, double refresh_hz)
{
    if (!(period > 0.0) || !(refresh_hz > 0.0))
        return 0;
    // A 1/30 s period at 120 Hz has 4 refreshes, so 4 slots. At 59.94 fps on 60 Hz it has 1.001,
    // and the 0.985 limit keeps that at 1 slot instead of 2.
    const double refreshes = period * refresh_hz;
    for (int k = 1; k < kMaxSlots; ++k)
        if (k / refreshes >= kFullPhase)
            return k;
    return kMaxSlots;
}

double fg_plan_hz(double period, double refresh_hz)
{
    if (!(period > 0.0) || !(refresh_hz > 0.0))
        return refresh_hz;
    // This is the rate of whole slots, so fg_plan gets an integer back when it multiplies by the
    // period: 59.94 rather than 60 in the case of one slot per guest frame.
    return fg_slots(period, refresh_hz) / period;
}

int fg_plan(double period, double plan_hz, double real_cost, double gen_cost, double share, int ceiling)
{
    if (!(plan_hz > 0.0) || !(period > 0.0) || ceiling <= 0)
        return 0;
    // Rounds to the nearest count, as the product can fall just short of a whole number.
    const double presents = std::floor(plan_hz * period + 0.5);
    if (!(presents >= 2.0))
        return 0;
    // One of the presents belongs to the real frame.
    const double room = std::min(presents - 1.0, static_cast<double>(ceiling));
    const double budget = period * share;
    const double avail = budget - std::max(real_cost, 0.0);
    if (!(avail > 0.0))
        return 0;
    // With the cost unknown, one frame is tried if at least a third of the budget is left.
    if (!(gen_cost > 0.0))
        return avail >= budget / 3.0 ? 1 : 0;
    // For a 33.3 ms period at share 0.85 the budget is 28.3 ms. A real cost of 8 leaves 20.3,
    // which fits three frames of 6 ms; a ceiling of 2 would still give 2.
    const double fits = std::floor(avail / gen_cost);
    if (!(fits > 0.0))
        return 0;
    return static_cast<int>(std::min(room, fits));
}

double fg_step_s(double period, double refresh_hz, int n)
{
    // With a known refresh rate the step is one refresh whatever n is. Without it, the period is
    // split evenly: 30 ms and n = 2 give 10 ms.
    if (refresh_hz > 0.0)
        return 1.0 / refresh_hz;
    if (n > 0 && period > 0.0)
        return period / (n + 1);
    return std::max(period, 0.0);
}

uint64_t fg_next_due(uint64_t prev_due, uint64_t now, uint64_t step)
{
    // With a step of 10 and a previous due time of 100, now = 104 gives 110 and keeps the grid,
    // while now = 106 gives 116.
    if (prev_due != 0 && prev_due <= now && now - prev_due < step / 2)
        return prev_due + step;
    return now + step;
}

double fg_clock_phase(uint64_t elapsed, uint64_t step, uint64_t interval)
{
    if (interval == 0)
        return 0.0;
    // An elapsed 8 ms plus a step of 8 in an interval of 33 gives about 0.48.
    const double x = (static_cast<double>(elapsed) + static_cast<double>(step)) / static_cast<double>(interval);
    return x < kFullPhase ? x : 0.0;
}

void fg_breaker_init(fg_breaker *b, double initial, double max, double window)
{
    std::memset(b, 0, sizeof *b);
    b->initial = initial;
    b->max = max;
    b->window = window;
    b->open_until = kNever;
    b->last_end = kNever;
}

void fg_breaker_trip(fg_breaker *b, double now, const char *reason)
{
    b->trips += 1;
    b->last_trip = reason;
    // A trip while already blocked is counted and replaces the reason, but does not lengthen the
    // block.
    if (b->open_until > now)
        return;
    // With 0.5 initial and a window of 2, a trip at 10 blocks until 10.5. One at 11 doubles the
    // wait and blocks until 12; one at 15 is outside the window and starts again from 0.5.
    if (b->backoff > 0.0 && now - b->last_end <= b->window)
        b->backoff = std::min(b->backoff * 2.0, b->max);
    else
        b->backoff = b->initial;
    b->open_until = b->last_end = now + b->backoff;
}

int fg_breaker_open(const fg_breaker *b, double now)
{
    // Open means that generation may run, not that it is cut off.
    return now >= b->open_until ? 1 : 0;
}

void fg_cost_init(fg_cost *c, double interval_initial, double interval_max)
{
    std::memset(c, 0, sizeof *c);
    c->interval_initial = interval_initial;
    c->interval_max = interval_max;
    c->probe_interval = interval_initial;
    // Negative marks an unset start, since 0 could be a real time.
    c->over_since = -1.0;
}

void fg_cost_cold(fg_cost *c, int n)
{
    c->cold_left = std::max(c->cold_left, n);
}

void fg_cost_add(fg_cost *c, double sample, double budget)
{
    if (!(sample > 0.0))
        return;
    // A cold sample changes nothing else, so a running probe keeps waiting for a later one.
    if (c->cold_left > 0) {
        c->cold_left -= 1;
        c->cold_skipped += 1;
        return;
    }
    c->samples += 1;
    if (c->probing) {
        // A probe's sample replaces the estimate outright; a failed probe
        // waits twice as long before the next.
        c->estimate = sample;
        c->probing = 0;
        if (budget > 0.0 && sample > budget)
            c->probe_interval = std::min(c->probe_interval * 2.0, c->interval_max);
        else
            c->probe_interval = c->interval_initial;
    } else if (c->estimate > 0.0) {
        // With an estimate of 4, a sample of 40 counts as 16 and moves the estimate to 6.4 instead
        // of 11.2.
        const double s = c->clamp_spikes ? std::min(sample, 4.0 * c->estimate) : sample;
        c->estimate = 0.8 * c->estimate + 0.2 * s;
    } else {
        c->estimate = sample;
    }
    // Judged on the raw sample, so one cheap frame restarts the wait before a probe even while the
    // estimate is still over budget.
    if (budget <= 0.0 || sample <= budget)
        c->over_since = -1.0;
}

double fg_cost_estimate(fg_cost *c, double now, double budget)
{
    if (!(c->estimate > 0.0))
        return 0.0;
    if (c->probing) {
        // While the probe's sample is awaited the old estimate stands, so only one trial is made.
        // If none arrives within the interval, the probe is dropped and the wait begins anew.
        if (now - c->probe_start < c->probe_interval)
            return c->estimate;
        c->probing = 0;
        c->over_since = now;
    }
    if (budget > 0.0 && c->estimate > budget) {
        if (c->over_since < 0.0) {
            c->over_since = now;
            return c->estimate;
        }
        if (now - c->over_since >= c->probe_interval) {
            c->over_since = c->probe_start = now;
            c->probing = 1;
            c->probes += 1;
            // Zero reads as an unknown cost, which lets fg_plan grant a single trial frame.
            return 0.0;
        }
        return c->estimate;
    }
    c->over_since = -1.0;
    return c->estimate;
}

void fg_ceiling_init(fg_ceiling *c, int max, double recover_s)
{
    c->ceiling = c->max = max;
    c->last_trip_time = kNever;
    c->recover_s = recover_s;
}

void fg_ceiling_trip(fg_ceiling *c, int n, double now)
{
    if (n <= 0)
        return;
    // Counts of 1 and 2 both lead to a ceiling of 1, while 5 leads to 4. A ceiling already lower
    // stays, but its recovery restarts.
    const int k = n <= 2 ? 2 : n;
    if (c->ceiling >= k)
        c->ceiling = k - 1;
    c->last_trip_time = now;
}

int fg_ceiling_get(fg_ceiling *c, double now)
{
    // Several steps can return at once after a gap, and advancing by recover_s keeps the
    // remainder: a trip at 10 with 2 seconds per step, read at 15, gives two steps and moves the
    // time to 14.
    while (c->ceiling < c->max && now - c->last_trip_time >= c->recover_s) {
        c->ceiling += 1;
        c->last_trip_time = c->last_trip_time < -1e29 ? now : c->last_trip_time + c->recover_s;
    }
    return c->ceiling;
}

int fg_pace_note(fg_pace *p, double now, double period, double tolerance)
{
    if (!(period > 0.0))
        return 0;
    if (!p->started) {
        p->started = 1;
        p->next_due = now + period;
        return 0;
    }
    if (now > p->next_due + tolerance) {
        // Restarting from now reports a delay once, instead of marking the following frames late
        // too.
        p->next_due = now + period;
        return 1;
    }
    // The schedule advances by whole periods so that small jitter does not shift it; a frame more
    // than one period early restarts it.
    p->next_due = now < p->next_due - period ? now + period : p->next_due + period;
    return 0;
}

void fg_planner_reset(fg_planner *p)
{
    std::memset(p, 0, sizeof *p);
    p->breaker_method = -1;
    p->flip_vb = 1;
    p->hold_why = p->reject_why = p->noplan_why = "";
}

int fg_present_flip(fg_planner *p, const fg_present_in *in, int *ended)
{
    *ended = 0;
    // Updated before the on check, so it is current even while generation is off.
    p->behind = in->frames_ahead >= 2 && !in->prev_skipped;
    if (!in->on)
        return FG_FLIP_OFF;
    p->presents_since_flip += 1;
    // An unchanged display origin means the same frame is presented again.
    if (p->have_origin && in->origin_x == p->origin_x && in->origin_y == p->origin_y) {
        p->dups += 1;
        return p->pending ? FG_FLIP_REPEAT_DROPPED : FG_FLIP_REPEAT;
    }
    if (p->pending) {
        // k still within n means that generated frames of the old plan were left unshown.
        if (p->k <= p->n)
            p->flushed += 1;
        p->pending = 0;
        *ended = 1;
    }
    p->flips += 1;
    // Read before the counter is cleared: a new frame at every second present gives 2, and a long
    // pause still gives 4.
    p->flip_vb = p->have_origin ? static_cast<int32_t>(std::min<uint32_t>(p->presents_since_flip, kMaxFlipVblanks)) : 1;
    p->presents_since_flip = 0;
    p->have_origin = 1;
    p->origin_x = in->origin_x;
    p->origin_y = in->origin_y;
    return FG_FLIP_NEW;
}

int fg_present_plan(fg_planner *p, const fg_present_in *in)
{
    const bool was_recent = recent(p, in);
    // Must come before note_trouble, which may trip the breaker and the ceiling.
    ensure_safety(p, in);
    note_trouble(p, in, was_recent);
    const double period = p->flip_vb / guest_hz(in);
    p->last_slots = fg_slots(period, in->refresh_hz);
    const double real_cost = p->flip_vb * in->real_ema + in->swap_ema;
    // The swap time is taken off twice, once within real_cost and once for a generated frame,
    // because the samples do not include it. A share of 28.4 ms, a real cost of 9 and a swap of 1
    // leave 18.4.
    p->fit_s = kShare * period - real_cost - in->swap_ema;
    take_samples(p, in);
    if (const char *why = records_unusable(p, in)) {
        p->noplan_why = why;
        return FG_PLAN_NONE;
    }
    p->noplan_why = "";
    const int n = plan_count(p, in, period, real_cost);
    p->last_n = n;
    if (n == 0)
        return FG_PLAN_NONE;
    // Fitting comes after the count so that a plan without generated frames does not pay for it.
    fit_camera(p, in);
    test_placement(p, in, n);
    // A forced plan is armed even when the fit failed.
    if (!in->fit->ok && !in->force) {
        p->rejected += 1;
        p->reject_why = in->fit->reason ? in->fit->reason : "";
        return FG_PLAN_NONE;
    }
    arm(p, in, n, period);
    return FG_PLAN_ARMED;
}
}

