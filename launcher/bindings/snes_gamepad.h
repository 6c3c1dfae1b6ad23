// The SNES gamepad layout, kept in the host's config.ini in the form the
// SNES host reads: "GamepadMap" holds the layout in use ("Controls" for
// player 1, "ControlsP2" for player 2: twelve tokens joined by ", ", in
// the order Up, Down, Left, Right, Select, Start, A, B, X, Y, L, R), and a
// section "Controller.<GUID>" per saved controller remembers its layout
// ("Controls"), "Deadzone" (0..100), "Name" and "NameCustom" ("1" when the
// user gave the name).
//
// Tokens the launcher writes, by SDL gamepad button: A, B, X, Y, Back,
// Guide, Start, L3, R3, Lb, Rb, DpadUp, DpadDown, DpadLeft, DpadRight; the
// triggers give L2 and R2; an empty token is unbound.
//
// The file is the binding layer's config.ini (launcher_binds_config_file).
// Nothing is cached: every read goes to the file and every change rewrites
// it at once through launcher_ini_kv_write. The model operations act only
// for the "snes" profile and players 1 and 2. Main thread only.
#pragma once

#include "launcher_gamepads.h"

struct LauncherModel;

enum { SNES_GAMEPAD_SLOTS = 12, SNES_GAMEPAD_TOKEN = 48 };

using SnesGamepadOrder = char[SNES_GAMEPAD_SLOTS][SNES_GAMEPAD_TOKEN];

// The layout slot of each row of the page (Up, Down, Left, Right, A, B, X,
// Y, L, R, Start, Select).
inline constexpr int kSnesUiToGamepadConfig[SNES_GAMEPAD_SLOTS] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};

// The value of key in the section of the controller (cut to size - 1): 1
// when it is not empty, else 0 with an empty output; 0 for an empty GUID
// or a null key.
int snes_profile_get(const char *guid, const char *key, char *out, int size);
// 1 when the row's controller has a saved "Controls" or "Name".
int launcher_binds_snes_profile_exists(const LauncherModel *m, int player);
// Every frame: a gamepad row of player 1 or 2 without a GUID takes the
// first connected gamepad the other row does not hold, and its saved
// layout; each gamepad row with a GUID takes its saved name, else the
// connected gamepad's name and instance id. Without a list (null) only
// the saved names are taken.
void launcher_binds_hydrate_snes_pad_names(LauncherModel *m, const LauncherGamepadInfo *pads, int count);
// The controller's saved layout into "GamepadMap", its deadzone (0..100;
// 10 when none is saved) and its name into the row; the labels again.
void launcher_binds_apply_snes_pad_profile(LauncherModel *m, int player);
// "Save Profile": the player's layout, the row's deadzone and (when it has
// one) name into the controller's section.
void launcher_binds_save_snes_gamepad(LauncherModel *m, int player);
// A name of the user's (not empty) for the controller and the row.
void launcher_binds_rename_snes_gamepad(LauncherModel *m, int player, const char *name);
// Empties the controller's "Controls", "Name" and "Deadzone" and sets
// "NameCustom" to "0"; the section and the rows stay.
void launcher_binds_delete_snes_gamepad(LauncherModel *m, int player);

// The layout of player row 0 or 1: the defaults, overlaid by the tokens of
// the row's "GamepadMap" line.
void snes_gamepad_read_config_order(int row, SnesGamepadOrder order);
// Writes "Controls" (row 0) or "ControlsP2" (any other row).
void snes_gamepad_write_config_order(int row, const SnesGamepadOrder order);
// The layout in the page's row order.
void snes_gamepad_read_controls(int row, SnesGamepadOrder tokens);
// The default layout written for the row.
void snes_gamepad_reset_player(int row);
// The label of a token (32 bytes): "(unbound)" for an empty one, "D-Pad
// Up" and the like, "L1" for Lb, "R1" for Rb; other tokens as written.
void snes_gamepad_label(const char *token, char *label);

// The binding layer's SNES parts: the token of a gamepad input (type 0
// none, 1 button 0..14, 2 the trigger axes with a direction that is not
// negative) into the layout slot of the page row, and the row's gamepad
// labels.
void snes_gamepad_bind(LauncherModel *m, int player, int button, int type, int index, int direction);
void snes_gamepad_reload_labels(LauncherModel *m, int row);
