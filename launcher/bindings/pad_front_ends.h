// The consoles whose gamepads the launcher binds through the gamepad
// mapping store (pad_binds.h): the PS1, the SNES and the N64, each with its
// constant spec and a family of functions that hand the store that spec
// and pass their arguments through. Each uses a store of its own.
#pragma once

#include "pad_binds.h"

// The PS1 pad in the launcher's button order (psx_binds.h) with the game's
// default sources; a file without any "ls_" or "rs_" line is rewritten
// whole on load.
extern const PadBindsSpec kPsxPadSpec;
// Up, down, left, right, select, start, A, B, X, Y, L, R; a face button
// takes the gamepad button in its place (SNES A, on the right, defaults to
// the gamepad's b).
extern const PadBindsSpec kSnesPadSpec;
// A, B, Z, start, the d-pad (the directions the store heals), L, R, the C
// buttons and the stick's directions.
extern const PadBindsSpec kN64PadSpec;

void kui_psx_pad_binds_init(const char *path);
void kui_psx_pad_binds_label(const char *path, const char *guid, int index, char *out, int cap);
void kui_psx_pad_binds_set(const char *path, const char *guid, int index, int kind, int code, int direction);
void kui_psx_pad_binds_reset(const char *path, const char *guid);
void kui_psx_pad_binds_remember(const char *path, const char *guid, const char *device_name, int deadzone);
void kui_psx_pad_binds_save_profile(const char *path, const char *guid, const char *name, int custom, int deadzone);
void kui_psx_pad_binds_rename(const char *path, const char *guid, const char *name);
void kui_psx_pad_binds_delete(const char *path, const char *guid);
int kui_psx_pad_binds_known_count(const char *path);
int kui_psx_pad_binds_known_at(const char *path, int n, char *guid_out, int guid_cap, char *label_out,
                               int label_cap);
void kui_psx_pad_binds_name(const char *path, const char *guid, char *out, int cap);
int kui_psx_pad_binds_name_is_custom(const char *path, const char *guid);
int kui_psx_pad_binds_deadzone(const char *path, const char *guid);

void kui_snes_pad_binds_init(const char *path);
void kui_snes_pad_binds_label(const char *path, const char *guid, int index, char *out, int cap);
void kui_snes_pad_binds_set(const char *path, const char *guid, int index, int kind, int code, int direction);
void kui_snes_pad_binds_reset(const char *path, const char *guid);
void kui_snes_pad_binds_remember(const char *path, const char *guid, const char *device_name, int deadzone);
void kui_snes_pad_binds_save_profile(const char *path, const char *guid, const char *name, int custom, int deadzone);
void kui_snes_pad_binds_rename(const char *path, const char *guid, const char *name);
void kui_snes_pad_binds_delete(const char *path, const char *guid);
int kui_snes_pad_binds_known_count(const char *path);
int kui_snes_pad_binds_known_at(const char *path, int n, char *guid_out, int guid_cap, char *label_out,
                                int label_cap);
void kui_snes_pad_binds_name(const char *path, const char *guid, char *out, int cap);
int kui_snes_pad_binds_name_is_custom(const char *path, const char *guid);
int kui_snes_pad_binds_deadzone(const char *path, const char *guid);
// The SDL name of an older SNES mapping token ("DPadUp", "LB", "r3" ...,
// any letter case); null for null, empty, too long (24 characters or more)
// or unknown texts.
const char *kui_snes_pad_binds_legacy_token(const char *text);
// The store index of the launcher's SNES list position 0..11 (up, down,
// left, right, a, b, x, y, l, r, start, select); -1 for other positions.
int kui_snes_pad_binds_index_from_ui(int position);

void kui_n64_pad_binds_init(const char *path);
void kui_n64_pad_binds_source(const char *path, const char *guid, int index, char *out, int cap);
void kui_n64_pad_binds_set(const char *path, const char *guid, int index, int kind, int code, int direction);
void kui_n64_pad_binds_reset(const char *path, const char *guid);
void kui_n64_pad_binds_remember(const char *path, const char *guid, const char *device_name, int deadzone);
void kui_n64_pad_binds_save_profile(const char *path, const char *guid, const char *name, int custom, int deadzone);
void kui_n64_pad_binds_rename(const char *path, const char *guid, const char *name);
void kui_n64_pad_binds_delete(const char *path, const char *guid);
int kui_n64_pad_binds_known_count(const char *path);
int kui_n64_pad_binds_known_at(const char *path, int n, char *guid_out, int guid_cap, char *label_out,
                               int label_cap);
void kui_n64_pad_binds_name(const char *path, const char *guid, char *out, int cap);
int kui_n64_pad_binds_name_is_custom(const char *path, const char *guid);
int kui_n64_pad_binds_deadzone(const char *path, const char *guid);
// The input.ini beside an N64 input.cfg.
void kui_n64_pad_binds_path(const char *input_cfg_path, char *out, int cap);
