// Pad sampling into SIO port 1 (see pad_sampling.h).
#include "pad_sampling.h"

#include "input_config.h"
#include "pad_readers.h"
#include "core/base/hook_table.h"
#include "core/base/psx_env.h"
#include "devices/sio/sio_pad.h"
#include "host/bindings/input_hooks.h"
#include "host/bindings/keybinds.h"
#include "host/bindings/local_mouse.h"
#include "host/netplay/netplay.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

PsxModControllerPolicy g_mod_controller_policy[kPadPolicyPorts] = {};
int g_mod_controller_mode_override[kPadPolicyPorts] = {-1};

namespace {

constexpr uint16_t kStart = 0x0008, kUp = 0x0010, kRight = 0x0020, kDown = 0x0040, kLeft = 0x0080;
constexpr uint16_t kDpad = kUp | kRight | kDown | kLeft;
constexpr uint32_t kQuerySize = sizeof(PsxControllerPolicyQuery);
static_assert(kQuerySize == 48);
constexpr int kAnalog = 1, kDigital = 2;
constexpr uint8_t kCentre = 0x80;
constexpr uint8_t kSnapLow = 105, kSnapHigh = 151;

struct PadSamplingState {
    bool port2_driven;   // port 2 follows an override word
    int hold_count;      // words PSX_HOLD_PADS gave (0..2)
    uint16_t hold_words[2];
};

PadSamplingState s_pads = {};
// Forgotten with the other PSX_ switches, so that PSX_HOLD_PADS is read again.
PsxEnvSwitch s_hold_read = PSX_ENV_SWITCH("PSX_HOLD_PADS", PSX_ENV_SET_NOT_ZERO);

const PadSioHooks kSioPort = {
    .set_buttons = sio_set_pad_state_slot,
    .set_sticks = sio_set_pad_sticks,
    .set_negcon = sio_set_pad_negcon,
    .request_type = sio_request_pad_type,
    .set_type = sio_set_pad_type,
    .set_config_capable = sio_set_pad_config_capable,
    .set_connected = sio_set_pad_connected,
    .connected = sio_get_pad_connected,
    .on_multitap = sio_pad_on_multitap,
    .multitap_analog = sio_get_multitap_analog,
    .buttons = sio_get_pad_buttons_slot,
};

bool pressed(int word, uint16_t bits)
{
    return (word & bits) != bits;
}

void centre(uint8_t axes[4])
{
    std::fill(axes, axes + 4, kCentre);
}

void neutral_input(PsxNetPad *pad)
{
    pad->buttons = 0xFFFF;
    centre(pad->axes);
}

const PlayerInput *player_for(int slot)
{
    return slot == 0 ? &g_players[0] : nullptr;
}

bool multitap_digital(int slot)
{
    return g_pad_sio.on_multitap(slot) && !g_pad_sio.multitap_analog();
}

uint8_t pad_kind(const PlayerInput &p, int mode)
{
    return p.is_wheel ? SIO_PAD_JOGCON : mode == kAnalog ? SIO_PAD_ANALOG : SIO_PAD_DIGITAL;
}

// ---- Gamepads of the development any-input switch ----
template <class Test> bool any_dev_gamepad(Test &&test)
{
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
        if (SDL_GameController *pad = dev_gamepad_at(i); pad && test(pad))
            return true;
    return false;
}

// A connected gamepad's word under its own map.
uint16_t dev_gamepad_word(SDL_GameController *pad, bool analog)
{
    PlayerInput other; // a record that only names the pad's GUID
    SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(SDL_GameControllerGetJoystick(pad)), other.device_guid,
                              sizeof other.device_guid);
    return controller_pad_buttons(controller_map_for(other), pad, analog, controller_deadzone, 0);
}

bool left_stick_past(SDL_GameController *pad, int threshold)
{
    const double x = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTX);
    const double y = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTY);
    return std::hypot(x, y) > threshold;
}

// ---- The player's own devices ----
SDL_GameController *own_gamepad(const PlayerInput *p, const PadSources &sources)
{
    return sources.own_device && p && p->mode == 2 ? p->gamepad : nullptr;
}

// The word of the player's own device alone.
int device_word(const PlayerInput &p, const uint8_t *keys, int player, bool analog, uint32_t ignored)
{
    if (p.mode == 2)
        return controller_pad_buttons(controller_map_for(p), p.gamepad, analog, p.deadzone, ignored);
    if (p.mode == 1)
        return psx_keybinds_pad_word(keys, player);
    return 0xFFFF;
}

uint32_t claimed_buttons(int slot)
{
    return slot == 0 ? g_p1_claimed_buttons : 0;
}

// The own device's word ANDed with the keyboard's and, with the
// development switch, with every connected gamepad's.
uint16_t live_buttons(const PlayerInput &p, const uint8_t *keys, int slot, bool analog, bool any_input)
{
    int word = device_word(p, keys, slot + 1, analog, claimed_buttons(slot));
    word &= psx_keybinds_pad_word(keys, slot + 1);
    if (any_input)
        any_dev_gamepad([&](SDL_GameController *pad) {
            word &= dev_gamepad_word(pad, analog);
            return false;
        });
    return static_cast<uint16_t>(word);
}

// ---- The policy ----
bool stick_active(const PadSources &sources, const PlayerInput *p)
{
    if (SDL_GameController *pad = own_gamepad(p, sources); pad && left_stick_past(pad, player_threshold(*p)))
        return true;
    return sources.any_gamepad &&
           any_dev_gamepad([](SDL_GameController *pad) { return left_stick_past(pad, controller_deadzone); });
}

bool dpad_active(const PadSources &sources, const PlayerInput *p, int player)
{
    if (SDL_GameController *pad = own_gamepad(p, sources))
        if (pressed(controller_pad_buttons(controller_map_for(*p), pad, true, p->deadzone, 0), kDpad))
            return true;
    if (sources.any_gamepad &&
        any_dev_gamepad([](SDL_GameController *pad) { return pressed(dev_gamepad_word(pad, true), kDpad); }))
        return true;
    return sources.keyboard && psx_keybinds_dpad_active(SDL_GetKeyboardState(nullptr), player);
}

PsxControllerPolicyQuery policy_query(int player, int slot, int mode, bool stick, bool dpad, uint16_t buttons,
                                      const uint8_t axes[4])
{
    const uint32_t presented = mode == kDigital ? kDigital : kAnalog;
    return PsxControllerPolicyQuery{
        kQuerySize,
        static_cast<uint32_t>(player),
        static_cast<uint32_t>(slot),
        presented,
        presented,
        stick,
        dpad,
        buttons,
        {axes[0], axes[1], axes[2], axes[3]},
    };
}

// The policy's answer when it is 1 or 2, else the incoming mode.
int ask_policy(const PsxModControllerPolicy &policy, const PsxControllerPolicyQuery &query, int mode)
{
    const uint32_t answer = policy.callback(&query);
    if (answer == kAnalog || answer == kDigital)
        return static_cast<int>(answer);
    std::fprintf(stderr, "velmorant: mod controller policy returned invalid mode %u (player %u)\n", answer,
                 query.player);
    return mode;
}

// ---- Start diagnostics ----
bool host_start_held(const PlayerInput &p)
{
    if (p.mode == 1)
        return pressed(psx_keybinds_pad_word(SDL_GetKeyboardState(nullptr), 1), kStart);
    return p.mode == 2 && p.gamepad && SDL_GameControllerGetButton(p.gamepad, SDL_CONTROLLER_BUTTON_START);
}

void log_start_sample(uint32_t frame, uint16_t buttons)
{
    const int resolved = pressed(buttons, kStart);
    const int sio = pressed(g_pad_sio.buttons(0), kStart);
    psx_start_bisect_log("offline", frame, host_start_held(g_players[0]), resolved, resolved, sio, 0, 0, 0);
}

PsxPadExtHost host_table()
{
    return PsxPadExtHost{
        nullptr,
        pad_ext_guard_active,
        pad_ext_capture_local,
        pad_ext_source_sample,
        pad_ext_source_release,
        pad_ext_source_resolve,
        pad_ext_mouse_reset,
        pad_ext_mouse_fold,
        pad_ext_host_extras,
        pad_ext_pad_transform,
        pad_ext_host_pad,
    };
}

void sample_live_pad()
{
    const uint32_t frame = psx_start_consumer_offline_frame();
    const PsxPadExtHost table = host_table();
    PsxNetPad pad;
    if (!pad_ext_resolve(&table, 0, &pad))
        return;
    psx_pad_apply_to_sio(0, &pad);
    g_pad_input.selfcheck_note_pad(0, pad.buttons, pad.axes, pad.type);
    psx_start_consumer_note(0, frame, pad.buttons);
    if (psx_start_bisect_enabled())
        log_start_sample(frame, pad.buttons);
}

void low_bytes(const PSXModControllerState &state, uint8_t axes[4])
{
    const uint32_t values[4] = {state.lx, state.ly, state.rx, state.ry};
    for (int i = 0; i < 4; ++i)
        axes[i] = static_cast<uint8_t>(values[i]);
}

// A mod source in connected mode: its sticks, the player's pad mode (or the
// mod's forced mode) through the policy.
void resolve_connected_source(const PSXModControllerState &state, bool guard, PsxNetPad *pad)
{
    const PlayerInput &p = g_players[0];
    low_bytes(state, pad->axes);
    pad->local = 1;
    const bool tap_digital = multitap_digital(0);
    int mode = tap_digital ? kDigital : p.pad_mode;
    if (g_mod_controller_mode_override[0] > 0 && !tap_digital)
        mode = g_mod_controller_mode_override[0];
    const PadSources sources = {p.mode != 0, true, dev_any_input_enabled()};
    const int chosen =
        controller_policy_resolve_mode(0, 1, state.analog ? mode : kDigital, sources, &p, pad->buttons, pad->axes);
    const bool analog = state.analog && !tap_digital && chosen == kAnalog;
    pad->type = analog ? SIO_PAD_ANALOG : SIO_PAD_DIGITAL;
    if (!analog)
        centre(pad->axes);
    if (guard)
        neutral_input(pad);
    const PsxModControllerPolicy *policy = controller_policy_for(0);
    g_pad_sio.set_connected(0, 1);
    g_pad_sio.set_config_capable(0, policy ? policy->config_capable : (state.analog && mode != kDigital));
}

} // namespace

uint16_t player_menu_pad_word()
{
    return static_cast<uint16_t>(
        device_word(g_players[0], SDL_GetKeyboardState(nullptr), 1, true, claimed_buttons(0)));
}

PadSioHooks g_pad_sio = kSioPort;

void pad_sio_hooks_install(const PadSioHooks *hooks)
{
    psx_hook_table_add(g_pad_sio, kSioPort, hooks);
}

const PsxModControllerPolicy *controller_policy_for(int slot)
{
    if (slot < 0 || slot >= kPadPolicyPorts || !g_mod_controller_policy[slot].callback)
        return nullptr;
    return &g_mod_controller_policy[slot];
}

int controller_policy_resolve_mode(int slot, int player, int mode, PadSources sources, const PlayerInput *record,
                                   uint16_t buttons, const uint8_t axes[4])
{
    const PsxModControllerPolicy *policy = controller_policy_for(slot);
    if (!policy)
        return mode;
    const bool stick = stick_active(sources, record);
    const bool dpad = dpad_active(sources, record, player);
    return ask_policy(*policy, policy_query(player, slot, mode, stick, dpad, buttons, axes), mode);
}

int capture_pad_slot_view(int slot, PsxNetPad *pad, bool neutral, bool force_sticks)
{
    if (!pad)
        return 0;
    const bool ui_capture = g_pad_input.host_ui_capture_active() != 0;
    *pad = PsxNetPad{};
    const bool any_input = slot == 0 && dev_any_input_enabled();
    const PlayerInput *p = player_for(slot);
    if (!p || (!any_input && p->mode == 0))
        return 0;
    const PadSources sources = {p->mode != 0, true, any_input};
    const int mode = multitap_digital(slot) ? kDigital : p->pad_mode;
    const bool policy = controller_policy_for(slot) != nullptr;
    if (mode == kAnalog || p->is_wheel || force_sticks || policy)
        pad_sticks_for(*p, slot + 1, pad->axes);
    const uint8_t *keys = SDL_GetKeyboardState(nullptr);
    const uint16_t policy_word =
        policy ? static_cast<uint16_t>(device_word(*p, keys, slot + 1, true, claimed_buttons(slot))) : 0xFFFF;
    const int chosen = controller_policy_resolve_mode(slot, slot + 1, mode, sources, p, policy_word, pad->axes);
    pad->type = pad_kind(*p, chosen);
    pad->local = 1;
    if (neutral || ui_capture) {
        neutral_input(pad);
        return 1;
    }
    const bool analog = force_sticks || p->is_wheel || chosen == kAnalog;
    pad->buttons = live_buttons(*p, keys, slot, analog, any_input);
    if (force_sticks || chosen == kAnalog) {
        psx_keybinds_sticks(keys, slot + 1, pad->axes);
        if (any_input)
            dev_any_controller_sticks(pad->axes);
    } else if (!p->is_wheel) {
        centre(pad->axes);
    }
    if (g_pad_input.host_ui_capture_active())
        neutral_input(pad);
    return 1;
}

void psx_pad_apply_to_sio(int port, const PsxNetPad *pad)
{
    if (port != 0 || !pad)
        return;
    if (multitap_digital(0))
        g_pad_sio.set_config_capable(0, 0);
    g_pad_sio.set_buttons(0, pad->buttons);
    const uint8_t *a = pad->axes;
    if (pad->type == SIO_PAD_NEGCON) {
        g_pad_sio.set_sticks(0, a[0], kCentre, kCentre, kCentre);
        g_pad_sio.set_negcon(0, a[2], a[3], a[1]);
    } else {
        g_pad_sio.set_sticks(0, a[0], a[1], a[2], a[3]);
        g_pad_sio.set_negcon(0, 0, 0, 0);
    }
    g_pad_sio.request_type(0, pad->type < 4 ? int{pad->type} : int{SIO_PAD_DIGITAL});
}

void apply_input_override_to_sio(int word)
{
    const PlayerInput &p = g_players[0];
    const uint16_t buttons = static_cast<uint16_t>(word);
    g_pad_sio.set_buttons(0, buttons);
    int mode = p.mode == 0 && dev_any_input_enabled() ? kAnalog : p.pad_mode;
    uint8_t axes[4] = {kCentre, kCentre, kCentre, kCentre};
    if (const PsxModControllerPolicy *policy = controller_policy_for(0))
        mode = ask_policy(*policy, policy_query(1, 0, mode, false, pressed(buttons, kDpad), buttons, axes), mode);
    if (mode == kAnalog) {
        axes[0] = pressed(buttons, kRight) ? 255 : pressed(buttons, kLeft) ? 0 : kCentre;
        axes[1] = pressed(buttons, kDown) ? 255 : pressed(buttons, kUp) ? 0 : kCentre;
    }
    g_pad_sio.set_sticks(0, axes[0], axes[1], axes[2], axes[3]);
    const uint8_t type = pad_kind(p, mode);
    g_pad_sio.request_type(0, type);
    g_pad_input.selfcheck_note_pad(0, buttons, axes, type);
}

void pad_sampling_reset()
{
    s_pads = {};
    s_hold_read.state = -1;
}

void apply_input_override_port2(int word)
{
    if (word < 0) {
        if (s_pads.port2_driven)
            g_pad_sio.set_buttons(1, 0xFFFF);
        s_pads.port2_driven = false;
        return;
    }
    s_pads.port2_driven = true;
    if (!g_pad_sio.connected(1)) {
        g_pad_sio.set_type(1, SIO_PAD_DIGITAL, kCentre, kCentre, kCentre, kCentre);
        g_pad_sio.set_connected(1, 1);
    }
    g_pad_sio.set_buttons(1, static_cast<uint16_t>(word));
}

void sample_pad_into_sio(int override_word)
{
    if (override_word < 0) {
        int mash = 0;
        if (!g_pad_input.selfcheck_mash_override(&mash)) {
            sample_live_pad();
            return;
        }
        override_word = mash;
    }
    psx_local_mouse_reset();
    apply_input_override_to_sio(override_word);
}

int env_pad_hold_parse(const char *text, uint16_t words[2])
{
    words[0] = words[1] = 0xFFFF;
    if (!text)
        return 0;
    char *end = nullptr;
    const unsigned long first = std::strtoul(text, &end, 16);
    if (end == text)
        return 0;
    words[0] = static_cast<uint16_t>(first);
    if (*end != ',')
        return 1;
    const char *second_text = end + 1;
    const unsigned long second = std::strtoul(second_text, &end, 16);
    if (end == second_text)
        return 1;
    words[1] = static_cast<uint16_t>(second);
    return 2;
}

void env_pad_hold_apply()
{
    if (s_hold_read.state < 0) {
        psx_env_switch(&s_hold_read);
        s_pads.hold_count = env_pad_hold_parse(psx_env_text("PSX_HOLD_PADS"), s_pads.hold_words);
        if (s_pads.hold_count > 0)
            std::printf("velmorant: PSX_HOLD_PADS %d port(s)\n", s_pads.hold_count);
    }
    if (s_pads.hold_count >= 1)
        g_pad_sio.set_buttons(0, s_pads.hold_words[0]);
    if (s_pads.hold_count == 2) {
        g_pad_sio.set_connected(1, 1);
        g_pad_sio.set_buttons(1, s_pads.hold_words[1]);
    }
}

void psx_netplay_normalize_pad(PsxNetPad *pad)
{
    if (!pad)
        return;
    pad->local = 1;
    if (pad->type > SIO_PAD_NEGCON)
        pad->type = SIO_PAD_DIGITAL;
    const auto snap = [](uint8_t &v) {
        if (v >= kSnapLow && v <= kSnapHigh)
            v = kCentre;
    };
    if (pad->type == SIO_PAD_DIGITAL)
        centre(pad->axes);
    else if (pad->type == SIO_PAD_NEGCON)
        snap(pad->axes[0]);
    else
        std::for_each(pad->axes, pad->axes + 4, snap);
}

// ---- Host callbacks of the resolver ----
int pad_ext_guard_active(void *, int)
{
    return g_pad_input.savestate_input_guard_active() != 0 ? 1 : 0;
}

int pad_ext_capture_local(void *, int port, PsxNetPad *pad, int guard)
{
    return capture_pad_slot_view(port, pad, guard != 0, false);
}

int pad_ext_source_sample(void *, int port, PSXModControllerState *state, int *released)
{
    return mod_controller_source_sample(port, state, released);
}

void pad_ext_source_release(void *, int port, PsxNetPad *pad)
{
    if (!pad)
        return;
    *pad = PsxNetPad{};
    pad->local = 1;
    const PlayerInput *p = player_for(port);
    if (!p)
        return;
    const int mode = multitap_digital(port) ? kDigital : p->pad_mode;
    const PsxModControllerPolicy *policy = controller_policy_for(port);
    const int presented = policy ? policy->initial_mode : mode;
    g_pad_sio.set_connected(port, p->mode != 0 || (port == 0 && dev_any_input_enabled()));
    g_pad_sio.set_config_capable(port, policy ? policy->config_capable : (mode != kDigital || p->is_wheel));
    pad->type = presented == kAnalog ? SIO_PAD_ANALOG : SIO_PAD_DIGITAL;
}

void pad_ext_source_resolve(void *, int port, const PSXModControllerState *state, int guard, PsxNetPad *pad)
{
    if (!state || !pad)
        return;
    if (port == 0 && mod_controller_source_connected(port)) {
        resolve_connected_source(*state, guard != 0, pad);
        return;
    }
    // The mod source alone drives the port. The pad stays plugged in, so
    // that the guest reads the source even without a local device.
    pad->buttons = static_cast<uint16_t>(state->buttons);
    low_bytes(*state, pad->axes);
    pad->type = state->analog ? SIO_PAD_ANALOG : SIO_PAD_DIGITAL;
    pad->local = 0;
    g_pad_sio.set_connected(port, 1);
}

void pad_ext_mouse_reset(void *, int)
{
    psx_local_mouse_reset();
}

void pad_ext_mouse_fold(void *, int, int local, int type, uint16_t buttons, uint8_t *x, uint8_t *y)
{
    psx_local_mouse_pad(local != 0, type != 0, buttons, x, y);
}

uint8_t pad_trigger_byte(int16_t value)
{
    if (value <= 0)
        return 0;
    return static_cast<uint8_t>((int32_t{value} * 510 + 32767) / 65534);
}

void pad_ext_host_extras(void *, int port, uint32_t *flags, uint32_t *left, uint32_t *right)
{
    uint32_t f = 0, l = 0, r = 0;
    const PlayerInput &p = g_players[0];
    if (port == 0 && p.mode == 2 && p.gamepad) {
        f = 1;
        if (SDL_GameControllerHasAxis(p.gamepad, SDL_CONTROLLER_AXIS_TRIGGERLEFT)) {
            f |= 2;
            l = pad_trigger_byte(SDL_GameControllerGetAxis(p.gamepad, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
        }
        if (SDL_GameControllerHasAxis(p.gamepad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT)) {
            f |= 4;
            r = pad_trigger_byte(SDL_GameControllerGetAxis(p.gamepad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
        }
    }
    if (flags)
        *flags = f;
    if (left)
        *left = l;
    if (right)
        *right = r;
}

int pad_ext_pad_transform(void *, int port, const PSXModPadFrame *frame, const PSXModPadOutput *previous,
                          PSXModPadOutput *out)
{
    return mod_pad_transform_run(port, frame, previous, out);
}

int pad_ext_host_pad(void *, int port, uint16_t *buttons, uint8_t axes[4])
{
    PsxNetPad pad;
    if (port != 0 || !buttons || !axes || !capture_pad_slot_view(0, &pad, false, true))
        return 0;
    *buttons = pad.buttons;
    std::copy(pad.axes, pad.axes + 4, axes);
    return 1;
}
