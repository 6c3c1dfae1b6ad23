// The event drain: window, gamepad and key events from SDL's queue, the
// hotkey checks in their order with their toasts, repeats, the netplay
// exits, and the Turbo key held.
#include "menu_fixture.h"
#include "scoped_env.h"

#include "core/exec/host_hooks.h"
#include "menu/host_events.h"
#include "menu/host_keymap.h"
#include "menu/host_osd.h"
#include "menu/host_volume.h"
#include "menu/menu_hooks.h"
#include "menu/savestate_frontend.h"
#include "present/fast_forward.h"
#include "present/fps_readout.h"
#include "present/present_hooks.h"
#include "savestate/savestate.h"
#include "savestate/savestate_hooks.h"
#include "savestate/savestate_menu.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using menu_test::MenuTest;

// What the host services saw.
struct Host {
    // Service calls in the order they happened, as short text. Tests compare the whole list, so an
    // extra call or a swapped order fails as well as a missing one.
    std::vector<std::string> calls;
    bool netplay = false;
    int runtime_menu = 0; // the fallback menu's answer to opening
    int disc = 0;         // the disc tray's answer
    int mode = 0;         // the window mode
    // The answer to a fullscreen change: 0 is success, and any other value leaves the mode above
    // untouched.
    int set_result = 0;
    bool scanlines = false;
    bool consume = false; // the local mouse takes every event
    int instance = 7;     // player 1's gamepad
    bool shift_is_select = false;
};
// File-level because the services are plain function pointers and their lambdas cannot capture the
// fixture.
Host s_host;

// Feeds real SDL events through the queue and observes two things: the toast on screen and the
// calls recorded in s_host. Services are replaced by recorders, while the on-screen messages,
// keymap and save-state requests are the real ones.
class HostEvents : public MenuTest {
protected:
    void SetUp() override
    {
        MenuTest::SetUp();
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
        // SDL's queue is shared by the process, so events left over from an earlier test, or
        // posted by starting SDL, are thrown away before this test pushes its own.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        s_host = Host{};
        install_host();
        PsxHostHooks core{};
        core.netplay_active = [] { return s_host.netplay ? 1 : 0; };
        psx_host_hooks_install(&core);
        PresentHostHooks present{};
        // Toasts from the presentation code, and below from the save states, go to the same
        // on-screen display, so toast_after_drain() sees them whichever part raised them.
        present.osd_message = host_osd_push;
        present_host_hooks_install(&present);
        SavestateHostHooks saves{};
        saves.osd_push = host_osd_push;
        savestate_host_hooks_install(&saves);
        savestate_requests_reset();
        // Save states go to this test's own directory, where no quick save exists; the quick-load
        // checks depend on that.
        savestate_configure(dir_.path().string().c_str(), 0x1234u, 0x80010000u, "openbios", 0);
    }

    void TearDown() override
    {
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
        // A save or load still queued here would otherwise carry over to the next test, as the
        // requests are global.
        savestate_cancel_pending();
        savestate_requests_reset();
        savestate_configure("", 0, 0, nullptr, 0);
        psx_savestate_menu_reset();
        savestate_host_hooks_install(nullptr);
        psx_host_hooks_install(nullptr);
        MenuTest::TearDown();
    }

    static void install_host()
    {
        MenuServices h{};
        h.local_mouse_event = [](const SDL_Event *) { return s_host.consume ? 1 : 0; };
        h.local_mouse_reset = [] { s_host.calls.push_back("mouse_reset"); };
        h.window_closed = [] { s_host.calls.push_back("window_closed"); };
        h.netplay_soft_exit = [](const char *why) { s_host.calls.push_back(std::string("soft_exit ") + why); };
        h.refresh_player_devices = [] { s_host.calls.push_back("refresh"); };
        h.player_gamepad_instance = [] { return s_host.instance; };
        h.close_player_gamepad = [] { s_host.calls.push_back("close_gamepad"); };
        // Only Right Shift can be reported as bound, and only when the test asks for it, so Left
        // Shift stays free as a modifier.
        h.player_key_bound = [](int code) { return s_host.shift_is_select && code == SDL_SCANCODE_RSHIFT ? 1 : 0; };
        h.runtime_menu_open = [] {
            s_host.calls.push_back("runtime_menu_open");
            return s_host.runtime_menu;
        };
        h.disc_tray_cycle = [](int disc, int origin) {
            s_host.calls.push_back("disc " + std::to_string(disc) + " " + std::to_string(origin));
            return s_host.disc;
        };
        h.window_fullscreen_mode = [] { return s_host.mode; };
        h.configured_fullscreen_mode = [] { return 0; };
        h.window_fullscreen_set = [](int mode) {
            s_host.calls.push_back("fullscreen " + std::to_string(mode));
            // The mode changes only on success, as a real window's would. The next toggle reads it
            // back, which is how two presses give fullscreen and then windowed.
            if (s_host.set_result == 0)
                s_host.mode = mode;
            return s_host.set_result;
        };
        h.scanlines_get = [](float *strength) {
            *strength = 0.5f;
            return s_host.scanlines ? 1 : 0;
        };
        // std::to_string prints a float with six decimals, so the strength of one half appears in
        // the expected lists as 0.500000.
        h.scanlines_set = [](int on, float strength) {
            s_host.scanlines = on != 0;
            s_host.calls.push_back("scanlines " + std::to_string(on) + " " + std::to_string(strength));
        };
        menu_services_install(&h);
    }

    // Queues a key press without draining, so several can be lined up for one drain. It fills in
    // both the key symbol and the scancode, and the modifiers travel in the event, not in SDL's
    // global modifier state.
    static void key(SDL_Keycode sym, SDL_Scancode scancode, uint16_t mod = 0, bool repeat = false)
    {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.state = SDL_PRESSED;
        e.key.repeat = repeat ? 1 : 0;
        e.key.keysym.sym = sym;
        e.key.keysym.scancode = scancode;
        e.key.keysym.mod = mod;
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    }

    static void push(uint32_t type, int which = 0)
    {
        SDL_Event e{};
        e.type = type;
        // For gamepad events SDL gives a device index when one is added but an instance id when
        // one is removed. Other event types pushed here leave it at 0.
        e.cdevice.which = which;
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    }

    // Drains the queue; the toast shown afterwards.
    static std::string toast_after_drain(bool expected = true)
    {
        EXPECT_EQ(drain_host_events(), expected);
        return host_osd_toast();
    }

    // Swapping empties the record as it is read, so the next check sees only the calls made since
    // this one.
    static std::vector<std::string> take_calls()
    {
        std::vector<std::string> calls;
        calls.swap(s_host.calls);
        return calls;
    }

    void load_keymap(const std::string &text)
    {
        const std::string path = config(text);
        host_keymap_load(path.c_str());
    }
};

// The cases run in order and share state: the second F9 undoes the first, and so do the second
// scanlines and fullscreen presses. Alt+Enter and Ctrl+F are two bindings of the same toggle.
TEST_F(HostEvents, EachHotkeyActsWithItsToast)
{
    const struct Case {
        const char *what;
        SDL_Keycode sym;
        SDL_Scancode scancode;
        uint16_t mod;
        const char *toast;
    } cases[] = {
        {"Rewind", SDLK_F8, SDL_SCANCODE_F8, 0, "Rewind is off \xE2\x80\x94 enable it in Settings"},
        {"TurboToggle", SDLK_F9, SDL_SCANCODE_F9, 0, "Fast forward: 4.0x (locked)"},
        {"TurboToggle again", SDLK_F9, SDL_SCANCODE_F9, 0, "Fast forward: off"},
        {"CaptureMark", SDLK_m, SDL_SCANCODE_M, KMOD_LCTRL, "Capture mark needs a debug-tools build"},
        {"Scanlines", SDLK_F6, SDL_SCANCODE_F6, 0, "Scanlines on"},
        {"Scanlines again", SDLK_F6, SDL_SCANCODE_F6, 0, "Scanlines off"},
        {"Ctrl+C", SDLK_c, SDL_SCANCODE_C, KMOD_RCTRL, "CD reinsert"},
        {"QuickLoad", SDLK_F5, SDL_SCANCODE_F5, KMOD_LSHIFT, "No quick save exists"},
        {"Fullscreen", SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_LALT, "Fullscreen"},
        {"Fullscreen again", SDLK_f, SDL_SCANCODE_F, KMOD_LCTRL, "Windowed"},
        {"an unbound key", SDLK_F12, SDL_SCANCODE_F12, 0, ""},
    };
    for (const Case &c : cases) {
        // Clears the last toast, so the unbound key at the end gives an empty string and not the
        // text of the case before it.
        host_osd_reset();
        key(c.sym, c.scancode, c.mod);
        EXPECT_EQ(toast_after_drain(), c.toast) << c.what;
    }
    EXPECT_EQ(g_manual_turbo_latched, 0);
    // Calls from all the cases together. In "disc 0 2" the 0 asks for a reinsert, not a numbered
    // disc, and the 2 is the origin for the hotkey. The quick load adds nothing here, as it goes
    // through the save-state code.
    EXPECT_EQ(take_calls(), (std::vector<std::string>{"mouse_reset", "scanlines 1 0.500000", "scanlines 0 0.500000",
                                                      "disc 0 2", "fullscreen 1", "fullscreen 0"}));
    // The tray's result code for netplay, which turns the reinsert toast into a refusal.
    s_host.disc = 3;
    key(SDLK_c, SDL_SCANCODE_C, KMOD_LCTRL | KMOD_LSHIFT);
    EXPECT_EQ(toast_after_drain(), "Disc changes are unavailable in this game mode.");
    s_host.set_result = -1;
    key(SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_RALT);
    EXPECT_EQ(toast_after_drain(), "Fullscreen change failed");
    EXPECT_EQ(s_host.mode, 0);
}

TEST_F(HostEvents, TheSaveStateMenuKeyOpensAndClosesTheMenu)
{
    key(SDLK_F7, SDL_SCANCODE_F7);
    drain_host_events();
    EXPECT_EQ(savestate_menu_is_open(), 1);
    // The menu remembers which key opened it and is still held, so that holding it does not act as
    // a second press.
    EXPECT_EQ(savestate_menu_open_key(), static_cast<uint32_t>(SDLK_F7));
    key(SDLK_F7, SDL_SCANCODE_F7, 0, true);
    drain_host_events();
    EXPECT_EQ(savestate_menu_is_open(), 1) << "holding F7 toggles once";
    key(SDLK_F7, SDL_SCANCODE_F7);
    EXPECT_EQ(toast_after_drain(), "Save states closed");
}

TEST_F(HostEvents, ATapReleasedInTheSameDrainLeavesNoKeyHeld)
{
    // Press and release are both queued before one drain. If the release were not passed on, the
    // menu would go on waiting for a key that is already up.
    key(SDLK_F7, SDL_SCANCODE_F7);
    SDL_Event up{};
    up.type = SDL_KEYUP;
    up.key.state = SDL_RELEASED;
    up.key.keysym.sym = SDLK_F7;
    up.key.keysym.scancode = SDL_SCANCODE_F7;
    ASSERT_EQ(SDL_PushEvent(&up), 1) << SDL_GetError();
    drain_host_events();
    EXPECT_EQ(savestate_menu_is_open(), 1);
    EXPECT_EQ(savestate_menu_open_key(), 0u) << "the menu's next F7 closes it";
}

TEST_F(HostEvents, QuickSaveQueuesTheQuickSlotAndSelectHeldStillSaves)
{
    key(SDLK_F5, SDL_SCANCODE_F5);
    drain_host_events();
    savestate_status st{};
    savestate_get_status(&st);
    EXPECT_EQ(st.pending, 1);
    // Operation 0 is a save, so this tells it apart from a quick load on the same key.
    EXPECT_EQ(st.last_op, 0u);
    EXPECT_EQ(st.last_slot, SAVESTATE_QUICK_SLOT);
    // Cancelled so that the next pending request can only come from the next key press.
    savestate_cancel_pending();
    // Right Shift bound to Select: part of play, not the load modifier.
    s_host.shift_is_select = true;
    key(SDLK_F5, SDL_SCANCODE_F5, KMOD_RSHIFT);
    drain_host_events();
    savestate_get_status(&st);
    EXPECT_EQ(st.pending, 1);
    EXPECT_EQ(st.last_op, 0u);
    savestate_cancel_pending();
    key(SDLK_F5, SDL_SCANCODE_F5, KMOD_LSHIFT | KMOD_RSHIFT);
    EXPECT_EQ(toast_after_drain(), "No quick save exists") << "Left Shift is free: a load";
    // Right Shift is removed because it is bound to Select, while Left Ctrl passes through. With
    // both shifts held, as above, Left Shift remains and F5 still means load.
    EXPECT_EQ(host_hotkey_modifiers(KMOD_RSHIFT | KMOD_LCTRL), static_cast<uint32_t>(KMOD_LCTRL));
}

TEST_F(HostEvents, AKeyBoundToQuickSaveAndQuickLoadOnlyShowsTheConflict)
{
    load_keymap("[KeyMap]\nQuickSave = F2\nQuickLoad = F2\n");
    key(SDLK_F2, SDL_SCANCODE_F2);
    EXPECT_EQ(toast_after_drain(), "Quick save/load bindings conflict");
    // Neither action wins: nothing is queued and the input guard stays off, so a shared key cannot
    // overwrite or load a state by accident.
    EXPECT_EQ(savestate_pending(), 0);
    EXPECT_EQ(savestate_input_guard_active(), 0);
}

TEST_F(HostEvents, RepeatsReachOnlyTheVolumeAndTheReinsert)
{
    // One press and two repeats of minus, then one repeat of plus, make two steps down on balance:
    // 100, 95, 90, 85 and back to 90.
    host_volume_set(100);
    key(SDLK_KP_MINUS, SDL_SCANCODE_KP_MINUS);
    key(SDLK_KP_MINUS, SDL_SCANCODE_KP_MINUS, 0, true);
    key(SDLK_KP_MINUS, SDL_SCANCODE_KP_MINUS, 0, true);
    key(SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, 0, true);
    key(SDLK_F6, SDL_SCANCODE_F6, 0, true);
    key(SDLK_F8, SDL_SCANCODE_F8, 0, true);
    key(SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_LALT, true);
    key(SDLK_c, SDL_SCANCODE_C, KMOD_LCTRL, true);
    EXPECT_EQ(toast_after_drain(), "CD reinsert");
    EXPECT_EQ(host_volume_get(), 90);
    EXPECT_EQ(host_osd_volume_image(nullptr, nullptr, nullptr), 1);
    // The repeats of F6 and Alt+Enter left no call, while the repeated Ctrl+C did reach the tray.
    EXPECT_EQ(take_calls(), std::vector<std::string>{"disc 0 2"});
}

TEST_F(HostEvents, TheFallbackMenuKeyFallsThroughWhenTheMenuRefuses)
{
    // F8 is also the default for Rewind, so one key now has two actions and the order of the
    // checks decides. The fallback menu comes first, but it takes the key only if it opens.
    load_keymap("[KeyMap]\nOpenLauncher = F8\n");
    key(SDLK_F8, SDL_SCANCODE_F8);
    EXPECT_EQ(toast_after_drain(), "Rewind is off \xE2\x80\x94 enable it in Settings") << "Rewind on the same key";
    EXPECT_EQ(take_calls(), (std::vector<std::string>{"runtime_menu_open", "mouse_reset"}));
    host_osd_reset();
    s_host.runtime_menu = 1;
    key(SDLK_F8, SDL_SCANCODE_F8);
    EXPECT_EQ(toast_after_drain(), "");
    // With the menu accepting, the key stops there: no mouse reset and no toast from Rewind.
    EXPECT_EQ(take_calls(), std::vector<std::string>{"runtime_menu_open"});
    // Opens the save-state menu directly. The list below has no attempt to open the fallback menu,
    // so that check is skipped while the other menu is up.
    savestate_menu_toggle(0);
    key(SDLK_F8, SDL_SCANCODE_F8);
    drain_host_events();
    EXPECT_EQ(take_calls(), (std::vector<std::string>{"mouse_reset", "mouse_reset"}))
        << "the fallback menu does not open over the save-state menu";
}

TEST_F(HostEvents, EscapeAndClosingTheWindowLeaveNetplayAndKeepTheRestQueued)
{
    key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
    EXPECT_EQ(drain_host_events(), true);
    EXPECT_EQ(take_calls(), std::vector<std::string>{}) << "Escape outside netplay is a menu's";
    push(SDL_QUIT);
    drain_host_events();
    EXPECT_EQ(take_calls(), std::vector<std::string>{"window_closed"});

    s_host.netplay = true;
    // Marked as a repeat on purpose: leaving netplay works even when Escape is already being held.
    key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, 0, true);
    key(SDLK_F6, SDL_SCANCODE_F6);
    // False tells the caller to stop. The drain returns at once, so the F6 behind Escape stays in
    // SDL's queue.
    EXPECT_EQ(drain_host_events(), false);
    EXPECT_EQ(take_calls(), std::vector<std::string>{"soft_exit netplay_escape"});
    EXPECT_EQ(drain_host_events(), true) << "F6 was left for this drain";
    push(SDL_QUIT);
    EXPECT_EQ(drain_host_events(), false);
    // The scanlines call comes from the earlier drain that picked up F6. Closing the window during
    // netplay takes the soft exit and does not call window_closed.
    EXPECT_EQ(take_calls(), (std::vector<std::string>{"scanlines 1 0.500000", "soft_exit sdl_window_close"}));
}

TEST_F(HostEvents, GamepadsPluggedInOrOutAreChosenAgain)
{
    // Plugging in, or removing a pad that is not player 1's, only has the devices chosen again.
    // When the instance is player 1's, the pad is closed first and then the choice is made.
    push(SDL_CONTROLLERDEVICEADDED, 3);
    push(SDL_CONTROLLERDEVICEREMOVED, 3);
    push(SDL_CONTROLLERDEVICEREMOVED, s_host.instance);
    drain_host_events();
    EXPECT_EQ(take_calls(), (std::vector<std::string>{"refresh", "refresh", "close_gamepad", "refresh"}));
}

TEST_F(HostEvents, AnEventTheLocalMouseTakesGoesNoFurther)
{
    // The local mouse is asked before everything else, so even the window's close event goes
    // unseen when it claims it.
    s_host.consume = true;
    key(SDLK_F6, SDL_SCANCODE_F6);
    push(SDL_QUIT);
    EXPECT_EQ(toast_after_drain(), "");
    EXPECT_EQ(take_calls(), std::vector<std::string>{});
}

TEST_F(HostEvents, TheFpsReadoutKeyFlipsTheReadout)
{
    test_support::ScopedEnv env("PSX_FPS_TELEMETRY", nullptr);
    // The reset makes the readout take its starting state from the environment again, so it must
    // follow every change to the variable.
    fps_readout_reset();
    key(SDLK_f, SDL_SCANCODE_F);
    EXPECT_EQ(toast_after_drain(), "FPS readout on");
    EXPECT_TRUE(fps_readout_enabled());
    // A status line is put up so that turning the readout off can be seen to clear it, not just to
    // stop updating it.
    host_osd_set_status("Game 60 FPS  1.00x");
    key(SDLK_f, SDL_SCANCODE_F);
    EXPECT_EQ(toast_after_drain(), "FPS readout off");
    EXPECT_FALSE(fps_readout_enabled());
    EXPECT_STREQ(host_osd_status(), "");

    env.set("PSX_FPS_TELEMETRY", "1");
    fps_readout_reset();
    key(SDLK_f, SDL_SCANCODE_F);
    EXPECT_EQ(toast_after_drain(), "FPS readout off") << "the environment had it on";
}

TEST_F(HostEvents, TurboIsHeldWithItsKeyAndNotWithAPadKey)
{
    // SDL returns a pointer to its own key array, so writing to it makes a key look held without
    // any event.
    Uint8 *keys = const_cast<Uint8 *>(SDL_GetKeyboardState(nullptr));
    keys[SDL_SCANCODE_TAB] = 1;
    EXPECT_EQ(host_turbo_key_down(), 1);
    MenuServices h{};
    // Reports all 512 scancodes as up, as if the pad bindings had claimed Tab. Turbo therefore
    // depends on the filtered keys when this service is present, and on SDL's raw state when it is
    // not.
    h.host_keys = [](const uint8_t *, uint8_t *out) { std::fill(out, out + 512, 0); };
    menu_services_install(&h);
    EXPECT_EQ(host_turbo_key_down(), 0) << "Tab bound to one of player 1's inputs";
    // The array belongs to SDL and outlives the test, so Tab is released by hand.
    keys[SDL_SCANCODE_TAB] = 0;
}

TEST_F(HostEvents, TheHostPauseIsRefusedDuringNetplayOnly)
{
    // A result of 1 means the pause was refused. The netplay state is asked for on each call, so
    // flipping the flag is enough.
    EXPECT_EQ(host_pause_refuse_netplay("menu"), 0);
    s_host.netplay = true;
    EXPECT_EQ(host_pause_refuse_netplay("menu"), 1);
}

} // namespace
