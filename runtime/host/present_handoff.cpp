// The presenter's hand-off. No OpenGL or Vulkan renderer presents in this
// build, so the software presenter does; the drive's loading and movie
// queries, the decoder's count and the drive's save-state boost are the
// devices'; the pads are sampled into the serial port by the host input
// layer. Window events are drained here: closing the window ends the run
// with exit code 0, a gamepad plugged in or out makes player 1's gamepad
// chosen again, and F5 and Shift+F5 save and load the quick slot.
#include "present_handoff.h"

#include "gamepad_bindings.h"
#include "host_message.h"
#include "input_config.h"
#include "pad_sampling.h"
#include "savestate_frontend.h"
#include "session_shutdown.h"
#include "core/exec/crash_report.h"
#include "title_defaults.h"
#include "devices/cdrom/cdrom.h"
#include "devices/mdec/mdec.h"
#include "devices/spu/spu_shadow.h"
#include "present/present_hooks.h"
#include "present/vblank_presenter.h"

#include <SDL.h>

#include <cstdlib>

namespace {

int drain_window_events()
{
    SDL_Event e;
    bool devices_changed = false;
    while (SDL_PollEvent(&e)) {
        if (e.type == SDL_QUIT) {
            psx_crash_trace_set_exit_origin("sdl_window_close");
            shutdown_runtime();
            std::exit(0);
        }
        devices_changed |= e.type == SDL_CONTROLLERDEVICEADDED || e.type == SDL_CONTROLLERDEVICEREMOVED;
        if (e.type == SDL_KEYDOWN)
            savestate_frontend_key(e.key);
    }
    if (devices_changed)
        refresh_player_devices();
    return 1;
}

// The SPU's float shadow as the display-timing report shows it.
void spu_hq_info(PresentSpuHqInfo *out)
{
    SpuShadowInfo info;
    spu_shadow_get_info(&info);
    out->enabled = static_cast<int>(info.enabled);
    out->proven = static_cast<int>(info.proven);
    out->reverts = info.reverts;
    out->correlation = info.correlation;
    out->level_ratio = info.level_ratio;
    out->gain = info.gain;
}

PresentHostHooks present_services()
{
    PresentHostHooks h = {};
    h.drain_events = drain_window_events;
    h.cdrom_boost_vblank = cdrom_savestate_boost_vblank;
    h.cdrom_load_in_progress = cdrom_load_in_progress;
    h.cdrom_cd_wait_active = cdrom_savestate_cd_wait_active;
    h.cdrom_data_read_active = cdrom_data_read_active;
    h.cdrom_xa_stream_active = cdrom_xa_stream_active;
    h.mdec_decode_count = mdec_get_decode_count;
    h.sample_pads = sample_pad_into_sio;
    h.hotkey_down = hotkey_shortcut_down;
    h.spu_hq_info = spu_hq_info;
    return h;
}

PresentSettings settings_from_startup()
{
    PresentSettings s;
    s.headless = g_headless;
    s.video_renderer = g_video_renderer;
    s.fullscreen = g_fullscreen;
    s.video_vsync = g_video_vsync;
    s.frame_interpolation = g_frame_interpolation;
    s.frame_interpolation_fps = g_frame_interpolation_fps;
    s.low_latency_input = g_low_latency_input;
    s.render_thread = g_render_thread;
    s.present_thread = g_present_thread;
    s.frame_generation = g_frame_generation;
    s.frame_generation_method = g_frame_generation_method;
    s.fast_forward_preference = g_fast_forward_preference;
    s.fast_forward_toggle_mode = g_fast_forward_toggle_mode;
    s.hotkey_pad_fast_forward = g_hotkey_pad_fast_forward;
    s.hotkey_pad_fast_forward_toggle = g_hotkey_pad_fast_forward_toggle;
    s.turbo_loads_enabled = g_turbo_loads_enabled;
    s.auto_skip_fmv = g_auto_skip_fmv;
    s.fmv_skip_no_xa = g_fmv_skip_no_xa;
    s.fmv_skip_no_xa_hold = g_fmv_skip_no_xa_hold;
    s.fmv_skip_total_table = static_cast<uint32_t>(g_fmv_skip_total_table);
    s.fmv_skip_movie_id = static_cast<uint32_t>(g_fmv_skip_movie_id);
    s.fmv_skip_end_total = static_cast<uint16_t>(g_fmv_skip_end_total);
    s.depth24_trailing_margin = g_video_depth24_trailing_margin;
    return s;
}

} // namespace

void startup_configure_presenter()
{
    present_configure(settings_from_startup());
    const PresentHostHooks services = present_services();
    present_host_hooks_install(&services);
}
