// The SNES gamepad layout in config.ini (see snes_gamepad.h).
#include "snes_gamepad.h"

#include "launcher_binds.h"
#include "launcher_ini.h"
#include "launcher_model.h"
#include "lm_text.h"
#include "core/base/text_compare.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

namespace {

// Keeps the two SNES players' gamepad layouts, and one profile per controller, as text in
// config.ini. Nothing is held here between calls: a read scans the file again and a change writes
// a whole value back. A layout travels as twelve tokens in file order, and kSnesUiToGamepadConfig
// turns a row of the page into a slot of that order. The per-frame hydrate call pairs a row with a
// controller, which copies the controller's saved layout into GamepadMap; binding then edits
// GamepadMap, and the controller's section keeps its old layout until the player saves.
enum { kGamepadSource = 2, kSnesPlayers = 2, kMaxValue = 768, kDefaultDeadzone = 10 };

constexpr const char *kMapSection = "GamepadMap";
constexpr std::string_view kBlanks = " \t";
// These stand in the order of the file, not of the page. Slots 6 to 9 belong to the SNES buttons
// A, B, X and Y and hold B, A, Y and X, because the two pads put those letters on swapped
// positions.
constexpr const char *kDefaultOrder[SNES_GAMEPAD_SLOTS] = {"DpadUp", "DpadDown", "DpadLeft", "DpadRight",
                                                           "Back",   "Start",    "B",        "A",
                                                           "Y",      "X",        "Lb",       "Rb"};
// The token of each SDL gamepad button.
constexpr const char *kButtonToken[] = {"A",  "B",  "X",      "Y",        "Back",     "Guide",    "Start",    "L3",
                                        "R3", "Lb", "Rb",     "DpadUp",   "DpadDown", "DpadLeft", "DpadRight"};
constexpr int kTriggerLeft = 4, kTriggerRight = 5;

struct TokenLabel {
    const char *token;
    const char *label;
};
// L1 and Lb share one label, as do R1 and Rb, so a file may use either spelling.
constexpr TokenLabel kTokenLabels[] = {
    {"DpadUp", "D-Pad Up"}, {"DpadDown", "D-Pad Down"}, {"DpadLeft", "D-Pad Left"}, {"DpadRight", "D-Pad Right"},
    {"Back", "Back"},       {"Guide", "Guide"},         {"Start", "Start"},         {"L1", "L1"},
    {"Lb", "L1"},           {"R1", "R1"},               {"Rb", "R1"},               {"L2", "L2"},
    {"R2", "R2"},           {"L3", "L3"},               {"R3", "R3"},
};

bool is_snes(const LauncherModel *m)
{
    return launcher_binds_is_snes_profile(m) != 0;
}

// Callers turn a player that passes into row player - 1, which keeps the row at 0 or 1.
bool valid_player(const LauncherModel *m, int player)
{
    return is_snes(m) && player >= 1 && player <= kSnesPlayers;
}

// Calls entry(key, value) for each line "key = value" of the sections
// named section (letter case aside) in the file's order, so that what a
// caller keeps last is the line the writer edits.
template <typename Entry> void scan_config(std::string_view section, Entry entry)
{
    std::vector<std::string> lines;
    ini_read_lines(launcher_binds_config_file(), lines);
    IniCursor cursor;
    for (const std::string &line : lines) {
        // The cursor has to see each line, also those that are no entries, because it carries the
        // current section from one line to the next.
        const IniLine parsed = ini_cursor_read(cursor, line, kIniConfigSyntax);
        if (parsed.kind == IniLineKind::kEntry && ini_cursor_in(cursor, section, kIniConfigSyntax))
            entry(parsed.key, parsed.value);
    }
}

const char *order_key(int row)
{
    return row == 0 ? "Controls" : "ControlsP2";
}

std::string joined(const SnesGamepadOrder order)
{
    std::string text;
    // An empty token still gets its separators, so the tokens after it keep their slots: an
    // unbound Down gives "DpadUp, , DpadLeft" and so on.
    for (int i = 0; i < SNES_GAMEPAD_SLOTS; ++i)
        text += (i ? ", " : "") + std::string(order[i]);
    return text;
}

std::string section_of(const std::string &guid)
{
    return "Controller." + guid;
}

// The row's GUID, cut to its field.
std::string row_guid(const LauncherModel *m, int row)
{
    char guid[sizeof m->settings.gamepad_guid[row]];
    launcher_ini_copy_text(guid, sizeof guid, m->settings.gamepad_guid[row]);
    return guid;
}

bool gamepad_row(const LauncherModel *m, int row)
{
    return m->settings.input_source[row] == kGamepadSource;
}

// The row and GUID of a SNES player whose row has a controller.
bool controller_row(const LauncherModel *m, int player, int &row, std::string &guid)
{
    if (!valid_player(m, player))
        return false;
    // row is set even when the GUID turns out empty, so a caller must return on false before it
    // uses either output.
    row = player - 1;
    guid = row_guid(m, row);
    return !guid.empty();
}

void set_row_name(LauncherModel *m, int row, const char *name)
{
    launcher_ini_copy_text(m->gamepad_name[row], sizeof m->gamepad_name[row], name);
}

void write_profile(const std::string &guid, const char *key, const char *value)
{
    launcher_ini_kv_write(launcher_binds_config_file(), section_of(guid).c_str(), key, value);
}

// The saved deadzone: a decimal number clamped to 0..100, 10 without one.
int saved_deadzone(const std::string &guid)
{
    char text[kMaxValue];
    if (!snes_profile_get(guid.c_str(), "Deadzone", text, sizeof text))
        return kDefaultDeadzone;
    char *end = nullptr;
    errno = 0;
    // "150" gives 100, "-5" gives 0 and "15%" gives 15, as strtol stops at the first character
    // that is no digit. Text without a leading number, such as "abc", leaves end at text and gives
    // the default.
    const long value = std::strtol(text, &end, 10);
    if (end == text)
        return kDefaultDeadzone;
    return static_cast<int>(std::clamp(value, 0L, 100L));
}

// The token a gamepad input gives; false when it binds nothing.
bool token_of(int type, int index, int direction, std::string &token)
{
    // Type 0 succeeds with an empty token, which is how a slot gets unbound. Button 9 gives "Lb"
    // and axis 5 gives "R2"; a stick axis such as 0 is refused, so the old binding stays.
    if (type == 0)
        token.clear();
    else if (type == 1 && index >= 0 && index < static_cast<int>(std::size(kButtonToken)))
        token = kButtonToken[index];
    else if (type == 2 && direction >= 0 && (index == kTriggerLeft || index == kTriggerRight))
        token = index == kTriggerLeft ? "L2" : "R2";
    else
        return false;
    return true;
}

const LauncherGamepadInfo *connected(const LauncherGamepadInfo *pads, int count, const std::string &guid)
{
    for (int i = 0; pads && i < count; ++i)
        if (text_same_guid(guid, pads[i].guid))
            return &pads[i];
    return nullptr;
}

std::string pad_name(const LauncherGamepadInfo &pad)
{
    // The length is bounded by the field, so a name that fills it without a terminator is still
    // read correctly.
    return std::string(pad.name, strnlen(pad.name, sizeof pad.name));
}

// A gamepad row without a GUID takes the first connected gamepad with one
// that the other row's gamepad does not hold, and its saved layout.
void pair_row(LauncherModel *m, int row, const LauncherGamepadInfo *pads, int count)
{
    if (!gamepad_row(m, row) || !row_guid(m, row).empty())
        return;
    const int other = 1 - row;
    // A row that is not on a gamepad holds nothing, so a GUID left in it does not keep the gamepad
    // from this row.
    const std::string held = gamepad_row(m, other) ? row_guid(m, other) : "";
    for (int i = 0; i < count; ++i) {
        const std::string guid(pads[i].guid, strnlen(pads[i].guid, sizeof pads[i].guid));
        if (guid.empty() || text_same_guid(held, guid))
            continue;
        // The row needs its GUID before the profile is applied, because the apply call finds the
        // controller's section through it.
        launcher_model_set_source(m, row, kGamepadSource, static_cast<int>(pads[i].id), pad_name(pads[i]).c_str(),
                                  guid.c_str());
        launcher_binds_apply_snes_pad_profile(m, row + 1);
        return;
    }
}

void name_row(LauncherModel *m, int row, const LauncherGamepadInfo *pads, int count)
{
    const std::string guid = row_guid(m, row);
    if (!gamepad_row(m, row) || guid.empty())
        return;
    char name[kMaxValue];
    // A saved name goes before the device's own, so a renamed controller is not called by its
    // device name again on the next frame.
    if (snes_profile_get(guid.c_str(), "Name", name, sizeof name)) {
        set_row_name(m, row, name);
    } else if (const LauncherGamepadInfo *pad = count > 0 ? connected(pads, count, guid) : nullptr) {
        set_row_name(m, row, pad_name(*pad).c_str());
        launcher_model_set_gamepad_instance(m, row, static_cast<int>(pad->id));
    }
}

} // namespace

int snes_profile_get(const char *guid, const char *key, char *out, int size)
{
    // Clearing the output first leaves an empty string on each path that returns 0.
    if (out && size > 0)
        out[0] = '\0';
    if (!guid || !*guid || !key)
        return 0;
    std::string value;
    // Each match replaces the one before, so the last line with this key decides, even an empty
    // one: "Name = Pad" followed by "Name =" counts as no name.
    scan_config(section_of(guid), [&](std::string_view k, std::string_view v) {
        if (text_same_ci(k, key))
            value = v;
    });
    if (value.empty())
        return 0;
    if (out && size > 0)
        launcher_ini_copy_text(out, size, value.c_str());
    return 1;
}

int launcher_binds_snes_profile_exists(const LauncherModel *m, int player)
{
    if (!valid_player(m, player))
        return 0;
    const std::string guid = row_guid(m, player - 1);
    // The null output asks only whether a value is there. A section with nothing but a deadzone
    // does not count as a profile.
    return snes_profile_get(guid.c_str(), "Controls", nullptr, 0) || snes_profile_get(guid.c_str(), "Name", nullptr, 0)
               ? 1
               : 0;
}

void launcher_binds_hydrate_snes_pad_names(LauncherModel *m, const LauncherGamepadInfo *pads, int count)
{
    if (!is_snes(m))
        return;
    count = pads ? std::max(count, 0) : 0;
    // Both rows are paired before either is named, so a row paired in this frame also gets its
    // name in it. Row 0 goes first, which gives player 1 the first choice of gamepad.
    if (pads)
        for (int row = 0; row < kSnesPlayers; ++row)
            pair_row(m, row, pads, count);
    for (int row = 0; row < kSnesPlayers; ++row)
        name_row(m, row, pads, count);
}

void launcher_binds_apply_snes_pad_profile(LauncherModel *m, int player)
{
    int row = 0;
    std::string guid;
    if (!controller_row(m, player, row, guid))
        return;
    char value[kMaxValue];
    // The file's layout must change before the labels are reloaded below, since they are read from
    // it. Twelve tokens of at most 47 characters and eleven ", " make 586 characters, which fit in
    // value. Without a saved layout the GamepadMap line stays, while the deadzone is set all the
    // same.
    if (snes_profile_get(guid.c_str(), "Controls", value, sizeof value))
        launcher_ini_kv_write(launcher_binds_config_file(), kMapSection, order_key(row), value);
    launcher_model_set_deadzone(m, row, saved_deadzone(guid));
    if (snes_profile_get(guid.c_str(), "Name", value, sizeof value))
        set_row_name(m, row, value);
    launcher_binds_reload_player_display(m, player);
}

void launcher_binds_save_snes_gamepad(LauncherModel *m, int player)
{
    int row = 0;
    std::string guid;
    if (!controller_row(m, player, row, guid))
        return;
    SnesGamepadOrder order;
    // What gets saved is the layout in config.ini, not the labels the page shows.
    snes_gamepad_read_config_order(row, order);
    write_profile(guid, "Controls", joined(order).c_str());
    write_profile(guid, "Deadzone", std::to_string(lm_clamp(m->settings.deadzone_pct[row], 0, 100)).c_str());
    // A row without a name leaves the name saved earlier in place.
    if (m->gamepad_name[row][0])
        write_profile(guid, "Name", m->gamepad_name[row]);
}

void launcher_binds_rename_snes_gamepad(LauncherModel *m, int player, const char *name)
{
    int row = 0;
    std::string guid;
    if (!name || !*name || !controller_row(m, player, row, guid))
        return;
    write_profile(guid, "Name", name);
    write_profile(guid, "NameCustom", "1");
    set_row_name(m, row, name);
}

void launcher_binds_delete_snes_gamepad(LauncherModel *m, int player)
{
    int row = 0;
    std::string guid;
    if (!controller_row(m, player, row, guid))
        return;
    // Emptying a value is enough to forget it, because snes_profile_get treats empty as absent.
    // The layout in GamepadMap is left alone.
    for (const char *key : {"Controls", "Name", "Deadzone"})
        write_profile(guid, key, "");
    write_profile(guid, "NameCustom", "0");
}

void snes_gamepad_read_config_order(int row, SnesGamepadOrder order)
{
    for (int i = 0; i < SNES_GAMEPAD_SLOTS; ++i)
        launcher_ini_copy_text(order[i], SNES_GAMEPAD_TOKEN, kDefaultOrder[i]);
    scan_config(kMapSection, [&](std::string_view key, std::string_view value) {
        if (!text_same_ci(key, order_key(row)))
            return;
        // The defaults go in again for each matching line, so a repeated key starts afresh and
        // does not inherit tokens from the line before.
        for (int i = 0; i < SNES_GAMEPAD_SLOTS; ++i)
            launcher_ini_copy_text(order[i], SNES_GAMEPAD_TOKEN, kDefaultOrder[i]);
        value = value.substr(0, value.find('#'));
        for (int slot = 0; slot < SNES_GAMEPAD_SLOTS; ++slot) {
            const size_t comma = value.find(',');
            const std::string piece(text_trim_end(text_trim_start(value.substr(0, comma), kBlanks),
                                                          " \t\r"));
            launcher_ini_copy_value(order[slot], SNES_GAMEPAD_TOKEN, piece.c_str());
            // A short line changes just the slots it reaches: "A, B" sets slots 0 and 1, and slots
            // 2 to 11 keep their defaults. Pieces after the twelfth are ignored.
            if (comma == std::string_view::npos)
                break;
            value.remove_prefix(comma + 1);
        }
    });
}

void snes_gamepad_write_config_order(int row, const SnesGamepadOrder order)
{
    launcher_ini_kv_write(launcher_binds_config_file(), kMapSection, order_key(row), joined(order).c_str());
}

void snes_gamepad_read_controls(int row, SnesGamepadOrder tokens)
{
    SnesGamepadOrder order;
    snes_gamepad_read_config_order(row, order);
    // Page row 4 (A) reads slot 6, and page row 10 (Start) reads slot 5.
    for (int i = 0; i < SNES_GAMEPAD_SLOTS; ++i)
        std::memcpy(tokens[i], order[kSnesUiToGamepadConfig[i]], SNES_GAMEPAD_TOKEN);
}

void snes_gamepad_reset_player(int row)
{
    SnesGamepadOrder order;
    for (int i = 0; i < SNES_GAMEPAD_SLOTS; ++i)
        launcher_ini_copy_text(order[i], SNES_GAMEPAD_TOKEN, kDefaultOrder[i]);
    // This changes the file alone; the labels in the model stay until snes_gamepad_reload_labels
    // runs.
    snes_gamepad_write_config_order(row, order);
}

void snes_gamepad_label(const char *token, char *label)
{
    if (!label)
        return;
    const char *text = token && *token ? token : "(unbound)";
    for (const TokenLabel &entry : kTokenLabels)
        if (text_same_ci(token, entry.token))
            text = entry.label;
    launcher_ini_copy_text(label, LM_LABEL, text);
}

void snes_gamepad_bind(LauncherModel *m, int player, int button, int type, int index, int direction)
{
    std::string token;
    if (!valid_player(m, player) || button < 0 || button >= SNES_GAMEPAD_SLOTS ||
        !token_of(type, index, direction, token))
        return;
    const int row = player - 1;
    SnesGamepadOrder order;
    // The file keeps twelve tokens in one value, so one binding means reading the whole layout,
    // changing a slot and writing it back. Binding page row 4 (A) to gamepad button 0 puts "A"
    // into slot 6. Another slot with the same token keeps it.
    snes_gamepad_read_config_order(row, order);
    launcher_ini_copy_text(order[kSnesUiToGamepadConfig[button]], SNES_GAMEPAD_TOKEN, token.c_str());
    snes_gamepad_write_config_order(row, order);
    // The label is indexed by the page row, unlike the token above, which is indexed by the slot
    // of the file.
    snes_gamepad_label(token.c_str(), m->row_labels[row].pad[button]);
}

void snes_gamepad_reload_labels(LauncherModel *m, int row)
{
    SnesGamepadOrder tokens;
    snes_gamepad_read_controls(row, tokens);
    for (int i = 0; i < SNES_GAMEPAD_SLOTS; ++i)
        snes_gamepad_label(tokens[i], m->row_labels[row].pad[i]);
}
