// The live video settings: what a changed record applies and what it needs
// a relaunch for, the settings.toml write-back (and a failed one), the
// initial window size for given display bounds, the exclusive refresh rule
// and the telemetry.
#include "host/video/live_video.h"
#include "scratch_files.h"
#include "config/user_settings.h"
#include "host/common/host_settings.h"
#include "host/title/mod_presentation.h"
#include "host/title/session_enhancements.h"
#include "host/video/internal_resolution.h"
#include "host/video/video_hooks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

// Holds what the hooks answer and records what they are told. SetUp installs hooks that read it,
// so a test changes the host's behaviour by changing a field here before calling the video code.
struct Fake {
    int netplay = 0;
    int cadence_logs = 0;
    int live_grants = 1;
    // Starts at -1, which the hook is not expected to send, so a test can tell an untouched
    // renderer from one told 0 or 1.
    int frame_generation = -1;
    int bounds_ok = 1, usable_w = 0, usable_h = 0;
};
// The hooks are captureless lambdas, which is what lets them convert to plain function pointers,
// so they reach the current test's Fake through this pointer.
Fake *s_fake = nullptr;

class LiveVideo : public ::testing::Test {
protected:
    // The video settings are globals that outlive a test, so each one the tests lean on is set
    // again here. The order matters: hooks first, then the reset, then the values, and last the
    // snapshot into boot.
    void SetUp() override
    {
        s_fake = &fake;
        VideoHostHooks h{};
        h.gl_presenting = [] { return 1; };
        h.gl_internal_scale_live_capable = [] { return s_fake->live_grants; };
        // A granted change echoes the requested scale; 0 stands for a refusal, matching the
        // capability hook above.
        h.gl_set_internal_scale_live = [](int s) { return s_fake->live_grants ? s : 0; };
        h.netplay_active = [] { return s_fake->netplay; };
        h.apply_present_cadence = [] {};
        h.log_present_cadence = [] { ++s_fake->cadence_logs; };
        h.gl_set_frame_generation = [](int on) { s_fake->frame_generation = on; };
        h.display_px_height = [](SDL_Window *) { return 1080; };
        h.dynres_setup = [] {};
        h.display_usable_bounds = [](int *w, int *h) {
            *w = s_fake->usable_w;
            *h = s_fake->usable_h;
            return s_fake->bounds_ok;
        };
        video_host_hooks_install(&h);
        video_live_reset();
        g_mod_owned_baseline = {};
        g_overlay_settings_path.clear();
        g_video_renderer = 1;
        g_video_vsync = 1;
        g_frame_generation = false;
        g_render_thread = false;
        g_present_thread = false;
        g_video_internal_res = 1080;
        g_video_dynres = false;
        g_video_ss_milli = 1000;
        g_video_scale = 5;
        g_video_internal_res_env = 0;
        g_video_dynres_env = -1;
        // The first query after video_live_reset() also takes the boot copy, so it has to follow
        // all the assignments above; a value set later would be missing from boot.
        psx_video_current(&boot);
    }
    void TearDown() override
    {
        // The hooks go before s_fake is cleared, because they dereference it without a check.
        video_host_hooks_install(nullptr);
        video_live_reset();
        g_overlay_settings_path.clear();
        s_fake = nullptr;
    }
    Fake fake;
    PsxHostVideoSettings boot{};
};

TEST_F(LiveVideo, CurrentReportsTheSessionAndTakesTheBootCopyOnce)
{
    EXPECT_TRUE(g_video_boot_valid);
    EXPECT_EQ(boot.internal_resolution, 1080);
    EXPECT_EQ(boot.window_scale, 5);
    // The session scale moves to 7, yet the report below still gives 5, since window scale is
    // answered from the boot copy.
    g_video_scale = 7;
    // With dynamic resolution on, the report gives -2 in place of the 1080 still held in
    // g_video_internal_res.
    g_video_dynres = true;
    // Marks vsync as owned by mods, with the player's own choice of -1 kept beside it. The session
    // value 0 set next must not show up in the report.
    g_mod_owned_baseline = {true, -1, false, 0, false, 0.0, 0.0};
    g_video_vsync = 0;
    PsxHostVideoSettings now{};
    psx_video_current(&now);
    EXPECT_EQ(now.window_scale, 5) << "the boot scale";
    EXPECT_EQ(now.internal_resolution, -2);
    EXPECT_EQ(now.vsync, -1) << "the player's vsync, not the mod's";
    EXPECT_EQ(g_video_boot.internal_resolution, 1080);
    psx_video_current(nullptr);
}

TEST_F(LiveVideo, IdenticalRequestChangesNothing)
{
    EXPECT_EQ(psx_video_apply_live(&boot), 0u);
    EXPECT_EQ(fake.cadence_logs, 0);
    EXPECT_EQ(psx_video_apply_live(nullptr), 0u);
}

// Changes one field at a time and checks the returned mask: 0x1 for the renderer, 0x4 for either
// thread option, 0x2 for the window scale, and 0 where the change needs no relaunch.
TEST_F(LiveVideo, RestartBitsAndLiveChanges)
{
    struct Case {
        const char *what;
        // A pointer to member lets one loop change any single field of the record.
        int32_t PsxHostVideoSettings::*field;
        int32_t value;
        unsigned mask;
    } cases[] = {
        {"renderer", &PsxHostVideoSettings::renderer, 0, 0x1},
        {"render thread", &PsxHostVideoSettings::render_thread, 1, 0x4},
        {"present thread", &PsxHostVideoSettings::present_thread, 1, 0x4},
        {"window scale", &PsxHostVideoSettings::window_scale, 2, 0x2},
        {"vsync adaptive", &PsxHostVideoSettings::vsync, -1, 0},
        {"vsync out of range", &PsxHostVideoSettings::vsync, 3, 0},
        {"vsync below range", &PsxHostVideoSettings::vsync, -2, 0},
        {"internal resolution", &PsxHostVideoSettings::internal_resolution, 720, 0},
        {"supersampling", &PsxHostVideoSettings::supersample_milli, 2000, 0},
        {"frame generation", &PsxHostVideoSettings::frame_generation, 1, 0},
    };
    for (const Case &c : cases) {
        PsxHostVideoSettings want = boot;
        want.*c.field = c.value;
        const int vsync_before = g_video_vsync;
        EXPECT_EQ(psx_video_apply_live(&want), c.mask) << c.what;
        if (c.field == &PsxHostVideoSettings::vsync) {
            // Vsync accepts -1 to 2. A request for 3 or -2 leaves the earlier value standing, here
            // 1, and still returns 0.
            EXPECT_EQ(g_video_vsync, c.value >= -1 && c.value <= 2 ? c.value : vsync_before) << c.what;
        }
        if (c.field == &PsxHostVideoSettings::renderer) {
            EXPECT_EQ(g_video_renderer, 1) << "a renderer change waits for the relaunch";
        }
        // Goes back to the boot record so the next case differs from the session in its own field
        // alone.
        psx_video_apply_live(&boot);
    }
}

TEST_F(LiveVideo, RefusedResolutionChangeReportsARelaunch)
{
    // Both resolution hooks now answer 0, so the move from 1080 to 720 cannot happen live. It
    // comes back as bit 0x2 and as a pending resolution, where a granted change returns 0.
    fake.live_grants = 0;
    PsxHostVideoSettings want = boot;
    want.internal_resolution = 720;
    EXPECT_EQ(psx_video_apply_live(&want), 0x2u);
    int pending = 0;
    psx_video_resolution_applied(nullptr, nullptr, nullptr, &pending);
    EXPECT_EQ(pending, 1);
}

TEST_F(LiveVideo, NetplayDefersAllButWindowModeAndVsync)
{
    fake.netplay = 1;
    PsxHostVideoSettings want = boot;
    want.fullscreen = 1;
    want.internal_resolution = 720;
    want.vsync = 0;
    const unsigned mask = psx_video_apply_live(&want);
    // Only bit 0x8 is checked, so other bits may be set alongside it.
    EXPECT_EQ(mask & 0x8u, 0x8u);
    EXPECT_EQ(g_video_internal_res, 1080) << "withheld while netplay runs";
    EXPECT_EQ(g_video_vsync, 0);
}

TEST_F(LiveVideo, VsyncFollowsTheBaselineWhileModsOwnIt)
{
    // The baseline starts at vsync 1 under mod ownership. A request for 2 has to reach both the
    // baseline and the session value, and the cadence is logged once.
    g_mod_owned_baseline = {true, 1, false, 0, false, 0.0, 0.0};
    PsxHostVideoSettings want = boot;
    want.vsync = 2;
    psx_video_apply_live(&want);
    EXPECT_EQ(g_mod_owned_baseline.vsync, 2);
    EXPECT_EQ(g_video_vsync, 2);
    EXPECT_EQ(fake.cadence_logs, 1);
}

TEST_F(LiveVideo, FrameGenerationGoesToTheRenderer)
{
    PsxHostVideoSettings want = boot;
    want.frame_generation = 1;
    psx_video_apply_live(&want);
    EXPECT_TRUE(g_frame_generation);
    EXPECT_EQ(fake.frame_generation, 1);
}

TEST_F(LiveVideo, WritesTheVideoValuesBackToSettings)
{
    test_files::ScratchDir dir;
    const auto file = dir / "settings.toml";
    // The window width and the custom table are not part of the request; both must survive the
    // write-back.
    test_files::write_text(file, "[video]\nwindow_width = 960\n\n[custom]\nkeep = 1\n");
    g_overlay_settings_path = file.string();
    PsxHostVideoSettings want = boot;
    want.renderer = 0;
    want.render_thread = 1;
    want.vsync = -1;
    want.internal_resolution = 720;
    // 0x5 is 0x1 for the renderer plus 0x4 for the render thread. The vsync and resolution changes
    // apply live and add no bit.
    EXPECT_EQ(psx_video_apply_live(&want), 0x5u);
    EXPECT_TRUE(video_settings_saved());
    const VelmorantV4::UserSettings u = VelmorantV4::load_user_settings(file);
    EXPECT_EQ(u.renderer, 0);
    EXPECT_TRUE(u.render_thread);
    EXPECT_EQ(u.vsync, -1);
    EXPECT_EQ(u.window_width, 960);
    // Read as raw text because the last checks ask which keys the file contains, not what a loader
    // makes of them.
    std::ifstream in(file);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("keep"), std::string::npos);
    EXPECT_EQ(text.find("internal_resolution"), std::string::npos) << "resolution is not written here";
}

TEST_F(LiveVideo, FailedSaveIsReportedNotShownAsSaved)
{
    test_files::ScratchDir dir;
    // A folder where the file should be: the replace fails.
    std::filesystem::create_directories(dir / "settings.toml" / "occupied");
    g_overlay_settings_path = (dir / "settings.toml").string();
    PsxHostVideoSettings want = boot;
    want.vsync = 0;
    testing::internal::CaptureStderr();
    psx_video_apply_live(&want);
    // Ends the capture before any check runs, so failure messages from the checks go to the real
    // stderr.
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(video_settings_saved());
    EXPECT_NE(err.find("video settings not saved"), std::string::npos) << err;
    EXPECT_EQ(g_video_vsync, 0) << "the live change stays applied";
}

TEST_F(LiveVideo, UnreadableSettingsAreLeftAlone)
{
    test_files::ScratchDir dir;
    const auto file = dir / "settings.toml";
    // An unclosed table header and a doubled equals sign make this invalid TOML. The save has to
    // give up and leave the file byte for byte as it was, so a player's damaged file is not
    // replaced.
    const std::string broken = "[video\nrenderer = = 1\n";
    test_files::write_text(file, broken);
    g_overlay_settings_path = file.string();
    PsxHostVideoSettings want = boot;
    want.vsync = 0;
    testing::internal::CaptureStderr();
    psx_video_apply_live(&want);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("could not be read"), std::string::npos);
    EXPECT_FALSE(video_settings_saved());
    std::ifstream in(file);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, broken);
}

TEST_F(LiveVideo, InitialWindowSizeForTheDisplayBounds)
{
    // The expected height follows from the width already rounded down. A 1920 request in 1920x1040
    // at 4:3 would be 1440 high, so the width becomes 1040 * 4 / 3 = 1386 and the height 1386 * 3
    // / 4 = 1039. An aspect of 0:0 gives the 4:3 result.
    struct Case {
        int bounds_ok, uw, uh, request, num, den, w, h;
    } cases[] = {
        {1, 1920, 1040, 0, 4, 3, 640, 480},     {1, 3840, 2120, 0, 4, 3, 1600, 1200},
        {1, 1400, 2120, 0, 4, 3, 1400, 1050},   {1, 3840, 2120, 0, 16, 9, 2133, 1199},
        {1, 1920, 1040, 320, 4, 3, 640, 480},   {1, 1920, 1040, 1920, 4, 3, 1386, 1039},
        {1, 1920, 0, 0, 16, 9, 853, 479},       {0, 0, 0, 0, 4, 3, 640, 480},
        {0, 0, 0, 0, 21, 9, 1120, 480},         {0, 0, 0, 5000, 4, 3, 5000, 3750},
        {1, 0, 1000, 0, 4, 3, 640, 480},       {0, 0, 0, 0, 0, 0, 640, 480},
    };
    for (const Case &c : cases) {
        fake.bounds_ok = c.bounds_ok;
        fake.usable_w = c.uw;
        fake.usable_h = c.uh;
        // The width carries the request in and the result out, with 0 meaning no request; the
        // height is output only.
        int w = c.request, h = 0;
        clamp_window_aspect(&w, &h, c.num, c.den);
        EXPECT_EQ(w, c.w) << c.uw << "x" << c.uh << " request " << c.request;
        EXPECT_EQ(h, c.h) << c.uw << "x" << c.uh << " request " << c.request;
    }
}

// The tolerance is relative: at 144 Hz it is 0.288, so 143.9 passes and 120 does not, and at 60 Hz
// it is 0.12, so 59.94 passes. The size must match exactly, even when the rate does.
TEST(WindowMode, ExclusiveRefreshWithinTwoThousandths)
{
    EXPECT_TRUE(exclusive_refresh_acceptable(2560, 1440, 143.9, 2560, 1440, 144));
    EXPECT_FALSE(exclusive_refresh_acceptable(2560, 1440, 120.0, 2560, 1440, 144));
    EXPECT_FALSE(exclusive_refresh_acceptable(1920, 1080, 144.0, 2560, 1440, 144));
    EXPECT_TRUE(exclusive_refresh_acceptable(1920, 1080, 59.94, 1920, 1080, 60));
}

TEST(WindowMode, BadModesAndNoWindowFail)
{
    EXPECT_EQ(psx_window_fullscreen_set(nullptr, 1), -1);
    EXPECT_EQ(psx_window_fullscreen_set(nullptr, 3), -1);
    EXPECT_EQ(psx_debug_window_size(640, 480), 0) << "no window";
}

TEST_F(LiveVideo, TelemetryReportsWidescreenOutsideTheHold)
{
    g_video_aspect_num = 16;
    g_video_aspect_den = 9;
    g_ws_engaged = false;
    g_video_internal_res_env = -2;
    int out[5] = {};
    psx_video_config_telemetry(out);
    EXPECT_EQ(out[0], 2);
    EXPECT_EQ(out[1], -1);
    EXPECT_EQ(out[2], 16);
    EXPECT_EQ(out[3], 9);
    EXPECT_EQ(out[4], 1);
    g_ws_engaged = true;
    psx_video_config_telemetry(out);
    EXPECT_EQ(out[4], 0);
    g_ws_engaged = false;
    // SetUp does not assign the aspect or g_ws_engaged, so they are put back here to keep them out
    // of later tests.
    g_video_aspect_num = 4;
    g_video_aspect_den = 3;
}

} // namespace
