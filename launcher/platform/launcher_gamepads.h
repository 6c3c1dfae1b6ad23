// The gamepads the launcher keeps open while it runs: up to eight SDL game
// controllers, listed once per frame with names, GUIDs and a gyroscope
// reading, and asked whether they are at rest and which buttons they hold.
// Button masks use SDL's controller button numbers (bit n is button n).
// Main thread only.
#pragma once

#include <cstdint>

enum { LAUNCHER_GAMEPAD_SLOTS = 8, LAUNCHER_GAMEPAD_BUTTONS = 26 };

struct LauncherGamepadInfo {
    uint32_t id; // SDL joystick instance id
    char name[64];
    char guid[40];
    int32_t gyro_valid; // a gyroscope reading was taken this poll
    float gyro_z;       // radians per second
};

// Lists the connected gamepads (at most min(capacity, 8)), opening new ones
// into free slots and closing the slots of gamepads no longer listed; the
// number listed, 0 for a null array or a capacity below 1.
int launcher_input_poll(LauncherGamepadInfo *out, int capacity, int want_motion);
// 1 when no button is held and every axis lies within -7999..7999, or when
// the id is not open.
int launcher_input_gamepad_at_rest(uint32_t instance_id);
uint32_t launcher_input_gamepad_button_mask(uint32_t instance_id);
void launcher_input_shutdown(void);
