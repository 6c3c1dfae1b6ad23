// The blocking loops in process, each turn scripted through the debug
// server's poll (which every loop runs once per turn): the host pause loop
// serving the in-game menu host every turn without presenting when
// headless, the save-state menu's number keys, the rewind browser's pad
// cancel headless, force feedback stopped on entry, and the keys still held
// after any loop kept from the game up to 700 ms.
#include "gl_fixture.h"
#include "input_fixture.h"
#include "rewind_fixture.h"
#include "virtual_gamepad.h"

#include "core/base/menu_provider.h"
#include "core/exec/host_hooks.h"
#include "devices/cdrom/cdrom.h"
#include "host/session/host_pause.h"
#include "host/video/live_video.h"
#include "menu/disc_menu.h"
#include "menu/disc_tray.h"
#include "menu/menu_hooks.h"
#include "menu/menu_host.h"
#include "mods/host_hook_layer.h"
#include "mods/mod_runtime.h"
#include "present/vblank_presenter.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using input_test::SdlGamepads;
using input_test::VirtualGamepad;

// What each turn of a loop does first; a script that runs out ends every
// loop, so that no test can hang.
std::vector<std::function<void()>> s_turns;
// Counts the turns that have run, including one that found no script left.
size_t s_turn = 0;
// The time the menu services report. It stands still unless a test moves it, so a loop takes no
// time by this clock.
uint32_t s_clock = 0;
// The names of the presenter calls in order; a headless loop must leave it empty.
std::vector<std::string> s_presents;

void end_every_loop()
{
    // Pauses nest, so one pop may not be enough to bring the depth to zero.
    while (psx_host_pause_depth() > 0)
        psx_host_pause_pop();
    psx_rewind_cancel();
    if (savestate_menu_is_open())
        savestate_menu_close();
    psx_runtime_menu_close();
}

void next_turn()
{
    // The count rises after the script has run. A loop closed by its third script therefore leaves
    // s_turn at 3, while 4 would mean that the fallback had to end it.
    if (s_turn < s_turns.size())
        s_turns[s_turn]();
    else
        end_every_loop();
    ++s_turn;
}

void hold_key(SDL_Scancode key, bool down)
{
    // SDL hands out a pointer to its own live key array, so writing there makes a key look held
    // without a focused window. No key-up event will ever clear it; the caller has to.
    const_cast<Uint8 *>(SDL_GetKeyboardState(nullptr))[key] = down ? 1 : 0;
}

class PauseLoops : public host_test::RewindTest {
protected:
    void SetUp() override
    {
        input_test::reset_input_state();
        RewindTest::SetUp();
        savestate_input_guard_reset();
        s_turns.clear();
        s_turn = 0;
        s_clock = 1000;
        s_presents.clear();
        PsxHostHooks host{};
        // This hook is what drives the scripts: the loop under test calls it, and it calls the
        // entry of s_turns that is due.
        host.debug_poll = next_turn;
        psx_host_hooks_install(&host);
        MenuServices menu{};
        menu.ticks_ms = [] { return s_clock; };
        menu_services_install(&menu);
        PresentHostHooks present{};
        present.osd_message = [](const char *, int) {};
        present.gl_present_blank = [] { s_presents.push_back("gl blank"); };
        present.vk_present_blank = [] { s_presents.push_back("vk blank"); };
        present.gl_set_interpolation_suspended = [](int) { s_presents.push_back("gl suspend"); };
        present_host_hooks_install(&present);
        // Taken before any test changes the presenter, so that TearDown() can put these settings
        // back.
        before_ = present_settings();
    }

    void TearDown() override
    {
        // The key array belongs to SDL and outlives the test. Clearing it here also covers a test
        // that left early.
        for (SDL_Scancode key : {SDL_SCANCODE_RETURN, SDL_SCANCODE_EQUALS})
            hold_key(key, false);
        // The loops' states are closed while the services and hooks are still installed; those are
        // taken away further down.
        end_every_loop();
        menu_host_reset();
        host_hook_layer_reset();
        // A test's window is a local of its body and already destroyed by now, so the video code
        // and the presenter must let go of it.
        video_attach_window(nullptr);
        present_attach_window(nullptr, nullptr);
        present_configure(before_);
        // The roster is emptied before the disc menu is initialised again, the same order in which
        // a test fills it.
        cdrom_disc_roster_set(nullptr, 0, 0);
        psx_runtime_menu_init();
        psx_disc_tray_reset();
        savestate_input_guard_reset();
        menu_services_install(nullptr);
        psx_host_hooks_install(nullptr);
        pad_pointer_.reset();
        RewindTest::TearDown();
        input_test::reset_input_state();
    }

    static void configure_presenter(bool gl)
    {
        // Starts from the current settings, so only these two fields differ from what TearDown()
        // restores.
        PresentSettings s = present_settings();
        s.gl_active = gl;
        s.headless = false;
        present_configure(s);
    }

    // Player 1 on a virtual gamepad.
    void gamepad()
    {
        pad_pointer_ = std::make_unique<VirtualGamepad>("Velmorant Test Gamepad");
        g_players[0].mode = 2;
        refresh_player_devices();
        ASSERT_NE(g_players[0].gamepad, nullptr);
    }

    void hold(std::initializer_list<int> buttons)
    {
        // hold() states the whole set of pressed buttons, so hold({}) lets go of all of them.
        for (int b = 0; b <= SDL_CONTROLLER_BUTTON_DPAD_RIGHT; ++b)
            pad_pointer_->button(b, false);
        for (int b : buttons)
            pad_pointer_->button(b, true);
        VirtualGamepad::update();
    }

    static void push_key(SDL_Keycode key)
    {
        // A pushed event only joins SDL's queue. It does not change the key array, so a key
        // pressed this way does not count as held; hold_key() is for that.
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = key;
        e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
        SDL_PushEvent(&e);
    }

    PresentSettings before_;
    std::unique_ptr<VirtualGamepad> pad_pointer_;
};

// ---- The host pause loop and the in-game menu host ----

// A provider that pauses the game while open; each turn of the loop it asks
// for a binding reload, which only the service carries out.
bool s_menu_open = false;
const PsxMenuHost *s_host = nullptr;
int s_reloads = 0;
const PsxMenuProvider kPausingProvider = {
    PSX_MENU_PROVIDER_VERSION,
    "pausing",
    nullptr,
    [](void *, SDL_Window *, void *, const PsxMenuHost *host) {
        // The host's table arrives here when the provider is attached. The test keeps it and makes
        // its requests through it, as a menu would.
        s_host = host;
        return 1;
    },
    nullptr,
    [](void *) { return s_menu_open ? 1 : 0; },
    nullptr,
    nullptr,
    nullptr,
};

TEST_F(PauseLoops, HeadlessTheHostPauseServesTheMenuEveryTurnAndPresentsNothing)
{
    s_menu_open = true;
    s_reloads = 0;
    MenuServices counting{};
    counting.reload_bindings = [](const char *) { ++s_reloads; };
    menu_services_install(&counting);
    // The presenter is configured as active and not headless, so the missing window alone has to
    // keep the loop from presenting.
    configure_presenter(true);
    ASSERT_EQ(psx_menu_set_provider(&kPausingProvider), 1);
    testing::internal::CaptureStdout();
    kestal_overlay_setup(nullptr, "Demo");
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(menu_host_attached(), 1);
    s_host->set_paused(1);
    // The pause request takes effect in a service. One is run by hand because the loop needs a
    // depth above zero to start with.
    host_pause_service();
    ASSERT_EQ(psx_host_pause_depth(), 1) << "the menu's pause";
    const auto turn = [] { s_host->reload_bindings(); };
    // The fourth turn asks for a reload and closes the menu at once. The service after it must
    // still carry out the reload, or the count would stop at 3.
    s_turns = {turn, turn, turn, [] {
                   s_host->reload_bindings();
                   s_menu_open = false; // the menu closes: its pause ends at this turn's service
               }};
    host_pause_loop(); // no window: headless
    EXPECT_EQ(psx_host_pause_depth(), 0);
    EXPECT_EQ(s_turn, 4u);
    EXPECT_EQ(s_reloads, 4) << "one service a turn";
    EXPECT_TRUE(s_presents.empty());
    EXPECT_EQ(savestate_input_guard_active(), 1) << "armed on the way out";
}

// ---- The save-state menu ----

TEST_F(PauseLoops, EqualsPicksTheTwelfthSlotAndAStepFromItWraps)
{
    const test_support::GlTestWindow window;
    if (!window.get())
        GTEST_SKIP() << window.why_not();
    video_attach_window(window.get());
    configure_presenter(true);
    present_attach_window(window.get(), nullptr);
    savestate_menu_toggle(0);
    ASSERT_EQ(savestate_menu_is_open(), 1);
    // A key pushed in one turn is handled later in that turn, so its effect is checked at the
    // start of the next one.
    s_turns = {
        [] { push_key(SDLK_EQUALS); },
        [] {
            // Slots count from 0: the equals key picks index 11, the twelfth and last, and the
            // minus key next to it index 10.
            EXPECT_EQ(menu_slot(), 11);
            push_key(SDLK_RIGHT);
        },
        [] {
            EXPECT_EQ(menu_slot(), 0) << "11 + 1 wraps";
            push_key(SDLK_MINUS);
        },
        [] {
            EXPECT_EQ(menu_slot(), 10);
            push_key(SDLK_SPACE); // loads the slot: it has no file
        },
        [] {
            EXPECT_EQ(host_osd_toast(), "Slot " + std::to_string(savestate_slot_number(10)) + " is empty");
            push_key(SDLK_ESCAPE);
        },
    };
    savestate_menu_host_pause_loop();
    EXPECT_EQ(s_turn, 5u) << "closed by Escape on the fifth turn";
    EXPECT_EQ(savestate_menu_is_open(), 0);
    EXPECT_FALSE(s_presents.empty()) << "the menu presents every turn";
}

TEST_F(PauseLoops, TheGamepadShortcutClosesTheMenuOnlyAfterItWasReleased)
{
    SdlGamepads sdl;
    ASSERT_TRUE(sdl.ok()) << SDL_GetError();
    gamepad();
    const test_support::GlTestWindow window;
    if (!window.get())
        GTEST_SKIP() << window.why_not();
    // As in the program: the hidden window never has the focus.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    video_attach_window(window.get());
    configure_presenter(true);
    const int saved = g_hotkey_pad_save_state_menu;
    // The setting holds the SDL button number plus one.
    g_hotkey_pad_save_state_menu = 1 + SDL_CONTROLLER_BUTTON_Y; // Back + Y
    const int BACK = SDL_CONTROLLER_BUTTON_BACK, Y = SDL_CONTROLLER_BUTTON_Y;
    // The shortcut is already down when the menu opens, as it is for a player who has just pressed
    // it.
    hold({BACK, Y});
    savestate_menu_toggle(0); // as the shortcut opens it
    // Held, released, pressed again: only the last may close the menu. If the held shortcut
    // counted, the menu would close on the turn after it opened. The scripts capture locals by
    // reference, which is sound because the loop runs them before this function returns.
    s_turns = {
        [&] { hold({BACK, Y}); }, // still held from the opening
        [&] {
            EXPECT_EQ(savestate_menu_is_open(), 1);
            hold({});
        },
        [&] {
            EXPECT_EQ(savestate_menu_is_open(), 1);
            hold({BACK, Y});
        },
    };
    savestate_menu_host_pause_loop();
    g_hotkey_pad_save_state_menu = saved;
    SDL_ResetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS);
    EXPECT_EQ(s_turn, 3u) << "pressed again on the third turn";
    EXPECT_EQ(savestate_menu_is_open(), 0);
}

// ---- The rewind browser ----

TEST_F(PauseLoops, HeadlessTheBrowserFollowsThePadAndItsCancelButtons)
{
    SdlGamepads sdl;
    ASSERT_TRUE(sdl.ok()) << SDL_GetError();
    gamepad();
    for (int button : {SDL_CONTROLLER_BUTTON_BACK, SDL_CONTROLLER_BUTTON_RIGHTSTICK, SDL_CONTROLLER_BUTTON_B}) {
        SCOPED_TRACE(button);
        hold({});
        psx_rewind_toggle();
        ASSERT_EQ(psx_rewind_is_open(), 1);
        s_turn = 0;
        // Two idle turns come first, so the browser has to stay open on a released pad and close
        // for the button alone.
        s_turns = {[&] { hold({}); }, [&] { hold({}); }, [&] { hold({button}); }};
        rewind_host_pause_loop();
        EXPECT_EQ(s_turn, 3u) << "cancelled on the third turn";
        EXPECT_EQ(psx_rewind_is_open(), 0);
        EXPECT_TRUE(s_presents.empty()) << "headless: nothing presented";
    }
}

// ---- Common frame ----

SDL_Haptic *const kFakeDevice = reinterpret_cast<SDL_Haptic *>(0x1000);
int s_haptic_stops = 0;

TEST_F(PauseLoops, TheStateLoopsStopForceFeedbackOnEntry)
{
    // No entry looks into the handle it gets, so the made-up device address is never dereferenced.
    // The stop entry counts its calls and reports success through the comma operator.
    const JogconHapticApi api = {
        [] { return 1; },
        [](SDL_Joystick *) { return kFakeDevice; },
        [](SDL_Haptic *) { return 0u; },
        [](SDL_Haptic *, SDL_HapticEffect *) { return 0; },
        [](SDL_Haptic *, int, SDL_HapticEffect *) { return 0; },
        [](SDL_Haptic *, int, Uint32) { return 0; },
        [](SDL_Haptic *, int) { return 0; },
        [](SDL_Haptic *) { return ++s_haptic_stops, 0; },
        [](SDL_Haptic *) {},
    };
    jogcon_haptic_set_api(&api);
    const struct {
        const char *name;
        void (*open)();
        void (*loop)();
    } loops[] = {
        {"save-state menu", [] { savestate_menu_toggle(0); }, savestate_menu_host_pause_loop},
        {"rewind", [] { psx_rewind_toggle(); }, rewind_host_pause_loop},
    };
    for (const auto &l : loops) {
        SCOPED_TRACE(l.name);
        s_haptic_stops = 0;
        g_players[0].haptic.device = kFakeDevice;
        g_players[0].ffb_active = true;
        l.open();
        s_turn = 0;
        // With no script the first turn already ends the loop, so the one stop expected below
        // belongs to entering it.
        s_turns.clear();
        l.loop();
        EXPECT_EQ(s_haptic_stops, 1);
        EXPECT_FALSE(g_players[0].ffb_active);
    }
    // The made-up handle is dropped before the table is taken away, so that no other haptic API is
    // ever handed it.
    g_players[0].haptic = PsxJogconHaptic{};
    jogcon_haptic_set_api(nullptr);
}

TEST_F(PauseLoops, KeysStillHeldAfterEachLoopAreKeptFromTheGameUpTo700Ms)
{
    const char *paths[] = {"disc1.cue", "disc2.cue"};
    // The disc menu is set up from the roster, so the two discs are registered before
    // psx_runtime_menu_init().
    cdrom_disc_roster_set(paths, 2, 1);
    psx_runtime_menu_init();
    const struct {
        const char *name;
        void (*open)();
        void (*loop)();
    } loops[] = {
        {"host pause", [] { psx_host_pause_push("test"); }, host_pause_loop},
        {"disc menu", [] { psx_runtime_menu_open(); }, runtime_menu_host_loop},
        {"save-state menu", [] { savestate_menu_toggle(0); }, savestate_menu_host_pause_loop},
        {"rewind", [] { psx_rewind_toggle(); }, rewind_host_pause_loop},
    };
    for (const auto &l : loops) {
        SCOPED_TRACE(l.name);
        // Without the reset, the guard armed by the previous loop could pass for this one's.
        savestate_input_guard_reset();
        // The key is down before the loop is entered and stays down through the checks, as when a
        // player leaves a menu with it.
        hold_key(SDL_SCANCODE_RETURN, true);
        l.open();
        s_turn = 0;
        s_turns.clear();
        const uint32_t left_at = s_clock;
        l.loop();
        // The clock stands still during the loop, so the 700 ms run from left_at: a loop left at
        // 1000 still guards at 1699 and no longer at 1700. Return is held even then, so the time
        // limit and not a release ends the guard.
        for (const auto &[after_ms, guarded] : {std::pair{0u, 1}, {300u, 1}, {699u, 1}, {700u, 0}}) {
            s_clock = left_at + after_ms;
            EXPECT_EQ(savestate_input_guard_active(), guarded) << after_ms << " ms after";
        }
        hold_key(SDL_SCANCODE_RETURN, false);
    }
}

} // namespace
