// The capture routing (see capture_routing.h). Its rules, first match wins:
// Escape, Backspace, a camera capture, a hotkey capture, an assist capture
// from a gamepad, a gamepad capture, a keyboard and mouse capture.
#include "capture_routing.h"

#include "launcher_binds.h"
#include "launcher_ini.h"
#include "launcher_model.h"
#include "system_profile.h"
#include "core/base/text_compare.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

enum { kGamepadSource = 2 };

constexpr int kAxisThreshold = 20000;
constexpr int kPadAxisBase = 100;
constexpr int kPadChordBase = 1000;
constexpr int kMouseBase = 512;
constexpr int kMouseButtons = 5;
constexpr int kFirstModifier = SDL_SCANCODE_LCTRL, kLastModifier = SDL_SCANCODE_RGUI;
constexpr int kSticks = 4;                  // axes below are the two sticks
constexpr int kStickFirst = 16, kStickLast = 23; // the PS1's stick directions
constexpr int kDpadUp = SDL_CONTROLLER_BUTTON_DPAD_UP, kDpadRight = SDL_CONTROLLER_BUTTON_DPAD_RIGHT;
// The d-pad button each PS1 d-pad button (0..3) takes.
constexpr int kExpect[] = {SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_CONTROLLER_BUTTON_DPAD_DOWN,
                           SDL_CONTROLLER_BUTTON_DPAD_LEFT, SDL_CONTROLLER_BUTTON_DPAD_RIGHT};

struct RoutingState {
    LauncherGamepadInfo pads[LAUNCHER_GAMEPAD_SLOTS];
    int count = 0;
};
RoutingState s_routing;

// The player's gamepad: its instance id when known.
struct Controller {
    bool known = false;
    uint32_t id = 0;
};

int player_of(const LauncherModel *m)
{
    return std::clamp(m->config_player, 0, LM_PLAYERS - 1);
}

bool is_psx(const LauncherModel *m)
{
    return system_profile_is_psx(m->profile);
}

bool host_owned(const LauncherModel *m)
{
    return m->offers.binding_reset != 0;
}

// Captured values go to the settings record instead of a binding file.
bool settings_bound(const LauncherModel *m)
{
    return host_owned(m) && !is_psx(m);
}

// A captured key goes to the settings record rather than a binding file.
bool keys_to_settings(const LauncherModel *m)
{
    return host_owned(m) && (!is_psx(m) || m->capture.assist);
}

bool two_key_slots(const LauncherModel *m)
{
    return system_profile_key_slots(m->profile) >= 2;
}

// The row's instance id; for a row that has none (in SDL2 the first
// gamepad's id is 0 too), the connected gamepad with the row's GUID.
Controller player_controller(const LauncherModel *m)
{
    const int p = player_of(m);
    if (m->gamepad_index[p] != 0)
        return {true, static_cast<uint32_t>(m->gamepad_index[p])};
    char guid[sizeof m->settings.gamepad_guid[p]];
    launcher_ini_copy_text(guid, sizeof guid, m->settings.gamepad_guid[p]);
    if (m->settings.input_source[p] != kGamepadSource || !guid[0])
        return {};
    for (int i = 0; i < s_routing.count; ++i)
        if (text_same_guid(guid, s_routing.pads[i].guid))
            return {true, s_routing.pads[i].id};
    return {};
}

// After a stored value: the next button of a map-all, else the end.
void finish(LauncherModel *m)
{
    if (m->capture.map_all)
        launcher_model_map_all_advance(m);
    else
        launcher_model_cancel_capture(m);
}

bool key_down(const SDL_Event &e)
{
    return e.type == SDL_KEYDOWN;
}

bool gamepad_event(const SDL_Event &e)
{
    return e.type == SDL_CONTROLLERAXISMOTION || e.type == SDL_CONTROLLERBUTTONDOWN ||
           e.type == SDL_CONTROLLERBUTTONUP;
}

uint32_t gamepad_of(const SDL_Event &e)
{
    return static_cast<uint32_t>(e.type == SDL_CONTROLLERAXISMOTION ? e.caxis.which : e.cbutton.which);
}

bool far_enough(const SDL_Event &e)
{
    return e.type == SDL_CONTROLLERAXISMOTION && std::abs(static_cast<int>(e.caxis.value)) >= kAxisThreshold;
}

int axis_code(int axis, bool positive)
{
    return kPadAxisBase + 2 * axis + (positive ? 1 : 0);
}

// A key code (0 clears) into the captured slot of the player's store.
void store_key(LauncherModel *m, int code)
{
    const LauncherCapture &c = m->capture;
    const int player = player_of(m) + 1;
    if (!two_key_slots(m))
        launcher_binds_set_button(m, player, c.target, code);
    else if (launcher_binds_is_n64_profile(m))
        launcher_binds_set_field(m, player, c.target, c.slot, code ? 1 : 0, code ? code : -1);
    else
        launcher_binds_set_button_slot(m, player, c.target, c.slot, code);
}

bool capture_running(const LauncherModel *m)
{
    return m && (m->capture.active || m->capture.hotkey_active || m->capture.camera_active);
}

void cancel_all(LauncherModel *m)
{
    launcher_model_cancel_capture(m);
    launcher_model_cancel_hk_capture(m);
    launcher_model_cancel_camera_capture(m);
}

void clear_binding(LauncherModel *m)
{
    const LauncherCapture &c = m->capture;
    if (c.camera_active) {
        launcher_binds_set_camera(m, c.camera_key, 0);
        launcher_model_cancel_camera_capture(m);
        return;
    }
    if (c.hotkey_active) {
        launcher_binds_set_hotkey(m, c.hotkey, 0, 0);
        launcher_model_cancel_hk_capture(m);
        return;
    }
    const bool to_settings = settings_bound(m) || c.assist;
    if (c.gamepad) {
        if (to_settings)
            launcher_model_set_captured_pad(m, 0);
        else
            launcher_binds_set_pad_button(m, player_of(m) + 1, c.target, 0, 0, 0);
    } else if (to_settings) {
        launcher_model_set_captured_key(m, 0);
    } else {
        store_key(m, 0);
    }
    finish(m);
}

void route_camera(LauncherModel *m, const SDL_Event &e)
{
    if (!key_down(e))
        return;
    launcher_binds_set_camera(m, m->capture.camera_key, e.key.keysym.scancode);
    launcher_model_cancel_camera_capture(m);
}

// A modifier alone is no hotkey: it waits for the key it modifies.
void route_hotkey(LauncherModel *m, const SDL_Event &e)
{
    const int scancode = e.key.keysym.scancode;
    if (!key_down(e) || (scancode >= kFirstModifier && scancode <= kLastModifier))
        return;
    launcher_binds_set_hotkey(m, m->capture.hotkey, e.key.keysym.sym, e.key.keysym.mod);
    launcher_model_cancel_hk_capture(m);
}

// An assist action takes an axis, one button or a chord of buttons held
// together; Select alone waits for a second button.
void route_assist_pad(LauncherModel *m, const SDL_Event &e)
{
    if (far_enough(e)) {
        launcher_model_set_captured_pad(m, axis_code(e.caxis.axis, e.caxis.value > 0));
        launcher_model_cancel_capture(m);
        return;
    }
    if (e.type != SDL_CONTROLLERBUTTONDOWN || e.cbutton.button >= 32)
        return;
    const int button = e.cbutton.button;
    const uint32_t mask = launcher_input_gamepad_button_mask(gamepad_of(e)) | (1u << button);
    if (std::popcount(mask) >= 2) {
        launcher_model_set_captured_pad(m, static_cast<int>(kPadChordBase + static_cast<int64_t>(mask)));
        launcher_model_cancel_capture(m);
        return;
    }
    if (std::strcmp(settings_pad_button_label(button), "select") == 0)
        return;
    launcher_model_set_captured_pad(m, launcher_model_assist_pad_button_capture_binding(m, m->capture.target, button));
    launcher_model_cancel_capture(m);
}

// Whether a gamepad event comes from the gamepad the capture listens to.
bool from_player_gamepad(const LauncherModel *m, const SDL_Event &e)
{
    const Controller controller = player_controller(m);
    if (controller.known)
        return gamepad_of(e) == controller.id;
    return !is_psx(m) && !launcher_binds_is_n64_profile(m);
}

// The PS1's d-pad buttons take their own d-pad direction only, the other
// buttons no d-pad direction, and only the stick directions the sticks.
bool psx_accepts_button(int target, int button)
{
    if (target >= 0 && target < 4)
        return button == kExpect[target];
    return button < kDpadUp || button > kDpadRight;
}

bool psx_accepts_axis(int target, int axis)
{
    return axis >= kSticks || (target >= kStickFirst && target <= kStickLast);
}

void route_gamepad(LauncherModel *m, const SDL_Event &e)
{
    LauncherCapture &c = m->capture;
    if (!from_player_gamepad(m, e))
        return;
    if (c.wait_release) {
        if (launcher_input_gamepad_at_rest(gamepad_of(e)))
            c.wait_release = 0;
        return;
    }
    const int player = player_of(m) + 1;
    if (far_enough(e)) {
        const int axis = e.caxis.axis;
        const bool positive = e.caxis.value >= 0;
        if (is_psx(m) && !psx_accepts_axis(c.target, axis))
            return;
        if (settings_bound(m))
            launcher_model_set_captured_pad(m, axis_code(axis, positive));
        else
            launcher_binds_set_pad_button(m, player, c.target, 2, axis, positive ? 1 : -1);
        finish(m);
        return;
    }
    if (e.type != SDL_CONTROLLERBUTTONDOWN)
        return;
    const int button = e.cbutton.button;
    if (is_psx(m) && !psx_accepts_button(c.target, button))
        return;
    if (settings_bound(m))
        launcher_model_set_captured_pad(m, button + 1);
    else
        launcher_binds_set_pad_button(m, player, c.target, 1, button, 0);
    finish(m);
}

// A mouse button completes a key capture only where keys have two slots,
// and only into a binding file: the settings record and the assist
// actions hold keys alone.
void route_mouse(LauncherModel *m, const SDL_Event &e)
{
    const LauncherCapture &c = m->capture;
    const int button = e.button.button;
    if (!two_key_slots(m) || !c.mouse_buttons_allowed || button < 1 || button > kMouseButtons || c.assist ||
        keys_to_settings(m))
        return;
    launcher_binds_set_button_slot(m, player_of(m) + 1, c.target, c.slot, kMouseBase + button);
    finish(m);
}

void route_keyboard(LauncherModel *m, const SDL_Event &e)
{
    if (e.type == SDL_MOUSEBUTTONDOWN) {
        route_mouse(m, e);
        return;
    }
    if (!key_down(e) || (e.key.repeat && m->capture.map_all))
        return;
    const int scancode = e.key.keysym.scancode;
    if (keys_to_settings(m))
        launcher_model_set_captured_key(m, scancode);
    else
        store_key(m, scancode);
    finish(m);
}

} // namespace

void launcher_capture_route_event(LauncherModel *m, const SDL_Event &e)
{
    if (!capture_running(m))
        return;
    const LauncherCapture &c = m->capture;
    if (key_down(e) && e.key.keysym.sym == SDLK_ESCAPE) {
        cancel_all(m);
        return;
    }
    if (key_down(e) && e.key.keysym.sym == SDLK_BACKSPACE && !e.key.repeat) {
        clear_binding(m);
        return;
    }
    if (c.camera_active) {
        route_camera(m, e);
        return;
    }
    if (!c.active) {
        route_hotkey(m, e);
        return;
    }
    if (c.gamepad) {
        if (!gamepad_event(e))
            return;
        if (host_owned(m) && c.assist)
            route_assist_pad(m, e);
        else
            route_gamepad(m, e);
        return;
    }
    route_keyboard(m, e);
}

void launcher_capture_poll(LauncherModel *m, const LauncherGamepadInfo *pads, int count)
{
    s_routing.count = pads ? std::clamp(count, 0, static_cast<int>(LAUNCHER_GAMEPAD_SLOTS)) : 0;
    std::copy(pads, pads + s_routing.count, s_routing.pads);
    if (!m)
        return;
    LauncherCapture &c = m->capture;
    if (!c.active || !c.gamepad || c.assist)
        return;
    const Controller controller = player_controller(m);
    if (!controller.known)
        return;
    if (c.wait_release && launcher_input_gamepad_at_rest(controller.id))
        c.wait_release = 0;
    if (c.wait_release || c.target < 0 || c.target >= 4 || !is_psx(m))
        return;
    const int expected = kExpect[c.target];
    if (launcher_input_gamepad_button_mask(controller.id) & (1u << expected)) {
        launcher_binds_set_pad_button(m, player_of(m) + 1, c.target, 1, expected, 0);
        finish(m);
    }
}

void launcher_capture_forget(void)
{
    s_routing = RoutingState{};
}
