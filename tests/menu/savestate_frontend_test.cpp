// The save-state front end: the quick-slot and menu requests with their
// refusals, the result toasts, the host state reset after a load, and the
// input guard.
#include "menu_fixture.h"
#include "scoped_env.h"

#include "core/base/psx_env.h"
#include "core/exec/host_hooks.h"
#include "menu/host_osd.h"
#include "menu/menu_hooks.h"
#include "menu/savestate_frontend.h"
#include "present/dynres_ctl.h"
#include "present/dynres_sampler.h"
#include "present/present_paths.h"
#include "present/vblank_presenter.h"
#include "savestate/savestate.h"
#include "savestate/savestate_hooks.h"
#include "savestate/savestate_menu.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using menu_test::clock_ms;
using menu_test::MenuTest;

// The stub services installed in SetUp write what was called here and read their answers from
// here. The single instance sits at namespace scope, so lambdas that capture nothing can still
// reach it.
struct Calls {
    int mouse_resets = 0, audio_resyncs = 0, netplay_saves = 0;
    std::string resets; // p: projection captures, m: local mouse, r: mod runtime
    bool netplay = false, host = false;
    // Bits are active low: 0xFFFF is a pad with nothing pressed, and clearing one bit, as in
    // 0xFFFE, is one input held.
    int pad_word = 0xFFFF;
};
Calls s_calls;

class SavestateFrontend : public MenuTest {
protected:
    // The record is cleared before the stubs that use it are installed, and pending requests are
    // dropped before the save-state code is pointed at this test's own directory, so slots written
    // by one test are not found by the next.
    void SetUp() override
    {
        MenuTest::SetUp();
        s_calls = Calls{};
        MenuServices h{};
        // The comma expression bumps the counter and logs the letter in one statement, so a test
        // can check either the number of resets or their order.
        h.local_mouse_reset = [] { ++s_calls.mouse_resets, s_calls.resets += 'm'; };
        h.projection_reset_session = [] { s_calls.resets += 'p'; };
        h.mod_savestate_loaded = [] { s_calls.resets += 'r'; };
        h.audio_resync = [] { ++s_calls.audio_resyncs; };
        h.netplay_is_host = [] { return s_calls.host ? 1 : 0; };
        h.netplay_request_save = [](int) { return ++s_calls.netplay_saves, 1; };
        h.player_keys_pad_word = [](const uint8_t *) { return s_calls.pad_word; };
        menu_services_install(&h);
        PsxHostHooks core{};
        // Netplay is switched by the core hook, while the host or guest role comes from the menu
        // service above; a test sets both flags to choose a role.
        core.netplay_active = [] { return s_calls.netplay ? 1 : 0; };
        psx_host_hooks_install(&core);
        savestate_requests_reset();
        savestate_configure(dir_.path().string().c_str(), 0x1234u, 0x80010000u, "openbios", 0);
    }

    // Undoes state that outlives the fixture object: SDL's key array, queued requests, the
    // configured directory, the menu, the probe and the installed hooks. The base class goes last
    // because the directory handed to savestate_configure comes from it.
    void TearDown() override
    {
        release_keys();
        savestate_cancel_pending();
        savestate_requests_reset();
        savestate_configure("", 0, 0, nullptr, 0);
        psx_savestate_menu_reset();
        present_post_load_probe_arm(0);
        psx_host_hooks_install(nullptr);
        savestate_host_hooks_install(nullptr);
        MenuTest::TearDown();
    }

    static void hold(SDL_Scancode key, bool down)
    {
        // SDL returns a pointer to its own live key array, indexed by scancode. Writing through it
        // makes a key read as held without any event being queued or pumped, and the value stays
        // until it is written again.
        const_cast<Uint8 *>(SDL_GetKeyboardState(nullptr))[key] = down ? 1 : 0;
    }
    static void release_keys()
    {
        // These are the keys the guard tests hold. A test that holds another key must add it here,
        // or the key stays down for the tests that follow.
        for (SDL_Scancode k : {SDL_SCANCODE_RETURN, SDL_SCANCODE_KP_ENTER, SDL_SCANCODE_SPACE, SDL_SCANCODE_L})
            hold(k, false);
    }

    // Puts a one-byte file in the slot, which is enough for a load request to be accepted; the
    // tests here queue such a load but do not carry it out. ASSERT_EQ needs a void function and,
    // on failure, leaves only this helper, not the calling test.
    static void write_slot(int slot)
    {
        const uint8_t byte = 1;
        ASSERT_EQ(savestate_write_slot(slot, &byte, 1), 1);
    }

    static savestate_status status()
    {
        savestate_status st{};
        savestate_get_status(&st);
        return st;
    }
};

TEST_F(SavestateFrontend, QuickLoadWithoutAQuickSaveIsRefusedUnguarded)
{
    testing::internal::CaptureStderr();
    // The second argument is 1 for a save and 0 for a load.
    EXPECT_EQ(savestate_submit_slot(SAVESTATE_QUICK_SLOT, 0), 0);
    EXPECT_STREQ(host_osd_toast(), "No quick save exists");
    EXPECT_EQ(savestate_input_guard_active(), 0);
    EXPECT_EQ(savestate_pending(), 0);
    EXPECT_EQ(savestate_submit_slot(0, 0), 0);
    EXPECT_STREQ(host_osd_toast(), "Slot 1 is empty") << "the player counts slots from 1";
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "savestate: LOAD FAILED quick slot: missing\nsavestate: LOAD FAILED slot 1: missing\n");
}

TEST_F(SavestateFrontend, AFailureIsToastedWithItsReason)
{
    // The reason arrives first and is held until the notify call for the result, which appends it
    // to the toast. The arguments start with the load flag and the zero-based slot, so slot 3 is
    // shown as 4, and 12 is the quick slot.
    psx_frontend_on_savestate_failed(1, 12, "section spu: values the machine cannot hold");
    psx_frontend_on_savestate_notify(1, 12, 0);
    EXPECT_STREQ(host_osd_toast(), "Quick load failed: section spu: values the machine cannot hold");
    psx_frontend_on_savestate_failed(0, 3, "disk error: No space left on device");
    psx_frontend_on_savestate_notify(0, 3, 0);
    EXPECT_STREQ(host_osd_toast(), "Save failed slot 4: disk error: No space left on device");
    psx_frontend_on_savestate_notify(0, 3, 0);
    EXPECT_STREQ(host_osd_toast(), "Save failed slot 4") << "a reason belongs to one result only";
}

TEST_F(SavestateFrontend, AcceptedRequestsAreQueuedAndALoadArmsTheGuard)
{
    EXPECT_EQ(savestate_submit_slot(SAVESTATE_QUICK_SLOT, 1), 1);
    EXPECT_EQ(status().last_slot, SAVESTATE_QUICK_SLOT);
    EXPECT_EQ(savestate_input_guard_active(), 0) << "a save does not guard";
    // The queued save is dropped so that the pending count and last operation checked below belong
    // to the load alone.
    savestate_cancel_pending();
    write_slot(3);
    EXPECT_EQ(savestate_submit_slot(3, 0), 1);
    EXPECT_EQ(status().pending, 1);
    EXPECT_EQ(status().last_op, 1u);
    EXPECT_EQ(savestate_input_guard_active(), 1);
    // Acceptance shows no toast; the message comes later, with the result.
    EXPECT_STREQ(host_osd_toast(), "");
}

TEST_F(SavestateFrontend, RefusalsAreToastsAndNothingIsQueued)
{
    const struct Case {
        const char *what;
        bool blocked, netplay, host;
        int slot, save;
        const char *toast;
    } cases[] = {
        {"title blocked", true, false, false, 2, 1, "Save states are unavailable in this game mode"},
        {"the quick slot in netplay", false, true, true, SAVESTATE_QUICK_SLOT, 1,
         "Use the Save states menu during netplay"},
        {"a netplay guest saves", false, true, false, 2, 1, "Save states are host-only in netplay"},
        {"a netplay guest loads", false, true, false, 4, 0, "Save states are host-only in netplay"},
    };
    // Slot 4 is filled so that the guest's load cannot be refused merely for being empty.
    write_slot(4);
    for (const Case &c : cases) {
        // The two guest rows expect the same text, so a toast left from the first would let the
        // second pass without showing anything.
        host_osd_reset();
        savestate_set_title_blocked(c.blocked ? 1 : 0);
        s_calls.netplay = c.netplay;
        s_calls.host = c.host;
        EXPECT_EQ(savestate_submit_slot(c.slot, c.save), 0) << c.what;
        EXPECT_STREQ(host_osd_toast(), c.toast) << c.what;
        EXPECT_EQ(savestate_pending(), 0) << c.what;
    }
    savestate_set_title_blocked(0);
    // The netplay flag is still set from the last row; changing the role alone turns the refusal
    // into an accepted save.
    s_calls.host = true;
    EXPECT_EQ(savestate_submit_slot(2, 1), 1) << "the netplay host saves through netplay";
    EXPECT_EQ(s_calls.netplay_saves, 1);
}

TEST_F(SavestateFrontend, TheMenuClosesOnAnAcceptedSubmitOnly)
{
    savestate_menu_toggle(SDLK_F7);
    ASSERT_EQ(savestate_menu_is_open(), 1);
    EXPECT_EQ(savestate_menu_open_key(), static_cast<uint32_t>(SDLK_F7));
    EXPECT_EQ(savestate_menu_submit(0), 0);
    EXPECT_EQ(savestate_menu_is_open(), 1) << "a refused load keeps it open";
    EXPECT_STREQ(host_osd_toast(), "Slot 1 is empty");
    host_osd_reset();
    EXPECT_EQ(savestate_menu_submit(1), 1);
    EXPECT_EQ(savestate_menu_is_open(), 0);
    EXPECT_STREQ(host_osd_toast(), "") << "no \"Save states closed\"";
    // Starts at -1 so that the check fails if the getter leaves it unwritten. Outputs that are not
    // wanted are passed as null.
    int open = -1;
    psx_savestate_menu_get_state(&open, nullptr, nullptr);
    EXPECT_EQ(open, 0);
    // The first toggle opens the menu and the second closes it. Closing by hand is announced,
    // unlike the close after an accepted submit.
    savestate_menu_toggle(0);
    savestate_menu_toggle(0);
    EXPECT_STREQ(host_osd_toast(), "Save states closed");
    EXPECT_GE(s_calls.mouse_resets, 2);
}

TEST_F(SavestateFrontend, TheMenuStepsAroundItsTwelveSlotsAndKeepsItsPlace)
{
    savestate_menu_toggle(0);
    // Stepping back from slot 0 wraps to 11; the two forward steps then go 11 to 0 to 1.
    savestate_menu_step(-1);
    EXPECT_EQ(savestate_menu_slot(), 11);
    savestate_menu_step(1);
    savestate_menu_step(1);
    EXPECT_EQ(savestate_menu_slot(), 1);
    savestate_menu_close();
    savestate_menu_toggle(0);
    EXPECT_EQ(savestate_menu_slot(), 1);
}

TEST_F(SavestateFrontend, TheMenuSaysWhySaveStatesAreUnavailable)
{
    int reason = 0;
    savestate_set_title_blocked(1);
    savestate_menu_toggle(0);
    psx_savestate_menu_get_state(nullptr, nullptr, &reason);
    EXPECT_EQ(reason, 1);
    savestate_set_title_blocked(0);
    // A step comes between the change and the read, so this covers the reason being brought up to
    // date by a step while the menu stays open.
    savestate_menu_step(1);
    psx_savestate_menu_get_state(nullptr, nullptr, &reason);
    EXPECT_EQ(reason, 0);
    // The host flag is still false from SetUp, which makes this player a guest.
    s_calls.netplay = true;
    savestate_menu_step(1);
    psx_savestate_menu_get_state(nullptr, nullptr, &reason);
    EXPECT_EQ(reason, 1) << "a netplay guest";
}

TEST_F(SavestateFrontend, ResultsAreToastedForTwoSeconds)
{
    // Index 11 is the last numbered slot and is shown as "slot 12", while index 12 is the quick
    // slot; the table has both so that the two cannot be confused. Only a successful load is
    // expected to arm the guard.
    const struct Case {
        int is_load, slot, ok;
        const char *toast;
        bool guarded;
    } cases[] = {
        {0, 12, 1, "Quick saved", false},       {0, 12, 0, "Quick save failed", false},
        {1, 12, 1, "Quick loaded", true},       {1, 12, 0, "Quick load failed", false},
        {0, 0, 1, "Saved slot 1", false},       {0, 11, 0, "Save failed slot 12", false},
        {1, 4, 1, "Loaded slot 5", true},       {1, 4, 0, "Load failed slot 5", false},
    };
    for (const Case &c : cases) {
        host_osd_reset();
        // A successful load in an earlier row leaves the guard armed, which would spoil the
        // unguarded row after it.
        savestate_input_guard_reset();
        psx_frontend_on_savestate_notify(c.is_load, c.slot, c.ok);
        EXPECT_STREQ(host_osd_toast(), c.toast);
        EXPECT_EQ(savestate_input_guard_active(), c.guarded ? 1 : 0) << c.toast;
        // The toast is still up at 1999 ms and gone at exactly 2000 ms, so the end time is
        // exclusive.
        clock_ms() += 1999;
        EXPECT_STREQ(host_osd_toast(), c.toast);
        clock_ms() += 1;
        EXPECT_STREQ(host_osd_toast(), "");
    }
    psx_frontend_on_savestate_refused(1, 3, "Cannot load: this run uses the legacy thread scheduler");
    EXPECT_STREQ(host_osd_toast(), "Cannot load: this run uses the legacy thread scheduler");
    // A refusal stays up longer than a result: it is still shown at 2999 ms.
    clock_ms() += 2999;
    EXPECT_STREQ(host_osd_toast(), "Cannot load: this run uses the legacy thread scheduler");
}

TEST_F(SavestateFrontend, ALoadRestartsThePresentationAndTheAudio)
{
    // Both flags start at the opposite of what is expected, so the checks pass only if the load
    // changes them.
    s_force_present_after_load = false;
    s_disabled_frame_presented = true;
    psx_frontend_on_savestate_loaded();
    EXPECT_TRUE(s_force_present_after_load);
    EXPECT_FALSE(s_disabled_frame_presented);
    EXPECT_EQ(s_calls.audio_resyncs, 1);
    EXPECT_EQ(s_calls.mouse_resets, 1);
    EXPECT_EQ(s_calls.resets, "pmr") << "the projection captures, the local mouse, then the mod runtime";
    s_force_present_after_load = false;
}

// A load holds dynamic resolution for 3 s: the sampler takes the posted
// hold at its next VBlank, and late, busy VBlanks that would step the level
// down are not judged until the hold ends; after it they are.
TEST_F(SavestateFrontend, ALoadHoldsDynamicResolutionSoTheSamplesAfterItAreSkipped)
{
    constexpr uint64_t kFreq = 1000000; // microsecond ticks
    std::memset(static_cast<void *>(&g_dynres), 0, sizeof g_dynres);
    dynres_sampler_reset();
    dynres_init(&g_dynres.ctl, nullptr, 1, 8, 8);
    g_dynres.active = true;
    g_dynres.prev_started = true;
    DynresReadings r{};
    r.now = 100 * kFreq;
    r.freq = kFreq;
    r.period_ms = 16.667;
    r.level = 8;
    DynresConditions c{};
    c.started = 1;
    c.window_w = 640;
    c.window_h = 480;
    // The first run only gives the sampler something to measure from; the late VBlanks are
    // measured against it.
    dynres_sampler_run(&r, &c); // the baselines
    psx_frontend_on_savestate_loaded();
    s_force_present_after_load = false;
    // Moves the shared clock on by 20 ms, longer than the 16.667 ms period, and returns the level
    // the sampler then chooses. Everything is captured by reference, so successive calls keep
    // advancing the same time.
    const auto late_vblank = [&] {
        r.now += 20000; // 20 ms, all of it busy
        return dynres_sampler_run(&r, &c).level;
    };
    EXPECT_EQ(late_vblank(), 8);
    EXPECT_STREQ(g_dynres.last_reason, "savestate load");
    const double until = g_dynres.ctl.hold_until;
    // The hold end is in seconds and counts from the sample that took the hold, not from the load:
    // that sample is at 100.02 s, so the hold ends at about 103.02 s.
    EXPECT_NEAR(until - double(r.now) / kFreq, 3.0, 1e-6);
    // The condition looks at the time the next sample would have, so no sample taken in this loop
    // reaches the end of the hold.
    while (double(r.now + 20000) / kFreq < until)
        EXPECT_EQ(late_vblank(), 8);
    EXPECT_EQ(g_dynres.ctl.windows, 0u) << "no window judged during the hold";
    int level = 8;
    // Stops at the first drop. The cap of 100 VBlanks, 2 s of ticks, makes a level that never
    // drops fail the test instead of hanging it.
    for (int i = 0; i < 100 && level == 8; ++i)
        level = late_vblank();
    EXPECT_LT(level, 8) << "judged once the hold is over";
    EXPECT_GE(g_dynres.ctl.windows, 1u);
    std::memset(static_cast<void *>(&g_dynres), 0, sizeof g_dynres);
    dynres_sampler_reset();
}

// The post-load probe follows PSX_POST_LOAD_PROBE as it was when first
// read: on when it begins with "1", for the next 300 vblanks.
TEST_F(SavestateFrontend, ALoadArmsThePostLoadProbeWhenItsVariableSaysSo)
{
    const struct {
        const char *value;
        int armed;
    } cases[] = {{nullptr, 0}, {"1", 300}, {"10", 300}, {"0", 0}, {"yes", 0}};
    for (const auto &c : cases) {
        test_support::ScopedEnv env("PSX_POST_LOAD_PROBE", c.value);
        // The variable's value is cached after the first read, so the cache must be emptied for
        // this row's value to be seen.
        psx_env_forget_all();
        // Seven is neither 0 nor 300, so the rows expecting 0 show that a load clears a running
        // probe and does not just leave it alone.
        present_post_load_probe_arm(7);
        testing::internal::CaptureStderr();
        psx_frontend_on_savestate_loaded();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(present_post_load_probe_left(), c.armed) << (c.value ? c.value : "unset");
        EXPECT_EQ(err, c.armed ? "savestate: post_load_probe armed (300 vblanks; PSX_POST_LOAD_PROBE=1; "
                                 "live_pc/ci/adv diag on)\n"
                               : "");
    }
    {
        test_support::ScopedEnv env("PSX_POST_LOAD_PROBE", "0");
        testing::internal::CaptureStderr();
        psx_frontend_on_savestate_loaded();
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(present_post_load_probe_left(), 0) << "read once: the last case's value stands";
    }
    // Drops the cached value so that later tests read the variable afresh.
    psx_env_forget_all();
    s_force_present_after_load = false;
}

// ---- The input guard ----

TEST_F(SavestateFrontend, AHeldKeyKeepsTheGuardUpToSevenHundredMilliseconds)
{
    // The limit is exclusive: 699 ms is guarded and 700 ms is not, even with the key still down.
    const struct Step {
        uint32_t at_ms;
        bool return_held;
        int active;
    } held[] = {{0, true, 1}, {89, true, 1}, {90, true, 1}, {400, true, 1}, {699, true, 1}, {700, true, 0},
                {701, true, 0}};
    const uint32_t start = clock_ms();
    savestate_input_guard_arm();
    for (const Step &s : held) {
        // Clock and key are both set before the query, because the query is what evaluates them
        // and disarms the guard.
        clock_ms() = start + s.at_ms;
        hold(SDL_SCANCODE_RETURN, s.return_held);
        EXPECT_EQ(savestate_input_guard_active(), s.active) << s.at_ms;
    }
}

TEST_F(SavestateFrontend, ATapShorterThanNinetyMillisecondsIsStillSwallowed)
{
    const uint32_t start = clock_ms();
    savestate_input_guard_arm();
    hold(SDL_SCANCODE_SPACE, true);
    clock_ms() = start + 40;
    EXPECT_EQ(savestate_input_guard_active(), 1);
    hold(SDL_SCANCODE_SPACE, false);
    clock_ms() = start + 89;
    EXPECT_EQ(savestate_input_guard_active(), 1) << "released, but not 90 ms yet";
    clock_ms() = start + 90;
    EXPECT_EQ(savestate_input_guard_active(), 0);
    // At 100 ms a held key would keep an armed guard active, so a 0 here shows that the query at
    // 90 ms disarmed it for good.
    hold(SDL_SCANCODE_SPACE, true);
    clock_ms() = start + 100;
    EXPECT_EQ(savestate_input_guard_active(), 0) << "disarmed: a new press is the game's";
}

TEST_F(SavestateFrontend, EveryKeyThatCouldHaveLoadedHoldsTheGuard)
{
    for (SDL_Scancode key : {SDL_SCANCODE_RETURN, SDL_SCANCODE_KP_ENTER, SDL_SCANCODE_SPACE, SDL_SCANCODE_L}) {
        const uint32_t start = clock_ms();
        savestate_input_guard_arm();
        hold(key, true);
        // 300 ms is past the 90 ms minimum and short of the 700 ms limit, so only the key decides
        // the answer, and releasing it ends the guard at once.
        clock_ms() = start + 300;
        EXPECT_EQ(savestate_input_guard_active(), 1) << SDL_GetScancodeName(key);
        hold(key, false);
        EXPECT_EQ(savestate_input_guard_active(), 0) << SDL_GetScancodeName(key);
    }
    const uint32_t start = clock_ms();
    // Armed again because the last query in the loop disarmed it. No keyboard key is down now, so
    // the pad word alone holds the guard.
    savestate_input_guard_arm();
    s_calls.pad_word = 0xFFFE; // a key bound to one of player 1's inputs
    clock_ms() = start + 300;
    EXPECT_EQ(savestate_input_guard_active(), 1);
    s_calls.pad_word = 0xFFFF;
    EXPECT_EQ(savestate_input_guard_active(), 0);
}

TEST_F(SavestateFrontend, TheGuardSurvivesTheTickCounterWrapping)
{
    clock_ms() = 0xFFFFFFF0u;
    savestate_input_guard_arm();
    // In unsigned 32-bit arithmetic 0x40 - 0xFFFFFFF0 is 0x50, or 80 ms, still under the 90 ms
    // minimum although the counter now reads lower than at the start.
    clock_ms() = 0x40; // 80 ms later
    EXPECT_EQ(savestate_input_guard_active(), 1);
    // The sum wraps to 684. Return is held so that only the 700 ms limit can end the guard here.
    clock_ms() = 0xFFFFFFF0u + 700;
    hold(SDL_SCANCODE_RETURN, true);
    EXPECT_EQ(savestate_input_guard_active(), 0);
}

} // namespace
