// Completing the binding captures that the pages start in the model: while
// a capture runs, the launcher's loop hands every window event here instead
// of to the pages; the routing decides which key, mouse button or gamepad
// input completes the capture, encodes it and stores it through the binding
// layer (launcher_binds.h) or, for bindings the host keeps and for assist
// actions, in the model's settings record. Escape cancels every capture;
// Backspace clears the binding being captured.
//
// Codes stored: a key is its SDL scancode (a hotkey its key code with the
// modifiers), mouse buttons 1..5 are 513..517; a pad code is button + 1, an
// axis 100 + 2 * axis (+ 1 for the positive direction), a chord 1000 + the
// buttons' bit mask. Main thread only.
#pragma once

#include "launcher_gamepads.h"

#include <SDL.h>

struct LauncherModel;

// Takes one window event while a capture runs (of a button, a hotkey or a
// camera action; nothing otherwise). Gamepad events count only from the
// configured player's gamepad, as the last list given to
// launcher_capture_poll names it.
void launcher_capture_route_event(LauncherModel *m, const SDL_Event &e);
// Once per frame, right after the gamepads are polled, with their list:
// ends a wait for release once the player's gamepad is at rest, and
// completes a PS1 d-pad capture held as a hat (which sends no button
// event on some gamepads).
void launcher_capture_poll(LauncherModel *m, const LauncherGamepadInfo *pads, int count);

// The gamepad list forgotten, as at the start of the process.
void launcher_capture_forget(void);
