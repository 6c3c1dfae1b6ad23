// The host pause loop (see host_pause.h). No input sink takes the window's
// events in this build, so they are dropped, except a close.
#include "host_pause.h"

#include "rewind_frontend.h"
#include "session_shutdown.h"
#include "core/exec/crash_report.h"
#include "core/exec/freeze_watchdog.h"
#include "core/exec/host_hooks.h"
#include "core/time/cycles.h"
#include "host/audio/audio_output.h"
#include "host/bindings/local_mouse.h"
#include "host/video/live_video.h"
#include "mods/mod_runtime.h"
#include "present/vblank_presenter.h"

#include <SDL.h>

#include <cstdlib>

namespace {

constexpr Uint32 kWindowTurnMs = 8;
constexpr Uint32 kHeadlessTurnMs = 1;

void drain_window_events()
{
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (e.type == SDL_QUIT) {
            psx_crash_trace_set_exit_origin("sdl_window_close");
            shutdown_runtime();
            std::exit(0);
        }
    }
}

void set_paused(bool paused)
{
    freeze_heartbeat_set_paused(paused ? 1 : 0);
    if (sdl_audio_device)
        psx_sdl_audio_set_paused(sdl_audio_device, paused ? 1 : 0);
}

} // namespace

void host_pause_loop()
{
    if (psx_host_pause_depth() <= 0)
        return;
    const bool window = video_session_window() != nullptr;
    psx_local_mouse_reset();
    set_paused(true);
    while (psx_host_pause_depth() > 0) {
        g_psx_host.debug_poll();
        if (window) {
            drain_window_events();
            rewind_pause_present();
        }
        starvation_watchdog_heartbeat();
        SDL_Delay(window ? kWindowTurnMs : kHeadlessTurnMs);
    }
    set_paused(false);
    present_session_reset(); // pacing and presentation start afresh after the stall
    psx_local_mouse_reset();
}
