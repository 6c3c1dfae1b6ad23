// The Game Boy store and its lines of runtime_prefs.ini (see gb_binds.h).
#include "gb_binds.h"

#include "bind_store.h"
#include "launcher_ini.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr size_t kMaxPiece = 255;
constexpr int kMaxScancode = 511;
// The runner's lines: no sections, "#" and ";" comments, keys as written;
// a line of 255 bytes or more comes in pieces.
constexpr IniSyntax kPrefsSyntax{.comments = "#;",
                                 .sections_ignore_case = false,
                                 .keys_ignore_case = false,
                                 .sections = false,
                                 .piece = kMaxPiece};

using Slots = int32_t[KUI_GB_BUTTONS][KUI_GB_SLOTS];

constexpr const char *kGbActionName[KUI_GB_BUTTONS] = {"up", "down", "left", "right", "a", "b", "start", "select"};
constexpr Slots kGbDefaults = {{82, 26}, {81, 22}, {80, 4}, {79, 7}, {29, 13}, {27, 14}, {40, 0}, {42, 229}};

struct GbBindsState {
    Slots binds;
};
GbBindsState s_gb;

void set_defaults()
{
    for (int b = 0; b < KUI_GB_BUTTONS; ++b)
        for (int s = 0; s < KUI_GB_SLOTS; ++s)
            s_gb.binds[b][s] = kGbDefaults[b][s];
}

std::string slot_key(int button, int slot)
{
    return std::string("keyboard.") + kGbActionName[button] + "." + std::to_string(slot);
}

// The value of a line: "key:<n>" with n a scancode, or "none"; anything
// else keeps the slot.
void read_value(int32_t &slot, std::string_view value)
{
    int code = 0;
    if (value.starts_with("key:")) {
        if (launcher_ini_leading_int(value.substr(4), code) && code >= 0 && code <= kMaxScancode)
            slot = code;
    } else if (value == "none") {
        slot = 0;
    }
}

void read_line(std::string_view line)
{
    const IniLine entry = ini_parse_line(line, kPrefsSyntax);
    if (entry.kind != IniLineKind::kEntry)
        return;
    for (int b = 0; b < KUI_GB_BUTTONS; ++b)
        for (int s = 0; s < KUI_GB_SLOTS; ++s)
            if (entry.key == slot_key(b, s)) {
                read_value(s_gb.binds[b][s], entry.value);
                return;
            }
}

// The slot that keeps a key several slots hold: the first of them whose
// default it is, else the first of them.
void owner_of(int32_t code, int &button, int &slot)
{
    button = slot = -1;
    for (int b = 0; b < KUI_GB_BUTTONS; ++b)
        for (int s = 0; s < KUI_GB_SLOTS; ++s) {
            if (s_gb.binds[b][s] != code)
                continue;
            if (kGbDefaults[b][s] == code) {
                button = b;
                slot = s;
                return;
            }
            if (button < 0) {
                button = b;
                slot = s;
            }
        }
}

void resolve_duplicates()
{
    for (int b = 0; b < KUI_GB_BUTTONS; ++b)
        for (int s = 0; s < KUI_GB_SLOTS; ++s) {
            const int32_t code = s_gb.binds[b][s];
            if (code == 0)
                continue;
            int owner_button = 0, owner_slot = 0;
            owner_of(code, owner_button, owner_slot);
            gb_take_key(code, owner_button, owner_slot);
        }
}

void read_file(const char *file)
{
    if (file) {
        std::vector<std::string> pieces;
        ini_read_pieces(file, kPrefsSyntax.piece, pieces);
        for (const std::string &piece : pieces)
            read_line(piece);
    }
    resolve_duplicates();
}

// The store's file and defaults, for the skeleton.
constexpr BindStoreTable kStoreTable = {nullptr, set_defaults, read_file};
BindStore s_store{&kStoreTable};

// Each slot's line replaces the line the reader keeps (the last that sets
// its key, pieces of long lines counted as the runner reads them), or goes
// at the end.
void gb_write_prefs(const char *path)
{
    if (!path || !*path)
        return;
    IniLines units;
    if (ini_read_units(path, kPrefsSyntax, units) == IniFile::kUnreadable)
        return;
    for (int b = 0; b < KUI_GB_BUTTONS; ++b)
        for (int s = 0; s < KUI_GB_SLOTS; ++s) {
            const std::string key = slot_key(b, s);
            const int32_t code = s_gb.binds[b][s];
            std::string entry = key + (code ? "=key:" + std::to_string(code) : std::string("=none"));
            const size_t at = ini_find_entry(units.lines, "", key, kPrefsSyntax);
            if (at < units.lines.size())
                ini_units_set(units, at, std::move(entry));
            else
                ini_units_insert(units, units.lines.size(), std::move(entry));
        }
    ini_write_units(path, units);
}

bool valid(int button, int slot)
{
    return button >= 0 && button < KUI_GB_BUTTONS && slot >= 0 && slot < KUI_GB_SLOTS;
}

} // namespace

void kui_gb_binds_init(const char *path)
{
    bind_store_load(s_store, path);
}

int kui_gb_binds_get(const char *path, int button)
{
    return kui_gb_binds_get_slot(path, button, 0);
}

int kui_gb_binds_get_slot(const char *path, int button, int slot)
{
    bind_store_use(s_store, path);
    return valid(button, slot) ? s_gb.binds[button][slot] : 0;
}

void kui_gb_binds_set(const char *path, int button, int scancode)
{
    kui_gb_binds_set_slot(path, button, 0, scancode);
}

void kui_gb_binds_set_slot(const char *path, int button, int slot, int scancode)
{
    bind_store_use(s_store, path);
    if (!valid(button, slot) || scancode < 0 || scancode > kMaxScancode)
        return;
    gb_take_key(scancode, button, slot);
    s_gb.binds[button][slot] = scancode;
    gb_write_prefs(path);
}

void kui_gb_binds_reset(const char *path)
{
    bind_store_use(s_store, path);
    set_defaults();
    gb_write_prefs(path);
}

void gb_take_key(int scancode, int button, int slot)
{
    if (scancode == 0)
        return;
    for (int b = 0; b < KUI_GB_BUTTONS; ++b)
        for (int s = 0; s < KUI_GB_SLOTS; ++s)
            if ((b != button || s != slot) && s_gb.binds[b][s] == scancode)
                s_gb.binds[b][s] = 0;
}

void kui_gb_binds_forget(void)
{
    s_gb = GbBindsState{};
    bind_store_forget(s_store);
}
