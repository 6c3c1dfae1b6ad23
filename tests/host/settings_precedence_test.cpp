// Precedence of the values several sources set: the title's game.toml <
// settings.toml < environment < command line; the values mods own in this
// build are clamped after the settings and before the environment.
#include "host/media/disc_checks.h"
#include "host/common/host_settings.h"
#include "host/startup/startup.h"

#include "scratch_files.h"
#include "host/session/present_handoff.h"
#include "present/present_hooks.h"
#include "present/vblank_presenter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

namespace fs = std::filesystem;
using VelmorantV4::UserSettings;

// These variables belong to the whole process, so a value left by one test would reach the next
// one. SetUp() unsets each name here, before a test and again from TearDown(). A test that sets a
// further variable has to add its name to this list.
const char *const kEnv[] = {"PSX_GTE_FOV_SCALE",      "PSX_FRAME_INTERPOLATION", "PSX_FRAME_INTERPOLATION_FPS",
                            "PSX_LOW_LATENCY_INPUT",  "PSX_VSYNC",               "PSX_SMOOTH_60FPS",
                            "PSX_IDLE_SKIP",          "PSX_OVERLAY_REGION_FLOOR", "PSX_INTERNAL_RESOLUTION",
                            "PSX_DYNRES",             "PSX_AA_MODE",             "PSX_DITHERING",
                            "PSX_TEXTURE_FILTER",     "PSX_ANISO",               "PSX_RENDER_THREAD",
                            "PSX_RENDER_THREAD_FRAMES", "PSX_PRESENT_THREAD",    "PSX_PRESENT_THREAD_SLOTS",
                            "PSX_FRAME_GEN",          "PSX_FRAME_GEN_METHOD"};

// Each test builds its layers in the order start-up uses. title() writes a game.toml and hands it
// to the live records, then settings() loads a settings.toml and passes it to apply(), which runs
// the settings step with the environment laid over it. The results land in process-wide g_
// variables and in run_.session, so a later call in the same test starts from what the earlier one
// left. A variable must be set before the settings() or apply() call that is meant to see it.
class Precedence : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char *name : kEnv)
            unsetenv(name);
        host_settings_reset();
        disc_checks_reset();
        test_files::write_text(dir_ / ".gitignore", "");
    }
    void TearDown() override
    {
        // Running the same reset again keeps this test's variables and records from reaching tests
        // that run later in the process, including those of other fixtures.
        SetUp();
        // SetUp() does not cover the presenter, which keeps its own hooks and settings. One of the
        // tests configures it, so both are put back to their empty state here.
        present_host_hooks_install(nullptr);
        present_configure(PresentSettings{});
    }

    // The title's defaults from a game.toml with these tables.
    void title(const std::string &tables)
    {
        // The fixed head gives the loader a complete title, and the caller's tables are appended
        // after it. The text passed in has to begin with a table header, because a bare key would
        // fall into the table above it, and it must not open [game] again, since TOML allows a
        // table to be defined only once.
        test_files::write_text(dir_ / "game.toml", "[game]\nname = \"T\"\nid = \"SLUS_000.01\"\nexe = \"e\"\n"
                                                   "load_address = \"0x80010000\"\ntext_size = \"0x1000\"\n"
                                                   "[vidazeiler]\nseeds = \"s\"\n" +
                                                       tables);
        const VelmorantV4::GameConfig config = VelmorantV4::load_game_config(dir_ / "game.toml");
        // What the handoff prints is captured and dropped, so out_ and err_ hold only the output
        // of the settings step.
        testing::internal::CaptureStdout();
        game_config_handoff(config, (dir_ / "game.toml").string(), run_.session, handoff_sinks_live());
        testing::internal::GetCapturedStdout();
    }

    // settings.toml text laid over them, then the environment.
    void settings(const std::string &text)
    {
        // The file is overwritten on each call, so a key left out this time is really absent. What
        // an earlier call stored in the g_ variables is still there, which is how tests check that
        // an absent key changes nothing.
        test_files::write_text(dir_ / "settings.toml", text);
        const UserSettings u = VelmorantV4::load_user_settings(dir_ / "settings.toml");
        // A fatal assertion in a helper returns from the helper only. On a parse failure apply()
        // is not reached and the test goes on with the out_ and err_ of the call before.
        ASSERT_FALSE(u.parse_failed) << text;
        apply(u);
    }
    // Takes settings that are already built, so a test can hand over a value such as NaN or -3
    // without going through the TOML loader.
    void apply(const UserSettings &u)
    {
        // The two streams are captured apart and both strings are replaced on each call. That lets
        // a test compare the complete text of one step, and an empty string shows that the step
        // printed nothing.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        startup_apply_user_settings(u, run_);
        out_ = testing::internal::GetCapturedStdout();
        err_ = testing::internal::GetCapturedStderr();
    }

    test_files::ScratchDir dir_;
    // Lives for the whole test, so options and session values set on it stay in force for each
    // later settings() call. GoogleTest builds a new fixture for each test, so the next one starts
    // with a fresh run.
    StartupRun run_;
    std::string out_;
    std::string err_;
};

TEST_F(Precedence, FieldOfViewScale)
{
    title("[video]\nfov_scale = 1.5\n");
    EXPECT_DOUBLE_EQ(g_fov_scale, 1.5) << "the title";
    settings("[video]\nfov_scale = 2\n");
    EXPECT_DOUBLE_EQ(g_fov_scale, 2.0) << "the settings over the title";
    setenv("PSX_GTE_FOV_SCALE", " 3 ", 1);
    settings("[video]\nfov_scale = 2\n");
    EXPECT_DOUBLE_EQ(g_fov_scale, 3.0) << "the environment over the settings, blanks around the number";

    // Each pair holds the value and the text the message quotes. An empty variable is refused with
    // a message and not treated as unset, trailing letters spoil the number, and 0 and 8.5 lie
    // outside the range. Each time the result is the 2 of the settings, the layer just below, and
    // not the title's 1.5.
    const std::pair<const char *, const char *> refused[] = {{"", ""}, {"2x", "2x"}, {"0", "0"}, {"8.5", "8.5"}};
    for (const auto &[value, shown] : refused) {
        setenv("PSX_GTE_FOV_SCALE", value, 1);
        settings("[video]\nfov_scale = 2\n");
        EXPECT_DOUBLE_EQ(g_fov_scale, 2.0) << value;
        EXPECT_EQ(err_, std::string("velmorant: PSX_GTE_FOV_SCALE=\"") + shown +
                            "\" ignored (must be a number > 0 and <= 8)\n");
    }
    unsetenv("PSX_GTE_FOV_SCALE");
    // The loop left 2.0 in g_fov_scale. Handing the title over again puts 1.5 back, so the refused
    // 9 has the title's value to fall back on.
    title("[video]\nfov_scale = 1.5\n");
    settings("[video]\nfov_scale = 9\n");
    EXPECT_DOUBLE_EQ(g_fov_scale, 1.5) << "a refused setting keeps the title's value";
    EXPECT_EQ(err_, "velmorant: settings.toml [video] fov_scale 9 ignored (must be > 0 and <= 8)\n");
}

TEST_F(Precedence, RewindPadFollowsTheHotkeyCodeRule)
{
    title("[controller]\ndirect_shortcut = \"rewind\"\ndirect_shortcut_button = \"a\"\n");
    EXPECT_EQ(g_hotkey_pad_rewind, 1001) << "the title's single-button chord";
    settings("");
    EXPECT_EQ(g_hotkey_pad_rewind, 1001) << "no setting keeps the title's code";
    // The rule replaces certain codes and is not a plain cap: 50 and 1000 both become 1272, while
    // the larger 111 and 1001 pass unchanged. The neighbours 1000 and 1001 mark one edge of it,
    // and 0 stays 0.
    const std::pair<int, int> cases[] = {{50, 1272}, {1000, 1272}, {1001, 1001}, {0, 0}, {26, 26}, {111, 111}};
    for (const auto &[code, expected] : cases) {
        settings("[hotkeys]\nrewind_pad = " + std::to_string(code) + "\n");
        EXPECT_EQ(g_hotkey_pad_rewind, expected) << code;
    }
    // A negative code ends as 0. It is given for another hotkey than the cases above, which shows
    // the rule is not tied to the rewind code.
    UserSettings u;
    u.has_fast_forward_toggle_pad = true;
    u.fast_forward_toggle_pad = -3;
    apply(u);
    EXPECT_EQ(g_hotkey_pad_fast_forward_toggle, 0);
}

TEST_F(Precedence, FastForwardSpeed)
{
    title("");
    g_fast_forward_preference = 4.0;
    // The speed is rounded to one decimal, so 2.26 is stored as 2.3.
    settings("[hotkeys]\nfast_forward_speed = 2.26\n");
    EXPECT_DOUBLE_EQ(g_fast_forward_preference, 2.3);
    UserSettings u;
    u.has_fast_forward_speed = true;
    // The range runs from 1.0 to 5.0: 7.26 comes down to the upper end and 0.5 goes up to the
    // lower one. NaN gives 4.0, and as it runs right after 5.0 was stored, that is a fallback and
    // not the previous value kept.
    for (const auto &[given, expected] : {std::pair{7.26, 5.0}, std::pair{std::nan(""), 4.0}, std::pair{0.5, 1.0}}) {
        u.fast_forward_speed = given;
        apply(u);
        EXPECT_DOUBLE_EQ(g_fast_forward_preference, expected) << given;
    }
}

TEST_F(Precedence, AspectIsClampedToTheConsolesOwn)
{
    title("[video]\naspect_ratio = \"16:9\"\n");
    // The title's 16:9 still stands here because the clamp belongs to the settings step, which has
    // not run yet.
    EXPECT_EQ(g_video_aspect_num, 16);
    settings("[video]\naspect_ratio = \"21:9\"\n");
    EXPECT_EQ(g_video_aspect_num, 4);
    EXPECT_EQ(g_video_aspect_den, 3);
    EXPECT_EQ(out_, "velmorant: widescreen is mod-owned on PSX; clamping display aspect 21:9 -> 4:3\n");
    // The previous step left 4:3 behind, so with no new aspect in the settings there is nothing to
    // clamp and no notice is due.
    settings("");
    EXPECT_EQ(out_, "") << "4:3 prints nothing";
}

TEST_F(Precedence, FrameInterpolation)
{
    title("[video]\nframe_interpolation = true\nframe_interpolation_fps = 90\n");
    EXPECT_TRUE(g_frame_interpolation);
    // The clamp clears both values, so the switch from the title and the 120 from the settings are
    // lost together.
    settings("[video]\nframe_interpolation_fps = 120\n");
    EXPECT_FALSE(g_frame_interpolation) << "mod-owned: cleared after the settings";
    EXPECT_EQ(g_frame_interpolation_fps, 0);
    EXPECT_EQ(out_, "velmorant: Frame interpolation is mod-owned for this title; ignoring the legacy Settings value\n");

    // Variables are read after the clamp, so they can switch interpolation on again. The rate is
    // checked separately: a refused 60 leaves the cleared 0 in place and does not turn the switch
    // off, while 120 is accepted even with a blank before it.
    setenv("PSX_FRAME_INTERPOLATION", "1", 1);
    setenv("PSX_FRAME_INTERPOLATION_FPS", "60", 1);
    settings("");
    EXPECT_TRUE(g_frame_interpolation) << "the environment comes after the clamp";
    EXPECT_EQ(g_frame_interpolation_fps, 0) << "60 is refused";
    setenv("PSX_FRAME_INTERPOLATION_FPS", " 120", 1);
    settings("");
    EXPECT_EQ(g_frame_interpolation_fps, 120);
}

TEST_F(Precedence, RendererAndPacing)
{
    title("[video]\nrenderer = \"software\"\nvsync = \"off\"\n");
    EXPECT_EQ(g_video_renderer, 0);
    // The settings ask for Vulkan but the stored renderer is 1, which is OpenGL, and the
    // substitution is announced on standard output. The title's software renderer, 0, is not what
    // it falls back to.
    settings("[video]\nrenderer = \"vulkan\"\nvsync = \"vrr\"\nlow_latency_input = false\n");
    EXPECT_EQ(g_video_renderer, 1);
    EXPECT_EQ(out_, "velmorant: settings requested Vulkan, but this game does not offer Vulkan in the launcher; "
                    "using OpenGL.\n");
    EXPECT_EQ(g_video_vsync, 2);
    EXPECT_FALSE(g_low_latency_input);
    setenv("PSX_VSYNC", "-1", 1);
    setenv("PSX_LOW_LATENCY_INPUT", "7", 1);
    // The settings are repeated unchanged so that the variables have something to override: on
    // their own they gave 2 for vsync and false for low latency, as checked above. The variables
    // turn these into -1 and true, and 7 counts as on just as 1 would.
    settings("[video]\nvsync = \"vrr\"\nlow_latency_input = false\n");
    EXPECT_EQ(g_video_vsync, -1);
    EXPECT_TRUE(g_low_latency_input);
}

TEST_F(Precedence, TheRenderThreadFromTheSettingsAndTheEnvironment)
{
    title("");
    settings("[video]\nrender_thread = true\n");
    EXPECT_TRUE(g_render_thread);
    EXPECT_EQ(g_host_presentation.render_thread_frames, 2);
    const struct {
        const char *on, *frames;
        bool thread;
        int want_frames;
    } cases[] = {{"0", "0", false, 2}, {"1", "5", true, 5}, {"1", "-3", true, 2}};
    for (const auto &c : cases) {
        setenv("PSX_RENDER_THREAD", c.on, 1);
        setenv("PSX_RENDER_THREAD_FRAMES", c.frames, 1);
        settings("[video]\nrender_thread = true\n");
        EXPECT_EQ(g_render_thread, c.thread) << c.on;
        EXPECT_EQ(g_host_presentation.render_thread_frames, c.want_frames) << c.frames;
    }
}

TEST_F(Precedence, FrameGenerationAndItsMethodFromTheSettingsAndTheEnvironment)
{
    title("");
    settings("[video]\nframe_generation = true\n");
    EXPECT_TRUE(g_frame_generation);
    EXPECT_EQ(g_frame_generation_method, 0);
    const struct {
        const char *on, *method;
        bool generation;
        int want_method;
        // Switch and method are read independently: with generation off, "reprojection" is still
        // stored as 1. An empty method and the unknown "warp" both end at 0, the code for redraw,
        // but only "warp" is reported.
        bool complains;
    } cases[] = {{"0", "reprojection", false, 1, false},
                 {"1", "redraw", true, 0, false},
                 {"1", "", true, 0, false},
                 {"1", "warp", true, 0, true}};
    for (const auto &c : cases) {
        setenv("PSX_FRAME_GEN", c.on, 1);
        setenv("PSX_FRAME_GEN_METHOD", c.method, 1);
        settings("[video]\nframe_generation = true\n");
        const std::string &err = err_;
        EXPECT_EQ(g_frame_generation, c.generation) << c.on;
        EXPECT_EQ(g_frame_generation_method, c.want_method) << c.method;
        // Only this one line is looked for, so other output on standard error does not matter.
        // Comparing the search result with the flag checks both directions, that the line is there
        // for "warp" and missing for the other methods.
        EXPECT_EQ(err.find("velmorant: PSX_FRAME_GEN_METHOD=warp ignored (redraw|reprojection)\n") !=
                      std::string::npos,
                  c.complains)
            << err;
    }
}

TEST_F(Precedence, ThePresentThreadFromTheSettingsAndTheEnvironment)
{
    title("");
    settings("[video]\npresent_thread = true\n");
    EXPECT_TRUE(g_present_thread);
    EXPECT_EQ(g_host_presentation.present_thread_slots, 3);
    const struct {
        const char *on, *slots;
        bool thread;
        int want_slots;
    } cases[] = {{"0", "0", false, 3}, {"1", "2", true, 2}, {"1", "-1", true, 3}};
    for (const auto &c : cases) {
        setenv("PSX_PRESENT_THREAD", c.on, 1);
        setenv("PSX_PRESENT_THREAD_SLOTS", c.slots, 1);
        settings("[video]\npresent_thread = true\n");
        EXPECT_EQ(g_present_thread, c.thread) << c.on;
        EXPECT_EQ(g_host_presentation.present_thread_slots, c.want_slots) << c.slots;
    }
}

TEST_F(Precedence, FilesAndThePlayerOne)
{
    title("");
    // These three lines stand in for a run started with --bios cli.bin. The flag in the options is
    // what makes the settings step leave the session's path alone.
    run_.options.bios_chosen = true;
    run_.session.bios_arg = "cli.bin";
    run_.session.bios_set = true;
    // The player's own dead zone and the general one carry different numbers, 100 and 200, so a
    // mix-up between the two session fields would show. Only enable2 is written, which leaves the
    // first card to its default.
    settings("[bios]\npath = \"bios/scph1001.bin\"\n[memcard]\ncard1 = \"cards/one.mcd\"\nenable2 = false\n"
             "[controller]\np1_device = \"pad\"\np1_mode = \"digital\"\np1_deadzone = 100\ndeadzone = 200\n");
    EXPECT_EQ(run_.session.bios_arg, "cli.bin") << "--bios wins over the settings";
    EXPECT_TRUE(run_.session.card1.is_absolute()) << "card paths are anchored on the executable's folder";
    EXPECT_EQ(run_.session.card1.filename(), "one.mcd");
    EXPECT_TRUE(run_.session.card1_enabled) << "absent means on";
    EXPECT_FALSE(run_.session.card2_enabled);
    EXPECT_EQ(run_.session.p1_device, "pad");
    EXPECT_EQ(run_.session.p1_pad_mode, 2);
    EXPECT_EQ(run_.session.p1_deadzone, 100);
    EXPECT_EQ(run_.session.legacy_deadzone, 200);

    // With the flag cleared the same settings path replaces cli.bin. Only the file name is
    // compared, because the folder in front of it depends on where the test runs.
    run_.options.bios_chosen = false;
    settings("[bios]\npath = \"bios/scph1001.bin\"\n");
    EXPECT_TRUE(run_.session.bios_set);
    EXPECT_EQ(fs::path(run_.session.bios_arg).filename(), "scph1001.bin");
}

TEST_F(Precedence, TheTitleLocksThePadMode)
{
    // The lock holds the title's digital mode, code 2, against the player's "analog".
    title("[controller]\np1_mode = \"digital\"\nlock_mode = true\n");
    settings("[controller]\np1_mode = \"analog\"\nmultitap_analog = true\n");
    EXPECT_EQ(run_.session.p1_pad_mode, 2);
    EXPECT_FALSE(run_.session.multitap_analog) << "a locked digital pad switches multitap analog off";
}

TEST_F(Precedence, DiscRoster)
{
    test_files::write_text(dir_ / "d1.cue", "");
    test_files::write_text(dir_ / "d2.cue", "");
    title("");
    // The roster is put into the session by hand, as the title here names no discs. Positions
    // count from 1, so 2 means d2.cue, and a selection of 7 is brought down to 2 and moves the
    // disc path along with it.
    run_.session.disc_roster = {dir_ / "d1.cue", dir_ / "d2.cue"};
    run_.session.disc_path = dir_ / "d1.cue";
    settings("[disc]\nselected = 7\n");
    EXPECT_EQ(run_.session.disc_roster_index, 2) << "capped at the roster size";
    EXPECT_EQ(run_.session.disc_path.filename(), "d2.cue");

    // Path and position disagree on purpose: d2.cue is chosen while the position says 1. Without a
    // selection in the settings, the step looks the path up in the roster and corrects the
    // position to 2.
    run_.session.disc_path = dir_ / "d2.cue";
    run_.session.disc_roster_index = 1;
    settings("");
    EXPECT_EQ(run_.session.disc_roster_index, 2) << "the roster position of the disc chosen so far";

    // Setting the option stands in for --disc d1.cue. The settings then select position 2, which
    // would be d2.cue, and the path must stay where it is.
    run_.options.disc_path = (dir_ / "d1.cue").string();
    run_.session.disc_path = dir_ / "d1.cue";
    settings("[disc]\nselected = 2\n");
    EXPECT_EQ(run_.session.disc_path.filename(), "d1.cue") << "--disc wins over the roster selection";
}

TEST_F(Precedence, ATitleThatSetsNothingKeepsTheDefaultsOfARunWithoutOne)
{
    // The tables are present but empty. Handing them over must not write anything that differs
    // from the records' own defaults.
    title("[video]\n[audio]\n[controller]\n[launcher]\n");
    EXPECT_EQ(g_host_video, host_video_defaults());
    EXPECT_EQ(g_host_presentation, host_presentation_defaults());
    EXPECT_EQ(g_host_audio, host_audio_defaults());
    EXPECT_EQ(g_host_input, host_input_defaults());
    EXPECT_EQ(g_title_post_look.post_shader, g_title_post_shader.c_str()) << "the look names its own text";
}

// A value the player sets reaches the running session through its record's
// one override function: the presenter is configured from the records.
TEST_F(Precedence, APlayerValueReachesThePresenterThroughItsRecordsOverride)
{
    UserSettings u;
    u.has_present_thread = true;
    u.present_thread = true;
    u.has_fast_forward_speed = true;
    u.fast_forward_speed = 2.5;
    // A local record goes through the override first, to show the function works without start-up
    // around it. The has_ flags mark which of the player's values are set for this step.
    HostPresentationSettings alone = host_presentation_defaults();
    testing::internal::CaptureStdout();
    host_presentation_override(alone, {HostOverrideStep::player_settings, &u});
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(alone.present_thread);
    EXPECT_DOUBLE_EQ(alone.fast_forward_preference, 2.5);
    EXPECT_EQ(g_host_presentation, host_presentation_defaults()) << "the function changes only the record it is given";

    title("");
    settings("[video]\npresent_thread = true\nvsync = \"off\"\n[hotkeys]\nfast_forward_speed = 2.5\n");
    // The presenter takes its values from the records at this call, so it has to come after
    // settings(). Reading present_settings() back then checks the whole way from the TOML text to
    // the presenter.
    startup_configure_presenter();
    const PresentSettings presented = present_settings();
    EXPECT_TRUE(presented.present_thread);
    EXPECT_EQ(presented.video_vsync, 0);
    EXPECT_DOUBLE_EQ(presented.fast_forward_preference, 2.5);
}

// The netplay record had no override function of its own: settings.toml's
// lobby address now reaches it through one, and the title's view stays.
TEST_F(Precedence, TheSettingsLobbyAddressReachesTheNetplayRecordThroughItsOverride)
{
    title("[netplay]\nlocal_viewport = \"vertical_split\"\n");
    // A fatal check, because the later claim that the view stays means nothing unless the title's
    // value arrived first.
    ASSERT_EQ(g_netplay_local_viewport, 1);
    UserSettings u;
    u.has_lobby_url = true;
    u.lobby_url = "ws://lobby.test:9000";
    HostNetplayView alone;
    // The address goes into a local record, so the global one must still be empty afterwards. The
    // settings() call below then takes the full path and does fill it.
    host_netplay_override(alone, {HostOverrideStep::player_settings, &u});
    EXPECT_EQ(alone.lobby_url, "ws://lobby.test:9000");
    EXPECT_EQ(g_lnch_lobby_url, "") << "the function changes only the record it is given";

    settings("[netplay]\nlobby_url = \"ws://lobby.test:9000\"\n");
    EXPECT_EQ(g_lnch_lobby_url, "ws://lobby.test:9000");
    EXPECT_EQ(g_host_netplay_view.lobby_url, "ws://lobby.test:9000");
    EXPECT_EQ(g_netplay_local_viewport, 1) << "the title's view stays";
    settings("[netplay]\nlobby_url = \"\"\n");
    EXPECT_EQ(g_lnch_lobby_url, "ws://lobby.test:9000") << "an empty address keeps the earlier one";
}

// After settings.toml and the environment, the launcher's answer, then the
// command line: the later steps go through the same override functions.
TEST_F(Precedence, TheLaunchersAnswerComesAfterTheEnvironmentAndTheCommandLineLast)
{
    title("[video]\nrenderer = \"software\"\n");
    setenv("PSX_VSYNC", "0", 1);
    // The settings ask for "vrr", code 2, and the variable for 0. The 0 that results is the value
    // the launcher's answer has to replace next.
    settings("[video]\nvsync = \"vrr\"\n[hotkeys]\nrewind_pad = 26\n");
    ASSERT_EQ(g_video_vsync, 0) << "the environment over the settings";

    // Unlike the player's settings in the tests above, this answer sets no has_ flag and its
    // values still count. Its vsync of -1 differs from the 0 of the environment and its rewind
    // code 1001 from the 26 of the settings, so each check shows a real replacement.
    UserSettings answer;
    answer.renderer = 1;
    answer.vsync = -1;
    answer.window_width = 960;
    answer.rewind_pad = 1001;
    answer.fast_forward_speed = 2.0;
    answer.auto_skip_fmv = true;
    host_settings_override({HostOverrideStep::launcher, &answer});
    EXPECT_EQ(g_video_vsync, -1) << "the launcher's answer over the environment";
    EXPECT_EQ(g_video_renderer, 1);
    EXPECT_EQ(g_video_win_w, 960);
    EXPECT_EQ(g_hotkey_pad_rewind, 1001);
    EXPECT_DOUBLE_EQ(g_fast_forward_preference, 2.0);
    EXPECT_FALSE(g_auto_skip_fmv) << "movie skipping stays with the mods";

    // Only the renderer is given on the command line. It goes from the launcher's 1 back to 0, and
    // the launcher's vsync of -1 stays because this step has no value for it.
    run_.options.renderer = 0;
    host_settings_override({HostOverrideStep::command_line, nullptr, &run_.options});
    EXPECT_EQ(g_video_renderer, 0) << "--renderer over the launcher's choice";
    EXPECT_EQ(g_video_vsync, -1);
}

// The video switches of the environment that mean something only at
// bring-up are laid over the video record at their step, and nowhere else.
TEST_F(Precedence, TheBringUpEnvironmentReachesTheVideoRecordAtItsStep)
{
    title("[video]\ntexture_filtering = \"nearest\"\n");
    setenv("PSX_INTERNAL_RESOLUTION", "720p", 1);
    setenv("PSX_DYNRES", "0", 1);
    setenv("PSX_AA_MODE", "FXAA", 1);
    setenv("PSX_DITHERING", "2", 1);
    setenv("PSX_TEXTURE_FILTER", "1", 1);
    setenv("PSX_ANISO", "8", 1);
    // The variables are set before this call on purpose. The video record must still equal its
    // defaults afterwards, which also shows that the title's "nearest" is the default filter.
    settings("");
    EXPECT_EQ(g_host_video, host_video_defaults()) << "none of them at the player-settings step";

    // The bring-up variables arrive in two steps. The first one reads the resolution "720p" as 720
    // and "FXAA" as 1, and leaves the filter at 0. Only the second, for the look, brings the
    // filter and the anisotropy.
    host_settings_override({HostOverrideStep::video_resolution});
    EXPECT_EQ(g_video_internal_res_env, 720);
    EXPECT_EQ(g_video_dynres_env, 0);
    EXPECT_EQ(g_video_post_aa_env, 1);
    EXPECT_TRUE(g_host_video.dithering_env_set);
    EXPECT_EQ(g_host_video.dithering_env, 2);
    EXPECT_EQ(g_video_texfilter, 0) << "the texture filter waits for the session's look";
    host_settings_override({HostOverrideStep::video_look});
    EXPECT_EQ(g_video_texfilter, 1);
    EXPECT_EQ(g_video_aniso, 8);
}

// The mod runtime gets the disc chosen so far (here by settings.toml), of
// which it takes the content digest, not the title's executable.
TEST_F(Precedence, TheModRuntimeIsGivenTheDiscChosenSoFar)
{
    test_files::write_text(dir_ / "chosen.cue", "");
    title("");
    // No executable is loaded here, so the entry address is set by hand. The title id comes from
    // the game.toml that title() handed over, and the disc from the settings step below.
    run_.session.entry_pc = 0x80010000;
    settings("[disc]\npath = \"" + (dir_ / "chosen.cue").string() + "\"\n");
    const ModRuntimeArguments a = startup_mod_runtime_arguments(run_);
    EXPECT_EQ(a.disc, run_.session.disc_path);
    EXPECT_EQ(a.disc.filename(), "chosen.cue");
    EXPECT_EQ(a.title_id, "SLUS_000.01");
    EXPECT_EQ(a.entry_pc, 0x80010000u);
    EXPECT_EQ(a.mods_root.filename(), "mods");
}

} // namespace
