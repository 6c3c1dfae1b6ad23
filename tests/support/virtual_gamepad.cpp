// SDL2 virtual gamepads for the input tests (see virtual_gamepad.h).
#include "virtual_gamepad.h"

namespace input_test {

SdlGamepads::SdlGamepads()
{
    ok_ = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
}

SdlGamepads::~SdlGamepads()
{
    if (ok_)
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

namespace {

constexpr int kHatPadButtons = SDL_CONTROLLER_BUTTON_RIGHTSHOULDER + 1;

// The mapping of a hat pad: the face, middle and shoulder buttons in SDL's
// order, the axes, and the d-pad on hat 0.
std::string hat_pad_mapping(const std::string &guid, const char *name)
{
    return guid + "," + name +
           ",a:b0,b:b1,x:b2,y:b3,back:b4,guide:b5,start:b6,leftstick:b7,rightstick:b8,leftshoulder:b9,"
           "rightshoulder:b10,leftx:a0,lefty:a1,rightx:a2,righty:a3,lefttrigger:a4,righttrigger:a5,"
           "dpup:h0.1,dpright:h0.2,dpdown:h0.4,dpleft:h0.8,"; // SDL appends entries after the last comma
}

std::string device_guid(int index)
{
    char text[33];
    SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(index), text, sizeof text);
    return text;
}

} // namespace

VirtualGamepad::VirtualGamepad(const char *name, Uint16 vendor, Uint16 product, Dpad dpad)
{
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = dpad == Dpad::kHat ? kHatPadButtons : SDL_CONTROLLER_BUTTON_DPAD_RIGHT + 1;
    desc.nhats = dpad == Dpad::kHat ? 1 : 0;
    desc.vendor_id = vendor;
    desc.product_id = product;
    desc.button_mask = (1u << desc.nbuttons) - 1;
    desc.axis_mask = (1u << desc.naxes) - 1;
    desc.name = name;
    desc.userdata = this;
    desc.Rumble = on_rumble;
    int index = SDL_JoystickAttachVirtualEx(&desc);
    if (dpad == Dpad::kHat && index >= 0) {
        // SDL maps a virtual pad's buttons only; the hat needs a mapping of
        // its own, which takes hold when the pad is attached again.
        const std::string mapping = hat_pad_mapping(device_guid(index), name);
        SDL_JoystickDetachVirtual(index);
        SDL_GameControllerAddMapping(mapping.c_str());
        index = SDL_JoystickAttachVirtualEx(&desc);
    }
    instance_ = SDL_JoystickGetDeviceInstanceID(index);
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
    return device_guid(index());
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

void VirtualGamepad::hat(Uint8 value)
{
    SDL_JoystickSetVirtualHat(joystick(), 0, value);
}

void VirtualGamepad::update()
{
    SDL_GameControllerUpdate();
}

int SDLCALL VirtualGamepad::on_rumble(void *self, Uint16 low, Uint16 high)
{
    static_cast<VirtualGamepad *>(self)->rumbles_.push_back({low, high});
    return 0;
}

} // namespace input_test
