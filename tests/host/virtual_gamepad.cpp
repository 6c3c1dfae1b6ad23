// SDL2 virtual gamepads for the input tests (see virtual_gamepad.h).
#include "virtual_gamepad.h"

namespace input_test {

SdlGamepads::SdlGamepads()
{
    // Remembers whether this object holds a reference on the subsystem, so that the destructor
    // gives back only one it really took.
    ok_ = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
}

SdlGamepads::~SdlGamepads()
{
    if (ok_)
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

VirtualGamepad::VirtualGamepad(const char *name, Uint16 vendor, Uint16 product)
{
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_DPAD_RIGHT + 1;
    desc.vendor_id = vendor;
    desc.product_id = product;
    // One bit for each button from 0 up: 15 buttons give (1 << 15) - 1 = 0x7FFF.
    desc.button_mask = (1u << desc.nbuttons) - 1;
    desc.axis_mask = (1u << desc.naxes) - 1;
    desc.name = name;
    // SDL hands this address back to on_rumble, so the object must stay where it is while the
    // device is attached.
    desc.userdata = this;
    desc.Rumble = on_rumble;
    // The instance id is kept because device indexes shift as devices come and go; index() looks
    // up the current one.
    instance_ = SDL_JoystickGetDeviceInstanceID(SDL_JoystickAttachVirtualEx(&desc));
}

VirtualGamepad::~VirtualGamepad()
{
    if (joystick_)
        SDL_JoystickClose(joystick_);
    if (const int i = index(); i >= 0)
        SDL_JoystickDetachVirtual(i);
}

int VirtualGamepad::index() const
{
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
        if (SDL_JoystickGetDeviceInstanceID(i) == instance_)
            return i;
    return -1;
}

std::string VirtualGamepad::guid() const
{
    // 32 hex digits and the terminating zero.
    char text[33];
    SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(index()), text, sizeof text);
    return text;
}

SDL_Joystick *VirtualGamepad::joystick()
{
    if (!joystick_)
        joystick_ = SDL_JoystickOpen(index());
    return joystick_;
}

void VirtualGamepad::button(int button, bool down)
{
    SDL_JoystickSetVirtualButton(joystick(), button, down ? 1 : 0);
}

void VirtualGamepad::axis(int axis, Sint16 value)
{
    SDL_JoystickSetVirtualAxis(joystick(), axis, value);
}

void VirtualGamepad::update()
{
    // Values set by button() and axis() reach SDL's joystick and controller state through this
    // update.
    SDL_GameControllerUpdate();
}

int SDLCALL VirtualGamepad::on_rumble(void *self, Uint16 low, Uint16 high)
{
    static_cast<VirtualGamepad *>(self)->rumbles_.push_back({low, high});
    return 0;
}

} // namespace input_test
