// The host services of the in-game menu layer (hotkeys, on-screen display,
// save-state front end): the local mouse, the end of the process when the
// window closes, player 1's devices and keyboard bindings, the window mode,
// scanlines, the audio resync after a state load, netplay and the disc
// reinsert; for the in-game menu host, the live video settings, the binding
// files, player 1's input source, the runtime's shutdown, the way back to
// the frontend and the program's relaunch with its own arguments. The input
// layer gets the state-load input guard, the toasts and the host UI's
// capture; the output volume the hotkeys change is the one the audio pump
// applies.
#pragma once

// Installs the services; start-up calls it before the presenter runs, with
// the arguments the program was started with.
void startup_configure_menu_host(int argc, char **argv);
