// Rewind and the save-state menu from the host: start-up's rewind switches,
// the pad toggles, and the menu loop's commands.
#include "gl_fixture.h"
#include "rewind_fixture.h"
#include "core/exec/host_hooks.h"
#include "host/bindings/input_hooks.h"
#include "host/common/host_settings.h"
#include "host/input/pad_hotkeys.h"
#include "host/session/rewind_frontend.h"
#include "host/session/savestate_setup.h"
#include "menu/host_osd.h"
#include "menu/savestate_frontend.h"
#include "present/present_hooks.h"
#include "present/present_paths.h"
#include "present/sw_presenter.h"
#include "present/vblank_presenter.h"
#include "savestate/rewind.h"
#include "savestate/savestate.h"
#include "savestate/savestate_hooks.h"
#include "savestate/savestate_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Drives the save-state menu and the rewind browser through the hooks and commands the pad and the
// pause loops use, then reads the result back from queries, the toast text and the selected slot.
// The fixture sets everything up afresh for each test, with rewind on, no snapshot taken and a
// scratch folder for the states, so the expected slots and toasts follow from that start. The last
// two tests run small tables of cases over shared presenter state, which they clear before each
// case and put back at the end.
class RewindFrontend : public host_test::RewindTest {};

TEST_F(RewindFrontend, StartUpHandsTheSwitchesToRewind)
{
    // These are the values SetUp wrote to the g_rewind_ switches before calling
    // startup_configure_rewind.
    EXPECT_EQ(psx_rewind_enabled(), 1);
    EXPECT_EQ(psx_rewind_depth(), 100u);
    EXPECT_EQ(psx_rewind_interval(), 4u);
    EXPECT_EQ(g_pad_input.rewind_enabled(), 1);
    EXPECT_EQ(g_pad_input.rewind_title_blocked(), 0);
}

TEST_F(RewindFrontend, ThePadHotkeyOpensAndClosesTheBrowser)
{
    g_pad_hotkeys.rewind_toggle();
    EXPECT_EQ(psx_rewind_is_open(), 1);
    EXPECT_EQ(g_pad_input.rewind_is_open(), 1);
    // No frame has run, so there is no snapshot to show; the browser opens all the same and says
    // so.
    EXPECT_STREQ(host_osd_toast(), "Rewind (no snaps yet)");
    g_pad_hotkeys.rewind_toggle();
    EXPECT_EQ(psx_rewind_is_open(), 0);
}

TEST_F(RewindFrontend, TheMenuStepsAroundItsTwelveSlotsAndGoesBack)
{
    g_pad_hotkeys.savestate_menu_toggle(0);
    ASSERT_EQ(savestate_menu_is_open(), 1);
    EXPECT_EQ(g_pad_input.savestate_menu_open(), 1);
    EXPECT_EQ(psx_savestate_menu_needs_present(), 1);
    // The fields are step, load, save and back. From slot 0 a step of -1 wraps to 11; the two
    // steps of +1 then go 11 to 0 and 0 to 1.
    savestate_menu_apply({-1, false, false, false});
    EXPECT_EQ(menu_slot(), 11);
    savestate_menu_apply({1, false, false, false});
    savestate_menu_apply({1, false, false, false});
    EXPECT_EQ(menu_slot(), 1);
    savestate_menu_apply({0, false, false, true});
    EXPECT_EQ(savestate_menu_is_open(), 0);
    EXPECT_EQ(psx_savestate_menu_needs_present(), 0);
    EXPECT_STREQ(host_osd_toast(), "Save states closed");
    g_pad_hotkeys.savestate_menu_toggle(0);
    EXPECT_EQ(menu_slot(), 1) << "reopened on the last slot";
}

TEST_F(RewindFrontend, LoadingAnEmptySlotIsRefusedAndASaveClosesTheMenu)
{
    savestate_menu_toggle(0);
    // Slots count from 0 in the code and from 1 in the toast, so slot 0 is reported as "Slot 1 is
    // empty".
    const std::string slot = std::to_string(menu_slot() + 1);
    savestate_menu_apply({0, true, false, false});
    EXPECT_EQ(savestate_menu_is_open(), 1);
    EXPECT_EQ(host_osd_toast(), "Slot " + slot + " is empty");
    savestate_menu_apply({0, false, true, false});
    EXPECT_EQ(savestate_menu_is_open(), 0);
    // The menu closes once the save is requested, not once it is written.
    EXPECT_EQ(savestate_pending(), 1) << "the save waits for the guest's safe point";
}

TEST_F(RewindFrontend, TheMenuAndTheBrowserDoNotOpenOverEachOther)
{
    psx_rewind_toggle();
    savestate_menu_toggle(0);
    EXPECT_EQ(savestate_menu_is_open(), 0);
    // With the browser gone the same toggle succeeds, which shows that the open browser was what
    // refused it.
    psx_rewind_cancel();
    savestate_menu_toggle(0);
    EXPECT_EQ(savestate_menu_is_open(), 1);
}

TEST_F(RewindFrontend, ABlockedTitleShowsWhySaveStatesAreUnavailable)
{
    savestate_set_title_blocked(1);
    savestate_menu_toggle(0);
    int reason = 0;
    psx_savestate_menu_get_state(nullptr, nullptr, &reason);
    EXPECT_EQ(reason, 1);
    // The menu stays open while the block is lifted; the reason is read again after one more
    // command, here a step.
    savestate_set_title_blocked(0);
    savestate_menu_apply({1, false, false, false});
    psx_savestate_menu_get_state(nullptr, nullptr, &reason);
    EXPECT_EQ(reason, 0);
}

// What replaces the picture on screen makes the next vblank present even
// while the game's display is off, so that the old picture does not stay.
TEST_F(RewindFrontend, TheNextFramePresentsAfterALoadAndAfterEachLoop)
{
    const struct {
        const char *what;
        // Plain function pointers, so the lambdas capture nothing and work on global state only.
        void (*run)();
    } cases[] = {
        {"a completed state load", [] { g_savestate_host.on_loaded(); }},
        {"the save-state menu loop",
         [] {
             savestate_menu_toggle(0);
             savestate_menu_host_pause_loop();
         }},
        {"the rewind loop",
         [] {
             psx_rewind_toggle();
             PsxHostHooks host{};
             host.debug_poll = [] { psx_rewind_cancel(); }; // headless, nothing else closes it
             psx_host_hooks_install(&host);
             rewind_host_pause_loop();
             psx_host_hooks_install(nullptr);
         }},
    };
    for (const auto &c : cases) {
        // Cleared before each case, or the flag left by the one before would let this one pass.
        s_force_present_after_load = false;
        c.run();
        EXPECT_TRUE(s_force_present_after_load) << c.what;
    }
    s_force_present_after_load = false;
}

// While the OpenGL (or Vulkan) renderer presents to the window, the paused
// picture is its own black frame with the overlays: no SDL renderer is made
// on the window, and the OpenGL context in use stays current.
TEST_F(RewindFrontend, ThePausedPictureUsesTheRendererThatOwnsTheWindow)
{
    const test_support::GlTestWindow gl_window;
    SDL_Window *window = gl_window.get();
    if (!window)
        GTEST_SKIP() << gl_window.why_not();
    // Static so that the lambdas below can reach it without a capture.
    static std::vector<std::string> calls;
    PresentHostHooks h{};
    h.osd_message = [](const char *, int) {};
    h.gl_present_blank = [] { calls.push_back("gl_blank"); };
    h.vk_present_blank = [] { calls.push_back("vk_blank"); };
    h.gl_set_interpolation_suspended = [](int on) { calls.push_back("gl_suspend " + std::to_string(on)); };
    present_host_hooks_install(&h);
    // TearDown removes the hooks but does not restore these settings, so the test keeps a copy.
    const PresentSettings before = present_settings();
    const SDL_GLContext context = SDL_GL_GetCurrentContext();
    const struct {
        bool gl, vk;
        std::vector<std::string> calls;
    } cases[] = {
        {true, false, {"gl_suspend 1", "gl_blank"}},
        {false, true, {"vk_blank"}},
    };
    for (const auto &c : cases) {
        calls.clear();
        PresentSettings s = before;
        s.gl_active = c.gl;
        s.vk_active = c.vk;
        present_configure(s);
        present_attach_window(window, nullptr);
        rewind_pause_present();
        EXPECT_EQ(calls, c.calls) << "gl " << c.gl;
        // Asking for the software presenter must fail here. It comes before the renderer check so
        // that a renderer made by either call would be caught.
        EXPECT_EQ(ensure_sw_sdl_present(), -1) << "gl " << c.gl;
        EXPECT_EQ(SDL_GetRenderer(window), nullptr) << "gl " << c.gl;
        EXPECT_EQ(SDL_GL_GetCurrentContext(), context) << "gl " << c.gl;
        // The EXPECT checks carry on after a failure, so a renderer made by mistake is removed and
        // the context made current again, and the next case starts from the same window.
        if (SDL_Renderer *made = SDL_GetRenderer(window)) {
            SDL_DestroyRenderer(made);
            SDL_GL_MakeCurrent(window, context);
        }
    }
    // Detached while the window still exists, since gl_window is destroyed at the end of the test.
    present_attach_window(nullptr, nullptr);
    present_configure(before);
}

} // namespace
