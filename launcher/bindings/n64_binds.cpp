// The N64 store and input.cfg (see n64_binds.h).
#include "n64_binds.h"

#include "bind_store.h"
#include "launcher_ini.h"
#include "core/base/text_compare.h"

#include <SDL.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Keeps a table of two slots per input for the keyboard and the shared gamepad set, and mirrors it
// in a sectionless text file. Loading sets the defaults and then applies the file line by line,
// skipping lines that do not parse exactly. The get, set and reset calls first make sure the table
// is loaded, then work on s_n64; set and reset write the whole table out again. Writer and reader
// depend on one convention: an empty second slot has no line, so reading a first slot clears the
// second.
constexpr const char *kDefaultFile = "input.cfg";
constexpr size_t kMaxPiece = 255;

// One binding. The meaning of value depends on kind: a scancode, a button number or an axis
// number. An empty slot carries -1.
struct Slot {
    int kind;
    int value;
};
using Device = Slot[KUI_N64_INPUTS][KUI_N64_SLOTS];

constexpr Slot kEmpty = {KUI_N64_EMPTY, -1};
constexpr Slot key(int scancode)
{
    return {KUI_N64_KEY, scancode};
}
constexpr Slot button(int index)
{
    return {KUI_N64_BUTTON, index};
}
constexpr Slot axis_pos(int axis)
{
    return {KUI_N64_AXIS_POS, axis};
}
constexpr Slot axis_neg(int axis)
{
    return {KUI_N64_AXIS_NEG, axis};
}

// SDL scancodes and SDL gamepad numbers (the same in SDL 2 and 3).
constexpr Device kN64DefaultsKb = {
    {key(27), kEmpty},  {key(29), kEmpty}, {key(225), key(44)}, {key(40), key(88)}, {key(82), kEmpty},
    {key(81), kEmpty},  {key(80), kEmpty}, {key(79), kEmpty},   {key(20), kEmpty},  {key(8), kEmpty},
    {key(12), kEmpty},  {key(14), kEmpty}, {key(13), kEmpty},   {key(15), kEmpty},  {key(26), kEmpty},
    {key(22), kEmpty},  {key(4), kEmpty},  {key(7), kEmpty},
};
// Rows follow kN64InputKey, so the third row is Z: axes 4 and 5, shown as "LT" and "RT". A row
// moved here changes which input it binds.
constexpr Device kN64DefaultsPad = {
    {button(0), kEmpty},   {button(1), kEmpty},   {axis_pos(4), axis_pos(5)}, {button(6), kEmpty},
    {button(11), kEmpty},  {button(12), kEmpty},  {button(13), kEmpty},       {button(14), kEmpty},
    {button(9), kEmpty},   {button(10), kEmpty},  {axis_neg(3), kEmpty},      {axis_pos(3), kEmpty},
    {axis_neg(2), kEmpty}, {axis_pos(2), kEmpty}, {axis_neg(1), kEmpty},      {axis_pos(1), kEmpty},
    {axis_neg(0), kEmpty}, {axis_pos(0), kEmpty},
};

// Indexed by device number; the same words are written to the file and looked up when reading.
constexpr const char *kDeviceWord[KUI_N64_DEVICES] = {"kb", "pad"};
// The field words of kinds 1 to 7.
constexpr const char *kKindWord[] = {"key", "button", "axis+", "axis-", "joybtn", "joyaxis+", "joyaxis-"};
// One more than the number of words, because kind 0 has none: seven words give 8, and valid kinds
// with a word are 1 to 7.
constexpr int kKinds = static_cast<int>(std::size(kKindWord)) + 1;

// The lines start with "#", which read_line skips, so a saved file reads back without them
// mattering.
constexpr const char *kHeader[] = {
    "# GlimmerfieldArenaKit input bindings - managed by the launcher's",
    "# per-controller rebinding menu. Format: <dev>.<input>.<idx>=<field>",
    "#   dev:   kb (keyboard) | pad (controller, shared by all gamepads)",
    "#   field: key:<scancode> | button:<n> | axis+:<n> | axis-:<n> | none",
};

constexpr const char *kButtonLabel[] = {"A",  "B",  "X",        "Y",          "Back",       "Guide",      "Start",
                                        "L3", "R3", "LB",       "RB",         "D-Pad Up",   "D-Pad Down", "D-Pad Left",
                                        "D-Pad Right"};
// Indexed by SDL axis number, like the table below it; the two differ in direction for the sticks,
// while the triggers read the same in both.
constexpr const char *kAxisPosLabel[] = {"L-Stick Right", "L-Stick Down", "R-Stick Right", "R-Stick Down", "LT", "RT"};
constexpr const char *kAxisNegLabel[] = {"L-Stick Left", "L-Stick Up", "R-Stick Left", "R-Stick Up", "LT", "RT"};

struct N64BindsState {
    Device binds[KUI_N64_DEVICES];
};
N64BindsState s_n64;

void set_device_defaults(int device)
{
    // Copies a whole device table in one go, which works because both default tables have the type
    // Device. A device other than the keyboard gets the gamepad set.
    std::memcpy(s_n64.binds[device], device == KUI_N64_KEYBOARD ? kN64DefaultsKb : kN64DefaultsPad, sizeof(Device));
}

// The field right of "=": "none", or a kind word, ":" and an integer.
bool parse_field(std::string_view field, Slot &slot)
{
    if (field == "none") {
        slot = kEmpty;
        return true;
    }
    const size_t colon = field.find(':');
    // Without a colon the kind becomes -1 and the test below stops before it uses colon + 1.
    const int kind = colon == std::string_view::npos ? -1 : launcher_ini_index_of(kKindWord, field.substr(0, colon));
    int value = 0;
    if (kind < 0 || !launcher_ini_leading_int(field.substr(colon + 1), value))
        return false;
    // The words start at kind 1, so the index is shifted by one: "axis-:3" finds index 3 and gives
    // kind 4, value 3.
    slot = {kind + 1, value};
    return true;
}

// One line "<dev>.<input>.<slot>=<field>", exact; anything else is skipped.
void read_line(std::string_view line)
{
    line = text_trim_end(line, "\r\n");
    const size_t eq = line.find('=');
    if (line.empty() || line[0] == '#' || eq == std::string_view::npos)
        return;
    const std::string_view name = line.substr(0, eq);
    const size_t first = name.find('.'), last = name.rfind('.');
    // The name needs two separate dots: "kb.Z.0" splits into "kb", "Z" and "0", while "kb.Z" has
    // the same first and last dot and is skipped.
    if (first == std::string_view::npos || first == last)
        return;
    const int device = launcher_ini_index_of(kDeviceWord, name.substr(0, first));
    const int input = launcher_ini_index_of(kN64InputKey, name.substr(first + 1, last - first - 1));
    const std::string_view slot_text = name.substr(last + 1);
    int slot = -1;
    const auto parsed = std::from_chars(slot_text.data(), slot_text.data() + slot_text.size(), slot);
    Slot field{};
    // The slot number must use up its whole text, so "0x" or "0 " is refused. The field is parsed
    // last and into a local, so a bad line leaves the table untouched.
    if (device < 0 || input < 0 || parsed.ec != std::errc() || parsed.ptr != slot_text.data() + slot_text.size() ||
        (slot != 0 && slot != 1) || !parse_field(line.substr(eq + 1), field))
        return;
    s_n64.binds[device][input][slot] = field;
    // Without this, a default second binding would survive a file that dropped it: after
    // "kb.Z.0=key:4" alone, slot 1 would still hold the default 44. A slot 1 line that follows
    // fills it again.
    if (slot == 0) // a file lists slot 0 before slot 1
        s_n64.binds[device][input][1] = kEmpty;
}

void set_defaults()
{
    set_device_defaults(KUI_N64_KEYBOARD);
    set_device_defaults(KUI_N64_GAMEPAD);
}

void read_file(const char *file)
{
    std::vector<std::string> pieces;
    // The result is not examined: when no pieces come back, the loop does nothing and the defaults
    // stay.
    ini_read_pieces(file, kMaxPiece, pieces);
    for (const std::string &piece : pieces)
        read_line(piece);
}

// The store's file and defaults, for the skeleton.
constexpr BindStoreTable kStoreTable = {kDefaultFile, set_defaults, read_file};
// Defaults have to be in place before read_file runs, since a file may list just some of the
// inputs and the rest keep what the table held.
BindStore s_store{&kStoreTable};

std::string field_text(const Slot &slot)
{
    // Also keeps the lookup below inside kKindWord when a caller has stored a kind outside 1 to 7.
    if (slot.kind < 1 || slot.kind >= kKinds)
        return "none";
    return std::string(kKindWord[slot.kind - 1]) + ":" + std::to_string(slot.value);
}

void save_file(const char *path)
{
    std::string text;
    for (const char *line : kHeader)
        text.append(line).push_back('\n');
    for (int d = 0; d < KUI_N64_DEVICES; ++d)
        for (int i = 0; i < KUI_N64_INPUTS; ++i)
            for (int slot = 0; slot < KUI_N64_SLOTS; ++slot) {
                const Slot &s = s_n64.binds[d][i][slot];
                // Slot 0 is written even when empty, as "none", because its line is what clears
                // slot 1 on reading. The default keyboard Z gives "kb.Z.0=key:225" and
                // "kb.Z.1=key:44"; B gives one line.
                if (slot == 1 && s.kind == KUI_N64_EMPTY)
                    continue;
                text += std::string(kDeviceWord[d]) + "." + kN64InputKey[i] + "." + std::to_string(slot) + "=" +
                        field_text(s) + "\n";
            }
    ini_write_text(bind_store_file(s_store, path), text);
}

bool valid(int device, int input, int slot)
{
    return device >= 0 && device < KUI_N64_DEVICES && input >= 0 && input < KUI_N64_INPUTS && slot >= 0 &&
           slot < KUI_N64_SLOTS;
}

template <size_t N> const char *entry(const char *const (&table)[N], unsigned value, const char *otherwise)
{
    // The value arrives as unsigned, so a negative number becomes a huge one and takes the
    // fallback text with this single comparison.
    return value < N ? table[value] : otherwise;
}

} // namespace

const char *const kN64InputKey[KUI_N64_INPUTS] = {
    "A",       "B",       "Z",      "START",   "DPAD_UP",  "DPAD_DOWN",  "DPAD_LEFT",  "DPAD_RIGHT",  "L",
    "R",       "C_UP",    "C_DOWN", "C_LEFT",  "C_RIGHT",  "STICK_UP",   "STICK_DOWN", "STICK_LEFT",  "STICK_RIGHT",
};

void kui_n64_binds_init(const char *path)
{
    bind_store_load(s_store, path);
}

void kui_n64_binds_get(const char *path, int device, int input, int slot, int *kind, int *value)
{
    bind_store_use(s_store, path);
    // Indexes are checked before the table is touched; a bad one reads as an empty slot, not as an
    // error.
    const Slot s = valid(device, input, slot) ? s_n64.binds[device][input][slot] : kEmpty;
    if (kind)
        *kind = s.kind;
    if (value)
        *value = s.value;
}

void kui_n64_binds_set(const char *path, int device, int input, int slot, int kind, int value)
{
    // Loading comes before the change because save_file writes the whole table: the other slots
    // must hold the file's bindings by then.
    bind_store_use(s_store, path);
    if (!valid(device, input, slot))
        return;
    // An empty kind drops the caller's value, so empty slots keep -1 whatever was passed.
    s_n64.binds[device][input][slot] = kind == KUI_N64_EMPTY ? kEmpty : Slot{kind, value};
    save_file(path);
}

void kui_n64_binds_reset_device(const char *path, int device)
{
    if (device != KUI_N64_KEYBOARD && device != KUI_N64_GAMEPAD)
        return;
    // The other device's bindings are written out too, so they must be loaded before this one is
    // reset.
    bind_store_use(s_store, path);
    set_device_defaults(device);
    save_file(path);
}

void kui_n64_binds_label(int kind, int value, char *out, int capacity)
{
    if (!out || capacity <= 0)
        return;
    const unsigned index = static_cast<unsigned>(value);
    char text[48];
    switch (kind) {
    case KUI_N64_KEY: {
        const char *name = SDL_GetScancodeName(static_cast<SDL_Scancode>(value));
        // SDL gives an empty name for a scancode it does not know, and the number is shown
        // instead, as in "Key 300".
        if (name && *name)
            std::snprintf(text, sizeof text, "%s", name);
        else
            std::snprintf(text, sizeof text, "Key %d", value);
        break;
    }
    case KUI_N64_BUTTON:
        std::snprintf(text, sizeof text, "%s", entry(kButtonLabel, index, "Button"));
        break;
    case KUI_N64_AXIS_POS:
        std::snprintf(text, sizeof text, "%s", entry(kAxisPosLabel, index, "Axis+"));
        break;
    case KUI_N64_AXIS_NEG:
        std::snprintf(text, sizeof text, "%s", entry(kAxisNegLabel, index, "Axis-"));
        break;
    case KUI_N64_JOY_BUTTON:
        std::snprintf(text, sizeof text, "Btn %d", value);
        break;
    case KUI_N64_JOY_AXIS_POS:
        std::snprintf(text, sizeof text, "Axis %d+", value);
        break;
    case KUI_N64_JOY_AXIS_NEG:
        std::snprintf(text, sizeof text, "Axis %d-", value);
        break;
    default:
        std::snprintf(text, sizeof text, "%s", "\xE2\x80\x94");
        break;
    }
    // If snprintf cut a long name inside a UTF-8 character, this copy stops before the broken
    // character; it also respects the caller's capacity.
    launcher_ini_copy_text(out, capacity, text);
}

void kui_n64_binds_forget(void)
{
    // This zeroes the slots and does not bring back the defaults; those come from set_defaults
    // when the store loads again.
    s_n64 = N64BindsState{};
    bind_store_forget(s_store);
}
