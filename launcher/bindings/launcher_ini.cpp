// The INI key editor, the file helpers of the binding stores and the host
// hotkeys (see launcher_ini.h).
#include "launcher_ini.h"

#include "launcher_model.h"
#include "platform/atomic_file.h"
#include "core/base/text_compare.h"

#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr const char *kDefaultConfigFile = "config.ini";
constexpr const char *kHotkeySection = "KeyMap";
constexpr const char *kUnboundValue = "None";
constexpr const char *kUnboundLabel = "(unbound)";
constexpr std::string_view kLineBlanks = " \t\r";
constexpr size_t kMaxEntryLine = 767;
constexpr size_t kMaxHeaderName = 95;
constexpr size_t kMaxHotkeyValue = 63;
constexpr unsigned kCtrlBits = 0x00C0, kAltBits = 0x0300, kShiftBits = 0x0003;

struct HotkeyFileState {
    std::string config_path;
};
HotkeyFileState s_hotkeys;

// Whether the file is missing, a regular file that opens for reading, or
// neither; an opened stream is left in in.
IniFile open_file(const char *path, std::ifstream &in)
{
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (status.type() == fs::file_type::not_found)
        return IniFile::kMissing;
    if (ec || status.type() != fs::file_type::regular)
        return IniFile::kUnreadable;
    in.open(path, std::ios::binary);
    return in ? IniFile::kRead : IniFile::kUnreadable;
}

IniFile read_file(const char *path, std::string &bytes)
{
    bytes.clear();
    std::ifstream in;
    if (const IniFile state = open_file(path, in); state != IniFile::kRead)
        return state;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad())
        return IniFile::kUnreadable;
    bytes = text.str();
    return IniFile::kRead;
}

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

size_t skip_blanks(std::string_view line, size_t at = 0)
{
    while (at < line.size() && is_blank(line[at]))
        ++at;
    return at;
}

// Lines split at "\n", a "\r" before it dropped; text after the last "\n"
// is a line when it is not empty.
std::vector<std::string> split_lines(std::string_view bytes)
{
    std::vector<std::string> lines;
    lines.reserve(64);
    while (!bytes.empty()) {
        const size_t end = bytes.find('\n');
        std::string_view line = bytes.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.emplace_back(line);
        bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
    }
    return lines;
}

// A header's name: the text between its "[" and the first "]" (or the end
// of the line), not trimmed; false for a line that is no header.
bool header_name(std::string_view line, std::string_view &name)
{
    const size_t at = skip_blanks(line);
    if (at >= line.size() || line[at] != '[')
        return false;
    name = line.substr(at + 1);
    name = name.substr(0, name.find(']'));
    return true;
}

// The line sets key: after blanks (and, for a commented-out line, a "#"
// and blanks) the key in any letter case and then "=" after blanks.
bool sets_key(std::string_view line, std::string_view key, bool commented)
{
    size_t at = skip_blanks(line);
    if (commented) {
        if (at >= line.size() || line[at] != '#')
            return false;
        at = skip_blanks(line, at + 1);
    } else if (at < line.size() && line[at] == '#') {
        return false;
    }
    if (!text_same_ci(line.substr(at, key.size()), key))
        return false;
    at = skip_blanks(line, at + key.size());
    return at < line.size() && line[at] == '=';
}

// The text up to its first line break or NUL.
std::string one_line(const char *text)
{
    std::string_view t = text ? text : "";
    return std::string(t.substr(0, t.find_first_of("\r\n")));
}

void place_line(std::vector<std::string> &lines, std::string_view section, std::string_view key,
                const std::string &entry)
{
    std::string_view name;
    size_t header = lines.size();
    for (size_t i = 0; i < lines.size() && header == lines.size(); ++i)
        if (header_name(lines[i], name) && text_same_ci(name, section))
            header = i;
    if (header == lines.size()) {
        if (!lines.empty() && !lines.back().empty())
            lines.emplace_back();
        lines.push_back("[" + std::string(section) + "]");
        lines.push_back(entry);
        return;
    }
    size_t end = header + 1;
    while (end < lines.size() && !header_name(lines[end], name))
        ++end;
    for (const bool commented : {false, true})
        for (size_t i = header + 1; i < end; ++i)
            if (sets_key(lines[i], key, commented)) {
                lines[i] = entry;
                return;
            }
    size_t last = header;
    for (size_t i = header + 1; i < end; ++i)
        if (skip_blanks(lines[i]) < lines[i].size())
            last = i;
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(last + 1), entry);
}

// "Ctrl+", "Alt+", "Shift+" and SDL's name of the key; "None" when SDL
// has no name for it.
std::string hotkey_value(int key, unsigned modifiers)
{
    const char *name = key ? SDL_GetKeyName(static_cast<SDL_Keycode>(key)) : nullptr;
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
    if (!*value || text_same_ci(value, kUnboundValue) || text_same_ci(value, kUnboundLabel))
        value = kUnboundLabel;
    launcher_ini_copy_text(m->hotkey_labels[index], LM_LABEL, value);
}

// One line of config.ini for the hotkey labels; in_keymap follows the
// section headers.
void read_hotkey_line(LauncherModel *m, std::string_view line, bool &in_keymap)
{
    line = text_trim_end(line.substr(skip_blanks(line)), kLineBlanks);
    if (line.empty() || line[0] == '#')
        return;
    std::string_view name;
    if (header_name(line, name)) {
        in_keymap = text_same_ci(name, kHotkeySection);
        return;
    }
    const size_t eq = line.find('=');
    if (!in_keymap || eq == std::string_view::npos)
        return;
    const std::string_view key = text_trim_end(line.substr(0, eq), kLineBlanks);
    std::string_view value = line.substr(skip_blanks(line, eq + 1));
    value = text_trim_end(value.substr(0, value.find('#')), kLineBlanks);
    for (int i = 0; i < LAUNCHER_HOTKEYS; ++i)
        if (text_same_ci(key, kHotkeyKey[i].name)) {
            set_label(m, i, std::string(value).c_str());
            return;
        }
}

// The length of the UTF-8 character that starts at s (at most left bytes),
// or 0 when the bytes there are none.
size_t utf8_length(const unsigned char *s, size_t left)
{
    const unsigned char c = s[0];
    size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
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
    const std::string section_name = one_line(section), key_name = one_line(key);
    if (!file || !*file || !section || key_name.empty() || section_name.size() > kMaxHeaderName)
        return 0;
    std::string bytes;
    if (read_file(file, bytes) == IniFile::kUnreadable)
        return 0;
    std::vector<std::string> lines = split_lines(bytes);
    std::string entry = key_name + " = " + one_line(value);
    if (entry.size() > kMaxEntryLine)
        entry.resize(kMaxEntryLine);
    place_line(lines, section_name, key_name, entry);
    return launcher_ini_write_lines(file, lines);
}

char *read_whole(const char *path, size_t *count)
{
    if (count)
        *count = 0;
    std::string bytes;
    if (!path || read_file(path, bytes) != IniFile::kRead)
        return nullptr;
    char *buffer = static_cast<char *>(std::malloc(bytes.size() + 1));
    if (!buffer)
        return nullptr;
    std::memcpy(buffer, bytes.data(), bytes.size());
    buffer[bytes.size()] = '\0';
    if (count)
        *count = bytes.size();
    return buffer;
}

bool launcher_ini_may_replace(const char *path)
{
    std::ifstream in;
    return path && open_file(path, in) != IniFile::kUnreadable;
}

IniFile launcher_ini_read_pieces(const char *path, size_t max, std::vector<std::string> &pieces)
{
    pieces.clear();
    std::string bytes;
    const IniFile state = path ? read_file(path, bytes) : IniFile::kMissing;
    std::string_view rest = bytes;
    while (!rest.empty() && max > 0) {
        const size_t end = rest.substr(0, max).find('\n');
        const size_t size = end == std::string_view::npos ? std::min(max, rest.size()) : end + 1;
        pieces.emplace_back(rest.substr(0, size));
        rest.remove_prefix(size);
    }
    return state;
}

IniFile launcher_ini_read_lines(const char *path, std::vector<std::string> &lines)
{
    std::string bytes;
    const IniFile state = path ? read_file(path, bytes) : IniFile::kMissing;
    lines = split_lines(bytes);
    return state;
}

int launcher_ini_write_text(const char *path, std::string_view text)
{
    if (!path || !*path || !launcher_ini_may_replace(path))
        return 0;
    return psx::atomic_write_file(path, text) ? 1 : 0;
}

int launcher_ini_write_lines(const char *path, const std::vector<std::string> &lines)
{
    std::string text;
    for (const std::string &line : lines)
        text.append(line).push_back('\n');
    return launcher_ini_write_text(path, text);
}

bool launcher_ini_line_assigns(std::string_view line, std::string_view key)
{
    const size_t at = skip_blanks(line);
    if (line.substr(at, key.size()) != key)
        return false;
    const size_t eq = skip_blanks(line, at + key.size());
    return eq < line.size() && line[eq] == '=';
}

bool launcher_ini_leading_int(std::string_view text, int &value)
{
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
        if (n == 0 || at + n > limit)
            break;
        at += n;
    }
    std::memcpy(dst, s, at);
    dst[at] = '\0';
}

void launcher_binds_register_config(const char *path)
{
    s_hotkeys.config_path = path ? path : "";
}

const char *launcher_binds_config_file(void)
{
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
    for (int i = 0; i < LAUNCHER_HOTKEYS; ++i)
        launcher_ini_copy_text(m->hotkey_labels[i], LM_LABEL, kHotkeyKey[i].default_label);
    size_t size = 0;
    char *text = read_whole(launcher_binds_config_file(), &size);
    if (!text)
        return;
    bool in_keymap = false;
    std::string_view rest(text, size);
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        read_hotkey_line(m, rest.substr(0, end), in_keymap);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    std::free(text);
}
