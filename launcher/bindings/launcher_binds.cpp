// The binding layer's dispatch and labels (see launcher_binds.h).
#include "launcher_binds.h"

#include "gb_binds.h"
#include "generic_binds.h"
#include "genesis_binds.h"
#include "host/bindings/binding_files.h"
#include "launcher_ini.h"
#include "launcher_model.h"
#include "n64_binds.h"
#include "nes_binds.h"
#include "pad_front_ends.h"
#include "psx_binds.h"
#include "psx_pad_profiles.h"
#include "snes_gamepad.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

namespace {

// The value is used as an index into kStores, so the order here must match the rows there.
// kGeneric has to stay last, because the assertion below that table counts the stores by it.
enum class Console { kPsx, kN64, kNes, kGenesis, kGameBoy, kGeneric };

constexpr const char *kUnbound = "(unbound)";
constexpr const char *kPsxKeybindsFile = "keybinds.ini";
constexpr const char *kN64ConfigFile = "input.cfg";
constexpr const char *kGameBoyFile = "runtime_prefs.ini";
constexpr int kGamepadSource = 2;
// Bounds both the label loops and the range checks of the PS1 functions, so each row of the model
// must have room for at least this many key, second and pad labels.
constexpr int kPsxButtons = 24;
constexpr int kSnesPadRows = SNES_GAMEPAD_SLOTS;
// The consoles whose rows hold players 1 and 2 only.
constexpr int kTwoPlayers = 2;

// The generic store's row of each key row of the page.
constexpr int kKbIndexSnes[] = {8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7};
// The SNES table without store rows 2 and 3, so the two pages part from the seventh key row on:
// page row 6 is store row 4 here, but store row 2 on the SNES.
constexpr int kGbaKbIndex[] = {8, 9, 10, 11, 0, 1, 4, 5, 6, 7};

struct PadButtonName {
    const char *sdl;
    const char *shown;
};
// Only the names that are shown differently are listed; settings_pad_button_label passes every
// other SDL name through as it is.
constexpr PadButtonName kSettingsPadNames[] = {
    {"back", "select"}, {"leftstick", "l3"}, {"rightstick", "r3"}, {"leftshoulder", "l1"}, {"rightshoulder", "r1"},
};

struct BindsLayerState {
    // Empty stands for "no path given". launcher_binds_keybinds_file turns that into null, which
    // is how the stores and the path helpers below know to take a default file.
    std::string keybinds_path;
};
BindsLayerState s_layer;

const char *profile_id(const LauncherModel *m)
{
    return m && m->profile ? m->profile->id : nullptr;
}

// False for a null model, a model without a profile and a profile without an id, so callers may
// test a profile before they check the model.
bool id_is(const LauncherModel *m, const char *id)
{
    const char *own = profile_id(m);
    return own && std::strcmp(own, id) == 0;
}

// The profile ids each console's store serves.
struct ConsoleId {
    const char *id;
    Console console;
};
constexpr ConsoleId kConsoleIds[] = {{"psx", Console::kPsx},         {"n64", Console::kN64},
                                     {"nes", Console::kNes},         {"genesis", Console::kGenesis},
                                     {"gb", Console::kGameBoy},      {"gbc", Console::kGameBoy}};

// The console whose store serves the model; a model without a profile (or
// an id), or with an id no store serves, is served by the generic store.
Console console_of(const LauncherModel *m)
{
    // A null id matches no entry and falls through to the generic store. For that reason
    // console_of accepts a null model, and functions that test the console first need no null
    // check of their own.
    const char *id = profile_id(m);
    for (const ConsoleId &c : kConsoleIds)
        if (id && std::strcmp(id, c.id) == 0)
            return c.console;
    return Console::kGeneric;
}

// The bindings live in the host's settings record rather than in files.
bool host_owned(const LauncherModel *m)
{
    // Reads the model directly, so the model must not be null here.
    return m->offers.binding_reset != 0;
}

bool nes_files(const LauncherModel *m)
{
    // The console test comes first on purpose: a null model counts as generic and ends the
    // expression before host_owned would dereference it.
    return console_of(m) == Console::kNes && !host_owned(m);
}

bool in_range(int value, int first, int last)
{
    // Both ends are included, so callers pass the count minus one as the last value.
    return value >= first && value <= last;
}

void set_label(char *label, const char *text)
{
    // The size passed is always LM_LABEL, whatever the real buffer is, so every label handed in
    // must be an array of at least that size.
    launcher_ini_copy_text(label, LM_LABEL, text);
}

void set_key_label(char *label, int code)
{
    set_label(label, launcher_binds_scancode_label(code));
}

// Built anew on each call from the current keybinds path, so a new launcher_binds_load takes
// effect without any cached copy to refresh.
std::string psx_input_path()
{
    char path[KUI_PAD_PATH];
    launcher_binds_psx_input_path(path, sizeof path);
    return path;
}

std::string n64_input_path()
{
    char path[KUI_PAD_PATH];
    launcher_binds_n64_input_path(path, sizeof path);
    return path;
}

// Puts the default name in place of null, so the Game Boy store is always given a file name,
// unlike the stores that receive the null itself.
const char *game_boy_file()
{
    const char *file = launcher_binds_keybinds_file();
    return file ? file : kGameBoyFile;
}

bool gamepad_row_with_guid(const LauncherModel *m, int row)
{
    // Both conditions count: a row that still holds a GUID but now plays from another source is
    // not treated as a gamepad row.
    return m->settings.input_source[row] == kGamepadSource && m->settings.gamepad_guid[row][0];
}

void reload_psx_keys(LauncherModel *m, int row)
{
    // Null when no path was given. Slot 0 fills the main label and slot 1 the second one, and both
    // are read again even when just one of them changed.
    const char *file = launcher_binds_keybinds_file();
    LauncherRowLabels &labels = m->row_labels[row];
    for (int b = 0; b < kPsxButtons; ++b) {
        set_key_label(labels.key[b], kui_psx_binds_get_slot(file, row, b, 0));
        set_key_label(labels.second[b], kui_psx_binds_get_slot(file, row, b, 1));
    }
}

void reload_psx_pads(LauncherModel *m, int row)
{
    const std::string input = psx_input_path();
    // Pad labels are looked up by the row's GUID and not by its number, so two rows with the same
    // gamepad show the same mapping.
    for (int b = 0; b < kPsxButtons; ++b)
        kui_psx_pad_binds_label(input.c_str(), m->settings.gamepad_guid[row], b, m->row_labels[row].pad[b], LM_LABEL);
}

// The keyboard's slot 0, the same for every row, and the row's gamepad.
void reload_n64(LauncherModel *m, int row)
{
    const char *file = launcher_binds_keybinds_file();
    const std::string input = n64_input_path();
    for (int i = 0; i < KUI_N64_INPUTS; ++i) {
        // Reset for every input, so that a getter which leaves its outputs alone yields the empty
        // kind and not the values of the input before.
        int kind = KUI_N64_EMPTY, code = -1;
        kui_n64_binds_get(file, KUI_N64_KEYBOARD, i, 0, &kind, &code);
        kui_n64_binds_label(kind, code, m->row_labels[row].key[i], LM_LABEL);
        kui_n64_pad_binds_source(input.c_str(), m->settings.gamepad_guid[row], i, m->row_labels[row].pad[i], LM_LABEL);
    }
}

void reload_nes(LauncherModel *m, int row)
{
    for (int k = 0; k < KUI_NES_KEYS; ++k)
        set_key_label(m->row_labels[row].key[k], kui_nes_binds_get(launcher_binds_keybinds_file(), row, k));
}

void set_genesis_pad_label(LauncherModel *m, int row, int button)
{
    // Starts as the unbound triple, which launcher_binds_genesis_pad_label shows as "(unbound)".
    int kind = 0, index = 0, direction = 0;
    kui_genesis_binds_get_pad(launcher_binds_keybinds_file(), row, button, &kind, &index, &direction);
    launcher_binds_genesis_pad_label(kind, index, direction, m->row_labels[row].pad[button]);
}

void reload_genesis(LauncherModel *m, int row)
{
    // Also runs for rows the store does not have: row 4 (player 5) reads key 0 and kind 0, so its
    // labels become "(unbound)".
    for (int b = 0; b < KUI_GENESIS_BUTTONS; ++b) {
        set_key_label(m->row_labels[row].key[b], kui_genesis_binds_get_key(launcher_binds_keybinds_file(), row, b));
        set_genesis_pad_label(m, row, b);
    }
}

void reload_game_boy(LauncherModel *m)
{
    // Only row 0 is written, since the Game Boy's bindings belong to player 1 alone.
    LauncherRowLabels &labels = m->row_labels[0];
    for (int b = 0; b < KUI_GB_BUTTONS; ++b) {
        set_key_label(labels.key[b], kui_gb_binds_get_slot(game_boy_file(), b, 0));
        set_key_label(labels.second[b], kui_gb_binds_get_slot(game_boy_file(), b, 1));
    }
}

void reload_generic(LauncherModel *m, int player)
{
    int count = 0;
    const int *index = launcher_binds_active_kb_index(m, &count);
    // Here i is the page's row and index[i] the store's row. The label goes under the page's row:
    // on a GBA page label 6 shows store row 4.
    for (int i = 0; i < count; ++i)
        set_key_label(m->row_labels[player - 1].key[i], kestalui_keybinds_get_button(player, index[i]));
    if (id_is(m, "snes"))
        snes_gamepad_reload_labels(m, player - 1);
}

void set_generic_button(LauncherModel *m, int player, int button, int code)
{
    int count = 0;
    const int *index = launcher_binds_active_kb_index(m, &count);
    // The check on the button also guards the table lookup below. With a GBA profile count is 10,
    // so button 10 is refused although the SNES table has an entry for it.
    if (!in_range(player, 1, KESTALUI_KEYBINDS_PLAYERS) || !in_range(button, 0, count - 1))
        return;
    // The page's button is translated to the store's row first, so button 0 changes store row 8.
    // The change is then saved at once, so no later save call is needed to keep it.
    kestalui_keybinds_set_button(player, index[button], code);
    kestalui_keybinds_save();
    set_key_label(m->row_labels[player - 1].key[button], code);
}

void set_nes_button(LauncherModel *m, int player, int button, int code)
{
    if (!in_range(player, 1, LM_PLAYERS) || !in_range(button, 0, KUI_NES_KEYS - 1))
        return;
    const char *file = launcher_binds_keybinds_file();
    kui_nes_binds_set(file, player - 1, button, code);
    // The label is read back from the store and not made from code, so the page shows what the
    // store really holds after the change.
    set_key_label(m->row_labels[player - 1].key[button], kui_nes_binds_get(file, player - 1, button));
}

void set_genesis_button(LauncherModel *m, int player, int button, int code)
{
    // Narrower than the store, which has four players: a key for player 3 or 4 is dropped here,
    // although reload_genesis still shows the keys stored for them.
    if (!in_range(player, 1, kTwoPlayers) || !in_range(button, 0, KUI_GENESIS_BUTTONS - 1))
        return;
    const char *file = launcher_binds_keybinds_file();
    kui_genesis_binds_set_key(file, player - 1, button, code);
    set_key_label(m->row_labels[player - 1].key[button], kui_genesis_binds_get_key(file, player - 1, button));
}

// The NES's Zapper switches: the settings record's values when the host
// keeps the bindings (never set counts as on), else the keybinds file's.
void open_nes(LauncherModel *m)
{
    if (host_owned(m)) {
        // Zero means never set and therefore on; only a negative value turns the switch off. So 1
        // and 0 both give 1, and -1 gives 0. The same holds for the crosshair.
        m->zapper_mouse = m->settings.light_gun_mouse_aim >= 0 ? 1 : 0;
        m->zapper_crosshair = m->settings.light_gun_crosshair >= 0 ? 1 : 0;
        return;
    }
    kui_nes_binds_init(launcher_binds_keybinds_file());
    // Both switches start as on, in case the getter leaves an output unchanged.
    int mouse = 1, crosshair = 1;
    kui_nes_zapper_get(launcher_binds_keybinds_file(), &mouse, &crosshair);
    m->zapper_mouse = mouse ? 1 : 0;
    m->zapper_crosshair = crosshair ? 1 : 0;
}

void open_psx(LauncherModel *m)
{
    // The key file and the gamepad file are both opened before the names are filled in, and
    // launcher_binds_load builds the labels only after this function returns.
    kui_psx_binds_init(launcher_binds_keybinds_file());
    kui_psx_pad_binds_init(psx_input_path().c_str());
    launcher_binds_hydrate_psx_pad_names(m);
}

void open_n64(LauncherModel *)
{
    kui_n64_binds_init(launcher_binds_keybinds_file());
    kui_n64_pad_binds_init(n64_input_path().c_str());
}

void open_genesis(LauncherModel *)
{
    kui_genesis_binds_init(launcher_binds_keybinds_file());
}

void open_game_boy(LauncherModel *)
{
    kui_gb_binds_init(game_boy_file());
}

void open_generic(LauncherModel *)
{
    kestalui_keybinds_init(nullptr);
}

void set_psx_pad_button(LauncherModel *m, int row, int button, int type, int index, int direction)
{
    // The row is used as an index before any check in this function. It relies on
    // launcher_binds_set_pad_button having limited the player to 1..LM_PLAYERS.
    const char *guid = m->settings.gamepad_guid[row];
    // Mappings are filed under the gamepad's GUID, so without one there is no profile to write to
    // and the request is dropped.
    if (!in_range(button, 0, kPsxButtons - 1) || !guid[0])
        return;
    const std::string input = psx_input_path();
    kui_psx_pad_binds_set(input.c_str(), guid, button, type, index, direction);
    kui_psx_pad_binds_remember(input.c_str(), guid, m->gamepad_name[row], -1);
    kui_psx_pad_binds_label(input.c_str(), guid, button, m->row_labels[row].pad[button], LM_LABEL);
}

// input.cfg's kind of a gamepad input.
int n64_pad_kind(int type, int direction)
{
    if (type == 1)
        return KUI_N64_BUTTON;
    // Only the sign of the direction counts, so 0 is taken as positive. Any type other than 1 and
    // 2 becomes the empty kind.
    if (type == 2)
        return direction < 0 ? KUI_N64_AXIS_NEG : KUI_N64_AXIS_POS;
    return KUI_N64_EMPTY;
}

// The row's gamepad profile, and input.cfg's shared gamepad set.
void set_n64_pad_button(LauncherModel *m, int row, int input, int type, int index, int direction)
{
    const char *guid = m->settings.gamepad_guid[row];
    if (!in_range(input, 0, KUI_N64_INPUTS - 1) || !guid[0])
        return;
    const std::string pads = n64_input_path();
    // The profile takes the input as it came, by GUID. The set in input.cfg further down has a
    // single entry per input for all rows, so there the row bound last decides.
    kui_n64_pad_binds_set(pads.c_str(), guid, input, type, index, direction);
    kui_n64_pad_binds_remember(pads.c_str(), guid, m->gamepad_name[row], -1);
    const int kind = n64_pad_kind(type, direction);
    // An empty entry is stored with code -1 and not with the caller's index, the same pair that
    // set_n64_button uses for an empty key.
    kui_n64_binds_set(launcher_binds_keybinds_file(), KUI_N64_GAMEPAD, input, 0, kind,
                      kind == KUI_N64_EMPTY ? -1 : index);
    kui_n64_pad_binds_source(pads.c_str(), guid, input, m->row_labels[row].pad[input], LM_LABEL);
}

void set_genesis_pad_button(LauncherModel *m, int player, int button, int type, int index, int direction)
{
    if (!in_range(player, 1, kTwoPlayers) || !in_range(button, 0, KUI_GENESIS_BUTTONS - 1))
        return;
    kui_genesis_binds_set_pad(launcher_binds_keybinds_file(), player - 1, button, type, index, direction);
    set_genesis_pad_label(m, player - 1, button);
}

// ---- Each console's reset of a player: true when the row's labels are
// to be read again, false when the player has no row there (or the reset
// read them itself). ----

bool reset_psx(LauncherModel *m, int player)
{
    const int row = player - 1;
    // The GUID alone decides here, not the row's input source. With a gamepad the keys stay as
    // they are, and without one the gamepad mappings stay.
    if (const char *guid = m->settings.gamepad_guid[row]; guid[0])
        kui_psx_pad_binds_reset(psx_input_path().c_str(), guid);
    else
        kui_psx_binds_reset(launcher_binds_keybinds_file(), row);
    return true;
}

bool reset_n64(LauncherModel *m, int player)
{
    const int row = player - 1;
    if (gamepad_row_with_guid(m, row)) {
        // A binding made on a gamepad row is written to two places, the profile and the shared
        // set, so a reset has to clear both or they would disagree.
        kui_n64_pad_binds_reset(n64_input_path().c_str(), m->settings.gamepad_guid[row]);
        kui_n64_binds_reset_device(launcher_binds_keybinds_file(), KUI_N64_GAMEPAD);
    } else {
        kui_n64_binds_reset_device(launcher_binds_keybinds_file(), KUI_N64_KEYBOARD);
    }
    // The keyboard labels come from one set shown in every row, so resetting one player changes
    // the text of all of them. Returning false then spares the caller a second reload of this row.
    launcher_binds_refresh(m);
    return false;
}

bool reset_nes(LauncherModel *, int player)
{
    kui_nes_binds_reset(launcher_binds_keybinds_file(), player - 1);
    return true;
}

// The consoles with rows for players 1 and 2 (the Game Boy player 1 only).
bool reset_genesis(LauncherModel *, int player)
{
    if (player > kTwoPlayers)
        return false;
    kui_genesis_binds_reset(launcher_binds_keybinds_file(), player - 1);
    return true;
}

bool reset_game_boy(LauncherModel *, int player)
{
    if (player != 1)
        return false;
    kui_gb_binds_reset(game_boy_file());
    return true;
}

bool reset_generic(LauncherModel *m, int player)
{
    if (player > kTwoPlayers)
        return false;
    // As in set_generic_button, the change is saved at once. The SNES also has a gamepad layout
    // kept apart from this store, which needs its own reset.
    kestalui_keybinds_reset_player(player);
    kestalui_keybinds_save();
    if (id_is(m, "snes"))
        snes_gamepad_reset_player(player - 1);
    return true;
}

// ---- Each console's row labels, key and gamepad input (player 1..4) ----

void reload_psx(LauncherModel *m, int player)
{
    reload_psx_keys(m, player - 1);
    reload_psx_pads(m, player - 1);
}

void reload_generic_row(LauncherModel *m, int player)
{
    // launcher_binds_refresh asks for all LM_PLAYERS rows, but this store has fewer players; the
    // labels of the rows beyond are left untouched.
    if (player <= KESTALUI_KEYBINDS_PLAYERS)
        reload_generic(m, player);
}

// The host's bindings are shown in the generic rows.
void reload_nes_row(LauncherModel *m, int player)
{
    // Must agree with nes_files: when the host owns the bindings, the key labels come from the
    // generic store and the camera labels are not refreshed from the keybinds file.
    if (host_owned(m))
        reload_generic_row(m, player);
    else
        reload_nes(m, player - 1);
}

void reload_genesis_row(LauncherModel *m, int player)
{
    reload_genesis(m, player - 1);
}

void reload_game_boy_row(LauncherModel *m, int player)
{
    if (player == 1)
        reload_game_boy(m);
}

void reload_n64_row(LauncherModel *m, int player)
{
    reload_n64(m, player - 1);
}

void set_psx_button(LauncherModel *m, int player, int button, int code)
{
    // Slot 0 is the primary one. The range checks and the new labels are left to
    // launcher_binds_set_button_slot.
    launcher_binds_set_button_slot(m, player, button, 0, code);
}

// Code 0 empties the slot.
void set_n64_button(LauncherModel *m, int player, int button, int code)
{
    launcher_binds_set_field(m, player, button, 0, code ? KUI_N64_KEY : KUI_N64_EMPTY, code ? code : -1);
}

void set_game_boy_button(LauncherModel *m, int player, int button, int code)
{
    if (in_range(player, 1, kTwoPlayers))
        launcher_binds_set_button_slot(m, player, button, 0, code);
}

void set_psx_pad_row(LauncherModel *m, int player, int button, int type, int index, int direction)
{
    set_psx_pad_button(m, player - 1, button, type, index, direction);
}

void set_n64_pad_row(LauncherModel *m, int player, int button, int type, int index, int direction)
{
    set_n64_pad_button(m, player - 1, button, type, index, direction);
}

void set_snes_pad_row(LauncherModel *m, int player, int button, int type, int index, int direction)
{
    // The generic store serves many profiles, but only the SNES has gamepad rows, hence the test
    // of the id; for a GBA profile nothing happens.
    if (id_is(m, "snes") && in_range(button, 0, kSnesPadRows - 1))
        snes_gamepad_bind(m, player, button, type, index, direction);
}

// What the binding layer asks of a console's store, looked up by console.
struct ConsoleStore {
    // Called by launcher_binds_load before the first reload, since the labels are read from what
    // this opens.
    void (*open)(LauncherModel *m);
    // Takes the player counted from 1, already checked to be in 1..LM_PLAYERS; the implementations
    // subtract 1 to get the row.
    void (*reload)(LauncherModel *m, int player);
    // The player arrives unchecked, because launcher_binds_set_button tests only the model. Each
    // implementation, or the function it hands over to, must check player and button before it
    // uses them as an index.
    void (*set_button)(LauncherModel *m, int player, int button, int code);
    // Null for a console without gamepad rows of its own.
    void (*set_pad_button)(LauncherModel *m, int player, int button, int type, int index, int direction);
    // The player is already in 1..LM_PLAYERS here, so an implementation only has to refuse the
    // players its console lacks.
    bool (*reset)(LauncherModel *m, int player);
};

// In the order of Console.
constexpr ConsoleStore kStores[] = {
    {open_psx, reload_psx, set_psx_button, set_psx_pad_row, reset_psx},
    {open_n64, reload_n64_row, set_n64_button, set_n64_pad_row, reset_n64},
    {open_nes, reload_nes_row, set_nes_button, nullptr, reset_nes},
    {open_genesis, reload_genesis_row, set_genesis_button, set_genesis_pad_button, reset_genesis},
    {open_game_boy, reload_game_boy_row, set_game_boy_button, nullptr, reset_game_boy},
    {open_generic, reload_generic_row, set_generic_button, set_snes_pad_row, reset_generic},
};
// This catches a missing or surplus row but not two rows in the wrong order, which would send one
// console's calls to another's store.
static_assert(std::size(kStores) == static_cast<size_t>(Console::kGeneric) + 1, "a store for every console");

const ConsoleStore &store_of(const LauncherModel *m)
{
    return kStores[static_cast<int>(console_of(m))];
}

} // namespace

// ---- Paths ----

const char *launcher_binds_keybinds_file(void)
{
    // The pointer leads into s_layer's string and holds only until the next launcher_binds_load or
    // launcher_binds_forget; copy the text to keep it longer.
    return s_layer.keybinds_path.empty() ? nullptr : s_layer.keybinds_path.c_str();
}

void launcher_binds_psx_input_path(char *out, int cap)
{
    const char *file = launcher_binds_keybinds_file();
    // The default name matters even though the stores accept null: the sibling path needs some
    // file name to start from.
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
}

// ---- Loading and labels ----

void launcher_binds_load(LauncherModel *m, const char *config_ini_path, const char *keybinds_path)
{
    // The path is stored before anything else because the open and reload functions fetch it
    // through launcher_binds_keybinds_file. Both paths are recorded even when the model is null.
    s_layer.keybinds_path = keybinds_path ? keybinds_path : "";
    launcher_binds_register_config(config_ini_path);
    if (!m)
        return;
    store_of(m).open(m);
    launcher_binds_refresh(m);
    launcher_binds_refresh_camera(m);
    launcher_binds_load_hotkey_labels(m);
}

void launcher_binds_refresh(LauncherModel *m)
{
    // Players count from 1 and the last one is included, so every row of the model is offered to
    // the store, which skips those it does not serve.
    for (int player = 1; player <= LM_PLAYERS; ++player)
        launcher_binds_reload_player_display(m, player);
}

void launcher_binds_reload_player_display(LauncherModel *m, int player)
{
    if (!m || !in_range(player, 1, LM_PLAYERS))
        return;
    store_of(m).reload(m, player);
}

// ---- Keys ----

void launcher_binds_set_button(LauncherModel *m, int player, int button, int code)
{
    if (!m)
        return;
    store_of(m).set_button(m, player, button, code);
}

void launcher_binds_set_button_slot(LauncherModel *m, int player, int button, int slot, int code)
{
    if (!in_range(slot, 0, 1))
        return;
    // A null model gives kGeneric, which matches neither branch, so the call does nothing. The
    // same goes for every console other than the two below.
    const Console console = console_of(m);
    if (console == Console::kGameBoy && player == 1 && in_range(button, 0, KUI_GB_BUTTONS - 1)) {
        kui_gb_binds_set_slot(game_boy_file(), button, slot, code);
        reload_game_boy(m);
    }
    if (console == Console::kPsx && in_range(player, 1, LM_PLAYERS) && in_range(button, 0, kPsxButtons - 1)) {
        kui_psx_binds_set_slot(launcher_binds_keybinds_file(), player - 1, button, slot, code);
        reload_psx_keys(m, player - 1);
    }
}

void launcher_binds_set_field(LauncherModel *m, int player, int input, int slot, int kind, int code)
{
    // The console test also covers a null model, which counts as generic, so m is not dereferenced
    // below unless it is valid.
    if (console_of(m) != Console::kN64 || !in_range(player, 1, LM_PLAYERS) ||
        !in_range(input, 0, KUI_N64_INPUTS - 1))
        return;
    const bool gamepad = kind != KUI_N64_KEY && m->settings.input_source[player - 1] == kGamepadSource;
    kui_n64_binds_set(launcher_binds_keybinds_file(), gamepad ? KUI_N64_GAMEPAD : KUI_N64_KEYBOARD, input, slot,
                      kind, code);
    // The keyboard's labels are the same in every row, so a change made from one row has to be
    // shown in all of them.
    launcher_binds_refresh(m);
}

// ---- Gamepads ----

void launcher_binds_set_pad_button(LauncherModel *m, int player, int button, int type, int index, int direction)
{
    if (!m || !in_range(player, 1, LM_PLAYERS))
        return;
    // Null for the NES and the Game Boy, where a gamepad input is ignored and no label changes.
    if (const auto set = store_of(m).set_pad_button)
        set(m, player, button, type, index, direction);
}

// ---- Resets ----

void launcher_binds_reset_player(LauncherModel *m, int player)
{
    if (!m || !in_range(player, 1, LM_PLAYERS))
        return;
    // False means there is nothing to read again: either the console has no such player, or, as on
    // the N64, the reset has already refreshed every row.
    if (store_of(m).reset(m, player))
        launcher_binds_reload_player_display(m, player);
}

// ---- The NES's camera and Zapper ----

void launcher_binds_set_camera(LauncherModel *m, int action, int code)
{
    if (!nes_files(m) || !in_range(action, 0, KUI_NES_CAMERA_KEYS - 1))
        return;
    kui_nes_camera_bind_set(launcher_binds_keybinds_file(), action, code);
    set_key_label(m->camera_labels[action], kui_nes_camera_bind_get(launcher_binds_keybinds_file(), action));
}

void launcher_binds_reset_camera(LauncherModel *m)
{
    if (!nes_files(m))
        return;
    kui_nes_camera_bind_reset(launcher_binds_keybinds_file());
    launcher_binds_refresh_camera(m);
}

void launcher_binds_refresh_camera(LauncherModel *m)
{
    // launcher_binds_load calls this for every console, so leaving quietly is the normal case for
    // all but an NES whose bindings are in files.
    if (!nes_files(m))
        return;
    for (int a = 0; a < KUI_NES_CAMERA_KEYS; ++a)
        set_key_label(m->camera_labels[a], kui_nes_camera_bind_get(launcher_binds_keybinds_file(), a));
}

void launcher_binds_set_zapper(int mouse_aim, int crosshair)
{
    // Takes no model, so the switches copied into it by open_nes keep their old values after this
    // call.
    kui_nes_zapper_set(launcher_binds_keybinds_file(), mouse_aim, crosshair);
}

// ---- Labels and profile tests ----

const char *launcher_binds_scancode_label(int code)
{
    // Code 0 never reaches the name lookup. The line below also turns the name "None" and an empty
    // name into "(unbound)", so every way of having no key reads the same.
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
        // An axis always gets a label, even one SDL has no name for: index 0 with direction -1
        // gives "leftx-", an unknown index "axis-". An unknown button is shown as "(unbound)"
        // instead.
        std::snprintf(out, LM_LABEL, "%s%s", axis ? axis : "axis", direction < 0 ? "-" : "+");
        return;
    }
    set_label(out, name ? name : kUnbound);
}

const char *settings_pad_button_label(int button)
{
    const char *name = SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(button));
    if (!name)
        return "button";
    // The match is on SDL's name and not on the number: button 9 is "leftshoulder" to SDL and is
    // shown as "l1".
    for (const PadButtonName &entry : kSettingsPadNames)
        if (std::strcmp(name, entry.sdl) == 0)
            return entry.shown;
    return name;
}

int settings_pad_label(int code, char *out, size_t size)
{
    // The bases split the codes into ranges: 1..99 buttons, 100..999 axes, above 1000 chords. Code
    // 1000 itself has an empty mask, fits no branch and keeps the "(unbound)" text.
    enum { kAxisBase = 100, kChordBase = 1000, kChordText = 96 };
    char text[kChordText] = "(unbound)";
    if (code >= 1 && code < kAxisBase) {
        // Buttons are stored plus one so that 0 can mean unbound: code 1 is button 0, shown as
        // "a", and code 10 is button 9, shown as "l1".
        std::snprintf(text, sizeof text, "%s", settings_pad_button_label(code - 1));
    } else if (code >= kAxisBase && code < kChordBase) {
        // Each axis takes two codes: 104 and 105 both give axis 2, "rightx". Since the base is
        // even, the parity of the whole code gives the direction, so 104 is "rightx-" and 105 is
        // "rightx+".
        const int axis = (code - kAxisBase) / 2;
        const char *name = SDL_GameControllerGetStringForAxis(static_cast<SDL_GameControllerAxis>(axis));
        std::snprintf(text, sizeof text, "%s%s", name ? name : "axis", code % 2 ? "+" : "-");
    } else if (code > kChordBase) {
        const unsigned mask = static_cast<unsigned>(code - kChordBase);
        // The default text has to go first, as the loop appends and uses an empty text to tell
        // that no separator is due. Code 1009 has mask 9, bits 0 and 3, and becomes "a + y".
        text[0] = '\0';
        for (int bit = 0; bit < 32; ++bit)
            if (mask & (1u << bit))
                lm_appendf(text, sizeof text, "%s%s", text[0] ? " + " : "", settings_pad_button_label(bit));
    }
    // The result is the full length of the label, which can be size or more when out was too small
    // and the text was cut.
    return std::snprintf(out, size, "%s", text);
}

const char *settings_key_label(int code)
{
    // The range is checked before the cast, so negative and too large codes never reach SDL. It
    // answers with an empty string for a scancode without a name, which the next line turns into
    // "(unbound)".
    const char *name = code > 0 && code < SDL_NUM_SCANCODES ? SDL_GetScancodeName(static_cast<SDL_Scancode>(code)) : "";
    return name && name[0] ? name : kUnbound;
}

const int *launcher_binds_active_kb_index(const LauncherModel *m, int *count)
{
    const bool gba = id_is(m, "gba");
    // The count may be left out, but a caller that walks the table needs it, as the two tables
    // differ in length and have no end mark.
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
    // Both ids lead to the same store in kConsoleIds, so an id added there for the Game Boy has to
    // be added here too.
    return id_is(m, "gb") || id_is(m, "gbc") ? 1 : 0;
}
