// The gamepad mapping store: for each console that binds gamepads through
// the launcher, which gamepad source drives each of its buttons, once in
// general and once per remembered gamepad (by its SDL joystick GUID, with a
// display name and a stick deadzone), loaded from and written through to an
// input.ini. A console takes part with a constant PadBindsSpec; the store
// knows it by the spec's address. The file's line syntax and mapping lines
// are the game's too (host/bindings/binding_files.h): the PS1 game reads
// the same input.ini.
//
// Sources are SDL's gamepad names: a button ("a", "dpup", "leftshoulder"),
// an axis with a direction ("leftx-", "lefttrigger+"), or empty (unbound,
// written "none"). A [mapping] value that lists several sources keeps the
// first (the game reads them all), and a comment after it is cut. GUIDs
// are compared lower-cased, as the file and the game keep them; GUIDs of
// more than 39 characters or with other characters than letters, digits,
// "-", "_" and "." are refused, and names and sources are cut to their
// fields (63 and 47 bytes) at their first control character or bad UTF-8,
// then lose the blanks at either end, which the file cannot hold.
//
// Every operation but kui_pad_binds_sibling_path first loads the file when
// the store has not loaded this path (a null path: "input.ini", reloaded
// each time); every change rewrites the file whole, through a temporary
// file, keeping the lines of sections the store does not manage. A file
// that is there but cannot be read is never rewritten. Main thread only.
#pragma once

#include <cstdint>

enum {
    KUI_PAD_MAX_STORES = 4,
    KUI_PAD_MAX_PROFILES = 16,
    KUI_PAD_MAX_BUTTONS = 24,
    KUI_PAD_SOURCE = 48, // a source text's field, terminator included
    KUI_PAD_GUID = 40,
    KUI_PAD_NAME = 64,
    KUI_PAD_PATH = 1024,
};

// A console's buttons as the store keeps them.
struct PadBindsSpec {
    const char *const *button_keys;     // INI key of each button, lower case
    const char *const *default_sources; // a null entry counts as empty
    int32_t button_count;               // only the first 24 are used
    int32_t cardinal_count;             // directional entries heal_cardinals examines
    int32_t default_deadzone;           // percent, of a new profile
    int32_t key_width;                  // key column when writing; 0 or less: computed
    const char *header;                 // written when no line of the old file is kept
    const char *const *current_markers; // null-terminated line prefixes of a current file, or null
    int32_t cardinal_first;             // first directional entry
};

// Binding kinds of kui_pad_binds_set.
enum { KUI_PAD_KIND_BUTTON = 1, KUI_PAD_KIND_AXIS = 2 };

// (Re)loads the spec's store from path.
void kui_pad_binds_init(const PadBindsSpec *spec, const char *path);
// Records a connected gamepad: its profile is made when new; the device
// name is taken unless it is empty or "Gamepad" or the profile has a name
// the user gave; a deadzone of 0 or more is kept as at most 100.
void kui_pad_binds_remember(const PadBindsSpec *spec, const char *path, const char *guid, const char *device_name,
                            int deadzone);
// Sets a profile's name (when not empty), the custom-name flag and the
// deadzone (negative: the spec's default; clamped to 0..100).
void kui_pad_binds_save_profile(const PadBindsSpec *spec, const char *path, const char *guid, const char *name,
                                int custom, int deadzone);
// Gives the profile a name of the user's.
void kui_pad_binds_rename(const PadBindsSpec *spec, const char *path, const char *guid, const char *name);
// Forgets the profile.
void kui_pad_binds_delete(const PadBindsSpec *spec, const char *path, const char *guid);
// Binds the profile's button to SDL's name of a button (kind 1) or of an
// axis with "-" for a negative direction, else "+" (kind 2; "axis" when SDL
// has no name); another kind unbinds it.
void kui_pad_binds_set(const PadBindsSpec *spec, const char *path, const char *guid, int index, int kind, int code,
                       int direction);
// The profile's sources back to the spec's defaults.
void kui_pad_binds_reset(const PadBindsSpec *spec, const char *path, const char *guid);
// The source that drives the button: the profile's (GUID may be empty),
// else the general mapping's, else the default; "(unbound)" when none.
void kui_pad_binds_label(const PadBindsSpec *spec, const char *path, const char *guid, int index, char *out,
                         int cap);
// The number of remembered gamepads, and the n-th (from 0) in slot order:
// its GUID and its label (its name, else "Controller …" and the GUID's last
// 8 characters, else "Controller"); 0 when there is none.
int kui_pad_binds_known_count(const PadBindsSpec *spec, const char *path);
int kui_pad_binds_known_at(const PadBindsSpec *spec, const char *path, int n, char *guid_out, int guid_cap,
                           char *label_out, int label_cap);
// The profile's name (empty without one), its custom-name flag and its
// deadzone (the spec's default without a profile).
void kui_pad_binds_name(const PadBindsSpec *spec, const char *path, const char *guid, char *out, int cap);
int kui_pad_binds_name_is_custom(const PadBindsSpec *spec, const char *path, const char *guid);
int kui_pad_binds_deadzone(const PadBindsSpec *spec, const char *path, const char *guid);
// The path of the file name in the folder of file_path (the part up to its
// last "/" or "\"), or the name alone when file_path has no folder; empty
// when name is empty or the path does not fit in cap.
void kui_pad_binds_sibling_path(const char *file_path, const char *name, char *out, int cap);

// Frees every store, as at the start of the process.
void kui_pad_binds_forget_all(void);
