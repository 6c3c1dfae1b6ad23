// The blocking loops of the host pause and the fallback disc menu (see
// host_pause.h). In the host pause the window's events go to the host
// input sink (an attached menu provider) first; of the rest only a close
// and the gamepads coming and going count.
#include "host_pause.h"

#include "rewind_frontend.h"
#include "session_shutdown.h"
#include "core/exec/crash_report.h"
#include "core/exec/freeze_watchdog.h"
#include "core/exec/host_hooks.h"
#include "core/time/cycles.h"
#include "host/audio/audio_output.h"
#include "host/bindings/gamepad_bindings.h"
#include "host/bindings/local_mouse.h"
#include "host/common/host_settings.h"
#include "host/input/input_config.h"
#include "host/input/pad_hotkeys.h"
#include "host/video/live_video.h"
#include "menu/disc_menu.h"
#include "menu/host_events.h"
#include "menu/host_keymap.h"
#include "menu/menu_host.h"
#include "menu/savestate_frontend.h"
#include "mods/host_hook_layer.h"
#include "mods/mod_runtime.h"
#include "present/present_paths.h"
#include "present/vblank_presenter.h"

#include <SDL.h>

#include <cstdlib>
#include <iterator>

namespace {

constexpr Uint32 kWindowTurnMs = 8;
constexpr Uint32 kHeadlessTurnMs = 1;

// Player 1's gamepad buttons the menu loop acts on, each with its menu
// input code, acting once per press.
struct MenuButton {
    SDL_GameControllerButton button;
    uint32_t code;
};
constexpr MenuButton kMenuButtons[] = {
    {SDL_CONTROLLER_BUTTON_B, RUNTIME_MENU_IN_BACK},
    {SDL_CONTROLLER_BUTTON_DPAD_UP, RUNTIME_MENU_IN_UP},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, RUNTIME_MENU_IN_DOWN},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, RUNTIME_MENU_IN_LEFT},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, RUNTIME_MENU_IN_RIGHT},
    {SDL_CONTROLLER_BUTTON_A, RUNTIME_MENU_IN_ACCEPT},
};
constexpr uint32_t kChordBit = 1u << std::size(kMenuButtons);

uint32_t s_menu_buttons_was = 0; // the menu loop's edge memory

void exit_on_close()
{
    psx_crash_trace_set_exit_origin("sdl_window_close");
    shutdown_runtime();
    std::exit(0);
}

void drain_window_events()
{
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        psx_local_mouse_event(&e);
        if (psx_host_input_sink_dispatch(&e))
            continue;
        if (e.type == SDL_QUIT)
            exit_on_close();
        else
            pause_loop_gamepad_event(e);
    }
}

void set_paused(bool paused)
{
    freeze_heartbeat_set_paused(paused ? 1 : 0);
    if (sdl_audio_device)
        psx_sdl_audio_set_paused(sdl_audio_device, paused ? 1 : 0);
}

void enter_loop()
{
    psx_local_mouse_reset();
    set_paused(true);
}

// Pacing and presentation start afresh after the stall; the keys used in
// the loop do not reach the game.
void leave_loop()
{
    set_paused(false);
    present_session_reset();
    psx_local_mouse_reset();
    savestate_input_guard_arm();
}

void turn_end(bool headless)
{
    starvation_watchdog_heartbeat();
    SDL_Delay(headless ? kHeadlessTurnMs : kWindowTurnMs);
}

// ---- The fallback disc menu ----

// The menu input code of a key, or -1.
int menu_key_code(SDL_Keycode key)
{
    switch (key) {
    case SDLK_BACKSPACE:
    case SDLK_ESCAPE:
        return RUNTIME_MENU_IN_BACK;
    case SDLK_RETURN:
    case SDLK_SPACE:
        return RUNTIME_MENU_IN_ACCEPT;
    case SDLK_UP:
        return RUNTIME_MENU_IN_UP;
    case SDLK_DOWN:
        return RUNTIME_MENU_IN_DOWN;
    case SDLK_LEFT:
        return RUNTIME_MENU_IN_LEFT;
    case SDLK_RIGHT:
        return RUNTIME_MENU_IN_RIGHT;
    default:
        return -1;
    }
}

void menu_key(const SDL_KeyboardEvent &key)
{
    if (!key.repeat && host_keymap_match_event(HOST_ACTION_OPEN_LAUNCHER, key.keysym.sym, key.keysym.scancode,
                                               host_hotkey_modifiers(key.keysym.mod))) {
        psx_runtime_menu_close();
        return;
    }
    if (const int code = menu_key_code(key.keysym.sym); code >= 0)
        psx_runtime_menu_input(static_cast<uint32_t>(code), key.repeat ? 1 : 0);
}

void drain_menu_events()
{
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        psx_local_mouse_event(&e);
        if (e.type == SDL_QUIT) {
            psx_runtime_menu_close();
            exit_on_close();
        } else if (!pause_loop_gamepad_event(e) && e.type == SDL_KEYDOWN) {
            menu_key(e.key);
        }
    }
}

bool pad_button(SDL_GameControllerButton b)
{
    SDL_GameController *pad = g_players[0].gamepad;
    return pad && SDL_GameControllerGetButton(pad, b);
}

uint32_t menu_buttons_held()
{
    uint32_t held = 0;
    for (size_t i = 0; i < std::size(kMenuButtons); ++i)
        held |= pad_button(kMenuButtons[i].button) ? 1u << i : 0u;
    if (pad_button(SDL_CONTROLLER_BUTTON_BACK) && pad_button(SDL_CONTROLLER_BUTTON_LEFTSTICK))
        held |= kChordBit;
    return held;
}

// Player 1's gamepad: the chord closes the menu, the other buttons are menu
// input; each acts once per press.
void poll_menu_gamepad()
{
    const uint32_t held = menu_buttons_held();
    const uint32_t pressed = held & ~s_menu_buttons_was;
    s_menu_buttons_was = held;
    if (pressed & kChordBit) {
        psx_runtime_menu_close();
        return;
    }
    for (size_t i = 0; i < std::size(kMenuButtons) && psx_runtime_menu_is_open(); ++i)
        if (pressed & (1u << i))
            psx_runtime_menu_input(kMenuButtons[i].code, 0);
}

} // namespace

bool pause_loop_gamepad_event(const SDL_Event &e)
{
    if (e.type != SDL_CONTROLLERDEVICEADDED && e.type != SDL_CONTROLLERDEVICEREMOVED)
        return false;
    if (e.type == SDL_CONTROLLERDEVICEREMOVED)
        close_player(g_players[0]);
    refresh_player_devices();
    return true;
}

void host_pause_loop()
{
    if (psx_host_pause_depth() <= 0)
        return;
    const bool window = video_session_window() != nullptr;
    enter_loop();
    while (psx_host_pause_depth() > 0) {
        g_psx_host.debug_poll();
        if (window)
            drain_window_events();
        host_pause_service(); // the menu's requests, and its closing, take effect while paused
        if (window)
            rewind_pause_present();
        turn_end(!window);
    }
    leave_loop();
}

void runtime_menu_host_loop()
{
    if (!psx_runtime_menu_is_open())
        return;
    const PresentSettings settings = present_settings();
    const bool headless = settings.headless;
    const bool window = video_session_window() != nullptr;
    const bool presents = !headless || (window && settings.gl_active);
    enter_loop();
    s_menu_buttons_was = menu_buttons_held(); // buttons held now act once released
    while (psx_runtime_menu_is_open()) {
        g_psx_host.debug_poll(); // a tool drives and reads the menu too
        if (!headless) {
            drain_menu_events();
            poll_menu_gamepad();
        }
        if (presents && window && psx_runtime_menu_is_open())
            rewind_pause_present();
        turn_end(headless);
    }
    pad_hotkeys_note_menu_chord((menu_buttons_held() & kChordBit) != 0);
    leave_loop();
}
