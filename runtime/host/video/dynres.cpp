// Dynamic resolution's set-up, level changes, VBlank sample and status
// (see dynres.h).
#include "dynres.h"

#include "core/base/psx_env.h"
#include "core/exec/report_hooks.h"
#include "gl_window.h"
#include "gpu/gpu_display.h"
#include "host/common/host_settings.h"
#include "internal_resolution.h"
#include "live_video.h"
#include "present/dynres_ctl.h"
#include "present/dynres_sampler.h"
#include "present/fast_forward.h"
#include "present/host_timing.h"
#include "present/present_cadence.h"
#include "render/gl_fg.h"
#include "render/gl_render_thread.h"
#include "render/gl_renderer.h"
#include "render/rt_ring.h"
#include "video_hooks.h"

#include <SDL.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

template <typename T> void put(T *out, T value)
{
    if (out)
        *out = value;
}

// Zero or a negative setting counts as 240, so line counts built from the result stay positive.
int reference_lines()
{
    return g_video_ref_lines > 0 ? g_video_ref_lines : 240;
}

// An environment value of 0 or more wins in both directions: 0 turns off a setting that is on, 1
// turns on one that is off. A negative value means the environment says nothing.
bool wished()
{
    return g_video_dynres_env >= 0 ? g_video_dynres_env != 0 : g_video_dynres;
}

double now_s()
{
    return double(host_perf_counter()) / double(std::max<uint64_t>(host_perf_frequency(), 1));
}

// Rounds up for a of 0 or more and b above 0: 1080 over 240 gives (1080 + 239) / 240 = 5, where
// plain division would give 4.
int ceil_div(int a, int b)
{
    return (a + b - 1) / b;
}

// The floor value: the environment's when it parses, else the setting;
// "display" follows an internal-resolution request when there is one.
int floor_value()
{
    int value = g_video_dynres_min;
    const char *env = psx_env_text("PSX_DYNRES_MIN");
    int parsed = 0;
    // Text that does not parse leaves the player's setting in force, because parsed is only taken
    // on success.
    if (env && *env && psx_ir_parse(env, &parsed))
        value = parsed;
    // A value of -1 stands for the display's height. A request of -2 is folded into it, a request
    // of 0 leaves it as it is, and any other request replaces it: with 720 requested, the floor
    // becomes 720 lines instead of the display's.
    if (value == -1) {
        int request = effective_internal_resolution();
        if (request == -2)
            request = -1;
        if (request != 0)
            value = request;
    }
    return value;
}

void close_trace()
{
    if (g_dynres.trace)
        std::fclose(g_dynres.trace);
    g_dynres.trace = nullptr;
}

void open_trace()
{
    const char *path = psx_env_text("PSX_DYNRES_TRACE");
    if (!path || !*path)
        return;
    // A stream written as the run goes: a file that cannot be made means
    // no trace, and the player is told.
    g_dynres.trace = std::fopen(path, "w");
    if (g_dynres.trace)
        std::fputs("t_s,level,load,late,vblank_hz,decision\n", g_dynres.trace);
    else
        std::fprintf(stderr, "velmorant: dynamic resolution trace %s cannot be written: %s\n", path,
                     std::strerror(errno));
}

// The whole text must be a decimal number from 1 to 1000. "4" gives 4, while "4x", "0", "-2" and
// "2000" all give 0, which dynres_setup takes as no forcing.
int forced_from_env()
{
    const char *t = psx_env_text("PSX_DYNRES_FORCE");
    if (!t || !*t)
        return 0;
    char *end = nullptr;
    const long v = std::strtol(t, &end, 10);
    return end != t && *end == '\0' && v > 0 && v <= 1000 ? int(v) : 0;
}

int window_display_h()
{
    return match_display_px_h(video_session_window());
}

// Gathers what the sampler has to know about the moment besides the timings. Without a session
// window the two window sizes keep the 0 they were initialised with.
DynresConditions conditions()
{
    DynresConditions c{};
    c.started = g_video_host.game_started() ? 1 : 0;
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    // The MDEC hook is a function pointer that may be unset, so it is tested before the call. Any
    // one of the three states is enough to set the flag.
    c.no_display = info.depth24 || info.disabled || (g_psx_report.mdec_recently_active && g_psx_report.mdec_recently_active(2)) ? 1 : 0;
    c.fast_forward = fast_forward_on() || turbo_on() ? 1 : 0;
    c.overlay_compiling = g_video_host.overlay_compiling() ? 1 : 0;
    c.resimulating = g_video_host.netplay_resimulating() ? 1 : 0;
    if (SDL_Window *w = video_session_window())
        SDL_GL_GetDrawableSize(w, &c.window_w, &c.window_h);
    return c;
}

DynresReadings readings()
{
    DynresReadings r{};
    r.now = host_perf_counter();
    r.freq = host_perf_frequency();
    GlHostLedger l{};
    gl_renderer_host_ledger(&l);
    // The sampler gets these counters by position, so their order is part of the contract with it.
    // The copy takes its length from r.ledger, so this array must not become shorter than that
    // one.
    const uint64_t ledger[6] = {l.pace_wait_ticks, l.pass_ticks, l.interp_work_ticks,
                                l.swap_ticks,      l.interp_presents, l.swaps};
    std::memcpy(r.ledger, ledger, sizeof r.ledger);
    r.period_ms = g_frame_period_ms.load();
    r.rt_active = gl_renderer_render_thread_active();
    GlDynresStats s{};
    gl_renderer_dynres_stats(&s);
    r.level = s.level;
    gl_renderer_render_thread_costs(r.rt_costs);
    rt_stats rs{};
    rt_get_stats(&rs);
    // Waiting for a frame slot and waiting for ring space are added up, so the sampler sees a
    // single wait time in nanoseconds.
    r.rt_wait_ns = rs.frames_ahead_wait_ns + rs.ring_space_wait_ns;
    gl_renderer_frame_gen_costs(&r.fg[0], &r.fg[1], &r.fg[2]);
    return r;
}

} // namespace

// Turns the floor value into a scale level. With 240 reference lines, 720 gives 3, -1 on a
// 1080-line display gives 5 (4.5 rounded up), and -104 gives 4, since -101 to -132 name the levels
// 1 to 32 directly. Values outside these forms give 1.
int dynres_floor_level(int value, int display_h, int reference, int ceiling)
{
    const int r = reference > 0 ? reference : 240;
    int level = 1;
    if (value == 1)
        level = 1;
    else if (value <= -101 && value >= -132)
        level = -(value + 100);
    else if (value == -1)
        level = display_h > r ? ceil_div(display_h, r) : 1;
    else if (value >= 2)
        level = value > r ? ceil_div(value, r) : 1;
    // The upper bound is raised to at least 1 because std::clamp requires its bounds in order.
    // With a ceiling of 4, a wanted level of 5 becomes 4.
    return std::clamp(level, 1, std::max(ceiling, 1));
}

// Runs again after a live resolution change, so it starts by dropping all earlier state. Each
// early return leaves dynamic resolution inactive, since the cleared state has active at false.
void dynres_setup(void)
{
    // The trace must be closed before the state is cleared, or its file handle would be lost while
    // still open.
    close_trace();
    std::memset(static_cast<void *>(&g_dynres), 0, sizeof g_dynres);
    // The fields whose idle value is not zero are set after the clearing: the reasons are empty
    // strings rather than null, and the last decision is -1.
    g_dynres.hold_reason = "";
    g_dynres.last_reason = "";
    g_dynres.rt_last_decision = -1;
    dynres_sampler_reset();
    if (!g_gl_active)
        return;
    // A ceiling of 1 leaves no level to step to. The message appears only when the player or the
    // environment asked for dynamic resolution.
    const int ceiling = gl_renderer_dynamic_resolution_ceiling();
    if (ceiling <= 1) {
        if (wished())
            std::printf("velmorant: dynamic resolution off: the internal scale is fixed here (1x, the "
                        "high-resolution window, or dual raster)\n");
        return;
    }
    const int floor = dynres_floor_level(floor_value(), window_display_h(), reference_lines(), ceiling);
    // Both controllers get the same range, so whichever one rt_mode selects later is ready, and
    // the status code can read the floor from ctl in either mode.
    dynres_init(&g_dynres.ctl, nullptr, floor, ceiling, ceiling);
    dynrt_init(&g_dynres.rt, nullptr, floor, ceiling, ceiling);
    // There must be room to move: a floor of 2 under a ceiling of 5 is active, a floor of 5 under
    // a ceiling of 5 is not.
    g_dynres.active = floor < ceiling;
    // A forced level switches the feature on even when floor and ceiling are equal. The renderer
    // is given the level the controller holds after forcing, not the raw number from the
    // environment.
    if (const int forced = forced_from_env()) {
        g_dynres.active = true;
        dynres_force(&g_dynres.ctl, forced);
        dynrt_force(&g_dynres.rt, forced);
        gl_renderer_step_internal_scale_now(g_dynres.ctl.level);
    }
    open_trace();
    g_dynres.trace_start_s = now_s();
    const int ref = reference_lines();
    std::printf("velmorant: dynamic resolution %s: %dx..%dx (%d..%d lines)\n",
                floor < ceiling ? "on" : "inert (floor = ceiling)", floor, ceiling, floor * ref, ceiling * ref);
}

int dynres_active(void)
{
    return g_dynres.active ? 1 : 0;
}

void dynres_set_active(int on)
{
    g_dynres.active = on != 0;
}

// Does nothing when the renderer is already at the level, so a caller may pass the current level
// on every sample without adding to the step costs.
void dynres_apply_level(int level)
{
    GlDynresStats s{};
    gl_renderer_dynres_stats(&s);
    if (level == s.level)
        return;
    const uint64_t t0 = host_perf_counter();
    const int ok = gl_renderer_step_internal_scale_now(level);
    const uint64_t ticks = host_perf_counter() - t0;
    // A step the renderer did not make leaves the cost totals and the last-step fields untouched.
    if (!ok)
        return;
    // Ticks become seconds, then milliseconds for the status: 20000 ticks at 10 MHz are 0.002 s,
    // or 2 ms. The lower bound of 1 avoids a division by zero.
    const double seconds = double(ticks) / double(std::max<uint64_t>(host_perf_frequency(), 1));
    dynres_note_step_cost(&g_dynres.ctl, seconds);
    g_dynres.total_step_ticks += ticks;
    g_dynres.step_ticks += ticks;
    g_dynres.last_from = s.level;
    g_dynres.last_to = level;
    g_dynres.last_step_ms = seconds * 1000.0;
    g_dynres.stepped = true;
    g_dynres.step_pending = true;
    g_dynres.step_from = s.level;
    g_dynres.step_to = level;
    g_dynres.step_cost_ms = seconds * 1000.0;
}

int dynres_enabled(void)
{
    return g_dynres.active ? 1 : 0;
}

void dynres_add_wait(uint64_t ticks)
{
    dynres_note_wait(ticks);
}

// Takes the readings and conditions first, lets the sampler decide on them, and only then acts on
// the renderer, so a decision never sees the effects of its own actions.
void dynres_vblank_sample(void)
{
    const DynresReadings r = readings();
    const DynresConditions c = conditions();
    const DynresOutcome o = dynres_sampler_run(&r, &c);
    // Here 0 is an instruction as well, to stop measuring; only a negative value means no change.
    if (o.measure >= 0)
        gl_renderer_render_thread_measure(o.measure);
    if (o.fg_hold_s > 0)
        gl_renderer_frame_gen_hold(o.fg_hold_soft, o.fg_hold_s);
    // The level in the outcome counts only when a sample was completed.
    if (o.sampled)
        dynres_apply_level(o.level);
}

namespace {

// Writes the members of a JSON object, such as "4":1.5,"5":3.0, for the levels whose way up is
// blocked, with the seconds left. It is a template because the two controllers have different
// state types, each with its own query. The buffer must hold 256 bytes.
template <typename S> void up_blocks(const S &s, double now, double (*blocked)(const S *, int, double), char *out)
{
    out[0] = '\0';
    if (!g_dynres.active)
        return;
    int used = 0;
    // Stopping at 232 keeps at least 24 bytes for the next entry; one like ,"16":12.5 takes 10.
    for (int l = s.floor; l <= s.ceiling && used < 232; ++l) {
        const double b = blocked(&s, l, now);
        if (b > 0)
            used += std::snprintf(out + used, size_t(256 - used), "%s\"%d\":%.1f", used ? "," : "", l, b);
    }
}

const char *text(const char *t)
{
    return t ? t : "";
}

} // namespace

extern "C" {

int psx_dynres_force(int level)
{
    if (!g_dynres.active)
        return -1;
    // The controller may settle on another level than the one asked for, so its answer is what the
    // renderer and the caller get.
    const int applied = g_dynres.rt_mode ? dynrt_force(&g_dynres.rt, level) : dynres_force(&g_dynres.ctl, level);
    dynres_apply_level(applied);
    return applied;
}

void psx_dynres_summary(int *enabled, int *level, int *floor, int *ceiling)
{
    GlDynresStats stats{};
    gl_renderer_dynres_stats(&stats);
    put(enabled, g_dynres.active ? 1 : 0);
    // Level and ceiling come from the renderer and are therefore reported while dynamic resolution
    // is off, too.
    put(level, static_cast<int>(stats.level));
    put(floor, g_dynres.active ? g_dynres.ctl.floor : 0);
    put(ceiling, static_cast<int>(stats.ceiling));
}

int psx_dynres_status_json(char *buf, int cap)
{
    GlDynresStats s{};
    gl_renderer_dynres_stats(&s);
    const int requested = wished() ? 1 : 0;
    const int ref = reference_lines();
    // One clock reading serves all the remaining times below, so they refer to the same instant.
    const double now = now_s();
    const int floor = g_dynres.active ? g_dynres.ctl.floor : 0;
    char blocks[256];
    // With a null buffer or no capacity, snprintf writes nothing and still returns the full
    // length. A result of cap or more means the text was cut.
    const size_t size = buf && cap > 0 ? static_cast<size_t>(cap) : 0;
    using u64 = unsigned long long;
    if (g_dynres.rt_mode) {
        const DynrtState &c = g_dynres.rt;
        up_blocks(c, now, dynrt_up_blocked_s, blocks);
        uint64_t costs[6];
        gl_renderer_render_thread_costs(costs);
        // Arguments must keep the order of the format's members. The casts to u64 match %llu where
        // uint64_t is another type, and a hold that has already ended prints as 0 rather than a
        // negative time.
        return std::snprintf(
            buf, size,
            "\"mode\":\"render_thread\",\"enabled\":%d,\"requested\":%d,\"ceiling\":%d,\"floor\":%d,\"level\":%d,"
            "\"internal_lines\":%d,\"forced\":%d,\"load\":%.3f,\"budget\":%.3f,\"bp_share\":%.3f,\"guest_hz\":%.2f,"
            "\"cpu_ms\":%.3f,\"gpu_ms\":%.3f,\"guest_bound\":%d,\"over\":%d,\"scaled_share\":%.3f,\"hold\":\"%s\","
            "\"hold_s\":%.2f,\"last_reason\":\"%s\",\"downs\":%llu,\"ups\":%llu,\"undos\":%llu,\"relapses\":%llu,"
            "\"windows\":%llu,\"held_windows\":%llu,\"guest_bound_windows\":%llu,\"thin_windows\":%llu,"
            "\"steps\":%llu,\"last_from\":%d,\"last_to\":%d,\"last_ms\":%.3f,\"frames_measured\":%llu,"
            "\"gpu_frames\":%llu,\"frames_dropped\":%llu,\"down_blocked_s\":%.1f,\"up_blocked\":{%s},"
            "\"fast_downs\":%llu,\"descent_armed\":%d",
            g_dynres.active ? 1 : 0, requested, s.ceiling, floor, s.level, ref * s.level, c.forced, c.load,
            1.0 - c.p.reserve, c.bp_share, c.guest_hz, g_dynres.rt_cpu_ms, g_dynres.rt_gpu_ms, c.guest_bound, c.over,
            c.scaled_share, text(g_dynres.last_reason), std::max(0.0, c.hold_until - now), text(c.reason), u64(c.downs),
            u64(c.ups), u64(c.undos), u64(c.relapses), u64(c.windows), u64(c.held_windows),
            u64(c.guest_bound_windows), u64(c.thin_windows), u64(s.steps), s.last_from, s.last_to, s.last_ms,
            u64(costs[0]), u64(costs[4]), u64(costs[5]), std::max(0.0, c.down_block_until - now), blocks,
            u64(c.fast_downs), c.descent_armed);
    }
    const DynresState &c = g_dynres.ctl;
    up_blocks(c, now, dynres_up_blocked_s, blocks);
    return std::snprintf(
        buf, size,
        "\"enabled\":%d,\"requested\":%d,\"ceiling\":%d,\"floor\":%d,\"level\":%d,\"internal_lines\":%d,\"forced\":%d,"
        "\"load\":%.3f,\"late\":%d,\"vblank_hz\":%.2f,\"scaled_share\":%.3f,\"hold\":\"%s\",\"hold_s\":%.2f,"
        "\"last_reason\":\"%s\",\"downs\":%llu,\"ups\":%llu,\"undos\":%llu,\"relapses\":%llu,\"windows\":%llu,"
        "\"held_windows\":%llu,\"steps\":%llu,\"deferred\":%llu,\"last_from\":%d,\"last_to\":%d,\"last_ms\":%.3f,"
        "\"last_interval_ms\":%.3f,\"last_prep_ms\":%.3f,\"last_seed_ms\":%.3f,\"last_rects_ms\":%.3f,"
        "\"last_wide_ms\":%.3f,\"hr_reallocs\":%llu,\"wide_reallocs\":%llu,\"step_cost_ms\":%.3f,"
        "\"down_blocked_s\":%.1f,\"up_blocked\":{%s}",
        g_dynres.active ? 1 : 0, requested, s.ceiling, floor, s.level, ref * s.level, c.forced, c.load, c.late,
        c.vblank_hz, c.scaled_share, text(g_dynres.last_reason), std::max(0.0, c.hold_until - now), text(c.reason),
        u64(c.downs), u64(c.ups), u64(c.undos), u64(c.relapses), u64(c.windows), u64(c.held_windows), u64(s.steps),
        u64(s.deferred), s.last_from, s.last_to, s.last_ms, g_dynres.step_interval_ms, s.last_prep_ms, s.last_seed_ms,
        s.last_rects_ms, s.last_wide_ms, u64(s.hr_reallocs), u64(s.wide_reallocs), c.step_cost_s * 1000.0,
        std::max(0.0, c.down_block_until - now), blocks);
}

int psx_debug_toggle_key(int, char *buf, int size)
{
    if (buf && size > 0)
        std::snprintf(buf, size_t(size), "%s", "unavailable (debug tools not built)");
    return 0;
}
}
