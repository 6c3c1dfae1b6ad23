// Gamepad bindings: the source-list grammar, stick bytes, wheel names, the
// pad word and the hotkey shortcuts of a (virtual) gamepad, and closing a
// player.
#include "input_fixture.h"
#include "virtual_gamepad.h"

#include "host/input/pad_readers.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using input_test::InputTest;
using input_test::SdlGamepads;
using input_test::VirtualGamepad;
using Sources = std::vector<ControllerSource>;

// The number in an expected source is SDL's own index: button(11) is d-pad up, and plus(0) is the
// left stick's x axis pushed right.
constexpr ControllerSource button(int b)
{
    return {kSourceButton, b};
}
constexpr ControllerSource plus(int axis)
{
    return {kSourceAxisPositive, axis};
}
constexpr ControllerSource minus(int axis)
{
    return {kSourceAxisNegative, axis};
}

TEST(GamepadBindings, SourceListGrammar)
{
    // Names match in either case, and empty, "none" and unknown entries drop out without ending
    // the list. A bare stick axis such as "leftx" gives nothing because its direction is open,
    // while a bare trigger "lt" means positive. The sign is ignored on buttons ("a+") and on names
    // that already hold a direction: "rsright-" stays plus(2). Order and duplicates are kept, so
    // "a,a" gives two sources.
    const struct {
        const char *text;
        Sources expected;
    } cases[] = {
        {"leftx", {}},
        {"leftx+", {plus(0)}},
        {"LeftX-", {minus(0)}},
        {"A, dpup , none, lb", {button(0), button(11), button(9)}},
        {"lt-", {minus(4)}},
        {"lt", {plus(4)}},
        {"R2-", {minus(5)}},
        {"righttrigger+", {plus(5)}},
        {"lsup, rsright-", {minus(1), plus(2)}},
        {"a+, b-", {button(0), button(1)}},
        {"back,view,select,guide,start,menu", {button(4), button(4), button(4), button(5), button(6), button(6)}},
        {"leftstick, rightstick, rb, r1, l1", {button(7), button(8), button(10), button(10), button(9)}},
        {"dpadleft,dpright,dpaddown", {button(13), button(14), button(12)}},
        {"misc1", {button(SDL_CONTROLLER_BUTTON_MISC1)}},
        {"a,a", {button(0), button(0)}},
        {"lefty+ , ,b", {plus(1), button(1)}},
        {"", {}},
        {"disabled", {}},
        {"bogus, +, -, x++", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parse_source_list(c.text), c.expected) << c.text;
}

TEST(GamepadBindings, SourcesReplaceOnlyTheNamedInput)
{
    // Starting from an unbound map makes a stray write visible: the two calls with unmatched names
    // must neither touch the cross entry, index 4, nor fill another one.
    ControllerMap map = controller_map_unbound();
    apply_sources_to_map(map, "cross", "a, b");
    apply_sources_to_map(map, "Cross", "y"); // names match exactly
    apply_sources_to_map(map, "nothing", "x");
    EXPECT_EQ(map[4].sources, (Sources{button(0), button(1)}));
    for (int i = 0; i < kPadInputCount; ++i) {
        if (i != 4) {
            EXPECT_TRUE(map[i].sources.empty()) << map[i].name;
        }
    }
}

TEST(GamepadBindings, StickBytes)
{
    // The expected bytes fit a scaled value v turned into (v + 32768) / 256, rounded down: 23170
    // gives 55938 / 256 = 218, and rest gives 128. With inner 3277 and floor 8000, an input of
    // 3278 is one step past the dead zone, so it lands just above 8000 and gives 40768 / 256 =
    // 159.
    const struct {
        int16_t x, y;
        int inner, floor;
        uint8_t bx, by;
    } cases[] = {
        {32767, 0, 3277, 0, 255, 128},
        {3000, 0, 3277, 0, 128, 128},
        {-32768, 0, 0, 0, 0, 128},
        {0, 32767, 0, 0, 128, 255},
        {23170, 23170, 0, 0, 218, 218},
        {32767, 32767, 32767, 0, 128, 128},  // the whole travel is dead
        {1000, 0, -5, 0, 131, 128},          // a negative inner zone is none
        {1000, 0, 3277, 0, 128, 128},
        {3278, 0, 3277, 8000, 159, 128},     // past the dead zone the floor applies at once
        {4000, 0, 3277, 40000, 255, 128},    // a floor above the scale is the scale
        {-4000, 0, 3277, -9, 124, 128},      // a negative floor is 0
    };
    for (const auto &c : cases) {
        // No case expects 1, so an output that is left unwritten fails the comparison.
        uint8_t bx = 1, by = 1;
        psx_stick_to_dualshock(c.x, c.y, c.inner, c.floor, &bx, &by);
        EXPECT_EQ(bx, c.bx) << c.x << "," << c.y << " inner " << c.inner << " floor " << c.floor;
        EXPECT_EQ(by, c.by) << c.x << "," << c.y << " inner " << c.inner << " floor " << c.floor;
    }
}

TEST(GamepadBindings, WheelNames)
{
    const std::pair<const char *, int> cases[] = {
        {"Logitech G29 Driving Force Racing Wheel", 1},
        {"LOGITECH g29", 1},
        {"Thrustmaster T300RS", 1},
        {"FANATEC CSL Elite", 1},
        {"MOZA R5 Base", 1},
        {"Generic Wheel", 1},
        {"Xbox Wireless Controller", 0},
        {"PS4 Controller", 0},
        {"", 0},
        {nullptr, 0},
    };
    // The message needs its own text for the null case, since streaming a null char pointer is
    // undefined.
    for (const auto &[name, wheel] : cases)
        EXPECT_EQ(psx_controller_name_is_wheel(name), wheel) << (name ? name : "(null)");
}

// Runs the tests against a virtual SDL gamepad whose buttons and axes they set themselves. pad_ is
// the fixture's own open handle; a test may lend it to a player but has to take it back before
// TearDown closes it.
class Gamepad : public InputTest {
protected:
    void SetUp() override
    {
        InputTest::SetUp();
        ASSERT_TRUE(sdl_.ok()) << SDL_GetError();
        pad_ = SDL_GameControllerOpen(gamepad_.index());
        ASSERT_NE(pad_, nullptr) << SDL_GetError();
    }
    void TearDown() override
    {
        InputTest::TearDown();
        // GoogleTest runs TearDown even after a failed assertion in SetUp, so the handle may never
        // have been opened.
        if (pad_)
            SDL_GameControllerClose(pad_);
    }

    // The virtual axis value that reads as trigger value v (SDL maps the
    // joystick's full range onto the trigger's 0..32767).
    static int16_t trigger(int v) { return static_cast<int16_t>(2 * v - 32768); }

    // Only the given buttons held and axes moved; every other at rest.
    void hold(std::initializer_list<int> buttons, std::initializer_list<std::pair<int, int16_t>> axes = {})
    {
        // The virtual pad keeps its state from one table row to the next, so everything up to
        // d-pad right is released before the row's own inputs go on.
        for (int b = 0; b <= SDL_CONTROLLER_BUTTON_DPAD_RIGHT; ++b)
            gamepad_.button(b, false);
        // A trigger rests at the bottom of the raw range. A raw 0 would read as a trigger pulled
        // about halfway, while for a stick axis it is the centre.
        for (int a = 0; a < SDL_CONTROLLER_AXIS_MAX; ++a)
            gamepad_.axis(a, a >= SDL_CONTROLLER_AXIS_TRIGGERLEFT ? -32768 : 0);
        for (int b : buttons)
            gamepad_.button(b, true);
        for (auto [a, v] : axes)
            gamepad_.axis(a, v);
        // SDL takes over virtual joystick values at a joystick update, so a row's changes have to
        // be followed by one before pad_ is read.
        VirtualGamepad::update();
    }

    // Members are built in this order and destroyed in reverse, so sdl_ is there before the
    // virtual pad is created and outlasts it.
    SdlGamepads sdl_;
    VirtualGamepad gamepad_{"Velmorant Test Pad"};
    SDL_GameController *pad_ = nullptr;
};

TEST_F(Gamepad, PadWordOfTheBuiltInMap)
{
    constexpr int A = SDL_CONTROLLER_BUTTON_A, UP = SDL_CONTROLLER_BUTTON_DPAD_UP;
    constexpr int LX = SDL_CONTROLLER_AXIS_LEFTX, RT = SDL_CONTROLLER_AXIS_TRIGGERRIGHT;
    // The pad word is active low: a pressed input clears its bit, so cross (0x4000) with up
    // (0x0010) gives 0xBFEF. The ignored mask has one bit per SDL button index. A threshold of 0
    // leaves the global dead zone in force, which a trigger value of 3000 does not pass; a player
    // threshold of 2000 lets the same value count.
    const struct {
        const char *what;
        // The arrays behind these lists live as long as cases because the rows are initialised in
        // place. A copied row would still point into the original table.
        std::initializer_list<int> buttons;
        std::initializer_list<std::pair<int, int16_t>> axes;
        bool analog;
        int threshold;
        uint32_t ignored;
        uint16_t word;
    } cases[] = {
        {"nothing held", {}, {}, true, 0, 0, 0xFFFF},
        {"A is cross, d-pad up is up", {A, UP}, {}, true, 0, 0, 0xFFFF & ~0x4000 & ~0x0010},
        {"a claimed button does not count", {A, UP}, {}, true, 0, 1u << A, 0xFFFF & ~0x0010},
        {"the right trigger is R2 in analog mode", {}, {{RT, trigger(20000)}}, true, 0, 0, 0xFFFF & ~0x0200},
        {"the stick does not press the d-pad in analog mode", {}, {{LX, -20000}}, true, 0, 0, 0xFFFF},
        {"in digital mode ls_left presses left", {}, {{LX, -20000}}, false, 0, 0, 0xFFFF & ~0x0080},
        {"below the global dead zone", {}, {{RT, trigger(3000)}}, true, 0, 0, 0xFFFF},
        {"past the player's own threshold", {}, {{RT, trigger(3000)}}, true, 2000, 0, 0xFFFF & ~0x0200},
    };
    for (const auto &c : cases) {
        hold(c.buttons, c.axes);
        EXPECT_EQ(controller_pad_buttons(controller_map, pad_, c.analog, c.threshold, c.ignored), c.word) << c.what;
    }
    EXPECT_EQ(controller_pad_buttons(controller_map, nullptr, true, 0, 0), 0xFFFF) << "no gamepad";
}

TEST_F(Gamepad, AStickBoundToTheLeftOfTheDpadPressesLeftOnlyInDigitalMode)
{
    // The d-pad button is not held here, so the result hangs on the leftx- source alone: it is
    // skipped in analog mode and clears the left bit, 0x0080, in digital mode.
    apply_sources_to_map(controller_map, "left", "dpleft, leftx-");
    hold({}, {{SDL_CONTROLLER_AXIS_LEFTX, -20000}});
    EXPECT_EQ(controller_pad_buttons(controller_map, pad_, true, 0, 0), 0xFFFF);
    EXPECT_EQ(controller_pad_buttons(controller_map, pad_, false, 0, 0), 0xFFFF & ~0x0080);
}

TEST_F(Gamepad, EmulatedAndNaturalSticks)
{
    PlayerInput &p = g_players[0];
    p.mode = 2;
    p.gamepad = pad_;
    // Rebinding these two inputs makes the whole left stick emulated, its y axis included: 20000
    // on left y gives 255, full deflection, where a proportional reading would stay lower. The
    // right stick keeps its proportional reading. The four bytes are left x, left y, right x,
    // right y.
    apply_sources_to_map(controller_map, "ls_left", "dpleft");
    apply_sources_to_map(controller_map, "ls_right", "dpright");
    const struct {
        const char *what;
        std::initializer_list<int> buttons;
        std::initializer_list<std::pair<int, int16_t>> axes;
        uint8_t sticks[4];
    } cases[] = {
        {"at rest", {}, {}, {128, 128, 128, 128}},
        {"d-pad left drives the left stick", {SDL_CONTROLLER_BUTTON_DPAD_LEFT}, {}, {0, 128, 128, 128}},
        {"left and right together: right wins",
         {SDL_CONTROLLER_BUTTON_DPAD_LEFT, SDL_CONTROLLER_BUTTON_DPAD_RIGHT},
         {},
         {255, 128, 128, 128}},
        {"the left axis no longer moves it", {}, {{SDL_CONTROLLER_AXIS_LEFTX, 32767}}, {128, 128, 128, 128}},
        {"left y is still emulated from its axis",
         {},
         {{SDL_CONTROLLER_AXIS_LEFTY, 20000}},
         {128, 255, 128, 128}},
        {"the right stick reads its own axes", {}, {{SDL_CONTROLLER_AXIS_RIGHTX, 32767}}, {128, 128, 255, 128}},
        {"up on the right stick", {}, {{SDL_CONTROLLER_AXIS_RIGHTY, -32768}}, {128, 128, 128, 0}},
    };
    for (const auto &c : cases) {
        hold(c.buttons, c.axes);
        uint8_t out[4];
        pad_sticks_for(p, 1, out);
        EXPECT_EQ(std::vector<uint8_t>(out, out + 4), std::vector<uint8_t>(c.sticks, c.sticks + 4)) << c.what;
    }
    p.gamepad = nullptr; // the fixture closes its own handle
}

TEST_F(Gamepad, HotkeyShortcuts)
{
    constexpr int BACK = SDL_CONTROLLER_BUTTON_BACK, RS = SDL_CONTROLLER_BUTTON_RIGHTSTICK,
                  START = SDL_CONTROLLER_BUTTON_START, A = SDL_CONTROLLER_BUTTON_A;
    constexpr int LX = SDL_CONTROLLER_AXIS_LEFTX;
    // The hooks are plain function pointers, so their lambdas cannot capture; static variables let
    // each row change the answers.
    static int rewind_on = 0, title_blocked = 0;
    PadInputHooks hooks{};
    hooks.rewind_enabled = [] { return rewind_on; };
    hooks.rewind_title_blocked = [] { return title_blocked; };
    pad_input_hooks_install(&hooks);
    g_players[0].gamepad = pad_;
    // Codes above 1000 carry a button mask: 1272 is 1000 + 256 + 16, bits 8 (right stick) and 4
    // (Back), and both must be held. A single button other than Back also needs Back, unless the
    // action's bit is set in direct. Action 0, rewind, must in addition be enabled and not
    // blocked. A mask of zero or with a bit above 25 does not fire.
    const struct {
        const char *what;
        std::initializer_list<int> buttons;
        std::initializer_list<std::pair<int, int16_t>> axes;
        uint32_t direct;
        int rewind, blocked;
        int action, code, down;
    } cases[] = {
        {"1272: Back and right stick", {BACK, RS}, {}, 0, 0, 0, 1, 1272, 1},
        {"1272: Back alone", {BACK}, {}, 0, 0, 0, 1, 1272, 0},
        {"1272: right stick alone", {RS}, {}, 0, 0, 0, 1, 1272, 0},
        {"1016: Back alone", {BACK}, {}, 0, 0, 0, 1, 1016, 1},
        {"7: Back and Start", {BACK, START}, {}, 0, 0, 0, 1, 7, 1},
        {"7: Start alone", {START}, {}, 0, 0, 0, 1, 7, 0},
        {"101: Back and left stick right", {BACK}, {{LX, 20000}}, 0, 0, 0, 1, 101, 1},
        {"101: not pushed far enough", {BACK}, {{LX, 10000}}, 0, 0, 0, 1, 101, 0},
        {"100: Back and left stick left", {BACK}, {{LX, -20000}}, 0, 0, 0, 1, 100, 1},
        {"50: no such code", {BACK, A}, {}, 0, 0, 0, 1, 50, 0},
        {"1001: one button needs Back", {A}, {}, 0, 0, 0, 1, 1001, 0},
        {"1001: with Back", {A, BACK}, {}, 0, 0, 0, 1, 1001, 1},
        {"1001: direct for the save-state menu", {A}, {}, 1u << 1, 0, 0, 1, 1001, 1},
        {"1001: direct rewind while rewind is off", {A}, {}, 1u << 0, 0, 0, 0, 1001, 0},
        {"1001: direct rewind", {A}, {}, 1u << 0, 1, 0, 0, 1001, 1},
        {"1001: direct rewind blocked on the title screen", {A}, {}, 1u << 0, 1, 1, 0, 1001, 0},
        {"1000: never", {A, BACK}, {}, 0, 0, 0, 1, 1000, 0},
        {"0: unbound", {A, BACK}, {}, 0, 0, 0, 1, 0, 0},
        {"a bit above 25", {A, BACK}, {}, 0, 0, 0, 1, 1000 + (1 << 26) + 1, 0},
    };
    for (const auto &c : cases) {
        hold(c.buttons, c.axes);
        g_direct_shortcut_allowed = c.direct;
        rewind_on = c.rewind;
        title_blocked = c.blocked;
        EXPECT_EQ(hotkey_shortcut_down(c.action, c.code), c.down) << c.what;
    }
    // The buttons held next are the pair that fired in the first row, so the 0 can only come from
    // the missing gamepad.
    g_players[0].gamepad = nullptr;
    hold({BACK, RS});
    EXPECT_EQ(hotkey_shortcut_down(1, 1272), 0) << "player 1 without a gamepad";
}

TEST_F(Gamepad, ClosingAPlayerStopsItsRumbleAndReleasesThePad)
{
    PlayerInput &p = g_players[0];
    // SDL counts opens of one device, so this second open lets close_player close its handle while
    // pad_ stays valid for TearDown.
    p.gamepad = SDL_GameControllerOpen(gamepad_.index());
    p.instance_id = gamepad_.instance();
    p.is_wheel = true;
    close_player(p);
    EXPECT_TRUE(gamepad_.rumbles().empty()) << "no motor ran: nothing to stop";
    EXPECT_EQ(p.gamepad, nullptr);
    EXPECT_EQ(p.instance_id, -1);
    EXPECT_FALSE(p.is_wheel);

    p.gamepad = SDL_GameControllerOpen(gamepad_.index());
    ASSERT_EQ(SDL_GameControllerRumble(p.gamepad, 0x4000, 0x8000, 1000), 0);
    // The rumble was started directly through SDL, past the player's own record, so the record is
    // set by hand for close_player to find a motor running.
    p.rumble_large = 1;
    close_player(p);
    // Entry 0 is the start above and entry 1 the stop. pad_ still holds the device open, so the
    // stop does not come from SDL closing its last handle. The assertion also guards the indexing
    // below.
    ASSERT_EQ(gamepad_.rumbles().size(), 2u);
    EXPECT_EQ(gamepad_.rumbles()[1].low, 0);
    EXPECT_EQ(gamepad_.rumbles()[1].high, 0);
    EXPECT_EQ(p.rumble_large, 0);
    close_player(p); // twice is harmless
}

} // namespace
