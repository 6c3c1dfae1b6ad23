// The keyboard store of the consoles that have none of their own (the SNES
// among them): two players of sixteen buttons, each an SDL scancode (0
// unbound), kept in a "Controller Keybinds" keybinds.ini, and the 12-bit
// button word of a player's held keys in SNES order. The tables start at
// the defaults; loading changes only the keys a file names, set and reset
// change memory only, and kestalui_keybinds_save writes the file whole
// through a temporary file (a file that is there but cannot be read is
// left alone). Main thread only.
#pragma once

#include <cstdint>

enum { KESTALUI_KEYBINDS_PLAYERS = 2, KESTALUI_KEYBINDS_BUTTONS = 16 };

using KestalKeybindsTable = int32_t[KESTALUI_KEYBINDS_PLAYERS][KESTALUI_KEYBINDS_BUTTONS];

// Takes the file "keybinds.ini" in the folder of folder_hint (the hint up
// to and including its last "/" or "\", when that stands below position
// 498; otherwise, and for a null hint, the working folder), then loads it
// over the tables, or writes it from them when it is not there.
void kestalui_keybinds_init(const char *folder_hint);
// Writes the tables to the file ("keybinds.ini" before any init).
void kestalui_keybinds_save(void);
const KestalKeybindsTable &kestalui_keybinds_get(void);
int kestalui_keybinds_button_count(void);
// Buttons in table order: a, b, x, y, l, r, start, select, up, down, left,
// right, l2, r2, l3, r3; "?" outside 0..15.
const char *kestalui_keybinds_button_name(int row);
// Player 2 is 2; any other value is player 1. Rows outside 0..15 read 0
// and are not set.
int kestalui_keybinds_get_button(int player, int row);
void kestalui_keybinds_set_button(int player, int row, int scancode);
void kestalui_keybinds_reset_player(int player);
// The player's held buttons from a keyboard state of SDL_NUM_SCANCODES
// bytes (nonzero: held), bit 11 down to bit 0: b, y, select, start, up,
// down, left, right, a, x, l, r; 0 for a null state.
uint32_t kestalui_keybinds_read_player(const uint8_t *state, int player);

// The defaults and no file, as at the start of the process.
void kestalui_keybinds_forget(void);
