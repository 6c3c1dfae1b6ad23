// The NES store and its keybinds.ini (see nes_binds.h).
#include "nes_binds.h"

#include "bind_store.h"
#include "launcher_ini.h"
#include "core/base/text_compare.h"

#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Holds NES player keys, camera keys and two Zapper switches as scancodes and flags, and keeps
// them in an INI file that names keys in SDL's words. Loading starts from the defaults; a missing
// file is created from them, and an existing one is read section by section and then given lines
// for camera keys it lacks. Setters change s_nes and edit the matching entries, in contrast to
// rewriting the file. Key names pass through key_name on the way out and nes_kb_name_to_scancode
// on the way in, with "None" and 0 as the unbound pair.
constexpr const char *kDefaultFile = "keybinds.ini";
constexpr size_t kMaxPiece = 255;
// Longer than the longest alias, so cutting a name to this length cannot turn it into a match.
constexpr size_t kMaxAlias = 31;
constexpr size_t kMaxSwitch = 15;
// keybinds.ini's rules: "#" and ";" comments, a "[" line without "]"
// closes the section, section names as written, keys ignoring case; the
// runner reads a line of 255 bytes or more in pieces.
constexpr IniSyntax kKeybindsSyntax{
    .comments = "#;", .open_header = IniOpenHeader::kCloses, .sections_ignore_case = false, .piece = kMaxPiece};

using Keys = int32_t[KUI_NES_KEYS];

// The order fixes the key index used by the default tables and the file order. Names must stay in
// lower case, because read_pieces lowers a key before the lookup.
constexpr const char *kNesKbKeyName[KUI_NES_KEYS] = {"up", "down", "left", "right", "a", "b", "start", "select"};
constexpr Keys kNesDefaultsP1 = {82, 81, 80, 79, 29, 27, 40, 49};
constexpr Keys kNesDefaultsP2 = {26, 22, 4, 7, 14, 15, 49, 229};
// The order the default file lists a player's keys in.
constexpr int kDefaultFileOrder[KUI_NES_KEYS] = {4, 5, 7, 6, 0, 1, 2, 3};

// Same rule as the player names: lower case, in the order of kNesCameraDefaults.
constexpr const char *kNesCameraKeyName[KUI_NES_CAMERA_KEYS] = {
    "look_up", "look_down", "look_left", "look_right",     "roll_left",     "roll_right",
    "zoom_in", "zoom_out",  "sprite_smaller", "sprite_larger", "reset", "toggle"};
constexpr int32_t kNesCameraDefaults[KUI_NES_CAMERA_KEYS] = {96, 90, 92, 94, 95, 97, 87, 86, 89, 91, 93, 98};

// A spelling accepted in the file when SDL does not know it as a key name, with the scancode it
// stands for.
struct Alias {
    const char *name;
    int scancode;
};
constexpr Alias kAliases[] = {
    {"enter", 40},  {"return", 40}, {"tab", 43},        {"space", 44}, {"lshift", 225},   {"rshift", 229},
    {"lctrl", 224}, {"rctrl", 228}, {"backslash", 49},  {"esc", 41},   {"escape", 41},    {"backspace", 42},
};

// The empty last string produces the blank line before the first section.
constexpr const char *kFileIntro[] = {
    "# NES Controller Keybinds",
    "# Edit key names to customize. Use SDL key names.",
    "# Common keys: Z, X, Tab, Return, Up, Down, Left, Right",
    "# A, B, C, ..., W, S, D, K, L, Space, Left Shift, Right Shift",
    "",
};
// The section header is part of these lines, so default_file_text adds just the entries after
// them; kCameraIntro works the same way.
constexpr const char *kZapperIntro[] = {
    "[zapper]",
    "# Mouse as the Zapper light gun (default on for Zapper games):",
    "# left click = trigger, mouse position = aim.  Set false to disable.",
};
constexpr const char *kCrosshairNote = "# Show a crosshair at the aim point (and hide the OS cursor).";
constexpr const char *kCameraIntro[] = {
    "[camera]",
    "# Optional Voxel/3D camera keys. Gamepad look defaults to the right stick.",
};
constexpr const char *kGamepadIntro[] = {
    "# Gamepad bindings (SDL game-controller button names).",
    "# Values may list multiple buttons separated by commas, e.g. \"a, b\".",
    "# Valid names: a b x y back start guide leftshoulder rightshoulder",
    "#   leftstick rightstick dpup dpdown dpleft dpright (use \"none\" to unbind).",
    "# deadzone: left-stick threshold 0-32767.  analog: stick also moves the d-pad.",
    "# Names are positional (a=bottom, b=right, x=left, y=top on an Xbox pad).",
    "",
};
// Written into both gamepad sections of a new file. This store does not read them back: section_of
// maps those sections to kNone and their entries are passed over.
constexpr const char *kGamepadLines[] = {
    "a = a,b",         "b = x,y",          "select = back",   "start = start",   "up = dpup",
    "down = dpdown",   "left = dpleft",    "right = dpright", "deadzone = 16000", "analog = true",
};

// Where the reader stands in the file. Entries met in kNone are ignored.
enum class Section { kNone, kPlayer, kZapper, kCamera };

// The table behind the get and set calls, with 0 meaning unbound. camera_seen is not a setting: it
// marks the camera names found while reading, so that read_file knows which lines to add.
struct NesBindsState {
    Keys binds[KUI_NES_PLAYERS];
    int32_t camera[KUI_NES_CAMERA_KEYS];
    int32_t camera_seen[KUI_NES_CAMERA_KEYS];
    int32_t zapper_mouse = 1;
    int32_t zapper_crosshair = 1;
};
NesBindsState s_nes;

void set_player_defaults(int player)
{
    // Just the first two players have default keys; for others the null pointer leads to zeros,
    // which are unbound.
    const int32_t *keys = player == 0 ? kNesDefaultsP1 : player == 1 ? kNesDefaultsP2 : nullptr;
    for (int k = 0; k < KUI_NES_KEYS; ++k)
        s_nes.binds[player][k] = keys ? keys[k] : 0;
}

void set_defaults()
{
    for (int p = 0; p < KUI_NES_PLAYERS; ++p)
        set_player_defaults(p);
    std::copy(std::begin(kNesCameraDefaults), std::end(kNesCameraDefaults), s_nes.camera);
    // Cleared with the defaults so that a new load judges the file by its own lines and not by an
    // earlier one.
    std::fill(std::begin(s_nes.camera_seen), std::end(s_nes.camera_seen), 0);
    s_nes.zapper_mouse = s_nes.zapper_crosshair = 1;
}

// SDL's name of the key; "None" for 0 and for codes SDL has no name for.
std::string key_name(int scancode)
{
    // The range test comes before the cast, so SDL is not asked about a number outside its table.
    const char *name = scancode > 0 && scancode < SDL_NUM_SCANCODES
                           ? SDL_GetScancodeName(static_cast<SDL_Scancode>(scancode))
                           : nullptr;
    // "None" reads back as 0, since neither SDL nor the alias table knows it, so an unbound key
    // survives a write and a read.
    return name && *name ? name : "None";
}

void append_lines(std::string &text, const char *const *lines, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        text.append(lines[i]).push_back('\n');
}

// Takes the count from the array type, so a text table can grow without a number to update.
template <size_t N> void append_lines(std::string &text, const char *const (&lines)[N])
{
    append_lines(text, lines, N);
}

void append_entry(std::string &text, const char *key, int scancode)
{
    text += std::string(key) + " = " + key_name(scancode) + "\n";
}

std::string default_file_text()
{
    std::string text;
    append_lines(text, kFileIntro);
    // The key values come from s_nes, which holds the defaults when read_file calls this after
    // set_defaults. Two players are listed, as "player1" and "player2".
    for (int p = 0; p < 2; ++p) {
        text += "[player" + std::to_string(p + 1) + "]\n";
        // Walks the file order, not the index order: it starts at 4, so the "a" line comes first
        // and "right" comes last.
        for (const int k : kDefaultFileOrder)
            append_entry(text, kNesKbKeyName[k], s_nes.binds[p][k]);
        text += "\n";
    }
    append_lines(text, kZapperIntro);
    text += "mouse = true\n";
    text += std::string(kCrosshairNote) + "\ncrosshair = true\n\n";
    append_lines(text, kCameraIntro);
    for (int k = 0; k < KUI_NES_CAMERA_KEYS; ++k)
        append_entry(text, kNesCameraKeyName[k], s_nes.camera[k]);
    text += "\n";
    append_lines(text, kGamepadIntro);
    for (int pad = 1; pad <= 2; ++pad) {
        text += "[gamepad" + std::to_string(pad) + "]\n";
        append_lines(text, kGamepadLines);
        text += "\n";
    }
    return text;
}

bool switch_on(std::string_view value)
{
    // Letter case does not matter, so "Yes" is on. Other words, among them "on" and an empty
    // value, count as off.
    const std::string text = text_lower(value.substr(0, kMaxSwitch));
    return text == "1" || text == "yes" || text == "true";
}

Section section_of(std::string_view name, int &player)
{
    static constexpr const char *kPlayers[] = {"player1", "player2", "player3", "player4"};
    // "player3" gives index 2. Other names set player to -1, and the comparison is exact, so
    // "Player1" is not a player section.
    player = launcher_ini_index_of(kPlayers, name);
    if (player >= 0)
        return Section::kPlayer;
    if (name == "zapper")
        return Section::kZapper;
    return name == "camera" ? Section::kCamera : Section::kNone;
}

void read_entry(Section section, int player, const std::string &key, std::string_view value)
{
    const std::string text(value);
    if (section == Section::kPlayer) {
        // A name that is not recognised stores 0, so a misspelled key ends up unbound and does not
        // fall back to its default.
        if (const int k = launcher_ini_index_of(kNesKbKeyName, key); k >= 0)
            s_nes.binds[player][k] = nes_kb_name_to_scancode(text.c_str());
    } else if (section == Section::kZapper) {
        if (key == "mouse")
            s_nes.zapper_mouse = switch_on(value) ? 1 : 0;
        else if (key == "crosshair")
            s_nes.zapper_crosshair = switch_on(value) ? 1 : 0;
    } else if (section == Section::kCamera) {
        if (const int k = launcher_ini_index_of(kNesCameraKeyName, key); k >= 0) {
            s_nes.camera[k] = nes_kb_name_to_scancode(text.c_str());
            // Marked even when the value is "None": a camera key the user unbound is present in
            // the file and must not get its default line back.
            s_nes.camera_seen[k] = 1;
        }
    }
}

void read_pieces(const std::vector<std::string> &pieces)
{
    Section section = Section::kNone;
    int player = -1;
    IniCursor cursor;
    for (const std::string &piece : pieces) {
        const IniLine line = ini_cursor_read(cursor, piece, kKeybindsSyntax);
        if (line.kind == IniLineKind::kHeader)
            section = section_of(line.name, player);
        else if (line.kind == IniLineKind::kBadHeader)
            section = Section::kNone;
        else if (line.kind == IniLineKind::kEntry && section != Section::kNone)
            read_entry(section, player, text_lower(line.key), line.value);
    }
}

// Sets "key = value" in the section under the file's own rules.
void write_entry(const char *file, const char *section, const char *key, const std::string &value)
{
    ini_file_set(file, section, key, value.c_str(), kKeybindsSyntax);
}

void read_file(const char *file)
{
    std::vector<std::string> pieces;
    // Creating the file is tied to kMissing alone, so another read result does not replace a file
    // with the defaults. The table already holds what is written, hence the early return.
    if (ini_read_pieces(file, kKeybindsSyntax.piece, pieces) == IniFile::kMissing) {
        ini_write_text(file, default_file_text());
        return;
    }
    // Has to run before the loop below, which relies on the camera_seen marks it leaves.
    read_pieces(pieces);
    // Older files have no camera keys: each one missing is added.
    for (int k = 0; k < KUI_NES_CAMERA_KEYS; ++k)
        if (!s_nes.camera_seen[k])
            write_entry(file, "camera", kNesCameraKeyName[k], key_name(s_nes.camera[k]));
}

// The store's file and defaults, for the skeleton.
constexpr BindStoreTable kStoreTable = {kDefaultFile, set_defaults, read_file};
// Ties the generic loading code to this file's defaults and reader; the reader depends on the
// defaults being set first.
BindStore s_store{&kStoreTable};

void write_player_key(const char *path, int player, int key)
{
    // Indexes count from 0 and sections from 1, so player 0 is written to "player1". The callers
    // have checked both indexes.
    const std::string section = "player" + std::to_string(player + 1);
    // Writes what the table holds, so the new scancode must be stored there before this is called.
    write_entry(bind_store_file(s_store, path), section.c_str(), kNesKbKeyName[key], key_name(s_nes.binds[player][key]));
}

void write_camera_key(const char *path, int key)
{
    write_entry(bind_store_file(s_store, path), "camera", kNesCameraKeyName[key], key_name(s_nes.camera[key]));
}

bool valid_player(int player)
{
    return player >= 0 && player < KUI_NES_PLAYERS;
}

bool valid_key(int key)
{
    return key >= 0 && key < KUI_NES_KEYS;
}

bool valid_camera_key(int key)
{
    return key >= 0 && key < KUI_NES_CAMERA_KEYS;
}

} // namespace

void kui_nes_binds_init(const char *path)
{
    bind_store_load(s_store, path);
}

int kui_nes_binds_get(const char *path, int player, int key)
{
    bind_store_use(s_store, path);
    // 0 answers for an unbound key and for an index out of range alike.
    return valid_player(player) && valid_key(key) ? s_nes.binds[player][key] : 0;
}

void kui_nes_binds_set(const char *path, int player, int key, int scancode)
{
    bind_store_use(s_store, path);
    if (!valid_player(player) || !valid_key(key))
        return;
    // The scancode is stored as given; one that SDL cannot name is written as "None" and therefore
    // reads back as 0 after the next load.
    s_nes.binds[player][key] = scancode;
    write_player_key(path, player, key);
}

void kui_nes_binds_reset(const char *path, int player)
{
    bind_store_use(s_store, path);
    if (!valid_player(player))
        return;
    set_player_defaults(player);
    // One edit per key, so entries of other sections are not part of the reset.
    for (int k = 0; k < KUI_NES_KEYS; ++k)
        write_player_key(path, player, k);
}

void kui_nes_zapper_get(const char *path, int *mouse, int *crosshair)
{
    bind_store_use(s_store, path);
    if (mouse)
        *mouse = s_nes.zapper_mouse;
    if (crosshair)
        *crosshair = s_nes.zapper_crosshair;
}

void kui_nes_zapper_set(const char *path, int mouse, int crosshair)
{
    s_nes.zapper_mouse = mouse ? 1 : 0;
    s_nes.zapper_crosshair = crosshair ? 1 : 0;
    const char *file = bind_store_file(s_store, path);
    // These two words are ones switch_on tells apart, so the flags read back as 1 and 0.
    write_entry(file, "zapper", "mouse", s_nes.zapper_mouse ? "true" : "false");
    write_entry(file, "zapper", "crosshair", s_nes.zapper_crosshair ? "true" : "false");
}

int kui_nes_camera_bind_get(const char *path, int key)
{
    bind_store_use(s_store, path);
    return valid_camera_key(key) ? s_nes.camera[key] : 0;
}

void kui_nes_camera_bind_set(const char *path, int key, int scancode)
{
    bind_store_use(s_store, path);
    if (!valid_camera_key(key))
        return;
    s_nes.camera[key] = scancode;
    write_camera_key(path, key);
}

void kui_nes_camera_bind_reset(const char *path)
{
    bind_store_use(s_store, path);
    // Restores the table in one copy; the loop then brings the file in line, key by key.
    std::copy(std::begin(kNesCameraDefaults), std::end(kNesCameraDefaults), s_nes.camera);
    for (int k = 0; k < KUI_NES_CAMERA_KEYS; ++k)
        write_camera_key(path, k);
}

int nes_kb_name_to_scancode(const char *text)
{
    if (!text || !*text)
        return 0;
    // SDL's own names win, and the aliases are tried just for what it rejects: "LShift" is no SDL
    // name, is lowered to "lshift" and gives 225.
    if (const SDL_Scancode code = SDL_GetScancodeFromName(text); code != SDL_SCANCODE_UNKNOWN)
        return code;
    const std::string name = text_lower(std::string_view(text).substr(0, std::min(std::strlen(text), kMaxAlias)));
    for (const Alias &alias : kAliases)
        if (name == alias.name)
            return alias.scancode;
    return 0;
}

void kui_nes_binds_forget(void)
{
    // Zeroes the keys and the camera_seen marks but leaves both Zapper switches at 1, their member
    // defaults. The default keys come back through set_defaults at the next load.
    s_nes = NesBindsState{};
    bind_store_forget(s_store);
}
