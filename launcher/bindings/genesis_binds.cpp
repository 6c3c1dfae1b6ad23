// The Genesis store and the input sections of settings.ini (see
// genesis_binds.h).
#include "genesis_binds.h"

#include "launcher_ini.h"
#include "core/base/text_compare.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr const char *kDefaultFile = "settings.ini";
constexpr size_t kMaxPiece = 511;
constexpr std::string_view kBlanks = " \t";

struct Pad {
    int32_t kind;
    int32_t index;
    int32_t direction;
};

constexpr const char *kGenKeyName[KUI_GENESIS_BUTTONS] = {"Up", "Down", "Left", "Right", "A", "B",
                                                          "C",  "Start", "X",  "Y",     "Z", "Mode"};
constexpr int32_t kGenDefaultKeyP1[KUI_GENESIS_BUTTONS] = {82, 81, 80, 79, 29, 27, 6, 40, 4, 22, 7, 42};
constexpr int32_t kGenDefaultKeyP2[KUI_GENESIS_BUTTONS] = {12, 14, 13, 15, 17, 16, 54, 229, 24, 18, 19, 56};
// SDL gamepad buttons: the d-pad, east, south, west, start, north, the
// shoulders and back.
constexpr int32_t kGenDefaultPad[KUI_GENESIS_BUTTONS] = {11, 12, 13, 14, 1, 0, 2, 6, 3, 9, 10, 4};

struct GenesisBindsState {
    int32_t key[KUI_GENESIS_PLAYERS][KUI_GENESIS_BUTTONS];
    Pad pad[KUI_GENESIS_PLAYERS][KUI_GENESIS_BUTTONS];
    bool loaded = false;
};
GenesisBindsState s_gen;

const char *file_or_default(const char *path)
{
    return path && *path ? path : kDefaultFile;
}

void set_player_defaults(int player)
{
    const int32_t *keys = player == 0 ? kGenDefaultKeyP1 : player == 1 ? kGenDefaultKeyP2 : nullptr;
    for (int b = 0; b < KUI_GENESIS_BUTTONS; ++b) {
        s_gen.key[player][b] = keys ? keys[b] : 0;
        s_gen.pad[player][b] = {KUI_GENESIS_BUTTON, kGenDefaultPad[b], 0};
    }
}

void set_defaults()
{
    for (int p = 0; p < KUI_GENESIS_PLAYERS; ++p)
        set_player_defaults(p);
}

int gen_button_by_name(std::string_view name)
{
    return launcher_ini_index_of(kGenKeyName, name);
}

// A pad field: "button:<n>", "axis:<n>" with "-" after its last ":" for
// the negative direction; anything else leaves the input unbound.
Pad parse_pad(std::string_view value)
{
    Pad pad{KUI_GENESIS_UNBOUND, 0, 0};
    int32_t index = 0;
    if (value.starts_with("button:") && launcher_ini_leading_int(value.substr(7), index))
        pad = {KUI_GENESIS_BUTTON, index, 0};
    else if (value.starts_with("axis:") && launcher_ini_leading_int(value.substr(5), index))
        pad = {KUI_GENESIS_AXIS, index, value.substr(value.rfind(':') + 1).starts_with('-') ? -1 : 1};
    return pad;
}

void read_entry(int player, std::string_view line)
{
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos)
        return;
    const std::string_view key = text_trim_end(line.substr(0, eq), kBlanks);
    const std::string_view value =
        text_trim_end(text_trim_start(line.substr(eq + 1), kBlanks), kBlanks);
    const bool is_key = key.starts_with("key."), is_pad = key.starts_with("pad.");
    const int button = is_key || is_pad ? gen_button_by_name(key.substr(4)) : -1;
    if (button < 0)
        return;
    int32_t scancode = 0;
    if (is_pad)
        s_gen.pad[player][button] = parse_pad(value);
    else if (launcher_ini_leading_int(value, scancode))
        s_gen.key[player][button] = scancode;
}

void load(const char *path)
{
    set_defaults();
    s_gen.loaded = true;
    std::vector<std::string> pieces;
    launcher_ini_read_pieces(file_or_default(path), kMaxPiece, pieces);
    int player = -1;
    for (const std::string &piece : pieces) {
        const std::string_view line = text_trim_end(text_trim_start(piece, kBlanks), " \t\r\n");
        if (line.empty() || line[0] == '#' || line[0] == ';')
            continue;
        if (line[0] == '[') {
            static constexpr const char *kSections[] = {"[input.p1]", "[input.p2]", "[input.p3]", "[input.p4]"};
            if (const size_t close = line.find(']'); close != std::string_view::npos) {
                player = -1;
                for (int p = 0; p < KUI_GENESIS_PLAYERS; ++p)
                    player = line.substr(0, close + 1) == kSections[p] ? p : player;
            }
            continue;
        }
        if (player >= 0)
            read_entry(player, line);
    }
}

void ensure_loaded(const char *path)
{
    if (!s_gen.loaded)
        load(path);
}

std::string pad_field(const Pad &pad)
{
    if (pad.kind == KUI_GENESIS_BUTTON)
        return "button:" + std::to_string(pad.index);
    if (pad.kind == KUI_GENESIS_AXIS)
        return "axis:" + std::to_string(pad.index) + ":" + (pad.direction < 0 ? "-" : "+");
    return "none";
}

// The 24 lines of a player's section: the keys, then the gamepad inputs.
std::vector<std::pair<std::string, std::string>> section_lines(int player)
{
    std::vector<std::pair<std::string, std::string>> entries;
    for (int b = 0; b < KUI_GENESIS_BUTTONS; ++b) {
        const std::string key = std::string("key.") + kGenKeyName[b];
        entries.emplace_back(key, key + " = " + std::to_string(s_gen.key[player][b]));
    }
    for (int b = 0; b < KUI_GENESIS_BUTTONS; ++b) {
        const std::string key = std::string("pad.") + kGenKeyName[b];
        entries.emplace_back(key, key + " = " + pad_field(s_gen.pad[player][b]));
    }
    return entries;
}

bool starts_after_blanks(std::string_view line, std::string_view prefix)
{
    return text_trim_start(line, kBlanks).starts_with(prefix);
}

bool blank(std::string_view line)
{
    return text_trim_start(line, kBlanks).empty();
}

// Each entry replaces the first line of the section that sets its key, or
// goes after the section's last non-blank line.
void update_section(std::vector<std::string> &lines, size_t header, int player)
{
    size_t end = header + 1;
    while (end < lines.size() && !starts_after_blanks(lines[end], "["))
        ++end;
    for (const auto &[key, entry] : section_lines(player)) {
        size_t at = header + 1;
        while (at < end && !launcher_ini_line_assigns(lines[at], key))
            ++at;
        if (at < end) {
            lines[at] = entry;
            continue;
        }
        size_t last = header;
        for (size_t i = header + 1; i < end; ++i)
            last = blank(lines[i]) ? last : i;
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(last + 1), entry);
        ++end;
    }
}

void gen_write_player(const char *path, int player)
{
    const char *file = file_or_default(path);
    std::vector<std::string> lines;
    if (launcher_ini_read_lines(file, lines) == IniFile::kUnreadable)
        return;
    for (std::string &line : lines)
        line = std::string(text_trim_end(line, "\r\n"));
    const std::string header = "[input.p" + std::to_string(player + 1) + "]";
    size_t at = 0;
    while (at < lines.size() && !starts_after_blanks(lines[at], header))
        ++at;
    if (at < lines.size()) {
        update_section(lines, at, player);
    } else {
        if (!lines.empty() && !lines.back().empty())
            lines.emplace_back();
        lines.push_back(header);
        for (const auto &[key, entry] : section_lines(player))
            lines.push_back(entry);
    }
    launcher_ini_write_lines(file, lines);
}

bool valid(int player, int button)
{
    return player >= 0 && player < KUI_GENESIS_PLAYERS && button >= 0 && button < KUI_GENESIS_BUTTONS;
}

} // namespace

void kui_genesis_binds_init(const char *path)
{
    load(path);
}

int kui_genesis_binds_get_key(const char *path, int player, int button)
{
    ensure_loaded(path);
    return valid(player, button) ? s_gen.key[player][button] : 0;
}

void kui_genesis_binds_get_pad(const char *path, int player, int button, int *kind, int *index, int *direction)
{
    ensure_loaded(path);
    const Pad pad = valid(player, button) ? s_gen.pad[player][button] : Pad{};
    if (kind)
        *kind = pad.kind;
    if (index)
        *index = pad.index;
    if (direction)
        *direction = pad.direction;
}

void kui_genesis_binds_set_key(const char *path, int player, int button, int scancode)
{
    ensure_loaded(path);
    if (!valid(player, button))
        return;
    s_gen.key[player][button] = scancode;
    gen_write_player(path, player);
}

void kui_genesis_binds_set_pad(const char *path, int player, int button, int kind, int index, int direction)
{
    ensure_loaded(path);
    if (!valid(player, button) || kind < KUI_GENESIS_UNBOUND || kind > KUI_GENESIS_AXIS)
        return;
    s_gen.pad[player][button] = {kind, index, kind == KUI_GENESIS_AXIS ? (direction < 0 ? -1 : 1) : 0};
    gen_write_player(path, player);
}

void kui_genesis_binds_reset(const char *path, int player)
{
    ensure_loaded(path);
    if (player < 0 || player >= KUI_GENESIS_PLAYERS)
        return;
    set_player_defaults(player);
    gen_write_player(path, player);
}

void kui_genesis_binds_forget(void)
{
    s_gen = GenesisBindsState{};
    set_defaults();
}
