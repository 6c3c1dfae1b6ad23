// Keyboard bindings and keybinds.ini (see keybinds.h).
#include "keybinds.h"

#include "binding_files.h"
#include "core/base/verbose.h"
#include "core/exec/host_hooks.h"
#include "platform/ini_file.h"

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
constexpr const char *kFileName = "keybinds.ini";

// The rows' labels and pad bits; their keys and default keys are the
// binding files' (binding_files.h), in the same row order.
struct KeybindRow {
    const char *label;
    uint16_t pad_bit;
};

// The row numbers are shared with the enums below and the binding files' tables, so a row cannot
// be moved here alone. A bit of 0 marks a stick direction, which psx_keybinds_sticks handles
// instead of the pad word.
constexpr KeybindRow kRowTable[kRows] = {
    {"Up", 0x0010},          {"Down", 0x0040},         {"Left", 0x0080},         {"Right", 0x0020},
    {"Cross (X)", 0x4000},   {"Circle (O)", 0x2000},   {"Square", 0x8000},       {"Triangle", 0x1000},
    {"L1", 0x0400},          {"R1", 0x0800},           {"L2", 0x0100},           {"R2", 0x0200},
    {"L3 (stick)", 0x0002},  {"R3 (stick)", 0x0004},   {"Start", 0x0008},        {"Select", 0x0001},
    {"L-Stick Up", 0},       {"L-Stick Down", 0},      {"L-Stick Left", 0},      {"L-Stick Right", 0},
    {"R-Stick Up", 0},       {"R-Stick Down", 0},      {"R-Stick Left", 0},      {"R-Stick Right", 0},
};

// The four directions must stay consecutive, because psx_keybinds_dpad_active loops from kUp to
// kRight.
enum Row { kUp, kDown, kLeft, kRight };
enum StickRow { kLsUp = 16, kLsDown, kLsLeft, kLsRight, kRsUp, kRsDown, kRsLeft, kRsRight };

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

// Touches only the record it is given; alternates are a separate record that the caller clears
// when needed.
void set_defaults(PsxKeybindRecord &record)
{
    for (int r = 0; r < kRows; ++r)
        record[r] = kBindfilePadInputs[r].default_code;
}

// Saved bindings (binds, alt_binds) and session bindings are kept apart, so a session never
// reaches the ini file. The suppressed table is indexed by the code itself, hence the extra entry;
// index 0 stays unused because 0 means unbound.
struct KeybindState {
    PsxKeybindRecord binds[kPlayers];
    PsxKeybindRecord alt_binds[kPlayers] = {};
    PsxKeybindRecord session_binds[kPlayers] = {};
    bool session_active[kPlayers] = {};
    bool suppressed[kPlayers][PSX_KEYBIND_MOUSE_LAST + 1] = {};
    int suppressed_count[kPlayers] = {}; // codes set in suppressed, per player
    std::string ini_path;

    // The defaults are in place before any file is read, so the getters and pad queries work
    // without psx_keybinds_init.
    KeybindState()
    {
        for (auto &record : binds)
            set_defaults(record);
    }
};

KeybindState s_keybinds;

// Callers count players from 1, while the tables and the helpers taking p count from 0.
bool valid_player(int player)
{
    return player >= 1 && player <= kPlayers;
}

bool valid_row(int row)
{
    return row >= 0 && row < kRows;
}

// Code 0, an unbound row, fails here, so code_down never reports it as pressed.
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
    // Subtracting 512 gives SDL's button number: 513 becomes 1, the left button. The state array
    // plays no part for mouse codes.
    if (is_mouse_code(code))
        return (SDL_GetGlobalMouseState(nullptr, nullptr) & SDL_BUTTON(code - 512)) != 0;
    // The upper bound keeps a stray code from reading past the 512 keyboard entries.
    return code >= 1 && code < kKeyCodes && state[code] != 0;
}

// Suppresses or releases a code of player index p, keeping the count.
void set_suppressed(int p, int code, bool on)
{
    // The count moves only when the flag really flips, so suppressing a code twice still counts
    // once, and a count of 0 proves that no flag is set.
    bool &flag = s_keybinds.suppressed[p][code];
    if (flag != on)
        s_keybinds.suppressed_count[p] += on ? 1 : -1;
    flag = on;
}

// A suppressed code does not count; it is released once seen up.
bool code_down(const uint8_t *state, int p, int code)
{
    if (!valid_code(code))
        return false;
    const bool down = code_pressed(state, code);
    // A key held when it is suppressed stays silent until a poll sees it up; that poll clears the
    // flag and still answers false, and the next press counts. This makes the query change state,
    // so which codes are polled matters.
    if (s_keybinds.suppressed[p][code]) {
        if (!down)
            set_suppressed(p, code, false);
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
    // Both codes are read before they are combined, because code_down also ends suppressions.
    // Short-circuiting would leave the alternate suppressed if it went up while the primary was
    // held.
    const bool primary = code_down(state, p, s_keybinds.binds[p][row]);
    const bool alternate = code_down(state, p, s_keybinds.alt_binds[p][row]);
    return primary || alternate;
}

// An except_row of -1 matches no row, so the code is then cleared from the whole record.
void remove_code(PsxKeybindRecord &record, int code, int except_row)
{
    for (int r = 0; r < kRows; ++r)
        if (r != except_row && record[r] == code)
            record[r] = 0;
}

std::string ini_text()
{
    return bindfile_keybinds_text(kHeader, std::size(kHeader), kBindfilePadKeys.data(), s_keybinds.binds,
                                  s_keybinds.alt_binds);
}

// Until psx_keybinds_init has chosen a path, this is the bare file name, which resolves against
// the working directory.
const std::string &ini_path()
{
    static const std::string kDefault = kFileName;
    return s_keybinds.ini_path.empty() ? kDefault : s_keybinds.ini_path;
}

// Replaces the file whole, so that a failed write never leaves half of it.
int write_ini()
{
    std::string error;
    if (!ini_write_text(ini_path().c_str(), ini_text(), &error)) {
        g_psx_host.file_not_saved(ini_path().c_str(), error.c_str());
        return 0;
    }
    std::printf("[Keybinds] Wrote %s\n", ini_path().c_str());
    return 1;
}

// The file beside path: path itself when it names a folder, else its folder.
std::string ini_path_for(const char *path)
{
    // Examples: "cfg/" and "cfg/game.ini" both give "cfg/keybinds.ini", and "game.ini" gives
    // "keybinds.ini". A folder that does not exist yet is recognised only by its trailing slash;
    // without one its last part is taken for a file name.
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

void warn_line(int number, const char *why)
{
    std::fprintf(stderr, "[Keybinds] %s line %d skipped: %s\n", ini_path().c_str(), number, why);
}

// The binding a name gives; a name that is no key keeps the binding the
// input has (its default, unless changed) and is reported.
void bind_name(int32_t &binding, const std::string &name, int number, int row)
{
    // Only a negative code means an unknown name. A code of 0 is accepted and leaves the input
    // unbound.
    const int code = bindfile_code_for_name(name);
    if (code >= 0) {
        binding = code;
        return;
    }
    std::fprintf(stderr, "[Keybinds] %s line %d: %s = %s names no key or mouse button; %s stays %s\n",
                 ini_path().c_str(), number, kBindfilePadKeys[row], name.c_str(), kBindfilePadKeys[row],
                 bindfile_code_name(binding));
}

// "key = primary[, alternate]"; without a comma the alternate is cleared.
void apply_binding(const BindfileKeybind &b)
{
    // The player and row index the tables directly, so the reader must deliver them in range, with
    // the player counted from 0 here.
    bind_name(s_keybinds.binds[b.player][b.row], b.primary, b.line, b.row);
    if (!b.has_second)
        s_keybinds.alt_binds[b.player][b.row] = 0;
    else
        bind_name(s_keybinds.alt_binds[b.player][b.row], b.second, b.line, b.row);
}

// A player left without any primary binding gets the defaults.
void restore_unbound_players()
{
    // Alternates are not looked at: a player with alternates but no primaries also receives the
    // default primaries and keeps those alternates beside them.
    for (auto &record : s_keybinds.binds)
        if (std::all_of(std::begin(record), std::end(record), [](int32_t code) { return code == 0; }))
            set_defaults(record);
}

} // namespace

// Null and unknown names both fold to 0, the unbound code, so the result can be stored as a
// binding without a further check.
int name_to_scancode(const char *text)
{
    return std::max(text ? bindfile_code_for_name(text) : 0, 0);
}

extern "C" {

int psx_keybinds_init(const char *path)
{
    s_keybinds.ini_path = ini_path_for(path);
    std::error_code ec;
    // With no file present, the bindings in memory are written out, which on a first start are the
    // defaults. Nothing is reset before an existing file is read, so its lines are laid over the
    // current bindings.
    if (!fs::exists(s_keybinds.ini_path, ec))
        return write_ini();
    std::ifstream in(s_keybinds.ini_path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "[Keybinds] cannot read %s\n", s_keybinds.ini_path.c_str());
        return 0;
    }
    bindfile_read_keybinds(in, apply_binding, warn_line);
    // Has to follow the complete read, since bindings arrive line by line and a player may look
    // unbound until the last one.
    restore_unbound_players();
    psx_verbose_printf("[Keybinds] Loaded %s\n", s_keybinds.ini_path.c_str());
    return 1;
}

int psx_keybinds_save(void)
{
    return write_ini();
}

// Returns the live table, player 1 first, not a copy; later changes show through it. Alternates
// and session bindings are not part of it.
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
    return valid_row(row) ? kBindfilePadKeys[row] : "";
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
    // Within one player a code belongs to one input: giving row 4 the code that row 6 holds leaves
    // row 6 at 0. The row's own alternate is cleared as well if it has the code. Code 0 skips this
    // because many rows may be unbound at once. The change stays in memory until
    // psx_keybinds_save.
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
    // The row's own primary is not exempt: choosing the primary's code as alternate moves it there
    // and leaves the primary at 0.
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
    set_defaults(s_keybinds.binds[player - 1]);
    std::fill(std::begin(s_keybinds.alt_binds[player - 1]), std::end(s_keybinds.alt_binds[player - 1]), 0);
}

int psx_keybinds_set_session_player(int slot, const int32_t *codes)
{
    if (!valid_player(slot) || !codes)
        return 0;
    // Codes must hold one entry per row. They are copied, so the caller's array need not outlive
    // the call.
    std::copy(codes, codes + kRows, s_keybinds.session_binds[slot - 1]);
    s_keybinds.session_active[slot - 1] = true;
    return 1;
}

void psx_keybinds_clear_session_players(void)
{
    // Dropping the flags is enough: held and psx_keybinds_code_bound then go back to the saved
    // bindings, and the old session codes are ignored.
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
    // Follows the same precedence as held, so saved bindings do not count during a session.
    // Suppression is not considered: a suppressed code is still bound.
    if (s_keybinds.session_active[p])
        return in(s_keybinds.session_binds[p]) ? 1 : 0;
    return in(s_keybinds.binds[p]) || in(s_keybinds.alt_binds[p]) ? 1 : 0;
}

// Suppression ends by itself only for a code that some row polls through code_down. Any other code
// stays suppressed until psx_keybinds_release_control is called for it.
void psx_keybinds_suppress_control(int player, int code)
{
    if (valid_player(player) && valid_code(code))
        set_suppressed(player - 1, code, true);
}

void psx_keybinds_release_control(int player, int code)
{
    if (valid_player(player) && valid_code(code))
        set_suppressed(player - 1, code, false);
}

int psx_keybinds_control_suppressed(int player, int code)
{
    return valid_player(player) && valid_code(code) && s_keybinds.suppressed[player - 1][code] ? 1 : 0;
}

// Both arrays need 512 entries. Only player 1's suppressions are applied, and mouse codes lie
// outside the copied range.
void psx_keybinds_host_keys(const uint8_t *state, uint8_t *out)
{
    if (!out)
        return;
    if (!state) {
        std::memset(out, 0, kKeyCodes);
        return;
    }
    std::memcpy(out, state, kKeyCodes);
    if (s_keybinds.suppressed_count[0] == 0)
        return; // asked every frame: nothing to clear
    for (int code = 1; code < kKeyCodes; ++code)
        if (s_keybinds.suppressed[0][code])
            out[code] = 0;
}

int psx_keybinds_pad_word(const uint8_t *state, int player)
{
    if (!state || !valid_player(player))
        return -1;
    // Active low: with Up and Cross held, 0xFFFF loses 0x0010 and 0x4000 and becomes 0xBFEF.
    // Nothing held gives 0xFFFF, which stays distinct from the -1 for bad arguments.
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
    // Only held directions write a byte, so the caller must fill in the resting values beforehand.
    // The table order settles opposites: with left and right both held, 0 is written first and 255
    // replaces it.
    for (const auto &s : kStickRows)
        if (held(state, player - 1, s.row))
            bytes[s.byte] = s.value;
}

int psx_keybinds_dpad_active(const uint8_t *state, int player)
{
    if (!state || !valid_player(player))
        return 0;
    // Goes through held, so session bindings, alternates and suppression apply just as they do for
    // the pad word.
    for (int r = kUp; r <= kRight; ++r)
        if (held(state, player - 1, r))
            return 1;
    return 0;
}

} // extern "C"
