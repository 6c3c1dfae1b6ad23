// The INI key editor, the file helpers of the binding stores and the host
// hotkeys (see launcher_ini.h).
#include "launcher_ini.h"

#include "launcher_model.h"
#include "platform/ini_file.h"
#include "core/base/text_compare.h"

#include <SDL.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Turns a captured key press into a text value in one INI section, and turns the values of that
// section back into labels for the launcher's model. A capture goes to the file first and reaches
// the label after a successful write, so a refused write leaves the old label showing. Loading
// fills in the built-in labels and then lays the file's matching lines over them. Both directions
// use the path held in s_hotkeys and end in the same bounded text copy, which the binding stores
// share.
constexpr const char *kDefaultConfigFile = "config.ini";
constexpr const char *kHotkeySection = "KeyMap";
constexpr const char *kUnboundValue = "None";
constexpr const char *kUnboundLabel = "(unbound)";
constexpr size_t kMaxHotkeyValue = 63;
// Each mask joins the left and right bit of SDL's modifier state, so either key counts: 0x0041
// holds one Ctrl and one Shift bit and gives "Ctrl+Shift+".
constexpr unsigned kCtrlBits = 0x00C0, kAltBits = 0x0300, kShiftBits = 0x0003;

struct HotkeyFileState {
    std::string config_path;
};
HotkeyFileState s_hotkeys;

// "Ctrl+", "Alt+", "Shift+" and SDL's name of the key; "None" when SDL
// has no name for it.
std::string hotkey_value(int key, unsigned modifiers)
{
    const char *name = key ? SDL_GetKeyName(static_cast<SDL_Keycode>(key)) : nullptr;
    // SDL reports a code without a name as an empty string, so the null test alone would not catch
    // it.
    if (!name || !*name)
        return kUnboundValue;
    std::string value;
    if (modifiers & kCtrlBits)
        value += "Ctrl+";
    if (modifiers & kAltBits)
        value += "Alt+";
    if (modifiers & kShiftBits)
        value += "Shift+";
    value += name;
    char cut[kMaxHotkeyValue + 1];
    launcher_ini_copy_text(cut, sizeof cut, value.c_str());
    return cut;
}

void set_label(LauncherModel *m, int index, const char *value)
{
    // The file's word and the label's own text both end up as one label, as does an empty value.
    if (!*value || text_same_ci(value, kUnboundValue) || text_same_ci(value, kUnboundLabel))
        value = kUnboundLabel;
    launcher_ini_copy_text(m->hotkey_labels[index], LM_LABEL, value);
}

// One line of config.ini for the hotkey labels; the cursor follows the
// section headers.
void read_hotkey_line(LauncherModel *m, std::string_view line, IniCursor &cursor)
{
    const IniLine parsed = ini_cursor_read(cursor, line, kIniConfigSyntax);
    if (parsed.kind != IniLineKind::kEntry || !ini_cursor_in(cursor, kHotkeySection, kIniConfigSyntax))
        return;
    for (int i = 0; i < LAUNCHER_HOTKEYS; ++i)
        if (text_same_ci(parsed.key, kHotkeyKey[i].name)) {
            // The value is a view into the line with no terminator of its own, so it is copied to
            // a string first. A later line with the same name overwrites this label.
            set_label(m, i, std::string(parsed.value).c_str());
            return;
        }
}

// The length of the UTF-8 character that starts at s (at most left bytes),
// or 0 when the bytes there are none.
size_t utf8_length(const unsigned char *s, size_t left)
{
    const unsigned char c = s[0];
    size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    // Rejects a stray continuation byte, a character running past the end, the lead bytes C0 and
    // C1, and those above F4.
    if (n == 0 || n > left || (n == 2 && c < 0xC2) || (n == 4 && c > 0xF4))
        return 0;
    for (size_t i = 1; i < n; ++i)
        if ((s[i] & 0xC0) != 0x80)
            return 0;
    return n;
}

} // namespace

const LauncherHotkeyKey kHotkeyKey[LAUNCHER_HOTKEYS] = {
    {"Fullscreen", "Alt+Return"},  {"Reset", "Ctrl+R"},         {"Pause", "Shift+P"},
    {"PauseDimmed", "P"},          {"Turbo", "Tab"},            {"WindowBigger", ""},
    {"WindowSmaller", ""},         {"VolumeUp", "Keypad +"},    {"VolumeDown", "Keypad -"},
    {"DisplayPerf", "F"},          {"ToggleRenderer", "R"},     {"SolarBrighter", ""},
    {"SolarDimmer", ""},           {"SolarLive", ""},           {"Rewind", "F8"},
    {"SaveStateMenu", "F7"},       {"OpenLauncher", "Ctrl+L"},  {"TurboToggle", "F9"},
    {"QuickSave", "F5"},           {"QuickLoad", "Shift+F5"},
};

int launcher_ini_kv_write(const char *file, const char *section, const char *key, const char *value)
{
    return ini_file_set(file, section, key, value, kIniConfigSyntax) ? 1 : 0;
}

bool launcher_ini_leading_int(std::string_view text, int &value)
{
    // Text after the digits is ignored, so "12ab" gives 12; a leading blank or "+" fails, and a
    // failure leaves value unchanged.
    return std::from_chars(text.data(), text.data() + text.size(), value).ec == std::errc();
}

void launcher_ini_copy_text(char *dst, int cap, const char *text)
{
    if (!dst || cap < 1)
        return;
    const auto *s = reinterpret_cast<const unsigned char *>(text ? text : "");
    size_t at = 0;
    const size_t limit = static_cast<size_t>(cap) - 1;
    while (s[at] >= 0x20 && s[at] != 0x7F) {
        const size_t n = utf8_length(s + at, std::strlen(reinterpret_cast<const char *>(s + at)));
        // A character that does not fit whole is dropped: with cap 4, two 2-byte characters need 4
        // bytes against a limit of 3, so one is kept.
        if (n == 0 || at + n > limit)
            break;
        at += n;
    }
    std::memcpy(dst, s, at);
    dst[at] = '\0';
}

void launcher_ini_copy_value(char *dst, int cap, const char *text)
{
    launcher_ini_copy_text(dst, cap, text);
    if (!dst || cap < 1)
        return;
    // Trimming follows the cut because the cut can expose a blank: "ab cd" with cap 4 becomes "ab
    // " and then "ab".
    const std::string_view kept = text_trim(dst);
    std::copy(kept.begin(), kept.end(), dst);
    dst[kept.size()] = '\0';
}

void launcher_binds_register_config(const char *path)
{
    s_hotkeys.config_path = path ? path : "";
}

const char *launcher_binds_config_file(void)
{
    // The pointer belongs to s_hotkeys and holds until the next register call.
    return s_hotkeys.config_path.empty() ? kDefaultConfigFile : s_hotkeys.config_path.c_str();
}

void launcher_binds_set_hotkey(LauncherModel *m, int index, int key, unsigned modifiers)
{
    if (!m || index < 0 || index >= LAUNCHER_HOTKEYS)
        return;
    const std::string value = hotkey_value(key, modifiers);
    if (launcher_ini_kv_write(launcher_binds_config_file(), kHotkeySection, kHotkeyKey[index].name, value.c_str()))
        set_label(m, index, value.c_str());
}

void launcher_binds_load_hotkey_labels(LauncherModel *m)
{
    if (!m)
        return;
    // Defaults bypass set_label, so an empty default stays an empty label and does not read
    // "(unbound)".
    for (int i = 0; i < LAUNCHER_HOTKEYS; ++i)
        launcher_ini_copy_text(m->hotkey_labels[i], LM_LABEL, kHotkeyKey[i].default_label);
    std::vector<std::string> lines;
    if (ini_read_lines(launcher_binds_config_file(), lines) != IniFile::kRead)
        return;
    IniCursor cursor;
    for (const std::string &line : lines)
        read_hotkey_line(m, line, cursor);
}
