// Frame generation's switches, rates, holds, geometry-source records and
// statistics. The switches change render-thread state, so they take
// exclusive access first; rates, holds, counters and the published cost
// pair are atomics the render thread and the emulation thread share.
#include "gl_fg.h"

#include "gl_fg_internal.h"
#include "gl_internal.h"
#include "gl_rth.h"
#include "gl_swap.h"
#include "present/fg/fg_plan.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Twenty-one 4-byte words: three ids, three x/y pairs, nine position components and three h
// values, 21 * 4 = 84. The recorder reserves this many bytes and then copies a whole GlFgSource
// into them, so the two sizes have to stay equal.
constexpr int kSourceBytes = 84;
constexpr double kDefaultGuestHz = 59.94;

// The one shared state block. Plain fields belong to one thread or change under exclusive access;
// whatever another thread may read or write without that access is atomic.
struct GlFg {
    int on = 0, force = 0, reproject = 0;
    std::atomic<double> refresh_hz{60.0}, guest_hz{kDefaultGuestHz};
    // Points to string literals alone, so nothing owns or frees it. Null means no new hold since
    // the planner last took it.
    std::atomic<const char *> hold_reason{nullptr};
    // End of the hold on the now_ns() clock, in nanoseconds; 0 when none was asked for.
    std::atomic<uint64_t> hold_until{0};
    std::atomic<int> late{0}; // the pace note saw a late guest frame
    fg_pace pace{};           // emulation thread
    std::atomic<uint64_t> generated{0}, real_presents{0};
    // The cost pair, published under a sequence word (odd while written).
    std::atomic<uint32_t> cost_seq{0};
    // Readable as a matching pair only through the cost_seq check in gl_renderer_frame_gen_costs.
    std::atomic<uint64_t> gen_measured{0}, gen_cost_ns{0};
    // Planning inputs the render thread keeps.
    // The render thread writes them; the real share reads them elsewhere.
    std::atomic<double> cost_ema_pub{0.0}, swap_ema{0.0}, real_ema{0.0}, real_gpu_ema{0.0};
    fg_planner plan{};
    bool plan_ready = false;
    fg_fit fit{};
    // The flip step's counters as the render thread publishes them.
    std::atomic<uint64_t> flips{0}, dups{0};
    // Starts at 1, which makes the real share 1.0 until a longer flip interval has been published.
    std::atomic<int> flip_vb{1};
    // Render-thread side: the latest source record until the next triangle.
    std::atomic<uint64_t> src_seen{0};
    bool src_pending = false;
    GlFgSource src{};
};

GlFg s_fg;

// Sets the planner up on first use and again after gl_fg_reset clears plan_ready. The setup writes
// plan and fit without a lock, so the caller must be the render thread or hold exclusive access.
fg_planner &planner()
{
    if (!s_fg.plan_ready) {
        fg_planner_reset(&s_fg.plan);
        for (fg_fit_view &v : s_fg.fit.view)
            v.w = 1.0; // no motion until a fit says otherwise
        s_fg.plan_ready = true;
    }
    return s_fg.plan;
}

// Frame records start over, and the pending source record is forgotten.
void records_restart()
{
    fg_records_restart();
    s_fg.src_pending = false;
}

uint64_t now_ns()
{
    return rt_now_ns();
}

bool is_triangle(uint16_t op)
{
    // The range test relies on the opcodes from RTH_FLAT_TRI to RTH_SHADED_TEX_TRI being
    // consecutive and all triangles; a new opcode placed between them would count as one too.
    return (op >= RTH_FLAT_TRI && op <= RTH_SHADED_TEX_TRI) || op == RTH_PROJECTED_TRI;
}

const char *text(const char *t)
{
    // Passing null to a %s conversion is undefined, so unset reasons print as an empty string.
    return t ? t : "";
}

// The flip step at a real present: repeats and flips are counted, and a
// plan still pending ends with its held real frame shown.
int present_flip(const void *payload)
{
    // The payload must hold at least kRthPresentHead bytes, which gl_fg_exec_note checks before
    // calling. Copying the head out avoids reading it through a pointer of another type or
    // alignment.
    int32_t head[kRthPresentHead / 4];
    std::memcpy(head, payload, sizeof head);
    fg_present_in in{};
    in.now_ns = now_ns();
    in.on = s_fg.on;
    in.reproject = s_fg.reproject;
    in.force = s_fg.force;
    in.frames_ahead = static_cast<int32_t>(rt_frames_ahead());
    in.prev_skipped = g_rth.skipped_last ? 1 : 0;
    in.origin_x = head[11]; // x, or a wide present's base column
    in.origin_y = head[12];
    int ended = 0;
    fg_planner &p = planner();
    const int flip = fg_present_flip(&p, &in, &ended);
    // Copies for other threads, which can then read the counters and the flip interval without
    // touching the planner. Relaxed order will do because no other data is published through them.
    s_fg.flips.store(p.flips, std::memory_order_relaxed);
    s_fg.dups.store(p.dups, std::memory_order_relaxed);
    s_fg.flip_vb.store(p.flip_vb, std::memory_order_relaxed);
    if (ended)
        fg_present_real();
    return flip;
}

double seconds_until(uint64_t until_ns, uint64_t now)
{
    // The comparison comes first because the unsigned difference would wrap to a huge value once
    // the hold has passed.
    return until_ns > now ? static_cast<double>(until_ns - now) * 1e-9 : 0.0;
}

} // namespace

extern "C" {


fg_planner *gl_fg_planner(void)
{
    return &planner();
}

void gl_fg_count_real_present(void)
{
    s_fg.real_presents.fetch_add(1);
}

void gl_fg_count_generated(void)
{
    s_fg.generated.fetch_add(1);
}

fg_fit *gl_fg_fit(void)
{
    return &s_fg.fit;
}

// Gathers the planner's inputs from the shared atomics and the render thread's counters. The call
// has a side effect: it takes the late flag and the hold reason, so a second call for the same
// present would miss them. It leaves the origin fields alone.
void gl_fg_present_inputs(fg_present_in *in)
{
    in->now_ns = now_ns();
    in->on = s_fg.on;
    in->reproject = s_fg.reproject;
    in->force = s_fg.force;
    in->frames_ahead = static_cast<int32_t>(rt_frames_ahead());
    in->prev_skipped = g_rth.skipped_last ? 1 : 0;
    // Exchange rather than load and clear, so a late frame noted by the emulation thread at the
    // same moment is either taken now or kept for the next call.
    in->late = s_fg.late.exchange(0);
    in->hold_reason = s_fg.hold_reason.exchange(nullptr);
    in->hold_until_ns = s_fg.hold_until.load();
    in->bp_events = rt_backpressure_events();
    rt_stats st;
    rt_get_stats(&st);
    in->wait_s = static_cast<double>(st.ring_space_wait_ns + st.frames_ahead_wait_ns) * 1e-9;
    in->guest_hz = s_fg.guest_hz.load();
    in->refresh_hz = s_fg.refresh_hz.load();
    in->real_ema = s_fg.real_ema;
    in->swap_ema = s_fg.swap_ema;
    in->fit = &s_fg.fit;
}

// Writer side of the cost pair. The first increment makes the sequence odd, the second even again,
// so there may be only one writer at a time. The smoothed cost is a single value and stays outside
// the bracket.
void gl_fg_publish_costs(void)
{
    const fg_planner &p = planner();
    s_fg.cost_ema_pub = p.cost_pub;
    s_fg.cost_seq.fetch_add(1, std::memory_order_acq_rel);
    s_fg.gen_measured.store(p.gen_measured, std::memory_order_relaxed);
    s_fg.gen_cost_ns.store(p.gen_cost_ns, std::memory_order_relaxed);
    s_fg.cost_seq.fetch_add(1, std::memory_order_release);
}

void gl_fg_note_swap(double seconds)
{
    const double was = s_fg.swap_ema.load(std::memory_order_relaxed);
    // A running average with one tenth weight for the new sample: 2 ms followed by a 12 ms swap
    // gives 0.9 * 2 + 0.1 * 12 = 3 ms. While the average is 0 the sample is taken whole, so
    // start-up does not creep up from zero. The separate load and store need a single writing
    // thread.
    s_fg.swap_ema.store(was > 0.0 ? 0.9 * was + 0.1 * seconds : seconds, std::memory_order_relaxed);
}

void gl_fg_note_real(double cpu_s, double gpu_s)
{
    const auto smooth = [](std::atomic<double> &ema, double v) {
        const double was = ema.load(std::memory_order_relaxed);
        ema.store(was > 0.0 ? 0.9 * was + 0.1 * v : v, std::memory_order_relaxed);
    };
    // The slower side sets the cost of a real frame: 4 ms of CPU and 6 ms of GPU time feed 6 ms
    // into the average.
    smooth(s_fg.real_ema, std::max(cpu_s, gpu_s));
    // A GPU time of 0 counts as no measurement and must not pull the GPU average down.
    if (gpu_s > 0.0)
        smooth(s_fg.real_gpu_ema, gpu_s);
}

void gl_fg_pace_note(void)
{
    const double guest = s_fg.guest_hz.load();
    // The rate test also guards the divisions below.
    if (!s_fg.on || guest <= 1.0)
        return;
    const double now = static_cast<double>(now_ns()) * 1e-9;
    // Passes one and two guest frame periods, about 16.7 ms and 33.3 ms at 60 Hz. The flag stays
    // set until gl_fg_present_inputs takes it, so several late frames between two plans count as
    // one.
    if (fg_pace_note(&s_fg.pace, now, 1.0 / guest, 2.0 / guest))
        s_fg.late.exchange(1);
}

// Drops what belongs to the GL context while the context still exists. Switches, rates, frame
// records and counters stay as they are.
void gl_fg_release_context_objects(void)
{
    if (!g_glr.ctx)
        return;
    fg_surfaces_free();
    rp_free();
    fg_tick_release_queries();
}

// Returns everything to its start-up values, switches included. It takes no exclusive access
// itself, so the render thread must not be using this state during the call.
void gl_fg_reset(void)
{
    if (g_glr.ctx)
        fg_surfaces_free();
    fg_records_free();
    rp_free();
    s_fg.on = s_fg.force = s_fg.reproject = 0;
    s_fg.refresh_hz = 60.0;
    s_fg.guest_hz = kDefaultGuestHz;
    s_fg.hold_reason = nullptr;
    s_fg.hold_until = 0;
    s_fg.late = 0;
    s_fg.pace = fg_pace{};
    fg_tick_reset();
    rp_stats_reset();
    s_fg.generated = s_fg.real_presents = 0;
    s_fg.gen_measured = s_fg.gen_cost_ns = 0;
    s_fg.cost_seq = 0;
    s_fg.cost_ema_pub = 0.0;
    s_fg.swap_ema = 0.0;
    s_fg.real_ema = 0.0;
    s_fg.real_gpu_ema = 0.0;
    // Makes the next planner() call start afresh, which also puts w back to 1 in the views of the
    // fit replaced below.
    s_fg.plan_ready = false;
    s_fg.fit = fg_fit{};
    s_fg.src_seen = 0;
    s_fg.flips = s_fg.dups = 0;
    s_fg.flip_vb = 1;
    records_restart();
}

void gl_renderer_set_frame_generation(int on)
{
    GL_RTH_SYNC("frame_generation");
    planner(); // set up here, under access, before the render thread uses it
    s_fg.on = on != 0;
    const char *force = std::getenv("PSX_FRAME_GEN_FORCE");
    // Read again at each switch change; the first character alone decides, and an unset variable
    // means off.
    s_fg.force = force && force[0] == '1';
    if (!s_fg.on && g_glr.ctx) {
        fg_present_real(); // a real frame still held back goes out before its surface does
        fg_surfaces_free();
        rp_free();
    }
    // Frames recorded before the switch must not be matched with those after it.
    records_restart();
}

int gl_renderer_frame_generation(void)
{
    return s_fg.on;
}

void gl_renderer_set_frame_generation_method(int method)
{
    // Method 1 is reprojection; any other value selects the default method.
    const int reproject = method == 1;
    // Tested before the sync, so setting the same method again does not stall the render thread.
    if (reproject == s_fg.reproject)
        return;
    GL_RTH_SYNC("frame_generation_method");
    if (s_fg.reproject)
        rp_free();
    s_fg.reproject = reproject;
    records_restart();
}

int gl_renderer_frame_generation_method(void)
{
    return s_fg.reproject;
}

// Clears the flag and nothing else: unlike the setter, it neither waits for exclusive access, nor
// frees the reprojection resources, nor restarts the records.
void gl_fg_reproject_off(void)
{
    s_fg.reproject = 0;
}

// Puts a triangle's geometry source into the command stream. It has to be recorded before its
// triangle, since gl_fg_exec_note attaches the pending record to the next triangle it sees.
void gl_renderer_fg_source(const uint32_t ids[3], const uint32_t pos[3][3], const uint32_t h[3], const int xs[3],
                           const int ys[3])
{
    if (!s_fg.on || !rth_record_mode())
        return;
    void *p = rt_cmd_begin(RTH_FG_SOURCE, 0, kSourceBytes);
    // Without room the record is dropped, and the triangle is simply recorded with no source.
    if (!p)
        return;
    GlFgSource r{};
    for (int i = 0; i < 3; ++i) {
        r.ids[i] = ids[i];
        // Vertices are packed one after another: vertex 1 fills xy[2], xy[3] and pos[3] to pos[5].
        r.xy[2 * i] = xs[i];
        r.xy[2 * i + 1] = ys[i];
        for (int k = 0; k < 3; ++k)
            r.pos[3 * i + k] = static_cast<int32_t>(pos[i][k]);
        r.h[i] = static_cast<int32_t>(h[i]);
    }
    std::memcpy(p, &r, sizeof r);
    // The payload must be complete by now, as the commit hands the command over to the render
    // thread.
    rt_cmd_commit();
}

void gl_renderer_frame_gen_configure(double refresh_hz, double guest_hz)
{
    s_fg.refresh_hz.exchange(refresh_hz);
    // A guest rate of 1 Hz or less is ignored and the previous one kept; the refresh rate is taken
    // as given, so its readers have to cope with zero.
    if (guest_hz > 1.0)
        s_fg.guest_hz.exchange(guest_hz);
}

void gl_fg_rates(double *refresh_hz, double *guest_hz)
{
    *refresh_hz = s_fg.refresh_hz.load();
    *guest_hz = s_fg.guest_hz.load();
}

// Asks for generation to pause for a while. Reprojection ignores reason 1 and caps other holds at
// 50 ms. The newest reason replaces the old one even when the earlier hold lasts longer.
void gl_renderer_frame_gen_hold(int reason, double seconds)
{
    if (!s_fg.on || (s_fg.reproject && reason == 1))
        return;
    s_fg.hold_reason.exchange(reason == 1 ? "dynres over budget" : "dynres stepped down");
    const double d = s_fg.reproject ? std::fmin(seconds, 0.05) : seconds;
    // A duration of zero or less becomes 100 ms; 0.05 s becomes 50,000,000 ns.
    const uint64_t until = now_ns() + (d > 0.0 ? static_cast<uint64_t>(d * 1e9) : uint64_t{100000000});
    uint64_t was = s_fg.hold_until.load();
    // Moves the end forward and never back: with a hold until 5 s, a request ending at 3 s changes
    // nothing. A failed exchange reloads was, so the test runs again against the other thread's
    // value.
    while (until > was && !s_fg.hold_until.compare_exchange_weak(was, until)) {
    }
}

void gl_renderer_frame_gen_counts(uint64_t *generated, uint64_t *real_presents)
{
    if (generated)
        *generated = s_fg.generated.load();
    if (real_presents)
        *real_presents = s_fg.real_presents.load();
}

void gl_renderer_frame_gen_costs(uint64_t *generated, uint64_t *measured, uint64_t *cost_ns)
{
    if (generated)
        *generated = s_fg.generated.load();
    uint64_t m = 0, c = 0;
    for (;;) {
        const uint32_t seq = s_fg.cost_seq.load(std::memory_order_acquire);
        // Odd means the writer is between its two increments, so the pair may be half new.
        if (seq & 1)
            continue;
        m = s_fg.gen_measured.load(std::memory_order_relaxed);
        c = s_fg.gen_cost_ns.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        // An unchanged sequence proves that both values come from one publication. If 4 was read
        // and the writer has since moved it to 6, the values are thrown away and read again; the
        // fence keeps this check after the two loads.
        if (s_fg.cost_seq.load(std::memory_order_relaxed) == seq)
            break;
    }
    if (measured)
        *measured = m;
    if (cost_ns)
        *cost_ns = c;
}

// The fraction of a flip interval left for rendering the real frame once the generated frames are
// paid for. It returns 1.0 whenever no generated frames are to be expected or no cost is known
// yet.
double gl_renderer_frame_gen_real_share(void)
{
    const int flip_vb = s_fg.flip_vb.load(std::memory_order_relaxed);
    if (!s_fg.on || !rth_record_mode() || flip_vb < 2)
        return 1.0;
    const double guest = s_fg.guest_hz.load();
    // The time one guest image stays up: 2 vblanks at 60 Hz give 33.3 ms.
    const double period = flip_vb / (guest > 1.0 ? guest : kDefaultGuestHz);
    const double refresh = s_fg.refresh_hz.load();
    if (period <= 0.0 || refresh <= 0.0)
        return 1.0;
    const int k = fg_slots(period, refresh);
    const double pub = s_fg.cost_ema_pub.load(std::memory_order_relaxed);
    const double c = pub + s_fg.swap_ema.load(std::memory_order_relaxed);
    if (pub <= 0.0 || k < 2 || c <= 0.0)
        return 1.0;
    // Keeps 15 percent of the interval in reserve and charges generation plus swap for each slot
    // but one. With 33.3 ms, k = 4 and c = 2 ms: (28.3 - 6) / 33.3 = 0.67. With c = 6 ms the
    // result is 0.31, which the floor raises to 0.35.
    const double share = (0.85 * period - c * (k - 1)) / period;
    return share < 0.35 ? 0.35 : share > 1.0 ? 1.0 : share;
}

// Sees each command on the render thread before it is carried out. A result of 1 means the command
// is finished here; 0 leaves it to the caller.
int gl_fg_exec_note(uint16_t opcode, uint16_t flags, uint32_t bytes, const void *payload)
{
    if (opcode == RTH_FG_SOURCE) {
        // A record that is too short is still counted and consumed, but leaves the pending source
        // untouched.
        if (bytes >= sizeof s_fg.src) {
            std::memcpy(&s_fg.src, payload, sizeof s_fg.src);
            s_fg.src_pending = true;
        }
        s_fg.src_seen.fetch_add(1, std::memory_order_relaxed);
        return 1;
    }
    // A present too short to hold the head skips the flip step and is merely recorded below.
    if (s_fg.on && (opcode == RTH_PRESENT_VRAM || opcode == RTH_PRESENT_WIDE) && bytes >= kRthPresentHead) {
        const int flip = present_flip(payload);
        // Recorded after the flip step and before planning, and for dropped repeats as well, so
        // the frame records see every present that got this far.
        fg_record_command(opcode, flags, bytes, payload, nullptr);
        if (flip == FG_FLIP_REPEAT_DROPPED)
            return 1; // the plan keeps running; the repeat shows nothing new
        if (flip == FG_FLIP_NEW) {
            int32_t head[kRthPresentHead / 4];
            std::memcpy(head, payload, sizeof head);
            if (s_fg.reproject)
                rp_snapshot_real(head[11], head[12]);
            fg_plan_present(head[11], head[12]);
        }
        return 0;
    }
    // Commands other than triangles leave the source pending, so state changes between a source
    // and its triangle do not separate them.
    if (s_fg.on)
        fg_record_command(opcode, flags, bytes, payload, s_fg.src_pending ? &s_fg.src : nullptr);
    if (is_triangle(opcode))
        s_fg.src_pending = false; // a source record goes with one draw only
    return 0;
}

// Writes a list of JSON members without the enclosing braces, which the caller adds. The return
// value is snprintf's: the length needed without the terminator, so a value of size or more means
// the text was cut.
int gl_renderer_frame_gen_json(char *buf, size_t size)
{
    GL_RTH_SYNC("frame_gen"); // the planner's state is the render thread's
    fg_planner &p = planner();
    // The cost and ceiling trackers may not have been used yet, so they are set up here before
    // their fields are read.
    if (!p.cost_ready) {
        fg_cost_init(&p.cost, 2.0, 16.0);
        p.cost_ready = 1;
    }
    if (!p.ceiling_ready) {
        fg_ceiling_init(&p.ceiling, 15, 2.0);
        p.ceiling_ready = 1;
    }
    p.cost.clamp_spikes = s_fg.reproject;
    const uint64_t now = now_ns();
    const double now_s = static_cast<double>(now) * 1e-9;
    // A negative method means the breaker belongs to no method, so it cannot hold generation back.
    const bool breaker_set = p.breaker_method >= 0;
    const bool lets_run = !breaker_set || fg_breaker_open(&p.breaker, now_s);
    const double breaker_s = breaker_set && !lets_run ? p.breaker.open_until - now_s : 0.0;
    const fg_fit &f = s_fg.fit;
    const fg_fit_view &v = f.view[0];
    // w is the cosine of half the rotation angle. Its sign is dropped because a quaternion and its
    // negative are the same rotation, and the cap at 1 keeps rounding from making acos return NaN.
    // For w = 0.9999 this gives about 1.62 degrees.
    const double angle = 2.0 * std::acos(std::fmin(std::fabs(v.w), 1.0)) * 57.29578;
    const double shift = std::sqrt(v.tx * v.tx + v.ty * v.ty + v.tz * v.tz);
    const auto llu = [](uint64_t x) { return static_cast<unsigned long long>(x); };
    uint64_t ends[5];
    fg_tick_counts(ends);
    GlRpStats rp;
    rp_stats(&rp);
    // Arguments follow the format strictly in order and type, so a new key needs its value at the
    // same position; 64-bit counters go through llu to match %llu on every platform.
    return std::snprintf(
        buf, size,
        "\"enabled\":%d,\"active\":%d,\"forced\":%d,\"generated\":%llu,\"real\":%llu,\"flips\":%llu,\"dups\":%llu,"
        "\"flushed\":%llu,\"not_planned\":%llu,\"last_n\":%d,\"slots\":%d,\"flip_vblanks\":%d,\"refresh_hz\":%.1f,"
        "\"real_ms\":%.3f,\"gen_ms\":%.3f,\"gen_cpu_ms\":%.3f,\"gen_gpu_ms\":%.3f,\"swap_ms\":%.3f,\"match_ms\":%.3f,"
        "\"prims\":%u,\"views\":%u,\"pairs\":%u,\"inliers\":%u,\"src_triangles\":%u,\"breaker_s\":%.2f,\"trips\":%u,"
        "\"last_trip\":\"%s\",\"held_s\":%.2f,\"last_hold\":\"%s\",\"swaps\":%llu,\"gen_samples\":%u,\"gen_cold\":%u,"
        "\"gen_probes\":%u,\"ignored_late\":%llu,\"ignored_bp\":%llu,\"real_cpu_ms\":%.3f,\"real_gpu_ms\":%.3f,"
        "\"ceiling\":%d,\"trips_late\":%u,\"trips_backed_up\":%u,\"trips_behind\":%u,\"place_camera\":%u,"
        "\"place_object\":%u,\"place_neighbour\":%u,\"place_unchanged\":%u,\"skip_unplaced\":%llu,\"rp_older\":%llu,"
        "\"pz_scale\":%.4f,\"cam_angle_deg\":%.3f,\"cam_shift\":%.1f,\"clamped\":%u,\"guessed\":%u,"
        "\"verdict_ok\":%d,\"rejected\":%llu,\"reject_why\":\"%s\",\"noplan_why\":\"%s\","
        "\"rp_ms\":[%.3f,%.3f,%.3f],\"rp_zn\":%u,\"reprojected\":%llu,\"reproject_fallback\":%llu,\"reproject\":%d,"
        "\"np\":[%llu,%llu,%llu,%llu],\"end_ahead\":%llu,\"end_bp\":%llu,\"end_phase\":%llu",
        s_fg.on, s_fg.on && g_rth.on && lets_run ? 1 : 0, s_fg.force, llu(s_fg.generated.load()),
        llu(s_fg.real_presents.load()), llu(s_fg.flips.load()), llu(s_fg.dups.load()), llu(p.flushed), llu(p.skipped_plan), p.last_n,
        p.last_slots, s_fg.flip_vb.load(), s_fg.refresh_hz.load(), s_fg.real_ema.load() * 1000.0, p.cost.estimate * 1000.0,
        p.gen_cpu_ms, p.gen_gpu_ms, s_fg.swap_ema.load() * 1000.0, p.last_match_ms, f.prims, f.views, v.pairs, v.inliers,
        static_cast<unsigned>(s_fg.src_seen.load(std::memory_order_relaxed)), breaker_s, p.breaker.trips,
        text(p.breaker.last_trip), seconds_until(s_fg.hold_until.load(), now), text(p.hold_why),
        llu(gl_swaps_total()), p.cost.samples, p.cost.cold_skipped, p.cost.probes, llu(p.ignored_late),
        llu(p.ignored_bp), s_fg.real_ema.load() * 1000.0, s_fg.real_gpu_ema.load() * 1000.0,
        fg_ceiling_get(&p.ceiling, now_s), p.trip_late, p.trip_bp, p.trip_behind, f.place_camera, f.place_object,
        f.place_neighbour, f.place_unchanged, llu(ends[3]), llu(rp.older_frames), static_cast<double>(rp.pz_scale),
        angle, shift, f.clamped, f.guessed, f.ok,
        llu(p.rejected), text(p.reject_why), text(p.noplan_why), 0.0, rp.t_z_ms, rp.t_w_ms, rp.zn, llu(rp.frames),
        llu(rp.fallback), s_fg.reproject, llu(p.np_brk), llu(p.np_stale), llu(p.np_held), llu(p.np_room), llu(ends[0]),
        llu(ends[1]), llu(ends[2]));
}
}
