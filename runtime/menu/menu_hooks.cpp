// The menu layer's host services with the answers of absent subsystems.
#include "menu_hooks.h"

#include "core/base/hook_table.h"
#include "mods/live_options.h"
#include "mods/mod_runtime.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kKeyboardBytes = 512;

uint32_t sdl_ticks()
{
    return SDL_GetTicks();
}
int not_taken(const SDL_Event *)
{
    return 0;
}
void nothing() {}
void nothing_text(const char *) {}
// Minus one because 0 is a valid SDL instance id and would name a real gamepad.
int none()
{
    return -1;
}
int no()
{
    return 0;
}
int no_int(int)
{
    return 0;
}
int no_keys(const uint8_t *)
{
    // The pad word is active low, so all sixteen bits set means no button held; 0 would read as
    // every button pressed at once.
    return 0xFFFF;
}
void all_keys(const uint8_t *keyboard, uint8_t *out)
{
    // Clearing first makes a null keyboard read as all keys up instead of leaving old bytes in
    // out. It also means out must not be the keyboard buffer itself, or the state would be wiped
    // before the copy.
    if (out)
        std::memset(out, 0, kKeyboardBytes);
    if (keyboard && out)
        std::memcpy(out, keyboard, kKeyboardBytes);
}
int refused_cycle(int, int)
{
    // Any value but 0 counts as a refusal; 0 would tell the caller that the disc was changed.
    return 3;
}
int failed_mode(int)
{
    return -1;
}
int scanlines_off(float *strength)
{
    if (strength)
        *strength = 0.0f;
    return 0;
}
void no_scanlines(int, float) {}
SDL_Window *no_window()
{
    return nullptr;
}
std::string no_folder(const char *)
{
    return {};
}
void no_video(PsxHostVideoSettings *out)
{
    if (out)
        *out = {};
}
// Writes neither output, unlike no_video, which resets its struct, so callers must set their own
// starting values.
void no_resolution(int *, int *) {}
unsigned nothing_applied(const PsxHostVideoSettings *)
{
    return 0;
}
void nothing_path(const char *) {}
void no_game_info(KestalLauncherCGameInfo *) {}
void exit_process(int code)
{
    std::exit(code);
}

// Designated initialisers must follow the member order of MenuServices. An entry left out here
// would be null, and callers such as the on-screen display's clock call through the table without
// a check.
constexpr MenuServices kAbsent = {
    .ticks_ms = sdl_ticks,
    .local_mouse_event = not_taken,
    .local_mouse_reset = nothing,
    .window_closed = nothing,
    .netplay_soft_exit = nothing_text,
    .refresh_player_devices = nothing,
    .player_gamepad_instance = none,
    .close_player_gamepad = nothing,
    .player_key_bound = no_int,
    .player_keys_pad_word = no_keys,
    .host_keys = all_keys,
    .audio_resync = nothing,
    .projection_reset_session = nothing,
    .mod_savestate_loaded = nothing,
    .runtime_menu_open = no,
    .disc_tray_cycle = refused_cycle,
    .window_exists = no,
    .window_fullscreen_mode = no,
    .configured_fullscreen_mode = no,
    .window_fullscreen_set = failed_mode,
    .scanlines_get = scanlines_off,
    .scanlines_set = no_scanlines,
    .netplay_is_host = no,
    .netplay_request_save = no_int,
    .netplay_request_load = no_int,
    .game_window = no_window,
    .exe_folder = no_folder,
    .video_current = no_video,
    .video_boot = no_video,
    .video_resolution_applied = no_resolution,
    .video_apply_live = nothing_applied,
    .reload_bindings = nothing_path,
    .launcher_game_info = no_game_info,
    .player_input_source = no,
    .mod_feature_set_option = psx_mod_feature_set_option,
    .mod_set_option_live = psx_mod_set_option_live,
    .mod_feature_enable = psx_mod_feature_enable,
    .mod_save_selection = psx_mod_save_selection,
    .mod_option_live_capable = psx_mod_option_live_capable,
    .mod_option_live_host_only = psx_mod_option_live_host_only,
    .shutdown_runtime = nothing,
    .return_to_frontend = nothing,
    .relaunch_self = nothing,
    .exit_process = exit_process,
};

} // namespace

// Copied from a constexpr table, so it is filled before any static constructor runs and can be
// called before the first install.
MenuServices g_menu_services = kAbsent;

void menu_services_install(const MenuServices *hooks)
{
    psx_hook_table_add(g_menu_services, kAbsent, hooks);
}
