// The menu layer's host services with the answers of absent subsystems.
#include "menu_hooks.h"

#include "core/base/hook_table.h"

#include <SDL.h>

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
    return 0xFFFF;
}
void all_keys(const uint8_t *keyboard, uint8_t *out)
{
    if (out)
        std::memset(out, 0, kKeyboardBytes);
    if (keyboard && out)
        std::memcpy(out, keyboard, kKeyboardBytes);
}
int refused_cycle(int, int)
{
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

constexpr MenuHostHooks kAbsent = {
    .ticks_ms = sdl_ticks,
    .local_mouse_event = not_taken,
    .local_mouse_reset = nothing,
    .input_sink_dispatch = not_taken,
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
};

} // namespace

MenuHostHooks g_menu_host = kAbsent;

void menu_host_hooks_install(const MenuHostHooks *hooks)
{
    if (!hooks) {
        g_menu_host = kAbsent;
        return;
    }
    psx_hook_table_merge(g_menu_host, *hooks);
}
