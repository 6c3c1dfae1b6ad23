// Rewind and the save-state menu from the host.
#include "rewind_frontend.h"

#include "host_pause.h"
#include "session_shutdown.h"
#include "core/exec/crash_report.h"
#include "core/exec/freeze_watchdog.h"
#include "core/exec/host_hooks.h"
#include "core/time/cycles.h"
#include "host/bindings/gamepad_bindings.h"
#include "host/bindings/input_hooks.h"
#include "host/bindings/local_mouse.h"
#include "host/common/host_settings.h"
#include "host/input/pad_hotkeys.h"
#include "host/input/pad_sampling.h"
#include "host/video/live_video.h"
#include "menu/host_events.h"
#include "menu/host_keymap.h"
#include "menu/savestate_frontend.h"
#include "present/present_hooks.h"
#include "present/present_paths.h"
#include "present/sw_presenter.h"
#include "present/vblank_presenter.h"
#include "render/gl_interp.h"
#include "render/gl_present.h"
#include "savestate/rewind.h"

#include <SDL.h>

#include <cstdlib>

namespace {

constexpr uint32_t kWindowTurnMs = 8;
constexpr uint32_t kHeadlessTurnMs = 1;
constexpr uint32_t kStepRepeatMs = 160; // a held direction steps again after this
constexpr int kStickStep = 16000;       // the left stick's X beyond this steps
constexpr int kSavestateMenuShortcut = 1; // hotkey_shortcut_down's action

// Bits of the PS1 pad word (active low) the loops read.
constexpr uint16_t kPadSelect = 1u << 0, kPadR3 = 1u << 2, kPadUp = 1u << 4, kPadRight = 1u << 5,
                   kPadDown = 1u << 6, kPadLeft = 1u << 7, kPadCircle = 1u << 13, kPadCross = 1u << 14,
                   kPadSquare = 1u << 15;

// The save-state menu's navigation: the direction arrow-key presses asked
// for since the last poll, the direction that stepped last and when, and
// the edges of the pad's load, save and cancel and of the gamepad shortcut.
struct MenuNav {
    int key_dir = 0;
    int held_dir = 0;
    uint32_t last_ms = 0;
    bool load_was = false, save_was = false, cancel_was = false, shortcut_was = false;
};
MenuNav s_nav;

void turn_end(uint32_t turn_ms)
{
    starvation_watchdog_heartbeat();
    SDL_Delay(turn_ms);
}

// The common entry of the two loops: no force feedback left running, the
// local mouse reset, the freeze watchdog told the game stands still.
void enter_loop()
{
    pad_force_feedback_stop();
    psx_local_mouse_reset();
    freeze_heartbeat_set_paused(1);
}

// The common exit: the held picture goes even when the display is off,
// and the keys used in the loop do not reach the game.
void leave_loop()
{
    freeze_heartbeat_set_paused(0);
    psx_local_mouse_reset();
    s_force_present_after_load = true;
    savestate_input_guard_arm();
}

// Window events while a loop runs: the local mouse sees each; closing the
// window ends the run; key presses (not their repeats) go to the open
// loop's handler. The key that opened the save-state menu counts again
// once it was released.
void pump_events(void (*on_key)(const SDL_KeyboardEvent &))
{
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        psx_local_mouse_event(&e);
        if (e.type == SDL_QUIT) {
            psx_crash_trace_set_exit_origin("sdl_window_close");
            shutdown_runtime();
            std::exit(0);
        }
        if (pause_loop_gamepad_event(e))
            continue;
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

bool key_held(SDL_Scancode code)
{
    const Uint8 *keys = SDL_GetKeyboardState(nullptr);
    return keys && keys[code];
}

// Player 1's pad buttons pressed now (a set bit is held).
uint16_t pad_held()
{
    return static_cast<uint16_t>(~player_menu_pad_word());
}

int stick_x()
{
    SDL_GameController *pad = g_players[0].gamepad;
    return pad ? SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTX) : 0;
}

// ---- The save-state menu ----

// The slot a number key picks: 1 to 9 the first nine, 0 the tenth, - and =
// the last two; -1 for other keys.
int slot_of_key(SDL_Keycode key)
{
    if (key >= SDLK_1 && key <= SDLK_9)
        return static_cast<int>(key - SDLK_1);
    switch (key) {
    case SDLK_0:
        return 9;
    case SDLK_MINUS:
        return 10;
    case SDLK_EQUALS:
        return 11;
    default:
        return -1;
    }
}

void menu_key(const SDL_KeyboardEvent &key)
{
    const bool shift = (key.keysym.mod & KMOD_SHIFT) != 0;
    SavestateMenuInput in{};
    if (static_cast<uint32_t>(key.keysym.sym) == savestate_menu_open_key())
        return; // still held since it opened the menu
    if (const int slot = slot_of_key(key.keysym.sym); slot >= 0) {
        savestate_menu_step(slot - savestate_menu_slot());
        return;
    }
    if (is_action(key, HOST_ACTION_SAVESTATE_MENU)) {
        in.back = true;
        savestate_menu_apply(in);
        return;
    }
    switch (key.keysym.sym) {
    case SDLK_LEFT:
    case SDLK_UP:
        s_nav.key_dir = -1; // taken by the next poll
        return;
    case SDLK_RIGHT:
    case SDLK_DOWN:
        s_nav.key_dir = 1;
        return;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
    case SDLK_SPACE:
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

bool edge(bool &was, bool now)
{
    const bool pressed = now && !was;
    was = now;
    return pressed;
}

// The gamepad's save-state shortcut newly pressed; the shortcut that opened
// the menu counts only after it was seen released.
bool shortcut_pressed()
{
    const bool down = hotkey_shortcut_down(kSavestateMenuShortcut, g_hotkey_pad_save_state_menu) != 0;
    if (!down)
        savestate_menu_shortcut_released();
    return edge(s_nav.shortcut_was, down) && !savestate_menu_shortcut_ignored();
}

// The pad's edges: cross loads, square saves, circle held or the shortcut
// pressed goes back.
SavestateMenuInput menu_pad_edges(uint16_t held)
{
    SavestateMenuInput in{};
    in.load = edge(s_nav.load_was, held & kPadCross);
    in.save = edge(s_nav.save_was, held & kPadSquare);
    const bool shortcut = shortcut_pressed();
    in.back = edge(s_nav.cancel_was, (held & kPadCircle) || shortcut);
    return in;
}

// The direction asked for now: a press since the last poll, a held arrow
// key, pad direction or the stick; forward wins when both are asked.
int menu_step_direction(uint16_t held)
{
    const bool forward = s_nav.key_dir > 0 || key_held(SDL_SCANCODE_RIGHT) || key_held(SDL_SCANCODE_DOWN) ||
                         (held & (kPadRight | kPadDown)) || stick_x() > kStickStep;
    const bool back = s_nav.key_dir < 0 || key_held(SDL_SCANCODE_LEFT) || key_held(SDL_SCANCODE_UP) ||
                      (held & (kPadLeft | kPadUp)) || stick_x() < -kStickStep;
    s_nav.key_dir = 0;
    return forward ? 1 : back ? -1 : 0;
}

// Steps at once when the direction changes, then every 160 ms while held.
void menu_held_steps(int dir, uint32_t now)
{
    if (dir == 0 || !savestate_menu_is_open()) {
        s_nav.held_dir = 0;
        return;
    }
    if (dir != s_nav.held_dir || now - s_nav.last_ms >= kStepRepeatMs) {
        savestate_menu_step(dir);
        s_nav.held_dir = dir;
        s_nav.last_ms = now;
    }
}

// One poll of player 1's pad, the stick and the keys.
void menu_poll(uint32_t now)
{
    const uint16_t held = pad_held();
    const int dir = menu_step_direction(held);
    savestate_menu_apply(menu_pad_edges(held));
    menu_held_steps(dir, now);
}

// ---- The rewind browser ----

// Keys pressed during this loop turn: a tap pressed and released between
// two turns still counts as held for the turn it was pressed in.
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
    case SDL_SCANCODE_SPACE:
        s_taps.accept = true;
        break;
    case SDL_SCANCODE_ESCAPE:
    case SDL_SCANCODE_BACKSPACE:
        s_taps.cancel = true;
        break;
    default:
        if (is_action(key, HOST_ACTION_REWIND))
            psx_rewind_toggle();
        break;
    }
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
    enter_loop();
    const uint16_t held = pad_held(); // buttons held now act once released
    s_nav = MenuNav{};
    s_nav.load_was = held & kPadCross;
    s_nav.save_was = held & kPadSquare;
    s_nav.cancel_was = held & kPadCircle;
    s_nav.shortcut_was = hotkey_shortcut_down(kSavestateMenuShortcut, g_hotkey_pad_save_state_menu) != 0;
    while (savestate_menu_is_open()) {
        g_psx_host.debug_poll(); // a tool drives and reads the menu too
        pump_events(menu_key);
        menu_poll(SDL_GetTicks());
        rewind_pause_present();
        turn_end(kWindowTurnMs);
    }
    leave_loop();
}

void rewind_poll_nav(uint32_t now)
{
    const uint16_t held = pad_held();
    const bool stick = g_players[0].gamepad != nullptr;
    const bool left = s_taps.left || key_held(SDL_SCANCODE_LEFT) || (held & kPadLeft) ||
                      (stick && stick_x() < -kStickStep);
    const bool right = s_taps.right || key_held(SDL_SCANCODE_RIGHT) || (held & kPadRight) ||
                       (stick && stick_x() > kStickStep);
    const bool accept =
        (held & kPadCross) || s_taps.accept || key_held(SDL_SCANCODE_RETURN) || key_held(SDL_SCANCODE_SPACE);
    const bool cancel = (held & (kPadSelect | kPadR3 | kPadCircle)) || s_taps.cancel ||
                        key_held(SDL_SCANCODE_ESCAPE) || key_held(SDL_SCANCODE_BACKSPACE);
    s_taps = {};
    psx_rewind_nav_held(left, right, accept, cancel, now);
}

void rewind_host_pause_loop()
{
    enter_loop();
    while (psx_rewind_is_open()) {
        g_psx_host.debug_poll();
        const bool window = video_session_window() != nullptr;
        if (window)
            pump_events(rewind_key);
        rewind_poll_nav(SDL_GetTicks());
        if (window)
            rewind_pause_present();
        turn_end(window ? kWindowTurnMs : kHeadlessTurnMs);
    }
    leave_loop();
}

void rewind_pause_present()
{
    psx_rewind_present_tick(SDL_GetTicks());
    const PresentSettings s = present_settings();
    if (s.gl_active) {
        // The held frame again, with the menu and rewind images the OpenGL
        // renderer draws over every present; black when none is held.
        g_present_host.gl_set_interpolation_suspended(1);
        if (!gl_renderer_present_hold_last())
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
