// The NES store: the keys of four players (up, down, left, right, a, b,
// start, select), the Zapper light gun's two switches (mouse as the gun,
// crosshair at the aim point) and twelve camera keys, in the NES runner's
// own keybinds.ini (sections "player1".."player4", "zapper", "camera"; the
// runner's "gamepad1" and "gamepad2" sections are written only into a new
// file and never read). Keys are SDL scancodes, 0 unbound, written as SDL's
// scancode names ("None" for 0 or a code SDL has no name for).
//
// A null or empty path means "keybinds.ini". Every operation but the init
// and kui_nes_zapper_set loads the file first when it is not loaded yet; a
// missing file is written with the default file. Every change writes its
// values at once through launcher_ini_kv_write, so that every other line
// stays. Main thread only.
#pragma once

enum { KUI_NES_PLAYERS = 4, KUI_NES_KEYS = 8, KUI_NES_CAMERA_KEYS = 12 };

// Loads the file (also when loaded already) over the defaults; then every
// camera key the file does not name is written into its "camera" section
// with its default.
void kui_nes_binds_init(const char *path);
// Player 0..3, key 0..7; 0 out of range.
int kui_nes_binds_get(const char *path, int player, int key);
// Stores the key and writes it into section "player<player + 1>"; out of
// range: nothing.
void kui_nes_binds_set(const char *path, int player, int key, int scancode);
// Players 0 and 1 take their defaults, players 2 and 3 become unbound; the
// eight keys are written.
void kui_nes_binds_reset(const char *path, int player);
// The two switches (null outputs are skipped).
void kui_nes_zapper_get(const char *path, int *mouse, int *crosshair);
// Stores both as 0 or 1 and writes "mouse", then "crosshair", as "true" or
// "false" into section "zapper"; it does not load the file first.
void kui_nes_zapper_set(const char *path, int mouse, int crosshair);
// Camera key 0..11 (look up, down, left, right, roll left, right, zoom in,
// out, sprites smaller, larger, reset, toggle); 0 out of range.
int kui_nes_camera_bind_get(const char *path, int key);
void kui_nes_camera_bind_set(const char *path, int key, int scancode);
// All twelve back to their keypad defaults, written in table order.
void kui_nes_camera_bind_reset(const char *path);
// The scancode a value names: SDL's key names, else the aliases enter,
// return, tab, space, lshift, rshift, lctrl, rctrl, backslash, esc,
// escape and backspace (any letter case); 0 for anything else.
int nes_kb_name_to_scancode(const char *text);

// The defaults and unloaded, as at the start of the process.
void kui_nes_binds_forget(void);
