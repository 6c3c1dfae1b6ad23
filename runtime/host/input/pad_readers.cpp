// Local pad readers for mods and the developer input switch (see pad_readers.h).
#include "pad_readers.h"

#include "pad_sampling.h"
#include "config/ascii_text.h"
#include "core/base/psx_env.h"
#include "core/bus/psx_mod_memory.h"
#include "core/time/video_timing.h"
#include "host/bindings/input_hooks.h"
#include "host/bindings/keybinds.h"
#include "host/bindings/local_mouse.h"
#include "host/common/host_message.h"
#include "host/common/host_settings.h"
#include "host/netplay/netplay.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t kReaderSize = sizeof(PSXModDigitalPadReader);
static_assert(kReaderSize == 152);
constexpr int kButtons = 16;
constexpr uint32_t kMaxPressesBetweenReads = 4;

const char *const kLeftStick[4] = {"ls_up", "ls_down", "ls_left", "ls_right"};
const char *const kRightStick[4] = {"rs_up", "rs_down", "rs_left", "rs_right"};

void centre(uint8_t out[4])
{
    std::fill(out, out + 4, uint8_t{0x80});
}

// One stick into two bytes: its own axes when bound to them, else built
// from its four direction bindings.
void read_stick(const ControllerMap &map, const char *const directions[4], int x_axis, SDL_GameController *pad,
                int threshold, uint8_t out[2])
{
    const int y_axis = x_axis + 1;
    if (!controller_stick_is_natural(map, directions, x_axis, y_axis)) {
        controller_emulate_stick(map, directions, pad, threshold, &out[0], &out[1]);
        return;
    }
    const int16_t x = SDL_GameControllerGetAxis(pad, static_cast<SDL_GameControllerAxis>(x_axis));
    const int16_t y = SDL_GameControllerGetAxis(pad, static_cast<SDL_GameControllerAxis>(y_axis));
    psx_stick_to_dualshock(x, y, threshold, controller_anti_deadzone, &out[0], &out[1]);
}

void clear_reader(PSXModDigitalPadReader *reader)
{
    std::memset(reader, 0, sizeof *reader);
    reader->size = kReaderSize;
}

void arm_reader(PSXModDigitalPadReader *reader, const SioPadHistory &pad, uint16_t initial_mask, uint64_t frame)
{
    clear_reader(reader);
    reader->pad_generation = pad.generation;
    std::copy(pad.presses, pad.presses + kButtons, reader->counters);
    reader->frame = frame;
    reader->last_mask = initial_mask;
    reader->valid = 1;
}

// Whether every button's new presses fit the reader's pending counts.
bool presses_trackable(const PSXModDigitalPadReader *reader, const SioPadHistory &pad)
{
    for (int i = 0; i < kButtons; ++i) {
        const uint32_t delta = pad.presses[i] - reader->counters[i];
        if (delta > kMaxPressesBetweenReads || reader->pending[i] + delta > kMaxPressesBetweenReads)
            return false;
    }
    return true;
}

// The next frame's mask: a pending press shows after one released frame.
uint32_t advance_reader(PSXModDigitalPadReader *reader, const SioPadHistory &pad)
{
    uint32_t mask = 0;
    for (int i = 0; i < kButtons; ++i) {
        reader->pending[i] += pad.presses[i] - reader->counters[i];
        reader->counters[i] = pad.presses[i];
        const uint32_t bit = 1u << i;
        const bool held = (pad.pressed & bit) != 0;
        bool report;
        if (reader->last_mask & bit) {
            report = held && reader->pending[i] == 0;
        } else if (reader->pending[i] > 0) {
            --reader->pending[i];
            report = true;
        } else {
            report = held;
        }
        if (report)
            mask |= bit;
    }
    return mask;
}

// Everything the digital reader needs to own port 0's input alone.
bool digital_reader_may_read(int port)
{
    return port == 0 && g_offline_pad_count != 0 && pad_ext_live(pad_input_blocking(false)) &&
           !psx_local_mouse_installed() && !sio_get_multitap() &&
           !g_pad_input.mod_controller_source_present(0) && g_pad_input.mod_pad_transform_initial_type(0) < 0 &&
           !controller_policy_for(0) && g_mod_controller_mode_override[0] < 0;
}

} // namespace

int player_threshold(const PlayerInput &player)
{
    return player.deadzone >= 1 ? player.deadzone : controller_deadzone;
}

int digital_pad_reader_read(PSXModDigitalPadReader *reader, const SioPadHistory &pad, uint16_t initial_mask,
                            uint64_t frame, uint32_t *out_mask)
{
    const bool following = reader->valid && reader->pad_generation == pad.generation;
    if (following && reader->frame == frame) {
        *out_mask = reader->last_mask;
        return 1;
    }
    if (following && reader->frame + 1 == frame && presses_trackable(reader, pad)) {
        reader->last_mask = advance_reader(reader, pad);
        reader->frame = frame;
        *out_mask = reader->last_mask;
        return 1;
    }
    arm_reader(reader, pad, initial_mask, frame);
    return 0;
}

PadInputBlocking pad_input_blocking(bool override_active)
{
    PadInputBlocking r{};
    r.override_active = override_active;
    r.headless = g_headless;
    r.netplay = psx_netplay_active() != 0;
    r.resimulating = psx_netplay_is_resimulating() != 0;
    r.selfcheck_locked = g_pad_input.selfcheck_input_locked() != 0;
    r.selfcheck_replay = g_pad_input.selfcheck_resim_active() != 0;
    r.render_pass = g_psx_render_pass_active != 0;
    r.savestate_menu = g_pad_input.savestate_menu_open() != 0;
    r.rewind_browser = g_pad_input.rewind_is_open() != 0;
    r.input_guard = g_pad_input.savestate_input_guard_active() != 0;
    r.host_ui_capture = g_pad_input.host_ui_capture_active() != 0;
    return r;
}

int pad_ext_live(const PadInputBlocking &r)
{
    const bool blocked = r.override_active || r.headless || r.netplay || r.resimulating || r.selfcheck_locked ||
                         r.selfcheck_replay || r.render_pass || r.savestate_menu || r.rewind_browser ||
                         r.input_guard || r.host_ui_capture;
    return blocked ? 0 : 1;
}

bool local_mouse_live(int pad_override)
{
    return pad_ext_live(pad_input_blocking(pad_override >= 0)) != 0;
}

bool dev_input_switch_on(const char *value)
{
    if (!value)
        return false;
    const std::string v = text_lower(text_trim(value));
    return v == "1" || v == "on" || v == "yes" || v == "true";
}

bool dev_any_input_enabled()
{
    // Read once; the marker is forgotten with the other PSX_ switches, so
    // the variable is read again after the environment changes.
    static PsxEnvSwitch read = PSX_ENV_SWITCH("PSX_DEV_INPUT", PSX_ENV_SET_NOT_ZERO);
    static bool on = false;
    if (read.state < 0) {
        psx_env_switch(&read);
        on = dev_input_switch_on(psx_env_text("PSX_DEV_INPUT"));
    }
    return on;
}

void pad_sticks_for(const PlayerInput &player, int player_number, uint8_t out[4])
{
    centre(out);
    if (player.mode == 1) {
        psx_keybinds_sticks(SDL_GetKeyboardState(nullptr), player_number, out);
    } else if (player.mode == 2 && player.gamepad) {
        const ControllerMap &map = controller_map_for(player);
        const int threshold = player_threshold(player);
        read_stick(map, kLeftStick, 0, player.gamepad, threshold, out);
        read_stick(map, kRightStick, 2, player.gamepad, threshold, out + 2);
    }
}

SDL_GameController *dev_gamepad_at(int index)
{
    if (!SDL_IsGameController(index))
        return nullptr;
    if (SDL_GameController *open = SDL_GameControllerFromInstanceID(SDL_JoystickGetDeviceInstanceID(index)))
        return open;
    return SDL_GameControllerOpen(index);
}

void dev_any_controller_sticks(uint8_t out[4])
{
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        SDL_GameController *pad = dev_gamepad_at(i);
        if (!pad)
            continue;
        for (int stick = 0; stick < 2; ++stick) {
            const auto axis = [&](int a) { return SDL_GameControllerGetAxis(pad, SDL_GameControllerAxis(a)); };
            uint8_t x = 0x80, y = 0x80;
            psx_stick_to_dualshock(axis(2 * stick), axis(2 * stick + 1), controller_deadzone,
                                   controller_anti_deadzone, &x, &y);
            if (x != 0x80 || y != 0x80) {
                out[2 * stick] = x;
                out[2 * stick + 1] = y;
            }
        }
    }
}

extern "C" int psx_mod_read_local_pad_sticks(int port, uint8_t out[4])
{
    if (!out)
        return 0;
    centre(out);
    if (port != 0 || psx_netplay_active() || psx_netplay_is_resimulating())
        return 0;
    // Menus, replays and injected input own the pad as they do for the
    // digital reader.
    if (!pad_ext_live(pad_input_blocking(g_pad_input.debug_input_override_active() != 0)))
        return 0;
    const PlayerInput &p = g_players[0];
    if (p.mode == 1 || (p.mode == 2 && p.gamepad)) {
        pad_sticks_for(p, 1, out);
        return 1;
    }
    if (!dev_any_input_enabled())
        return 0;
    psx_keybinds_sticks(SDL_GetKeyboardState(nullptr), 1, out);
    dev_any_controller_sticks(out);
    return 1;
}

extern "C" int psx_mod_read_digital_pad(int port, PSXModDigitalPadReader *reader, uint16_t initial_mask,
                                        uint32_t *out_mask)
{
    if (!reader || !out_mask || reader->size != kReaderSize)
        return 0;
    SioPadHistory pad{};
    const bool debug_owned = g_pad_input.debug_pad_injected_this_frame() || g_pad_input.debug_input_override_active();
    if (!debug_owned && digital_reader_may_read(port) && sio_get_resolved_digital_pad(0, &pad))
        return digital_pad_reader_read(reader, pad, initial_mask, s_frame_count, out_mask);
    clear_reader(reader);
    return 0;
}
