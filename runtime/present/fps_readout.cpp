// The FPS readout.
#include "fps_readout.h"

#include "present_cadence.h"
#include "present_hooks.h"
#include "present_internal.h"
#include "core/base/psx_env.h"
#include "core/time/video_timing.h"

#include <SDL.h>

#include <cstdio>
#include <string>

namespace {

constexpr uint64_t kReportMs = 1000;
constexpr size_t kTitleMax = 255;

// The members without initialisers start as false, zero or empty, both in the static object and in
// the FpsReadout{} of fps_readout_reset.
struct FpsReadout {
    int enabled = -1;   // -1 until the environment decided it
    int telemetry = -1; // the line on standard error, asked for by the environment
    bool started;     // the baselines are taken
    uint64_t start_ms;
    uint64_t start_frames;
    bool title_saved;
    std::string base_title;
};

FpsReadout s_fps;

// Both values are taken together, so frames and time in the next report cover the same span.
void take_baselines()
{
    s_fps.started = true;
    s_fps.start_ms = psx_host_mono_ms();
    s_fps.start_frames = s_frame_count;
}

// The display's rate: the interpolation rate, else the panel's, while frame
// interpolation presents through OpenGL; 0 otherwise.
double display_rate()
{
    if (!g_present_config.frame_interpolation || !g_present_config.gl_active)
        return 0.0;
    const int interpolated = g_present_config.frame_interpolation_fps;
    return interpolated > 0 ? interpolated : g_host_refresh_hz.load();
}

void set_title(double game, double speed, double display)
{
    SDL_Window *window = g_present_window.window;
    if (!window)
        return;
    char title[kTitleMax + 1];
    int n = display > 0.0 ? std::snprintf(title, sizeof title, "%s  [Game %.0f fps %.2fx | Display %.0f fps]",
                                          s_fps.base_title.c_str(), game, speed, display)
                          : std::snprintf(title, sizeof title, "%s  [Game %.0f fps %.2fx]", s_fps.base_title.c_str(),
                                          game, speed);
    double fps = 0.0;
    uint32_t hitches = 0, max_us = 0;
    g_present_host.present_cadence(1000, &fps, &hitches, &max_us);
    // snprintf returns the length it wanted, so a value beyond the buffer means the title was cut
    // short and there is no room to append.
    if (n >= 0 && static_cast<size_t>(n) < sizeof title)
        std::snprintf(title + n, sizeof title - static_cast<size_t>(n), " [Present %.1f fps, %u hitch, max %u ms]",
                      fps, hitches, max_us / 1000);
    SDL_SetWindowTitle(window, title);
}

// The readout also goes to standard error only when PSX_FPS_TELEMETRY asks
// for it; the hotkey alone shows it on screen.
bool telemetry_asked()
{
    // The environment is read once; later calls use the stored answer until fps_readout_reset.
    if (s_fps.telemetry < 0)
        s_fps.telemetry = psx_env_flag("PSX_FPS_TELEMETRY", PSX_ENV_SET_NOT_ZERO) ? 1 : 0;
    return s_fps.telemetry == 1;
}

void report(uint64_t elapsed_ms)
{
    const uint64_t frames = s_frame_count - s_fps.start_frames;
    // Divides by the measured time rather than a nominal second: 60 frames in 1003 ms give 59.8
    // fps. The caller passes at least kReportMs, so the divisor is not 0.
    const double game = static_cast<double>(frames) * 1000.0 / static_cast<double>(elapsed_ms);
    // 1.00x is the full rate of the video standard, so 119.9 fps gives 2.00x when it is not PAL.
    const double speed = game / (psx_video_timing_is_pal() ? 50.0 : 59.94);
    const double display = display_rate();
    if (!g_present_config.headless) {
        set_title(game, speed, display);
        char status[64];
        if (display > 0.0)
            std::snprintf(status, sizeof status, "Game %.0f FPS  %.2fx | Display %.0f FPS", game, speed, display);
        else
            std::snprintf(status, sizeof status, "Game %.0f FPS  %.2fx", game, speed);
        g_present_host.osd_status(status);
    }
    if (telemetry_asked()) {
        // The frame number is the running total, not the count of this report.
        std::fprintf(stderr, "[FPS] game: %.1f fps (%.2fx) | frames: %llu\n", game, speed,
                     static_cast<unsigned long long>(s_frame_count));
        std::fflush(stderr);
    }
    take_baselines();
}

} // namespace

bool fps_readout_enabled()
{
    // The environment only supplies the first value; fps_readout_set_enabled overrides it.
    if (s_fps.enabled < 0)
        s_fps.enabled = psx_env_flag("PSX_FPS_TELEMETRY", PSX_ENV_SET_NOT_ZERO) ? 1 : 0;
    return s_fps.enabled == 1;
}

void fps_readout_set_enabled(bool on)
{
    s_fps.enabled = on ? 1 : 0;
    // Forces new baselines, so time spent switched off is not averaged into the next report.
    s_fps.started = false;
}

void fps_readout_restore_title()
{
    if (s_fps.title_saved && g_present_window.window)
        SDL_SetWindowTitle(g_present_window.window, s_fps.base_title.c_str());
    // Forgetting the title afterwards lets the next baseline capture whatever title the window has
    // by then.
    fps_readout_forget_title();
}

void fps_readout_forget_title()
{
    s_fps.title_saved = false;
    s_fps.base_title.clear();
}

void fps_readout_vblank()
{
    if (!fps_readout_enabled())
        return;
    if (!s_fps.started) {
        take_baselines();
        // The title is saved before the first report decorates it. A restart keeps the saved one,
        // as reading the window again would take the old readout into the base title.
        if (g_present_window.window && !s_fps.title_saved) {
            const char *title = SDL_GetWindowTitle(g_present_window.window);
            s_fps.base_title = title ? title : "";
            s_fps.title_saved = true;
        }
        // The first vblank only sets the baselines; there is no span to report yet.
        return;
    }
    const uint64_t elapsed = psx_host_mono_ms() - s_fps.start_ms;
    if (elapsed >= kReportMs)
        report(elapsed);
}

void fps_readout_restart()
{
    // The enabled state and the saved title stay, unlike in fps_readout_reset.
    s_fps.started = false;
}

void fps_readout_reset()
{
    // Also drops the saved title without putting it back on the window, so
    // fps_readout_restore_title has to run first if the plain title is wanted.
    s_fps = FpsReadout{};
}
