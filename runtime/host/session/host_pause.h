// The blocking loops of the host pause and the fallback disc menu: while
// mods, the in-game menu host or a tool hold a host pause
// (psx_host_pause_push), or while the fallback disc menu is open, the
// presenter holds the game in one of these loops. Main thread only.
#pragma once

union SDL_Event;

// Returns once no host pause is held. Meanwhile the window keeps answering
// (its events go to the in-game menu first; closing it ends the run) and
// shows the held picture, the in-game menu host's service runs every turn,
// the audio and the freeze watchdog's heartbeat are paused, and the debug
// server is served, so a tool can release the pause it took. Pacing starts
// afresh afterwards.
void host_pause_loop();

// Returns once the fallback disc menu has closed. Meanwhile keys (arrows,
// Return or Space, Escape or Backspace; OpenLauncher closes it) and player
// 1's gamepad (D-pad, South, East; Back + left stick closes it) drive the
// menu, the window shows the held picture under the menu, and the rest is
// as in the host pause. A headless run only serves the debug server, which
// drives the menu there. On leaving, the input guard keeps the keys used
// in the menu from the game, and a chord still held does not reopen it.
void runtime_menu_host_loop();

// The blocking loops' gamepad events: one removed closes player 1's
// gamepad (whichever went away), and either way the devices are detected
// again. False for other events.
bool pause_loop_gamepad_event(const SDL_Event &e);
