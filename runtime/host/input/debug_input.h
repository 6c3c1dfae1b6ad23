// Host input events the debug server injects into SDL's event queue: keys,
// gamepad buttons of player 1's pad and mouse clicks or wheel turns in the
// game window. Each returns 1 when the events were queued. Main thread only.
#pragma once
#include <stdint.h>

extern "C" {
// A key by SDL scancode name, down or up, with the modifier state.
int psx_debug_push_host_key(const char *name, int down, uint16_t mod);
// A gamepad button by SDL name ("a", "start" ...), down or up.
int psx_debug_push_host_button(const char *name, int down);
// A motion to (x, y), then a wheel turn by `wheel` there, or a left click
// (press and release) there when wheel is 0.
int psx_debug_push_host_mouse(float x, float y, int wheel);
}
