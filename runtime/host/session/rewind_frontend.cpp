// Rewind and the save-state menu from the host.
#include "rewind_frontend.h"

#include "savestate_frontend.h"
#include "session_shutdown.h"
#include "core/exec/freeze_watchdog.h"
#include "core/exec/host_hooks.h"
#include "host/bindings/gamepad_bindings.h"
#include "host/bindings/input_hooks.h"
#include "host/bindings/local_mouse.h"
#include "host/common/host_settings.h"
#include "host/input/pad_hotkeys.h"
#include "host/video/live_video.h"
#include "present/present_hooks.h"
#include "present/present_paths.h"
#include "present/sw_presenter.h"
#include "present/vblank_presenter.h"
#include "render/gl_present.h"
#include "savestate/rewind.h"
#include "savestate/savestate.h"
#include "savestate/savestate_menu.h"

#include <cstdlib>


namespace {

constexpr uint32_t kLoopFrameMs = 16;

struct MenuFront {
    bool open = false;
    int slot = 0;
    uint32_t pad_was = 0; // menu buttons held last frame
};

MenuFront s_menu;

void show_menu()
{
    psx_savestate_menu_set_state(s_menu.open ? 1 : 0, s_menu.slot);
}

const char *unavailable_text()
{
    if (savestate_title_blocked())
        return "Save states are unavailable in this game mode";
    if (!savestate_configured())
        return "Save states are not available yet";
    return nullptr;
}

// Window events while a loop runs: closing the window ends the run; keys
// go to the open loop's handler.
void pump_events(void (*on_key)(const SDL_KeyboardEvent &))
{
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (e.type == SDL_QUIT) {
            shutdown_runtime();
            std::exit(0);
        }
        if (e.type == SDL_KEYDOWN && !e.key.repeat)
            on_key(e.key);
    }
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
    case SDLK_F7:
        in.back = true;
        break;
    default:
        return;
    }
    savestate_menu_apply(in);
}

// Player 1's pad: the direction pad steps, cross loads, square saves,
// circle goes back; each on its press.
SavestateMenuInput menu_pad_edges()
{
    const SDL_GameControllerButton buttons[] = {SDL_CONTROLLER_BUTTON_DPAD_LEFT, SDL_CONTROLLER_BUTTON_DPAD_UP,
                                                SDL_CONTROLLER_BUTTON_DPAD_RIGHT, SDL_CONTROLLER_BUTTON_DPAD_DOWN,
                                                SDL_CONTROLLER_BUTTON_A, SDL_CONTROLLER_BUTTON_X,
                                                SDL_CONTROLLER_BUTTON_B};
    uint32_t held = 0;
    for (size_t i = 0; i < std::size(buttons); ++i)
        held |= pad_held(buttons[i]) ? 1u << i : 0u;
    const uint32_t pressed = held & ~s_menu.pad_was;
    s_menu.pad_was = held;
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
        if (key.keysym.sym == SDLK_F8)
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

void install_hooks()
{
    PadHotkeyHooks pad{};
    pad.savestate_menu_toggle = savestate_menu_toggle;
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

void savestate_menu_reset()
{
    s_menu = MenuFront{};
    show_menu();
}

void savestate_menu_toggle(int)
{
    if (!s_menu.open && psx_rewind_is_open())
        return;
    s_menu.open = !s_menu.open;
    s_menu.pad_was = ~0u; // buttons held now do not act
    psx_savestate_menu_set_unavailable(unavailable_text());
    show_menu();
}

int savestate_menu_is_open()
{
    return s_menu.open ? 1 : 0;
}

void savestate_menu_apply(const SavestateMenuInput &in)
{
    if (!s_menu.open)
        return;
    psx_savestate_menu_set_unavailable(unavailable_text());
    if (in.back) {
        s_menu.open = false;
    } else if (in.load || in.save) {
        // A queued request runs once the guest goes on: the menu closes.
        if (savestate_submit_slot(s_menu.slot, in.save ? 1 : 0))
            s_menu.open = false;
    } else if (in.step) {
        s_menu.slot = (s_menu.slot + in.step + SAVESTATE_MENU_SLOTS) % SAVESTATE_MENU_SLOTS;
    }
    show_menu();
}

void savestate_menu_host_pause_loop()
{
    if (!video_session_window())
        s_menu.open = false; // nothing to show it in or drive it with
    freeze_heartbeat_set_paused(1);
    while (s_menu.open) {
        g_psx_host.debug_poll(); // a tool drives and reads the menu too
        pump_events(menu_key);
        savestate_menu_apply(menu_pad_edges());
        rewind_pause_present();
        SDL_Delay(kLoopFrameMs);
    }
    freeze_heartbeat_set_paused(0);
    show_menu();
    s_force_present_after_load = true; // the menu's picture goes even when the display is off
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

void rewind_frontend_key(const SDL_KeyboardEvent &key)
{
    if (key.repeat)
        return;
    if (key.keysym.sym == SDLK_F7)
        savestate_menu_toggle(0);
    else if (key.keysym.sym == SDLK_F8 && !s_menu.open)
        psx_rewind_toggle();
}
