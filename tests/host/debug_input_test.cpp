// Input the debug server injects: the events queued for keys, gamepad
// buttons and the mouse, and the names refused.
#include "input_fixture.h"
#include "virtual_gamepad.h"

#include "scoped_env.h"
#include "host/input/debug_input.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The event queue is emptied before a test body runs, so the counts and indexes checked below
// cover just what that test pushed.
class DebugInput : public input_test::InputTest {
protected:
    void SetUp() override
    {
        InputTest::SetUp();
        ASSERT_TRUE(sdl_.ok()) << SDL_GetError();
        // Flushing comes last because starting SDL's subsystems can queue events of its own, such
        // as devices being added, which would shift the indexes.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }

    static std::vector<SDL_Event> queued()
    {
        // Sixteen is the ceiling for one call. SDL_GETEVENT also removes what it returns, so a
        // second call would see only later events; a negative result, SDL's error, becomes an
        // empty list.
        std::vector<SDL_Event> events(16);
        const int n = SDL_PeepEvents(events.data(), 16, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
        events.resize(n > 0 ? n : 0);
        return events;
    }

    input_test::SdlGamepads sdl_;
};

TEST_F(DebugInput, AClickAtAPosition)
{
    // A wheel amount of 0 means a click: one motion, then press and release, three events in that
    // order.
    EXPECT_EQ(psx_debug_push_host_mouse(100.0f, 50.0f, 0), 1);
    const std::vector<SDL_Event> e = queued();
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].type, SDL_MOUSEMOTION);
    EXPECT_EQ(e[0].motion.x, 100);
    EXPECT_EQ(e[0].motion.y, 50);
    // Event 0 is the motion, so event i is matched with kinds[i - 1].
    const SDL_EventType kinds[] = {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP};
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(e[i].type, kinds[i - 1]);
        EXPECT_EQ(e[i].button.button, SDL_BUTTON_LEFT);
        EXPECT_EQ(e[i].button.clicks, 1);
        EXPECT_EQ(e[i].button.x, 100);
        EXPECT_EQ(e[i].button.y, 50);
        EXPECT_EQ(e[i].button.windowID, 0u) << "no game window";
    }
    EXPECT_EQ(e[1].button.state, SDL_PRESSED);
    EXPECT_EQ(e[2].button.state, SDL_RELEASED);
}

TEST_F(DebugInput, AWheelTurnAtAPosition)
{
    // A wheel amount other than 0 replaces the press and release with one wheel event. Positions
    // are rounded, not cut off: 10.4 gives 10 and 19.6 gives 20.
    EXPECT_EQ(psx_debug_push_host_mouse(10.4f, 19.6f, -2), 1);
    const std::vector<SDL_Event> e = queued();
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].type, SDL_MOUSEMOTION);
    EXPECT_EQ(e[1].type, SDL_MOUSEWHEEL);
    EXPECT_EQ(e[1].wheel.y, -2);
    EXPECT_EQ(e[1].wheel.mouseX, 10);
    EXPECT_EQ(e[1].wheel.mouseY, 20);
}

TEST_F(DebugInput, KeysByName)
{
    // The key codes of the scancodes come from the keyboard's key map.
    test_support::ScopedEnv env("SDL_VIDEODRIVER", "dummy");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    // Starting video can queue events too, so the queue is emptied again after SetUp's flush.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    EXPECT_EQ(psx_debug_push_host_key("X", 1, KMOD_LSHIFT), 1);
    EXPECT_EQ(psx_debug_push_host_key("Return", 0, 0), 1);
    // A refused name, unknown or null, returns 0 and queues nothing: four calls leave two events.
    EXPECT_EQ(psx_debug_push_host_key("Nope", 1, 0), 0);
    EXPECT_EQ(psx_debug_push_host_key(nullptr, 1, 0), 0);
    const std::vector<SDL_Event> e = queued();
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].type, SDL_KEYDOWN);
    EXPECT_EQ(e[0].key.state, SDL_PRESSED);
    EXPECT_EQ(e[0].key.keysym.scancode, SDL_SCANCODE_X);
    EXPECT_EQ(e[0].key.keysym.sym, SDLK_x);
    EXPECT_EQ(e[0].key.keysym.mod, KMOD_LSHIFT);
    EXPECT_EQ(e[1].type, SDL_KEYUP);
    EXPECT_EQ(e[1].key.keysym.scancode, SDL_SCANCODE_RETURN);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

TEST_F(DebugInput, GamepadButtonsOfPlayerOne)
{
    // Button events carry the instance id of the first player's slot, so the 7 set here must come
    // back in cbutton.which.
    g_players[0].instance_id = 7;
    EXPECT_EQ(psx_debug_push_host_button("start", 1), 1);
    EXPECT_EQ(psx_debug_push_host_button("a", 0), 1);
    EXPECT_EQ(psx_debug_push_host_button("nope", 1), 0);
    EXPECT_EQ(psx_debug_push_host_button(nullptr, 1), 0);
    const std::vector<SDL_Event> e = queued();
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].type, SDL_CONTROLLERBUTTONDOWN);
    EXPECT_EQ(e[0].cbutton.which, 7);
    EXPECT_EQ(e[0].cbutton.button, SDL_CONTROLLER_BUTTON_START);
    EXPECT_EQ(e[1].type, SDL_CONTROLLERBUTTONUP);
    EXPECT_EQ(e[1].cbutton.button, SDL_CONTROLLER_BUTTON_A);
}

} // namespace
