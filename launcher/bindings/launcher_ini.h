// Small INI files the launcher edits one line at a time (the host's
// config.ini, the consoles' binding files): the key editor, the whole-file
// reader, the host hotkeys of config.ini's "KeyMap" section with their
// labels, and the helpers the binding stores share.
#pragma once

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

// Sets "key = value" (a null value counts as "") in the file's section and
// leaves every other line as it was. The section is the first header
// "[name]" whose name equals section ignoring letter case (blanks inside
// the brackets count); the key's line is its first active line "key =",
// else its first commented-out line "# key =" (key matched ignoring case,
// the "=" right after blanks), and is replaced by "key = value". A key not
// there goes after the section's last non-blank line, or right below the
// header; a missing section is appended as "[section]" and the line, after
// one empty line when the file's last line is not empty. Line ends come
// back as LF. Key and value are cut at the first line break, the line at
// 767 characters, the header at 95. The file is replaced at once; 1 when it
// was written, 0 when it was left as it was: bad arguments, a file that is
// there but cannot be read (say, a folder), or one that cannot be written.
int launcher_ini_kv_write(const char *file, const char *section, const char *key, const char *value);

// The whole file in a new zero-terminated buffer that the caller frees with
// free(), its length in *count (when count is given); null and 0 when it
// cannot be opened or read.
char *read_whole(const char *path, size_t *count);

// Whether a store may replace the file: it is not there, or it is a
// regular file that can be read. A file the launcher cannot read is never
// replaced, so that an edit never turns it into one of a single section.
bool launcher_ini_may_replace(const char *path);

// How a file stands for a store that reads it: not there, read, or there
// but not readable (a folder, say), which no store ever replaces.
enum class IniFile { kMissing, kRead, kUnreadable };

// The file as a line reader taking at most max bytes at a time sees it: a
// longer line comes in pieces; every piece keeps the "\n" it ends with.
IniFile launcher_ini_read_pieces(const char *path, size_t max, std::vector<std::string> &pieces);
// The file's lines, split at "\n" with a "\r" before it dropped (text
// after the last "\n" is a line when it is not empty); none unless read.
IniFile launcher_ini_read_lines(const char *path, std::vector<std::string> &lines);
// Replaces the file with the text, or the lines each followed by "\n",
// through a temporary file that keeps the old file's permissions; a file
// that is there but cannot be read is left alone. 1 when written.
int launcher_ini_write_text(const char *path, std::string_view text);
int launcher_ini_write_lines(const char *path, const std::vector<std::string> &lines);
// Whether the line, after spaces and tabs, starts with key (letter case
// counts) followed by optional spaces or tabs and "=".
bool launcher_ini_line_assigns(std::string_view line, std::string_view key);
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
// config.ini (names ignoring case; a value cut at "#"; empty, "None" and
// "(unbound)" shown as "(unbound)").
void launcher_binds_load_hotkey_labels(LauncherModel *m);
