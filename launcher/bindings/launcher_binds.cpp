// The binding layer's dispatch and labels (see launcher_binds.h).
#include "launcher_binds.h"

#include "generic_binds.h"
#include "host/bindings/binding_files.h"
#include "launcher_ini.h"
#include "launcher_model.h"
#include "pad_front_ends.h"
#include "psx_binds.h"
#include "psx_pad_profiles.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

namespace {

enum class Console { kPsx, kN64, kNes, kGenesis, kGameBoy, kGeneric };

constexpr const char *kUnbound = "(unbound)";
constexpr const char *kPsxKeybindsFile = "keybinds.ini";
constexpr const char *kN64ConfigFile = "input.cfg";
constexpr int kPsxButtons = 24;
constexpr int kN64Inputs = 18;

// The generic store's row of each key row of the page.
constexpr int kKbIndexSnes[] = {8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7};
constexpr int kGbaKbIndex[] = {8, 9, 10, 11, 0, 1, 4, 5, 6, 7};

struct PadButtonName {
    const char *sdl;
    const char *shown;
};
constexpr PadButtonName kSettingsPadNames[] = {
    {"back", "select"}, {"leftstick", "l3"}, {"rightstick", "r3"}, {"leftshoulder", "l1"}, {"rightshoulder", "r1"},
};

struct BindsLayerState {
    std::string config_path;
    std::string keybinds_path;
};
BindsLayerState s_layer;

const char *profile_id(const LauncherModel *m)
{
    return m && m->profile ? m->profile->id : nullptr;
}

bool id_is(const LauncherModel *m, const char *id)
{
    const char *own = profile_id(m);
    return own && std::strcmp(own, id) == 0;
}

// The console whose store serves the model; a model without a profile (or
// an id) is served by the generic store.
Console console_of(const LauncherModel *m)
{
    const char *id = profile_id(m);
    if (!id)
        return Console::kGeneric;
    const std::string text = id;
    if (text == "psx")
        return Console::kPsx;
    if (text == "n64")
        return Console::kN64;
    if (text == "nes")
        return Console::kNes;
    if (text == "genesis")
        return Console::kGenesis;
    if (text == "gb" || text == "gbc")
        return Console::kGameBoy;
    return Console::kGeneric;
}

bool in_range(int value, int first, int last)
{
    return value >= first && value <= last;
}

void set_label(char *label, const char *text)
{
    launcher_ini_copy_text(label, LM_LABEL, text);
}

std::string psx_input_path()
{
    char path[KUI_PAD_PATH];
    launcher_binds_psx_input_path(path, sizeof path);
    return path;
}

void reload_psx_keys(LauncherModel *m, int row)
{
    const char *file = launcher_binds_keybinds_file();
    LauncherRowLabels &labels = m->row_labels[row];
    for (int b = 0; b < kPsxButtons; ++b) {
        set_label(labels.key[b], launcher_binds_scancode_label(kui_psx_binds_get_slot(file, row, b, 0)));
        set_label(labels.second[b], launcher_binds_scancode_label(kui_psx_binds_get_slot(file, row, b, 1)));
    }
}

void reload_psx_pads(LauncherModel *m, int row)
{
    const std::string input = psx_input_path();
    for (int b = 0; b < kPsxButtons; ++b)
        kui_psx_pad_binds_label(input.c_str(), m->settings.gamepad_guid[row], b, m->row_labels[row].pad[b], LM_LABEL);
}

void reload_n64_pads(LauncherModel *m, int row)
{
    char input[KUI_PAD_PATH];
    launcher_binds_n64_input_path(input, sizeof input);
    for (int i = 0; i < kN64Inputs; ++i)
        kui_n64_pad_binds_source(input, m->settings.gamepad_guid[row], i, m->row_labels[row].pad[i], LM_LABEL);
}

void reload_generic(LauncherModel *m, int player)
{
    int count = 0;
    const int *index = launcher_binds_active_kb_index(m, &count);
    for (int i = 0; i < count; ++i)
        set_label(m->row_labels[player - 1].key[i],
                  launcher_binds_scancode_label(kestalui_keybinds_get_button(player, index[i])));
}

void set_generic_button(LauncherModel *m, int player, int button, int code)
{
    int count = 0;
    const int *index = launcher_binds_active_kb_index(m, &count);
    if (!in_range(player, 1, KESTALUI_KEYBINDS_PLAYERS) || !in_range(button, 0, count - 1))
        return;
    kestalui_keybinds_set_button(player, index[button], code);
    kestalui_keybinds_save();
    set_label(m->row_labels[player - 1].key[button], launcher_binds_scancode_label(code));
}

void open_store(LauncherModel *m)
{
    switch (console_of(m)) {
    case Console::kPsx:
        kui_psx_binds_init(launcher_binds_keybinds_file());
        kui_psx_pad_binds_init(psx_input_path().c_str());
        launcher_binds_hydrate_psx_pad_names(m);
        break;
    case Console::kN64: {
        char input[KUI_PAD_PATH];
        launcher_binds_n64_input_path(input, sizeof input);
        kui_n64_pad_binds_init(input);
        break;
    }
    case Console::kGeneric:
        kestalui_keybinds_init(nullptr);
        break;
    default: // the NES, Genesis and Game Boy stores are not in this build
        break;
    }
}

} // namespace

// ---- Paths ----

const char *launcher_binds_keybinds_file(void)
{
    return s_layer.keybinds_path.empty() ? nullptr : s_layer.keybinds_path.c_str();
}

void launcher_binds_psx_input_path(char *out, int cap)
{
    const char *file = launcher_binds_keybinds_file();
    kui_pad_binds_sibling_path(file ? file : kPsxKeybindsFile, "input.ini", out, cap);
}

void launcher_binds_n64_input_path(char *out, int cap)
{
    const char *file = launcher_binds_keybinds_file();
    kui_n64_pad_binds_path(file ? file : kN64ConfigFile, out, cap);
}

void launcher_binds_forget(void)
{
    s_layer = BindsLayerState{};
    launcher_binds_register_config(nullptr);
    launcher_binds_register_file(nullptr);
}

// ---- Loading and labels ----

void launcher_binds_load(LauncherModel *m, const char *config_ini_path, const char *keybinds_path)
{
    s_layer.config_path = config_ini_path ? config_ini_path : "";
    s_layer.keybinds_path = keybinds_path ? keybinds_path : "";
    launcher_binds_register_config(s_layer.config_path.c_str());
    launcher_binds_register_file(s_layer.keybinds_path.c_str());
    if (!m)
        return;
    open_store(m);
    launcher_binds_refresh(m);
    launcher_binds_refresh_camera(m);
    launcher_binds_load_hotkey_labels(m);
}

void launcher_binds_refresh(LauncherModel *m)
{
    for (int player = 1; player <= LM_PLAYERS; ++player)
        launcher_binds_reload_player_display(m, player);
}

void launcher_binds_reload_player_display(LauncherModel *m, int player)
{
    if (!m || !in_range(player, 1, LM_PLAYERS))
        return;
    const int row = player - 1;
    switch (console_of(m)) {
    case Console::kPsx:
        reload_psx_keys(m, row);
        reload_psx_pads(m, row);
        break;
    case Console::kN64: // the keyboard labels come with the N64's input.cfg store
        reload_n64_pads(m, row);
        break;
    case Console::kGeneric:
        if (player <= KESTALUI_KEYBINDS_PLAYERS)
            reload_generic(m, player);
        break;
    default:
        break;
    }
}

// ---- Keys ----

void launcher_binds_set_button(LauncherModel *m, int player, int button, int code)
{
    if (!m)
        return;
    switch (console_of(m)) {
    case Console::kPsx:
        launcher_binds_set_button_slot(m, player, button, 0, code);
        break;
    case Console::kN64:
        launcher_binds_set_field(m, player, button, 0, 1, code);
        break;
    case Console::kGeneric:
        set_generic_button(m, player, button, code);
        break;
    default:
        break;
    }
}

void launcher_binds_set_button_slot(LauncherModel *m, int player, int button, int slot, int code)
{
    if (console_of(m) != Console::kPsx)
        return;
    if (!in_range(player, 1, LM_PLAYERS) || !in_range(button, 0, kPsxButtons - 1) || !in_range(slot, 0, 1))
        return;
    kui_psx_binds_set_slot(launcher_binds_keybinds_file(), player - 1, button, slot, code);
    reload_psx_keys(m, player - 1);
}

void launcher_binds_set_field(LauncherModel *, int, int, int, int, int)
{
    // Only the N64 has fields, in input.cfg, whose store is not in this build.
}

// ---- Gamepads ----

void launcher_binds_set_pad_button(LauncherModel *m, int player, int button, int type, int index, int direction)
{
    if (console_of(m) != Console::kPsx)
        return;
    if (!in_range(player, 1, LM_PLAYERS) || !in_range(button, 0, kPsxButtons - 1))
        return;
    const int row = player - 1;
    const char *guid = m->settings.gamepad_guid[row];
    if (!guid[0])
        return;
    const std::string input = psx_input_path();
    kui_psx_pad_binds_set(input.c_str(), guid, button, type, index, direction);
    kui_psx_pad_binds_remember(input.c_str(), guid, m->gamepad_name[row], -1);
    kui_psx_pad_binds_label(input.c_str(), guid, button, m->row_labels[row].pad[button], LM_LABEL);
}

// ---- Resets ----

void launcher_binds_reset_player(LauncherModel *m, int player)
{
    if (!m || !in_range(player, 1, LM_PLAYERS))
        return;
    const int row = player - 1;
    switch (console_of(m)) {
    case Console::kPsx:
        if (const char *guid = m->settings.gamepad_guid[row]; guid[0])
            kui_psx_pad_binds_reset(psx_input_path().c_str(), guid);
        else
            kui_psx_binds_reset(launcher_binds_keybinds_file(), row);
        break;
    case Console::kGeneric:
        if (player > KESTALUI_KEYBINDS_PLAYERS)
            return;
        kestalui_keybinds_reset_player(player);
        kestalui_keybinds_save();
        break;
    default:
        return;
    }
    launcher_binds_reload_player_display(m, player);
}

// ---- The NES's camera ----
// Its bindings live in the NES's keybinds file, whose store is not in this
// build: the camera operations change nothing yet.

void launcher_binds_set_camera(LauncherModel *, int, int) {}

void launcher_binds_reset_camera(LauncherModel *) {}

void launcher_binds_refresh_camera(LauncherModel *) {}

// ---- Labels and profile tests ----

const char *launcher_binds_scancode_label(int code)
{
    const char *name = code ? bindfile_code_name(code) : kUnbound;
    return std::strcmp(name, "None") == 0 || !name[0] ? kUnbound : name;
}

void launcher_binds_genesis_pad_label(int type, int index, int direction, char *out)
{
    if (!out)
        return;
    const char *name = nullptr;
    if (type == 1)
        name = SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(index));
    if (type == 2) {
        const char *axis = SDL_GameControllerGetStringForAxis(static_cast<SDL_GameControllerAxis>(index));
        std::snprintf(out, LM_LABEL, "%s%s", axis ? axis : "axis", direction < 0 ? "-" : "+");
        return;
    }
    set_label(out, name ? name : kUnbound);
}

const char *launcher_binds_settings_pad_button_label(int button)
{
    const char *name = SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(button));
    if (!name)
        return "button";
    for (const PadButtonName &entry : kSettingsPadNames)
        if (std::strcmp(name, entry.sdl) == 0)
            return entry.shown;
    return name;
}

const int *launcher_binds_active_kb_index(const LauncherModel *m, int *count)
{
    const bool gba = id_is(m, "gba");
    if (count)
        *count = gba ? static_cast<int>(std::size(kGbaKbIndex)) : static_cast<int>(std::size(kKbIndexSnes));
    return gba ? kGbaKbIndex : kKbIndexSnes;
}

int launcher_binds_is_snes_profile(const LauncherModel *m)
{
    return id_is(m, "snes") ? 1 : 0;
}

int launcher_binds_is_n64_profile(const LauncherModel *m)
{
    return id_is(m, "n64") ? 1 : 0;
}

int launcher_binds_is_gb_profile(const LauncherModel *m)
{
    return id_is(m, "gb") || id_is(m, "gbc") ? 1 : 0;
}
