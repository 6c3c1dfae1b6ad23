// The vblank presenter: the body's order headless and windowed, the result
// record, the post-load probe's count, pads headless and on port 2, the
// render-thread refusal, wall pacing and its cadence over 600 vblanks, and
// the session reset.
#include "present_fixture.h"

#include "scoped_env.h"

#include "core/time/video_timing.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_internal.h"
#include "present/present_cadence.h"

#include <algorithm>
#include <string>

namespace {

using present_test::fake_clock;
using present_test::PresenterTest;
using present_test::script;
using present_test::take_calls;
using test_support::ScopedEnv;

using Calls = std::vector<std::string>;

// Joins a log prefix and a frame number. The prefix carries its own separator, so "frame_stamp "
// with its trailing space and 42 gives "frame_stamp 42". Log entries are compared as whole
// strings, so a lost space fails a match.
std::string frame_note(const char *what, uint64_t frame)
{
    return std::string(what) + std::to_string(frame);
}

// Matches a whole entry, not a prefix: "sample_pads" would not find "sample_pads -1".
bool has(const Calls &calls, const std::string &call)
{
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

int count(const Calls &calls, const std::string &call)
{
    return static_cast<int>(std::count(calls.begin(), calls.end(), call));
}

// The calls of the body up to the shortcut claims, for a vblank that starts
// at frame.
Calls opening(uint64_t frame)
{
    // The poll comes before the frame counter moves and the stamp after it. Starting at frame 41,
    // the list holds "debug_poll frame=41" and "frame_stamp 42".
    return {frame_note("debug_poll frame=", frame),
            "input_override 1",
            "input_override 2",
            frame_note("frame_stamp ", frame + 1),
            "local_mouse_begin",
            "readiness_tick",
            "frame_reports",
            "overlay_tick",
            "disc_request",
            "disc_tray_poll"};
}

// Takes its first list by value, so the temporary returned by opening() can be extended in place
// and handed back.
Calls joined(Calls a, const Calls &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class VblankPresenterTest : public PresenterTest {};

TEST_F(VblankPresenterTest, HeadlessBodyOrder)
{
    configure([](PresentSettings &s) { s.headless = true; });
    // Read before the vblank runs, because the body advances the counter and the expected poll
    // entry uses the old number.
    const uint64_t frame = s_frame_count;
    run_vblanks(1);
    // The whole log is compared, so an extra, missing or moved call fails. Headless, the pads are
    // set once, there is no pacer wait, and vblank_end reports present=0.
    const Calls expected = joined(opening(frame), {
                                                      "shortcut_claims",
                                                      "controller_source_begin",
                                                      "set_pad_state 0 -1",
                                                      "set_pad_state 1 -1",
                                                      "env_pad_hold",
                                                      "selfcheck_finish_frame",
                                                      "latency_frame_begin",
                                                      "cdrom_boost_vblank",
                                                      "audio_handoff 0 0 0",
                                                      "mod_frame_hooks",
                                                      "display_aspect",
                                                      "widescreen_projection",
                                                      "vblank_end turbo=0 present=0",
                                                      "selfcheck_flush_load",
                                                  });
    // take_calls also empties the log, so a later call sees just what was logged since this one.
    EXPECT_EQ(take_calls(), expected);
    EXPECT_EQ(s_frame_count, frame + 1);
}

TEST_F(VblankPresenterTest, WindowedBodyOrder)
{
    windowed(0.0);
    const uint64_t frame = s_frame_count;
    run_vblanks(1);
    // The pads are sampled twice. The second sample follows the pacer wait and comes before
    // present_frame, and latency_restamp_input sits between them, so the restamp belongs to the
    // newer input.
    const Calls expected = joined(opening(frame), {
                                                      "shortcut_claims",
                                                      "local_mouse_begin",
                                                      "drain_events",
                                                      "pause_service",
                                                      "pad_toggles",
                                                      "rewind_frame",
                                                      "controller_source_begin",
                                                      "sample_pads -1",
                                                      "env_pad_hold",
                                                      "selfcheck_finish_frame",
                                                      "rumble",
                                                      "latency_frame_begin",
                                                      "cdrom_boost_vblank",
                                                      "audio_handoff 0 0 0",
                                                      "mod_frame_hooks",
                                                      "display_aspect",
                                                      "widescreen_projection",
                                                      "report_pacer_wait",
                                                      "latency_mark 1",
                                                      "update_gamepads",
                                                      "pump_events",
                                                      "sample_pads -1",
                                                      "env_pad_hold",
                                                      "latency_restamp_input",
                                                      "present_frame",
                                                      "vblank_end turbo=0 present=1",
                                                      "selfcheck_flush_load",
                                                  });
    EXPECT_EQ(take_calls(), expected);
}

TEST_F(VblankPresenterTest, WindowedLoopsAndTheLocalMouseAfterTheWait)
{
    windowed(0.0);
    script().runtime_menu_open = true;
    script().savestate_menu_open = true;
    script().rewind_open = true;
    // Two levels, since pause_loop is expected once before the wait and once after it; the depth
    // has to end at 0.
    script().pause_depth = 2;
    script().local_mouse = true;
    run_vblanks(1);
    const Calls calls = take_calls();
    // Gives the index of the first matching entry, or calls.size() when the call was not logged.
    const auto at = [&](const char *call) { return std::find(calls.begin(), calls.end(), call) - calls.begin(); };
    // Step 13: the menu, the save-state menu, rewind and the pause, after the rewind tick.
    const Calls loops = {"rewind_frame", "runtime_menu_loop", "savestate_menu_loop", "rewind_loop", "pause_loop"};
    // An index below the size shows that pause_loop was logged at all, before the order is
    // compared.
    ASSERT_LT(at("pause_loop"), static_cast<long>(calls.size()));
    EXPECT_TRUE(std::equal(loops.begin(), loops.end(), calls.begin() + at("rewind_frame")));
    // After the wait: the mouse layer, the drain, the pause service and the
    // loops but the runtime menu, then the mouse layer again.
    const Calls after_wait = {"update_gamepads", "local_mouse_begin", "drain_events",  "pause_service",
                              "savestate_menu_loop", "rewind_loop", "pause_loop", "local_mouse_begin",
                              "sample_pads -1"};
    EXPECT_TRUE(std::equal(after_wait.begin(), after_wait.end(), calls.begin() + at("update_gamepads")));
    // The menu flag is still set during the second pass, so a count of one shows that the pass
    // after the wait leaves the runtime menu out.
    EXPECT_EQ(count(calls, "runtime_menu_loop"), 1);
    EXPECT_EQ(script().pause_depth, 0);
}

TEST_F(VblankPresenterTest, DebugCommandsSeeThePreviousFrameNumber)
{
    configure([](PresentSettings &s) { s.headless = true; });
    const uint64_t frame = s_frame_count;
    // Two vblanks are needed to see both sides of the counter. From frame 41 the polls report 41
    // and 42, while the second stamp is already 43.
    run_vblanks(2);
    const Calls calls = take_calls();
    EXPECT_TRUE(has(calls, frame_note("debug_poll frame=", frame)));
    EXPECT_TRUE(has(calls, frame_note("debug_poll frame=", frame + 1)));
    EXPECT_TRUE(has(calls, frame_note("frame_stamp ", frame + 2)));
}

// An armed post-load probe runs out after its vblanks; a reset disarms it.
TEST_F(VblankPresenterTest, ThePostLoadProbeCountsItsVblanks)
{
    configure([](PresentSettings &s) { s.headless = true; });
    present_post_load_probe_arm(3);
    run_vblanks(2);
    // Armed with 3 and run for 2 vblanks, the probe has 1 left.
    EXPECT_EQ(present_post_load_probe_left(), 1);
    // One vblank more than the probe has left: the count must stop at 0 and not go on to -1.
    run_vblanks(2);
    EXPECT_EQ(present_post_load_probe_left(), 0);
    // Armed again with no vblank in between, so only the reset can bring the 5 down to 0.
    present_post_load_probe_arm(5);
    present_reset();
    EXPECT_EQ(present_post_load_probe_left(), 0);
}

// ---- Headless runs ----
TEST_F(VblankPresenterTest, HeadlessPadsComeFromTheOverrideTheSelfCheckOrNeutral)
{
    // In override_word and mash, -1 means that the source supplies nothing. The pads field lists
    // the calls expected between controller_source_begin and env_pad_hold.
    struct Case {
        int override_word, mash;
        bool replay;
        Calls pads;
    };
    // The rows go down in priority. 0x1234 wins over 0xBEEF; without it 0xBEEF is applied; with
    // neither, both ports are set to -1. With replay on, no pad call is made even though an
    // override is present.
    const Case cases[] = {
        {0x1234, 0xBEEF, false, {"apply_override 1234"}},
        {-1, 0xBEEF, false, {"apply_override beef"}},
        {-1, -1, false, {"set_pad_state 0 -1", "set_pad_state 1 -1"}},
        {0x1234, -1, true, {}}, // recorded input is replayed instead
    };
    configure([](PresentSettings &s) { s.headless = true; });
    for (const Case &c : cases) {
        script().override_port[1] = c.override_word;
        script().mash = c.mash;
        script().replay_input = c.replay;
        // The body is called directly because its returned record is checked as well as its calls.
        const VblankBodyResult r = sdl_vblank_present_body();
        EXPECT_EQ(r.skipped, 1);
        // The record carries the port 1 override unchanged, also in the replay row, where 0x1234
        // is not applied to the pad.
        EXPECT_EQ(r.input_override, c.override_word);
        const Calls calls = take_calls();
        // One past the marker, so the slice holds the pad calls alone, without the two entries
        // that enclose them.
        const auto begin = std::find(calls.begin(), calls.end(), "controller_source_begin") + 1;
        const auto end = std::find(calls.begin(), calls.end(), "env_pad_hold");
        EXPECT_EQ(Calls(begin, end), c.pads) << c.override_word << " " << c.mash;
        EXPECT_FALSE(has(calls, "present_frame"));
        EXPECT_FALSE(has(calls, "report_pacer_wait"));
    }
}

TEST_F(VblankPresenterTest, HeadlessRunsTheMenuAndPauseLoopsAndIsNeverPaced)
{
    configure([](PresentSettings &s) { s.headless = true; });
    script().runtime_menu_open = true;
    script().pause_depth = 1;
    run_vblanks(1);
    const Calls calls = take_calls();
    // Headless, the menu loop runs before the shortcut claims and the pause loop after them. The
    // windowed order differs: there both come after rewind_frame.
    const Calls expected = {"disc_tray_poll", "runtime_menu_loop", "shortcut_claims", "pause_loop",
                            "controller_source_begin"};
    const auto from = std::find(calls.begin(), calls.end(), "disc_tray_poll");
    ASSERT_NE(from, calls.end());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), from));
    // The menu is closed first, so the following 100 vblanks do not pass through its loop while
    // the clock is measured.
    script().runtime_menu_open = false;
    const uint64_t before = fake_clock().now;
    run_vblanks(100);
    // The fake clock counts nanoseconds, so the limit is 1 ms in all. A hundred paced NTSC vblanks
    // would take about 1.67 s.
    EXPECT_LT(fake_clock().now - before, 1000000u); // unpaced: no waits
    EXPECT_TRUE(fake_clock().sleeps_us.empty());
}

TEST_F(VblankPresenterTest, HeadlessRumbleOnlyWhenTraced)
{
    configure([](PresentSettings &s) { s.headless = true; });
    run_vblanks(1);
    EXPECT_FALSE(has(take_calls(), "rumble"));
    // Set after a vblank has already run without it, so the variable must be looked at again
    // later; a value kept from the first vblank would fail the check below.
    ScopedEnv env("PSX_RUMBLE_TRACE", "1");
    run_vblanks(1);
    EXPECT_TRUE(has(take_calls(), "rumble"));
}

// ---- The result record ----
TEST_F(VblankPresenterTest, ARefusedEventDrainEndsTheVblankWithNothingPresented)
{
    windowed(0.0);
    // A drain result of 0 ends the body early. The override set next is there to show that it does
    // not reach the record.
    script().drain = 0;
    script().override_port[1] = 0x55;
    const VblankBodyResult r = sdl_vblank_present_body();
    EXPECT_EQ(r.netplay_active, 0);
    EXPECT_EQ(r.skipped, 0);
    // Still -1 although port 1 has 0x55, because the vblank ends before the override is taken into
    // the result.
    EXPECT_EQ(r.input_override, -1);
    const Calls calls = take_calls();
    EXPECT_FALSE(has(calls, "present_frame"));
    EXPECT_FALSE(has(calls, "controller_source_begin"));
    // vblank_end is the last entry here, whereas a full body goes on to selfcheck_flush_load.
    EXPECT_EQ(calls.back(), "vblank_end turbo=0 present=0");
}

TEST_F(VblankPresenterTest, AWindowedVblankPresentsWithTheOverrideInItsResult)
{
    windowed(0.0);
    // sample_pads logs its word in decimal, so 0xFFFE appears as 65534. The apply_override entries
    // are in hexadecimal.
    script().override_port[1] = 0xFFFE;
    const VblankBodyResult r = sdl_vblank_present_body();
    EXPECT_EQ(r.skipped, 0);
    EXPECT_EQ(r.input_override, 0xFFFE);
    const Calls calls = take_calls();
    EXPECT_EQ(count(calls, "sample_pads 65534"), 2); // before and after the wait
    EXPECT_TRUE(has(calls, "present_frame"));
}

TEST_F(VblankPresenterTest, A24BitHoldPresentsNothing)
{
    windowed(0.0);
    g_gpu.d24_present_skip = 1;
    run_vblanks(1);
    // g_gpu is a global, so the flag is cleared before the checks and does not stay set for
    // whatever runs next.
    g_gpu.d24_present_skip = 0;
    const Calls calls = take_calls();
    EXPECT_FALSE(has(calls, "present_frame"));
    EXPECT_TRUE(has(calls, "vblank_end turbo=0 present=0"));
}

TEST_F(VblankPresenterTest, Port2FollowsItsOverrideAndIsReleasedOnce)
{
    configure([](PresentSettings &s) { s.headless = true; });
    // Keeps just the port 2 entries, which the log numbers as slot 1. rfind(prefix, 0) == 0 is a
    // starts-with check. Each use drains the log, so every expectation below covers exactly one
    // vblank.
    const auto port2 = [] {
        Calls slot1;
        for (const std::string &c : take_calls())
            if (c.rfind("set_pad_state 1 ", 0) == 0 || c.rfind("pad_connect_digital", 0) == 0)
                slot1.push_back(c);
        return slot1;
    };
    script().mash = 0x7777; // keeps port 1's neutral release out of the way
    script().override_port[2] = 0x00FF;
    run_vblanks(1);
    // The first overridden vblank connects the pad before setting its state; 0x00FF is logged as
    // 255. The next one finds the pad connected and sets the state alone.
    EXPECT_EQ(port2(), (Calls{"pad_connect_digital 1", "set_pad_state 1 255"}));
    run_vblanks(1);
    EXPECT_EQ(port2(), (Calls{"set_pad_state 1 255"}));
    script().override_port[2] = -1;
    run_vblanks(1);
    // Removing the override writes -1 once. The vblank after that must leave the port untouched,
    // or it would overwrite another source's input on every frame.
    EXPECT_EQ(port2(), (Calls{"set_pad_state 1 -1"}));
    run_vblanks(1);
    EXPECT_EQ(port2(), Calls{});
}

// ---- The render thread ----
TEST_F(VblankPresenterTest, ARefusedRenderThreadIsReportedOnceOnTheFirstVblank)
{
    windowed(0.0);
    // Changes the settings that windowed() put in place. Both features are requested, so both
    // refusal lines are expected.
    configure([](PresentSettings &s) {
        s.render_thread = true;
        s.frame_generation = true;
    });
    testing::internal::CaptureStdout();
    run_vblanks(3);
    // This is the complete output of three vblanks, so a line repeated on the second or third
    // would fail.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "velmorant: render thread requested but not started (needs the OpenGL backend without netplay, "
              "frame interpolation or a 24-bit display)\n"
              "velmorant: Smooth motion (frame generation) needs the render thread; off\n");
    EXPECT_EQ(count(take_calls(), "gl_frame_boundary"), 3);
}

// ---- Wall pacing ----
TEST_F(VblankPresenterTest, WithoutAPacingPeriodThePresenterNeverWaits)
{
    windowed(0.0);
    // Set after windowed(0.0), whose argument does not turn pacing off: other tests here pass the
    // same 0.0 and are paced.
    g_frame_period_ms = 0.0;
    run_vblanks(10);
    const Calls calls = take_calls();
    EXPECT_EQ(count(calls, "report_pacer_wait"), 0);
    EXPECT_EQ(presents(calls), 10);
    EXPECT_TRUE(fake_clock().sleeps_us.empty());
}

TEST_F(VblankPresenterTest, TheInterpolatorOwningTheCadenceStopsWallPacing)
{
    script().interpolation_owns_cadence = true;
    // The interpolator's claim alone does not stop pacing. It counts only once the settings below
    // have OpenGL and frame interpolation on.
    EXPECT_TRUE(present_should_wall_pace());
    configure([](PresentSettings &s) {
        s.gl_active = true;
        s.frame_interpolation = true;
    });
    EXPECT_FALSE(present_should_wall_pace());
    script().interpolation_owns_cadence = false;
    EXPECT_TRUE(present_should_wall_pace());
}

TEST_F(VblankPresenterTest, WaitsOverSixHundredVblanksAddUpToSixHundredNtscPeriods)
{
    // One NTSC period is about 16,683,350 ns, so 600 of them come to roughly 10.01 s.
    constexpr double kPeriodNs = 1e9 / 59.94;
    windowed(0.0);
    run_vblanks(1); // starts the pacer
    // Both baselines are taken after the starting vblank, so exactly 600 periods lie between them
    // and the checks.
    const uint64_t waited_before = g_frame_report_wait_ticks;
    const uint64_t start = fake_clock().now;
    run_vblanks(600);
    // The tolerance is 0.1 ms over the whole run, about 167 ns per vblank. Rounding that lost 1 us
    // each time would add up to 600 us and fail.
    EXPECT_NEAR(static_cast<double>(g_frame_report_wait_ticks - waited_before), 600 * kPeriodNs, 100000.0);
    EXPECT_NEAR(static_cast<double>(fake_clock().now - start), 600 * kPeriodNs, 100000.0);
}

TEST_F(VblankPresenterTest, GuestWorkIsAbsorbedAndTheCadenceKept)
{
    constexpr double kPeriodNs = 1e9 / 59.94;
    windowed(0.0);
    script().present_cost_ns = 6000000; // 6 ms of presenting each frame
    run_vblanks(1);
    const uint64_t start = fake_clock().now;
    const uint64_t waited_before = g_frame_report_wait_ticks;
    run_vblanks(600);
    // The total stays at 600 periods, because the 6 ms of work is taken out of the wait and not
    // added to it.
    EXPECT_NEAR(static_cast<double>(fake_clock().now - start), 600 * kPeriodNs, 100000.0);
    // Each wait shrinks from about 16.68 ms to 10.68 ms, which makes about 6.41 s of waiting in
    // all.
    EXPECT_NEAR(static_cast<double>(g_frame_report_wait_ticks - waited_before), 600 * (kPeriodNs - 6e6), 100000.0);
}

TEST_F(VblankPresenterTest, PalPacesAtFiftyHertzAfterItsLine)
{
    windowed(0.0);
    psx_video_timing_set_pal(1);
    // Captures the first vblank after the switch, which is where the PAL line is printed.
    testing::internal::CaptureStdout();
    run_vblanks(1);
    const std::string out = testing::internal::GetCapturedStdout();
    // Only the start of the output is fixed; other text may follow the line.
    EXPECT_EQ(out.rfind("velmorant: guest video standard PAL: pacing 50.00 Hz\n", 0), 0u) << out;
    const uint64_t start = fake_clock().now;
    run_vblanks(50);
    // Fifty periods of 20 ms are one second.
    EXPECT_NEAR(static_cast<double>(fake_clock().now - start), 50 * 20e6, 100000.0);
    // The video standard is global, so it is put back to NTSC for the tests that follow.
    psx_video_timing_set_pal(0);
}

// ---- Session reset ----
TEST_F(VblankPresenterTest, SessionResetRestartsThePacerAndDropsADeferredPresent)
{
    windowed(0.0);
    // Gets the pacer running, so that the reset has something to restart.
    run_vblanks(2);
    gpu_vblank_arm_deferred_present();
    present_session_reset();
    EXPECT_FALSE(gpu_vblank_present_pending());
    // Drops the sleeps of the two paced vblanks, so the last check sees those made after the reset
    // alone.
    fake_clock().sleeps_us.clear();
    run_vblanks(1); // a fresh pacer starts without waiting
    EXPECT_TRUE(fake_clock().sleeps_us.empty());
}

} // namespace
