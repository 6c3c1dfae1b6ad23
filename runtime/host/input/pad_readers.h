// Player 1's controller read directly, outside the emulated pad protocol:
// the sticks as DualShock bytes and the digital buttons as press events
// that are never lost between frames, for mods; both refuse while anything
// else owns the input. Also the PSX_DEV_INPUT switch that lets any
// connected gamepad and the keyboard drive player 1, and the liveness test
// of the local mouse policy. Main thread only.
#pragma once
#include "devices/sio/sio_pad.h"
#include "host/bindings/gamepad_bindings.h"

#include <cstdint>

extern "C" {
// A mod's reader of press events (152 bytes, size first).
typedef struct PSXModDigitalPadReader {
    uint32_t size;           // must be sizeof(PSXModDigitalPadReader)
    uint32_t pad_generation; // generation of the pad it follows
    uint32_t last_mask;      // buttons reported by the last read, bit i = button i
    uint32_t valid;
    uint64_t frame;          // frame of the last read
    uint32_t counters[16];   // the pad's press counters as last seen
    uint32_t pending[16];    // presses seen but not yet reported
} PSXModDigitalPadReader;

// Player 1's stick bytes (left x, left y, right x, right y) for port 0:
// 1, or 0 with centred bytes when refused.
int psx_mod_read_local_pad_sticks(int port, uint8_t out[4]);
// This frame's button mask of port 0 (bit i = button i): 1, or 0 when
// refused (the reader is then cleared) or when the reader was (re)armed.
int psx_mod_read_digital_pad(int port, PSXModDigitalPadReader *reader, uint16_t initial_mask, uint32_t *out_mask);
}

// Press-event tracking over the resolved digital pad at the given frame.
// Every press shows for at least one frame and two presses of one button
// are parted by a released frame, as long as the reader is read every
// frame and no button is pressed more than four times between reads;
// otherwise the reader re-arms and 0 is returned.
int digital_pad_reader_read(PSXModDigitalPadReader *reader, const SioPadHistory &pad, uint16_t initial_mask,
                            uint64_t frame, uint32_t *out_mask);

// The conditions under which live local input is not the player's, in the
// order they are judged.
struct PadInputBlocking {
    bool override_active;
    bool headless;
    bool netplay;
    bool resimulating;
    bool selfcheck_locked;
    bool selfcheck_replay;
    bool render_pass;
    bool savestate_menu;
    bool rewind_browser;
    bool input_guard;
    bool host_ui_capture;
};
// The record as it stands now, with the given override condition.
PadInputBlocking pad_input_blocking(bool override_active);
// 1 when none of the record's conditions holds.
int pad_ext_live(const PadInputBlocking &record);
// Whether live local input may drive the local mouse policy this frame
// (pad_override: the debug server's port-1 pad override, -1 when none).
bool local_mouse_live(int pad_override);

// PSX_DEV_INPUT, read once: on for "1", "on", "yes" or "true" (trimmed,
// any letter case).
bool dev_any_input_enabled();
bool dev_input_switch_on(const char *value);

// The player's axis threshold: its own, else controller_deadzone.
int player_threshold(const PlayerInput &player);
// The stick bytes of a player from its device, starting centred: the
// keyboard's stick rows, or a gamepad's sticks (read from their own axes
// when bound to them, else built from the four direction bindings).
void pad_sticks_for(const PlayerInput &player, int player_number, uint8_t out[4]);
// Overlays the sticks of every connected gamepad (opened on demand and
// left open) that are off centre; later gamepads win.
void dev_any_controller_sticks(uint8_t out[4]);
// The gamepad at joystick index i, opened when SDL has no handle for it yet
// (and left open); null when it is no gamepad or cannot be opened.
SDL_GameController *dev_gamepad_at(int index);
