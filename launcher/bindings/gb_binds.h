// The Game Boy (and Game Boy Color) store: two keys for each of the eight
// buttons (up, down, left, right, a, b, start, select), as the lines
// "keyboard.<button>.<slot>=key:<scancode>" or "=none" of the runner's
// runtime_prefs.ini. A key drives one slot only: binding it to a slot
// takes it from every other slot.
//
// Buttons 0..7, slots 0 and 1, scancodes 0..511 (0 unbound); anything else
// changes nothing and reads as 0. A null path means no file: the store
// then only keeps its tables. The store loads at init or at its first use
// and never creates the file when loading; a change rewrites its sixteen
// lines and keeps every other line (line ends come back as LF), through a
// temporary file; a file that is there but cannot be read is left alone.
// Main thread only.
#pragma once

enum { KUI_GB_BUTTONS = 8, KUI_GB_SLOTS = 2 };

// Loads the file over the defaults; a key two slots name stays with the
// first of them whose default it is, else with the first of them.
void kui_gb_binds_init(const char *path);
int kui_gb_binds_get(const char *path, int button);
int kui_gb_binds_get_slot(const char *path, int button, int slot);
void kui_gb_binds_set(const char *path, int button, int scancode);
void kui_gb_binds_set_slot(const char *path, int button, int slot, int scancode);
void kui_gb_binds_reset(const char *path);
// Clears the scancode (not 0) from every slot but the given one.
void gb_take_key(int scancode, int button, int slot);

// The defaults and unloaded, as at the start of the process.
void kui_gb_binds_forget(void);
