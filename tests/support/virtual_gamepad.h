// An SDL2 virtual joystick with the standard gamepad layout (15 buttons,
// 6 axes), attached for the length of a scope, with SDL's game controller
// subsystem up and the joystick's rumble requests recorded. A pad may
// instead report its d-pad as a hat (11 buttons, one hat), as some
// gamepads do.
#pragma once

#include <SDL.h>

#include <string>
#include <vector>

namespace input_test {

struct Rumble {
    Uint16 low;
    Uint16 high;
};

// SDL's game controller subsystem (no video) for the length of a scope.
class SdlGamepads {
public:
    SdlGamepads();
    ~SdlGamepads();
    SdlGamepads(const SdlGamepads &) = delete;
    SdlGamepads &operator=(const SdlGamepads &) = delete;
    bool ok() const { return ok_; }

private:
    bool ok_ = false;
};

enum class Dpad { kButtons, kHat };

class VirtualGamepad {
public:
    explicit VirtualGamepad(const char *name, Uint16 vendor = 0, Uint16 product = 0, Dpad dpad = Dpad::kButtons);
    ~VirtualGamepad();
    VirtualGamepad(const VirtualGamepad &) = delete;
    VirtualGamepad &operator=(const VirtualGamepad &) = delete;

    // The joystick's current device index (-1 when it is gone).
    int index() const;
    SDL_JoystickID instance() const { return instance_; }
    std::string guid() const;
    // Values take effect at the next update(); the joystick is opened on
    // first use, so that they reach it.
    void button(int button, bool down);
    void axis(int axis, Sint16 value);
    void hat(Uint8 value); // SDL_HAT_*; a hat pad only
    static void update();
    const std::vector<Rumble> &rumbles() const { return rumbles_; }

private:
    SDL_Joystick *joystick();
    static int SDLCALL on_rumble(void *self, Uint16 low, Uint16 high);

    SDL_JoystickID instance_ = -1;
    SDL_Joystick *joystick_ = nullptr;
    std::vector<Rumble> rumbles_;
};

} // namespace input_test
