// Gamepad bindings (see gamepad_bindings.h).
#include "gamepad_bindings.h"

#include "binding_files.h"
#include "input_hooks.h"
#include "config/ascii_text.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

// The fallback for every pad without a map of its own. Its inputs have no sources at start, so it
// presses nothing until bindings are applied.
ControllerMap controller_map = controller_map_unbound();
// Keys must be lower-case GUIDs, because controller_map_for lower-cases the device's GUID before
// it looks here.
std::unordered_map<std::string, ControllerMap> controller_maps_by_guid;
// On SDL's axis scale, about 10 % of 32767. controller_pad_buttons uses it when its caller passes
// no positive threshold.
int controller_deadzone = 3277;
PlayerInput g_players[1];
// Bit n lets action n fire on a single button without Back; direct_shortcut reads it.
uint32_t g_direct_shortcut_allowed = 0;
uint32_t g_p1_claimed_buttons = 0;

namespace {

constexpr int kAxisMax = 32767;
// Nearly half of full travel, well above the default deadzone, so slight stick drift does not fire
// a shortcut.
constexpr int kShortcutAxisPush = 16000;
constexpr int kButtonBack = SDL_CONTROLLER_BUTTON_BACK;
// Shortcut codes above this are chords: the code minus 1000 is a mask of SDL buttons. Code 1017 is
// mask 17, bits 0 and 4, so A with Back.
constexpr int kChordBase = 1000;
constexpr int kChordMaxBit = 25;

// pad_bit is pressed in both modes, digital_bit in digital mode alone; 0 presses nothing.
struct InputRow {
    uint16_t pad_bit;
    uint16_t digital_bit;
};

// The bits of the inputs in the binding files' row order, which names
// them (binding_files.h). PS1 pad word bits: 0 select, 1 L3, 2 R3, 3 start,
// 4 up, 5 right, 6 down, 7 left, 8 L2, 9 R2, 10 L1, 11 R1, 12 triangle,
// 13 circle, 14 cross, 15 square. In digital mode the left-stick
// directions press the d-pad.
static_assert(kPadInputCount == BINDFILE_PAD_INPUTS);
// controller_map_unbound joins these rows to kBindfilePadInputs by index. The assertion above
// checks the count but not the order, so a row moved in one table must move in the other. The last
// four rows, the right stick's directions, press no button in either mode.
constexpr InputRow kInputs[kPadInputCount] = {
    {0x0010, 0}, {0x0040, 0}, {0x0080, 0}, {0x0020, 0}, {0x4000, 0}, {0x2000, 0}, {0x8000, 0}, {0x1000, 0},
    {0x0400, 0}, {0x0800, 0}, {0x0100, 0}, {0x0200, 0}, {0x0002, 0}, {0x0004, 0}, {0x0008, 0}, {0x0001, 0},
    {0, 0x0010}, {0, 0x0040}, {0, 0x0080}, {0, 0x0020}, {0, 0},      {0, 0},      {0, 0},      {0, 0},
};

struct NamedSource {
    const char *word;
    ControllerSource source;
};

// The numbers are SDL button indices. The words are compared with lower-cased text and must be
// lower case; several may name one button.
constexpr NamedSource kButtonWords[] = {
    {"a", {kSourceButton, 0}},
    {"b", {kSourceButton, 1}},
    {"x", {kSourceButton, 2}},
    {"y", {kSourceButton, 3}},
    {"back", {kSourceButton, 4}},
    {"view", {kSourceButton, 4}},
    {"select", {kSourceButton, 4}},
    {"guide", {kSourceButton, 5}},
    {"start", {kSourceButton, 6}},
    {"menu", {kSourceButton, 6}},
    {"leftstick", {kSourceButton, 7}},
    {"rightstick", {kSourceButton, 8}},
    {"leftshoulder", {kSourceButton, 9}},
    {"lb", {kSourceButton, 9}},
    {"l1", {kSourceButton, 9}},
    {"rightshoulder", {kSourceButton, 10}},
    {"rb", {kSourceButton, 10}},
    {"r1", {kSourceButton, 10}},
    {"dpup", {kSourceButton, 11}},
    {"dpadup", {kSourceButton, 11}},
    {"dpdown", {kSourceButton, 12}},
    {"dpaddown", {kSourceButton, 12}},
    {"dpleft", {kSourceButton, 13}},
    {"dpadleft", {kSourceButton, 13}},
    {"dpright", {kSourceButton, 14}},
    {"dpadright", {kSourceButton, 14}},
};

// Stick directions as single words; a suffix is ignored.
constexpr NamedSource kStickDirectionWords[] = {
    {"lsright", {kSourceAxisPositive, 0}}, {"lsleft", {kSourceAxisNegative, 0}},
    {"lsdown", {kSourceAxisPositive, 1}},  {"lsup", {kSourceAxisNegative, 1}},
    {"rsright", {kSourceAxisPositive, 2}}, {"rsleft", {kSourceAxisNegative, 2}},
    {"rsdown", {kSourceAxisPositive, 3}},  {"rsup", {kSourceAxisNegative, 3}},
};

struct NamedAxis {
    const char *word;
    int axis;
};

// Triggers need no suffix: they rest at 0 and move towards positive values, which is the direction
// taken by default.
constexpr NamedAxis kTriggerWords[] = {
    {"lefttrigger", 4}, {"lt", 4}, {"l2", 4}, {"righttrigger", 5}, {"rt", 5}, {"r2", 5},
};

// Stick axes need a direction suffix.
constexpr NamedAxis kStickAxisWords[] = {{"leftx", 0}, {"lefty", 1}, {"rightx", 2}, {"righty", 3}};

// Matched as substrings of the lower-cased device name, so each token must be lower case, and a
// very short one would catch unrelated pads.
constexpr const char *kWheelTokens[] = {
    "wheel", "g29",  "g920", "g923", "g27",          "g25",          "driving force", "t150",
    "t300",  "t500", "t248", "tx racing", "thrustmaster", "fanatec", "moza",
};

template <class Row, size_t N> const Row *find_word(const Row (&table)[N], const std::string &word)
{
    for (const Row &row : table)
        if (word == row.word)
            return &row;
    return nullptr;
}

bool word_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// One piece of a source list, already trimmed and lower-cased.
bool parse_source(std::string piece, ControllerSource &out)
{
    if (piece.empty() || piece == "none" || piece == "disabled")
        return false;
    char suffix = 0;
    const size_t n = piece.size();
    // A sign counts as a suffix only right after a word character: "lefty-" splits into "lefty"
    // and "-", while "lefty--" stays whole and matches nothing.
    if (n > 1 && (piece[n - 1] == '+' || piece[n - 1] == '-') && word_char(piece[n - 2])) {
        suffix = piece[n - 1];
        piece.pop_back();
    }
    // No suffix counts as positive. Buttons ignore it, so "a+" reads as "a".
    const int axis_kind = suffix == '-' ? kSourceAxisNegative : kSourceAxisPositive;
    if (const auto *b = find_word(kButtonWords, piece)) {
        out = b->source;
        return true;
    }
    if (const auto *t = find_word(kTriggerWords, piece)) {
        out = {axis_kind, t->axis};
        return true;
    }
    if (const auto *s = find_word(kStickAxisWords, piece)) {
        // Returning here, instead of falling through, matters: SDL also knows "leftx", and the
        // axis lookup below would accept it as the positive direction.
        if (!suffix)
            return false;
        out = {axis_kind, s->axis};
        return true;
    }
    if (const auto *d = find_word(kStickDirectionWords, piece)) {
        out = d->source;
        return true;
    }
    // SDL's own names cover buttons that the tables leave out; an unknown name gives -1.
    if (const int button = SDL_GameControllerGetButtonFromString(piece.c_str()); button >= 0) {
        out = {kSourceButton, button};
        return true;
    }
    if (const int axis = SDL_GameControllerGetAxisFromString(piece.c_str()); axis >= 0) {
        out = {axis_kind, axis};
        return true;
    }
    return false;
}

bool button_held(SDL_GameController *pad, int button)
{
    return SDL_GameControllerGetButton(pad, static_cast<SDL_GameControllerButton>(button)) != 0;
}

int16_t axis_value(SDL_GameController *pad, int axis)
{
    return SDL_GameControllerGetAxis(pad, static_cast<SDL_GameControllerAxis>(axis));
}

bool ignored_button(const ControllerSource &s, uint32_t ignored)
{
    // The index range keeps the shift defined. Axis sources are never ignored, whatever the mask
    // holds.
    return s.kind == kSourceButton && s.index >= 0 && s.index < 32 && ((ignored >> s.index) & 1u);
}

bool is_stick_axis(const ControllerSource &s)
{
    // Axes 0 to 3 are the two sticks. Triggers, 4 and 5, are left out, so they still press L2 and
    // R2 in analog mode.
    return s.kind != kSourceButton && s.index >= 0 && s.index <= 3;
}

bool entry_pressed(const PsxButtonMap &entry, SDL_GameController *pad, bool analog, int threshold, uint32_t ignored)
{
    return std::any_of(entry.sources.begin(), entry.sources.end(), [&](const ControllerSource &s) {
        // In analog mode a stick source presses no button, even when it is bound to one such as
        // cross; the input's other sources still count.
        if (ignored_button(s, ignored) || (analog && is_stick_axis(s)))
            return false;
        return controller_source_active(pad, s, threshold);
    });
}

bool entry_active(const PsxButtonMap *entry, SDL_GameController *pad, int threshold)
{
    // Unlike entry_pressed, this honours neither the ignored buttons nor the analog rule, since it
    // reads inputs that stand for a stick. A missing entry is inactive.
    return entry && std::any_of(entry->sources.begin(), entry->sources.end(),
                                [&](const ControllerSource &s) { return controller_source_active(pad, s, threshold); });
}

bool single_source(const PsxButtonMap *entry, ControllerSource expected)
{
    return entry && entry->sources.size() == 1 && entry->sources[0] == expected;
}

// Whether the action may fire a one-button chord without Back: its bit is
// allowed and, for rewind, rewind is on and not blocked on the title screen.
bool direct_shortcut(int action)
{
    // The range test must come first, as a shift by 32 or more is undefined.
    if (action < 0 || action > 31 || !((g_direct_shortcut_allowed >> action) & 1u))
        return false;
    return action != 0 || (g_pad_input.rewind_enabled() && !g_pad_input.rewind_title_blocked());
}

int back_shortcut_down(SDL_GameController *pad, int code)
{
    // Every code of this form needs Back held, so direct_shortcut plays no part here.
    if (!button_held(pad, kButtonBack))
        return 0;
    if (code >= 1 && code <= 26)
        return button_held(pad, code - 1) ? 1 : 0;
    // Two codes per axis, even for negative and odd for positive: 103 is (103 - 100) / 2 = axis 1,
    // positive, so the left stick pushed down.
    if (code >= 100 && code <= 111) {
        const int value = axis_value(pad, (code - 100) / 2);
        return (code & 1) ? value > kShortcutAxisPush : value < -kShortcutAxisPush;
    }
    return 0;
}

int chord_down(SDL_GameController *pad, int action, uint32_t mask)
{
    // A bit above 25 is never tested by the loop below, so the chord would fire without that
    // button; such masks are refused.
    if (mask >> (kChordMaxBit + 1))
        return 0;
    // Two or more buttons are deliberate enough to stand alone; a single one needs Back as well,
    // unless the action is allowed to fire directly.
    if (std::popcount(mask) == 1 && !direct_shortcut(action) && !button_held(pad, kButtonBack))
        return 0;
    // Buttons outside the mask are not looked at, so holding extra ones does not block the chord.
    // An empty mask would count as held, which is why hotkey_shortcut_down turns it away.
    for (int b = 0; b <= kChordMaxBit; ++b)
        if (((mask >> b) & 1u) && !button_held(pad, b))
            return 0;
    return 1;
}

} // namespace

ControllerMap controller_map_unbound()
{
    ControllerMap map;
    for (int i = 0; i < kPadInputCount; ++i)
        map[i] = {kInputs[i].pad_bit, kBindfilePadInputs[i].key, {}, kInputs[i].digital_bit};
    return map;
}

// Pieces that name no source are dropped without notice; unreadable_sources reports them. "a, foo,
// lt" gives button 0 and axis 4. Repeats are kept, and they count for single_source.
std::vector<ControllerSource> parse_source_list(const std::string &text)
{
    std::vector<ControllerSource> sources;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        ControllerSource s;
        // Without a comma the length wraps to a huge value, which substr limits to the end of the
        // text. After a trailing comma start equals the size, which substr still accepts as an
        // empty piece.
        if (parse_source(text_lower(text_trim(std::string_view(text).substr(start, comma - start))), s))
            sources.push_back(s);
        if (comma == std::string::npos)
            return sources;
        start = comma + 1;
    }
}

// Walks the list just as parse_source_list does, but collects what that drops, in its original
// spelling. Empty pieces, "none" and "disabled" are meant to bind nothing and are not reported; a
// bare "leftx" is.
std::vector<std::string> unreadable_sources(const std::string &text)
{
    std::vector<std::string> bad;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        const std::string piece(text_trim(std::string_view(text).substr(start, comma - start)));
        const std::string word = VelmorantV4::lower_ascii(piece);
        ControllerSource s;
        if (!word.empty() && word != "none" && word != "disabled" && !parse_source(word, s))
            bad.push_back(piece);
        if (comma == std::string::npos)
            return bad;
        start = comma + 1;
    }
}

void apply_sources_to_map(ControllerMap &map, const std::string &name, const std::string &sources)
{
    // The new list replaces the old one, so a text without a readable source unbinds the input. A
    // name that no entry has changes nothing.
    for (PsxButtonMap &entry : map)
        if (name == entry.name) {
            entry.sources = parse_source_list(sources);
            return;
        }
}

// The result refers to one of the global maps, so it must not be kept across a change that removes
// that device's entry.
const ControllerMap &controller_map_for(const PlayerInput &player)
{
    if (!player.device_guid[0])
        return controller_map;
    const auto it = controller_maps_by_guid.find(VelmorantV4::lower_ascii(player.device_guid));
    return it == controller_maps_by_guid.end() ? controller_map : it->second;
}

bool controller_source_active(SDL_GameController *pad, const ControllerSource &source, int threshold)
{
    switch (source.kind) {
    case kSourceButton:
        return button_held(pad, source.index);
    case kSourceAxisPositive:
        // Both directions compare strictly: with a threshold of 3277, a value of 3277 is still at
        // rest and 3278 is active.
        return axis_value(pad, source.index) > threshold;
    case kSourceAxisNegative:
        return axis_value(pad, source.index) < -threshold;
    default:
        return false;
    }
}

uint16_t controller_pad_buttons(const ControllerMap &map, SDL_GameController *pad, bool analog, int threshold,
                                uint32_t ignored)
{
    // Pad bits are 0 when pressed, so all ones means nothing is held.
    if (!pad)
        return 0xFFFF;
    const int t = threshold > 0 ? threshold : controller_deadzone;
    uint16_t word = 0xFFFF;
    for (const PsxButtonMap &entry : map) {
        if (!entry_pressed(entry, pad, analog, t, ignored))
            continue;
        // Clearing bits lets several inputs share one: up and ls_up both clear 0x0010 in digital
        // mode. Cross with up gives 0xFFFF without 0x4000 and 0x0010, which is 0xBFEF.
        word &= static_cast<uint16_t>(~entry.pad_bit);
        if (!analog)
            word &= static_cast<uint16_t>(~entry.digital_bit);
    }
    return word;
}

// Rescales the stick's length, not each axis, so its direction is kept. With inner 3277 and floor
// 0, x = 16384 and y = 0 give t = 13107 / 29490, about 0.444, a scaled x near 14563, and bytes 184
// and 128.
void psx_stick_to_dualshock(int16_t x, int16_t y, int inner, int floor, uint8_t *out_x, uint8_t *out_y)
{
    const auto to_byte = [](double v) {
        const long scaled = std::clamp(std::lround(v), -32768L, 32767L);
        // Maps -32768 to 0, 0 to 128 and 32767 to 255.
        return static_cast<uint8_t>((scaled >> 8) + 128);
    };
    uint8_t bx = 128, by = 128;
    const double f = std::clamp(floor, 0, kAxisMax);
    const double d = std::max(inner, 0);
    // Computed in double because the squares of two full negative axes add up to 2^31, more than
    // an int holds.
    const double length = std::sqrt(double(x) * x + double(y) * y);
    // The first test keeps the divisor below above zero, the second keeps the length above zero;
    // otherwise the stick stays centred at 128.
    if (inner <= kAxisMax - 1 && length > d) {
        // A diagonal can be longer than 32767; capping it makes t reach 1 there, so the output
        // stays within the circle of full deflection.
        const double t = std::clamp((std::min(length, double(kAxisMax)) - d) / (kAxisMax - d), 0.0, 1.0);
        // Just outside the inner zone the output has the length of floor, not 0, and it grows from
        // there to full deflection.
        const double scale = (f + (kAxisMax - f) * t) / length;
        bx = to_byte(x * scale);
        by = to_byte(y * scale);
    }
    if (out_x)
        *out_x = bx;
    if (out_y)
        *out_y = by;
}

const PsxButtonMap *controller_map_find(const ControllerMap &map, const char *name)
{
    for (const PsxButtonMap &entry : map)
        if (name && std::strcmp(entry.name, name) == 0)
            return &entry;
    return nullptr;
}

// directions holds the names of up, down, left and right in that order. Each must have exactly one
// source, the matching half of its own axis; a second source, even a repeat, makes the answer
// false.
bool controller_stick_is_natural(const ControllerMap &map, const char *const directions[4], int x_axis, int y_axis)
{
    return single_source(controller_map_find(map, directions[0]), {kSourceAxisNegative, y_axis}) &&
           single_source(controller_map_find(map, directions[1]), {kSourceAxisPositive, y_axis}) &&
           single_source(controller_map_find(map, directions[2]), {kSourceAxisNegative, x_axis}) &&
           single_source(controller_map_find(map, directions[3]), {kSourceAxisPositive, x_axis});
}

// Takes directions in the same order and gives only full deflection or centre. The threshold is
// used as passed, with no fallback to controller_deadzone, and both outputs must be valid
// pointers.
void controller_emulate_stick(const ControllerMap &map, const char *const directions[4], SDL_GameController *pad,
                              int threshold, uint8_t *out_x, uint8_t *out_y)
{
    const auto active = [&](int d) { return entry_active(controller_map_find(map, directions[d]), pad, threshold); };
    uint8_t x = 128, y = 128;
    // The later test wins: left and right together give right, up and down together give down.
    if (active(2))
        x = 0;
    if (active(3))
        x = 255;
    if (active(0))
        y = 0;
    if (active(1))
        y = 255;
    *out_x = x;
    *out_y = y;
}

int psx_controller_name_is_wheel(const char *name)
{
    if (!name || !*name)
        return 0;
    const std::string lower = VelmorantV4::lower_ascii(name);
    for (const char *token : kWheelTokens)
        if (lower.find(token) != std::string::npos)
            return 1;
    return 0;
}

int hotkey_shortcut_down(int action, int code)
{
    SDL_GameController *pad = g_players[0].gamepad;
    // 0 and below are unbound. kChordBase itself is a chord of no buttons, which chord_down would
    // report as held.
    if (code <= 0 || !pad || code == kChordBase)
        return 0;
    if (code < kChordBase)
        return back_shortcut_down(pad, code);
    return chord_down(pad, action, static_cast<uint32_t>(code - kChordBase));
}

// Can be called again on a closed player, since the pad's steps depend on its pointer. device_guid
// is left as it was, so controller_map_for still finds the same map.
void close_player(PlayerInput &player)
{
    // The effect must stop while the haptic device is still open, before the close below.
    if (player.ffb_active)
        ffb_stop(&player.haptic);
    player.ffb_last = {};
    player.ffb_active = false;
    psx_jogcon_haptic_close(&player.haptic);
    player.haptic_open_attempted = false;
    if (player.gamepad) {
        // The motors are stopped before the close, after which the handle may no longer be used;
        // the call is skipped when both were already off.
        if (player.rumble_small || player.rumble_large)
            SDL_GameControllerRumble(player.gamepad, 0, 0, 0);
        SDL_GameControllerClose(player.gamepad);
        // hotkey_shortcut_down tests this pointer, so it must not be left pointing at the closed
        // pad.
        player.gamepad = nullptr;
        player.instance_id = -1;
    }
    player.is_wheel = false;
    player.rumble_small = 0;
    player.rumble_large = 0;
}
