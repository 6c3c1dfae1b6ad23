// The menu layer's host services.
#include "menu_handoff.h"

#include "boot_report.h"
#include "netplay_session.h"
#include "session_shutdown.h"
#include "core/exec/crash_report.h"
#include "core/exec/scheduler.h"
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
#include "host/media/bios_disc_location.h"
#include "menu/disc_menu.h"
#include "menu/disc_tray.h"
#include "menu/host_osd.h"
#include "menu/host_volume.h"
#include "menu/menu_hooks.h"
#include "menu/savestate_frontend.h"
#include "mods/host_hook_layer.h"
#include "mods/mod_runtime.h"
#include "mods/pad_ext.h"
#include "mods/projection.h"
#include "platform/relaunch.h"

#include <SDL.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kPlayer1 = 1;
// Pad words are active low: a set bit is a released button, so all ones means no button is down.
constexpr uint16_t kNothingHeld = 0xFFFF;

// The arguments the program was started with, for its relaunch.
struct ProgramArguments {
    int argc = 0;
    // Borrowed, not copied: the array and its strings must stay valid until a relaunch, as those
    // given to main do.
    char **argv = nullptr;
};
ProgramArguments s_arguments;

// Closing the window ends the run: 0, or 1 after a disc that could not
// start.
void window_closed()
{
    // The origin is recorded before the shutdown, so the exit is already attributed while the
    // runtime is being torn down.
    psx_crash_trace_set_exit_origin("sdl_window_close");
    shutdown_runtime();
    // boot_report_stopped needs a mounted disc as well as a stopped boot, so closing the window on
    // a console idling with an empty drive still ends with 0.
    std::exit(boot_report_stopped() ? 1 : 0);
}

int player_gamepad_instance()
{
    // The stored id counts only while a gamepad is open. SDL instance ids are never negative, so
    // -1 matches no device.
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
    // A negative answer becomes a word with no button down. The result is an int, so -1 from the
    // bindings comes back as 65535 and callers never see a negative value.
    return word < 0 ? kNothingHeld : word;
}

void audio_resync()
{
    // Only raises a flag; the resync itself is left to the code that reads it.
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
    // The mode the window is in now, which can differ from the configured one returned by
    // configured_fullscreen_mode.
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

std::string exe_folder(const char *argv0)
{
    return exe_dir_from_argv(argv0).string();
}

void video_boot(PsxHostVideoSettings *out)
{
    *out = g_video_boot;
}

void video_resolution_applied(int *internal_resolution, int *supersample_milli)
{
    // The menu takes only the internal resolution and the supersampling factor, so the other two
    // results are passed as null.
    psx_video_resolution_applied(internal_resolution, supersample_milli, nullptr, nullptr);
}

// input.ini with keybinds.ini beside it, then config.ini's key map.
void reload_bindings(const char *argv0)
{
    load_input_config(argv0);
    load_host_keymap(argv0);
}

int player_input_source()
{
    return g_players[0].mode;
}

// "Return to launcher": a run the lobby started goes back to it; any other
// ends and starts the program again with its launcher, as it says. A
// relaunch that fails ends the process with 1.
void return_to_frontend()
{
    // The process lives on in this case: the return is only requested, and the runtime is not shut
    // down here. The caller gets control back.
    if (g_netplay_from_lobby) {
        psx_request_return_to_lobby();
        return;
    }
    std::printf("velmorant: returning to the launcher\n");
    // The runtime is shut down while this process still has control, since a relaunch that
    // succeeds does not come back here.
    shutdown_runtime();
    psx_relaunch_self_to_launcher(s_arguments.argc, s_arguments.argv);
    // Reached only when the relaunch failed. errno is read straight after it, and a call put in
    // between could overwrite the cause. The runtime is already gone, so the process cannot carry
    // on and must exit.
    std::fprintf(stderr, "velmorant: the launcher could not be started (%s)\n", std::strerror(errno));
    std::exit(1);
}

// Unlike return_to_frontend, this neither shuts the runtime down nor exits on failure. The menu
// gets shutdown_runtime as a service of its own, and control comes back to it if the relaunch
// fails.
void relaunch_self()
{
    psx_relaunch_self(s_arguments.argc, s_arguments.argv);
}

// Fills the entries for the window, video settings, bindings and process control. It only writes
// into the caller's table; nothing takes effect until that table is installed.
void install_menu_host_services(MenuServices &h)
{
    h.game_window = video_session_window;
    h.exe_folder = exe_folder;
    h.video_current = psx_video_current;
    h.video_boot = video_boot;
    h.video_resolution_applied = video_resolution_applied;
    h.video_apply_live = psx_video_apply_live;
    h.reload_bindings = reload_bindings;
    h.player_input_source = player_input_source;
    h.shutdown_runtime = shutdown_runtime;
    h.return_to_frontend = return_to_frontend;
    h.relaunch_self = relaunch_self;
}

} // namespace

void startup_configure_menu_host(int argc, char **argv)
{
    // Stored before any table is installed, because return_to_frontend and relaunch_self read the
    // arguments when the menu calls them later.
    s_arguments = {argc, argv};
    MenuServices h{};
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
    // Has to come before the install below, so that the table is complete when it is handed over.
    install_menu_host_services(h);
    menu_services_install(&h);
    PadInputHooks input{};
    input.savestate_input_guard_active = savestate_input_guard_active;
    input.host_ui_capture_active = psx_host_ui_capture_active;
    // A plugin's controller source keeps port 1 plugged; its pad transform
    // names the pad type port 1 is set up with.
    input.mod_controller_source_present = mod_controller_source_present;
    input.mod_pad_transform_initial_type = mod_pad_transform_initial_type;
    input.osd_push = host_osd_push;
    pad_input_hooks_install(&input);
    PadHotkeyHooks pad{};
    // Leads to the same psx_runtime_menu_open as the menu table's entry, so the pad hotkey and the
    // menu layer open one and the same menu.
    pad.runtime_menu_open = open_disc_menu;
    pad_hotkey_hooks_install(&pad);
    // Hands over the function rather than a number, so the audio output can ask for the current
    // volume after the user has changed it.
    psx_audio_set_volume_source(host_volume_get);
}
