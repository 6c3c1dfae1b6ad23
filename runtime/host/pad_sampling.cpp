// Pad sampling into SIO port 1 (see pad_sampling.h).
#include "pad_sampling.h"

#include "input_config.h"
#include "input_hooks.h"
#include "keybinds.h"
#include "pad_readers.h"
#include "devices/sio/sio_pad.h"

#include <SDL.h>

#include <algorithm>

namespace {

// Builds player 1's pad state and writes it to SIO slot 0. sample_pad_into_sio chooses the path: a
// negative override captures the live devices into a PsxNetPad and applies that frame, while any
// other value goes to the port directly as a button word. Button words are active low throughout,
// so sources are merged with AND. The constants here are the d-pad's bits in such a word.
constexpr uint16_t kUp = 0x0010, kRight = 0x0020, kDown = 0x0040, kLeft = 0x0080;

bool pressed(int word, uint16_t bit)
{
    return (word & bit) == 0;
}

uint8_t pad_kind(const PlayerInput &p, int mode)
{
    // A wheel takes priority over the mode, and any mode other than 1 gives a digital pad.
    return p.is_wheel ? SIO_PAD_JOGCON : mode == 1 ? SIO_PAD_ANALOG : SIO_PAD_DIGITAL;
}

void neutral_input(PsxNetPad *pad)
{
    // All bits set means nothing is pressed, and 0x80 is a centred axis. The frame's type and
    // local flag are kept.
    pad->buttons = 0xFFFF;
    std::fill(pad->axes, pad->axes + 4, uint8_t{0x80});
}

// The player's own device's word ANDed with the keyboard's and, with the
// developer switch, with every connected gamepad's.
uint16_t live_buttons(const PlayerInput &p, const uint8_t *keys, bool analog, bool any_input)
{
    int word = 0xFFFF;
    if (p.mode == 2)
        word = controller_pad_buttons(controller_map_for(p), p.gamepad, analog, p.deadzone, g_p1_claimed_buttons);
    else if (p.mode == 1)
        word = psx_keybinds_pad_word(keys, 1);
    // The keyboard counts even when the player uses a gamepad. Up on one (0xFFEF) and down on the
    // other (0xFFBF) merge to 0xFFAF, with both pressed.
    word &= psx_keybinds_pad_word(keys, 1);
    if (any_input)
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (SDL_GameController *pad = dev_gamepad_at(i)) {
                PlayerInput other; // a record that only names the pad's GUID
                SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(SDL_GameControllerGetJoystick(pad)), other.device_guid,
                                          sizeof other.device_guid);
                // Claimed buttons are masked only for the player's own gamepad above; here the
                // mask is 0.
                word &= controller_pad_buttons(controller_map_for(other), pad, analog, controller_deadzone, 0);
            }
    return static_cast<uint16_t>(word);
}

} // namespace

int capture_pad_slot_view(int slot, PsxNetPad *pad, bool neutral, bool force_sticks)
{
    if (!pad)
        return 0;
    *pad = PsxNetPad{};
    const bool any_input = slot == 0 && dev_any_input_enabled();
    const PlayerInput &p = g_players[0];
    // With the developer switch on, a player without a device of their own still gets a pad.
    if (slot != 0 || (!any_input && p.mode == 0))
        return 0;
    const int mode = effective_player_mode_for_sio(p, slot);
    const bool analog = force_sticks || p.is_wheel || mode == 1;
    // Set before the neutral return, so the pad keeps its kind while its input is held neutral.
    pad->type = pad_kind(p, mode);
    pad->local = 1;
    if (neutral || g_pad_input.host_ui_capture_active())
        return 1;
    if (analog)
        pad_sticks_for(p, 1, pad->axes);
    const uint8_t *keys = SDL_GetKeyboardState(nullptr);
    pad->buttons = live_buttons(p, keys, analog, any_input);
    if (force_sticks || mode == 1) {
        psx_keybinds_sticks(keys, 1, pad->axes);
        if (any_input)
            dev_any_controller_sticks(pad->axes);
    }
    // Asked again after the devices are read, so a capture that began meanwhile still gives a
    // neutral frame. It must follow the last write to the axes.
    if (g_pad_input.host_ui_capture_active())
        neutral_input(pad);
    return 1;
}

void psx_pad_apply_to_sio(int port, const PsxNetPad *pad)
{
    if (port != 0 || !pad)
        return;
    if (sio_pad_on_multitap(0) && !sio_get_multitap_analog())
        sio_set_pad_config_capable(0, 0);
    sio_set_pad_state_slot(0, pad->buttons);
    const uint8_t *a = pad->axes;
    if (pad->type == SIO_PAD_NEGCON) {
        sio_set_pad_sticks(0, a[0], 128, 128, 128);
        sio_set_pad_negcon(0, a[2], a[3], a[1]);
    } else {
        sio_set_pad_sticks(0, a[0], a[1], a[2], a[3]);
        // Clears the NeGcon values so that none remain from an earlier NeGcon frame.
        sio_set_pad_negcon(0, 0, 0, 0);
    }
    // The type is a plain byte, so values of 4 and above fall back to digital.
    sio_request_pad_type(0, pad->type < 4 ? int{pad->type} : int{SIO_PAD_DIGITAL});
}

void apply_input_override_to_sio(int word)
{
    const PlayerInput &p = g_players[0];
    sio_set_pad_state_slot(0, static_cast<uint16_t>(word));
    const int mode = p.mode == 0 && dev_any_input_enabled() ? 1 : p.pad_mode;
    uint8_t x = 128, y = 128;
    if (mode == 1) {
        // Right is tested before left, and down before up, so they win when both are held. The
        // word 0xFFDF has only right pressed and gives x = 255, y = 128.
        x = pressed(word, kRight) ? 255 : pressed(word, kLeft) ? 0 : 128;
        y = pressed(word, kDown) ? 255 : pressed(word, kUp) ? 0 : 128;
    }
    sio_set_pad_sticks(0, x, y, 128, 128);
    sio_request_pad_type(0, pad_kind(p, mode));
}

void sample_pad_into_sio(int override_word)
{
    // Zero is a real override, with every button pressed, so only negative values mean live input.
    if (override_word >= 0) {
        g_pad_input.local_mouse_reset();
        apply_input_override_to_sio(override_word);
        return;
    }
    PsxNetPad pad;
    // When there is no pad to capture, the port is not written and keeps its last state.
    if (capture_pad_slot_view(0, &pad, g_pad_input.savestate_input_guard_active() != 0, false))
        psx_pad_apply_to_sio(0, &pad);
}
