// The launcher's open-gamepad table over SDL2's game controller calls.
#include "launcher_gamepads.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Keeps a fixed table of open controllers in step with the devices SDL lists. A poll fills the
// caller's array, finds or opens a slot for each listed device by its instance id, and then closes
// the slots whose id was not listed. The rest and button queries look only in that table, so they
// know a controller only once a poll has opened it.
struct GamepadSlot {
    uint32_t id;
    SDL_GameController *pad; // null: free
    // Set only once SDL has accepted switching the sensor on, so closing knows whether there is
    // anything to switch off.
    int32_t gyro_enabled;
};

struct GamepadState {
    GamepadSlot slots[LAUNCHER_GAMEPAD_SLOTS];
};

GamepadState s_pads;

GamepadSlot *find_slot(uint32_t id)
{
    // The pad test matters because a freed slot is zeroed and would otherwise match instance id 0.
    for (GamepadSlot &s : s_pads.slots)
        if (s.pad && s.id == id)
            return &s;
    return nullptr;
}

void close_slot(GamepadSlot &s)
{
    if (!s.pad)
        return;
    if (s.gyro_enabled)
        SDL_GameControllerSetSensorEnabled(s.pad, SDL_SENSOR_GYRO, SDL_FALSE);
    SDL_GameControllerClose(s.pad);
    // Zeroing makes pad null, which marks the slot free and lets a second close return at once.
    s = {};
}

GamepadSlot *open_slot(int device_index, uint32_t id, const char *name, const char *guid)
{
    for (GamepadSlot &s : s_pads.slots) {
        if (s.pad)
            continue;
        SDL_GameController *pad = SDL_GameControllerOpen(device_index);
        // No slot is taken on failure, so the next poll tries the device again while it is still
        // listed.
        if (!pad)
            return nullptr;
        s = {id, pad, 0};
        char *mapping = SDL_GameControllerMapping(pad);
        std::fprintf(stderr, "[launcher] gamepad opened: id=%u name=\"%s\" guid=%s mapping=\"%s\"\n", id,
                     *name ? name : "Gamepad", *guid ? guid : "unknown", mapping ? mapping : "");
        // SDL hands over ownership of the mapping string.
        SDL_free(mapping);
        return &s;
    }
    return nullptr; // all eight slots taken: listed, not opened
}

void read_motion(GamepadSlot &s, bool want_motion, LauncherGamepadInfo &info)
{
    if (!want_motion) {
        if (s.gyro_enabled)
            SDL_GameControllerSetSensorEnabled(s.pad, SDL_SENSOR_GYRO, SDL_FALSE);
        s.gyro_enabled = 0;
        return;
    }
    // Retried at each poll while the sensor is off; until it succeeds gyro_valid stays 0.
    if (!s.gyro_enabled && SDL_GameControllerHasSensor(s.pad, SDL_SENSOR_GYRO) &&
        SDL_GameControllerSetSensorEnabled(s.pad, SDL_SENSOR_GYRO, SDL_TRUE) == 0)
        s.gyro_enabled = 1;
    float v[3] = {};
    if (s.gyro_enabled && SDL_GameControllerGetSensorData(s.pad, SDL_SENSOR_GYRO, v, 3) == 0) {
        info.gyro_valid = 1;
        info.gyro_z = v[2];
    }
}

int button_limit()
{
    // Taking the smaller limit keeps the queries within SDL's buttons and the mask's shifts below
    // 32.
    return std::min<int>(LAUNCHER_GAMEPAD_BUTTONS, SDL_CONTROLLER_BUTTON_MAX);
}

} // namespace

int launcher_input_poll(LauncherGamepadInfo *out, int capacity, int want_motion)
{
    if (!out || capacity < 1)
        return 0;
    const int limit = std::min(capacity, static_cast<int>(LAUNCHER_GAMEPAD_SLOTS));
    std::memset(out, 0, sizeof *out * static_cast<size_t>(limit));
    int n = 0;
    const int devices = SDL_NumJoysticks();
    // i counts SDL's devices and n the entries written: controllers at devices 0 and 2 fill out[0]
    // and out[1].
    for (int i = 0; i < devices && n < limit; ++i) {
        if (!SDL_IsGameController(i))
            continue;
        LauncherGamepadInfo &info = out[n++];
        info.id = static_cast<uint32_t>(SDL_JoystickGetDeviceInstanceID(i));
        const char *name = SDL_GameControllerNameForIndex(i);
        std::snprintf(info.name, sizeof info.name, "%s", name && *name ? name : "Gamepad");
        SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(i), info.guid, sizeof info.guid);
        GamepadSlot *slot = find_slot(info.id);
        if (!slot)
            slot = open_slot(i, info.id, info.name, info.guid);
        if (slot)
            read_motion(*slot, want_motion != 0, info);
    }
    // Runs after the listing, so a slot freed here is reused at the next poll at the earliest. A
    // poll with capacity 1 closes every pad but the first listed.
    for (GamepadSlot &s : s_pads.slots) {
        if (!s.pad)
            continue;
        bool listed = false;
        for (int k = 0; k < n && !listed; ++k)
            listed = out[k].id == s.id;
        if (!listed)
            close_slot(s);
    }
    return n;
}

int launcher_input_gamepad_at_rest(uint32_t instance_id)
{
    const GamepadSlot *s = find_slot(instance_id);
    if (!s)
        return 1;
    if (launcher_input_gamepad_button_mask(instance_id) != 0)
        return 0;
    for (int a = 0; a < SDL_CONTROLLER_AXIS_MAX; ++a) {
        const int v = SDL_GameControllerGetAxis(s->pad, static_cast<SDL_GameControllerAxis>(a));
        if (v < -7999 || v > 7999)
            return 0;
    }
    return 1;
}

uint32_t launcher_input_gamepad_button_mask(uint32_t instance_id)
{
    const GamepadSlot *s = find_slot(instance_id);
    if (!s)
        return 0;
    uint32_t mask = 0;
    // Buttons 0 and 3 held give 1 + 8 = 9.
    for (int b = 0; b < button_limit(); ++b)
        if (SDL_GameControllerGetButton(s->pad, static_cast<SDL_GameControllerButton>(b)))
            mask |= 1u << b;
    return mask;
}

void launcher_input_shutdown(void)
{
    for (GamepadSlot &s : s_pads.slots)
        close_slot(s);
}
