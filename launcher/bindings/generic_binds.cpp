// The generic keyboard store and its keybinds.ini (see generic_binds.h).
#include "generic_binds.h"

#include "host/bindings/binding_files.h"
#include "launcher_ini.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <string_view>

namespace {

namespace fs = std::filesystem;

// Both the path used before any init and the name that path_for_hint joins to a folder.
constexpr const char *kFileName = "keybinds.ini";
// A separator at 497 gives 498 folder characters, and the 12 of the name bring the path to 510.
constexpr size_t kMaxSeparator = 497; // a folder part that leaves the name room in 511 characters

// The row order is shared: kDefaults and the rows in kWordRows index this same order, so moving a
// name means moving the others with it. The names are also the keys of the file, both written and
// matched.
constexpr const char *kButtonNames[KESTALUI_KEYBINDS_BUTTONS] = {
    "a", "b", "x", "y", "l", "r", "start", "select", "up", "down", "left", "right", "l2", "r2", "l3", "r3",
};
// X, Z, S, A, C, V, Return, Right Shift, the arrows, Q, E; the stick
// clicks unbound.
constexpr int32_t kDefaults[KESTALUI_KEYBINDS_BUTTONS] = {27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79, 20, 8, 0, 0};
// The table row of each bit of the button word, from bit 11 down to bit 0.
constexpr int kWordRows[] = {1, 3, 7, 6, 8, 9, 10, 11, 0, 2, 4, 5};

constexpr const char *kHeader[] = {
    "# Controller Keybinds",
    "# Edit values to customize. Restart the game to apply.",
    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,",
    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,",
    "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.",
    "#",
    "# l2/r2/l3/r3 are only used by systems with a deeper button set than",
    "# SNES (e.g. PSX L2/R2 shoulders, L3/R3 stick clicks); harmless if unused.",
    "#",
    "# Both players default to the same keys. Only a player whose Input",
    "# source is Keyboard reads them, so this is not a conflict unless you",
    "# put BOTH players on the keyboard -- rebind one if you do.",
    "",
};

void set_player_defaults(int32_t (&buttons)[KESTALUI_KEYBINDS_BUTTONS])
{
    std::copy(std::begin(kDefaults), std::end(kDefaults), buttons);
}

// The constructor fills both players, so the tables hold usable bindings even if nothing has been
// loaded.
struct GenericBindsState {
    KestalKeybindsTable binds;
    std::string path = kFileName;

    GenericBindsState()
    {
        for (auto &player : binds)
            set_player_defaults(player);
    }
};
GenericBindsState s_generic;

// Player 2 is 2; any other value player 1.
int player_row(int player)
{
    return player == 2 ? 1 : 0;
}

bool valid_row(int row)
{
    return row >= 0 && row < KESTALUI_KEYBINDS_BUTTONS;
}

int button_row(std::string_view key)
{
    for (int row = 0; row < KESTALUI_KEYBINDS_BUTTONS; ++row)
        if (key == kButtonNames[row])
            return row;
    return -1;
}

// A key name as the binding files read it, kept only when it is a key:
// names of mouse buttons and names of nothing give 0.
int32_t scancode_for_name(const std::string &value)
{
    const int code = bindfile_code_for_name(value);
    return code > 0 && code < SDL_NUM_SCANCODES ? code : 0;
}

std::string file_text()
{
    std::string text;
    for (const char *line : kHeader)
        text.append(line).push_back('\n');
    // Each line pads the name to seven characters so that the equals signs align, as in "start   =
    // ".
    char line[64];
    for (int p = 0; p < KESTALUI_KEYBINDS_PLAYERS; ++p) {
        std::snprintf(line, sizeof line, "[player%d]\n", p + 1);
        text += line;
        for (int row = 0; row < KESTALUI_KEYBINDS_BUTTONS; ++row) {
            std::snprintf(line, sizeof line, "%-7s = %s\n", kButtonNames[row],
                          bindfile_code_name(s_generic.binds[p][row]));
            text += line;
        }
        text.push_back('\n');
    }
    return text;
}

bool write_file()
{
    const char *path = s_generic.path.c_str();
    return ini_write_text(path, file_text());
}

// Prints only when the write succeeded; a failed write gives no message here.
void write_and_report()
{
    if (write_file())
        std::printf("[Keybinds] Wrote %s\n", s_generic.path.c_str());
}

// The caller keeps player between calls, as the section a line belongs to is known only from an
// earlier line. It is -1 before the first section and after one such as "[player3]", and entries
// there are dropped. A known button with an unusable key name becomes 0, so it loses its binding
// instead of keeping the default; of two lines for one button, the later wins.
void apply_line(std::string_view raw, int &player)
{
    const BindfileLine line = bindfile_parse_line(raw, false);
    if (line.kind == BindfileLine::kSection) {
        player = line.name == "player1" ? 0 : line.name == "player2" ? 1 : -1;
        return;
    }
    if (line.kind != BindfileLine::kEntry || player < 0)
        return;
    if (const int row = button_row(line.name); row >= 0)
        s_generic.binds[player][row] = scancode_for_name(line.value);
}

// Nothing is reset first: a button the file doesn't name keeps what the table holds, be it a
// default, an earlier file's key or a value set in memory.
void load()
{
    std::error_code ec;
    // Only a file known to be missing is created. Any other trouble falls through to the read,
    // whose failure leaves both the tables and the file as they are.
    if (fs::status(s_generic.path, ec).type() == fs::file_type::not_found) {
        write_and_report();
        return;
    }
    std::string bytes;
    if (ini_read_file(s_generic.path.c_str(), bytes) != IniFile::kRead)
        return;
    std::string_view rest(bytes);
    int player = -1;
    while (!rest.empty()) {
        // A last line without a line end gives npos: substr then takes all that is left and
        // remove_prefix empties rest, which ends the loop.
        const size_t end = rest.find('\n');
        apply_line(rest.substr(0, end), player);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    std::printf("[Keybinds] Loaded %s\n", s_generic.path.c_str());
}

// What follows the last separator is dropped as a file name: "roms/game.sfc" gives
// "roms/keybinds.ini", and "saves/snes" gives "saves/keybinds.ini". A folder must therefore end in
// a separator to be used itself.
std::string path_for_hint(const char *hint)
{
    const std::string_view text = hint ? hint : "";
    const size_t separator = text.find_last_of("/\\");
    if (separator == std::string_view::npos || separator > kMaxSeparator)
        return kFileName;
    return std::string(text.substr(0, separator + 1)) + kFileName;
}

} // namespace

// The path is set before loading because load and the writer both take it from s_generic, and
// later saves go to it too.
void kestalui_keybinds_init(const char *folder_hint)
{
    s_generic.path = path_for_hint(folder_hint);
    load();
}

void kestalui_keybinds_save(void)
{
    write_and_report();
}

// A reference to the live tables, so later sets, resets and loads show through it.
const KestalKeybindsTable &kestalui_keybinds_get(void)
{
    return s_generic.binds;
}

int kestalui_keybinds_button_count(void)
{
    return KESTALUI_KEYBINDS_BUTTONS;
}

const char *kestalui_keybinds_button_name(int row)
{
    return valid_row(row) ? kButtonNames[row] : "?";
}

int kestalui_keybinds_get_button(int player, int row)
{
    return valid_row(row) ? s_generic.binds[player_row(player)][row] : 0;
}

// The scancode is stored unchecked; kestalui_keybinds_read_player tests its range before using it
// as an index.
void kestalui_keybinds_set_button(int player, int row, int scancode)
{
    if (valid_row(row))
        s_generic.binds[player_row(player)][row] = scancode;
}

void kestalui_keybinds_reset_player(int player)
{
    set_player_defaults(s_generic.binds[player_row(player)]);
}

// Each row shifts the word left once, so the first row of kWordRows ends at bit 11 and the last at
// bit 0. With the defaults, holding only X (27, row 0, ninth in kWordRows) sets bit 3 and gives 8.
// Rows 12 to 15 are not in the list and never reach the word.
uint32_t kestalui_keybinds_read_player(const uint8_t *state, int player)
{
    if (!state)
        return 0;
    uint32_t word = 0;
    for (int row : kWordRows) {
        const int32_t code = s_generic.binds[player_row(player)][row];
        word <<= 1;
        // Code 0 is skipped as unbound, and the upper bound keeps the index inside the state
        // array.
        if (code > 0 && code < SDL_NUM_SCANCODES && state[code])
            word |= 1;
    }
    return word;
}

// A fresh state brings back the initial path along with the default keys; the file on disk is not
// touched.
void kestalui_keybinds_forget(void)
{
    s_generic = GenericBindsState{};
}
