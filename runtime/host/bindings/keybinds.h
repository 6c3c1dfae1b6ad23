// Keyboard bindings: keyboard keys and mouse buttons onto the 24 inputs of
// up to five emulated pads, read from and written to keybinds.ini, with a
// primary and an alternate binding per input and player, bindings a game
// session imposes per player, and keys suppressed until released. Players
// are numbered 1..5, input rows 0..23. Main thread only.
//
// Binding codes: 0 unbound; 1..511 an SDL scancode; 513..517 mouse buttons
// 1..5 (left, middle, right, first side, second side); 512 and anything
// above 517 are never pressed.
#pragma once
#include <stdint.h>

extern "C" {
enum {
    PSX_KEYBIND_PLAYERS = 5,
    PSX_KEYBIND_ROWS = 24,
    PSX_KEYBIND_MOUSE_FIRST = 513,
    PSX_KEYBIND_MOUSE_LAST = 517,
};

// One player's 24 codes in row order.
typedef int32_t PsxKeybindRecord[PSX_KEYBIND_ROWS];

// Derives the file path from path (a folder, or a file whose folder is
// taken; "keybinds.ini" in the current folder when null or empty) and loads
// the file, or creates it from the current bindings when it cannot be
// opened. Non-zero on success; 0 when it could not be created.
int psx_keybinds_init(const char *path);
// Writes the current bindings (to "keybinds.ini" when no path was set).
int psx_keybinds_save(void);

// The primary records of the five players.
const PsxKeybindRecord *psx_keybinds_get(void);
int psx_keybinds_button_count(void);
// The row's key in the file or its label; "" for a row outside 0..23.
const char *psx_keybinds_button_name(int row);
const char *psx_keybinds_button_label(int row);

// 0 for a bad player or row.
int psx_keybinds_get_button(int player, int row);
// A non-zero code is first taken off the player's other primaries and all
// of the player's alternates. Bad players and rows change nothing.
void psx_keybinds_set_button(int player, int row, int code);
// A player outside 1..5 reads player 1's alternate; 0 for a bad row.
int psx_keybinds_get_button_alt(int player, int row);
// A non-zero code is first taken off all of the player's primaries and the
// player's other alternates. Bad players and rows change nothing.
void psx_keybinds_set_button_alt(int player, int row, int code);
// Primaries back to the defaults, alternates cleared; a bad player changes nothing.
void psx_keybinds_reset_player(int player);

// Bindings imposed for the game session on slot 1..5 (24 codes); 1, or 0
// for a bad slot or a null record. Clearing marks every slot inactive.
int psx_keybinds_set_session_player(int slot, const int32_t *codes);
void psx_keybinds_clear_session_players(void);

// 1 when the code (1..517) presses one of the player's inputs: one of its
// session bindings while the session imposes them, else a primary or an
// alternate. 0 for a bad player or code.
int psx_keybinds_code_bound(int player, int code);

// A code (1..517) kept from the pad until it is seen released once.
void psx_keybinds_suppress_control(int player, int code);
void psx_keybinds_release_control(int player, int code);
int psx_keybinds_control_suppressed(int player, int code);

// The 512-entry keyboard state with every key suppressed for player 1
// zeroed (all zero for a null state; nothing for a null out).
void psx_keybinds_host_keys(const uint8_t *state, uint8_t *out);
// The active-low pad word of rows 0..15; -1 for a bad player or null state.
int psx_keybinds_pad_word(const uint8_t *state, int player);
// Overwrites the stick bytes (left x, left y, right x, right y) for held
// stick rows: left/up 0, right/down 255, right and down winning.
void psx_keybinds_sticks(const uint8_t *state, int player, uint8_t bytes[4]);
// 1 when any of the d-pad rows is held.
int psx_keybinds_dpad_active(const uint8_t *state, int player);
}

// The code of a key name (SDL's names, letter case ignored), of the
// aliases "enter", "tab", "lshift" and the like, or of a mouse button
// ("Mouse1".."Mouse5", "LMB", "mouse left"...); 0 for anything else. In
// keybinds.ini a name that is none of these is reported and leaves the
// input's binding as it was.
int name_to_scancode(const char *text);
