// The live video settings and the window mode.
#include "live_video.h"

#include "internal_resolution.h"
#include "video_hooks.h"
#include "config/user_settings.h"
#include "core/base/psx_env.h"
#include "host/common/host_settings.h"
#include "present/vblank_presenter.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>

// Applies video settings to a running session, tells the caller what still needs a restart, and
// switches the window between windowed, borderless and exclusive fullscreen. psx_video_apply_live
// compares the wanted settings with psx_video_current, sends each changed group to its own step,
// saves the menu's values and returns restart bits. The first psx_video_current call keeps a
// snapshot in g_video_boot, against which later restart checks are made. The window, its saved
// windowed state and the last applied resolution live in s_live, which video_attach_window must
// give a window before mode changes can work.
PsxHostVideoSettings g_video_boot = {};
bool g_video_boot_valid = false;

namespace {

// Added to the restart bits when netplay held a change back, so it must not share a bit with them.
constexpr unsigned kRestartNetplayDeferred = 0x8u;

// The applied resolution pair is guarded by the mutex and the two flags are atomic. The window,
// its saved state and settings_saved have no protection, so they must not be used from several
// threads at once.
struct LiveVideo {
    SDL_Window *window = nullptr;
    PsxWindowFullscreen fullscreen{0, 0, 0, 0, 0, 0, 1, 1, 1};
    std::mutex applied_mutex;
    int applied_ir = 0;
    int applied_ss = 1000;
    std::atomic<uint8_t> live_capable{0};
    std::atomic<uint8_t> live_failed{0};
    bool settings_saved = true;
};

LiveVideo s_live;

// The vsync the callers see: the player's, not a mod's forced one.
int reported_vsync()
{
    // While a mod's baseline is captured, g_video_vsync may hold the mod's value and the player's
    // choice is in the baseline.
    return g_mod_owned_baseline.captured ? g_mod_owned_baseline.vsync : g_video_vsync;
}

// The presenter reads the window mode, vsync and frame generation from its
// own settings every vblank.
void tell_presenter()
{
    // Starts from the presenter's present settings so that the fields not set here keep their
    // values.
    PresentSettings s = present_settings();
    s.fullscreen = s_live.fullscreen.mode;
    s.video_vsync = g_video_vsync;
    s.frame_generation = g_frame_generation;
    s.video_scale = g_video_scale;
    present_configure(s);
}

// The presenter must have the new mode and vsync before the cadence is applied; the log comes last
// to show the outcome.
void cadence_changed()
{
    tell_presenter();
    g_video_host.apply_present_cadence();
    g_video_host.log_present_cadence();
}

void apply_vsync(int vsync)
{
    if (vsync < -1 || vsync > 2)
        return;
    g_video_vsync = vsync;
    // Written to the baseline too, so reported_vsync returns the player's new choice whether or
    // not a mod's baseline is captured.
    g_mod_owned_baseline.vsync = vsync;
    cadence_changed();
}

void apply_resolution(const PsxHostVideoSettings &want)
{
    // The resolution is unchanged or not named, so supersampling alone is applied. Passing the
    // stored value on matters with dynamic resolution: a stored 1080 is reported as -2, and using
    // that -2 would overwrite the 1080.
    if (want.internal_resolution == 0 || want.internal_resolution == (g_video_dynres ? -2 : g_video_internal_res)) {
        video_resolution_apply_live(g_video_internal_res, g_video_dynres, want.supersample_milli);
        return;
    }
    video_resolution_apply_live(want.internal_resolution, want.internal_resolution == -2, want.supersample_milli);
}

void apply_frame_generation(const PsxHostVideoSettings &want)
{
    // Without OpenGL presenting the flag keeps its old value, so psx_video_current goes on
    // reporting what is in force.
    if (!g_video_host.gl_presenting())
        return;
    g_frame_generation = want.frame_generation != 0;
    tell_presenter();
    g_video_host.gl_set_frame_generation(g_frame_generation ? 1 : 0);
}

// The [video] values the menu changes go back to settings.toml. A file that
// exists but does not parse is left alone (a save would drop its other
// contents); a failed load or save is reported and the live changes stay.
void persist(const PsxHostVideoSettings &want)
{
    if (g_overlay_settings_path.empty())
        return;
    // The file is loaded first so that settings outside this group survive the save.
    VelmorantV4::UserSettings u = VelmorantV4::load_user_settings(g_overlay_settings_path);
    if (u.parse_failed) {
        s_live.settings_saved = false;
        std::fprintf(stderr, "velmorant: video settings not saved: %s could not be read\n",
                     g_overlay_settings_path.c_str());
        return;
    }
    u.has_fullscreen = u.has_frame_generation = u.has_vsync = u.has_renderer = true;
    u.has_render_thread = u.has_present_thread = true;
    u.fullscreen = want.fullscreen;
    u.frame_generation = want.frame_generation != 0;
    u.vsync = want.vsync;
    u.renderer = want.renderer;
    u.render_thread = want.render_thread != 0;
    u.present_thread = want.present_thread != 0;
    s_live.settings_saved = VelmorantV4::save_user_settings(g_overlay_settings_path, u);
    if (!s_live.settings_saved)
        std::fprintf(stderr, "velmorant: video settings not saved: writing %s failed\n",
                     g_overlay_settings_path.c_str());
}

unsigned restart_bits(const PsxHostVideoSettings &want)
{
    // The resolution is compared with what was last applied, the rest with the boot snapshot. A
    // resolution already changed live therefore does not ask for a restart.
    PsxHostVideoSettings reference = g_video_boot;
    {
        std::lock_guard<std::mutex> lock(s_live.applied_mutex);
        reference.internal_resolution = s_live.applied_ir;
        reference.supersample_milli = s_live.applied_ss;
    }
    return psx_host_video_restart_bits_backend(&reference, &want, 0);
}

} // namespace

// Also drops the geometry saved for an earlier window, so that it is not restored onto this one.
void video_attach_window(SDL_Window *window)
{
    s_live.window = window;
    s_live.fullscreen = {0, 0, 0, 0, 0, 0, 1, 1, 1};
}

SDL_Window *video_session_window()
{
    return s_live.window;
}

PsxWindowFullscreen video_window_fullscreen()
{
    return s_live.fullscreen;
}

// Asks afresh and stores the answer, which psx_video_resolution_applied later reads without
// calling the renderer.
bool video_refresh_live_capable()
{
    const VideoHostHooks &h = g_video_host;
    const bool capable = h.gl_presenting() && g_video_renderer == 1 && h.gl_internal_scale_live_capable();
    s_live.live_capable = capable ? 1 : 0;
    return capable;
}

void video_record_applied_resolution(int ir, int ss)
{
    // Both values change under one lock, so a reader cannot see a new resolution with an old
    // supersampling factor.
    std::lock_guard<std::mutex> lock(s_live.applied_mutex);
    s_live.applied_ir = ir;
    s_live.applied_ss = ss;
}

void video_presenter_sync()
{
    tell_presenter();
}

void video_set_live_failed(bool failed)
{
    s_live.live_failed = failed ? 1 : 0;
}

bool video_settings_saved()
{
    return s_live.settings_saved;
}

// Clears the boot snapshot, so the next psx_video_current call takes a new one. The attached
// window is kept.
void video_live_reset()
{
    g_video_boot = {};
    g_video_boot_valid = false;
    video_record_applied_resolution(0, 1000);
    s_live.live_capable = s_live.live_failed = 0;
    s_live.settings_saved = true;
    s_live.fullscreen = {0, 0, 0, 0, 0, 0, 1, 1, 1};
}

extern "C" {

// Besides filling out, the first call records the boot snapshot and the applied resolution. A null
// out returns before either happens.
void psx_video_current(PsxHostVideoSettings *out)
{
    if (!out)
        return;
    PsxHostVideoSettings r{};
    r.fullscreen = s_live.fullscreen.mode;
    r.frame_generation = g_frame_generation ? 1 : 0;
    r.renderer = g_video_renderer;
    r.vsync = reported_vsync();
    r.internal_resolution = g_video_dynres ? -2 : g_video_internal_res;
    // After the snapshot this stays the scale at boot, even when the live scale has changed since.
    r.window_scale = g_video_boot_valid ? g_video_boot.window_scale : g_video_scale;
    r.render_thread = g_render_thread ? 1 : 0;
    r.present_thread = g_present_thread ? 1 : 0;
    r.supersample_milli = g_video_ss_milli;
    *out = r;
    video_refresh_live_capable();
    if (g_video_boot_valid)
        return;
    g_video_boot = r;
    g_video_boot_valid = true;
    video_record_applied_resolution(r.internal_resolution, r.supersample_milli);
}

unsigned psx_video_apply_live(const PsxHostVideoSettings *want)
{
    if (!want)
        return 0;
    PsxHostVideoSettings current{};
    // Must come before the changes: on a first call it takes the boot snapshot that restart_bits
    // compares with.
    psx_video_current(&current);
    uint32_t changes = psx_host_video_live_changes(&current, want);
    unsigned deferred = 0;
    if (g_video_host.netplay_active()) {
        const uint32_t allowed = PSX_VIDEO_LIVE_FULLSCREEN | PSX_VIDEO_LIVE_VSYNC;
        // A netplay session accepts fullscreen and vsync changes; others are masked out here and
        // reported through the deferred bit.
        if (changes & ~allowed)
            deferred = kRestartNetplayDeferred;
        changes &= allowed;
    }
    // The cadence is refreshed only after the mode change has succeeded.
    if ((changes & PSX_VIDEO_LIVE_FULLSCREEN) && psx_window_fullscreen_set(s_live.window, want->fullscreen) == 0)
        cadence_changed();
    if (changes & PSX_VIDEO_LIVE_VSYNC)
        apply_vsync(want->vsync);
    if (changes & PSX_VIDEO_LIVE_RESOLUTION)
        apply_resolution(*want);
    if (changes & PSX_VIDEO_LIVE_FRAME_GENERATION)
        apply_frame_generation(*want);
    // Saves the wanted values, including those deferred or refused above.
    persist(*want);
    return restart_bits(*want) | deferred;
}

void psx_video_resolution_applied(int *ir, int *ss, int *live_capable, int *restart_pending)
{
    {
        std::lock_guard<std::mutex> lock(s_live.applied_mutex);
        if (ir)
            *ir = s_live.applied_ir;
        if (ss)
            *ss = s_live.applied_ss;
    }
    if (live_capable)
        *live_capable = s_live.live_capable.load();
    if (restart_pending)
        *restart_pending = s_live.live_failed.load();
}

// Null pointers are skipped, and without a window the sizes are 0. The window size is in window
// units and the drawable size in pixels, so the two can differ on a high-DPI display.
void psx_video_resolution_info(int *ir_request, int *reference_lines, int *requested_scale, int *hidpi_window,
                               int *window_w, int *window_h, int *drawable_w, int *drawable_h)
{
    const int request = effective_internal_resolution();
    SDL_Window *window = s_live.window;
    int ww = 0, wh = 0, dw = 0, dh = 0;
    if (window) {
        SDL_GetWindowSize(window, &ww, &wh);
        SDL_GL_GetDrawableSize(window, &dw, &dh);
    }
    if (ir_request)
        *ir_request = request == -2 ? -1 : request;
    if (reference_lines)
        *reference_lines = g_video_ref_lines > 0 ? g_video_ref_lines : 240;
    if (requested_scale)
        *requested_scale = g_video_boot_valid ? g_video_boot.window_scale : g_video_scale;
    if (hidpi_window)
        *hidpi_window = window && (SDL_GetWindowFlags(window) & SDL_WINDOW_ALLOW_HIGHDPI) ? 1 : 0;
    if (window_w)
        *window_w = ww;
    if (window_h)
        *window_h = wh;
    if (drawable_w)
        *drawable_w = dw;
    if (drawable_h)
        *drawable_h = dh;
}

} // extern "C"

// ---- The window mode ----

bool exclusive_refresh_acceptable(int w, int h, double rate_hz, int desktop_w, int desktop_h, double requested_hz)
{
    // Demands the desktop's size and a rate within 0.2 percent: for 60 Hz the margin is 0.12, so
    // 59.94 passes and 59 does not.
    return w == desktop_w && h == desktop_h && std::fabs(rate_hz - requested_hz) <= 0.002 * requested_hz;
}

namespace {

// Lets the window system settle after a restore.
void sync_window()
{
    // The first pump handles waiting events, and the second picks up what the window system sent
    // during the short delay. SDL wants this on the thread that set up video.
    SDL_PumpEvents();
    SDL_Delay(1);
    SDL_PumpEvents();
}

void save_windowed_state(SDL_Window *window)
{
    PsxWindowFullscreen &f = s_live.fullscreen;
    const Uint32 flags = SDL_GetWindowFlags(window);
    f.maximized = (flags & SDL_WINDOW_MAXIMIZED) ? 1 : 0;
    f.bordered = (flags & SDL_WINDOW_BORDERLESS) ? 0 : 1;
    f.resizable = (flags & SDL_WINDOW_RESIZABLE) ? 1 : 0;
    // A maximized window is restored before it is measured, otherwise the maximized size would be
    // saved as the normal one. The flag lets restore_windowed maximize it again.
    if (f.maximized) {
        SDL_RestoreWindow(window);
        sync_window();
    }
    SDL_GetWindowPosition(window, &f.x, &f.y);
    SDL_GetWindowSize(window, &f.w, &f.h);
    f.cursor_visible = SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE ? 1 : 0;
}

// PSX_EXCLUSIVE_REFRESH_HZ, 30..1000; 0 when unset or outside.
int exclusive_refresh_request()
{
    static PsxEnvNumber s_hz = PSX_ENV_NUMBER("PSX_EXCLUSIVE_REFRESH_HZ", 0);
    const int64_t hz = psx_env_number(&s_hz);
    return hz >= 30 && hz <= 1000 ? static_cast<int>(hz) : 0;
}

// The exclusive mode: the closest to the desktop's, or the requested
// refresh rate at the desktop size when a mode matches it closely.
bool choose_exclusive_mode(int display, SDL_DisplayMode *out)
{
    SDL_DisplayMode desktop{};
    // SDL returns null when no mode is large enough, and that fails the whole choice.
    if (SDL_GetDesktopDisplayMode(display, &desktop) != 0 || !SDL_GetClosestDisplayMode(display, &desktop, out))
        return false;
    const int hz = exclusive_refresh_request();
    if (hz == 0)
        return true;
    SDL_DisplayMode want = desktop, closest{};
    want.refresh_rate = hz;
    // SDL may answer with another rate or size, hence the check. When it fails, the mode closest
    // to the desktop stays in out and the call still succeeds.
    if (SDL_GetClosestDisplayMode(display, &want, &closest) &&
        exclusive_refresh_acceptable(closest.w, closest.h, closest.refresh_rate, desktop.w, desktop.h, hz))
        *out = closest;
    return true;
}

// Mode 1 is an ordinary window without a border, laid over the display's bounds, not an SDL
// fullscreen mode.
void enter_borderless(SDL_Window *window, const SDL_Rect &bounds)
{
    SDL_SetWindowBordered(window, SDL_FALSE);
    SDL_SetWindowResizable(window, SDL_FALSE);
    SDL_SetWindowPosition(window, bounds.x, bounds.y);
    SDL_SetWindowSize(window, bounds.w, bounds.h);
    sync_window();
    s_live.fullscreen.mode = 1;
    SDL_ShowCursor(SDL_DISABLE);
}

// Serves both modes 0 and 2: the windowed geometry is put back first, and exclusive fullscreen is
// then entered from it.
int restore_windowed(SDL_Window *window, int mode)
{
    const PsxWindowFullscreen &f = s_live.fullscreen;
    SDL_SetWindowBordered(window, f.bordered ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowResizable(window, f.resizable ? SDL_TRUE : SDL_FALSE);
    // A size of 0 means none was saved, so the window keeps its current size.
    if (f.w > 0 && f.h > 0)
        SDL_SetWindowSize(window, f.w, f.h);
    SDL_SetWindowPosition(window, f.x, f.y);
    if (mode == 2 && SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN) != 0)
        return -1;
    // Done after size and position, so the normal geometry is in place beneath the maximized
    // state.
    if (mode == 0 && f.maximized)
        SDL_MaximizeWindow(window);
    s_live.fullscreen.mode = mode;
    SDL_ShowCursor(mode == 0 && f.cursor_visible ? SDL_ENABLE : SDL_DISABLE);
    return 0;
}

} // namespace

extern "C" int psx_window_fullscreen_set(SDL_Window *window, int mode)
{
    if (mode < 0 || mode >= 3 || !window)
        return -1;
    if (mode == s_live.fullscreen.mode)
        return 0;
    // Saved only when leaving windowed mode. Going from borderless to exclusive must not replace
    // the windowed geometry with the fullscreen one.
    if (s_live.fullscreen.mode == 0)
        save_windowed_state(window);
    const int display = SDL_GetWindowDisplayIndex(window);
    SDL_Rect bounds{};
    SDL_DisplayMode exclusive{};
    // The display's bounds or mode are settled before the current mode is left, so a failed query
    // does not drop the window out of it.
    if (display < 0 || (mode == 1 && SDL_GetDisplayBounds(display, &bounds) != 0) ||
        (mode == 2 && !choose_exclusive_mode(display, &exclusive)))
        return -1;
    // SDL fullscreen is left first, whatever the new mode. The exclusive display mode has to be
    // set before restore_windowed enters fullscreen, which uses it.
    if (SDL_SetWindowFullscreen(window, 0) != 0 ||
        (mode == 2 && SDL_SetWindowDisplayMode(window, &exclusive) != 0))
        return -1;
    SDL_RestoreWindow(window);
    sync_window();
    if (mode == 1) {
        enter_borderless(window, bounds);
        return 0;
    }
    return restore_windowed(window, mode);
}

// ---- Window size and telemetry ----

extern "C" void clamp_window_aspect(int *width, int *height, int num, int den)
{
    // The incoming height is ignored and recomputed from the width and the aspect ratio. A width
    // of 0 or less asks for a default size.
    if (!width || !height)
        return;
    if (num < 1 || den < 1) {
        num = 4;
        den = 3;
    }
    int uw = 0, uh = 0;
    const bool bounds = g_video_host.display_usable_bounds(&uw, &uh) && uw > 0;
    int w = *width;
    if (w > 0) {
        w = std::max(w, 640);
    } else if (bounds && uh > 0) {
        // The default is a multiple of 240 lines, at least two: with 1440 usable lines k is 4,
        // which gives 960 lines and a width of 1280 at 4:3.
        const int k = std::max(uh / 360, 2);
        w = std::max(640, num * k * 240 / den);
    } else {
        w = std::max(640, num * 480 / den);
    }
    if (bounds && uh > 0) {
        w = std::min(w, uw);
        // Too tall, so the width is derived from the height. At 4:3 with 1040 usable lines, 1920
        // becomes 1386 and the height 1039. This may go below the 640 minimum.
        if (den * w / num > uh)
            w = num * uh / den;
    }
    *width = w;
    *height = den * w / num;
}

// Returns 1 once the size has been requested; the window system may still settle on another one.
extern "C" int psx_debug_window_size(int w, int h)
{
    if (!s_live.window || w < 64 || w > 16384 || h < 64 || h > 16384)
        return 0;
    SDL_SetWindowSize(s_live.window, w, h);
    return 1;
}

extern "C" void psx_video_config_telemetry(int out[5])
{
    if (!out)
        return;
    const int request = effective_internal_resolution();
    // 2 while OpenGL is presenting, 1 with just a window, 0 with neither.
    out[0] = g_video_host.gl_presenting() ? 2 : s_live.window ? 1 : 0;
    out[1] = request == -2 ? -1 : request;
    out[2] = g_video_aspect_num;
    out[3] = g_video_aspect_den;
    // Cross-multiplied to test for 4:3 without division: 16:9 gives 48 against 36, so it differs,
    // while 8:6 gives 24 on both sides.
    out[4] = 3 * g_video_aspect_num != 4 * g_video_aspect_den && !g_ws_engaged ? 1 : 0;
}
