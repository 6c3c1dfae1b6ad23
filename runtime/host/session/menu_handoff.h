// The host services of the in-game menu layer (hotkeys, on-screen display,
// save-state front end): the local mouse, the end of the process when the
// window closes, player 1's devices and keyboard bindings, the window mode,
// scanlines, the audio resync after a state load, netplay and the disc
// reinsert. The input layer gets the state-load input guard and the toasts;
// the output volume the hotkeys change is the one the audio pump applies.
#pragma once

// Installs the services; start-up calls it before the presenter runs.
void startup_configure_menu_host();
