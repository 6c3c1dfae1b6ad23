// Player 1's (virtual) gamepad sampled into SIO port 1: its buttons and
// sticks reach the port's pad words in analog and digital mode and from a
// wheel; neutral input while something else owns it; a mod's controller
// policy choosing the mode from the devices' activity; the gamepad's
// triggers and sticks as the pad-extension resolver's host asks for them;
// override words and NeGcon frames.
#include "input_fixture.h"
#include "virtual_gamepad.h"

#include "devices/sio/sio_pad.h"
#include "host/input/pad_sampling.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace {

using input_test::InputTest;
using input_test::SdlGamepads;
using input_test::VirtualGamepad;
using Sticks = std::array<uint8_t, 4>;

constexpr int A = SDL_CONTROLLER_BUTTON_A, UP = SDL_CONTROLLER_BUTTON_DPAD_UP;
constexpr int LX = SDL_CONTROLLER_AXIS_LEFTX, LY = SDL_CONTROLLER_AXIS_LEFTY, RY = SDL_CONTROLLER_AXIS_RIGHTY;
constexpr int LT = SDL_CONTROLLER_AXIS_TRIGGERLEFT, RT = SDL_CONTROLLER_AXIS_TRIGGERRIGHT;

Sticks port_sticks()
{
    // The four bytes are left X, left Y, right X and right Y. 0 is full left or up, 128 the centre
    // and 255 full right or down.
    Sticks s{};
    sio_get_pad_sticks(0, s.data());
    return s;
}

// The input hooks are captureless lambdas, so the flags they report must live at namespace scope.
// SetUp() clears both before each test.
int owner_guard = 0, owner_ui = 0;

// A controller policy with a fixed answer that keeps what it was asked.
uint32_t s_answer = 1;
// The queries stand in call order. register_policy() empties the list, so front() is the first
// question asked by the sample that follows it.
std::vector<PsxControllerPolicyQuery> s_queries;

uint32_t policy(const PsxControllerPolicyQuery *q)
{
    // The query is copied because the tests look at it after the sampling call that passed the
    // pointer has returned.
    s_queries.push_back(*q);
    return s_answer;
}

// The pad kind the sampling asked the port for (it takes effect at the
// port's next exchange).
int s_requested_type = -1;

void record_requested_types()
{
    PadSioHooks hooks{};
    // The request is still forwarded to the port, so the sampling behaves as it would without the
    // recorder. The note of the type is only an extra.
    hooks.request_type = [](int slot, int type) {
        sio_request_pad_type(slot, type);
        s_requested_type = type;
    };
    pad_sio_hooks_install(&hooks);
}

void register_policy(uint32_t answer)
{
    s_answer = answer;
    s_queries.clear();
    // Index 0 is player 1, whom the query itself numbers as 1.
    g_mod_controller_policy[0] = {policy, 1, 1};
}

class PadSampling : public InputTest {
protected:
    void SetUp() override
    {
        InputTest::SetUp();
        // A fatal failure in SetUp() makes GoogleTest skip the test body, so no test tries to
        // create a gamepad without a working SDL.
        ASSERT_TRUE(sdl_.ok()) << SDL_GetError();
        owner_guard = owner_ui = 0;
        s_requested_type = -1;
        record_requested_types();
        PadInputHooks hooks{};
        // Both hooks read their flag at the time of the call, so a test can hand the input over
        // and back between two samples without installing the hooks again.
        hooks.savestate_input_guard_active = [] { return owner_guard; };
        hooks.host_ui_capture_active = [] { return owner_ui; };
        pad_input_hooks_install(&hooks);
    }

    // Player 1 on a gamepad of the given name, in the given pad mode.
    void plug(const char *name, int pad_mode)
    {
        // The device has to exist before refresh_player_devices() looks for one to give to player
        // 1.
        pad_ = std::make_unique<VirtualGamepad>(name);
        // In these tests mode 0 is no device, 1 the keyboard and 2 a gamepad; pad_mode 1 is analog
        // and 2 digital.
        g_players[0].mode = 2;
        g_players[0].pad_mode = pad_mode;
        refresh_player_devices();
        ASSERT_NE(g_players[0].gamepad, nullptr);
    }

    // Only the given buttons held and axes moved, then one vblank's sample.
    void sample(std::initializer_list<int> buttons, std::initializer_list<std::pair<int, int16_t>> axes = {})
    {
        // Buttons are released first because the virtual device keeps its state between calls.
        // Otherwise a button from an earlier sample would still be down in this one.
        for (int b = 0; b <= SDL_CONTROLLER_BUTTON_DPAD_RIGHT; ++b)
            pad_->button(b, false);
        // A trigger rests at the bottom of its joystick range and a stick in the middle. The
        // trigger axes follow the stick axes in SDL's numbering, so one comparison tells them
        // apart; a trigger left at 0 would count as half pulled.
        for (int a = 0; a < SDL_CONTROLLER_AXIS_MAX; ++a)
            pad_->axis(a, a >= SDL_CONTROLLER_AXIS_TRIGGERLEFT ? -32768 : 0);
        for (int b : buttons)
            pad_->button(b, true);
        for (auto [a, v] : axes)
            pad_->axis(a, v);
        VirtualGamepad::update();
        // -1 means no override word, so the devices are read. OverrideWords passes words of its
        // own instead.
        sample_pad_into_sio(-1);
    }

    // Members are destroyed in reverse order, so the virtual gamepad goes away while SDL's gamepad
    // support is still up.
    SdlGamepads sdl_;
    std::unique_ptr<VirtualGamepad> pad_;
};

TEST_F(PadSampling, AnalogGamepadReachesThePort)
{
    plug("Velmorant Test Gamepad", 1);
    EXPECT_EQ(sio_get_pad_analog(0), SIO_PAD_ANALOG);
    sample({A, UP}, {{LX, 32767}, {RY, -32768}});
    // Pad words are active low: a pressed button clears its bit. A clears 0x4000 and up clears
    // 0x0010, which leaves 0xBFEF.
    EXPECT_EQ(sio_get_pad_buttons(), 0xFFFF & ~0x4000 & ~0x0010);
    // The 16-bit axis range shrinks to a byte: 32767 gives 255, the resting 0 gives 128 and -32768
    // gives 0.
    EXPECT_EQ(port_sticks(), (Sticks{255, 128, 128, 0}));
    sample({});
    EXPECT_EQ(sio_get_pad_buttons(), 0xFFFF);
    EXPECT_EQ(port_sticks(), (Sticks{128, 128, 128, 128}));

    // The mask is indexed by SDL button number, not by the bits of the port's pad word.
    g_p1_claimed_buttons = 1u << A;
    sample({A});
    EXPECT_EQ(sio_get_pad_buttons(), 0xFFFF) << "a button a hotkey holds stays off the pad";
}

TEST_F(PadSampling, DigitalGamepadPressesTheDpadWithItsStick)
{
    plug("Velmorant Test Gamepad", 2);
    EXPECT_EQ(sio_get_pad_analog(0), SIO_PAD_DIGITAL);
    sample({}, {{LX, -20000}});
    // Left is bit 0x0080, so a stick at -20000 gives 0xFF7F. The same deflection must not show up
    // in the stick bytes, which stay centred.
    EXPECT_EQ(sio_get_pad_buttons(), 0xFFFF & ~0x0080);
    EXPECT_EQ(port_sticks(), (Sticks{128, 128, 128, 128}));
}

TEST_F(PadSampling, AWheelIsReadAsSticksEvenInDigitalMode)
{
    plug("Thrustmaster T300RS Racing Wheel", 2);
    EXPECT_EQ(sio_get_pad_analog(0), SIO_PAD_JOGCON);
    sample({A}, {{LX, 32767}});
    // Only A is missing from the word. The axis at full right does not also press the d-pad's
    // right, 0x0020, as a digital gamepad's stick would.
    EXPECT_EQ(sio_get_pad_buttons(), 0xFFFF & ~0x4000);
    EXPECT_EQ(port_sticks()[0], 255);
}

TEST_F(PadSampling, NeutralWhileSomethingElseOwnsTheInput)
{
    plug("Velmorant Test Gamepad", 1);
    // One flag is raised at a time, so each owner has to be enough on its own to silence the pad.
    for (int *owner : {&owner_guard, &owner_ui}) {
        *owner = 1;
        sample({A}, {{LX, 32767}});
        EXPECT_EQ(sio_get_pad_buttons(), 0xFFFF);
        EXPECT_EQ(port_sticks(), (Sticks{128, 128, 128, 128}));
        *owner = 0;
    }
    // A is put into the port first. The next sample has no button held, so a word that still shows
    // A proves that nothing was written, neither neutral input nor the released state.
    sample({A});
    g_players[0].mode = 0;
    sample({});
    EXPECT_EQ(sio_get_pad_buttons(), 0xFFFF & ~0x4000) << "without an input device the port keeps its state";
}

TEST_F(PadSampling, APolicyChoosesTheModeFromTheDevicesActivity)
{
    plug("Velmorant Test Gamepad", 1);
    const struct {
        const char *what;
        std::initializer_list<int> buttons;
        std::initializer_list<std::pair<int, int16_t>> axes;
        uint32_t stick, dpad;
    } cases[] = {
        {"nothing held", {}, {}, 0, 0},
        {"the left stick pushed", {}, {{LX, 20000}, {LY, 20000}}, 1, 0},
        {"the left stick within the threshold", {}, {{LX, 2000}, {LY, 2000}}, 0, 0},
        {"the right stick is no left stick", {}, {{RY, 32767}}, 0, 0},
        {"the d-pad held", {UP}, {}, 0, 1},
        {"a face button is no d-pad", {A}, {}, 0, 0},
    };
    for (const auto &c : cases) {
        // The player is in analog mode and the policy answers digital, so in each case the result
        // differs from the incoming mode.
        register_policy(2);
        sample(c.buttons, c.axes);
        ASSERT_FALSE(s_queries.empty()) << c.what;
        const PsxControllerPolicyQuery &q = s_queries.front();
        EXPECT_EQ(q.struct_size, 48u) << c.what;
        EXPECT_EQ(q.player, 1u) << c.what;
        EXPECT_EQ(q.mode, 1u) << c.what;
        // The cases put the stick's threshold somewhere between 2000 and 20000 on both axes; they
        // do not fix its exact value.
        EXPECT_EQ(q.stick_active, c.stick) << c.what;
        EXPECT_EQ(q.dpad_active, c.dpad) << c.what;
        EXPECT_EQ(s_requested_type, SIO_PAD_DIGITAL) << c.what << ": the policy's answer";
        // The second case holds the stick at 20000 and still gets four 128s, so the answer already
        // governs the sample it was asked for.
        EXPECT_EQ(port_sticks(), (Sticks{128, 128, 128, 128})) << c.what << ": digital sticks are centred";
    }
    register_policy(1);
    // The opposite direction: the query must carry the player's own mode, 2, while the answer
    // turns the sample analog.
    g_players[0].pad_mode = 2;
    sample({}, {{LX, 32767}});
    EXPECT_EQ(s_queries.front().mode, 2u);
    EXPECT_EQ(s_requested_type, SIO_PAD_ANALOG) << "a digital player made analog";
    EXPECT_EQ(port_sticks()[0], 255);
}

TEST_F(PadSampling, AnInvalidPolicyAnswerIsReportedEveryTime)
{
    plug("Velmorant Test Gamepad", 1);
    register_policy(3);
    testing::internal::CaptureStderr();
    sample({}, {{LX, 32767}});
    // The second sample shows that the message is not limited to the first invalid answer.
    sample({});
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "velmorant: mod controller policy returned invalid mode 3 (player 1)\n"
              "velmorant: mod controller policy returned invalid mode 3 (player 1)\n");
    EXPECT_EQ(s_requested_type, SIO_PAD_ANALOG) << "the incoming mode stays";
    // The policy answering 3 is still registered, and the incoming mode 2 comes back although no
    // player is passed. The capture has ended by now, so this call's report is not counted above.
    EXPECT_EQ(controller_policy_resolve_mode(0, 1, 2, {false, false, false}, nullptr, 0xFFFF, port_sticks().data()), 2);
    g_mod_controller_policy[0] = {};
    EXPECT_EQ(controller_policy_resolve_mode(0, 1, 1, {true, true, false}, &g_players[0], 0xFFFF,
                                             port_sticks().data()),
              1)
        << "no policy: the incoming mode";
}

TEST_F(PadSampling, AWheelIsAWheelWhateverThePolicyAnswers)
{
    plug("Thrustmaster T300RS Racing Wheel", 2);
    // Neither answer, analog or digital, may replace the wheel's own pad type.
    for (uint32_t answer : {1u, 2u}) {
        register_policy(answer);
        sample({}, {{LX, -32768}});
        EXPECT_EQ(s_requested_type, SIO_PAD_JOGCON) << answer;
        EXPECT_EQ(port_sticks()[0], 0) << answer << ": the wheel's axis is read";
    }
}

TEST_F(PadSampling, TheResolversHostReadsTheGamepad)
{
    plug("Velmorant Test Gamepad", 2);
    sample({A}, {{LX, 32767}});
    uint16_t buttons = 0;
    uint8_t axes[4] = {};
    EXPECT_EQ(pad_ext_host_pad(nullptr, 0, &buttons, axes), 1);
    // In digital mode a stick at full right would clear 0x0020 for the port. The resolver's host
    // gets 0xBFFF, with A alone pressed.
    EXPECT_EQ(buttons, 0xFFFF & ~0x4000) << "analog evaluation: the stick presses no d-pad";
    EXPECT_EQ(axes[0], 255) << "the sticks are read in digital mode too";
    EXPECT_EQ(pad_ext_host_pad(nullptr, 1, &buttons, axes), 0);

    // A virtual trigger's joystick range -32768..32767 is the gamepad's
    // 0..32767: 0 is 16383 there.
    pad_->axis(LT, 32767);
    pad_->axis(RT, 0);
    VirtualGamepad::update();
    // The outputs start at 9, a value none of the checks expects, so one that was left unwritten
    // is noticed.
    uint32_t flags = 9, left = 9, right = 9;
    pad_ext_host_extras(nullptr, 0, &flags, &left, &right);
    EXPECT_EQ(flags, 7u) << "a gamepad with both triggers";
    EXPECT_EQ(left, 255u);
    // 16383 of 32767 is just under half, and 255 scaled by that and rounded down is 127.
    EXPECT_EQ(right, 127u);
    pad_ext_host_extras(nullptr, 1, &flags, &left, &right);
    EXPECT_EQ(flags + left + right, 0u) << "port 2 has no gamepad";
    g_players[0].mode = 1;
    pad_ext_host_extras(nullptr, 0, &flags, &left, &right);
    EXPECT_EQ(flags, 0u) << "a keyboard player has no extras";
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
    // No gamepad is plugged in here: the word given to sample_pad_into_sio() is the input.
    g_players[0].mode = 1;
    for (const auto &c : cases) {
        g_players[0].pad_mode = c.pad_mode;
        sample_pad_into_sio(c.word);
        // The button word passes through unchanged even where directions also move the stick.
        // Right with left is 0xFF5F: both bits stay clear while the stick byte goes to 255.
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
    // Only the first axis reaches the sticks of a NeGcon frame. The other three are its analog
    // buttons and are read back separately below.
    EXPECT_EQ(port_sticks(), (Sticks{10, 128, 128, 128}));
    SioPadNegcon negcon{};
    sio_get_pad_negcon(0, &negcon);
    // The shift binds tighter than the or: the third axis is the low byte and the fourth the high
    // one, 30 + 40 * 256 = 10270.
    EXPECT_EQ(negcon.i_ii, 30 | 40 << 8);
    EXPECT_EQ(negcon.l, 20);

    pad.type = SIO_PAD_ANALOG;
    psx_pad_apply_to_sio(0, &pad);
    EXPECT_EQ(port_sticks(), (Sticks{10, 20, 30, 40}));
    sio_get_pad_negcon(0, &negcon);
    // An analog frame must also clear the NeGcon values, or the earlier 30 and 40 would linger in
    // the port.
    EXPECT_EQ(negcon.i_ii, 0);
    psx_pad_apply_to_sio(1, &pad);
    psx_pad_apply_to_sio(0, nullptr);
    EXPECT_EQ(port_sticks(), (Sticks{10, 20, 30, 40})) << "other ports and no frame change nothing";
}

} // namespace
