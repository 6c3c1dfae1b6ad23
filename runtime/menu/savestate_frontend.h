// The host's side of save states: the save-state menu's open, close and
// submit actions, the quick-slot actions of the QuickSave and QuickLoad
// hotkeys, the callbacks through which save states report results (toasts,
// slot refresh, host state reset after a load), and the input guard that
// keeps the key or button that loaded a state, or closed a menu, from
// reaching the game. Slots 0..11 are the numbered slots, shown to the
// player as slots 1 to 12; 12 is the quick slot. Main thread only.
#pragma once
#include <stdint.h>

enum {
    SAVESTATE_GUARD_MIN_MS = 90,  // input is ignored at least this long
    SAVESTATE_GUARD_MAX_MS = 700, // and at most this long while something stays held
};

// ---- The save-state menu ----
// Opens the menu on its last slot (key: the key code that opened it, 0 from
// a gamepad shortcut), or closes it as savestate_menu_close does; nothing
// while the rewind browser is open.
void savestate_menu_toggle(uint32_t key);
// Closes the menu with the toast "Save states closed".
void savestate_menu_close();
// Saves (save non-zero) or loads the selected slot; an accepted request
// closes the menu without a toast. The submit's result.
int savestate_menu_submit(int save);
// Moves the selection by step slots, wrapping around the twelve.
void savestate_menu_step(int step);
int savestate_menu_is_open();
int savestate_menu_slot();
// The key code that opened the menu, until its release is seen (0: none).
uint32_t savestate_menu_open_key();
void savestate_menu_open_key_released();
// From the opening until the loop sees the gamepad's save-state shortcut
// released, the shortcut does not close the menu.
int savestate_menu_shortcut_ignored();
void savestate_menu_shortcut_released();
// Closed, on the first slot, no key remembered (a new session).
void savestate_menu_reset();

// Queues a save (save non-zero) or a load of slot after the host's checks
// (save states allowed, netplay rules, the slot's file for a load); every
// refusal is a toast and 0. A load arms the input guard.
int savestate_submit_slot(int slot, int save);

// ---- Callbacks of the save-state and rewind subsystems ----
// A failed result is toasted with the reason on_failed gave just before it.
void psx_frontend_on_savestate_notify(int is_load, int slot, int ok);
void psx_frontend_on_savestate_failed(int is_load, int slot, const char *reason);
void psx_frontend_on_savestate_refused(int is_load, int slot, const char *reason);
void psx_frontend_on_savestate_loaded();
// After the self-check loads its snapshot: VRAM staged again for the
// renderers, unless a movie plays (a 24-bit display or the movie decoder
// at work), whose frames the renderers take as they come.
void psx_frontend_on_rb_snap_loaded();

// ---- Input guard ----
// Input is ignored for the next 90 ms, and up to 700 ms while a key or
// button that could have caused the load stays held.
void savestate_input_guard_arm();
// Whether input is ignored now; disarms once it no longer is.
int savestate_input_guard_active();
// Disarmed, and the gamepads it opened closed.
void savestate_input_guard_reset();
