// Small INI files the launcher edits one line at a time (the host's
// config.ini, the consoles' binding files): the key editor, the host
// hotkeys of config.ini's "KeyMap" section with their labels, and the
// helpers the binding stores share. The files are read and written
// through the shared INI reader and writer (platform/ini_file.h).
#pragma once

#include "platform/ini_file.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct LauncherModel;

enum { LAUNCHER_HOTKEYS = 20 };

// The hotkeys in the launcher's order: the key in "KeyMap" and the label
// shown until config.ini says otherwise (empty: no default key).
struct LauncherHotkeyKey {
    const char *name;
    const char *default_label;
};
extern const LauncherHotkeyKey kHotkeyKey[LAUNCHER_HOTKEYS];

// Sets "key = value" (a null value counts as "") in the section of a file
// under config.ini's rules (ini_file_set with kIniConfigSyntax: headers
// "[name]" compared ignoring letter case, blanks inside the brackets
// counting, keys ignoring case too). 1 when the file was written, 0 when
// it was left as it was.
int launcher_ini_kv_write(const char *file, const char *section, const char *key, const char *value);

// A decimal integer at the start of text (an optional "-", then digits);
// false when none is there or it does not fit.
bool launcher_ini_leading_int(std::string_view text, int &value);
// The index of the name in names (letter case counts), or -1.
template <size_t N> int launcher_ini_index_of(const char *const (&names)[N], std::string_view name)
{
    for (size_t i = 0; i < N; ++i)
        if (name == names[i])
            return static_cast<int>(i);
    return -1;
}

// Copies text into dst of capacity cap (nothing for a null dst or cap
// below 1; null text as ""), stopping at the first control character or
// byte that is not part of valid UTF-8 and never cutting a character in
// two; the result is always terminated.
void launcher_ini_copy_text(char *dst, int cap, const char *text);
// The same, then without the white space at either end, which a value read
// back from a file loses: what a store keeps is what it reads again.
void launcher_ini_copy_value(char *dst, int cap, const char *text);

// The host's config.ini that holds "KeyMap" (null or empty: "config.ini"),
// and the file that stands for it.
void launcher_binds_register_config(const char *path);
const char *launcher_binds_config_file(void);
// Captures hotkey index (0..19; others change nothing) as "Ctrl+", "Alt+"
// and "Shift+" (for either key of each, in that order, GUI ignored) before
// SDL's name of the key code, cut to 63 characters; key 0, or a key SDL
// has no name for, writes "None". Writes it into "KeyMap" and, when the
// file took it, sets the model's label (cut to 31 characters;
// "(unbound)" for "None").
void launcher_binds_set_hotkey(LauncherModel *m, int index, int key, unsigned modifiers);
// The 20 hotkey labels: the defaults, then the values of "KeyMap" in
// config.ini as the host reads them (names ignoring case, the last line of
// a name in any copy of the section counting; empty, "None" and
// "(unbound)" shown as "(unbound)").
void launcher_binds_load_hotkey_labels(LauncherModel *m);
