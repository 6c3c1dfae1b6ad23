// The dynamic-resolution sampler (see dynres_sampler.h).
#include "dynres_sampler.h"

#include "dynres_ctl.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

// Turns running counters into per-interval seconds and feeds them to whichever controller is
// active. dynres_sampler_run takes differences against the values saved in g_dynres, asks
// dynres_sampler_hold whether the interval may be judged, lets switch_controller change
// controllers, then samples one of them. The first run only saves starting values. Waits noted and
// holds posted between runs are picked up by the next one that samples.
std::atomic<double> s_posted_hold{0.0};

bool is(const char *a, const char *b)
{
    // A null a matches nothing, so a hold without a reason can be passed directly; b must not be
    // null.
    return a && std::strcmp(a, b) == 0;
}

double delta_s(uint64_t now, uint64_t before, uint64_t freq)
{
    return now >= before ? double(now - before) / double(freq) : 0.0;
}

uint64_t delta(uint64_t now, uint64_t before)
{
    // A counter that restarted lower would wrap to a huge unsigned difference; it counts as no
    // progress instead.
    return now >= before ? now - before : 0;
}

// The decision text when the controller took it at t, else empty.
const char *taken_at(const char *reason, double reason_s, double t)
{
    // Exact equality works because the controller stores the same t it was given.
    return reason && reason_s == t ? reason : "";
}

void switch_controller(DynresBlock &b, const DynresReadings *r, DynresHold *h, DynresOutcome *out)
{
    if ((r->rt_active != 0) == b.render_thread_was_active)
        return;
    b.render_thread_was_active = r->rt_active != 0;
    out->measure = r->rt_active ? 1 : 0;
    // Limits are read from ctl in both directions, so that state must stay valid while the
    // render-thread controller runs.
    const int floor = b.ctl.floor, ceiling = b.ctl.ceiling;
    const int forced = b.ctl.forced ? b.ctl.forced : b.rt.forced;
    if (r->rt_active) {
        // A copy is needed: init clears the state before it reads the parameters.
        const DynrtParams p = b.rt.p;
        dynrt_init(&b.rt, &p, floor, ceiling, r->level);
        if (forced)
            dynrt_force(&b.rt, forced);
        // Fresh starting values keep work done before the switch out of the first sample.
        std::memcpy(b.prev_rt_costs, r->rt_costs, sizeof b.prev_rt_costs);
        b.prev_rt_wait_ns = r->rt_wait_ns;
    } else {
        const DynresParams p = b.ctl.p;
        dynres_init(&b.ctl, &p, floor, ceiling, r->level);
        if (forced)
            dynres_force(&b.ctl, forced);
    }
    b.rt_mode = r->rt_active != 0;
    // An earlier reason keeps its text, but the hold still lasts at least one second.
    if (!h->reason)
        h->reason = r->rt_active ? "render thread started" : "render thread stopped";
    h->hold_s = std::max(h->hold_s, 1.0);
}

int sample_render_thread(DynresBlock &b, const DynresReadings *r, const DynresHold &h, double t, double period_s,
                         double dt_s, DynresOutcome *out)
{
    DynrtState &rt = b.rt;
    // These events can change the load abruptly, so the controller may again drop several levels
    // at once.
    if (is(h.reason, "savestate load") || is(h.reason, "game entry") || is(h.reason, "window resize"))
        dynrt_arm_descent(&rt);
    if (h.hold_s > 0)
        dynrt_hold(&rt, t, h.short_hold ? std::min(h.hold_s, 0.5) : h.hold_s);
    // The text stays while the hold lasts and is cleared once it has run out.
    b.last_reason = h.reason ? h.reason : (t >= rt.hold_until ? "" : b.last_reason);

    const uint64_t frames = delta(r->rt_costs[0], b.prev_rt_costs[0]);
    const uint64_t cost_ns = delta(r->rt_costs[1], b.prev_rt_costs[1]);
    const uint64_t wait_ns = delta(r->rt_wait_ns, b.prev_rt_wait_ns);
    b.rt_acc_cpu_ms += double(delta(r->rt_costs[2], b.prev_rt_costs[2])) * 1e-6;
    b.rt_acc_gpu_ms += double(delta(r->rt_costs[3], b.prev_rt_costs[3])) * 1e-6;
    b.rt_acc_frames += frames;
    b.rt_acc_gpu_frames += delta(r->rt_costs[4], b.prev_rt_costs[4]);
    std::memcpy(b.prev_rt_costs, r->rt_costs, sizeof b.prev_rt_costs);
    b.prev_rt_wait_ns = r->rt_wait_ns;

    // The cost per generated frame is renewed only when new ones were measured; otherwise the last
    // value stands in the estimate below.
    if (r->fg[1] > b.fg_prev_measured)
        b.fg_cost_per_frame_s = double(delta(r->fg[2], b.fg_prev_cost_ns)) * 1e-9 / double(r->fg[1] - b.fg_prev_measured);
    if (r->fg[0] >= b.fg_prev_generated)
        b.fg_pending_s += double(r->fg[0] - b.fg_prev_generated) * b.fg_cost_per_frame_s;
    b.fg_prev_generated = r->fg[0];
    b.fg_prev_measured = r->fg[1];
    b.fg_prev_cost_ns = r->fg[2];
    double generated_s = 0.0;
    // dynrt_sample ignores GPU time in a sample without finished frames, so the estimate is
    // carried until one arrives. Two generated frames at 1.5 ms wait as 3 ms. An excluded interval
    // discards them.
    if (!h.excluded && frames >= 1) {
        generated_s = b.fg_pending_s;
        b.fg_pending_s = 0.0;
    } else if (h.excluded) {
        b.fg_pending_s = 0.0;
    }

    const DynrtSample in{period_s, dt_s, int32_t(frames), double(cost_ns) * 1e-9 + generated_s, double(wait_ns) * 1e-9,
                         h.excluded, generated_s};
    const int before = rt.level;
    const int level = dynrt_sample(&rt, t, &in);
    // A down step asks for the longer, firm hold; a window over budget without a step asks for a
    // short, soft one.
    if (level < before) {
        out->fg_hold_s = 0.25;
        out->fg_hold_soft = 0;
    } else if (rt.over_count > 0 && rt.load >= 1.0 - rt.p.reserve) {
        out->fg_hold_s = 0.1;
        out->fg_hold_soft = 1;
    }
    // A changed window count means a window just closed, so the averages and the trace line cover
    // the samples since the last one.
    if (int64_t(rt.windows) != b.rt_last_decision) {
        b.rt_last_decision = int64_t(rt.windows);
        // CPU and GPU times have separate frame counts, as a frame may lack a GPU time.
        b.rt_cpu_ms = b.rt_acc_frames ? b.rt_acc_cpu_ms / double(b.rt_acc_frames) : 0.0;
        b.rt_gpu_ms = b.rt_acc_gpu_frames ? b.rt_acc_gpu_ms / double(b.rt_acc_gpu_frames) : 0.0;
        b.rt_acc_cpu_ms = b.rt_acc_gpu_ms = 0.0;
        b.rt_acc_frames = b.rt_acc_gpu_frames = 0;
        if (b.trace) {
            if (!b.rt_header_written) {
                std::fputs("# render thread: t_s,level,load,bp_share,guest_hz,cpu_ms,gpu_ms,guest_bound,decision\n",
                           b.trace);
                b.rt_header_written = true;
            }
            std::fprintf(b.trace, "%.3f,%d,%.3f,%.3f,%.2f,%.2f,%.2f,%d,%s\n", t - b.trace_start_s, rt.level, rt.load,
                         rt.bp_share, rt.guest_hz, b.rt_cpu_ms, b.rt_gpu_ms, rt.guest_bound,
                         taken_at(rt.reason, rt.reason_s, t));
            std::fflush(b.trace);
        }
    }
    return level;
}

int sample_main_thread(DynresBlock &b, const DynresReadings *r, const DynresHold &h, double t, double period_s,
                       double dt_s, double costs_s)
{
    DynresState &ctl = b.ctl;
    if (h.hold_s > 0)
        dynres_hold(&ctl, t, h.hold_s);
    b.last_reason = h.reason ? h.reason : (t >= ctl.hold_until ? "" : b.last_reason);
    // Busy time is what remains of the interval after the known waits and costs; dynres_sample
    // raises a negative remainder to zero.
    const DynresSample in{period_s, dt_s, dt_s - costs_s, h.excluded};
    const int level = dynres_sample(&ctl, t, &in);
    if (ctl.windows != b.trace_windows) {
        b.trace_windows = ctl.windows;
        if (b.trace) {
            std::fprintf(b.trace, "%.3f,%d,%.3f,%d,%.2f,%s\n", t - b.trace_start_s, ctl.level, ctl.load, ctl.late,
                         ctl.vblank_hz, taken_at(ctl.reason, ctl.reason_s, t));
            std::fflush(b.trace);
        }
    }
    (void)r;
    return level;
}

} // namespace

void dynres_post_hold(double seconds)
{
    // A later post replaces one not yet taken.
    s_posted_hold.store(seconds);
}

void dynres_note_wait(uint64_t ticks)
{
    g_dynres.wait_ticks += ticks;
}

void dynres_sampler_reset(void)
{
    s_posted_hold.store(0.0);
}

DynresHold dynres_sampler_hold(const DynresConditions *c)
{
    DynresBlock &b = g_dynres;
    DynresHold h{nullptr, 0.0, 0, 0};
    // Later conditions overwrite earlier ones, so the order below sets which reason wins.
    if (!c->started) {
        h = {"boot", 0.0, 1, 0};
    } else if (!b.prev_started) {
        // Applies to one call only, the first that finds the game started, since prev_started is
        // updated next.
        h = {"game entry", 5.0, 0, 0};
    }
    b.prev_started = c->started != 0;
    if (c->no_display)
        h = {"FMV or no display", 1.0, 1, 0};
    else if (c->fast_forward)
        h = {"fast-forward", 1.0, 1, 0};
    if (c->overlay_compiling)
        h = {"overlay compile", 1.0, 1, 0};
    if (c->resimulating)
        h = {"resim", 1.0, 1, 0};
    // A size of 0 by 0 means none was recorded, so the first known size is not taken for a resize.
    const bool had_window = b.window_w != 0 || b.window_h != 0;
    if (had_window && (c->window_w != b.window_w || c->window_h != b.window_h)) {
        h.reason = "window resize";
        // The excluded flag is left as it was: a resize holds decisions without marking the sample
        // itself.
        h.hold_s = 1.0;
    }
    b.window_w = c->window_w;
    b.window_h = c->window_h;
    h.short_hold = !h.excluded && h.hold_s > 0 && is(h.reason, "game entry");
    // Reading and clearing in one atomic step uses a posted hold once and loses none posted
    // meanwhile.
    const double posted = s_posted_hold.exchange(0.0);
    if (posted > 0) {
        h.reason = "savestate load";
        // The longer hold wins: 2 s posted against a 5 s game entry changes the reason but not the
        // length.
        if (posted > h.hold_s) {
            h.hold_s = posted;
            h.short_hold = !h.excluded;
        }
    }
    return h;
}

DynresOutcome dynres_sampler_run(const DynresReadings *r, const DynresConditions *c)
{
    DynresBlock &b = g_dynres;
    DynresOutcome out{0, r->level, -1, 0.0, 0};
    // A zero frequency becomes 1 to avoid dividing by zero.
    const double f = double(r->freq ? r->freq : 1);
    // Without an earlier reading there is no interval, so the level is passed back unchanged.
    if (b.last_sample_ticks == 0) {
        std::memcpy(b.prev_ledger, r->ledger, sizeof b.prev_ledger);
        b.prev_wait_ticks = b.wait_ticks;
        b.last_sample_ticks = r->now;
        b.window_w = c->window_w;
        b.window_h = c->window_h;
        return out;
    }
    out.sampled = 1;
    const double dt_s = delta_s(r->now, b.last_sample_ticks, r->freq ? r->freq : 1);
    const double period_s = r->period_ms / 1000.0;
    uint64_t d[6];
    for (int i = 0; i < 6; ++i)
        d[i] = delta(r->ledger[i], b.prev_ledger[i]);
    const double pass_s = double(d[1]) / f;
    // Counts the share (n - 1) / n of this time: three give two thirds, while one or none gives
    // nothing.
    const double pair_s = d[4] >= 2 ? double(d[4] - 1) / double(d[4]) * double(d[2]) / f : 0.0;
    // In a late interval without pass time, the swap time is not subtracted, so it remains in the
    // busy time.
    const double swap_s = pass_s > 0 || dt_s <= b.ctl.p.late_factor * period_s ? double(d[3]) / f : 0.0;
    const double wait_s = double(delta(b.wait_ticks, b.prev_wait_ticks)) / f;
    const double step_s = double(b.step_ticks) / f;
    const double t = double(r->now) / f;
    std::memcpy(b.prev_ledger, r->ledger, sizeof b.prev_ledger);
    b.prev_wait_ticks = b.wait_ticks;
    b.last_sample_ticks = r->now;
    // The step ticks belong to this interval alone and must not be subtracted again.
    b.step_ticks = 0;

    // The step was made earlier, and the length of the interval it fell in is known only now.
    if (b.step_pending) {
        b.step_pending = false;
        b.step_interval_ms = dt_s * 1000.0;
        if (b.trace) {
            std::fprintf(b.trace, "%.3f,%d,,,,step %d->%d %.2f ms interval %.2f ms\n", t - b.trace_start_s, b.step_to,
                         b.step_from, b.step_to, b.step_cost_ms, b.step_interval_ms);
            std::fflush(b.trace);
        }
    }
    DynresHold h = dynres_sampler_hold(c);
    // Runs after the hold is worked out, because it may lengthen it, and before sampling, so the
    // new controller starts held.
    switch_controller(b, r, &h, &out);
    b.hold_reason = h.reason ? h.reason : "";
    if (r->rt_active)
        out.level = sample_render_thread(b, r, h, t, period_s, dt_s, &out);
    else
        out.level = sample_main_thread(b, r, h, t, period_s, dt_s,
                                       wait_s + double(d[0]) / f + swap_s + pass_s + pair_s + step_s);
    return out;
}
