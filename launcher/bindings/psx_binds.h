// The PS1 keyboard store: which key (or mouse button) drives each of the
// 24 pad inputs of the five PS1 players, with an optional second key per
// input, loaded from and written through to keybinds.ini. The game reads
// the same file; its format, key names and reader are the game's
// (host/bindings/binding_files.h). The launcher numbers the inputs in its
// own button order (kPsxKbKeyName); players run 0..4.
//
// Binding codes: 0 unbound, 1..511 an SDL scancode, 513..517 mouse
// buttons 1..5. Main thread only.
#pragma once

#include "host/bindings/binding_files.h"

#include <array>

enum { KUI_PSX_PLAYERS = BINDFILE_PLAYERS, KUI_PSX_INPUTS = BINDFILE_PAD_INPUTS };

// The row of each of the launcher's PS1 buttons in the binding files' row
// order: the d-pad, triangle, circle, cross, square, L1, L2, R1, R2, L3,
// R3, start, select, the left stick's and the right stick's directions.
inline constexpr int kPsxButtonRow[KUI_PSX_INPUTS] = {0,  1,  2,  3,  7,  5,  4,  6,  8,  10, 9,  11,
                                                      12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23};

constexpr std::array<const char *, KUI_PSX_INPUTS> psx_button_keys()
{
    std::array<const char *, KUI_PSX_INPUTS> keys{};
    for (int i = 0; i < KUI_PSX_INPUTS; ++i)
        keys[i] = kBindfilePadInputs[kPsxButtonRow[i]].key;
    return keys;
}

// The keys of the launcher's PS1 buttons in keybinds.ini and input.ini.
inline constexpr std::array<const char *, KUI_PSX_INPUTS> kPsxKbKeyName = psx_button_keys();

// Loads the file (also when loaded already): missing or empty, it is
// written with the defaults; a file with no line for any of the face
// buttons, L1, R1 and the stick directions belongs to another console and
// is replaced by the defaults; a player left with no key at all gets the
// default keys. A name the file gives that names no key is unbound.
void kui_psx_binds_init(const char *path);
// The primary code; slot 1 the second one. 0 out of range.
int kui_psx_binds_get(const char *path, int player, int input);
int kui_psx_binds_get_slot(const char *path, int player, int input, int slot);
// Sets the primary code (slot 1: the second one); a non-zero code that the
// input's other slot holds leaves it. Then the file is rewritten.
void kui_psx_binds_set(const char *path, int player, int input, int code);
void kui_psx_binds_set_slot(const char *path, int player, int input, int slot, int code);
// Rewrites the file from the tables.
void kui_psx_binds_save(const char *path);
// The player's default keys, no second keys; the file is rewritten.
void kui_psx_binds_reset(const char *path, int player);
// The code a value of the file names (0 for anything that names none).
int psx_kb_name_to_scancode(const char *text);
// Writes the tables to path, through a temporary file; a file there that
// cannot be read is left alone, and a failure is silent.
void psx_kb_write_ini(const char *path);

// The tables unloaded, as at the start of the process.
void kui_psx_binds_forget(void);
