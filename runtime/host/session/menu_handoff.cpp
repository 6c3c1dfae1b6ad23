// The menu layer's host services.
#include "menu_handoff.h"

#include "boot_report.h"
#include "netplay_session.h"
#include "session_shutdown.h"
#include "core/exec/crash_report.h"
#include "host/audio/audio_output.h"
#include "host/bindings/gamepad_bindings.h"
#include "host/bindings/input_hooks.h"
#include "host/bindings/keybinds.h"
#include "host/bindings/local_mouse.h"
#include "host/common/host_settings.h"
#include "host/input/input_config.h"
#include "host/video/internal_resolution.h"
#include "host/video/live_video.h"
#include "host/input/pad_hotkeys.h"
#include "menu/disc_menu.h"
#include "menu/disc_tray.h"
#include "menu/host_osd.h"
#include "menu/host_volume.h"
#include "menu/menu_hooks.h"
#include "menu/savestate_frontend.h"
#include "mods/mod_runtime.h"

#include <SDL.h>

#include <cstdlib>

namespace {

constexpr int kPlayer1 = 1;
constexpr uint16_t kNothingHeld = 0xFFFF;

// Closing the window ends the run: 0, or 1 after a disc that could not
// start.
void window_closed()
{
    psx_crash_trace_set_exit_origin("sdl_window_close");
    shutdown_runtime();
    std::exit(boot_report_stopped() ? 1 : 0);
}

int player_gamepad_instance()
{
    return g_players[0].gamepad ? g_players[0].instance_id : -1;
}

void close_player_gamepad()
{
    close_player(g_players[0]);
}

int player_key_bound(int scancode)
{
    return psx_keybinds_code_bound(kPlayer1, scancode);
}

int player_keys_pad_word(const uint8_t *keyboard)
{
    const int word = psx_keybinds_pad_word(keyboard, kPlayer1);
    return word < 0 ? kNothingHeld : word;
}

void audio_resync()
{
    g_audio_cycle_resync = 1;
}

void open_disc_menu()
{
    psx_runtime_menu_open();
}

int window_exists()
{
    return video_session_window() != nullptr;
}

int window_fullscreen_mode()
{
    return video_window_fullscreen().mode;
}

int configured_fullscreen_mode()
{
    return g_fullscreen;
}

int window_fullscreen_set(int mode)
{
    return psx_window_fullscreen_set(video_session_window(), mode);
}

} // namespace

void startup_configure_menu_host()
{
    MenuHostHooks h{};
    h.local_mouse_event = psx_local_mouse_event;
    h.local_mouse_reset = psx_local_mouse_reset;
    h.window_closed = window_closed;
    h.netplay_soft_exit = netplay_soft_exit;
    h.refresh_player_devices = refresh_player_devices;
    h.player_gamepad_instance = player_gamepad_instance;
    h.close_player_gamepad = close_player_gamepad;
    h.player_key_bound = player_key_bound;
    h.player_keys_pad_word = player_keys_pad_word;
    h.host_keys = psx_keybinds_host_keys;
    h.audio_resync = audio_resync;
    h.projection_reset_session = psx_projection_reset_session;
    h.mod_savestate_loaded = mod_runtime_on_savestate_loaded;
    h.runtime_menu_open = psx_runtime_menu_open;
    h.disc_tray_cycle = psx_disc_tray_cycle;
    h.window_exists = window_exists;
    h.window_fullscreen_mode = window_fullscreen_mode;
    h.configured_fullscreen_mode = configured_fullscreen_mode;
    h.window_fullscreen_set = window_fullscreen_set;
    h.scanlines_get = psx_video_get_scanlines;
    h.scanlines_set = psx_video_set_scanlines;
    h.netplay_is_host = psx_netplay_is_host;
    h.netplay_request_save = psx_netplay_request_save;
    h.netplay_request_load = psx_netplay_request_load;
    menu_host_hooks_install(&h);
    PadInputHooks input{};
    input.savestate_input_guard_active = savestate_input_guard_active;
    input.osd_push = host_osd_push;
    pad_input_hooks_install(&input);
    PadHotkeyHooks pad{};
    pad.runtime_menu_open = open_disc_menu;
    pad_hotkey_hooks_install(&pad);
    psx_audio_set_volume_source(host_volume_get);
}
