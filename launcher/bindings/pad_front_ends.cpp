// The consoles' gamepad front ends (see pad_front_ends.h).
#include "pad_front_ends.h"

#include "psx_binds.h"
#include "snes_gamepad.h"
#include "core/base/text_compare.h"

#include <array>
#include <cstring>
#include <iterator>

namespace {

// Gives the shared gamepad mapping store what it needs to serve three consoles: for each, a table
// of input keys, a table of default sources in the same order and a header text for the ini file,
// tied together in a constant spec. The macro further down stamps out one family of thin functions
// per console, which put that spec's address in front of their own arguments and hold no state. An
// input's index links the layers, so keys, sources and the launcher's numbering have to stay in
// step. Two SNES helpers translate older token names and list positions into the store's terms.
constexpr size_t kMaxLegacyToken = 24;

// Runs at compile time. It walks the launcher's button order and looks up each button's row in the
// binding files' table, the same lookup that fills kPsxKbKeyName, so key i and source i belong to
// the same input.
constexpr std::array<const char *, KUI_PSX_INPUTS> psx_default_sources()
{
    std::array<const char *, KUI_PSX_INPUTS> sources{};
    // The two orders differ: launcher input 4 (triangle) reads row 7 and input 6 (cross) reads row
    // 4. Indexing the table with i itself would give such buttons each other's defaults.
    for (int i = 0; i < KUI_PSX_INPUTS; ++i)
        sources[i] = kBindfilePadInputs[kPsxButtonRow[i]].default_source;
    return sources;
}
// A named array is needed because the spec keeps just the pointer from data(); a temporary would
// be gone by the time the store reads it.
constexpr std::array<const char *, KUI_PSX_INPUTS> kPsxDefaultSources = psx_default_sources();
// The closing null marks the end of the list, so a new marker goes in front of it.
constexpr const char *kPsxMarkers[] = {"ls_", "rs_", nullptr};
// Unlike the SNES and N64 headers, this one is more than comments: it ends with a live
// [controller] section, so editing the text also changes settings.
constexpr const char *kPsxHeader = "; Velmorant input mapping. PSX buttons are active when any listed\n"
                                   "; source is pressed. Per-device overrides live in [mapping.<guid>].\n"
                                   "; [gamepads] lists previously used pads (guid = display name).\n"
                                   "\n"
                                   "[controller]\n"
                                   "enabled = true\n"
                                   "device = 0\n"
                                   "deadzone = 3277\n"
                                   "\n";

// The index of a key is the input number that the SNES functions take, and kSnesSources must hold
// its default at the same index.
constexpr const char *kSnesKeys[] = {"up", "down", "left", "right", "select", "start",
                                     "a",  "b",    "x",    "y",     "l",      "r"};
// The face letters cross over: index 8 pairs the key x with the source y, and index 9 the key y
// with the source x. Matching them by letter would move the buttons on the pad.
constexpr const char *kSnesSources[] = {"dpup", "dpdown", "dpleft", "dpright", "back",         "start",
                                        "b",    "a",      "y",      "x",       "leftshoulder", "rightshoulder"};
constexpr const char *kSnesHeader = "; tarnwickle input mapping. A SNES button is active when any listed\n"
                                    "; source is pressed. Per-device overrides live in [mapping.<guid>],\n"
                                    "; keyed by SDL joystick GUID so each controller keeps its own layout.\n"
                                    "; [gamepads] lists previously used pads (guid = display name).\n"
                                    "\n";

// Inputs are numbered by position here too: c_up is 10 and stick_up is 14. A name moved without
// its source would get another input's default.
constexpr const char *kN64Keys[] = {"a",       "b",      "z",      "start",   "dpad_up",  "dpad_down",
                                    "dpad_left", "dpad_right", "l", "r",     "c_up",     "c_down",
                                    "c_left",  "c_right", "stick_up", "stick_down", "stick_left", "stick_right"};
// The sign after an axis name picks the half of the axis that counts as a press. SDL's vertical
// axes grow downwards, so up is the minus side: c_up gets righty- and stick_down gets lefty+.
constexpr const char *kN64Sources[] = {"a",       "b",       "lefttrigger+", "start",   "dpup",    "dpdown",
                                       "dpleft",  "dpright", "leftshoulder", "rightshoulder", "righty-", "righty+",
                                       "rightx-", "rightx+", "lefty-",       "lefty+",  "leftx-",  "leftx+"};
// The hex escapes spell a UTF-8 dash byte by byte. The space after the last one matters, since a
// hex escape swallows any hex digits that follow it directly.
constexpr const char *kN64Header =
    "; brisklode input mapping. An N64 input is active when its listed source is\n"
    "; pressed. Per-device overrides live in [mapping.<guid>], keyed by SDL\n"
    "; joystick GUID so each controller keeps its own layout.\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "; Keyboard binds are NOT here \xE2\x80\x94 they stay in the runners' own input.cfg.\n"
    "\n";

// One older spelling and the SDL name it turns into. Both members point at string literals, so the
// name can be handed out without a copy.
struct LegacyToken {
    const char *token;
    const char *name;
};

// Different spellings may lead to the same name, as l1 and lb both give leftshoulder. The lookup
// ignores letter case, so one lower-case entry is enough for LB and Lb as well.
constexpr LegacyToken kLegacyToken[] = {
    {"dpadup", "dpup"},       {"dpaddown", "dpdown"},     {"dpadleft", "dpleft"}, {"dpadright", "dpright"},
    {"a", "a"},               {"b", "b"},                 {"x", "x"},             {"y", "y"},
    {"back", "back"},         {"start", "start"},         {"guide", "guide"},     {"l1", "leftshoulder"},
    {"lb", "leftshoulder"},   {"r1", "rightshoulder"},    {"rb", "rightshoulder"}, {"l2", "lefttrigger"},
    {"r2", "righttrigger"},   {"l3", "leftstick"},        {"r3", "rightstick"},
};

} // namespace

// Both arrays have KUI_PSX_INPUTS entries by their type, so the count fits them. The header's
// extern declaration is what gives this const object external linkage; without it, the name would
// be private to this source.
const PadBindsSpec kPsxPadSpec = {
    kPsxKbKeyName.data(), kPsxDefaultSources.data(), KUI_PSX_INPUTS, 4, 10, 9, kPsxHeader, kPsxMarkers, 0,
};

// The count is taken from the keys. kSnesSources needs the same twelve entries, because it travels
// as a bare pointer with no length of its own.
const PadBindsSpec kSnesPadSpec = {
    kSnesKeys, kSnesSources, static_cast<int32_t>(std::size(kSnesKeys)), 4, 10, 0, kSnesHeader, nullptr, 0,
};

// The count is 18, again from the keys, and kN64Sources has to match it. The null stands where the
// PSX spec passes its markers, so the N64 names none.
const PadBindsSpec kN64PadSpec = {
    kN64Keys, kN64Sources, static_cast<int32_t>(std::size(kN64Keys)), 4, 15, 0, kN64Header, nullptr, 4,
};

// The members of one front end: each calls the store's operation of the
// same role with the console's spec in front of its own arguments.
#define KUI_PAD_FRONT_END(console, spec, label)                                                                   \
    void kui_##console##_pad_binds_init(const char *path) { kui_pad_binds_init(&spec, path); }                   \
    void kui_##console##_pad_binds_##label(const char *path, const char *guid, int index, char *out, int cap)   \
    {                                                                                                            \
        kui_pad_binds_label(&spec, path, guid, index, out, cap);                                                 \
    }                                                                                                            \
    void kui_##console##_pad_binds_set(const char *path, const char *guid, int index, int kind, int code,       \
                                       int direction)                                                            \
    {                                                                                                            \
        kui_pad_binds_set(&spec, path, guid, index, kind, code, direction);                                      \
    }                                                                                                            \
    void kui_##console##_pad_binds_reset(const char *path, const char *guid)                                     \
    {                                                                                                            \
        kui_pad_binds_reset(&spec, path, guid);                                                                  \
    }                                                                                                            \
    void kui_##console##_pad_binds_remember(const char *path, const char *guid, const char *device_name,         \
                                            int deadzone)                                                        \
    {                                                                                                            \
        kui_pad_binds_remember(&spec, path, guid, device_name, deadzone);                                        \
    }                                                                                                            \
    void kui_##console##_pad_binds_save_profile(const char *path, const char *guid, const char *name, int custom, \
                                                int deadzone)                                                    \
    {                                                                                                            \
        kui_pad_binds_save_profile(&spec, path, guid, name, custom, deadzone);                                   \
    }                                                                                                            \
    void kui_##console##_pad_binds_rename(const char *path, const char *guid, const char *name)                  \
    {                                                                                                            \
        kui_pad_binds_rename(&spec, path, guid, name);                                                           \
    }                                                                                                            \
    void kui_##console##_pad_binds_delete(const char *path, const char *guid)                                    \
    {                                                                                                            \
        kui_pad_binds_delete(&spec, path, guid);                                                                 \
    }                                                                                                            \
    int kui_##console##_pad_binds_known_count(const char *path) { return kui_pad_binds_known_count(&spec, path); } \
    int kui_##console##_pad_binds_known_at(const char *path, int n, char *guid_out, int guid_cap, char *label_out, \
                                           int label_cap)                                                        \
    {                                                                                                            \
        return kui_pad_binds_known_at(&spec, path, n, guid_out, guid_cap, label_out, label_cap);                 \
    }                                                                                                            \
    void kui_##console##_pad_binds_name(const char *path, const char *guid, char *out, int cap)                  \
    {                                                                                                            \
        kui_pad_binds_name(&spec, path, guid, out, cap);                                                         \
    }                                                                                                            \
    int kui_##console##_pad_binds_name_is_custom(const char *path, const char *guid)                             \
    {                                                                                                            \
        return kui_pad_binds_name_is_custom(&spec, path, guid);                                                  \
    }                                                                                                            \
    int kui_##console##_pad_binds_deadzone(const char *path, const char *guid)                                   \
    {                                                                                                            \
        return kui_pad_binds_deadzone(&spec, path, guid);                                                        \
    }

// The last argument becomes the end of a function name: PSX and SNES get a function ending in
// _label, while the N64 gets kui_n64_pad_binds_source, which still calls kui_pad_binds_label. The
// names must agree with the header's declarations, or callers will not link.
KUI_PAD_FRONT_END(psx, kPsxPadSpec, label)
KUI_PAD_FRONT_END(snes, kSnesPadSpec, label)
KUI_PAD_FRONT_END(n64, kN64PadSpec, source)

#undef KUI_PAD_FRONT_END

const char *kui_snes_pad_binds_legacy_token(const char *text)
{
    // The order matters: strlen may run once the pointer is known not to be null. The longest
    // token in the table, dpadright, has 9 characters, so the length limit shuts out none of them.
    if (!text || !*text || std::strlen(text) >= kMaxLegacyToken)
        return nullptr;
    // The first match wins: R3 finds r3 and gives rightstick. The result points at a constant
    // string, so the caller must not free it.
    for (const LegacyToken &t : kLegacyToken)
        if (text_same_ci(text, t.token))
            return t.name;
    return nullptr;
}

// The range test comes before the table is read. By the two orders, list position 4 (a) is store
// index 6 and position 10 (start) is index 5, so reordering kSnesKeys would send these positions
// to the wrong buttons.
int kui_snes_pad_binds_index_from_ui(int position)
{
    // The store keeps the SNES inputs in the order of config.ini's layout.
    return position >= 0 && position < SNES_GAMEPAD_SLOTS ? kSnesUiToGamepadConfig[position] : -1;
}

void kui_n64_pad_binds_path(const char *input_cfg_path, char *out, int cap)
{
    // The file name is fixed, so the gamepad binds get a file of their own and the keyboard binds
    // in input.cfg stay untouched.
    kui_pad_binds_sibling_path(input_cfg_path, "input.ini", out, cap);
}
