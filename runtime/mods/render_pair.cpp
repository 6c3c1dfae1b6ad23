// Stereo and local pairs (two eye transactions against one checkpoint, shed
// under a time budget), RGBA capture pairs, the extra camera pose and view
// offset set during a transaction, the plugin's frame-trace notes and
// sub-stage timers, and the entry points that plan and run a frame's
// render passes.
#include "render_pass_internal.h"

#include "psx_cpu.h"
#include "core/bus/psx_memory.h"
#include "core/time/video_timing.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The console's CPU clock of 33.8688 MHz, in cycles per millisecond.
constexpr double kCyclesPerMs = 33868.8;
constexpr double kDerivedBudgetShare = 0.8;
constexpr uint32_t kPlanCapacity = 16;
constexpr uint32_t kTraceFlagShed = 6;
constexpr int kTraceStagePairGap = 0, kTraceStagePair = 1;
constexpr int kTraceStageCaptureTotal = 18, kTraceStageCaptureRender = 19, kTraceStageCaptureRead = 20;

// State that outlives a single pair. geometry holds the interval and size the shedding history was
// gathered for.
struct PairState {
    struct {
        int valid;
        uint32_t interval, w, h;
    } geometry;
    double plugin_budget_ms;
    double env_budget_ms; // -1 until read, 0 when not usable
    uint64_t previous_pair_ms;
    int have_previous;
    int pass_state; // the render-pass unavailability last seen by a frame of passes
};

PairState s_pair{{0, 0, 0, 0}, 0, -1, 0, 0, 0};

const PsxRenderPassHost &H()
{
    return render_pass_host();
}

RenderPassSession &S()
{
    return render_pass_session();
}

uint64_t now_ms()
{
    // Without a host clock the render-pass ticks are used, cut to whole milliseconds.
    return H().mono_ms ? H().mono_ms() : static_cast<uint64_t>(render_pass_ticks() * render_pass_ms_per_tick());
}

bool rect_in_vram(const PSXModRenderRect *r)
{
    // The far edges are exclusive: x 704 with width 320 reaches 1024 and fits, one more column
    // does not.
    return r->x + r->w <= 1024 && r->y + r->h <= 512;
}

// Carries the eye number through the transaction's single user pointer. It sits on the caller's
// stack, so it is valid only while that transaction runs.
struct EyeCall {
    PSXModRenderEyeCallback callback;
    void *user;
    uint32_t eye;
};

int eye_trampoline(CPUState *cpu, void *user, uint32_t)
{
    const EyeCall *e = static_cast<const EyeCall *>(user);
    return e->callback(cpu, e->user, e->eye);
}

// Reads the variable once per session; render_pair_reset_session sets the value back to -1 to have
// it read again.
double env_budget()
{
    if (s_pair.env_budget_ms < 0) {
        // Stored before parsing, so a missing or unusable value is not looked up for every pair.
        s_pair.env_budget_ms = 0;
        const char *env = std::getenv("PSX_STEREO_SHED_BUDGET_MS");
        if (env && *env) {
            char *end = nullptr;
            const double v = std::strtod(env, &end);
            // The whole text must be a number strictly between 0 and 1000: "12.5" is taken, "12ms"
            // is not.
            if (end && *end == 0 && std::isfinite(v) && v > 0 && v < 1000)
                s_pair.env_budget_ms = v;
        }
    }
    return s_pair.env_budget_ms;
}

// The environment wins over the plugin, and the plugin over the derived value; budget_source
// records which applied. With 564,480 cycles per vblank and an interval of 2, the derived budget
// is 0.8 * 2 * 16.67, about 26.7 ms.
double shed_budget_ms(uint32_t interval)
{
    RenderStereoStats &st = S().stereo;
    if (env_budget() > 0) {
        st.budget_source = 2;
        return env_budget();
    }
    if (s_pair.plugin_budget_ms > 0) {
        st.budget_source = 1;
        return s_pair.plugin_budget_ms;
    }
    st.budget_source = 0;
    return kDerivedBudgetShare * interval * (g_psx_vblank_cycles / kCyclesPerMs);
}

void shed_geometry(const PSXModRenderRect *rect, double budget)
{
    auto &g = s_pair.geometry;
    const uint32_t interval = rect->param;
    // Timings from another interval or size say little about this one, so the shedding history
    // restarts. The first geometry also resets the host but is not counted as a budget reset.
    if (!g.valid || g.interval != interval || g.w != rect->w || g.h != rect->h) {
        if (g.valid)
            ++S().stereo.budget_resets;
        g = {1, interval, rect->w, rect->h};
        if (H().shed_reset)
            H().shed_reset();
    }
    // Sent for every pair, since the budget can change while the geometry stays the same.
    if (H().shed_set_budget)
        H().shed_set_budget(budget);
}

// What one pair carries from start to finish. now is in milliseconds and feeds the shedding
// decisions, start is in ticks and times the work; the last four are snapshots that run_eyes
// compares against.
struct PairRun {
    CPUState *cpu;
    const PSXModRenderRect *rect;
    PSXModRenderEyeCallback callback;
    void *user;
    bool local, traced, opened_trace;
    uint64_t now, start, cycle, stores, mismatches, rollbacks;
};

// Commits only a trace this pair opened itself; one that was already open is left to its owner.
void trace_commit_if_opened(const PairRun &p)
{
    if (p.opened_trace && H().trace_commit)
        H().trace_commit();
}

// Skips the pair before open_pair has run, so neither eye is rendered and pair_busy stays clear.
// The request still counts as not presented, and the streak grows until a pair is opened again.
int shed_pair(const PairRun &p)
{
    RenderStereoStats &st = S().stereo;
    ++st.shed;
    ++st.not_presented;
    st.shed_streak = H().shed_streak_sheds ? H().shed_streak_sheds() : st.shed_streak + 1;
    if (st.shed_streak > st.shed_streak_max)
        st.shed_streak_max = st.shed_streak;
    st.shed_streak_ms = H().shed_streak_ms ? H().shed_streak_ms(p.now) : 0;
    st.shedding = 1;
    if (p.traced) {
        if (H().trace_attempt)
            H().trace_attempt(st.requests, static_cast<uint32_t>(st.shed_streak), st.shed_streak_ms);
        if (H().trace_flag)
            H().trace_flag(kTraceFlagShed);
        trace_commit_if_opened(p);
    }
    return 0;
}

void open_pair(PairRun &p)
{
    RenderPassSession &s = S();
    RenderStereoStats &st = s.stereo;
    // Reported before the streak is cleared just below.
    if (st.shed_streak)
        std::fprintf(stderr, "velmorant: stereo shed streak ended after %llu skipped, %u ms\n",
                     static_cast<unsigned long long>(st.shed_streak), st.shed_streak_ms);
    st.shed_streak = 0;
    st.shed_streak_ms = 0;
    st.shedding = H().shed_shedding ? H().shed_shedding() : 0;
    // Pending cycles must be applied before the snapshot; if they landed later, psx_cycle_count
    // would differ from p.cycle and the pair would fail as a changed checkpoint.
    if (g_overlay_flush_pending_cycles)
        g_overlay_flush_pending_cycles();
    p.cycle = psx_cycle_count;
    p.stores = g_guest_store_count;
    p.mismatches = s.stats.verify_mismatch;
    p.rollbacks = s.stats.rollbacks;
    s.pair_reason = nullptr;
    std::memset(st.eye_cycles, 0, sizeof(st.eye_cycles));
    std::memset(st.eye_hashes, 0, sizeof(st.eye_hashes));
    if (H().stereo_stage_reset)
        H().stereo_stage_reset();
    // Refuses further pairs from inside an eye callback until finish_pair clears it.
    s.pair_busy = 1;
    ++s.plan_serial;
    // A baseline left by earlier work must not serve this pair.
    s.baseline_ready = 0;
    p.start = render_pass_ticks();
}

// Both eyes; the failed eye, or -1.
int run_eyes(PairRun &p)
{
    RenderPassSession &s = S();
    // 16 is the structure size and the second field stays 0: the caller's param is the pair's
    // interval and is not passed on to the transactions.
    const PSXModRenderRect eye_rect{16, 0, p.rect->x, p.rect->y, p.rect->w, p.rect->h};
    for (uint32_t eye = 0; eye < 2; ++eye) {
        s.stereo.current_eye = static_cast<int32_t>(eye);
        // Both eyes must start from the same guest state. Before the second eye this catches
        // cycles or stores that the first one left behind.
        if (psx_cycle_count != p.cycle || g_guest_store_count != p.stores) {
            s.pair_reason = "checkpoint_changed";
            return static_cast<int>(eye);
        }
        EyeCall call{p.callback, p.user, eye};
        // Modes 0 and 1 are the stereo eyes, 2 and 3 the local ones: the second eye of a local
        // pair gives 1 + 2 = 3.
        const int mode = static_cast<int>(eye) + (p.local ? 2 : 0);
        if (!render_transaction(p.cpu, &eye_rect, eye_trampoline, &call, mode)) {
            // A reason that is already set is kept. Otherwise the rollback count decides:
            // unchanged since open_pair means the eye was refused or discarded, grown means it was
            // aborted.
            if (!s.pair_reason)
                s.pair_reason = s.stats.rollbacks == p.rollbacks ? "eye_refused_or_discarded" : "eye_abort";
            return static_cast<int>(eye);
        }
    }
    const RenderStereoStats &st = s.stereo;
    // Two committed eyes can still disagree. A new verify mismatch or unequal cycle counts fail
    // the pair; the hashes are compared only when verification is on. The blame goes to eye 1.
    const bool differ = s.stats.verify_mismatch != p.mismatches || st.eye_cycles[0] != st.eye_cycles[1] ||
                        (render_pass_verification_enabled() && st.eye_hashes[0] != st.eye_hashes[1]);
    if (differ) {
        if (!s.pair_reason)
            s.pair_reason = "eye_checkpoint_mismatch";
        return 1;
    }
    return -1;
}

// eye is -1 when both eyes rendered but publishing failed. The serial of the last published pair
// is kept beside the failed one, so the distance between them can be read later.
void fail_pair(int eye)
{
    RenderPassSession &s = S();
    RenderStereoStats &st = s.stereo;
    ++st.failed;
    st.last_failed_serial = st.requests;
    st.failed_eye = eye;
    st.last_failed_reason = s.pair_reason;
    st.published_at_failure = st.last_published_serial;
    if (H().stereo_stage_reset)
        H().stereo_stage_reset();
}

// The common end of each pair that open_pair started, failed or not, and the place where pair_busy
// is released. A return added between the two would leave later pairs refused.
int finish_pair(PairRun &p, int failed_eye)
{
    RenderPassSession &s = S();
    RenderStereoStats &st = s.stereo;
    // Taken before publishing, so the time covers the two eyes and not the publish call.
    st.last_pair_ms = (render_pass_ticks() - p.start) * render_pass_ms_per_tick();
    bool published = false;
    if (failed_eye >= 0) {
        fail_pair(failed_eye);
    } else if (H().stereo_publish && H().stereo_publish(st.requests, p.cycle, st.eye_view)) {
        ++st.published;
        st.last_published_serial = st.requests;
        st.last_published_cycle = p.cycle;
        published = true;
    } else {
        // Reached when the host has no publish function as well as when it declines the pair.
        s.pair_reason = "pair_publish";
        fail_pair(-1);
    }
    st.current_reason = s.pair_reason;
    // Reported before the average, age and shedding state are read back, so that the host can
    // include this pair in them.
    if (H().shed_note_pair)
        H().shed_note_pair(st.last_pair_ms, p.now, published ? 1 : 0);
    st.avg_pair_ms = H().shed_avg_ms ? H().shed_avg_ms() : st.last_pair_ms;
    st.last_full_age_ms = H().shed_pair_age_ms ? H().shed_pair_age_ms(p.now) : 0;
    st.shedding = H().shed_shedding ? H().shed_shedding() : 0;
    if (!published)
        ++st.not_presented;
    if (p.traced) {
        // Stages are traced in microseconds: 12.5 ms is added as 12,500.
        if (H().trace_add)
            H().trace_add(kTraceStagePair, static_cast<uint32_t>(st.last_pair_ms * 1000.0));
        if (H().trace_result)
            H().trace_result(published ? 1 : 0, published ? st.requests : 0, published ? -1 : failed_eye,
                             published ? nullptr : s.pair_reason);
        trace_commit_if_opened(p);
    }
    s.pair_busy = 0;
    return published ? 1 : 0;
}

void trace_pair_start(PairRun &p)
{
    p.traced = H().trace_enabled && H().trace_enabled();
    // Set even when tracing is off, because the shedding test and the pair's timing report use it.
    p.now = now_ms();
    if (!p.traced)
        return;
    p.opened_trace = H().trace_open && H().trace_open();
    // The first traced pair has no predecessor and so no gap. The time is stored only while
    // tracing, so a gap runs between traced pairs, shed ones included.
    if (s_pair.have_previous && H().trace_add)
        H().trace_add(kTraceStagePairGap, static_cast<uint32_t>((p.now - s_pair.previous_pair_ms) * 1000));
    s_pair.previous_pair_ms = p.now;
    s_pair.have_previous = 1;
    if (H().trace_attempt)
        H().trace_attempt(S().stereo.requests, 0, 0);
}

// Shared by the stereo and local entry points. The order matters: arguments and status are checked
// first, then the budget and geometry reach the host, and only then is it asked whether to shed.
// Returns 1 only for a published pair.
int render_pair(CPUState *cpu, const PSXModRenderRect *rect, PSXModRenderEyeCallback callback, void *user,
                bool local)
{
    RenderPassSession &s = S();
    RenderStereoStats &st = s.stereo;
    // A nested request leaves the running pair's statistics untouched, so it is not counted at
    // all.
    if (s.pair_busy)
        return 0;
    // Counts refused and shed requests too, and serves as the serial number of the pair.
    ++st.requests;
    st.current_eye = -1;
    if (!cpu || !rect || !callback || rect->struct_size < 16 || !rect->w || !rect->h || rect->param < 1 ||
        rect->param > 8 || !rect_in_vram(rect)) {
        ++st.refused;
        st.current_reason = "arguments";
        return 0;
    }
    if (render_transaction_status(local ? kReadyLocalPair : kReadyStereo)) {
        ++st.refused;
        st.current_reason = "status";
        return 0;
    }
    PairRun p{cpu, rect, callback, user, local, false, false, 0, 0, 0, 0, 0, 0};
    trace_pair_start(p);
    st.budget_ms = shed_budget_ms(rect->param);
    shed_geometry(rect, st.budget_ms);
    // Local pairs are not shed, though their times still reach the host through finish_pair.
    if (!local && H().shed_should && H().shed_should(p.now))
        return shed_pair(p);
    open_pair(p);
    const int failed_eye = run_eyes(p);
    st.current_eye = -1;
    return finish_pair(p, failed_eye);
}

// Accepts a pose only when each field that will be used is in range. Fixed-point rotation entries
// lie within -4096 to 4096, where 4096 stands for 1.0.
bool pose_valid(const PSXModRenderPose *p)
{
    if (!p || p->struct_size < kPsxModRenderPoseSize || p->projective > 1 || p->precise > 1 || p->reference_h > 65535)
        return false;
    for (int32_t r : p->rotation)
        if (r < -4096 || r > 4096)
            return false;
    for (int32_t v : p->view_offset)
        if (v < -65536 || v > 65536)
            return false;
    // Focal lengths matter only to a projective pose; others may leave them at zero.
    if (p->projective && (p->focal_x <= 0 || p->focal_y <= 0))
        return false;
    if (!p->precise)
        return true;
    for (double r : p->precise_rotation)
        if (!std::isfinite(r) || std::fabs(r) > 1.001)
            return false;
    for (double v : p->precise_view_offset)
        if (!std::isfinite(v) || std::fabs(v) > 65536)
            return false;
    return true;
}

// The eyes of a capture pair; 1 when both committed.
int capture_eyes(CPUState *cpu, const PSXModRenderRect *rect, PSXModRenderEyeCallback callback, void *left,
                 void *right)
{
    RenderPassSession &s = S();
    const PSXModRenderRect eye_rect{16, 0, rect->x, rect->y, rect->w, rect->h};
    // These flags apply to both transactions and are cleared below whether or not the eyes
    // succeeded.
    s.capture_only = 1;
    s.capture_pair = 1;
    s.baseline_ready = 0;
    const uint64_t cycle = psx_cycle_count, stores = g_guest_store_count;
    EyeCall l{callback, left, 0};
    const int left_ok = render_transaction(cpu, &eye_rect, eye_trampoline, &l, 0);
    // If the first eye moved the cycle or store count, its baseline no longer describes the guest
    // state and the second eye must not reuse it.
    if (psx_cycle_count != cycle || g_guest_store_count != stores)
        s.baseline_ready = 0;
    int right_ok = 0;
    if (left_ok) {
        EyeCall r{callback, right, 1};
        right_ok = render_transaction(cpu, &eye_rect, eye_trampoline, &r, 1);
    }
    s.capture_only = 0;
    s.capture_pair = 0;
    s.baseline_ready = 0;
    return left_ok && right_ok;
}

// Converts ticks to the microseconds the trace stages use.
void trace_add_ticks(int stage, uint64_t ticks)
{
    if (H().trace_add)
        H().trace_add(stage, static_cast<uint32_t>(ticks * render_pass_ms_per_tick() * 1000.0));
}

bool trace_stage_usable(int stage)
{
    // Outside an eye there is nothing to attach a stage to; the range test also protects the open
    // and start arrays.
    return S().trace.eye >= 0 && stage >= 0 && stage < kTraceSubStages;
}

// Tells the host only when availability changes. Statuses 2 and 3 count as unavailable and select
// blend 1; anything else selects blend 2.
void note_pass_state()
{
    const uint32_t status = psx_mod_render_pass_status();
    const int unavailable = status == 2 || status == 3 ? 1 : 0;
    if (unavailable == s_pair.pass_state)
        return;
    s_pair.pass_state = unavailable;
    if (H().set_interpolation_blend)
        H().set_interpolation_blend(unavailable ? 1u : 2u);
}

// Accepts decimal digits only, so "+60", "60 " and an empty text fail. rate is written on success
// alone.
bool parse_rate(const char *text, uint32_t *rate)
{
    if (!*text)
        return false;
    uint64_t v = 0;
    for (const char *c = text; *c; ++c) {
        // Stopping above 429,496,729 keeps the next step at 4,294,967,299 or less, well inside 64
        // bits; the test after the loop rejects the few values past 32 bits.
        if (*c < '0' || *c > '9' || v > 0xFFFFFFFFull / 10)
            return false;
        v = v * 10 + static_cast<uint64_t>(*c - '0');
    }
    if (v > 0xFFFFFFFFull)
        return false;
    *rate = static_cast<uint32_t>(v);
    return true;
}

} // namespace

// The plugin's own budget survives a session reset, while the environment's is read again at the
// next pair.
void render_pair_reset_session()
{
    RenderPassSession &s = S();
    s.stereo = RenderStereoStats{};
    // Zero would name the first eye; -1 means none is running.
    s.stereo.current_eye = -1;
    s.pair_busy = 0;
    if (H().shed_session_reset)
        H().shed_session_reset();
    s_pair.geometry = {0, 0, 0, 0};
    s_pair.env_budget_ms = -1;
    s.baseline_ready = 0;
    s.baseline_reuse = -1;
}

extern "C" {

int psx_mod_render_stereo(CPUState *cpu, const PSXModRenderRect *rect, PSXModRenderEyeCallback eye_callback,
                          void *user)
{
    return render_pair(cpu, rect, eye_callback, user, false);
}

int psx_mod_render_local_pair(CPUState *cpu, const PSXModRenderRect *rect, PSXModRenderEyeCallback eye_callback,
                              void *user)
{
    return render_pair(cpu, rect, eye_callback, user, true);
}

uint32_t psx_mod_render_stereo_status(void)
{
    // 6 reports a pair in progress, ahead of whatever the transaction status says.
    return S().pair_busy ? 6u : render_transaction_status(kReadyStereo);
}

// Renders both eyes and reads them into out instead of publishing them. It bypasses shedding and
// leaves the request and failure counts alone.
int psx_mod_render_capture_rgba_pair(CPUState *cpu, const PSXModRenderRect *rect, PSXModRenderEyeCallback callback,
                                     void *left, void *right, void *out, uint32_t len)
{
    RenderPassSession &s = S();
    // out needs four bytes per pixel for each of two eyes: 320 by 240 takes 614,400. The 64-bit
    // product keeps a large rectangle from wrapping to a small size.
    if (!cpu || !rect || !callback || !left || !right || !out || s.pair_busy || rect->struct_size < 16 || !rect->w ||
        !rect->h || !rect_in_vram(rect) || len < static_cast<uint64_t>(rect->w) * rect->h * 8 ||
        render_transaction_status(kReadyStereo))
        return 0;
    if (g_overlay_flush_pending_cycles)
        g_overlay_flush_pending_cycles();
    const uint64_t start = render_pass_ticks();
    s.pair_busy = 1;
    ++s.plan_serial;
    if (H().stereo_stage_reset)
        H().stereo_stage_reset();
    const int both = capture_eyes(cpu, rect, callback, left, right);
    const uint64_t rendered = render_pass_ticks();
    trace_add_ticks(kTraceStageCaptureRender, rendered - start);
    int result = 0;
    // With one eye missing there is no readback and out is left untouched.
    if (both && H().stereo_readback_pair)
        result = H().stereo_readback_pair(rect->w, rect->h, out);
    trace_add_ticks(kTraceStageCaptureRead, render_pass_ticks() - rendered);
    // Comes after the readback, which needs the eyes still staged.
    if (H().stereo_stage_reset)
        H().stereo_stage_reset();
    s.pair_busy = 0;
    trace_add_ticks(kTraceStageCaptureTotal, render_pass_ticks() - start);
    return result;
}

void psx_mod_stereo_set_budget_ms(double ms)
{
    // An unusable value, including NaN, becomes 0 and hands the choice back to the derived budget.
    s_pair.plugin_budget_ms = std::isfinite(ms) && ms > 0 && ms < 1000 ? ms : 0;
}

// Forgetting the geometry makes the next pair reset the history again, without counting a second
// budget reset.
void psx_mod_stereo_reset_budget(void)
{
    if (H().shed_reset)
        H().shed_reset();
    s_pair.geometry = {0, 0, 0, 0};
    s_pair.plugin_budget_ms = 0;
    ++S().stereo.budget_resets;
}

int psx_mod_set_stereo_presentation(int mode)
{
    if (mode != 0 && mode != 1)
        return 0;
    return H().stereo_set_presentation ? H().stereo_set_presentation(mode) : 0;
}

int psx_mod_set_local_pair_presentation(int mode)
{
    return H().local_pair_set_presentation ? H().local_pair_set_presentation(mode) : 0;
}

int psx_mod_render_view_offset(int32_t x, int32_t y, int32_t z)
{
    // An offset makes sense only during a transaction, when nesting is not zero. The result is 1
    // even if the host has no function to receive it.
    if (!S().nesting)
        return 0;
    const int32_t view[3] = {x, y, z};
    if (H().view_set)
        H().view_set(view);
    return 1;
}

int psx_mod_render_view(const PSXModRenderPose *pose)
{
    if (!S().nesting || !pose_valid(pose))
        return 0;
    if (H().pose_set)
        H().pose_set(pose);
    return 1;
}

void render_stereo_get_stats(RenderStereoStats *out)
{
    if (out)
        *out = S().stereo;
}

void psx_mod_frame_trace_note(const char *text)
{
    if (!text)
        return;
    if (H().trace_note)
        H().trace_note(text);
    if (H().trace_flag)
        H().trace_flag(32);
}

void psx_mod_frame_trace_stage_begin(int stage)
{
    if (!trace_stage_usable(stage))
        return;
    // Beginning a stage that is already open simply restarts its clock.
    S().trace.open[stage] = 1;
    S().trace.start[stage] = render_pass_ticks();
}

void psx_mod_frame_trace_stage_end(int stage)
{
    if (!trace_stage_usable(stage) || !S().trace.open[stage])
        return;
    // Closing the stage first means a second end without a new begin adds nothing.
    S().trace.open[stage] = 0;
    trace_add_ticks(stage, render_pass_ticks() - S().trace.start[stage]);
}

uint32_t psx_mod_render_pass_plan(uint32_t interval, uint32_t offset, uint32_t *phases, uint32_t capacity)
{
    RenderPassSession &s = S();
    // Cleared ahead of the checks, so a refused or empty plan also closes the previous generation.
    s.open_generation = 0;
    if (offset > 8 || interval == 0 || interval > 8 || !phases || capacity == 0 || psx_mod_render_pass_status())
        return 0;
    uint32_t candidates = 0;
    const uint32_t n = H().pass_plan ? H().pass_plan(interval, offset, phases, capacity, &candidates) : 0;
    s.stats.candidates += candidates;
    // Counts the frames where passes were possible but none was chosen.
    if (candidates && !n)
        ++s.stats.plans_without_pass;
    if (n) {
        ++s.plan_serial;
        ++s.stats.plans;
        s.stats.planned += n;
        // The generation opens only when at least one pass was planned.
        s.open_generation = 1;
        s.plan_period = interval;
    }
    return n;
}

int psx_mod_render_pass_frame(CPUState *cpu, const PSXModRenderPassFrame *frame, PSXModRenderCallback callback,
                              void *user)
{
    // Runs before the arguments are checked, so the host hears of a change in availability even
    // when this frame is refused.
    note_pass_state();
    if (!cpu || !frame || !callback || frame->struct_size < 20 || !frame->interval || !frame->w || !frame->h)
        return 0;
    uint32_t phases[kPlanCapacity];
    const uint32_t n = psx_mod_render_pass_plan(frame->interval, frame->offset, phases, kPlanCapacity);
    int committed = 0;
    for (uint32_t i = 0; i < n; ++i) {
        // Here the second field is the planned phase, unlike in a pair, where it is the interval.
        const PSXModRenderRect rect{16, phases[i], frame->x, frame->y, frame->w, frame->h};
        // A pass that fails adds nothing and does not stop the remaining phases.
        committed += psx_mod_render_pass(cpu, &rect, callback, user);
    }
    return committed;
}

int psx_mod_activate_render_pass_rate(const char *package, const char *feature, const char *option, int flip)
{
    // One byte more than the length handed to the host, so the text stays terminated even if all
    // 16 are filled.
    char text[17] = {};
    uint32_t rate = 0;
    const bool read = H().option_value && H().option_value(package, feature, option, text, 16);
    // "60" gives 60, while "display", an unreadable option or a malformed number all give 0.
    if (read && std::strcmp(text, "display") != 0 && !parse_rate(text, &rate))
        rate = 0;
    // Agrees with the blend of 2 selected below, so note_pass_state speaks up only once passes
    // become unavailable.
    s_pair.pass_state = 0;
    // Each step runs only if the one before it succeeded, and the rate is set last, once source,
    // flip and blend are in place.
    const bool ok = H().set_interpolation_source && H().set_interpolation_source(1) &&
                    psx_mod_set_render_pass_flip(flip) && H().set_interpolation_blend &&
                    H().set_interpolation_blend(2);
    if (!ok || !H().set_frame_interpolation)
        return 0;
    return H().set_frame_interpolation(rate);
}

int psx_mod_set_render_pass_flip(int shown)
{
    if (shown != 0 && shown != 1)
        return 0;
    if (H().pass_set_flip_shown)
        H().pass_set_flip_shown(shown);
    return 1;
}
}
