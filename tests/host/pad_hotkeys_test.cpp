// Player 1's gamepad hotkeys on an SDL virtual gamepad: direct shortcut
// claims and their latch, the menu chord, the save-state menu and rewind
// toggles, controller recovery with its retry period, the motors driven by
// a rumble request, and the JogCon force-feedback levels.
#include "input_fixture.h"
#include "virtual_gamepad.h"

#include "devices/sio/sio_pad.h"
#include "host/common/host_settings.h"
#include "host/input/pad_hotkeys.h"
#include "host/input/pad_sampling.h"
#include "present/host_timing.h"

#include <memory>
#include <string>
#include <vector>

namespace {

using input_test::InputTest;
using input_test::SdlGamepads;
using input_test::VirtualGamepad;

constexpr int A = SDL_CONTROLLER_BUTTON_A, BACK = SDL_CONTROLLER_BUTTON_BACK;
constexpr int LSTICK = SDL_CONTROLLER_BUTTON_LEFTSTICK, RSTICK = SDL_CONTROLLER_BUTTON_RIGHTSTICK;
constexpr int RSHOULDER = SDL_CONTROLLER_BUTTON_RIGHTSHOULDER;
constexpr uint16_t kPadCross = 0x4000; // active-low bit of the pad word

std::vector<std::string> s_calls;
int s_rewind_enabled = 1;
// Not reset by SetUp, so the clock only moves forward from one test to the next.
uint64_t s_now_ms = 1000000;

uint64_t fake_counter()
{
    // Milliseconds become nanoseconds to match the frequency of 1000000000 ticks a second: 16 ms
    // is 16000000 ticks.
    return s_now_ms * 1000000ull;
}
uint64_t fake_frequency()
{
    return 1000000000ull;
}

class PadHotkeys : public InputTest {
protected:
    void SetUp() override
    {
        InputTest::SetUp();
        ASSERT_TRUE(sdl_.ok()) << SDL_GetError();
        s_calls.clear();
        s_rewind_enabled = 1;
        pad_hotkeys_reset();
        // The hooks are plain function pointers, so these lambdas cannot capture and have to
        // record into the file-level s_calls.
        PadHotkeyHooks hooks{};
        hooks.savestate_menu_toggle = [](int) { s_calls.push_back("savestate_menu"); };
        hooks.rewind_toggle = [] { s_calls.push_back("rewind"); };
        hooks.runtime_menu_open = [] { s_calls.push_back("runtime_menu"); };
        pad_hotkey_hooks_install(&hooks);
        PadInputHooks input{};
        input.rewind_enabled = [] { return s_rewind_enabled; };
        pad_input_hooks_install(&input);
        HostClockHooks clock{};
        clock.counter = fake_counter;
        clock.frequency = fake_frequency;
        host_clock_install(&clock);
        // The four shortcut codes are globals that the tests overwrite. TearDown puts them back by
        // index, so the order here must match the order there.
        saved_ = {g_hotkey_pad_rewind, g_hotkey_pad_save_state_menu, g_hotkey_pad_fast_forward,
                  g_hotkey_pad_fast_forward_toggle};
    }
    void TearDown() override
    {
        g_hotkey_pad_rewind = saved_[0];
        g_hotkey_pad_save_state_menu = saved_[1];
        g_hotkey_pad_fast_forward = saved_[2];
        g_hotkey_pad_fast_forward_toggle = saved_[3];
        pad_hotkey_hooks_install(nullptr);
        host_clock_install(nullptr);
        pad_hotkeys_reset();
        InputTest::TearDown();
    }

    void plug()
    {
        // The virtual pad has to exist before the refresh, which is what opens it for player 1;
        // mode 2 is the gamepad device. The log is emptied last, so that a test sees only the
        // calls it causes itself.
        pad_ = std::make_unique<VirtualGamepad>("Velmorant Test Gamepad");
        g_players[0].mode = 2;
        refresh_player_devices();
        ASSERT_NE(g_players[0].gamepad, nullptr);
        s_calls.clear();
    }

    // Only the given buttons held.
    void hold(std::initializer_list<int> buttons)
    {
        // Every button up to the last d-pad one is released first, so hold({}) lets go of
        // everything. The new state reaches SDL only with the update at the end.
        for (int b = 0; b <= SDL_CONTROLLER_BUTTON_DPAD_RIGHT; ++b)
            pad_->button(b, false);
        for (int b : buttons)
            pad_->button(b, true);
        VirtualGamepad::update();
    }

    // Declared before pad_, so it is destroyed after it: the virtual pad goes away while SDL is
    // still up.
    SdlGamepads sdl_;
    std::unique_ptr<VirtualGamepad> pad_;
    std::array<int, 4> saved_{};
};

TEST_F(PadHotkeys, DirectShortcutButtonsAreCollectedOnlyForAllowedActions)
{
    // A shortcut code is 1000 plus a mask of SDL button bits: 1002 is button 1 alone, while 1272
    // is 1000 + 16 + 256, buttons 4 and 8, and so a chord. Codes of 1000 or less name no button,
    // which leaves only button 10 in the last row. Bit 1 of allowed stands for the save-state
    // menu, as the second row shows.
    struct Case {
        uint32_t allowed;
        int rewind, menu, ff, fft;
        int rewind_enabled;
        uint32_t mask;
    };
    const Case cases[] = {
        {0, 1001, 1002, 1004, 1008, 1, 0},
        {2, 1001, 1002, 1004, 1008, 1, 1u << 1},
        {15, 1001, 1002, 1004, 1008, 1, 0xF},
        {15, 1001, 1002, 1004, 1008, 0, 0xE}, // rewind needs rewind enabled
        {15, 1272, 2040, 1528, 0, 1, 0},      // chords are never direct
        {15, 1, 1000, 999, 1000 + (1 << 10), 1, 1u << 10},
    };
    for (const Case &c : cases) {
        g_direct_shortcut_allowed = c.allowed;
        g_hotkey_pad_rewind = c.rewind;
        g_hotkey_pad_save_state_menu = c.menu;
        g_hotkey_pad_fast_forward = c.ff;
        g_hotkey_pad_fast_forward_toggle = c.fft;
        s_rewind_enabled = c.rewind_enabled;
        EXPECT_EQ(pad_direct_shortcut_mask(), c.mask) << c.allowed << " " << c.rewind;
    }
}

TEST_F(PadHotkeys, AClaimedButtonIsHiddenFromTheGameUntilReleased)
{
    plug();
    g_direct_shortcut_allowed = 2;
    g_hotkey_pad_save_state_menu = 1000 + (1 << A);
    hold({A});
    // Claims come before sampling, because sampling hides the buttons that are already claimed.
    // The pad word is active-low, so a set cross bit means the game sees it released.
    pad_shortcut_claims();
    EXPECT_EQ(g_p1_claimed_buttons & (1u << A), 1u << A);
    sample_pad_into_sio(-1);
    EXPECT_EQ(sio_get_pad_buttons_slot(0) & kPadCross, kPadCross) << "the game does not see it";

    g_direct_shortcut_allowed = 0; // no longer a shortcut while still held
    pad_shortcut_claims();
    EXPECT_EQ(g_p1_claimed_buttons & (1u << A), 1u << A) << "latched";
    hold({});
    // The latch ends only when a claims pass sees the button up. Without this call the next press
    // of A would still count as the claimed one.
    pad_shortcut_claims();
    EXPECT_EQ(g_p1_claimed_buttons, 0u);
    hold({A});
    pad_shortcut_claims();
    sample_pad_into_sio(-1);
    EXPECT_EQ(sio_get_pad_buttons_slot(0) & kPadCross, 0) << "the game sees it again";
}

TEST_F(PadHotkeys, BackWithTheLeftStickOpensTheMenuOnce)
{
    plug();
    // The pass with BACK alone records it as held, so the stick completes the chord on the next
    // pass. The third pass sees the same buttons and must not open the menu again.
    hold({BACK});
    pad_hotkey_toggles();
    hold({BACK, LSTICK});
    pad_hotkey_toggles();
    pad_hotkey_toggles();
    EXPECT_EQ(s_calls, (std::vector<std::string>{"runtime_menu"}));
    hold({LSTICK});
    pad_hotkey_toggles();
    hold({BACK, LSTICK}); // BACK pressed while the stick is held counts as a new chord
    pad_hotkey_toggles();
    EXPECT_EQ(s_calls.size(), 2u);
}

TEST_F(PadHotkeys, TheSaveStateMenuAndRewindToggleOnTheirPressEdge)
{
    // 2040 is 1000 + 16 + 1024, buttons 4 and 10; 1272 is 1000 + 16 + 256, buttons 4 and 8.
    g_hotkey_pad_save_state_menu = 2040; // the defaults: Back with the right shoulder
    g_hotkey_pad_rewind = 1272;          // and Back with the right stick
    plug();
    hold({BACK, RSHOULDER});
    pad_hotkey_toggles();
    pad_hotkey_toggles();
    // Both chords share BACK, so a pass with nothing held separates them and gives the second one
    // a clean press edge.
    hold({});
    pad_hotkey_toggles();
    hold({BACK, RSTICK});
    pad_hotkey_toggles();
    EXPECT_EQ(s_calls, (std::vector<std::string>{"savestate_menu", "rewind"}));
}

TEST_F(PadHotkeys, ADetachedGamepadIsReportedOnceAndRetriedEvery500Ms)
{
    plug();
    pad_.reset(); // unplugged
    testing::internal::CaptureStderr();
    pad_hotkey_toggles();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("velmorant input: detached controller slot=1 instance="), std::string::npos) << err;
    EXPECT_NE(err.find("; recovering\n"), std::string::npos);
    EXPECT_EQ(g_players[0].gamepad, nullptr) << "re-opened: none found";

    testing::internal::CaptureStderr();
    // A hundred steps of 16 ms cover 1600 ms. With the first try at 0, retries fall on the first
    // step at or past 500 ms from the last one: 512, 1024 and 1536.
    for (int ms = 0; ms < 1600; ms += 16) {
        s_now_ms += 16;
        pad_hotkey_toggles();
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the detach line is printed once";
    pad_ = std::make_unique<VirtualGamepad>("Velmorant Test Gamepad");
    // The last retry was 64 ms before the loop ended, so this makes 464 ms, still too early. The
    // 200 ms added below make 664 ms, and the pad is opened.
    s_now_ms += 400;
    pad_hotkey_toggles();
    EXPECT_EQ(g_players[0].gamepad, nullptr) << "within 500 ms of the last try";
    s_now_ms += 200;
    pad_hotkey_toggles();
    EXPECT_NE(g_players[0].gamepad, nullptr) << "the next retry finds it";
}

TEST_F(PadHotkeys, ARumbleRequestIsRenewedEachVblankThenStoppedOnce)
{
    plug();
    // SDL passes a request on to the device only when its values change,
    // so the strength moves each vblank to make every call visible.
    const size_t start = pad_->rumbles().size();
    for (int i = 0; i < 3; ++i) {
        // The request is stamped again before each call with the vblank after the current count;
        // without a new stamp it would age out.
        g_mod_rumble = PsxModRumble{1, static_cast<uint8_t>(128 + i), 1, g_rumble_vblank + 1};
        pad_rumble_vblank();
    }
    ASSERT_EQ(pad_->rumbles().size() - start, 3u);
    // The strength byte is widened to 16 bits by 257, so that 255 would reach 65535; 130 gives
    // 33410. The other motor has no levels and runs at full.
    EXPECT_EQ(pad_->rumbles().back().low, 130 * 257);
    EXPECT_EQ(pad_->rumbles().back().high, 0xFFFF);
    for (int i = 0; i < 20; ++i)
        pad_rumble_vblank(); // the request ages out after 7 vblanks
    const std::vector<input_test::Rumble> &r = pad_->rumbles();
    // Three requests and a single stop: the passes after the stop add nothing to the list.
    ASSERT_EQ(r.size() - start, 4u);
    EXPECT_EQ(r.back().low, 0);
    EXPECT_EQ(r.back().high, 0);
}

TEST(JogconFfbLevels, FromTheMotorCommandAndStrength)
{
    // The two low bits of the command choose the effect: 1 pushes one way, 2 the other, both
    // together act as a spring. 0xF7 has both bits set and 0x10 has neither. The strength is the
    // low four bits scaled by 32767 / 15 and cut to an integer: 1 gives 2184, and 0x38 counts as 8
    // and gives 17475. Invert flips the sign of the force.
    struct Case {
        uint8_t command, strength;
        bool invert;
        int16_t force, spring;
    };
    const Case cases[] = {
        {1, 15, false, 32767, 0},  {2, 15, false, -32767, 0}, {1, 1, false, 2184, 0},  {1, 15, true, -32767, 0},
        {3, 15, false, 0, 32767},  {0xF7, 0x38, false, 0, 17475}, {0, 15, false, 0, 0}, {1, 0, false, 0, 0},
        {0x10, 15, false, 0, 0},
    };
    for (const Case &c : cases) {
        const PsxJogconFfb v = jogcon_ffb_value(c.command, c.strength, c.invert);
        EXPECT_EQ(v.force, c.force) << int(c.command) << " " << int(c.strength);
        EXPECT_EQ(v.spring, c.spring) << int(c.command) << " " << int(c.strength);
    }
}

} // namespace
