// Player 1's (virtual) gamepad sampled into SIO port 1: its buttons and
// sticks reach the port's pad words in analog and digital mode and from a
// wheel; neutral input while something else owns it; override words and
// NeGcon frames.
#include "input_fixture.h"
#include "virtual_gamepad.h"

#include "host/pad_sampling.h"
#include "devices/sio/sio_pad.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>

namespace {

using input_test::InputTest;
using input_test::SdlGamepads;
using input_test::VirtualGamepad;
using Sticks = std::array<uint8_t, 4>;

constexpr int A = SDL_CONTROLLER_BUTTON_A, UP = SDL_CONTROLLER_BUTTON_DPAD_UP;
constexpr int LX = SDL_CONTROLLER_AXIS_LEFTX, RY = SDL_CONTROLLER_AXIS_RIGHTY;

Sticks port_sticks()
{
    Sticks s{};
    sio_get_pad_sticks(0, s.data());
    return s;
}

int owner_guard = 0, owner_ui = 0;

class PadSampling : public InputTest {
protected:
    void SetUp() override
    {
        InputTest::SetUp();
        ASSERT_TRUE(sdl_.ok()) << SDL_GetError();
        owner_guard = owner_ui = 0;
        PadInputHooks hooks{};
        hooks.savestate_input_guard_active = [] { return owner_guard; };
        hooks.host_ui_capture_active = [] { return owner_ui; };
        pad_input_hooks_install(&hooks);
    }

    // Player 1 on a gamepad of the given name, in the given pad mode.
    void plug(const char *name, int pad_mode)
    {
        pad_ = std::make_unique<VirtualGamepad>(name);
        g_players[0].mode = 2;
        g_players[0].pad_mode = pad_mode;
        refresh_player_devices();
        ASSERT_NE(g_players[0].gamepad, nullptr);
    }

    // Only the given buttons held and axes moved, then one vblank's sample.
    void sample(std::initializer_list<int> buttons, std::initializer_list<std::pair<int, int16_t>> axes = {})
    {
        for (int b = 0; b <= SDL_CONTROLLER_BUTTON_DPAD_RIGHT; ++b)
            pad_->button(b, false);
        for (int a = 0; a < SDL_CONTROLLER_AXIS_MAX; ++a)
            pad_->axis(a, a >= SDL_CONTROLLER_AXIS_TRIGGERLEFT ? -32768 : 0);
        for (int b : buttons)
            pad_->button(b, true);
        for (auto [a, v] : axes)
            pad_->axis(a, v);
        VirtualGamepad::update();
        sample_pad_into_sio(-1);
    }

    SdlGamepads sdl_;
    std::unique_ptr<VirtualGamepad> pad_;
};

TEST_F(PadSampling, AnalogGamepadReachesThePort)
{
    plug("Velmorant Test Gamepad", 1);
    EXPECT_EQ(sio_get_pad_analog(0), SIO_PAD_ANALOG);
    sample({A, UP}, {{LX, 32767}, {RY, -32768}});
    EXPECT_EQ(sio_get_pad_buttons(), 0xFFFF & ~0x4000 & ~0x0010);
    EXPECT_EQ(port_sticks(), (Sticks{255, 128, 128, 0}));
    sample({});
    EXPECT_EQ(sio_get_pad_buttons(), 0xFFFF);
    EXPECT_EQ(port_sticks(), (Sticks{128, 128, 128, 128}));

    g_p1_claimed_buttons = 1u << A;
    sample({A});
    EXPECT_EQ(sio_get_pad_buttons(), 0xFFFF) << "a button a hotkey holds stays off the pad";
}

TEST_F(PadSampling, DigitalGamepadPressesTheDpadWithItsStick)
{
    plug("Velmorant Test Gamepad", 2);
    EXPECT_EQ(sio_get_pad_analog(0), SIO_PAD_DIGITAL);
    sample({}, {{LX, -20000}});
    EXPECT_EQ(sio_get_pad_buttons(), 0xFFFF & ~0x0080);
    EXPECT_EQ(port_sticks(), (Sticks{128, 128, 128, 128}));
}

TEST_F(PadSampling, AWheelIsReadAsSticksEvenInDigitalMode)
{
    plug("Thrustmaster T300RS Racing Wheel", 2);
    EXPECT_EQ(sio_get_pad_analog(0), SIO_PAD_JOGCON);
    sample({A}, {{LX, 32767}});
    EXPECT_EQ(sio_get_pad_buttons(), 0xFFFF & ~0x4000);
    EXPECT_EQ(port_sticks()[0], 255);
}

TEST_F(PadSampling, NeutralWhileSomethingElseOwnsTheInput)
{
    plug("Velmorant Test Gamepad", 1);
    for (int *owner : {&owner_guard, &owner_ui}) {
        *owner = 1;
        sample({A}, {{LX, 32767}});
        EXPECT_EQ(sio_get_pad_buttons(), 0xFFFF);
        EXPECT_EQ(port_sticks(), (Sticks{128, 128, 128, 128}));
        *owner = 0;
    }
    sample({A});
    g_players[0].mode = 0;
    sample({});
    EXPECT_EQ(sio_get_pad_buttons(), 0xFFFF & ~0x4000) << "without an input device the port keeps its state";
}

TEST_F(PadSampling, OverrideWords)
{
    const struct {
        const char *what;
        int pad_mode;
        int word;
        Sticks sticks;
    } cases[] = {
        {"right and left in analog mode: right", 1, 0xFFFF & ~0x0020 & ~0x0080, {255, 128, 128, 128}},
        {"left and up in analog mode", 1, 0xFFFF & ~0x0080 & ~0x0010, {0, 0, 128, 128}},
        {"down in analog mode", 1, 0xFFFF & ~0x0040, {128, 255, 128, 128}},
        {"the d-pad in digital mode leaves the sticks", 2, 0xFFFF & ~0x0020, {128, 128, 128, 128}},
    };
    g_players[0].mode = 1;
    for (const auto &c : cases) {
        g_players[0].pad_mode = c.pad_mode;
        sample_pad_into_sio(c.word);
        EXPECT_EQ(sio_get_pad_buttons(), c.word) << c.what;
        EXPECT_EQ(port_sticks(), c.sticks) << c.what;
    }
}

TEST_F(PadSampling, NegconFramesUseTheirOwnInputs)
{
    PsxNetPad pad;
    pad.buttons = 0xFFFE;
    pad.axes[0] = 10;
    pad.axes[1] = 20;
    pad.axes[2] = 30;
    pad.axes[3] = 40;
    pad.type = SIO_PAD_NEGCON;
    psx_pad_apply_to_sio(0, &pad);
    EXPECT_EQ(sio_get_pad_buttons(), 0xFFFE);
    EXPECT_EQ(port_sticks(), (Sticks{10, 128, 128, 128}));
    SioPadNegcon negcon{};
    sio_get_pad_negcon(0, &negcon);
    EXPECT_EQ(negcon.i_ii, 30 | 40 << 8);
    EXPECT_EQ(negcon.l, 20);

    pad.type = SIO_PAD_ANALOG;
    psx_pad_apply_to_sio(0, &pad);
    EXPECT_EQ(port_sticks(), (Sticks{10, 20, 30, 40}));
    sio_get_pad_negcon(0, &negcon);
    EXPECT_EQ(negcon.i_ii, 0);
    psx_pad_apply_to_sio(1, &pad);
    psx_pad_apply_to_sio(0, nullptr);
    EXPECT_EQ(port_sticks(), (Sticks{10, 20, 30, 40})) << "other ports and no frame change nothing";
}

} // namespace
