// Gamepad rows and remembered gamepads of the PS1 (and the N64): a player
// row whose source is a gamepad is tied to one controller by its GUID
// text, and the gamepad mapping store (pad_front_ends.h) remembers per GUID
// a profile with a display name, whether the user gave that name, and a
// deadzone. These operations keep rows, connected gamepads and remembered
// profiles in step: which gamepad a row gets, its name, "Save Profile",
// "Rename" and "Delete", and the profiles written just before the game
// starts. Each acts only when the model's profile is "psx" (the N64 ones
// "n64"); players are numbered 1 to 8, rows 0 to 7; anything outside that,
// a row that is not a gamepad row or one without a GUID changes nothing.
//
// A name is meaningful when it is neither empty nor "Gamepad"; a gamepad
// without one is called by its fallback name: "Controller" and the GUID
// (its last 8 characters after "…" when it has 8 or more), or "Controller"
// alone without a GUID. GUIDs compare ignoring letter case. Main thread
// only.
#pragma once

#include "launcher_gamepads.h"

struct LauncherModel;

// Every frame, after the gamepads are polled: gives each gamepad row
// among the visible players that has no GUID a gamepad (the first
// connected one no other row holds, else the first connected one; with
// none connected, the first remembered one no other row holds), then sets
// each row's instance id and name from the connected gamepad with its GUID
// (remembering a new device name unless the user named the gamepad), or,
// when it is not connected, instance id 0 and the remembered or fallback
// name.
void launcher_binds_sync_psx_pad_sources(LauncherModel *m, const LauncherGamepadInfo *pads, int count);
// 1 when the GUID is not empty and another gamepad row than row holds it.
int launcher_binds_psx_guid_claimed_by_other(const LauncherModel *m, int row, const char *guid);
// Gamepad rows with a GUID and no meaningful name take the remembered
// name, else the fallback name.
void launcher_binds_hydrate_psx_pad_names(LauncherModel *m);
// The remembered name (when meaningful) and deadzone of the row's gamepad
// (row clamped to 0..7), and its labels again.
void launcher_binds_apply_psx_pad_profile(LauncherModel *m, int row);
// "Save Profile": the row's name (or the fallback name) and deadzone
// (0..100) into the row's gamepad profile.
void launcher_binds_save_psx_gamepad(LauncherModel *m, int player);
// A name of the user's (not empty) for the row's gamepad.
void launcher_binds_rename_psx_gamepad(LauncherModel *m, int player, const char *name);
// Forgets the row's gamepad; every gamepad row with its GUID turns into a
// keyboard row.
void launcher_binds_delete_psx_gamepad(LauncherModel *m, int player);
// "Save Profile" of a keyboard row: keybinds.ini written again.
void launcher_binds_save_psx_keyboard(LauncherModel *m, int player);
int launcher_binds_psx_known_count(void);
// The index-th remembered gamepad's GUID and label; 0 when there is none.
int launcher_binds_psx_known_at(int index, char *guid, int guid_size, char *name, int name_size);
// 0 for a null or empty GUID.
int launcher_binds_psx_name_is_custom(const char *guid);
// When PLAY is confirmed: every gamepad row without a GUID takes the first
// connected gamepad no earlier row holds (else the first), and every
// gamepad row's profile is saved with its name (the user's, else the
// connected device's, else the row's, else the fallback) and deadzone.
void launcher_binds_prepare_psx_launch(LauncherModel *m, const LauncherGamepadInfo *pads, int count);

void launcher_binds_save_n64_gamepad(LauncherModel *m, int player);
void launcher_binds_rename_n64_gamepad(LauncherModel *m, int player, const char *name);
void launcher_binds_delete_n64_gamepad(LauncherModel *m, int player);

// The fallback name of a GUID, cut to cap bytes.
void launcher_binds_pad_fallback_name(const char *guid, char *out, int cap);
