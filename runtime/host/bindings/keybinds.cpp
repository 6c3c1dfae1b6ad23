// Keyboard bindings and keybinds.ini (see keybinds.h).
#include "keybinds.h"

#include "gamepad_bindings.h"
#include "config/ascii_text.h"
#include "core/base/verbose.h"
#include "platform/atomic_file.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr int kPlayers = PSX_KEYBIND_PLAYERS;
constexpr int kRows = PSX_KEYBIND_ROWS;
constexpr int kPadRows = 16;     // rows 0..15 press pad-word bits
constexpr int kKeyCodes = 512;   // keyboard state entries
constexpr int kMaxLine = 255;    // longer lines are refused
constexpr const char *kFileName = "keybinds.ini";

struct KeybindRow {
    const char *key;
    const char *label;
    uint16_t pad_bit;
};

constexpr KeybindRow kRowTable[kRows] = {
    {"up", "Up", 0x0010},
    {"down", "Down", 0x0040},
    {"left", "Left", 0x0080},
    {"right", "Right", 0x0020},
    {"cross", "Cross (X)", 0x4000},
    {"circle", "Circle (O)", 0x2000},
    {"square", "Square", 0x8000},
    {"triangle", "Triangle", 0x1000},
    {"l1", "L1", 0x0400},
    {"r1", "R1", 0x0800},
    {"l2", "L2", 0x0100},
    {"r2", "R2", 0x0200},
    {"l3", "L3 (stick)", 0x0002},
    {"r3", "R3 (stick)", 0x0004},
    {"start", "Start", 0x0008},
    {"select", "Select", 0x0001},
    {"ls_up", "L-Stick Up", 0},
    {"ls_down", "L-Stick Down", 0},
    {"ls_left", "L-Stick Left", 0},
    {"ls_right", "L-Stick Right", 0},
    {"rs_up", "R-Stick Up", 0},
    {"rs_down", "R-Stick Down", 0},
    {"rs_left", "R-Stick Left", 0},
    {"rs_right", "R-Stick Right", 0},
};

enum Row { kUp, kDown, kLeft, kRight };
enum StickRow { kLsUp = 16, kLsDown, kLsLeft, kLsRight, kRsUp, kRsDown, kRsLeft, kRsRight };

// Arrows, X, S, Z, A, Q, W, E, R, T, Y, Return, Right Shift; the left
// stick on the arrows; the right stick unbound.
constexpr PsxKeybindRecord kDefaultBinds = {82, 81, 80, 79, 27, 22, 29, 4,  20, 26, 8, 21,
                                            23, 28, 40, 229, 82, 81, 80, 79, 0,  0,  0, 0};

struct NameAlias {
    const char *name;
    int code;
};

constexpr NameAlias kAliases[] = {
    {"enter", 40},      {"return", 40},       {"tab", 43},         {"space", 44},        {"lshift", 225},
    {"rshift", 229},    {"lctrl", 224},       {"rctrl", 228},      {"lalt", 226},        {"ralt", 230},
    {"backslash", 49},  {"esc", 41},          {"escape", 41},      {"backspace", 42},    {"none", 0},
    {"lmb", 513},       {"mouse left", 513},  {"mmb", 514},        {"mouse middle", 514}, {"rmb", 515},
    {"mouse right", 515}, {"mouse x1", 516}, {"mouse x2", 517},
};

constexpr const char *kHeader[] = {
    "# Velmorant Keyboard Keybinds (keyboard -> DualShock).",
    "# Edit values and restart, or rebind live in the launcher's Controls page.",
    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,",
    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,",
    "# Backspace, Escape, Backslash. Use \"None\" to leave an input unbound.",
    "# Mouse buttons also bind: Mouse1 (left), Mouse2 (middle), Mouse3 (right),",
    "# Mouse4/Mouse5 (side); aliases LMB, MMB, RMB.",
    "# Each input accepts an optional SECOND binding after a comma - both",
    "# assert the input:  cross = X, Mouse1",
    "#",
    "# Buttons: up/down/left/right, cross/circle/square/triangle, l1/r1/l2/r2,",
    "# l3/r3 (stick clicks), start/select. ls_* / rs_* are the left/right",
    "# analog-stick DIRECTIONS driven from the keyboard (analog pad modes).",
    "#",
    "# Every player slot defaults to the same keyboard map. Rebind per slot",
    "# for simultaneous multi-keyboard play (route a port to \"Keyboard\").",
    "",
};

struct KeybindState {
    PsxKeybindRecord binds[kPlayers];
    PsxKeybindRecord alt_binds[kPlayers] = {};
    PsxKeybindRecord session_binds[kPlayers] = {};
    bool session_active[kPlayers] = {};
    bool suppressed[kPlayers][PSX_KEYBIND_MOUSE_LAST + 1] = {};
    std::string ini_path;

    KeybindState()
    {
        for (auto &record : binds)
            std::copy(std::begin(kDefaultBinds), std::end(kDefaultBinds), record);
    }
};

KeybindState s_keybinds;

bool valid_player(int player)
{
    return player >= 1 && player <= kPlayers;
}

bool valid_row(int row)
{
    return row >= 0 && row < kRows;
}

bool valid_code(int code)
{
    return code >= 1 && code <= PSX_KEYBIND_MOUSE_LAST;
}

bool is_mouse_code(int code)
{
    return code >= PSX_KEYBIND_MOUSE_FIRST && code <= PSX_KEYBIND_MOUSE_LAST;
}

// Whether a code is down now, before suppression: a mouse button in SDL's
// global mouse state, a key in the keyboard state.
bool code_pressed(const uint8_t *state, int code)
{
    if (is_mouse_code(code))
        return (SDL_GetGlobalMouseState(nullptr, nullptr) & SDL_BUTTON(code - 512)) != 0;
    return code >= 1 && code < kKeyCodes && state[code] != 0;
}

// A suppressed code does not count; it is released once seen up.
bool code_down(const uint8_t *state, int p, int code)
{
    if (!valid_code(code))
        return false;
    const bool down = code_pressed(state, code);
    if (s_keybinds.suppressed[p][code]) {
        if (!down)
            s_keybinds.suppressed[p][code] = false;
        return false;
    }
    return down;
}

// Whether a row of player index p is asserted by its primary or alternate;
// a session binding replaces both.
bool held(const uint8_t *state, int p, int row)
{
    if (s_keybinds.session_active[p])
        return code_down(state, p, s_keybinds.session_binds[p][row]);
    const bool primary = code_down(state, p, s_keybinds.binds[p][row]);
    const bool alternate = code_down(state, p, s_keybinds.alt_binds[p][row]);
    return primary || alternate;
}

void remove_code(PsxKeybindRecord &record, int code, int except_row)
{
    for (int r = 0; r < kRows; ++r)
        if (r != except_row && record[r] == code)
            record[r] = 0;
}

const char *code_name(int code)
{
    static const char *const kMouseNames[] = {"Mouse1", "Mouse2", "Mouse3", "Mouse4", "Mouse5"};
    if (is_mouse_code(code))
        return kMouseNames[code - PSX_KEYBIND_MOUSE_FIRST];
    if (code < 1 || code >= kKeyCodes)
        return "None";
    const char *name = SDL_GetScancodeName(static_cast<SDL_Scancode>(code));
    return name && *name ? name : "None";
}

std::string ini_text()
{
    std::string text;
    for (const char *line : kHeader)
        text.append(line).push_back('\n');
    char line[160];
    for (int p = 0; p < kPlayers; ++p) {
        std::snprintf(line, sizeof line, "[player%d]\n", p + 1);
        text += line;
        for (int r = 0; r < kRows; ++r) {
            const int alt = s_keybinds.alt_binds[p][r];
            if (alt)
                std::snprintf(line, sizeof line, "%-9s = %s, %s\n", kRowTable[r].key,
                              code_name(s_keybinds.binds[p][r]), code_name(alt));
            else
                std::snprintf(line, sizeof line, "%-9s = %s\n", kRowTable[r].key, code_name(s_keybinds.binds[p][r]));
            text += line;
        }
        text.push_back('\n');
    }
    return text;
}

const std::string &ini_path()
{
    static const std::string kDefault = kFileName;
    return s_keybinds.ini_path.empty() ? kDefault : s_keybinds.ini_path;
}

// Replaces the file whole, so that a failed write never leaves half of it.
int write_ini()
{
    std::string error;
    if (!psx::atomic_write_file(ini_path(), ini_text(), &error)) {
        std::fprintf(stderr, "[Keybinds] cannot write %s: %s\n", ini_path().c_str(), error.c_str());
        return 0;
    }
    std::printf("[Keybinds] Wrote %s\n", ini_path().c_str());
    return 1;
}

// The file beside path: path itself when it names a folder, else its folder.
std::string ini_path_for(const char *path)
{
    if (!path || !*path)
        return kFileName;
    const std::string p = path;
    if (p.back() == '/' || p.back() == '\\')
        return p + kFileName;
    std::error_code ec;
    if (fs::is_directory(p, ec))
        return p + "/" + kFileName;
    const size_t slash = p.find_last_of("/\\");
    return slash == std::string::npos ? kFileName : p.substr(0, slash + 1) + kFileName;
}

// "playerN" with N 1..5: the player index 0..4, else -1.
int section_player(const std::string &name)
{
    static const std::string kPrefix = "player";
    if (name.size() != kPrefix.size() + 1 || name.compare(0, kPrefix.size(), kPrefix) != 0)
        return -1;
    const char digit = name.back();
    return digit >= '1' && digit <= '0' + kPlayers ? digit - '1' : -1;
}

int row_for_key(const std::string &key)
{
    for (int r = 0; r < kRows; ++r)
        if (key == kRowTable[r].key)
            return r;
    return -1;
}

void warn_line(int number, const char *why)
{
    std::fprintf(stderr, "[Keybinds] %s line %d skipped: %s\n", ini_path().c_str(), number, why);
}

// The code a key or mouse-button name stands for; -1 for a name that is
// none of them ("None" and an empty name are 0, unbound).
int code_for_name(const std::string &text)
{
    if (text.empty())
        return 0;
    if (const SDL_Scancode code = SDL_GetScancodeFromName(text.c_str()); code != SDL_SCANCODE_UNKNOWN)
        return code;
    const std::string lower = VelmorantV4::lower_ascii(text);
    if (lower.size() == 6 && lower.compare(0, 5, "mouse") == 0 && lower[5] >= '1' && lower[5] <= '5')
        return 512 + (lower[5] - '0');
    for (const NameAlias &alias : kAliases)
        if (lower == alias.name)
            return alias.code;
    return -1;
}

// The binding a name gives; a name that is no key keeps the binding the
// input has (its default, unless changed) and is reported.
void bind_name(int32_t &binding, const std::string &name, int number, int row)
{
    const int code = code_for_name(name);
    if (code >= 0) {
        binding = code;
        return;
    }
    std::fprintf(stderr, "[Keybinds] %s line %d: %s = %s names no key or mouse button; %s stays %s\n",
                 ini_path().c_str(), number, kRowTable[row].key, name.c_str(), kRowTable[row].key,
                 code_name(binding));
}

// "key = primary[, alternate]" for player index p.
void apply_binding(const std::string &line, int p, int number)
{
    const size_t eq = line.find('=');
    const int row = row_for_key(VelmorantV4::lower_ascii(trim_copy(line.substr(0, eq))));
    if (p < 0 || row < 0)
        return;
    const std::string value = trim_copy(line.substr(eq + 1));
    const size_t comma = value.find(',');
    bind_name(s_keybinds.binds[p][row], trim_copy(value.substr(0, comma)), number, row);
    if (comma == std::string::npos)
        s_keybinds.alt_binds[p][row] = 0;
    else
        bind_name(s_keybinds.alt_binds[p][row], trim_copy(value.substr(comma + 1)), number, row);
}

void load_lines(std::istream &in)
{
    int player = -1;
    int number = 0;
    for (std::string raw; std::getline(in, raw);) {
        ++number;
        if (raw.size() > kMaxLine) {
            warn_line(number, "longer than 255 characters");
            continue;
        }
        const std::string line = trim_copy(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';')
            continue;
        if (line[0] == '[') {
            const size_t close = line.find(']');
            if (close == std::string::npos)
                warn_line(number, "section without \"]\"");
            player = close == std::string::npos ? -1 : section_player(line.substr(1, close - 1));
            continue;
        }
        if (line.find('=') == std::string::npos) {
            warn_line(number, "no \"=\"");
            continue;
        }
        apply_binding(line, player, number);
    }
}

// A player left without any primary binding gets the defaults.
void restore_unbound_players()
{
    for (auto &record : s_keybinds.binds)
        if (std::all_of(std::begin(record), std::end(record), [](int32_t code) { return code == 0; }))
            std::copy(std::begin(kDefaultBinds), std::end(kDefaultBinds), record);
}

} // namespace

int name_to_scancode(const char *text)
{
    return std::max(text ? code_for_name(text) : 0, 0);
}

extern "C" {

int psx_keybinds_init(const char *path)
{
    s_keybinds.ini_path = ini_path_for(path);
    std::error_code ec;
    if (!fs::exists(s_keybinds.ini_path, ec))
        return write_ini();
    std::ifstream in(s_keybinds.ini_path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "[Keybinds] cannot read %s\n", s_keybinds.ini_path.c_str());
        return 0;
    }
    load_lines(in);
    restore_unbound_players();
    psx_verbose_printf("[Keybinds] Loaded %s\n", s_keybinds.ini_path.c_str());
    return 1;
}

int psx_keybinds_save(void)
{
    return write_ini();
}

const PsxKeybindRecord *psx_keybinds_get(void)
{
    return s_keybinds.binds;
}

int psx_keybinds_button_count(void)
{
    return kRows;
}

const char *psx_keybinds_button_name(int row)
{
    return valid_row(row) ? kRowTable[row].key : "";
}

const char *psx_keybinds_button_label(int row)
{
    return valid_row(row) ? kRowTable[row].label : "";
}

int psx_keybinds_get_button(int player, int row)
{
    return valid_player(player) && valid_row(row) ? s_keybinds.binds[player - 1][row] : 0;
}

void psx_keybinds_set_button(int player, int row, int code)
{
    if (!valid_player(player) || !valid_row(row))
        return;
    const int p = player - 1;
    if (code != 0) {
        remove_code(s_keybinds.binds[p], code, row);
        remove_code(s_keybinds.alt_binds[p], code, -1);
    }
    s_keybinds.binds[p][row] = code;
}

int psx_keybinds_get_button_alt(int player, int row)
{
    if (!valid_row(row))
        return 0;
    return s_keybinds.alt_binds[valid_player(player) ? player - 1 : 0][row];
}

void psx_keybinds_set_button_alt(int player, int row, int code)
{
    if (!valid_player(player) || !valid_row(row))
        return;
    const int p = player - 1;
    if (code != 0) {
        remove_code(s_keybinds.binds[p], code, -1);
        remove_code(s_keybinds.alt_binds[p], code, row);
    }
    s_keybinds.alt_binds[p][row] = code;
}

void psx_keybinds_reset_player(int player)
{
    if (!valid_player(player))
        return;
    std::copy(std::begin(kDefaultBinds), std::end(kDefaultBinds), s_keybinds.binds[player - 1]);
    std::fill(std::begin(s_keybinds.alt_binds[player - 1]), std::end(s_keybinds.alt_binds[player - 1]), 0);
}

int psx_keybinds_set_session_player(int slot, const int32_t *codes)
{
    if (!valid_player(slot) || !codes)
        return 0;
    std::copy(codes, codes + kRows, s_keybinds.session_binds[slot - 1]);
    s_keybinds.session_active[slot - 1] = true;
    return 1;
}

void psx_keybinds_clear_session_players(void)
{
    std::fill(std::begin(s_keybinds.session_active), std::end(s_keybinds.session_active), false);
}

int psx_keybinds_code_bound(int player, int code)
{
    if (!valid_player(player) || !valid_code(code))
        return 0;
    const int p = player - 1;
    const auto in = [code](const PsxKeybindRecord &record) {
        return std::find(std::begin(record), std::end(record), code) != std::end(record);
    };
    if (s_keybinds.session_active[p])
        return in(s_keybinds.session_binds[p]) ? 1 : 0;
    return in(s_keybinds.binds[p]) || in(s_keybinds.alt_binds[p]) ? 1 : 0;
}

void psx_keybinds_suppress_control(int player, int code)
{
    if (valid_player(player) && valid_code(code))
        s_keybinds.suppressed[player - 1][code] = true;
}

void psx_keybinds_release_control(int player, int code)
{
    if (valid_player(player) && valid_code(code))
        s_keybinds.suppressed[player - 1][code] = false;
}

int psx_keybinds_control_suppressed(int player, int code)
{
    return valid_player(player) && valid_code(code) && s_keybinds.suppressed[player - 1][code] ? 1 : 0;
}

void psx_keybinds_host_keys(const uint8_t *state, uint8_t *out)
{
    if (!out)
        return;
    if (!state) {
        std::memset(out, 0, kKeyCodes);
        return;
    }
    std::memcpy(out, state, kKeyCodes);
    for (int code = 1; code < kKeyCodes; ++code)
        if (s_keybinds.suppressed[0][code])
            out[code] = 0;
}

int psx_keybinds_pad_word(const uint8_t *state, int player)
{
    if (!state || !valid_player(player))
        return -1;
    int word = 0xFFFF;
    for (int r = 0; r < kPadRows; ++r)
        if (held(state, player - 1, r))
            word &= ~kRowTable[r].pad_bit;
    return word;
}

void psx_keybinds_sticks(const uint8_t *state, int player, uint8_t bytes[4])
{
    if (!state || !bytes || !valid_player(player))
        return;
    static const struct {
        int row;
        int byte;
        uint8_t value;
    } kStickRows[] = {
        {kLsLeft, 0, 0}, {kLsRight, 0, 255}, {kLsUp, 1, 0}, {kLsDown, 1, 255},
        {kRsLeft, 2, 0}, {kRsRight, 2, 255}, {kRsUp, 3, 0}, {kRsDown, 3, 255},
    };
    for (const auto &s : kStickRows)
        if (held(state, player - 1, s.row))
            bytes[s.byte] = s.value;
}

int psx_keybinds_dpad_active(const uint8_t *state, int player)
{
    if (!state || !valid_player(player))
        return 0;
    for (int r = kUp; r <= kRight; ++r)
        if (held(state, player - 1, r))
            return 1;
    return 0;
}

} // extern "C"
