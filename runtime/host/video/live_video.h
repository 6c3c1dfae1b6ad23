// The live video settings: the record the in-game menu and the debug server
// read and change (window mode, frame generation, renderer, internal
// resolution, threads, supersampling, vsync), what a change applies at once
// and what needs a relaunch, the [video] write-back to settings.toml, the
// window mode switch (windowed, borderless, exclusive), the initial window
// size and the video telemetry. Main thread only, except the applied
// internal-resolution pair, which the debug server reads under its mutex.
#pragma once
#include "core/base/host_video_settings.h"

#include <stdint.h>

struct SDL_Window;

// The window mode and the windowed state saved when the window last left
// windowed mode.
struct PsxWindowFullscreen {
    int32_t mode; // 0 windowed, 1 borderless, 2 exclusive
    int32_t x, y, w, h;
    uint8_t maximized, bordered, resizable, cursor_visible;
};

extern PsxHostVideoSettings g_video_boot;
extern bool g_video_boot_valid;

extern "C" {
void psx_video_current(PsxHostVideoSettings *out);
// The restart bits: 0x1 renderer, 0x2 window scale or a refused resolution
// change, 0x4 threads, 0x8 a change withheld while netplay runs.
unsigned psx_video_apply_live(const PsxHostVideoSettings *want);
void psx_video_resolution_applied(int *ir, int *ss, int *live_capable, int *restart_pending);
void psx_video_resolution_info(int *ir_request, int *reference_lines, int *requested_scale, int *hidpi_window,
                               int *window_w, int *window_h, int *drawable_w, int *drawable_h);
// 0 on success or when the mode is current, -1 on failure (mode unchanged).
int psx_window_fullscreen_set(SDL_Window *window, int mode);
// The initial window size at the display aspect (4:3 when the aspect is
// not positive), fitted to the primary display's usable area.
void clamp_window_aspect(int *width, int *height, int aspect_num, int aspect_den);
int psx_debug_window_size(int w, int h);
void psx_video_config_telemetry(int out[5]);
}

// The session's window (null when headless); start-up attaches it with the
// windowed state it was created with (bordered, resizable, cursor visible).
void video_attach_window(SDL_Window *window);
SDL_Window *video_session_window();
// The stored window mode and its saved windowed state.
PsxWindowFullscreen video_window_fullscreen();

// Whether an exclusive mode at rate_hz and size w x h stands in for the
// requested refresh rate at the desktop size: same size, rate within 0.2 %.
bool exclusive_refresh_acceptable(int w, int h, double rate_hz, int desktop_w, int desktop_h, double requested_hz);

// The live internal-resolution bookkeeping the resolution module shares.
bool video_refresh_live_capable();
void video_record_applied_resolution(int ir, int ss);
void video_set_live_failed(bool failed);
// Hands the window mode, vsync, frame generation and internal scale in
// force to the presenter, which reads its own copy every vblank.
void video_presenter_sync();
// Whether the last settings.toml write-back succeeded (true before any).
bool video_settings_saved();
// Forgets the boot copy and the applied pair, and the window mode (tests).
void video_live_reset();
