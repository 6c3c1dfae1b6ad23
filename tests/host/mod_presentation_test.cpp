// The mod presentation setters (acceptance, refusal, their lines and
// effects), the bezel path confined to the mod's folder, and the widescreen
// projection with fakes for the GTE and the GPU's widescreen layer.
#include "host/video/live_video.h"
#include "scratch_files.h"
#include "host/common/host_settings.h"
#include "host/input/pad_hotkeys.h"
#include "host/title/mod_presentation.h"
#include "host/session/present_handoff.h"
#include "host/title/session_enhancements.h"
#include "host/video/video_hooks.h"
#include "present/present_cadence.h"
#include "present/present_hooks.h"
#include "present/present_paths.h"
#include "present/vblank_presenter.h"
#include "render/gl_present.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Fake {
    std::vector<std::pair<int, int>> gte_aspects;
    std::vector<std::pair<int, int>> fov;
    std::vector<std::vector<int>> ws_configs; // num, den, hud, mode
    // Starts at 1 so that every test is past the pre-game hold unless it sets 0 itself.
    int game_started = 1;
    int local_view_only = 0;
    int netplay = 0;
    int split = 0;
    int vsync_notes = 0;
    // Starts at -1, which is not one of the accepted blend modes, so a test can tell that the hook
    // was never reached.
    int blend = -1;
    // Left empty, the folder hook returns a null pointer, which means that no mod folder is known.
    std::string folder;
    std::string bound; // the calling plugin's resolved resource path
    int resim = 0;
    int local_port = 0;
};
// The hooks are lambdas without captures, since they must convert to plain function pointers. They
// can therefore not hold the fixture and reach the running test's Fake through this pointer.
Fake *s_fake = nullptr;

// Installs the fake hooks and puts the video globals into a known state for each test. The setters
// under test write to globals that outlive a test, so without this the outcome would depend on the
// order in which tests run.
class ModPresentation : public ::testing::Test {
protected:
    void SetUp() override
    {
        s_fake = &fake;
        VideoHostHooks h{};
        h.gte_set_display_aspect = [](int n, int d) { s_fake->gte_aspects.emplace_back(n, d); };
        h.gte_set_fov_scale = [](int n, int d) { s_fake->fov.emplace_back(n, d); };
        // The third argument is dropped, so recorded entries have four values: numerator,
        // denominator, hud and mode.
        h.gpu_ws_configure = [](int n, int d, uint32_t, int hud, int mode) {
            s_fake->ws_configs.push_back({n, d, hud, mode});
        };
        h.game_started = [] { return s_fake->game_started; };
        h.gpu_ws_local_view_only = [] { return s_fake->local_view_only; };
        h.netplay_active = [] { return s_fake->netplay; };
        h.netplay_resimulating = [] { return s_fake->resim; };
        h.netplay_local_port = [] { return s_fake->local_port; };
        h.gpu_last_frame_vertical_split_screen = [] { return s_fake->split; };
        h.gpu_display_16bit_valid = [] { return 1; };
        h.note_vsync_forced_off = [] { ++s_fake->vsync_notes; };
        h.gl_set_interpolation_blend = [](int m) { s_fake->blend = m; };
        // The returned pointer belongs to the string in the Fake and stays valid only until a test
        // assigns a new folder.
        h.mod_folder = [] { return s_fake->folder.empty() ? static_cast<const char *>(nullptr) : s_fake->folder.c_str(); };
        // Answers 1 only for exactly the bound string; a null path gives 0 without being compared.
        h.mod_resource_path = [](const char *path) { return path && s_fake->bound == path ? 1 : 0; };
        h.gr_set_texture_filter = [](int) {};
        h.gpu_ws_set_auto_ui_proportional = [](int) {};
        h.ws_hud_sprites = [] { return 1; };
        video_host_hooks_install(&h);
        host_settings_reset();
        present_cadence_reset();
        g_video_aspect_num = 4;
        g_video_aspect_den = 3;
        g_ws_native_wide = false;
        g_ws_engaged = false;
        // No real mode is negative, so the first refresh in a test sees a change and hands its
        // values over.
        g_ws_projection_mode = -1;
        g_fov_scale = 1.0;
        // Vsync starts on and the renderer at 0, the opposite of what several setters switch them
        // to, so that the switch is visible.
        g_video_vsync = 1;
        g_video_renderer = 0;
        g_netplay_local_viewport = 0;
        g_netplay_local_viewport_projection = 0;
    }
    void TearDown() override
    {
        // The hooks go first and the pointer to the Fake last; in the reverse order a hook called
        // in between would dereference null.
        video_host_hooks_install(nullptr);
        g_video_aspect_num = 4;
        g_video_aspect_den = 3;
        g_ws_engaged = false;
        host_settings_reset();
        present_cadence_reset();
        s_fake = nullptr;
    }
    Fake fake;
};

// Checks the return value of each setter at and just past its limits, for example 60 against 59
// and 1000-range values such as 1001. Nothing is reset between rows, so accepted calls leave their
// state behind; the rows therefore look only at the result and the refusal line, not at the
// globals.
TEST_F(ModPresentation, SetterAcceptanceTable)
{
    struct Case {
        const char *what;
        int (*call)();
        int accepted;
        // Turned off for the refusals of shortcut 4, rumble player 1 and hud 2. For those the line
        // is not looked for, though its absence is not asserted either.
        bool rejection_line = true; // a refusal prints its line
    } cases[] = {
        {"fixed 16:9", [] { return psx_mod_set_fixed_display_aspect(16, 9); }, 1},
        {"fixed 4:3", [] { return psx_mod_set_fixed_display_aspect(4, 3); }, 1},
        {"fixed 5:4", [] { return psx_mod_set_fixed_display_aspect(5, 4); }, 0},
        {"fixed 100:9", [] { return psx_mod_set_fixed_display_aspect(100, 9); }, 0},
        {"fixed 0:3", [] { return psx_mod_set_fixed_display_aspect(0, 3); }, 0},
        {"adaptive 0:0", [] { return psx_mod_set_adaptive_display_aspect(0, 0); }, 1},
        {"adaptive 0:9", [] { return psx_mod_set_adaptive_display_aspect(0, 9); }, 0},
        {"adaptive 21:9", [] { return psx_mod_set_adaptive_display_aspect(21, 9); }, 1},
        {"vblank 60", [] { return psx_mod_set_native_vblank_rate(60); }, 1},
        {"vblank 59", [] { return psx_mod_set_native_vblank_rate(59); }, 0},
        {"vblank 1001", [] { return psx_mod_set_native_vblank_rate(1001); }, 0},
        {"interpolation 59", [] { return psx_mod_set_frame_interpolation(59); }, 0},
        {"interpolation 0", [] { return psx_mod_set_frame_interpolation(0); }, 1},
        {"blend 2", [] { return psx_mod_set_frame_interpolation_blend(2); }, 1},
        {"blend 3", [] { return psx_mod_set_frame_interpolation_blend(3); }, 0},
        {"source 1", [] { return psx_mod_set_frame_interpolation_source(1); }, 1},
        {"source 2", [] { return psx_mod_set_frame_interpolation_source(2); }, 0},
        {"auto skip 1", [] { return psx_mod_set_auto_skip_fmv(1); }, 1},
        {"auto skip 2", [] { return psx_mod_set_auto_skip_fmv(2); }, 0},
        {"bezel empty", [] { return psx_mod_set_bezel_artwork(""); }, 0},
        {"bezel null", [] { return psx_mod_set_bezel_artwork(nullptr); }, 0},
        {"load 0/60", [] { return psx_mod_set_load_acceleration(0, 60); }, 1},
        {"load 0/61", [] { return psx_mod_set_load_acceleration(0, 61); }, 0},
        {"load 1025/0", [] { return psx_mod_set_load_acceleration(1025, 0); }, 0},
        {"disc 0/0", [] { return psx_mod_set_disc_speed(0, 0); }, 0},
        {"disc 0/257", [] { return psx_mod_set_disc_speed(0, 257); }, 0},
        {"disc 2/999", [] { return psx_mod_set_disc_speed(2, 999); }, 1},
        {"disc 1025/0", [] { return psx_mod_set_disc_speed(1025, 0); }, 0},
        {"mode override 0/2", [] { return psx_mod_set_controller_mode_override(0, 2); }, 1},
        {"mode override 1/2", [] { return psx_mod_set_controller_mode_override(1, 2); }, 0},
        {"mode override 0/3", [] { return psx_mod_set_controller_mode_override(0, 3); }, 0},
        {"policy null", [] { return psx_mod_set_controller_presentation_policy(0, nullptr, 1, 0); }, 0},
        {"shortcut 3", [] { return psx_mod_allow_direct_shortcut(3); }, 1},
        {"shortcut 4", [] { return psx_mod_allow_direct_shortcut(4); }, 0, false},
        {"rumble player 1", [] { return psx_mod_set_host_rumble(1, 1, 10); }, 0, false},
        {"hud 1", [] { return psx_mod_set_widescreen_hud_size(1); }, 1},
        {"hud 2", [] { return psx_mod_set_widescreen_hud_size(2); }, 0, false},
    };
    for (const Case &c : cases) {
        // Both streams are captured for each row and must be collected again before the next row,
        // because googletest allows one active capture per stream.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(c.call(), c.accepted) << c.what;
        testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        // Refusals are expected on stderr, so a line printed to stdout would not count.
        if (!c.accepted && c.rejection_line) {
            EXPECT_NE(err.find("velmorant: mod rejected"), std::string::npos) << c.what;
        }
    }
}

TEST_F(ModPresentation, RejectionChangesNothing)
{
    psx_mod_set_fixed_display_aspect(16, 9);
    // Both values are set to -1 by hand so that a refused call which wrote anything would show up.
    g_mod_disc_speed_divisor = -1;
    g_mod_disc_instant_rate = -1;
    psx_mod_set_fixed_display_aspect(5, 4);
    // A divisor of 0 selects the instant rate, whose limit is below 257. The call is refused and
    // the divisor must still be -1, not 0.
    psx_mod_set_disc_speed(0, 257);
    EXPECT_EQ(g_video_aspect_num, 16);
    EXPECT_EQ(g_video_aspect_den, 9);
    EXPECT_EQ(g_mod_disc_speed_divisor, -1);
    // Accepted, so both values change together: divisor 0 and instant rate 8.
    psx_mod_set_disc_speed(0, 8);
    EXPECT_EQ(g_mod_disc_speed_divisor, 0);
    EXPECT_EQ(g_mod_disc_instant_rate, 8);
    // With a non-zero divisor the second argument is not used: 999 is neither refused nor stored,
    // and the rate of 8 from the call before falls back to -1.
    psx_mod_set_disc_speed(2, 999);
    EXPECT_EQ(g_mod_disc_instant_rate, -1);
}

// Vsync survives a rate of 60 but is forced off at 61, and also at 0, where the frame period
// becomes 0 instead of a division by zero. For 61 the period is 1000 / 61, about 16.39 ms.
TEST_F(ModPresentation, VblankRateForcesVsyncOffAboveSixty)
{
    struct Case {
        uint32_t fps;
        int vsync;
        double period;
    } cases[] = {{60, 1, 1000.0 / 60}, {61, 0, 1000.0 / 61}, {0, 0, 0.0}};
    for (const Case &c : cases) {
        // Switched on again for each row, since an earlier row may have turned it off.
        g_video_vsync = 1;
        testing::internal::CaptureStdout();
        EXPECT_EQ(psx_mod_set_native_vblank_rate(c.fps), 1);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(g_video_vsync, c.vsync) << c.fps;
        // The presenter's period and the guest's period must move together; a rate set by a mod
        // changes both.
        EXPECT_DOUBLE_EQ(g_frame_period_ms.load(), c.period);
        EXPECT_DOUBLE_EQ(g_guest_frame_period_ms.load(), c.period);
        EXPECT_EQ(g_mod_native_vblank_rate.load(), 1);
        if (c.fps == 60) {
            EXPECT_NE(out.find("at 60 FPS (16.6667 ms/frame)"), std::string::npos) << out;
        }
    }
    // Counted over the whole loop: one note each for 61 and 0, none for 60.
    EXPECT_EQ(fake.vsync_notes, 2);
}

// A rate of 0 is valid here and means the refresh rate of the display, so 0 is also what is
// stored. Turning interpolation on moves the renderer from 0 to 1 and vsync from 1 to 0 as side
// effects.
TEST_F(ModPresentation, InterpolationSelectsOpenGLAndDisplayRefresh)
{
    testing::internal::CaptureStdout();
    EXPECT_EQ(psx_mod_set_frame_interpolation(0), 1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_video_renderer, 1);
    EXPECT_EQ(g_video_vsync, 0);
    EXPECT_TRUE(g_frame_interpolation);
    EXPECT_EQ(g_frame_interpolation_fps, 0);
    EXPECT_NE(out.find("display-refresh presentation-only temporal blending"), std::string::npos);
    testing::internal::CaptureStdout();
    psx_mod_set_frame_interpolation_blend(1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "velmorant: frame-interpolation blend = motion-adaptive clarity\n");
    // The mode must reach the renderer's hook as well as the log line.
    EXPECT_EQ(fake.blend, 1);
}

TEST_F(ModPresentation, RumbleIgnoredForARemotePlayerDuringNetplay)
{
    // Cleared by hand because SetUp does not set this global itself.
    g_mod_rumble = {};
    fake.netplay = 1;
    // The local player sits on port 1, so player 0 in the calls below is the remote one.
    fake.local_port = 1;
    // The call still reports success, so a mod cannot read a refusal from it; only the missing
    // pending request shows that it was ignored.
    EXPECT_EQ(psx_mod_set_host_rumble(0, 1, 999), 1);
    EXPECT_EQ(g_mod_rumble.pending, 0);
    // Outside netplay the local port no longer matters, and the same call is taken. The strength
    // of 999 is cut down to 255.
    fake.netplay = 0;
    EXPECT_EQ(psx_mod_set_host_rumble(0, 1, 999), 1);
    EXPECT_EQ(g_mod_rumble.pending, 1);
    EXPECT_EQ(g_mod_rumble.strength, 255);
}

// Each refused row fails for a different reason, and the reason in the message is checked, so a
// path turned away by the wrong test does not pass. The outside file really exists, which rules
// out a mere "not a file" for the rows that climb out of the folder.
TEST_F(ModPresentation, BezelConfinedToTheModFolderAndCapped)
{
    test_files::ScratchDir dir;
    const auto mod = dir / "mod";
    test_files::write_text(mod / "art" / "bezel.png", "png");
    test_files::write_text(dir / "outside.png", "png");
    // One byte above the limit, the smallest size that must be refused.
    test_files::write_bytes(mod / "huge.png", test_files::Bytes(kBezelMaxBytes + 1, 0));
    struct Case {
        const char *path;
        int accepted;
        const char *why;
    } cases[] = {
        {"art/bezel.png", 1, ""},
        {"../outside.png", 0, "outside the mod's folder"},
        {"art/../../outside.png", 0, "outside the mod's folder"},
        {"art/missing.png", 0, "not a file"},
        {"art", 0, "not a file"},
        {"huge.png", 0, "too large"},
    };
    // Without a folder to confine it to nothing is accepted.
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_mod_set_bezel_artwork("art/bezel.png"), 0);
    testing::internal::GetCapturedStderr();
    fake.folder = mod.string();
    // An absolute path must not get round the folder either, even though it names an existing
    // file.
    const std::string absolute_outside = (dir / "outside.png").string();
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_mod_set_bezel_artwork(absolute_outside.c_str()), 0);
    testing::internal::GetCapturedStderr();
    for (const Case &c : cases) {
        // Cleared for each row so that a refusal has to leave the path empty, and the renderer is
        // put back to 0 so that an acceptance has to switch it to 1.
        g_bezel_path.clear();
        g_video_renderer = 0;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(psx_mod_set_bezel_artwork(c.path), c.accepted) << c.path;
        testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        if (c.accepted) {
            // The setter stores the resolved path, so the expected one is resolved too. Otherwise
            // a scratch folder reached through a symbolic link would make equal files compare
            // unequal.
            EXPECT_EQ(std::filesystem::path(g_bezel_path), std::filesystem::weakly_canonical(mod / "art" / "bezel.png"));
            EXPECT_EQ(g_video_renderer, 1);
        } else {
            EXPECT_TRUE(g_bezel_path.empty()) << c.path;
            EXPECT_NE(err.find(c.why), std::string::npos) << c.path << ": " << err;
        }
    }
}

// Artwork the player bound for the bezel plugin may lie anywhere: exactly
// that path is taken, every other one outside the folder is still refused.
TEST_F(ModPresentation, TheBoundArtworkOfTheCallingPluginIsAcceptedAsItIs)
{
    test_files::ScratchDir dir;
    test_files::write_text(dir / "mod" / "manifest.toml", "");
    test_files::write_text(dir / "pictures" / "frame.png", "png");
    test_files::write_text(dir / "pictures" / "other.png", "png");
    fake.folder = (dir / "mod").string();
    // The picture lies beside the mod's folder, not in it, so only the binding can make it
    // acceptable.
    fake.bound = (dir / "pictures" / "frame.png").string();
    testing::internal::CaptureStdout();
    EXPECT_EQ(psx_mod_set_bezel_artwork(fake.bound.c_str()), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "velmorant: mod selected bezel artwork " + std::filesystem::weakly_canonical(fake.bound).string() + "\n");
    // A neighbour of the bound picture: the binding covers that one file, not the directory it
    // lies in.
    const std::string other = (dir / "pictures" / "other.png").string();
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_mod_set_bezel_artwork(other.c_str()), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("outside the mod's folder"), std::string::npos);
    // The binding lifts the folder rule only. A bound path that names no file is still refused.
    fake.bound = (dir / "pictures" / "missing.png").string();
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_mod_set_bezel_artwork(fake.bound.c_str()), 0) << "still a file";
    testing::internal::GetCapturedStderr();
}

// Mode 1 widens through the GTE, which gets the chosen aspect. In mode 2, native wide, and in mode
// 0 the GTE stays at 4:3. So 16:9 gives mode 1 with {16, 9}, and with native wide mode 2 with {4,
// 3}, while 4:3 gives mode 0 even with native wide on. A local-view-only answer turns 21:9 from
// mode 1 into mode 0 but leaves mode 2 alone.
TEST_F(ModPresentation, ProjectionModesForAspectAndNativeWide)
{
    struct Case {
        int num, den;
        bool native;
        int local_view_only;
        int mode;
        std::pair<int, int> gte;
    } cases[] = {
        {16, 9, false, 0, 1, {16, 9}}, {16, 9, true, 0, 2, {4, 3}}, {4, 3, true, 0, 0, {4, 3}},
        {21, 9, false, 1, 0, {4, 3}},  {21, 9, true, 1, 2, {4, 3}},
    };
    for (const Case &c : cases) {
        g_video_aspect_num = c.num;
        g_video_aspect_den = c.den;
        g_ws_native_wide = c.native;
        fake.local_view_only = c.local_view_only;
        // Forgets the mode of the previous row, so the refresh below must hand over exactly once.
        g_ws_projection_mode = -1;
        fake.gte_aspects.clear();
        fake.ws_configs.clear();
        refresh_widescreen_projection();
        EXPECT_EQ(g_ws_projection_mode, c.mode) << c.num << ":" << c.den;
        // A fatal assertion, because the next line indexes the vector.
        ASSERT_EQ(fake.gte_aspects.size(), 1u);
        EXPECT_EQ(fake.gte_aspects[0], c.gte);
        ASSERT_EQ(fake.ws_configs.size(), 1u);
        // The GPU layer gets the chosen aspect in every mode, even where the GTE is held at 4:3.
        EXPECT_EQ(fake.ws_configs[0], (std::vector<int>{c.num, c.den, 1, c.mode}));
        // Unchanged: nothing is handed over again.
        refresh_widescreen_projection();
        EXPECT_EQ(fake.ws_configs.size(), 1u);
    }
}

TEST_F(ModPresentation, NativeWideSwitchReprojects)
{
    g_video_aspect_num = 16;
    g_video_aspect_den = 9;
    refresh_widescreen_projection();
    EXPECT_EQ(fake.gte_aspects.back(), (std::pair<int, int>{16, 9}));
    // The switch reprojects by itself; no refresh follows it here, and the GTE must already be
    // back at 4:3.
    psx_ws_set_native_wide(1);
    EXPECT_EQ(psx_ws_get_native_wide(), 1);
    EXPECT_EQ(g_ws_projection_mode, 2);
    EXPECT_EQ(fake.gte_aspects.back(), (std::pair<int, int>{4, 3}));
}

// Before the game starts, the view is held at 4:3 with hud and mode 0, although 16:9 is chosen.
// The vblank step polls for the start: while the answer is 0 it hands over nothing new, and at the
// first vblank after the start it releases the hold and applies 16:9 in mode 1.
TEST_F(ModPresentation, PreGameHoldUntilTheGameStarts)
{
    fake.game_started = 0;
    g_video_aspect_num = 16;
    g_video_aspect_den = 9;
    refresh_widescreen_projection();
    EXPECT_TRUE(g_ws_engaged);
    EXPECT_EQ(fake.ws_configs.back(), (std::vector<int>{4, 3, 0, 0}));
    widescreen_projection_vblank();
    EXPECT_TRUE(g_ws_engaged) << "still before the game";
    EXPECT_EQ(fake.ws_configs.size(), 1u);
    fake.game_started = 1;
    widescreen_projection_vblank();
    EXPECT_FALSE(g_ws_engaged);
    EXPECT_EQ(g_ws_projection_mode, 1);
    EXPECT_EQ(fake.gte_aspects.back(), (std::pair<int, int>{16, 9}));
}

// Each player sees half the height, so the aspect doubles: 16:9 becomes 32:9 for the GTE. The test
// sets up everything this needs, namely the local viewport, its projection switch, an active
// netplay session and a vertical split reported by the GPU.
TEST_F(ModPresentation, NetplaySplitScreenHalvesTheViewHeight)
{
    g_video_aspect_num = 16;
    g_video_aspect_den = 9;
    g_netplay_local_viewport = 1;
    g_netplay_local_viewport_projection = 1;
    fake.netplay = 1;
    fake.split = 1;
    refresh_widescreen_projection();
    EXPECT_EQ(g_ws_projection_mode, 1);
    EXPECT_EQ(fake.gte_aspects.back(), (std::pair<int, int>{32, 9}));
    // Without the projection switch the split screen goes native-wide.
    g_netplay_local_viewport_projection = 0;
    // The aspect is the same as before, yet the cleared switch alone must lead to a new mode.
    // Native wide was never asked for here.
    refresh_widescreen_projection();
    EXPECT_EQ(g_ws_projection_mode, 2);
}

TEST_F(ModPresentation, FovScale)
{
    struct Case {
        double f;
        std::pair<int, int> args;
    } cases[] = {{1.25, {1000, 1250}}, {1.0, {1, 1}}, {0.0, {1, 1}}, {0.0004, {1000, 1}}, {0.5, {1000, 500}}};
    for (const Case &c : cases) {
        g_fov_scale = c.f;
        // Only the scale differs between rows, so it must be handed over even when aspect and mode
        // are unchanged.
        refresh_widescreen_projection();
        EXPECT_EQ(fake.fov.back(), c.args) << c.f;
    }
}

TEST_F(ModPresentation, BlockingForwardsToSaveStatesAndRewind)
{
    SessionResetHooks h{};
    // The two fakes answer 1 to opposite arguments. A setter that called the wrong one, or
    // returned a fixed value, would fail at least one of the four checks.
    h.savestate_set_title_blocked = [](int blocked) { return blocked == 1 ? 1 : 0; };
    h.psx_rewind_set_title_blocked = [](int blocked) { return blocked == 0 ? 1 : 0; };
    session_reset_hooks_install(&h);
    EXPECT_EQ(psx_mod_set_savestate_blocked(1), 1);
    EXPECT_EQ(psx_mod_set_savestate_blocked(0), 0);
    EXPECT_EQ(psx_mod_set_rewind_blocked(0), 1);
    EXPECT_EQ(psx_mod_set_rewind_blocked(1), 0);
    // Taken out here because TearDown removes only the video hooks.
    session_reset_hooks_install(nullptr);
}

TEST_F(ModPresentation, DebugAspectAndMovieConfig)
{
    testing::internal::CaptureStdout();
    // The debug call follows the same aspect rules as the mod setters, refusing 5:4 below, and
    // reprojects at once, so no refresh is needed before the mode is checked.
    EXPECT_EQ(psx_debug_display_aspect(16, 9, 0), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_ws_projection_mode, 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_debug_display_aspect(5, 4, 0), 0);
    testing::internal::GetCapturedStderr();
    testing::internal::CaptureStdout();
    EXPECT_EQ(psx_debug_display_aspect(0, 0, 1), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(g_ws_adaptive_view);
    g_active_config_path.clear();
    const char *path = nullptr;
    int hold = 0;
    // Outputs the caller does not want may be null. With no config path set, the path comes back
    // as the text "(null)", not as a null pointer, so it can be printed directly.
    debug_get_fmv_config(nullptr, nullptr, nullptr, &hold, &path);
    EXPECT_STREQ(path, "(null)");
    EXPECT_EQ(hold, g_fmv_skip_no_xa_hold);
}

// An aspect chosen during the session stays in force when the presenter is
// reconfigured later (a live video change), and the adaptive view reaches
// the presenter, which fits the aspect to the window each vblank.
TEST_F(ModPresentation, SessionAspectChoicesReachThePresenter)
{
    // The presenter's settings outlive the test, so they are kept here and put back at the end.
    const PresentSettings before = present_settings();
    // The first three fields are the request, the others what the presenter must show afterwards.
    // The maximum is compared only in rows with an adaptive view, so its values in the two fixed
    // rows have no effect.
    struct Case {
        uint32_t num, den;
        int adaptive;
        int aspect_num, aspect_den;
        bool adaptive_view;
        int max_num, max_den;
    };
    // The rows run as one session and build on each other. The adaptive 21:9 keeps the aspect at
    // 16:9 and becomes the maximum, 0:0 must then replace that maximum instead of leaving 21:9
    // behind, and the fixed 4:3 at the end must switch the adaptive view off again.
    const Case cases[] = {
        {16, 9, 0, 16, 9, false, 16, 9},
        {21, 9, 1, 16, 9, true, 21, 9},
        {0, 0, 1, 16, 9, true, 0, 0},
        {4, 3, 0, 4, 3, false, 0, 0},
    };
    testing::internal::CaptureStdout();
    for (const Case &c : cases) {
        ASSERT_EQ(psx_debug_display_aspect(c.num, c.den, c.adaptive), 1);
        // Reconfigures the presenter from the session's values, so the checks below would catch a
        // choice that is lost at this step.
        video_presenter_sync();
        const PresentSettings s = present_settings();
        EXPECT_EQ(s.video_aspect_num, c.aspect_num) << c.num << ":" << c.den;
        EXPECT_EQ(s.video_aspect_den, c.aspect_den) << c.num << ":" << c.den;
        // Checked besides the settings because this is the aspect the presenter itself reports.
        EXPECT_EQ(present_aspect_num(), c.aspect_num) << c.num << ":" << c.den;
        EXPECT_EQ(present_aspect_den(), c.aspect_den) << c.num << ":" << c.den;
        EXPECT_EQ(s.ws_adaptive_view, c.adaptive_view) << c.num << ":" << c.den;
        if (c.adaptive_view) {
            EXPECT_EQ(s.ws_adaptive_max_num, c.max_num) << c.num << ":" << c.den;
            EXPECT_EQ(s.ws_adaptive_max_den, c.max_den) << c.num << ":" << c.den;
        }
    }
    testing::internal::GetCapturedStdout();
    present_configure(before);
}

// An adaptive view a mod chose before the presenter was set up is in its
// settings from the start.
TEST_F(ModPresentation, StartUpHandsTheAdaptiveViewToThePresenter)
{
    const PresentSettings before = present_settings();
    testing::internal::CaptureStdout();
    ASSERT_EQ(psx_mod_set_adaptive_display_aspect(21, 9), 1);
    testing::internal::GetCapturedStdout();
    // Wipes the presenter back to default settings, so the adaptive values found below can only
    // have come from the start-up step.
    present_configure(PresentSettings{});
    startup_configure_presenter();
    const PresentSettings s = present_settings();
    EXPECT_TRUE(s.ws_adaptive_view);
    EXPECT_EQ(s.ws_adaptive_max_num, 21);
    EXPECT_EQ(s.ws_adaptive_max_den, 9);
    // Clears both presenter hook tables so that none stay installed for the tests that follow.
    gl_present_hooks_install(nullptr);
    present_host_hooks_install(nullptr);
    // Reset by hand, since the fixture does not set this flag itself and a later test would
    // otherwise begin with an adaptive view.
    g_ws_adaptive_view = false;
    present_configure(before);
}

} // namespace
