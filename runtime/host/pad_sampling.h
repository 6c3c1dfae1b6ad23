// Player 1's local input put on SIO port 1 once per guest vblank: the
// gamepad (or steering wheel), the keyboard and, with PSX_DEV_INPUT, every
// connected gamepad, captured into one pad frame and applied to the port;
// or a fixed button word in place of live input. The presenter calls
// sample_pad_into_sio each vblank. Main thread only.
#pragma once
#include <cstdint>

// One resolved pad frame.
struct PsxNetPad {
    uint16_t buttons = 0xFFFF; // active low
    uint8_t axes[4] = {0x80, 0x80, 0x80, 0x80}; // left x, left y, right x, right y
    uint8_t type = 0;  // 0 digital, 1 analog, 2 JogCon, 3 NeGcon
    uint8_t local = 0; // 1: made from this machine's devices
};

// Fills pad from the local devices of the slot (only slot 0 has any):
// neutral input (with the pad's kind) while `neutral` is set or a host UI
// captures input; sticks read even in digital mode with force_sticks or a
// wheel. 0 when pad is null or the player has no input device.
int capture_pad_slot_view(int slot, PsxNetPad *pad, bool neutral, bool force_sticks);
// Applies a pad frame to SIO port index 0; other ports and null are ignored.
void psx_pad_apply_to_sio(int port, const PsxNetPad *pad);
// Places a fixed button word on port 1; in analog mode the d-pad of the
// word drives the left stick.
void apply_input_override_to_sio(int word);
// Port 1's input for this vblank: live input when override is negative
// (held neutral during the save-state input guard), else the override word.
void sample_pad_into_sio(int override_word);
