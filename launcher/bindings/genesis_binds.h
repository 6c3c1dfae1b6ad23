// The Genesis store: a key and a gamepad input for each of the twelve
// buttons (Up, Down, Left, Right, A, B, C, Start, X, Y, Z, Mode) of four
// players, in the sections "input.p1".."input.p4" of the Genesis runner's
// settings.ini: "key.<button> = <scancode>" and "pad.<button> = <field>",
// the field "button:<n>", "axis:<n>:<+ or ->" or "none". A gamepad input
// is a triple (kind 0 unbound, 1 SDL gamepad button, 2 SDL gamepad axis;
// index; direction +1 or -1 for an axis, else 0).
//
// A null or empty path means "settings.ini". Players 0..3, buttons 0..11;
// out of range changes nothing and reads as 0. The store loads at init or
// at its first use; a change rewrites the player's section line by line
// and keeps every other line of the file (line ends come back as LF),
// through a temporary file; a file that is there but cannot be read is
// left alone. Main thread only.
#pragma once

enum { KUI_GENESIS_PLAYERS = 4, KUI_GENESIS_BUTTONS = 12 };

// Gamepad input kinds.
enum { KUI_GENESIS_UNBOUND = 0, KUI_GENESIS_BUTTON = 1, KUI_GENESIS_AXIS = 2 };

// Loads the file over the defaults (a missing file leaves them and creates
// nothing).
void kui_genesis_binds_init(const char *path);
int kui_genesis_binds_get_key(const char *path, int player, int button);
// The triple (null outputs are skipped).
void kui_genesis_binds_get_pad(const char *path, int player, int button, int *kind, int *index, int *direction);
void kui_genesis_binds_set_key(const char *path, int player, int button, int scancode);
// Kind 0..2 (another changes nothing); an axis's direction is -1 for a
// negative direction and +1 otherwise, other kinds have 0.
void kui_genesis_binds_set_pad(const char *path, int player, int button, int kind, int index, int direction);
// The player's keys back to the defaults (players 2 and 3 unbound) and
// the gamepad inputs to the shared gamepad defaults.
void kui_genesis_binds_reset(const char *path, int player);

// The defaults and unloaded, as at the start of the process.
void kui_genesis_binds_forget(void);
