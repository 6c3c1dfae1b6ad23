// The binding layer: the one facade through which the launcher's loop, its
// pages and the model reach the consoles' binding stores. Every operation
// looks at the id of the model's system profile and hands its arguments to
// that console's store; after a change it rewrites the labels of the
// player rows the change touched (LauncherModel::row_labels), so that the
// pages only draw text the model holds.
//
// Stores by profile id (the file is the host's keybinds path, or the
// console's default file when none is given):
//   "psx"     keys in keybinds.ini (psx_binds.h), gamepads in the input.ini
//             beside it (pad_front_ends.h); eight rows, five keyboard players
//   "nes"     keys of four players, the Zapper and the camera keys in
//             keybinds.ini (nes_binds.h)
//   "n64"     keys and the shared gamepad set in input.cfg (n64_binds.h),
//             gamepad profiles in the input.ini beside it
//   "genesis" settings.ini (genesis_binds.h), players 1 and 2 here
//   "gb", "gbc" runtime_prefs.ini (gb_binds.h), player 1
//   any other id, or none ("snes", "gba", "nds", "smsgg", "vb"): the
//             generic keybinds.ini in the working folder (generic_binds.h),
//             players 1 and 2; the SNES's gamepad layout is config.ini's
//             (snes_gamepad.h)
//
// Players are numbered from 1; a player, button or slot outside the
// console's range changes nothing. Binding codes: 0 unbound, 1..512 an SDL
// scancode, 513..517 mouse buttons 1..5. Main thread only.
#pragma once

#include <cstddef>

struct LauncherModel;

// Keeps both paths (copied; null or empty: the console's default file,
// and "config.ini"), opens the console's store, rebuilds every row's labels
// and reads the hotkey labels from config.ini.
void launcher_binds_load(LauncherModel *m, const char *config_ini_path, const char *keybinds_path);
// The labels of players 1 to 8 again.
void launcher_binds_refresh(LauncherModel *m);
void launcher_binds_reload_player_display(LauncherModel *m, int player);

// A keyboard code for a button: the primary slot on the PS1 and the Game
// Boy, the N64's keyboard slot 0 (0 empties it), the console's key
// elsewhere (the generic store's table row, written to its file at once).
void launcher_binds_set_button(LauncherModel *m, int player, int button, int code);
// A code for one slot (0 primary, 1 second); the PS1 and the Game Boy.
void launcher_binds_set_button_slot(LauncherModel *m, int player, int button, int slot, int code);
// One field of the N64's input.cfg (input 0..17): a key (kind 1) goes to
// the keyboard, another kind to the shared gamepad set when the row plays
// on a gamepad.
void launcher_binds_set_field(LauncherModel *m, int player, int input, int slot, int kind, int code);
// A gamepad input for a button: type 0 unbinds, 1 a gamepad button, 2 an
// axis (direction negative or not). The PS1 and the N64 bind it in the
// profile of the row's gamepad (by its GUID; nothing without one), which
// is remembered with its name, the N64 also in input.cfg's gamepad set;
// the SNES writes its token into config.ini's layout; the Genesis stores
// it in settings.ini.
void launcher_binds_set_pad_button(LauncherModel *m, int player, int button, int type, int index, int direction);
// The player's defaults: on the PS1 and the N64 a row with a gamepad GUID
// resets that gamepad's mapping only, a row without one the keys.
void launcher_binds_reset_player(LauncherModel *m, int player);
// The NES's camera actions (0..11) and their labels, while the bindings
// are not the host's.
void launcher_binds_set_camera(LauncherModel *m, int action, int code);
void launcher_binds_reset_camera(LauncherModel *m);
void launcher_binds_refresh_camera(LauncherModel *m);
// The NES's Zapper switches, written into the keybinds file.
void launcher_binds_set_zapper(int mouse_aim, int crosshair);

// The label of a binding code: "(unbound)" for 0, "Mouse1".."Mouse5" for
// 513..517, else SDL's scancode name ("(unbound)" when SDL has none).
const char *launcher_binds_scancode_label(int code);
// The label of a gamepad source: type 1 SDL's name of the button, type 2
// SDL's name of the axis (or "axis") and "+" or "-" by the direction;
// "(unbound)" otherwise. Written into out (32 bytes).
void launcher_binds_genesis_pad_label(int type, int index, int direction, char *out);
// SDL's name of a gamepad button as the settings pages show it ("back" as
// "select", the sticks' clicks "l3" and "r3", the shoulders "l1" and "r1");
// "button" when SDL has none.
const char *settings_pad_button_label(int button);
// The label of a pad code (the settings record's form of a gamepad input:
// button + 1; 100 + 2 * axis, + 1 for the positive direction; 1000 + a
// mask of buttons held together): the button's label, SDL's name of the
// axis (or "axis") with "+" or "-", the chord's buttons from bit 0 up
// joined by " + " (at most 95 characters); "(unbound)" for 0, a negative
// code or a chord without buttons. Written into out like snprintf, whose
// result it returns.
int settings_pad_label(int code, char *out, size_t size);
// SDL's name of a key code of the settings record (an SDL scancode);
// "(unbound)" for 0 and for a code SDL has no name for.
const char *settings_key_label(int code);
// The generic store's row of each key row of the page: 10 rows for "gba",
// 12 for every other profile.
const int *launcher_binds_active_kb_index(const LauncherModel *m, int *count);
int launcher_binds_is_snes_profile(const LauncherModel *m);
int launcher_binds_is_n64_profile(const LauncherModel *m);
int launcher_binds_is_gb_profile(const LauncherModel *m); // "gb" or "gbc"

// The files the layer uses: the keybinds path (null when none was given:
// the stores take their default file), the PS1's input.ini beside it and
// the N64's gamepad file.
const char *launcher_binds_keybinds_file(void);
void launcher_binds_psx_input_path(char *out, int cap);
void launcher_binds_n64_input_path(char *out, int cap);

// The layer's paths (and the one it gave config.ini's hotkey writer)
// forgotten, as at the start of the process.
void launcher_binds_forget(void);
