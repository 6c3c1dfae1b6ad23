// Player 1's input put on SIO port 1 once per guest vblank: the local
// devices (gamepad or steering wheel, keyboard, with PSX_DEV_INPUT every
// connected gamepad) captured into one pad frame, resolved through the mod
// runtime's pad-extension resolver with this file's host callbacks, the
// local mouse folded in, and applied to the port; or a fixed button word
// from the debug server or the self-check in place of live input. A mod's
// controller presentation policy may choose between analog and digital.
// Also the port-2 override, the PSX_HOLD_PADS test switch and the
// canonical form of a netplay pad frame. Main thread only.
#pragma once
#include "host/bindings/gamepad_bindings.h"
#include "mods/pad_ext.h"

#include <cstdint>

// ---- Controller presentation policy ----
// The sources that may influence a player's pad mode.
struct PadSources {
    bool own_device;
    bool keyboard;
    bool any_gamepad; // the development any-input switch, port 1 only
};

extern "C" {
// What a mod's controller presentation policy is asked (48 bytes).
typedef struct PsxControllerPolicyQuery {
    uint32_t struct_size; // 48
    uint32_t player;      // 1-based
    uint32_t slot;        // 0-based
    uint32_t mode;        // 2 digital, else 1 analog
    uint32_t requested_mode;
    uint32_t stick_active; // a left stick pushed past its threshold
    uint32_t dpad_active;  // a d-pad input held
    uint32_t buttons;      // active low
    uint32_t axes[4];
} PsxControllerPolicyQuery;

// A registered policy: its callback answers 1 (analog) or 2 (digital).
typedef struct PsxModControllerPolicy {
    uint32_t (*callback)(const PsxControllerPolicyQuery *query);
    int initial_mode; // 1 or 2
    int config_capable;
} PsxModControllerPolicy;
}

constexpr int kPadPolicyPorts = 1;
// Per port: the mod's policy (no callback: none) and its forced mode
// (-1 none, 1 analog, 2 digital); both set by the mod host interface and
// reset at each session start.
extern PsxModControllerPolicy g_mod_controller_policy[kPadPolicyPorts];
extern int g_mod_controller_mode_override[kPadPolicyPorts];

// The port's registered policy, or null.
const PsxModControllerPolicy *controller_policy_for(int slot);
// The mode (1 or 2) the port's policy chooses for the player, else the
// incoming mode; an answer other than 1 or 2 is reported on standard error
// and ignored.
int controller_policy_resolve_mode(int slot, int player, int mode, PadSources sources, const PlayerInput *record,
                                   uint16_t buttons, const uint8_t axes[4]);

// ---- Sampling ----
// Fills pad from the slot's local devices (only slot 0 has any): neutral
// input with the pad's kind while `neutral` is set or a mod UI captures
// input; sticks read in digital mode too with force_sticks or a wheel.
// 0 when pad is null or the player has no input device.
int capture_pad_slot_view(int slot, PsxNetPad *pad, bool neutral, bool force_sticks);
// Player 1's active-low button word from its own device alone, for the
// host's menus: a gamepad through its map without the buttons claimed by
// shortcuts (its sticks press nothing), the keyboard through its bindings,
// else nothing held.
uint16_t player_menu_pad_word();
// Port 1's input for this vblank: live input when override is negative
// (unless the self-check supplies a mashed word), else the override word.
void sample_pad_into_sio(int override_word);
// Applies a pad frame to SIO port index 0; other ports and null are ignored.
void psx_pad_apply_to_sio(int port, const PsxNetPad *pad);
// Places a fixed button word on port 1; in analog mode the d-pad of the
// word drives the left stick.
void apply_input_override_to_sio(int word);
// Drives port 2 with a word (>= 0) or releases it once (< 0).
void apply_input_override_port2(int word);
// Port 2 not driven by an override and PSX_HOLD_PADS read again when next
// asked for.
void pad_sampling_reset();
// PSX_HOLD_PADS ("%x,%x", read on first use): holds port 1's word, and
// asks port 2 for the second.
void env_pad_hold_apply();
// The number of words in a PSX_HOLD_PADS text (0..2), filled into words
// (both 0xFFFF unless parsed).
int env_pad_hold_parse(const char *text, uint16_t words[2]);
// A pad frame received for netplay in canonical form; null is ignored.
void psx_netplay_normalize_pad(PsxNetPad *pad);

// ---- The host callbacks of the pad-extension resolver ----
int pad_ext_guard_active(void *user, int port);
int pad_ext_capture_local(void *user, int port, PsxNetPad *pad, int guard);
int pad_ext_source_sample(void *user, int port, PSXModControllerState *state, int *released);
void pad_ext_source_release(void *user, int port, PsxNetPad *pad);
void pad_ext_source_resolve(void *user, int port, const PSXModControllerState *state, int guard, PsxNetPad *pad);
void pad_ext_mouse_reset(void *user, int port);
void pad_ext_mouse_fold(void *user, int port, int local, int type, uint16_t buttons, uint8_t *x, uint8_t *y);
void pad_ext_host_extras(void *user, int port, uint32_t *flags, uint32_t *left, uint32_t *right);
int pad_ext_pad_transform(void *user, int port, const PSXModPadFrame *frame, const PSXModPadOutput *previous,
                          PSXModPadOutput *out);
int pad_ext_host_pad(void *user, int port, uint16_t *buttons, uint8_t axes[4]);
// A trigger axis value as a byte: 0 and below give 0, 32767 gives 255.
uint8_t pad_trigger_byte(int16_t value);

// ---- The SIO port as pad sampling drives it ----
// Every port request of this file goes through this table, so that a test
// can record the requests (port 2's among them, which the SIO port of this
// build ignores) in place of the port.
struct PadSioHooks {
    void (*set_buttons)(int slot, uint16_t buttons);
    void (*set_sticks)(int slot, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry);
    void (*set_negcon)(int slot, uint8_t i, uint8_t ii, uint8_t l);
    void (*request_type)(int slot, int type);
    void (*set_type)(int slot, int type, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry);
    void (*set_config_capable)(int slot, int capable);
    void (*set_connected)(int slot, int connected);
    int (*connected)(int slot);
    int (*on_multitap)(int slot);
    int (*multitap_analog)(void);
    uint16_t (*buttons)(int slot);
};
extern PadSioHooks g_pad_sio;
// Takes over every non-null entry; null puts the SIO port back.
void pad_sio_hooks_install(const PadSioHooks *hooks);
