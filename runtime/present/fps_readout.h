// The FPS readout: once a second while it is on, the guest's frame rate and
// speed (and the display's rate under frame interpolation) go into the
// window title with the present cadence of the last second, into the
// on-screen status line, and as one line onto standard error. It starts on
// when PSX_FPS_TELEMETRY is set, not empty and not "0..."; the DisplayPerf
// hotkey flips it. Main thread only.
#pragma once

// Whether the readout is on; the first reader decides it from the
// environment.
bool fps_readout_enabled();
// Turns it on or off and restarts its counters.
void fps_readout_set_enabled(bool on);
// Puts back the window title the readout replaced (when it saved one and a
// window exists), then forgets it.
void fps_readout_restore_title();
// Forgets the saved title.
void fps_readout_forget_title();

// Counts the vblank; reports once a second while on.
void fps_readout_vblank();
// Restarts the counters (a new session, a state load, the end of a
// blocking loop).
void fps_readout_restart();
// Undecided again, counters and title forgotten (tests).
void fps_readout_reset();
