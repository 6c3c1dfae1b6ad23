// The players' input sources, pad types, deadzones and mouse options, the
// capture of key and gamepad bindings with the PS1 map-all sequence, and
// the small name tables of the controller and hotkey pages.
#include "launcher_model.h"
#include "lm_text.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

// Edits the input part of a LauncherModel on behalf of the pages: sources, pad types, deadzones,
// mouse and motion options, and bindings. A binding is captured in two calls that meet in
// m->capture: a begin function records the target and whether a key or a gamepad input is awaited,
// then a set-captured function stores the input through captured_binding. Storing does not end the
// capture, so the caller follows with a cancel, or with the map-all advance, which moves to the
// next button. Button bindings go to the player in m->config_player at the moment of storing. The
// name and label lookups at the end change nothing in the model.
enum { kSourceNone = 0, kSourceKeyboard = 1, kSourceGamepad = 2 };
// launcher_model_set_pad_mode compares with kPadDigital by order, so analog must stay the smaller
// value.
enum { kPadAnalog = 1, kPadDigital = 2 };

// Offset of the chord form of a shortcut binding. Plain bindings are button + 1 and reach 32 at
// most, so the two forms cannot collide.
constexpr int kChordBase = 1000;
// Indexed by button number, so the order here must match the button indexes used for bindings.
constexpr const char *kButtonNames[] = {"Up", "Down", "Left", "Right", "A",     "B",
                                        "X",  "Y",    "L",    "R",     "Start", "Select"};
// Indexed by hotkey number. The array has a fixed size: a surplus name fails to compile, but a
// shorter list would compile and leave null entries that name_at hands out as they are.
constexpr const char *kHotkeyNames[LM_HOTKEYS] = {
    "Fullscreen",       "Reset",       "Pause",           "Pause (dimmed)",      "Fast-forward",
    "Window bigger",    "Window smaller", "Volume up",     "Volume down",         "FPS readout",
    "Toggle renderer",  "Solar level up", "Solar level down", "Resume live solar", "Rewind",
    "Save states menu", "Open launcher", "Fast-forward toggle", "Quick save",      "Quick load",
};
// Indexed by the kSource values. launcher_model_player_src_label reads it without a range check
// and relies on having clamped the source first.
constexpr const char *kSourceNames[] = {"None", "Keyboard", "Gamepad"};

// Pairs an error code with the sentence shown for it. Codes are compared whole and
// case-sensitively.
struct RelayError {
    const char *code;
    const char *message;
};
constexpr RelayError kRelayErrors[] = {
    {"ice_not_connected",
     "Couldn't start: not every player has a connection to the host yet. Wait for each seat to show connected, "
     "remove anyone stuck, and press Play again. Spectators can't join a match carried by the host."},
    {"host_relay_unproven", "Couldn't start through the host: a guest hasn't proven it can reach you. Wait for "
                            "every seat to show connected, then press Play again."},
    {"host_relay_spectators",
     "A match carried by the host can't include spectators. Remove them and press Play again."},
};
// Kept out of kRelayErrors because its text depends on the caller's flag as well as on the code.
constexpr const char *kRelayUnavailableCode = "relay_unavailable";
constexpr const char *kRelayUnavailableNoConnection =
    "Couldn't start through the host. A guest has no connection to you yet. Wait for each seat to show connected "
    "and remove any spectators.";
constexpr const char *kRelayUnavailableUnreachable =
    "Couldn't start through the host. A guest can't reach your port, or no public endpoint was found. Check port "
    "forwarding/UPnP and remove any spectators.";

// An out-of-range player is moved to the nearest valid one and not refused: -1 edits player 0, and
// LM_PLAYERS edits the last player. The result can index the per-player arrays directly.
int player_index(int player)
{
    return lm_clamp(player, 0, LM_PLAYERS - 1);
}

// A true result also guarantees a profile and a non-empty table, which is_pad_type_id relies on.
bool has_pad_type_table(const LauncherModel *m)
{
    return m->profile && m->profile->pad_types && m->profile->pad_type_count > 0;
}

// Without a pad-type table of the profile, a keyboard player plays the
// d-pad and a gamepad player the analog pad, when players choose types.
void apply_pad_type_rule(LauncherModel *m, int player)
{
    if (!m->offers.player_pad_types || has_pad_type_table(m))
        return;
    // A player without a source keeps the pad type already set.
    const int source = m->settings.input_source[player];
    if (source == kSourceKeyboard)
        m->settings.pad_type[player] = kPadDigital;
    else if (source == kSourceGamepad)
        m->settings.pad_type[player] = kPadAnalog;
}

void forget_gamepad(LauncherModel *m, int player)
{
    // Clears the model's view and the saved settings together, so a name cannot outlive its GUID.
    // A saved device of 0 means none, because real devices are stored as index + 1.
    m->gamepad_index[player] = 0;
    m->gamepad_name[player][0] = '\0';
    m->settings.gamepad_device[player] = 0;
    std::memset(m->settings.gamepad_guid[player], 0, sizeof m->settings.gamepad_guid[player]);
}

// Players 1 and 2 hold the pad types the other players share.
int32_t &shared_pad_type(LauncherModel *m, int player)
{
    // The player with index 2 reads and writes entry 1, so changing that player's pad type changes
    // it for index 1 as well.
    return m->settings.pad_type[player <= 0 ? 0 : 1];
}

// Dereferences the profile unchecked; call it only after has_pad_type_table has returned true.
bool is_pad_type_id(const LauncherModel *m, int id)
{
    for (int i = 0; i < m->profile->pad_type_count; ++i)
        if (m->profile->pad_types[i].id == id)
            return true;
    return false;
}

// Starts a capture of a button for the pages' input loop; the other
// captures end.
void start_capture(LauncherModel *m, int button, int slot, bool gamepad)
{
    LauncherCapture &c = m->capture;
    c.active = 1;
    c.target = button;
    c.slot = slot;
    c.mouse_buttons_allowed = 1;
    c.gamepad = gamepad ? 1 : 0;
    // Clearing assist matters because captured_binding would otherwise take the button number for
    // an assist action. The map_all fields are left alone, since the map-all sequence starts its
    // own steps through this function.
    c.camera_active = c.assist = c.hotkey_active = 0;
}

// The open player binds gamepad inputs when a known gamepad is its source.
bool map_all_binds_gamepad(const LauncherModel *m)
{
    const int player = player_index(m->config_player);
    // The GUID is required too: a player set to gamepad whose GUID is empty is asked for keys.
    return m->settings.input_source[player] == kSourceGamepad && m->settings.gamepad_guid[player][0];
}

// Starts the capture for the current step. The source is looked up again at each step, so a change
// of source in mid-sequence takes effect from the next button. map_all_step must already be a
// valid index into kPsxGamepadBindOrder, which turns the step into a button number.
void capture_map_all_step(LauncherModel *m)
{
    LauncherCapture &c = m->capture;
    const bool gamepad = map_all_binds_gamepad(m);
    c.map_all_gamepad = gamepad ? 1 : 0;
    const int button = kPsxGamepadBindOrder[c.map_all_step];
    if (button < system_profile_button_limit(m->profile))
        start_capture(m, button, 0, gamepad);
}

// The binding a capture fills, or null when its target has none.
int32_t *captured_binding(LauncherModel *m, bool gamepad)
{
    const LauncherCapture &c = m->capture;
    // The kind of input must match the kind awaited: a key pressed during a gamepad capture gets
    // null here and is dropped.
    if (!c.active || (c.gamepad != 0) != gamepad || c.target < 0)
        return nullptr;
    KestalLauncherCSettings &s = m->settings;
    // Assist bindings are one set for the whole model, so no player is involved.
    if (c.assist)
        return c.target < m->assists.count ? &(gamepad ? s.assist_pads : s.assist_keys)[c.target] : nullptr;
    const int player = player_index(m->config_player);
    // The limit is that of the player's current pad type, checked when the input arrives. With a
    // type of 14 buttons, targets 0 to 13 are stored and target 14 is dropped.
    if (c.target >= launcher_model_active_button_count(m, player))
        return nullptr;
    return &(gamepad ? s.pad_binds : s.key_binds)[player][c.target];
}

// N is deduced from the table, so the bound follows when names are added. An index outside it
// gives an empty string, not null.
template <size_t N> const char *name_at(const char *const (&names)[N], int index)
{
    return index >= 0 && index < static_cast<int>(N) ? names[index] : "";
}

} // namespace

// ---- Sources and pads ----

int launcher_model_cycle_player_src(LauncherModel *m, int player)
{
    // Worked out before the null check, so the caller gets a valid player index even without a
    // model.
    const int p = player_index(player);
    if (!m)
        return p;
    int32_t &source = m->settings.input_source[p];
    // Steps None, Keyboard, Gamepad and back to None. Clamping comes first so that a stray stored
    // value still lands in the ring: 7 becomes 2, and then 0. The remembered gamepad is not
    // touched, so it is still there when the cycle returns to Gamepad.
    source = (lm_clamp(source, kSourceNone, kSourceGamepad) + 1) % 3;
    apply_pad_type_rule(m, p);
    return p;
}

void launcher_model_set_source(LauncherModel *m, int player, int source, int device_index, const char *name,
                               const char *guid)
{
    if (!m)
        return;
    const int p = player_index(player);
    m->settings.input_source[p] = lm_clamp(source, kSourceNone, kSourceGamepad);
    // The old gamepad is dropped for whichever source is chosen, so a switch to the keyboard
    // leaves no GUID behind. The new details must therefore be written after this call.
    forget_gamepad(m, p);
    if (m->settings.input_source[p] == kSourceGamepad) {
        launcher_model_set_gamepad_instance(m, p, device_index);
        lm_copy(m->gamepad_name[p], name ? name : "Gamepad");
        lm_copy(m->settings.gamepad_guid[p], guid);
    }
    // Comes last because the rule reads the source stored above.
    apply_pad_type_rule(m, p);
}

void launcher_model_set_gamepad_instance(LauncherModel *m, int player, int device_index)
{
    if (!m)
        return;
    const int p = player_index(player);
    m->gamepad_index[p] = device_index;
    // Saved one higher so that 0 can mean no device: index 0 is stored as 1, and -1 as 0.
    // INT32_MAX is turned into 0 as well, since adding one would overflow.
    m->settings.gamepad_device[p] = device_index >= 0 && device_index < INT32_MAX ? device_index + 1 : 0;
}

// Player 1 is put on the keyboard whether the mouse is switched on or off, because the mouse works
// as an addition to the keyboard source. The player's gamepad is forgotten in both cases.
void launcher_model_set_mouse_source(LauncherModel *m, int on)
{
    if (!m || !m->offers.mouse)
        return;
    m->settings.input_source[0] = kSourceKeyboard;
    forget_gamepad(m, 0);
    apply_pad_type_rule(m, 0);
    m->settings.keyboard_mouse_p1 = on ? 1 : 0;
}

void launcher_model_set_mouse_sensitivity(LauncherModel *m, float value)
{
    // NaN has to be refused explicitly: its comparisons are all false, so std::clamp would pass it
    // through into the settings. Infinities need no test, as they clamp to a limit.
    if (m && !std::isnan(value))
        m->settings.mouse_sensitivity = std::clamp(value, 0.01f, 0.5f);
}

void launcher_model_toggle_mouse_invert_x(LauncherModel *m)
{
    if (m)
        lm_flip(m->settings.mouse_invert_x);
}

void launcher_model_toggle_mouse_invert_y(LauncherModel *m)
{
    if (m)
        lm_flip(m->settings.mouse_invert_y);
}

void launcher_model_set_mouse_bind(LauncherModel *m, int index, int button)
{
    // Any negative button is stored as -1, so there is a single value for no button.
    if (m && index >= 0 && index < 3)
        m->settings.mouse_buttons[index] = button < 0 ? -1 : button;
}

void launcher_model_set_gyro_sensitivity(LauncherModel *m, float value)
{
    if (m && m->offers.motion_sensor && !std::isnan(value))
        m->settings.motion_sensitivity = std::clamp(value, 0.25f, 4.0f);
}

// Which modes are accepted depends on the profile and the source. With a pad-type table, only its
// ids count. Without one, a keyboard player can choose only digital, and other requests are
// ignored. Any other player gets analog for modes below 2 and digital from 2 up, so 0 is stored as
// 1 and 5 as 2.
void launcher_model_set_pad_mode(LauncherModel *m, int player, int mode)
{
    if (!m || !m->offers.player_pad_types)
        return;
    if (has_pad_type_table(m)) {
        if (is_pad_type_id(m, mode))
            shared_pad_type(m, player) = mode;
        return;
    }
    if (m->settings.input_source[player_index(player)] == kSourceKeyboard) {
        if (mode == kPadDigital)
            shared_pad_type(m, player) = mode;
        return;
    }
    shared_pad_type(m, player) = mode < kPadDigital ? kPadAnalog : kPadDigital;
}

// Reads the same shared entry that shared_pad_type writes, so the two must keep the same mapping.
// Without a model the result is 0.
int launcher_model_pad_mode(const LauncherModel *m, int player)
{
    return m ? m->settings.pad_type[player_index(player) == 0 ? 0 : 1] : 0;
}

int launcher_model_active_button_count(const LauncherModel *m, int player)
{
    const SystemProfile *p = m ? m->profile : nullptr;
    if (!p)
        return system_profile_button_limit(nullptr);
    // The profile's own count holds unless the table lists the current pad type; the first
    // matching entry then replaces it.
    int count = p->button_count;
    const int type = launcher_model_pad_mode(m, player);
    for (int i = 0; p->pad_types && i < p->pad_type_count; ++i)
        if (p->pad_types[i].id == type) {
            count = p->pad_types[i].button_count;
            break;
        }
    return lm_clamp(count, 0, LM_BUTTONS);
}

int launcher_model_deadzone_delta(LauncherModel *m, int player, int delta)
{
    if (!m)
        return 0;
    int32_t &deadzone = m->settings.deadzone_pct[player_index(player)];
    // The sum is formed in long long so that an extreme delta cannot overflow before the clamp.
    // For example, 90 with a delta of 20 gives 100.
    deadzone = static_cast<int32_t>(std::clamp(static_cast<long long>(deadzone) + delta, 0LL, 100LL));
    return deadzone;
}

void launcher_model_set_deadzone(LauncherModel *m, int player, int value)
{
    if (m)
        m->settings.deadzone_pct[player_index(player)] = lm_clamp(value, 0, 100);
}

// ---- Skipping the launcher ----

void launcher_model_request_skip_toggle(LauncherModel *m)
{
    if (!m)
        return;
    // Switching the option off takes effect at once. Switching it on only raises the question; the
    // setting stays 0 until launcher_model_skip_confirm.
    if (m->settings.skip_launcher)
        m->settings.skip_launcher = 0;
    else
        m->confirm_skip_launcher = 1;
}

void launcher_model_skip_confirm(LauncherModel *m)
{
    if (!m)
        return;
    m->settings.skip_launcher = 1;
    m->confirm_skip_launcher = 0;
}

void launcher_model_skip_cancel(LauncherModel *m)
{
    if (m)
        m->confirm_skip_launcher = 0;
}

// ---- Capture ----

int launcher_model_begin_capture_slot(LauncherModel *m, int button, int slot)
{
    // The limit is returned even when nothing was started, so a result says how many buttons there
    // are, not that a capture began.
    const int count = system_profile_button_limit(m ? m->profile : nullptr);
    if (m && button >= 0 && button < count)
        start_capture(m, button, slot == 1 ? 1 : 0, false);
    return count;
}

int launcher_model_begin_capture(LauncherModel *m, int button)
{
    return launcher_model_begin_capture_slot(m, button, 0);
}

// An out-of-range button does not start a capture but can redirect a running one. If a key capture
// of button 4 is active, a call with -1 makes it wait for a gamepad input for the same button 4.
int launcher_model_begin_pad_capture(LauncherModel *m, int button)
{
    const int count = system_profile_button_limit(m ? m->profile : nullptr);
    if (!m)
        return count;
    if (button >= 0 && button < count)
        start_capture(m, button, 0, true);
    else if (m->capture.active)
        m->capture.gamepad = 1;
    return count;
}

void launcher_model_begin_map_all(LauncherModel *m)
{
    if (!m || !system_profile_is_psx(m->profile))
        return;
    LauncherCapture &c = m->capture;
    c.map_all = 1;
    c.map_all_step = 0;
    c.map_all_gamepad = 0;
    // The first step accepts input at once; waiting for release matters only between two steps.
    c.wait_release = 0;
    if (m->profile->button_count >= 1)
        capture_map_all_step(m);
}

void launcher_model_map_all_advance(LauncherModel *m)
{
    if (!m || !m->capture.map_all)
        return;
    LauncherCapture &c = m->capture;
    // The step still points at the button just handled, so the sequence ends when no further step
    // would fit. Clearing active here makes captured_binding drop later inputs.
    if (c.map_all_step + 1 >= LM_BUTTONS) {
        c.map_all = c.map_all_gamepad = 0;
        c.active = c.gamepad = c.wait_release = 0;
        c.map_all_step = 0;
        return;
    }
    // Must precede the call below, which reads the step to pick its button.
    ++c.map_all_step;
    capture_map_all_step(m);
    // The button just bound may still be held: the next gamepad capture
    // waits until the pad is let go.
    c.wait_release = c.map_all_gamepad;
}

// Here target is an assist action and not a button. The assist flag tells captured_binding to use
// the assist arrays, and the bound is the number of actions on offer.
void launcher_model_begin_assist_capture(LauncherModel *m, int action, int gamepad)
{
    if (!m || action < 0 || action >= m->assists.count)
        return;
    LauncherCapture &c = m->capture;
    c.active = 1;
    c.assist = 1;
    c.hotkey_active = c.camera_active = 0;
    c.gamepad = gamepad ? 1 : 0;
    c.target = action;
    c.slot = 0;
}

// Without a matching capture the key is ignored. The capture remains active after the store, so
// another key would overwrite this one until the caller cancels or advances.
void launcher_model_set_captured_key(LauncherModel *m, int key)
{
    if (int32_t *binding = m ? captured_binding(m, false) : nullptr)
        *binding = key;
}

void launcher_model_set_captured_pad(LauncherModel *m, int input)
{
    if (int32_t *binding = m ? captured_binding(m, true) : nullptr)
        *binding = input;
}

// Encodes a gamepad button for an assist action, with 0 for no binding. An ordinary action gets
// button + 1, so button 3 becomes 4. The direct shortcut gets the chord form, 1000 plus the
// button's bit, so button 3 becomes 1008.
int launcher_model_assist_pad_button_capture_binding(const LauncherModel *m, int action, int button)
{
    if (button < 0 || button >= 32)
        return 0;
    // A negative direct_shortcut is ruled out on its own, or an action of -1 would match it.
    if (!m || action != m->direct_shortcut || m->direct_shortcut < 0)
        return button + 1;
    // The chord form keeps the button's bit above 1000; bit 31 would not
    // fit in the binding.
    const long long chord = kChordBase + (1LL << button);
    // Button 30 gives 1073742824, which fits; button 31 gives 2147484648, which exceeds INT32_MAX
    // and yields 0.
    return chord <= INT32_MAX ? static_cast<int>(chord) : 0;
}

void launcher_model_reset_player_bindings(LauncherModel *m, int player)
{
    // Without has_defaults the stored defaults are not used, and the player's bindings stay as
    // they are.
    if (!m || !m->offers.binding_reset || !m->has_defaults)
        return;
    const int p = player_index(player);
    std::copy(std::begin(m->defaults.key_binds[p]), std::end(m->defaults.key_binds[p]), m->settings.key_binds[p]);
    std::copy(std::begin(m->defaults.pad_binds[p]), std::end(m->defaults.pad_binds[p]), m->settings.pad_binds[p]);
}

void launcher_model_reset_assist_bindings(LauncherModel *m)
{
    if (!m)
        return;
    // Whole arrays are copied, including entries beyond the current number of assist actions.
    std::copy(std::begin(m->assist_key_defaults), std::end(m->assist_key_defaults), m->settings.assist_keys);
    std::copy(std::begin(m->assist_pad_defaults), std::end(m->assist_pad_defaults), m->settings.assist_pads);
}

void launcher_model_set_fast_forward_speed(LauncherModel *m, double times)
{
    // A scale below 1 is refused because it divides the limits below.
    if (!m || !std::isfinite(times) || m->fast_forward_scale < 1)
        return;
    const double scale = m->fast_forward_scale;
    const double low = m->fast_forward_min / scale, high = m->fast_forward_max / scale;
    // The setting is a whole number of units, with scale units to one times. With a scale of 2 and
    // limits of 2 and 16, a request of 2.5 is stored as 5 and a request of 20 as 16. The minimum
    // must not exceed the maximum, as std::clamp requires.
    const long units = std::lround(std::clamp(times, low, high) * scale);
    // Clamped again as integers, so rounding in the divisions above cannot push the result past a
    // limit.
    m->settings.fast_forward_speed = lm_clamp(static_cast<int>(units), m->fast_forward_min, m->fast_forward_max);
}

void launcher_model_set_fast_forward_mode(LauncherModel *m, int mode)
{
    if (m)
        m->settings.fast_forward_mode = mode ? 1 : 0;
}

void launcher_model_toggle_assist_tools(LauncherModel *m)
{
    if (m)
        m->settings.assist_tools_enabled = m->settings.assist_tools_enabled ? 0 : 1;
}

void launcher_model_cancel_capture(LauncherModel *m)
{
    if (!m)
        return;
    LauncherCapture &c = m->capture;
    // Ends button and assist captures and the map-all sequence. Hotkey and camera captures have
    // their own cancel functions. The old target stays in place, but captured_binding ignores it
    // while active is 0.
    c.active = c.gamepad = c.assist = c.map_all = c.map_all_gamepad = c.wait_release = 0;
    c.map_all_step = 0;
}

void launcher_model_begin_hk_capture(LauncherModel *m, int index)
{
    if (!m || index < 0 || index >= LM_HOTKEYS)
        return;
    LauncherCapture &c = m->capture;
    // With active at 0, captured_binding returns null, so the key meant for the hotkey cannot also
    // overwrite a button binding.
    c.active = c.camera_active = 0;
    c.hotkey_active = 1;
    c.hotkey = index;
}

void launcher_model_cancel_hk_capture(LauncherModel *m)
{
    if (m)
        m->capture.hotkey_active = 0;
}

void launcher_model_begin_camera_capture(LauncherModel *m, int index)
{
    if (!m || index < 0 || index >= LM_CAMERA_ACTIONS)
        return;
    LauncherCapture &c = m->capture;
    // Ends a button or hotkey capture, so one key press has a single destination.
    c.active = c.gamepad = c.hotkey_active = 0;
    c.camera_active = 1;
    c.camera_key = index;
}

void launcher_model_cancel_camera_capture(LauncherModel *m)
{
    if (m)
        m->capture.camera_active = 0;
}

const char *launcher_model_player_src_label(const LauncherModel *m, int player)
{
    // Shared by all calls: a gamepad label is valid only until the next gamepad label is built, so
    // two players' labels must not be held at once.
    static char label[64];
    if (!m)
        return kSourceNames[0];
    const int p = player_index(player);
    const KestalLauncherCSettings &s = m->settings;
    const int source = lm_clamp(s.input_source[p], kSourceNone, kSourceGamepad);
    if (source == kSourceKeyboard && p == 0 && m->offers.mouse && s.keyboard_mouse_p1)
        return "Keyboard + Mouse";
    if (source == kSourceGamepad) {
        const char *name = m->gamepad_name[p];
        // The plain name "Gamepad" is the placeholder of launcher_model_set_source and tells the
        // player nothing, so the GUID is preferred to it. With no GUID either, the source name is
        // shown.
        if (name[0] && std::strcmp(name, "Gamepad") != 0) {
            lm_copy(label, name);
            return label;
        }
        if (s.gamepad_guid[p][0]) {
            const char *guid = s.gamepad_guid[p];
            // strnlen bounds the read to the field, so a GUID that fills it without a terminator
            // is not read past its end.
            std::snprintf(label, sizeof label, "%.*s", static_cast<int>(strnlen(guid, sizeof s.gamepad_guid[p])), guid);
            return label;
        }
    }
    return kSourceNames[source];
}

// ---- Name tables ----

const char *launcher_button_name(int index)
{
    return name_at(kButtonNames, index);
}

const char *launcher_hotkey_name(int index)
{
    return name_at(kHotkeyNames, index);
}

// Null means there is no text for the code, so callers need a fallback of their own for unknown,
// empty or null codes.
const char *launcher_model_relay_error_text(const char *code, int flag)
{
    if (!code || !*code)
        return nullptr;
    for (const RelayError &e : kRelayErrors)
        if (std::strcmp(code, e.code) == 0)
            return e.message;
    // A non-zero flag selects the text about a guest without a connection, zero the one about an
    // unreachable port.
    if (std::strcmp(code, kRelayUnavailableCode) == 0)
        return flag ? kRelayUnavailableNoConnection : kRelayUnavailableUnreachable;
    return nullptr;
}

