// Rewind and the save-state menu from the host.
#include "rewind_frontend.h"

#include "session_shutdown.h"
#include "core/exec/crash_report.h"
#include "core/exec/freeze_watchdog.h"
#include "core/exec/host_hooks.h"
#include "host/bindings/gamepad_bindings.h"
#include "host/bindings/input_hooks.h"
#include "host/bindings/local_mouse.h"
#include "host/common/host_settings.h"
#include "host/input/pad_hotkeys.h"
#include "host/video/live_video.h"
#include "menu/host_events.h"
#include "menu/host_keymap.h"
#include "menu/savestate_frontend.h"
#include "present/present_hooks.h"
#include "present/present_paths.h"
#include "present/sw_presenter.h"
#include "present/vblank_presenter.h"
#include "render/gl_present.h"
#include "savestate/rewind.h"

#include <SDL.h>

#include <cstdlib>

namespace {

constexpr uint32_t kLoopFrameMs = 16;

uint32_t s_menu_pad_was = 0; // the menu loop's buttons held last frame

// Window events while a loop runs: closing the window ends the run; key
// presses (not their repeats) go to the open loop's handler. The key that
// opened the save-state menu counts again once it was released.
void pump_events(void (*on_key)(const SDL_KeyboardEvent &))
{
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (e.type == SDL_QUIT) {
            psx_crash_trace_set_exit_origin("sdl_window_close");
            shutdown_runtime();
            std::exit(0);
        }
        if (e.type == SDL_KEYUP && static_cast<uint32_t>(e.key.keysym.sym) == savestate_menu_open_key())
            savestate_menu_open_key_released();
        if (e.type == SDL_KEYDOWN && !e.key.repeat)
            on_key(e.key);
    }
}

// The key press matches a host action, with the hotkey modifiers.
bool is_action(const SDL_KeyboardEvent &key, uint32_t action)
{
    return host_keymap_match_event(action, key.keysym.sym, key.keysym.scancode,
                                   host_hotkey_modifiers(key.keysym.mod)) != 0;
}

bool pad_held(SDL_GameControllerButton b)
{
    SDL_GameController *pad = g_players[0].gamepad;
    return pad && SDL_GameControllerGetButton(pad, b);
}

bool key_held(SDL_Scancode code)
{
    const Uint8 *keys = SDL_GetKeyboardState(nullptr);
    return keys && keys[code];
}

// ---- The save-state menu ----

void menu_key(const SDL_KeyboardEvent &key)
{
    const bool shift = (key.keysym.mod & KMOD_SHIFT) != 0;
    SavestateMenuInput in{};
    if (static_cast<uint32_t>(key.keysym.sym) == savestate_menu_open_key())
        return; // still held since it opened the menu
    if (is_action(key, HOST_ACTION_SAVESTATE_MENU)) {
        in.back = true;
        savestate_menu_apply(in);
        return;
    }
    switch (key.keysym.sym) {
    case SDLK_LEFT:
    case SDLK_UP:
        in.step = -1;
        break;
    case SDLK_RIGHT:
    case SDLK_DOWN:
        in.step = 1;
        break;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        (shift ? in.save : in.load) = true;
        break;
    case SDLK_l:
        in.load = true;
        break;
    case SDLK_s:
        in.save = true;
        break;
    case SDLK_ESCAPE:
    case SDLK_BACKSPACE:
        in.back = true;
        break;
    default:
        return;
    }
    savestate_menu_apply(in);
}

// Player 1's pad: the direction pad steps, cross loads, square saves,
// circle goes back; each on its press.
uint32_t menu_pad_held()
{
    const SDL_GameControllerButton buttons[] = {SDL_CONTROLLER_BUTTON_DPAD_LEFT, SDL_CONTROLLER_BUTTON_DPAD_UP,
                                                SDL_CONTROLLER_BUTTON_DPAD_RIGHT, SDL_CONTROLLER_BUTTON_DPAD_DOWN,
                                                SDL_CONTROLLER_BUTTON_A, SDL_CONTROLLER_BUTTON_X,
                                                SDL_CONTROLLER_BUTTON_B};
    uint32_t held = 0;
    for (size_t i = 0; i < std::size(buttons); ++i)
        held |= pad_held(buttons[i]) ? 1u << i : 0u;
    return held;
}

SavestateMenuInput menu_pad_edges()
{
    const uint32_t held = menu_pad_held();
    const uint32_t pressed = held & ~s_menu_pad_was;
    s_menu_pad_was = held;
    SavestateMenuInput in{};
    in.step = (pressed & 3) ? -1 : (pressed & 12) ? 1 : 0;
    in.load = (pressed & 16) != 0;
    in.save = (pressed & 32) != 0;
    in.back = (pressed & 64) != 0;
    return in;
}

// ---- The rewind browser ----

// Keys pressed during this loop frame: a tap pressed and released between
// two frames still counts as held for the frame it was pressed in.
struct RewindTaps {
    bool left, right, accept, cancel;
};

RewindTaps s_taps;

void rewind_key(const SDL_KeyboardEvent &key)
{
    switch (key.keysym.scancode) {
    case SDL_SCANCODE_LEFT:
        s_taps.left = true;
        break;
    case SDL_SCANCODE_RIGHT:
        s_taps.right = true;
        break;
    case SDL_SCANCODE_RETURN:
        s_taps.accept = true;
        break;
    case SDL_SCANCODE_ESCAPE:
        s_taps.cancel = true;
        break;
    default:
        if (is_action(key, HOST_ACTION_REWIND))
            psx_rewind_cancel();
        break;
    }
}

void rewind_nav(uint32_t now)
{
    const bool left = s_taps.left || key_held(SDL_SCANCODE_LEFT) || pad_held(SDL_CONTROLLER_BUTTON_DPAD_LEFT);
    const bool right = s_taps.right || key_held(SDL_SCANCODE_RIGHT) || pad_held(SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
    const bool accept = s_taps.accept || key_held(SDL_SCANCODE_RETURN) || pad_held(SDL_CONTROLLER_BUTTON_A);
    const bool cancel = s_taps.cancel || key_held(SDL_SCANCODE_ESCAPE) || pad_held(SDL_CONTROLLER_BUTTON_B);
    psx_rewind_nav_held(left, right, accept, cancel, now);
}

// ---- Hook entries ----

void rewind_toggle()
{
    psx_rewind_toggle();
}

void menu_toggle(int key)
{
    savestate_menu_toggle(static_cast<uint32_t>(key));
}

void install_hooks()
{
    PadHotkeyHooks pad{};
    pad.savestate_menu_toggle = menu_toggle;
    pad.rewind_toggle = rewind_toggle;
    pad_hotkey_hooks_install(&pad);

    PadInputHooks input{};
    input.savestate_menu_open = savestate_menu_is_open;
    input.rewind_is_open = psx_rewind_is_open;
    input.rewind_enabled = psx_rewind_enabled;
    input.rewind_title_blocked = psx_rewind_title_blocked;
    pad_input_hooks_install(&input);
}

} // namespace

void startup_configure_rewind(uint32_t bios_checksum, uint32_t entry_pc)
{
    install_hooks();
    psx_rewind_set_enabled(g_rewind_enabled);
    psx_rewind_set_depth(g_rewind_depth);
    psx_rewind_set_interval(g_rewind_interval);
    psx_rewind_configure(bios_checksum, entry_pc);
}

void savestate_menu_apply(const SavestateMenuInput &in)
{
    if (!savestate_menu_is_open())
        return;
    if (in.back)
        savestate_menu_close();
    else if (in.load || in.save)
        savestate_menu_submit(in.save ? 1 : 0);
    else if (in.step)
        savestate_menu_step(in.step);
}

void savestate_menu_host_pause_loop()
{
    if (!video_session_window() && savestate_menu_is_open())
        savestate_menu_close(); // nothing to show it in or drive it with
    freeze_heartbeat_set_paused(1);
    s_menu_pad_was = menu_pad_held(); // buttons held now act once released
    while (savestate_menu_is_open()) {
        g_psx_host.debug_poll(); // a tool drives and reads the menu too
        pump_events(menu_key);
        savestate_menu_apply(menu_pad_edges());
        rewind_pause_present();
        SDL_Delay(kLoopFrameMs);
    }
    freeze_heartbeat_set_paused(0);
    s_force_present_after_load = true; // the menu's picture goes even when the display is off
    savestate_input_guard_arm();
}

void rewind_host_pause_loop()
{
    if (!video_session_window())
        psx_rewind_cancel();
    psx_local_mouse_reset();
    freeze_heartbeat_set_paused(1);
    while (psx_rewind_is_open()) {
        g_psx_host.debug_poll();
        s_taps = {};
        pump_events(rewind_key);
        const uint32_t now = SDL_GetTicks();
        rewind_nav(now);
        psx_rewind_present_tick(now);
        rewind_pause_present();
        SDL_Delay(kLoopFrameMs);
    }
    freeze_heartbeat_set_paused(0);
    s_force_present_after_load = true; // the held picture goes even when the display is off
    savestate_input_guard_arm();
}

void rewind_pause_present()
{
    const PresentSettings s = present_settings();
    if (s.gl_active) {
        // The frozen frame again, with the menu and rewind images the
        // OpenGL renderer draws over every present; black before any frame.
        g_present_host.gl_set_interpolation_suspended(1);
        if (!gl_renderer_present_again())
            g_present_host.gl_present_blank();
    } else if (s.vk_active) {
        g_present_host.vk_present_blank();
    } else if (!sw_present_hold()) {
        sw_present_blank();
    }
}

void rewind_frame_tick(uint32_t now_ms)
{
    psx_rewind_note_frame();
    psx_rewind_present_tick(now_ms);
}
