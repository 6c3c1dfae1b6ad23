// Pad hotkeys, controller recovery, rumble and JogCon force feedback.
#include "pad_hotkeys.h"

#include "input_config.h"
#include "core/base/hook_table.h"
#include "core/base/psx_env.h"
#include "devices/sio/sio_pad.h"
#include "host/bindings/gamepad_bindings.h"
#include "host/bindings/input_hooks.h"
#include "host/bindings/local_mouse.h"
#include "host/common/host_settings.h"
#include "present/host_timing.h"
#include "present/present_hooks.h"

#include <SDL.h>

#include <bit>
#include <cstdio>

// Runs player 1's pad services around each vblank: button claims, hotkey edges, reconnection,
// rumble and wheel force feedback. pad_shortcut_claims turns bindings and held buttons into the
// mask hidden from the game, while pad_hotkey_toggles compares each chord with its previous state
// and calls the installed hooks on a new press. pad_rumble_vblank advances the vblank counter,
// then passes the emulated pad's motor values to the host device. Edge and retry state lives in
// s_hotkeys, and device state in g_players[0], which refresh_player_devices also changes.
PsxModRumble g_mod_rumble = {};
// The counter may wrap; the age of a mod request is an unsigned difference, which stays right
// across the wrap.
uint32_t g_rumble_vblank = 0;
uint32_t g_p1_claim_latched = 0;

namespace {

constexpr int kChordBase = 1000;
constexpr int kButtonBack = SDL_CONTROLLER_BUTTON_BACK;
constexpr int kButtonLeftStick = SDL_CONTROLLER_BUTTON_LEFTSTICK;
constexpr uint64_t kRetryMs = 499; // re-open a missing gamepad more than this apart
constexpr uint32_t kModRumbleVblanks = 7;
constexpr int kRumbleMs = 100; // lapses unless renewed each vblank
constexpr int kPadKindJogcon = 2;
constexpr int32_t kFfbFull = 32767;

void nothing() {}
void nothing_int(int) {}

// The hooks are called without a null test, so each default has to be a real function.
constexpr PadHotkeyHooks kDefaults = {
    .savestate_menu_toggle = nothing_int,
    .rewind_toggle = nothing,
    .runtime_menu_open = nothing,
};

struct HotkeyState {
    bool menu_chord_was = false;
    bool savestate_toggle_was = false;
    bool rewind_toggle_was = false;
    uint64_t last_retry_ms = 0;
    bool have_previous = false;       // motor values were sent before
    bool rumble_refused_reported = false;
};

HotkeyState s_hotkeys;
PsxEnvSwitch s_rumble_trace = PSX_ENV_SWITCH("PSX_RUMBLE_TRACE", PSX_ENV_SET_NOT_ZERO);

SDL_GameController *gamepad()
{
    return g_players[0].gamepad;
}

bool held(int button)
{
    return gamepad() && SDL_GameControllerGetButton(gamepad(), static_cast<SDL_GameControllerButton>(button));
}

uint32_t held_mask()
{
    uint32_t mask = 0;
    for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b)
        mask |= held(b) ? 1u << b : 0u;
    return mask;
}

// The button of a one-button binding, or -1.
int single_button(int binding)
{
    // A binding of 1000 or less has no usable mask. For example 1016 leaves 16, a single bit, and
    // gives button 4 (Back), while 1272 leaves 272, two bits, and gives -1.
    if (binding <= kChordBase)
        return -1;
    const uint32_t mask = static_cast<uint32_t>(binding - kChordBase);
    return std::has_single_bit(mask) ? std::countr_zero(mask) : -1;
}

bool rewind_available()
{
    return g_pad_input.rewind_enabled() && !g_pad_input.rewind_title_blocked();
}

bool press_edge(bool &was, bool down)
{
    const bool edge = down && !was;
    was = down;
    return edge;
}

void menu_chord()
{
    const bool back = held(kButtonBack);
    const bool stick = back && held(kButtonLeftStick);
    // With no window at all the chord counts as focused, so it still works there.
    const bool focus = !g_present_host.window_exists() || g_present_host.window_has_focus();
    // press_edge stands first so that the stored state is updated even when a later test fails. A
    // chord pressed without focus therefore does not fire when focus returns while it is still
    // held.
    if (press_edge(s_hotkeys.menu_chord_was, stick) && focus && !g_present_host.savestate_menu_open() &&
        !g_present_host.rewind_open())
        g_pad_hotkeys.runtime_menu_open();
}

void recover_controller()
{
    PlayerInput &p = g_players[0];
    if (p.mode != 2)
        return;
    const uint64_t now = psx_host_mono_ms();
    if (p.gamepad) {
        // A pad found detached is replaced at once; the time noted below makes the next attempt
        // wait if no pad could be opened.
        if (SDL_GameControllerGetAttached(p.gamepad))
            return;
        std::fprintf(stderr, "velmorant input: detached controller slot=%d instance=%d; recovering\n", 1,
                     p.instance_id);
        s_hotkeys.last_retry_ms = now;
        refresh_player_devices();
        return;
    }
    if (now - s_hotkeys.last_retry_ms > kRetryMs) {
        s_hotkeys.last_retry_ms = now;
        refresh_player_devices();
    }
}

// ---- Force feedback ----
void open_haptics_once(PlayerInput &p)
{
    if (p.haptic_open_attempted || !p.gamepad)
        return;
    // Set before the attempt, so a device without usable haptics is not tried again on every
    // vblank.
    p.haptic_open_attempted = true;
    if (psx_jogcon_haptic_open(&p.haptic, SDL_GameControllerGetJoystick(p.gamepad)))
        std::printf("velmorant runtime: EXPERIMENTAL JogCon force feedback on slot %d (constant %s, spring %s)\n", 1,
                    p.haptic.constant_effect >= 0 ? "yes" : "no", p.haptic.spring_effect >= 0 ? "yes" : "no");
}

void force_feedback(bool trace)
{
    PlayerInput &p = g_players[0];
    const bool jogcon = g_jogcon_ffb && sio_get_pad_analog(0) == kPadKindJogcon;
    uint8_t command = 0, strength = 0;
    if (jogcon) {
        sio_get_pad_jogcon_motor(0, &command, &strength);
        open_haptics_once(p);
    }
    const PsxJogconFfb value = jogcon ? jogcon_ffb_value(command, strength, g_jogcon_ffb_invert) : PsxJogconFfb{};
    if (value.force || value.spring) {
        PsxJogconHapticBackend backend;
        psx_jogcon_haptic_backend(&backend, &p.haptic);
        // Played again on each vblank while the command is non-zero, which renews the effect
        // before its length of kJogconEffectMs matters to the game's command.
        backend.play(backend.user, &value, kJogconEffectMs);
        p.ffb_active = true;
    } else {
        pad_force_feedback_stop();
    }
    if (trace && (value.force != p.ffb_last.force || value.spring != p.ffb_last.spring))
        std::printf("velmorant ffb: slot=%d jogcon cmd=%u strength=%u constant=%d spring=%u host=%s\n", 1,
                    unsigned(command), unsigned(strength), value.force, unsigned(value.spring),
                    p.haptic.device ? "wheel" : "none");
    p.ffb_last = value;
}

// ---- Motors ----
void mod_rumble_override(uint8_t &small, uint8_t &large)
{
    // A request stamped at vblank 100 counts up to and including 107 and is ignored from 108 on.
    if (!g_mod_rumble.pending || g_rumble_vblank - g_mod_rumble.vblank > kModRumbleVblanks || !g_mod_rumble.on)
        return;
    // The mod can add to the game's rumble but not weaken it: the small motor is switched on if it
    // was off, and the large one takes the higher strength.
    if (!small)
        small = 255;
    if (g_mod_rumble.strength > large)
        large = g_mod_rumble.strength;
}

void send_rumble(PlayerInput &p, uint8_t small, uint8_t large, bool changed)
{
    const bool on = small || large;
    // A stop is sent just once, when the values fall to zero. On the first vblank there is nothing
    // earlier to stop, so zeros send nothing.
    if (!on && !(changed && s_hotkeys.have_previous))
        return;
    // Multiplying by 257 spreads a byte over the full 16-bit range: 255 gives 65535 and 128 gives
    // 32896. The small motor is either off or at full strength.
    const int result = SDL_GameControllerRumble(p.gamepad, static_cast<Uint16>(large * 257), small ? 0xFFFF : 0,
                                                on ? kRumbleMs : 0);
    if (result != 0 && !s_hotkeys.rumble_refused_reported) {
        s_hotkeys.rumble_refused_reported = true;
        std::fprintf(stderr, "velmorant runtime: controller for slot %d rejected rumble: %s\n", 1, SDL_GetError());
    }
}

void motors(bool trace)
{
    PlayerInput &p = g_players[0];
    uint8_t small = 0, large = 0;
    sio_get_pad_rumble(0, &small, &large);
    mod_rumble_override(small, large);
    const bool changed = !s_hotkeys.have_previous || small != p.rumble_small || large != p.rumble_large;
    if (p.gamepad) {
        send_rumble(p, small, large, changed);
        if (trace && changed)
            std::printf("velmorant rumble: slot=%d small=%u large=%u\n", 1, unsigned(small), unsigned(large));
    } else if (trace && changed) {
        std::printf("velmorant rumble: slot=%d small=%u large=%u host=none\n", 1, unsigned(small), unsigned(large));
    }
    // Stored even without a gamepad, so that changes are judged against the last emulated values.
    p.rumble_small = small;
    p.rumble_large = large;
    s_hotkeys.have_previous = true;
}

} // namespace

PadHotkeyHooks g_pad_hotkeys = kDefaults;

void pad_hotkey_hooks_install(const PadHotkeyHooks *hooks)
{
    psx_hook_table_install(g_pad_hotkeys, kDefaults, hooks);
}

uint32_t pad_direct_shortcut_mask()
{
    const struct {
        uint32_t bit;
        int binding;
        bool available;
    } actions[] = {
        {1, g_hotkey_pad_rewind, rewind_available()},
        {2, g_hotkey_pad_save_state_menu, true},
        {4, g_hotkey_pad_fast_forward, true},
        {8, g_hotkey_pad_fast_forward_toggle, true},
    };
    uint32_t mask = 0;
    for (const auto &a : actions) {
        const int button = single_button(a.binding);
        // A shortcut is claimed if its action is allowed and available and its binding is a single
        // button; two actions on one button set the same bit.
        if ((g_direct_shortcut_allowed & a.bit) && a.available && button >= 0)
            mask |= 1u << button;
    }
    return mask;
}

void pad_shortcut_claims()
{
    const uint32_t direct = pad_direct_shortcut_mask();
    const uint32_t now_held = held_mask();
    const uint32_t previous = g_p1_claim_latched;
    // Keeps a button hidden until it is released, even if its shortcut goes away meanwhile. With
    // Back (16) bound and held, the latch becomes 16; if the binding is then unavailable, 16 & (0
    // | 16) is still 16, and letting go gives 0. The old latch has to be read before this line
    // replaces it.
    g_p1_claim_latched = now_held & (direct | previous);
    g_p1_claimed_buttons = (now_held & previous) | direct;
}

void pad_hotkey_toggles()
{
    menu_chord();
    recover_controller();
    const bool rewind_open = g_present_host.rewind_open() != 0;
    // The edge is taken before the rewind test, so a press made while rewind is open is used up
    // and does not open the menu once rewind closes.
    if (press_edge(s_hotkeys.savestate_toggle_was, hotkey_shortcut_down(1, g_hotkey_pad_save_state_menu)) &&
        !rewind_open)
        g_pad_hotkeys.savestate_menu_toggle(0);
    if (press_edge(s_hotkeys.rewind_toggle_was, hotkey_shortcut_down(0, g_hotkey_pad_rewind)) && !rewind_open) {
        psx_local_mouse_reset();
        g_pad_hotkeys.rewind_toggle();
    }
}

void pad_rumble_vblank()
{
    const bool trace = psx_env_switch(&s_rumble_trace) != 0;
    // Advanced before the motors run, so a request stamped since the previous vblank already has
    // an age of 1 here.
    ++g_rumble_vblank;
    force_feedback(trace);
    motors(trace);
}

PsxJogconFfb jogcon_ffb_value(uint8_t command, uint8_t strength, bool invert)
{
    const int c = command & 0xF, s = strength & 0xF;
    PsxJogconFfb v;
    if (!c || !s)
        return v;
    // Scales 1..15 to the full range with integer division: 15 gives 32767 and 8 gives 17475.
    // Commands 1 and 2 push in opposite directions, and 3 to 15 give a spring.
    const int32_t level = s * kFfbFull / 15;
    if (c <= 2) {
        const int32_t force = c == 1 ? level : -level;
        // The range is symmetric, so inverting -32767 still fits in 16 bits.
        v.force = static_cast<int16_t>(invert ? -force : force);
    } else {
        v.spring = static_cast<int16_t>(level);
    }
    return v;
}

void pad_force_feedback_stop()
{
    PlayerInput &p = g_players[0];
    // Without a running effect the backend is not touched, which lets force_feedback call this on
    // every idle vblank.
    if (!p.ffb_active)
        return;
    PsxJogconHapticBackend backend;
    psx_jogcon_haptic_backend(&backend, &p.haptic);
    backend.stop(backend.user);
    p.ffb_active = false;
}

void pad_hotkeys_note_menu_chord(bool held)
{
    s_hotkeys.menu_chord_was = held;
}

void pad_hotkeys_reset()
{
    // This also clears have_previous, so the next vblank counts its motor values as changed but
    // sends no stop for zeros.
    s_hotkeys = HotkeyState{};
    g_p1_claim_latched = 0;
    g_rumble_vblank = 0;
    g_mod_rumble = PsxModRumble{};
}
