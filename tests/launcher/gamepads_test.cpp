// The launcher's gamepads against SDL's virtual game controllers: at rest
// and the button mask, eight slots, the capacity of a poll, unplugging and
// replugging, and a pad replaced while every slot is taken.
#include "launcher_gamepads.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Drives the launcher's gamepad calls with virtual SDL controllers. The fixture starts SDL's
// controller subsystem, attach() plugs pads in, and set_input() changes one input and updates SDL,
// so the launcher's readers see it without another poll. A poll fills pads_, where the tests get
// the ids for those readers, and also decides which pads stay open. Lines on stderr show when a
// pad was opened, which the returned count does not tell.
class Gamepads : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before the subsystem starts, since SDL picks its joystick drivers then.
        SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    }
    void TearDown() override
    {
        // Comes first, while the devices and the subsystem still exist.
        launcher_input_shutdown();
        // Indices shift down after a detach, so index 0 is the next pad until none is left.
        while (SDL_NumJoysticks() > 0)
            SDL_JoystickDetachVirtual(0);
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
        SDL_ResetHint(SDL_HINT_JOYSTICK_HIDAPI);
    }

    // A virtual pad; its device index.
    static int attach(const char *name = "Virtual pad")
    {
        SDL_VirtualJoystickDesc d{};
        d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        d.naxes = SDL_CONTROLLER_AXIS_MAX;
        d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        d.name = name;
        return SDL_JoystickAttachVirtualEx(&d);
    }

    // Sets a virtual input through a joystick handle of the test's own.
    static void set_input(int device, bool axis, int which, int value)
    {
        // SDL counts the opens of a joystick, so closing this handle leaves one the launcher holds
        // open. A failed assert returns from this helper only, not from the test.
        SDL_Joystick *j = SDL_JoystickOpen(device);
        ASSERT_NE(j, nullptr);
        if (axis)
            SDL_JoystickSetVirtualAxis(j, which, static_cast<Sint16>(value));
        else
            SDL_JoystickSetVirtualButton(j, which, static_cast<Uint8>(value));
        // Virtual values reach the readable state only in an update, so it runs before the close.
        SDL_JoystickUpdate();
        SDL_GameControllerUpdate();
        SDL_JoystickClose(j);
    }

    int poll(int capacity = LAUNCHER_GAMEPAD_SLOTS)
    {
        return launcher_input_poll(pads_, capacity, 0);
    }

    // The number of "gamepad opened" lines a poll prints.
    int opened_by_poll()
    {
        testing::internal::CaptureStderr();
        poll();
        const std::string err = testing::internal::GetCapturedStderr();
        int n = 0;
        // Without the step past each match, find would return the same one for ever.
        for (size_t at = 0; (at = err.find("[launcher] gamepad opened:", at)) != std::string::npos; ++at)
            ++n;
        return n;
    }

    LauncherGamepadInfo pads_[LAUNCHER_GAMEPAD_SLOTS];
};

// The joystick axis value SDL maps to the trigger value v (the full axis
// range scaled onto 0..32767, rounded down).
int trigger_raw(int v)
{
    // Adding 32766 rounds the division up, which gives the smallest raw value that scales to v:
    // 7999 gives 15999 - 32768 = -16769, and 8000 gives 16001 - 32768 = -16767. For v up to 32767
    // the product fits an int.
    return (v * 65535 + 32766) / 32767 - 32768;
}

TEST_F(Gamepads, AtRestUpTo7999)
{
    const int dev = attach();
    ASSERT_EQ(poll(), 1);
    const uint32_t id = pads_[0].id;
    EXPECT_STREQ(pads_[0].name, "Virtual pad");
    EXPECT_EQ(std::string(pads_[0].guid).size(), 32u);
    set_input(dev, true, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, trigger_raw(7999));
    EXPECT_EQ(launcher_input_gamepad_at_rest(id), 1);
    set_input(dev, true, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, trigger_raw(8000));
    EXPECT_EQ(launcher_input_gamepad_at_rest(id), 0);
    // Back to raw -32768, so that the buttons alone end the rest.
    set_input(dev, true, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, trigger_raw(0));
    set_input(dev, false, SDL_CONTROLLER_BUTTON_START, 1);
    set_input(dev, false, SDL_CONTROLLER_BUTTON_A, 1);
    EXPECT_EQ(launcher_input_gamepad_at_rest(id), 0);
    EXPECT_EQ(launcher_input_gamepad_button_mask(id), (1u << SDL_CONTROLLER_BUTTON_START) | 1u);
    EXPECT_EQ(launcher_input_gamepad_at_rest(id + 1000), 1) << "not open";
    EXPECT_EQ(launcher_input_gamepad_button_mask(id + 1000), 0u);
}

TEST_F(Gamepads, EightAreListedAndTheCapacityClosesTheRest)
{
    for (int i = 0; i < 9; ++i)
        attach();
    EXPECT_EQ(poll(), 8);
    const uint32_t third = pads_[2].id;
    set_input(2, false, SDL_CONTROLLER_BUTTON_B, 1);
    EXPECT_EQ(launcher_input_gamepad_button_mask(third), 1u << SDL_CONTROLLER_BUTTON_B);
    EXPECT_EQ(poll(2), 2);
    // B is still held, so the 0 comes from the pad being closed.
    EXPECT_EQ(launcher_input_gamepad_button_mask(third), 0u) << "closed by the poll of capacity 2";
    EXPECT_EQ(launcher_input_poll(nullptr, 8, 0), 0);
    EXPECT_EQ(launcher_input_poll(pads_, 0, 0), 0);
}

TEST_F(Gamepads, UnpluggedPadsCloseAndReopenWithANewLine)
{
    attach();
    EXPECT_EQ(opened_by_poll(), 1);
    EXPECT_EQ(opened_by_poll(), 0);
    SDL_JoystickDetachVirtual(0);
    EXPECT_EQ(poll(), 0);
    attach();
    EXPECT_EQ(opened_by_poll(), 1);
}

TEST_F(Gamepads, AReplacedPadOpensOnTheNextPoll)
{
    for (int i = 0; i < 8; ++i)
        attach();
    EXPECT_EQ(opened_by_poll(), 8);
    SDL_JoystickDetachVirtual(3);
    attach("Newcomer");
    testing::internal::CaptureStderr();
    EXPECT_EQ(poll(), 8);
    // The newcomer is counted and listed at once, but its opened line comes only with the poll
    // after this one.
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("gamepad opened"), std::string::npos);
    bool listed = false;
    for (const LauncherGamepadInfo &p : pads_)
        listed = listed || std::string(p.name) == "Newcomer";
    EXPECT_TRUE(listed);
    EXPECT_EQ(opened_by_poll(), 1);
}

} // namespace
