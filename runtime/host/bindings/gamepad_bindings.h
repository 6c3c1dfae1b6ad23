// Gamepad bindings: which SDL gamepad sources press each of the emulated
// pad's 24 inputs, the text form of a source list as input.ini writes it,
// the active-low pad word and the DualShock stick bytes of a gamepad,
// steering-wheel detection by name, the gamepad shortcuts of the host
// hotkeys, and player 1's input record with its closing. Main thread only.
#pragma once
#include "binding_files.h"
#include "jogcon_ffb.h"

#include <SDL.h>

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

// One gamepad input that can press a pad input. SDL numbering: buttons 0
// south .. 14 d-pad right, axes 0 left x .. 5 right trigger.
enum ControllerSourceKind : int32_t {
    kSourceButton = 1,       // SDL gamepad button `index` held
    kSourceAxisPositive = 2, // axis `index` above +threshold
    kSourceAxisNegative = 3, // axis `index` below -threshold
};

struct ControllerSource {
    int32_t kind = 0;
    int32_t index = 0;
    bool operator==(const ControllerSource &) const = default;
};

// One pad input: the pad-word bit it clears while pressed (0 for the stick
// directions), its input.ini key, its sources in written order, and the
// d-pad bit it also presses while the emulated pad is digital.
struct PsxButtonMap {
    uint16_t pad_bit = 0;
    const char *name = "";
    std::vector<ControllerSource> sources;
    uint16_t digital_bit = 0;
};

constexpr int kPadInputCount = 24;
using ControllerMap = std::array<PsxButtonMap, kPadInputCount>;

// The map in use, per-device maps keyed by lower-cased SDL GUID text, and
// the stick dead zone on the 0..32767 axis scale.
extern ControllerMap controller_map;
extern std::unordered_map<std::string, ControllerMap> controller_maps_by_guid;
extern int controller_deadzone;

// The 24 inputs with their names and bits and no sources, in table order.
ControllerMap controller_map_unbound();

// Player 1's host input device.
struct PlayerInput {
    int32_t mode = 0;          // 0 none, 1 keyboard, 2 gamepad
    char device_guid[40] = {}; // SDL GUID text of the chosen gamepad; empty: any
    int32_t pad_mode = 1;      // 1 analog (DualShock), 2 digital
    int32_t deadzone = 3277;   // below 1: controller_deadzone
    SDL_GameController *gamepad = nullptr;
    int32_t instance_id = -1;
    int32_t remembered_instance_id = -1; // preferred when reopening
    uint8_t rumble_small = 0; // latched while the presenter runs a motor;
    uint8_t rumble_large = 0; // cleared when a pad is opened
    bool is_wheel = false;
    PsxJogconHaptic haptic;
    PsxJogconFfb ffb_last;             // the last force-feedback command
    bool ffb_active = false;           // force feedback is playing
    bool haptic_open_attempted = false; // the presenter opens the haptic device once
};

// Only player 1 has a host device.
extern PlayerInput g_players[1];

// Bit per hotkey action (0 rewind, 1 save-state menu, 2 fast forward,
// 3 fast-forward toggle) that lets a one-button chord fire without Back.
extern uint32_t g_direct_shortcut_allowed;
// SDL buttons that player 1's hotkey shortcuts hold now; the pad ignores them.
extern uint32_t g_p1_claimed_buttons;

// Parses a comma-separated source list ("a, dpup, lefttrigger, leftx-").
// Unknown words, "none", "disabled" and empty pieces add nothing.
std::vector<ControllerSource> parse_source_list(const std::string &text);
// The pieces of a source list that name no source (neither empty nor
// "none" nor "disabled"), as written.
std::vector<std::string> unreadable_sources(const std::string &text);
// Replaces the sources of the input named exactly name; other names change nothing.
void apply_sources_to_map(ControllerMap &map, const std::string &name, const std::string &sources);
// The player's per-device map when its GUID has one, else controller_map.
const ControllerMap &controller_map_for(const PlayerInput &player);

// Whether one source is active on pad: a button held, an axis beyond the
// threshold in its direction.
bool controller_source_active(SDL_GameController *pad, const ControllerSource &source, int threshold);
// The active-low pad word of pad under map (0xFFFF without a pad). The
// threshold is controller_deadzone when not above 0. In analog mode the
// stick axes (0..3) press nothing; in digital mode a pressed input also
// clears its digital bit. Button sources below 32 whose bit is set in
// ignored do not count.
uint16_t controller_pad_buttons(const ControllerMap &map, SDL_GameController *pad, bool analog, int threshold,
                                uint32_t ignored);

// Radial dead zone `inner` with the remaining travel rescaled to start at
// `floor`; writes the two DualShock bytes (0 left/up, 128 centre, 255
// right/down).
void psx_stick_to_dualshock(int16_t x, int16_t y, int inner, int floor, uint8_t *out_x, uint8_t *out_y);

// ---- Stick routines ----
// The entry named name, or null.
const PsxButtonMap *controller_map_find(const ControllerMap &map, const char *name);
// Whether the four direction entries are bound to exactly the stick's own
// axes: up y-, down y+, left x-, right x+.
bool controller_stick_is_natural(const ControllerMap &map, const char *const directions[4], int x_axis, int y_axis);
// A stick built from the four direction entries: x 0 for left then 255 for
// right, y 0 for up then 255 for down; 128 when none is active.
void controller_emulate_stick(const ControllerMap &map, const char *const directions[4], SDL_GameController *pad,
                              int threshold, uint8_t *out_x, uint8_t *out_y);

// 1 when the device name marks a steering wheel, else 0.
int psx_controller_name_is_wheel(const char *name);

// 1 while the shortcut code of the hotkey action is held on player 1's
// gamepad: 1..26 Back + button (code - 1); 100..111 Back + axis
// (code - 100) / 2 past +16000 (odd) or -16000 (even); above 1000 every
// button of the bit mask (code - 1000) at once, a one-button mask also
// needing Back unless the action may fire directly; 0 otherwise.
int hotkey_shortcut_down(int action, int code);

// Releases the player's force feedback, rumble and gamepad.
void close_player(PlayerInput &player);
