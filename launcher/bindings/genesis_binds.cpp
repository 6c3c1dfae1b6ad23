// The Genesis store and the input sections of settings.ini (see
// genesis_binds.h).
#include "genesis_binds.h"

#include "bind_store.h"
#include "launcher_ini.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// Stands in for a null or empty path when writing as well as when reading, so a change made with a
// null path goes to this file.
constexpr const char *kDefaultFile = "settings.ini";
constexpr size_t kMaxPiece = 511;
// settings.ini's input sections: "#" and ";" comments, a "[" line without
// "]" skipped, names as written; a line of 511 bytes or more comes in
// pieces.
constexpr IniSyntax kSettingsSyntax{.comments = "#;",
                                    .open_header = IniOpenHeader::kSkipped,
                                    .sections_ignore_case = false,
                                    .keys_ignore_case = false,
                                    .piece = kMaxPiece};

// One gamepad input. kind tells how to read the rest: index is the button or axis number, and
// direction is -1 or 1 for an axis and 0 for the other kinds.
struct Pad {
    int32_t kind;
    int32_t index;
    int32_t direction;
};

// Button numbers index this list and the three default tables below, so all four must keep one
// order. The names are matched with their case as written, after "key." or "pad.".
constexpr const char *kGenKeyName[KUI_GENESIS_BUTTONS] = {"Up", "Down", "Left", "Right", "A", "B",
                                                          "C",  "Start", "X",  "Y",     "Z", "Mode"};
// The two players' lists have no scancode in common, so both can play on one keyboard with the
// defaults.
constexpr int32_t kGenDefaultKeyP1[KUI_GENESIS_BUTTONS] = {82, 81, 80, 79, 29, 27, 6, 40, 4, 22, 7, 42};
constexpr int32_t kGenDefaultKeyP2[KUI_GENESIS_BUTTONS] = {12, 14, 13, 15, 17, 16, 54, 229, 24, 18, 19, 56};
// SDL gamepad buttons: the d-pad, east, south, west, start, north, the
// shoulders and back.
constexpr int32_t kGenDefaultPad[KUI_GENESIS_BUTTONS] = {11, 12, 13, 14, 1, 0, 2, 6, 3, 9, 10, 4};

// Starts zeroed, not on the defaults: those arrive when the skeleton calls set_defaults, which is
// why the entry points load the store before they touch this state.
struct GenesisBindsState {
    int32_t key[KUI_GENESIS_PLAYERS][KUI_GENESIS_BUTTONS];
    Pad pad[KUI_GENESIS_PLAYERS][KUI_GENESIS_BUTTONS];
};
GenesisBindsState s_gen;

// Only the first two players have default keys; a player beyond them would get 0 for every key.
// The gamepad defaults are the same for each player. The caller must have checked the player's
// range.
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
    // "axis:2:-" gives index 2 and, from the text after the last ":", direction -1. In "axis:2"
    // the last ":" is the one before the number, no "-" follows it, and the direction is 1.
    Pad pad{KUI_GENESIS_UNBOUND, 0, 0};
    int32_t index = 0;
    if (value.starts_with("button:") && launcher_ini_leading_int(value.substr(7), index))
        pad = {KUI_GENESIS_BUTTON, index, 0};
    else if (value.starts_with("axis:") && launcher_ini_leading_int(value.substr(5), index))
        pad = {KUI_GENESIS_AXIS, index, value.substr(value.rfind(':') + 1).starts_with('-') ? -1 : 1};
    return pad;
}

// Players count from 0 in the code and from 1 in the file: player 0 is "input.p1".
std::string section_name(int player)
{
    return "input.p" + std::to_string(player + 1);
}

// Both prefixes are four characters long, so one substr(4) yields the button name: "key.A" gives
// "A", row 4. Bad values differ in effect: a key without a leading number keeps its present
// scancode, while a pad value that can't be parsed unbinds the input.
void read_entry(int player, std::string_view key, std::string_view value)
{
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

// The cursor carries the current section from piece to piece, so it must be given every piece in
// file order, headers included, before the entries are filtered. Later entries overwrite earlier
// ones, which is why gen_write_player replaces the last line that sets a key.
void read_file(const char *file)
{
    std::vector<std::string> pieces;
    ini_read_pieces(file, kSettingsSyntax.piece, pieces);
    IniCursor cursor;
    for (const std::string &piece : pieces) {
        const IniLine line = ini_cursor_read(cursor, piece, kSettingsSyntax);
        if (line.kind != IniLineKind::kEntry)
            continue;
        for (int p = 0; p < KUI_GENESIS_PLAYERS; ++p)
            if (ini_cursor_in(cursor, section_name(p), kSettingsSyntax))
                read_entry(p, line.key, line.value);
    }
}

// The store's file and defaults, for the skeleton.
constexpr BindStoreTable kStoreTable = {kDefaultFile, set_defaults, read_file};
BindStore s_store{&kStoreTable};

// The inverse of parse_pad: axis 2 with direction -1 becomes "axis:2:-". The "none" of any other
// kind matches neither prefix there and so reads back as unbound.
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
    // Each pair holds the bare key, used to find an existing line, and the full line to store.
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

// Each entry replaces the line the reader keeps (the last that sets its
// key in any copy of the section, pieces of long lines counted as the
// runner reads them), or goes after the last non-blank line of the
// section's last copy; a missing section is appended whole.
void gen_write_player(const char *path, int player)
{
    const char *file = bind_store_file(s_store, path);
    IniLines units;
    // An unreadable file is left alone; the change then lives in memory only.
    if (ini_read_units(file, kSettingsSyntax, units) == IniFile::kUnreadable)
        return;
    // A reference, not a copy: the inserts below change units, and lines.size() must follow them
    // for each line to land at the end.
    const std::vector<std::string> &lines = units.lines;
    const std::string section = section_name(player);
    if (ini_section_ranges(lines, section, kSettingsSyntax).empty()) {
        // A blank line sets the new section apart, unless the file is empty or already ends in
        // one.
        if (!lines.empty() && !lines.back().empty())
            ini_units_insert(units, lines.size(), "");
        ini_units_insert(units, lines.size(), "[" + section + "]");
        for (const auto &[key, entry] : section_lines(player))
            ini_units_insert(units, lines.size(), entry);
    } else {
        for (const auto &[key, entry] : section_lines(player)) {
            // Looked up anew for each entry, because an insert shifts the positions of the lines
            // after it.
            const size_t at = ini_find_entry(lines, section, key, kSettingsSyntax);
            if (at < lines.size()) {
                ini_units_set(units, at, entry);
                continue;
            }
            // The ranges are computed again so that they include entries just inserted; missing
            // entries thus follow one another in the order of section_lines. back() has an
            // element, since this branch runs only when the section exists.
            const size_t after = ini_after_last_line(lines, ini_section_ranges(lines, section, kSettingsSyntax).back());
            ini_units_insert(units, after, entry);
        }
    }
    ini_write_units(file, units);
}

bool valid(int player, int button)
{
    return player >= 0 && player < KUI_GENESIS_PLAYERS && button >= 0 && button < KUI_GENESIS_BUTTONS;
}

} // namespace

// Loads even if the store is already loaded: the tables return to the defaults and the file is
// read again.
void kui_genesis_binds_init(const char *path)
{
    bind_store_load(s_store, path);
}

// The path matters only if this call is the store's first use; once loaded, a different path does
// not cause another read.
int kui_genesis_binds_get_key(const char *path, int player, int button)
{
    bind_store_use(s_store, path);
    return valid(player, button) ? s_gen.key[player][button] : 0;
}

// Each out pointer may be null and is then skipped. A player or button out of range gives 0 for
// all three values.
void kui_genesis_binds_get_pad(const char *path, int player, int button, int *kind, int *index, int *direction)
{
    bind_store_use(s_store, path);
    const Pad pad = valid(player, button) ? s_gen.pad[player][button] : Pad{};
    if (kind)
        *kind = pad.kind;
    if (index)
        *index = pad.index;
    if (direction)
        *direction = pad.direction;
}

// The scancode is stored as given, without a range check, and stays on any other button that holds
// it. Only this player's section is rewritten.
void kui_genesis_binds_set_key(const char *path, int player, int button, int scancode)
{
    bind_store_use(s_store, path);
    if (!valid(player, button))
        return;
    s_gen.key[player][button] = scancode;
    gen_write_player(path, player);
}

// The range test needs the unbound kind to be the lowest value and the axis kind the highest.
void kui_genesis_binds_set_pad(const char *path, int player, int button, int kind, int index, int direction)
{
    bind_store_use(s_store, path);
    if (!valid(player, button) || kind < KUI_GENESIS_UNBOUND || kind > KUI_GENESIS_AXIS)
        return;
    // Direction is reduced to what the file can express: for an axis, -5 becomes -1 and 0 becomes
    // 1; other kinds store 0.
    s_gen.pad[player][button] = {kind, index, kind == KUI_GENESIS_AXIS ? (direction < 0 ? -1 : 1) : 0};
    gen_write_player(path, player);
}

void kui_genesis_binds_reset(const char *path, int player)
{
    // Loading comes before the reset: a first load afterwards would put the file's bindings back
    // over the defaults.
    bind_store_use(s_store, path);
    if (player < 0 || player >= KUI_GENESIS_PLAYERS)
        return;
    set_player_defaults(player);
    gen_write_player(path, player);
}

// Leaves the file alone. The store counts as unloaded again, so the next call that uses it reads
// the file of the path it is given.
void kui_genesis_binds_forget(void)
{
    s_gen = GenesisBindsState{};
    bind_store_forget(s_store);
}
