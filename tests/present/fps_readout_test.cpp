// The FPS readout: off unless PSX_FPS_TELEMETRY or the hotkey turns it on,
// then once a second the guest's rate and speed on standard error and, with
// a window, in the on-screen status line.
#include "present_fixture.h"
#include "scoped_env.h"

#include "core/time/video_timing.h"
#include "present/fps_readout.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace {

using namespace present_test;

std::vector<std::string> s_status;

class FpsReadout : public PresenterTest {
protected:
    void SetUp() override
    {
        PresenterTest::SetUp();
        s_status.clear();
        PresentHostHooks h = recorder_hooks();
        h.osd_status = [](const char *text) { s_status.push_back(text ? text : ""); };
        h.present_cadence = [](int window_ms, double *fps, uint32_t *hitches, uint32_t *max_us) {
            *fps = window_ms == 1000 ? 59.5 : 0.0;
            *hitches = 1;
            *max_us = 40000;
        };
        present_host_hooks_install(&h);
    }

    // n vblanks a sixtieth of a second apart, headless; standard error.
    static std::string headless_vblanks(int n)
    {
        configure([](PresentSettings &s) { s.headless = true; });
        testing::internal::CaptureStderr();
        for (int i = 0; i < n; ++i) {
            run_vblanks(1);
            fake_clock().now += 1000000000ull / 60;
        }
        return testing::internal::GetCapturedStderr();
    }
};

TEST_F(FpsReadout, OffWithoutTheEnvironmentSwitch)
{
    test_support::ScopedEnv env("PSX_FPS_TELEMETRY", nullptr);
    fps_readout_reset();
    EXPECT_FALSE(fps_readout_enabled());
    EXPECT_EQ(headless_vblanks(130), "");
}

TEST_F(FpsReadout, EverySecondOnStandardErrorAndNoStatusHeadless)
{
    test_support::ScopedEnv env("PSX_FPS_TELEMETRY", "1");
    fps_readout_reset();
    const uint64_t first = s_frame_count + 1;
    const std::string err = headless_vblanks(122);
    const std::string line = "[FPS] game: 60.0 fps (1.00x) | frames: ";
    EXPECT_EQ(err, line + std::to_string(first + 60) + "\n" + line + std::to_string(first + 120) + "\n");
    EXPECT_TRUE(s_status.empty());
    fps_readout_set_enabled(false);
    EXPECT_EQ(headless_vblanks(130), "");
}

TEST_F(FpsReadout, AWindowShowsTheStatusLine)
{
    test_support::ScopedEnv env("PSX_FPS_TELEMETRY", "yes");
    fps_readout_reset();
    windowed(0.0);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 200 && s_status.empty(); ++i)
        run_vblanks(1);
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(s_status.size(), 1u);
    EXPECT_TRUE(std::regex_match(s_status[0], std::regex("Game [0-9]+ FPS  [0-9]\\.[0-9]{2}x"))) << s_status[0];
}

// Turned on by the hotkey alone, the readout is on screen only: the line on
// standard error is for PSX_FPS_TELEMETRY.
TEST_F(FpsReadout, TheHotkeyAloneWritesNothingOnStandardError)
{
    test_support::ScopedEnv env("PSX_FPS_TELEMETRY", nullptr);
    fps_readout_reset();
    fps_readout_set_enabled(true);
    windowed(0.0);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 200 && s_status.empty(); ++i)
        run_vblanks(1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(s_status.size(), 1u) << "the status line is shown";
}

TEST_F(FpsReadout, TheHotkeyDecidesOverTheEnvironment)
{
    test_support::ScopedEnv env("PSX_FPS_TELEMETRY", "0");
    fps_readout_reset();
    EXPECT_FALSE(fps_readout_enabled());
    fps_readout_set_enabled(true);
    EXPECT_TRUE(fps_readout_enabled());
    env.set("PSX_FPS_TELEMETRY", "1");
    fps_readout_reset();
    EXPECT_TRUE(fps_readout_enabled());
}

} // namespace
