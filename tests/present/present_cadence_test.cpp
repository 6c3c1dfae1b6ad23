// The present cadence policy: who owns the cadence, the swap interval, the
// cadence lines, pacing to the panel, the probe's rate limit, the guest's
// video standard and the fast-forward speed.
#include "present_fixture.h"

#include "scoped_env.h"

#include "core/time/video_timing.h"
#include "present/present_cadence.h"

#include <cmath>
#include <cstring>

namespace {

using present_test::PresenterTest;
using present_test::probes;
using present_test::script;
using present_test::take_calls;
using test_support::ScopedEnv;

// Checks how the panel's refresh rate, the settings and the guest's video standard together decide
// who paces the frames. A probe of the scripted display stores the host rate and the frame period
// in globals; ownership, the swap interval and the cadence line are then worked out from those
// globals and the current settings at each query. Tests can therefore change a setting after the
// probe and see a new answer at once. Log lines are captured from stdout and compared in full, so
// their wording is part of what is checked.
std::string cadence_line()
{
    testing::internal::CaptureStdout();
    log_present_cadence();
    return testing::internal::GetCapturedStdout();
}

// The pacing lines are diagnostics.
class CadenceTest : public PresenterTest {
protected:
    // Held as a member, so the variable is set before each test body and stays set while the body
    // captures its lines.
    ScopedEnv verbose_{"PSX_VERBOSE", "1"};
};

struct PanelCase {
    // The requested setting. On a matching panel 1 and -1 both let the driver own the cadence and
    // reach the swap interval with their sign.
    int vsync;
    double panel_hz;
    // Printed while the display is probed; the last field is printed later, by
    // log_present_cadence.
    const char *probe_line;
    double period_ms;
    bool owns;
    int swap;
    const char *cadence;
};

TEST_F(CadenceTest, ThePanelDecidesPacingSwapsAndTheCadenceLine)
{
    // A swap interval is kept only where waiting for the panel does not slow the guest. A 60 Hz
    // panel is near enough to 59.94 Hz to take over the period. At 120 Hz a refresh lasts 8.3 ms,
    // so swaps can be synchronized while the pacer keeps time. A 50 Hz panel would stretch each
    // frame to 20 ms, and interval 2 at 60 Hz to 33.3 ms, so both get 0.
    const PanelCase cases[] = {
        {1, 60.0, "velmorant: sync-to-host-refresh: pacing to 60.0 Hz panel (16.6667 ms/frame)\n", 1000.0 / 60, true,
         1, "velmorant: present cadence: driver vsync (60.0 Hz panel; wall-clock cap 16.6667 ms/frame)\n"},
        {-1, 60.0, "velmorant: sync-to-host-refresh: pacing to 60.0 Hz panel (16.6667 ms/frame)\n", 1000.0 / 60,
         true, -1, "velmorant: present cadence: driver vsync (60.0 Hz panel; wall-clock cap 16.6667 ms/frame)\n"},
        {1, 50.0, "velmorant: host panel 50.0 Hz does not match guest cadence; keeping 59.94 Hz pacing\n",
         kNtscFramePeriodMs, false, 0,
         "velmorant: present cadence: wall-clock pacer (16.6834 ms/frame); driver vsync off on 50 Hz panel\n"},
        {1, 120.0, "velmorant: host panel 120.0 Hz does not match guest cadence; keeping 59.94 Hz pacing\n",
         kNtscFramePeriodMs, false, 1,
         "velmorant: present cadence: wall-clock pacer (16.6834 ms/frame); synchronized swaps on 120 Hz panel\n"},
        {2, 60.0, "velmorant: sync-to-host-refresh: pacing to 60.0 Hz panel (16.6667 ms/frame)\n", 1000.0 / 60, false,
         0, "velmorant: present cadence: wall-clock pacer (16.6667 ms/frame); driver vsync off on 60 Hz panel\n"},
        {0, 60.0, "velmorant: sync-to-host-refresh: pacing to 60.0 Hz panel (16.6667 ms/frame)\n", 1000.0 / 60, false,
         0, "velmorant: present cadence: wall-clock pacer (16.6667 ms/frame)\n"},
        {1, 0.0, "velmorant: host refresh unknown; keeping 59.94 Hz pacing\n", kNtscFramePeriodMs, false, 0,
         "velmorant: present cadence: wall-clock pacer (16.6834 ms/frame); driver vsync off (host refresh "
         "unknown)\n"},
    };
    for (const PanelCase &c : cases) {
        configure([&](PresentSettings &s) { s.video_vsync = c.vsync; });
        script().renderer = true;
        // Capturing has to start before the window is set up, because the probe inside that call
        // prints the line.
        testing::internal::CaptureStdout();
        windowed(c.panel_hz);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.probe_line) << c.vsync << " " << c.panel_hz;
        EXPECT_NEAR(g_frame_period_ms, c.period_ms, 1e-9) << c.vsync << " " << c.panel_hz;
        EXPECT_EQ(present_vsync_owns_cadence(), c.owns) << c.vsync << " " << c.panel_hz;
        EXPECT_EQ(psx_present_vsync_owns_cadence(), c.owns ? 1 : 0);
        EXPECT_EQ(present_effective_swap_interval(), c.swap) << c.vsync << " " << c.panel_hz;
        EXPECT_EQ(cadence_line(), c.cadence) << c.vsync << " " << c.panel_hz;
    }
}

TEST_F(CadenceTest, TheSwapIntervalReachesThePresentingBackends)
{
    windowed(60.0);
    script().renderer = true;
    configure([](PresentSettings &s) {
        s.gl_active = true;
        s.vk_active = true;
    });
    apply_present_cadence();
    // The comparison covers the order as well as the values: both backends first, then the
    // renderer, then the latency record.
    const std::vector<std::string> expected = {"gl_set_swap_interval 1", "vk_set_present_mode 1", "set_render_vsync 1",
                                               "latency_set_present_mode 1"};
    EXPECT_EQ(take_calls(), expected);
    // Settings start from their defaults on each configure call, so GL and Vulkan are inactive
    // again here and get no call. Blending brings the interval down to 0 for the two that remain.
    configure([](PresentSettings &s) { s.frame_interpolation = true; });
    apply_present_cadence();
    EXPECT_EQ(take_calls(), (std::vector<std::string>{"set_render_vsync 0", "latency_set_present_mode 0"}));
}

TEST_F(CadenceTest, WithoutAPacingPeriodTheCadenceIsUncapped)
{
    windowed(60.0);
    // Has to follow the window set-up, since the probe would write a period of its own over the
    // zero.
    g_frame_period_ms = 0.0;
    EXPECT_FALSE(present_vsync_owns_cadence());
    EXPECT_EQ(present_effective_swap_interval(), 0);
    EXPECT_EQ(cadence_line(), "velmorant: present cadence: uncapped (no pacer, no vsync)\n");
}

TEST_F(CadenceTest, VsyncNeverOwnsWhileItIsDisabledOrBlendingRuns)
{
    windowed(60.0);
    ASSERT_TRUE(present_vsync_owns_cadence());
    g_present_vsync_disabled = 1;
    EXPECT_FALSE(present_vsync_owns_cadence());
    EXPECT_EQ(present_effective_swap_interval(), 0);
    // Cleared before blending is switched on, so that each of the two causes is tested alone.
    g_present_vsync_disabled = 0;
    configure([](PresentSettings &s) { s.frame_interpolation = true; });
    EXPECT_FALSE(present_vsync_owns_cadence());
    // The driver loses the cadence, but the period measured from the panel stays: 16.6667 ms and
    // not the guest's 16.6834.
    EXPECT_EQ(cadence_line(), "velmorant: present cadence: wall-clock pacer (16.6667 ms/frame)\n");
}

TEST_F(CadenceTest, TheNvidiaRenderThreadDriverVsyncIsDistrustedUnlessTrusted)
{
    PresentHostHooks hooks = present_test::recorder_hooks();
    hooks.gl_render_thread_active = [] { return 1; };
    hooks.gl_vendor_is_nvidia = [] { return 1; };
    present_host_hooks_install(&hooks);
    windowed(60.0);
    configure([](PresentSettings &s) {
        s.video_renderer = 1;
        s.gl_active = true;
    });
    {
        // A null value removes the variable, so a setting in the caller's environment cannot
        // decide this case.
        ScopedEnv env("PSX_TRUST_DRIVER_VSYNC", nullptr);
        EXPECT_FALSE(present_vsync_owns_cadence());
        EXPECT_EQ(present_effective_swap_interval(), 0);
        EXPECT_EQ(cadence_line(), "velmorant: present cadence: wall-clock pacer (16.6667 ms/frame); driver vsync off "
                                  "(Windows GL, NVIDIA render thread: DWM composes)\n");
    }
    {
        ScopedEnv env("PSX_TRUST_DRIVER_VSYNC", "1");
        EXPECT_TRUE(present_vsync_owns_cadence());
    }
    // The renderer and GL flags are repeated because configure drops the earlier ones. The
    // trusting override ended with its block, so here it is the fullscreen mode that gives the
    // cadence back to the driver.
    configure([](PresentSettings &s) {
        s.video_renderer = 1;
        s.gl_active = true;
        s.fullscreen = 2; // exclusive fullscreen is not composed
    });
    EXPECT_TRUE(present_vsync_owns_cadence());
}

TEST_F(CadenceTest, TheDisplayIsProbedAtMostOnceASecond)
{
    windowed(60.0);
    ASSERT_EQ(probes(), 1);
    present_test::fake_clock().now += 500000000; // 0.5 s
    refresh_host_display_cadence(0, 0);
    EXPECT_EQ(probes(), 1);
    // Now 1.001 s after the first probe. The refused call at 0.5 s must not restart the interval,
    // or only 0.501 s would have passed and this call would be refused too.
    present_test::fake_clock().now += 501000000;
    refresh_host_display_cadence(0, 0);
    EXPECT_EQ(probes(), 2);
    script().display = 1; // another display probes at once
    script().panel_hz = 50.0;
    refresh_host_display_cadence(0, 0);
    EXPECT_EQ(probes(), 3);
    EXPECT_EQ(g_host_refresh_hz, 50.0);
}

TEST_F(CadenceTest, SmallRefreshChangesAreIgnoredUnlessForced)
{
    windowed(60.0);
    script().panel_hz = 60.04;
    testing::internal::CaptureStdout();
    // The second argument reads the display even though the clock has not moved on by a second.
    // The change of 0.04 Hz is then dropped, while 0.2 Hz is taken; the first argument, used last,
    // makes even 0.02 Hz count.
    refresh_host_display_cadence(0, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(g_host_refresh_hz, 60.0);
    script().panel_hz = 60.2;
    refresh_host_display_cadence(0, 1);
    EXPECT_EQ(g_host_refresh_hz, 60.2);
    script().panel_hz = 60.22;
    refresh_host_display_cadence(1, 1);
    EXPECT_EQ(g_host_refresh_hz, 60.22);
}

TEST_F(CadenceTest, TheEnvironmentReplacesTheMeasuredRates)
{
    script().panel_max_hz = 144.0;
    ScopedEnv env("PSX_HOST_REFRESH_HZ", "59.94");
    windowed(75.0);
    EXPECT_EQ(g_host_refresh_hz, 59.94);
    EXPECT_EQ(g_host_refresh_max_hz, 144.0);
    // A rate that is not positive is passed over, so the measured 75 Hz comes back, while the
    // maximum now comes from the environment. The two variables work independently.
    env.set("PSX_HOST_REFRESH_MAX_HZ", "240").set("PSX_HOST_REFRESH_HZ", "-3");
    windowed(75.0);
    EXPECT_EQ(g_host_refresh_hz, 75.0);
    EXPECT_EQ(g_host_refresh_max_hz, 240.0);
}

TEST_F(CadenceTest, WithoutAWindowNothingIsProbed)
{
    script().window = false;
    // Both arguments ask for a probe as strongly as they can, yet the missing window still stops
    // it.
    refresh_host_display_cadence(1, 1);
    EXPECT_EQ(probes(), 0);
}

// ---- The video standard ----
TEST_F(CadenceTest, AVideoStandardChangeRetimesPacingWithItsLine)
{
    psx_video_timing_set_pal(1);
    testing::internal::CaptureStdout();
    // The first call moves the period to 1000 / 50 = 20 ms and prints; the second finds the
    // standard unchanged and stays silent. Without a window no panel line follows.
    sync_guest_cadence_to_video_standard();
    sync_guest_cadence_to_video_standard(); // no further change
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "velmorant: guest video standard PAL: pacing 50.00 Hz\n");
    EXPECT_EQ(g_guest_frame_period_ms, 20.0);
    EXPECT_EQ(g_frame_period_ms, 20.0);
    script().window = true;
    script().panel_hz = 50.0;
    // With a window the change of standard also goes through the panel check and the cadence log,
    // which gives three lines in this order.
    psx_video_timing_set_pal(0);
    testing::internal::CaptureStdout();
    sync_guest_cadence_to_video_standard();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "velmorant: guest video standard NTSC: pacing 59.94 Hz\n"
              "velmorant: host panel 50.0 Hz does not match guest cadence; keeping 59.94 Hz pacing\n"
              "velmorant: present cadence: wall-clock pacer (16.6834 ms/frame); driver vsync off on 50 Hz panel\n");
    EXPECT_EQ(g_frame_period_ms, kNtscFramePeriodMs);
}

TEST_F(CadenceTest, AModsNativeRateIsKeptAcrossStandardChanges)
{
    // This flag marks the period as set by a mod, so the switch to PAL must neither print nor
    // replace the 30 Hz period.
    g_mod_native_vblank_rate = 1;
    g_guest_frame_period_ms = 1000.0 / 30;
    g_frame_period_ms = 1000.0 / 30;
    psx_video_timing_set_pal(1);
    testing::internal::CaptureStdout();
    sync_guest_cadence_to_video_standard();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(g_frame_period_ms, 1000.0 / 30);
    // The video standard is global and not part of the settings, so the test puts it back itself.
    psx_video_timing_set_pal(0);
}

TEST_F(CadenceTest, BlendingIsRetimedWithTheStandard)
{
    // The hook is a plain function pointer, which a lambda can become only without captures; a
    // static is reachable without one.
    static double s_pacer_hz = 0;
    PresentHostHooks hooks = present_test::recorder_hooks();
    hooks.gl_set_interpolation = [](int, double, double, double pacer_hz, int) { s_pacer_hz = pacer_hz; };
    present_host_hooks_install(&hooks);
    configure([](PresentSettings &s) {
        s.gl_active = true;
        s.frame_interpolation = true;
    });
    psx_video_timing_set_pal(1);
    sync_guest_cadence_to_video_standard();
    EXPECT_DOUBLE_EQ(s_pacer_hz, 50.0);
    psx_video_timing_set_pal(0);
}

// ---- Fast-forward speed ----
TEST_F(CadenceTest, TheFastForwardSpeedFromTheEnvironmentOrTheSetting)
{
    struct Case {
        const char *env;
        double expected;
    };
    // Numbers are rounded to tenths, so "2.25" gives 2.3. Values outside 1 to 16 or with trailing
    // text are refused, not clamped, and the setting applies. "0" and "max" in either case give
    // -1, but "0.0" is not taken as "0".
    const Case cases[] = {{"2.25", 2.3}, {"17", 3.5}, {"3x", 3.5}, {"0", -1.0},  {"max", -1.0}, {"MAX", -1.0},
                          {"1", 1.0},    {"16", 16.0}, {"", 3.5},  {"0.5", 3.5}, {"0.0", 3.5},  {"inf", 3.5}};
    configure([](PresentSettings &s) { s.fast_forward_preference = 3.5; });
    for (const Case &c : cases) {
        ScopedEnv env("PSX_FAST_FORWARD_SPEED", c.env);
        EXPECT_DOUBLE_EQ(manual_fast_forward_multiplier(), c.expected) << c.env;
    }
    // The stored setting is clamped where the environment is refused: 7.0 becomes 5.0 and 0.2
    // becomes 1.0. NaN cannot be clamped by comparison and gives 4.0.
    const std::pair<double, double> preferences[] = {{2.26, 2.3}, {7.0, 5.0}, {0.2, 1.0}, {std::nan(""), 4.0}};
    ScopedEnv env("PSX_FAST_FORWARD_SPEED", nullptr);
    for (auto [preference, expected] : preferences) {
        configure([&](PresentSettings &s) { s.fast_forward_preference = preference; });
        EXPECT_DOUBLE_EQ(manual_fast_forward_multiplier(), expected) << preference;
    }
}

// ---- The debug server's display timing ----
TEST_F(CadenceTest, DisplayTimingJson)
{
    windowed(60.0);
    configure([](PresentSettings &s) { s.fast_forward_toggle_mode = true; });
    char buf[1024];
    const int n = psx_display_timing_json(buf, sizeof buf);
    // The text has no outer braces, so a caller has to put them round it.
    const std::string expected =
        "\"pal\":0,\"guest_hz\":59.940000,\"pacer_hz\":60.000000,\"host_hz\":60.000,\"vsync_requested\":1,"
        "\"swap_requested\":1,\"vsync_owns_clock\":1,\"fast_forward\":0,\"spu_hq_enabled\":0,\"spu_hq_proven\":0,"
        "\"spu_hq_reverts\":0,\"spu_hq_correlation\":0.000000,\"spu_hq_level_ratio\":0.000000,"
        "\"spu_hq_gain\":0.000000,\"fast_forward_target\":4.0,\"fast_forward_toggle_mode\":1,\"swaps\":{}";
    EXPECT_EQ(std::string(buf), expected);
    EXPECT_EQ(n, static_cast<int>(expected.size()));
    char small[8];
    // The return value is the full length even when the text is cut, so a caller can measure first
    // with a null buffer. Eight bytes hold seven characters and the terminator.
    EXPECT_EQ(psx_display_timing_json(small, sizeof small), n);
    EXPECT_EQ(std::strlen(small), 7u);
    EXPECT_EQ(psx_display_timing_json(nullptr, 0), n);
}

} // namespace
