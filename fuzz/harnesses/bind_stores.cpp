// The binding stores the INI agreement harness leaves out, each written
// through the launcher's call and read back afresh: the keyboard store of
// the consoles without one of their own (its keybinds.ini saved whole),
// the SNES gamepad layout in config.ini's GamepadMap, and the gamepad
// mapping store behind input.ini for the PS1, the SNES and the N64. What a
// store held before the change, it holds after reading the file again,
// but for the change (keys by the names the keyboard file holds them by). The input's first five bytes choose the store, the
// entry, the slot and the value; the rest is the file as the player left
// it.
#include "fuzz_support.h"

#include "generic_binds.h"
#include "host/bindings/binding_files.h"
#include "launcher_ini.h"
#include "pad_binds.h"
#include "pad_front_ends.h"
#include "snes_gamepad.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Choice {
    uint8_t store, entry, slot;
    uint16_t value;
};

// The keys of a table by their names, which are what the file holds (SDL
// gives a few keys the name of another: "Return" is two keys).
std::vector<std::string> key_names(const KestalKeybindsTable &table)
{
    std::vector<std::string> names;
    for (const auto &player : table)
        for (const int32_t code : player)
            names.emplace_back(bindfile_code_name(code));
    return names;
}

// The keyboard store: a key SDL names (0, unbound, for one it does not).
void generic(const Choice &c)
{
    const std::string hint = (fuzz::scratch() / "launcher").string();
    const int player = c.slot % 2 ? 2 : 1, row = c.entry % KESTALUI_KEYBINDS_BUTTONS;
    int code = c.value % SDL_NUM_SCANCODES;
    if (!*SDL_GetScancodeName(static_cast<SDL_Scancode>(code)))
        code = 0;
    kestalui_keybinds_forget();
    kestalui_keybinds_init(hint.c_str());
    KestalKeybindsTable expected;
    std::memcpy(expected, kestalui_keybinds_get(), sizeof expected);
    expected[player == 2 ? 1 : 0][row] = code;
    kestalui_keybinds_set_button(player, row, code);
    kestalui_keybinds_save();
    kestalui_keybinds_forget();
    kestalui_keybinds_init(hint.c_str());
    FUZZ_CHECK(key_names(expected) == key_names(kestalui_keybinds_get()));
    kestalui_keybinds_forget();
}

bool same_order(const SnesGamepadOrder a, const SnesGamepadOrder b)
{
    for (int i = 0; i < SNES_GAMEPAD_SLOTS; ++i)
        if (std::strcmp(a[i], b[i]) != 0)
            return false;
    return true;
}

// The SNES layout of one player row: a token the launcher writes, or none.
void snes_layout(const char *path, const Choice &c)
{
    static const char *const kTokens[] = {"A",  "B",  "X",  "Y",      "Back",     "Guide",    "Start",     "L3",
                                          "R3", "Lb", "Rb", "DpadUp", "DpadDown", "DpadLeft", "DpadRight", "L2",
                                          "R2", ""};
    const int row = c.slot % 2, other = 1 - row;
    launcher_binds_register_config(path);
    SnesGamepadOrder changed, kept, again;
    snes_gamepad_read_config_order(row, changed);
    snes_gamepad_read_config_order(other, kept);
    launcher_ini_copy_text(changed[c.entry % SNES_GAMEPAD_SLOTS], SNES_GAMEPAD_TOKEN,
                           kTokens[c.value % std::size(kTokens)]);
    snes_gamepad_write_config_order(row, changed);
    snes_gamepad_read_config_order(row, again);
    FUZZ_CHECK(same_order(again, changed));
    snes_gamepad_read_config_order(other, again);
    FUZZ_CHECK(same_order(again, kept));
    launcher_binds_register_config(nullptr);
}

// Everything the mapping store answers, in no order: each remembered
// gamepad with its name, flag and deadzone, and the source of every button
// in general and for each gamepad. (The file lists the named gamepads
// first, so the slots of unnamed ones may come back in another order.)
std::vector<std::string> pad_state(const PadBindsSpec *spec, const char *path)
{
    std::vector<std::string> state;
    char guid[KUI_PAD_GUID], label[KUI_PAD_NAME + 16], text[KUI_PAD_SOURCE];
    std::vector<std::string> guids{""};
    for (int n = 0; kui_pad_binds_known_at(spec, path, n, guid, sizeof guid, label, sizeof label); ++n) {
        guids.emplace_back(guid);
        kui_pad_binds_name(spec, path, guid, text, sizeof text);
        state.push_back(std::string(guid) + "|" + label + "|" + text + "|" +
                        std::to_string(kui_pad_binds_name_is_custom(spec, path, guid)) + "|" +
                        std::to_string(kui_pad_binds_deadzone(spec, path, guid)));
    }
    for (const std::string &g : guids)
        for (int i = 0; i < spec->button_count; ++i) {
            kui_pad_binds_label(spec, path, g.c_str(), i, text, sizeof text);
            state.push_back(g + "/" + std::to_string(i) + "=" + text);
        }
    std::sort(state.begin(), state.end());
    return state;
}

// A directional entry given another's default source: the store heals such
// a half-done swap when it reads the file, on purpose.
bool heals(const PadBindsSpec *spec, int index, const char *source)
{
    const int first = spec->cardinal_first, end = first + spec->cardinal_count;
    if (index < first || index >= end)
        return false;
    for (int k = first; k < end; ++k)
        if (k != index && spec->default_sources[k] && std::strcmp(source, spec->default_sources[k]) == 0)
            return true;
    return false;
}

// The mapping store: a button or axis of a remembered gamepad or a new one.
void pad_store(const char *path, const Choice &c)
{
    static const PadBindsSpec *const kSpecs[] = {&kPsxPadSpec, &kSnesPadSpec, &kN64PadSpec};
    const PadBindsSpec *spec = kSpecs[c.store / 3 % std::size(kSpecs)];
    kui_pad_binds_forget_all();
    kui_pad_binds_init(spec, path);
    char guid[KUI_PAD_GUID] = "030000005e0400008e02000010010000", label[KUI_PAD_NAME + 16];
    const int known = kui_pad_binds_known_count(spec, path);
    if (c.slot % (known + 1) < known)
        kui_pad_binds_known_at(spec, path, c.slot % (known + 1), guid, sizeof guid, label, sizeof label);
    const int index = c.entry % spec->button_count, kind = c.value % 3;
    const int code = c.value / 3 % 24, direction = c.value & 0x8000 ? -1 : 1;
    kui_pad_binds_set(spec, path, guid, index, kind, code, direction);
    char source[KUI_PAD_SOURCE];
    kui_pad_binds_label(spec, path, guid, index, source, sizeof source);
    const std::vector<std::string> changed = pad_state(spec, path);
    kui_pad_binds_forget_all();
    kui_pad_binds_init(spec, path);
    if (!heals(spec, index, source))
        FUZZ_CHECK(pad_state(spec, path) == changed);
    kui_pad_binds_forget_all();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 5)
        return 0;
    const Choice c{data[0], data[1], data[2], static_cast<uint16_t>(data[3] | data[4] << 8)};
    fuzz::Quiet quiet;
    switch (c.store % 3) {
    case 0:
        fuzz::write_input(data + 5, size - 5, "keybinds.ini");
        generic(c);
        break;
    case 1:
        snes_layout(fuzz::write_input(data + 5, size - 5, "config.ini").c_str(), c);
        break;
    default:
        pad_store(fuzz::write_input(data + 5, size - 5, "input.ini").c_str(), c);
        break;
    }
    return 0;
}
