// The fallback disc menu's blocking loop in process, driven by an SDL
// virtual gamepad between the loop's turns (the debug server's poll runs
// once per turn): the chord opens the menu, the buttons held on entry act
// only once released, the chord closes it, and the chord still held after
// the loop does not open it again.
#include "input_fixture.h"
#include "virtual_gamepad.h"

#include "core/exec/host_hooks.h"
#include "devices/cdrom/cdrom.h"
#include "host/input/pad_hotkeys.h"
#include "host/session/host_pause.h"
#include "menu/disc_menu.h"
#include "menu/disc_tray.h"

#include <functional>
#include <memory>
#include <vector>

namespace {

using input_test::InputTest;
using input_test::SdlGamepads;
using input_test::VirtualGamepad;

constexpr int BACK = SDL_CONTROLLER_BUTTON_BACK, LSTICK = SDL_CONTROLLER_BUTTON_LEFTSTICK;
constexpr int SOUTH = SDL_CONTROLLER_BUTTON_A, RIGHT = SDL_CONTROLLER_BUTTON_DPAD_RIGHT;

// What each turn of the loop does before the loop looks at the gamepad.
std::vector<std::function<void()>> s_turns;
size_t s_turn = 0;

void next_turn()
{
    if (s_turn < s_turns.size())
        s_turns[s_turn]();
    else
        psx_runtime_menu_close(); // the script ran out: never hang
    ++s_turn;
}

class DiscMenuLoop : public InputTest {
protected:
    void SetUp() override
    {
        InputTest::SetUp();
        ASSERT_TRUE(sdl_.ok()) << SDL_GetError();
        const char *paths[] = {"disc1.cue", "disc2.cue"};
        cdrom_disc_roster_set(paths, 2, 1);
        psx_disc_tray_reset();
        psx_runtime_menu_init();
        pad_hotkeys_reset();
        PadHotkeyHooks hooks{};
        hooks.runtime_menu_open = [] { psx_runtime_menu_open(); };
        pad_hotkey_hooks_install(&hooks);
        PsxHostHooks host{};
        host.debug_poll = next_turn;
        psx_host_hooks_install(&host);
        s_turns.clear();
        s_turn = 0;
        pad_ = std::make_unique<VirtualGamepad>("Velmorant Test Gamepad");
        g_players[0].mode = 2;
        refresh_player_devices();
        ASSERT_NE(g_players[0].gamepad, nullptr);
    }

    void TearDown() override
    {
        psx_host_hooks_install(nullptr);
        pad_hotkey_hooks_install(nullptr);
        pad_hotkeys_reset();
        cdrom_disc_roster_set(nullptr, 0, 0);
        psx_runtime_menu_init();
        psx_disc_tray_reset();
        pad_.reset();
        InputTest::TearDown();
    }

    // Only the given buttons held.
    void hold(std::initializer_list<int> buttons)
    {
        for (int b = 0; b <= SDL_CONTROLLER_BUTTON_DPAD_RIGHT; ++b)
            pad_->button(b, false);
        for (int b : buttons)
            pad_->button(b, true);
        VirtualGamepad::update();
    }

    SdlGamepads sdl_;
    std::unique_ptr<VirtualGamepad> pad_;
};

TEST_F(DiscMenuLoop, TheChordOpensAndClosesTheMenuAndDoesNotReopenIt)
{
    hold({BACK, LSTICK});
    pad_hotkey_toggles();
    ASSERT_EQ(psx_runtime_menu_is_open(), 1);
    s_turns = {
        [&] { hold({BACK, LSTICK}); },        // held since it opened: nothing
        [&] { hold({}); },                    // released
        [&] { EXPECT_EQ(psx_runtime_menu_is_open(), 1); hold({BACK, LSTICK}); }, // closes
    };
    runtime_menu_host_loop();
    EXPECT_EQ(s_turn, 3u) << "closed by the chord on the third turn";
    EXPECT_EQ(psx_runtime_menu_is_open(), 0);
    pad_hotkey_toggles();
    EXPECT_EQ(psx_runtime_menu_is_open(), 0) << "the chord that closed it is still held";
    hold({});
    pad_hotkey_toggles();
    hold({BACK, LSTICK});
    pad_hotkey_toggles();
    EXPECT_EQ(psx_runtime_menu_is_open(), 1) << "pressed again";
}

TEST_F(DiscMenuLoop, ButtonsHeldOnEntryActOnlyOnceReleased)
{
    hold({SOUTH});
    ASSERT_EQ(psx_runtime_menu_open(), 1);
    s_turns = {
        [&] { hold({SOUTH}); },  // held on entry: no accept
        [&] { hold({}); },
        [&] { hold({SOUTH}); },  // into the Disc section
        [&] { hold({}); },
        [&] { hold({RIGHT}); },  // disc 2
        [&] {
            EXPECT_EQ(psx_runtime_menu_selected_disc(), 2);
            psx_runtime_menu_close();
        },
    };
    runtime_menu_host_loop();
    EXPECT_EQ(s_turn, 6u);
}

} // namespace
