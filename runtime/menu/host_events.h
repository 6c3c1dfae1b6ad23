// The host's event drain during play and the hotkey actions: once per
// vblank the presenter drains SDL's event queue here. Closing the window ends
// the run (or the netplay session), a gamepad plugged in or out makes the
// player's devices chosen again, and key presses become host actions through
// the key map: fullscreen, volume, the FPS readout, rewind, the save-state
// menu, scanlines, the fast-forward latch, the capture mark, the fallback
// disc menu, quick save and load, and the fixed Ctrl+C disc reinsert and
// Escape that leaves netplay. Main thread only.
#pragma once
#include <stdint.h>

// Polls every pending event; false when it ended the netplay session (the
// caller skips the rest of the frame's host work), else true once the queue
// is empty.
bool drain_host_events();
// Drains the events when nothing has for a quarter of a second (the vblank
// presenter, which drains them every frame, is held by a guest handler):
// a close request is answered whatever the guest does.
void drain_host_events_if_stalled();

// The modifier state the hotkeys see: a Shift key that one of player 1's pad
// inputs uses is part of play, not a modifier (Right Shift is Select by
// default, so Select held with F5 still saves).
uint32_t host_hotkey_modifiers(uint32_t modifiers);
// Whether the Turbo hotkey is held: its key down in the keyboard state
// without player 1's keys, with the hotkey modifiers.
int host_turbo_key_down();

// Flips the FPS readout with its toast; turning it off puts the window
// title back and clears the status line.
void fps_telemetry_toggle();
// 1 during netplay: no host pause may be pushed then.
int host_pause_refuse_netplay(const char *reason);
