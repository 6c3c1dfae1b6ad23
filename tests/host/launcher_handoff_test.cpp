// The launcher hand-off with a scripted launcher in place of the window:
// whether it runs, what it is shown, and what start-up does with each
// answer: the files written, the values in force and the exit codes.
#include "config/user_settings.h"
#include "launcher_entry.h"
#include "launcher_model.h"
#include "psx_bios.h"
#include "host/common/host_message.h"
#include "host/common/host_settings.h"
#include "host/input/pad_sampling.h"
#include "host/launch/launcher_adapter.h"
#include "host/launch/regional.h"
#include "host/media/bios_disc_location.h"
#include "host/media/disc_checks.h"
#include "host/startup/startup.h"
#include "menu/host_volume.h"

#include "bios_registry_scope.h"
#include "disc_fixtures.h"
#include "scoped_env.h"
#include "program_run.h"
#include "scratch_files.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

namespace {

using namespace disc_fixtures;
using VelmorantV4::UserSettings;

// The relaunch test starts this test program again with this variable set:
// it then ends at once, before any test, with its own exit code.
constexpr const char *kRelaunchedMark = "VELMORANT_TEST_RELAUNCHED";
// Differs from the hand-off's own 0 and 1 and from the 1 with which the forked child ends if the
// relaunch comes back, so 42 proves that the program started again.
constexpr int kRelaunchedExit = 42;
// This initialiser runs before main, so the relaunched copy prints nothing and starts no test. The
// variable's presence is enough, whatever its value. _Exit skips exit handlers and static
// destructors.
[[maybe_unused]] const bool s_relaunched = [] {
    if (std::getenv(kRelaunchedMark))
        std::_Exit(kRelaunchedExit);
    return false;
}();

// The scripted launcher: what it was shown, and how it answers.
struct FakeLauncher {
    // The count goes up at each call of the script; a test that launches repeatedly sets it back
    // to 0 itself.
    int calls = 0;
    std::string title;
    std::string initial_path;
    // A copy taken before the answer changes the settings, so it holds what start-up offered and
    // not what the player chose.
    KestalLauncherCSettings shown{};
    // Starts at -1, which the tests can tell from the 1 that asks for a set-up.
    int setup_demanded = -1;
    // Edits the settings in place, may write a disc path to the buffer, and returns the launch
    // result. Left empty, the launcher reports that no window came up.
    std::function<int(KestalLauncherCSettings &, char *)> answer;
};
// The script receives no user pointer, so it finds its fixture's launcher here. Set in SetUp and
// valid until TearDown.
FakeLauncher *s_fake = nullptr;

// Stands in for the window: records what it is given first and lets the answer change the settings
// last. Title and initial path may be null and are then kept as empty strings.
int fake_run_window(const char *title, KestalLauncherCSettings *settings, KestalLauncherCGameInfo *info,
                    const char *, const char *initial_path, char *out, uint64_t)
{
    FakeLauncher &f = *s_fake;
    ++f.calls;
    f.title = title ? title : "";
    f.initial_path = initial_path ? initial_path : "";
    f.shown = *settings;
    f.setup_demanded = info->setup_demanded;
    return f.answer ? f.answer(*settings, out) : KESTAL_LAUNCH_NO_WINDOW;
}

using test_files::read_text;

// The host values the hand-off reads and writes, as a run on the title's
// defaults has them.
void reset_host_values()
{
    // These values are global and would carry over from one test to the next. SetUp and TearDown
    // both call this, and one test calls it midway to imitate a fresh process.
    host_settings_reset();
    disc_checks_reset();
    g_mod_controller_mode_override[0] = -1;
    g_headless = g_hidden_window = false;
    host_volume_set(100);
}

class LauncherHandoff : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Null unsets the variable, while an empty string sets it. Without this, a value in the
        // developer's environment would skip the launcher in the tests that expect it.
        env_.set("PSX_NO_LAUNCHER", nullptr);
        reset_host_values();
        s_fake = &fake_;
        kestal_launcher_set_run_window_script(fake_run_window);
        run_.argc = 1;
        // Ends in a null pointer, as the argv of main does.
        run_.argv = argv_;
        run_.options.game_mode = 0; // no game mode unless a test asks
        g_lnch_settings_path = (dir_ / "settings.toml").string();
        run_.session.memcard_dir = dir_.path();
        run_.session.title_name = "Demo";
        run_.session.title_id = "SLUS-12345";
    }
    void TearDown() override
    {
        // The script goes before s_fake is cleared, because fake_run_window dereferences s_fake
        // without a check.
        kestal_launcher_set_run_window_script(nullptr);
        s_fake = nullptr;
        g_lnch_settings_path.clear();
        reset_host_values();
        // The hand-off leaves SDL up for the game, so the fixture shuts it down.
        SDL_Quit();
    }

    // The hand-off's exit code (-1: start-up goes on), with its output.
    int launch()
    {
        // Both streams are captured around the one call, and out_ and err_ are replaced on each
        // launch; a test has to read them before it launches again.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int rc = startup_launcher(run_);
        out_ = testing::internal::GetCapturedStdout();
        err_ = testing::internal::GetCapturedStderr();
        return rc;
    }

    // Reads the file afresh on each call, so it shows what reached the disk and not the values in
    // force.
    UserSettings saved() const { return VelmorantV4::load_user_settings(dir_ / "settings.toml"); }

    // SDL's dummy video driver needs no display, so the tests run on a machine without a screen.
    test_support::ScopedEnv env_{"SDL_VIDEODRIVER", "dummy"};
    // Stands for the folder of the program, where bios.cfg and disc.cfg are looked for;
    // settings.toml lives in dir_ instead.
    test_files::ProgramFolder beside_;
    ScratchDir dir_;
    char program_[5] = "test";
    char *argv_[2] = {program_, nullptr};
    StartupRun run_;
    FakeLauncher fake_;
    std::string out_, err_;
};

TEST_F(LauncherHandoff, WhetherTheLauncherRuns)
{
    env_.set("PSX_NO_LAUNCHER", nullptr);
    const struct {
        const char *what;
        bool forced, no_launcher, skip_setting;
        const char *no_launcher_env;
        bool runs;
    } cases[] = {
        {"nothing asks to skip it", false, false, false, nullptr, true},
        {"--no-launcher", false, true, false, nullptr, false},
        {"settings.toml skips it", false, false, true, nullptr, false},
        {"PSX_NO_LAUNCHER set to 0", false, false, false, "0", false},
        {"PSX_NO_LAUNCHER set empty", false, false, false, "", false},
        {"--launcher with --no-launcher", true, true, false, nullptr, true},
        {"--launcher over every skip", true, true, true, "1", true},
    };
    for (const auto &c : cases) {
        // Lives for one row and hands the variable back at its end. "0" and "" both skip the
        // launcher: being set is what counts, not the value.
        test_support::ScopedEnv env("PSX_NO_LAUNCHER", c.no_launcher_env);
        fake_.calls = 0;
        run_.options.launcher_forced = c.forced;
        run_.options.no_launcher = c.no_launcher;
        run_.session.skip_launcher = c.skip_setting;
        // Every row goes on with start-up: a skipped launcher gives -1, and so does one that runs,
        // because the fake has no answer here and reports no window.
        EXPECT_EQ(launch(), -1) << c.what;
        EXPECT_EQ(fake_.calls, c.runs ? 1 : 0) << c.what;
    }
}

TEST_F(LauncherHandoff, NoWindowSavesNothingAndBootsWithTheValuesBefore)
{
    g_video_vsync = 0;
    g_video_renderer = 0;
    // The script changes the settings and names a disc before it reports no window, so the checks
    // below prove that these edits are dropped and not merely that nothing was edited.
    fake_.answer = [](KestalLauncherCSettings &k, char *out) {
        k.vsync = 1;
        k.renderer = 1;
        std::strcpy(out, "/elsewhere/disc.cue");
        return KESTAL_LAUNCH_NO_WINDOW;
    };
    EXPECT_EQ(launch(), -1);
    EXPECT_EQ(fake_.calls, 1);
    EXPECT_EQ(fake_.title, "Demo - Launcher");
    EXPECT_EQ(g_video_vsync, 0);
    EXPECT_EQ(g_video_renderer, 0);
    EXPECT_FALSE(fs::exists(dir_ / "settings.toml"));
    EXPECT_FALSE(fs::exists(beside_.path() / "bios.cfg"));
    EXPECT_FALSE(fs::exists(beside_.path() / "disc.cfg"));
    EXPECT_EQ(out_, "");
}

TEST_F(LauncherHandoff, WithoutAScriptThereIsNoWindow)
{
    // Takes out the script that SetUp installed, so the launcher's own window call answers. The
    // outcome matches a scripted launcher that has no window: start-up goes on and nothing is
    // saved.
    kestal_launcher_set_run_window_script(nullptr);
    EXPECT_EQ(launch(), -1);
    EXPECT_FALSE(fs::exists(dir_ / "settings.toml"));
    EXPECT_EQ(kestal_launcher_preserve_sdl(), 1) << "SDL stays up for the game";
}

TEST_F(LauncherHandoff, WindowScaleFollowsTheWindowWidth)
{
    // The rows fit the width divided by 320, rounded down and held between 1 and 4: 1000 gives 3,
    // 1920 would give 6 but shows 4, and 0 is raised to 1.
    const std::pair<int, int> cases[] = {{600, 1}, {1000, 3}, {1280, 4}, {1920, 4}, {0, 1}};
    for (const auto &[width, scale] : cases) {
        g_video_win_w = width;
        // No answer is set, so the launch ends without a window and its result is of no interest;
        // what counts is the copy in fake_.shown.
        launch();
        EXPECT_EQ(fake_.shown.window_scale, scale) << width;
        EXPECT_EQ(fake_.shown.window_width, width) << width;
    }
}

TEST_F(LauncherHandoff, TheDisplayAspectShown)
{
    // The ratio decides, not the pair: 42:18 is shown as 21:9. A zero on either side falls back to
    // code 0, and so does -21:-9, although its quotient equals that of 21:9.
    const struct {
        int num, den, code;
    } cases[] = {{4, 3, 0}, {16, 9, 1}, {21, 9, 2}, {42, 18, 2}, {0, 0, 0}, {0, 9, 0}, {21, 0, 0}, {-21, -9, 0}};
    for (const auto &c : cases) {
        g_video_aspect_num = c.num;
        g_video_aspect_den = c.den;
        launch();
        EXPECT_EQ(fake_.shown.display_aspect, c.code) << c.num << ":" << c.den;
    }
}

TEST_F(LauncherHandoff, VsyncCodesBothWays)
{
    // The launcher's codes are not the host's values: -1 is shown as 3 and 0 as 2. A value without
    // a code of its own, such as 5, is shown as 1.
    const std::pair<int, int> shown[] = {{-1, 3}, {0, 2}, {1, 1}, {2, 4}, {5, 1}};
    for (const auto &[vsync, code] : shown) {
        g_video_vsync = vsync;
        launch();
        EXPECT_EQ(fake_.shown.vsync, code) << vsync;
    }
    // The way back: code 3 becomes -1 again and code 2 becomes 0. Codes 0 and 9 stand for no
    // setting and end with 2, the value in force before the launch.
    const std::pair<int, int> answered[] = {{1, 1}, {2, 0}, {3, -1}, {4, 2}, {0, 2}, {9, 2}};
    for (const auto &[code, vsync] : answered) {
        g_video_vsync = 2;
        // Copies the structured binding into a variable of the lambda, since C++17 does not let a
        // lambda capture the binding itself.
        fake_.answer = [code = code](KestalLauncherCSettings &k, char *) {
            k.vsync = code;
            return KESTAL_LAUNCH_PLAY;
        };
        EXPECT_EQ(launch(), -1);
        EXPECT_EQ(g_video_vsync, vsync) << "code " << code;
        EXPECT_EQ(saved().vsync, vsync) << "code " << code;
    }
}

TEST_F(LauncherHandoff, TheDeadzoneKeepsItsValueUnlessThePlayerChangedIt)
{
    // 3277 of 32767 is shown as 10 percent, but 10 * 32767 / 100 gives 3276. Converting back on
    // each PLAY would lose a unit, so an untouched percentage must leave the stored value alone.
    run_.session.p1_deadzone = 3277;
    launch();
    EXPECT_EQ(fake_.shown.deadzone_pct[0], 10);

    fake_.answer = [](KestalLauncherCSettings &, char *) { return KESTAL_LAUNCH_PLAY; };
    ASSERT_EQ(launch(), -1);
    EXPECT_EQ(run_.session.p1_deadzone, 3277) << "no drift through whole percent";
    EXPECT_EQ(saved().player_deadzone[0], 3277);
    EXPECT_EQ(saved().deadzone, 3277);

    fake_.answer = [](KestalLauncherCSettings &k, char *) {
        k.deadzone_pct[0] = 20;
        return KESTAL_LAUNCH_PLAY;
    };
    // A changed percentage is converted, rounding down: 20 * 32767 / 100 = 6553. Player 1's value
    // is saved both as the player's own and as the common deadzone.
    ASSERT_EQ(launch(), -1);
    EXPECT_EQ(run_.session.p1_deadzone, 6553);
    EXPECT_EQ(saved().player_deadzone[0], 6553);
    EXPECT_EQ(saved().deadzone, 6553);
}

TEST_F(LauncherHandoff, TheRendererInEffectIsShownAndKept)
{
    g_video_renderer = 0; // the title's software renderer, not named by settings.toml
    fake_.answer = [](KestalLauncherCSettings &, char *) { return KESTAL_LAUNCH_PLAY; };
    ASSERT_EQ(launch(), -1);
    EXPECT_EQ(fake_.shown.renderer, 0);
    EXPECT_EQ(g_video_renderer, 0);
    EXPECT_EQ(saved().renderer, 0);

    // The second launch starts from the 0 kept by the first, so the 1 in force afterwards can come
    // from this answer alone.
    fake_.answer = [](KestalLauncherCSettings &k, char *) {
        k.renderer = 1;
        return KESTAL_LAUNCH_PLAY;
    };
    ASSERT_EQ(launch(), -1);
    EXPECT_EQ(g_video_renderer, 1) << "the player's choice";
}

TEST_F(LauncherHandoff, PlayAppliesAndRecordsTheChoices)
{
    // The image holds nothing but zeros, so it names no title; PLAY still accepts it and records
    // its path.
    write_bytes(dir_ / "chosen.bin", Bytes(2352 * 4, 0));
    // The comment inside [controller] and the table after it are there to be kept: the new key has
    // to land at the end of its own table, with the other lines unchanged.
    write_text(dir_ / "game.toml", "[game]\nname = \"Demo\"\n\n[controller]\n# analog pads behind the tap\n\n[video]\n");
    run_.session.game_config_path = (dir_ / "game.toml").string();
    run_.session.bios_arg = "bios/openbios.bin";
    // The launcher answers with an index into this list, so language = 1 below selects "fr".
    run_.session.languages = {{"en", "English"}, {"fr", "Français"}};
    const std::string chosen = (dir_ / "chosen.bin").string();
    fake_.answer = [&chosen](KestalLauncherCSettings &k, char *out) {
        std::strcpy(out, chosen.c_str());
        // An emptied path means that the player chose no BIOS. The session's bios_arg then keeps
        // its earlier value and bios_set stays false.
        k.bios_path[0] = '\0';
        k.fullscreen = 2;
        k.display_aspect = 1;
        // Source, GUID and device index together describe one pad: the GUID becomes p1_device and
        // the index becomes p1_gamepad_index.
        k.input_source[0] = 2;
        std::strcpy(k.gamepad_guid[0], "03000000de280000ff11000001000000");
        k.gamepad_device[0] = 2;
        k.pad_type[0] = 2;
        k.multitap_analog = 0;
        // Counted in tenths: 26 is a speed of 2.6.
        k.fast_forward_speed = 26;
        k.assist_pads[0] = 50; // not a pad code: the default
        k.language = 1;
        k.volume = 40;
        std::strcpy(k.player_name, "Ana");
        return KESTAL_LAUNCH_PLAY;
    };
    ASSERT_EQ(launch(), -1) << err_;
    EXPECT_EQ(read_text(beside_.path() / "bios.cfg"), "\n") << "no BIOS chosen: an empty bios.cfg";
    EXPECT_EQ(run_.session.bios_arg, "bios/openbios.bin");
    EXPECT_FALSE(run_.session.bios_set) << "the built-in OpenBIOS boots";
    // The picked disc is recorded twice, in disc.cfg for the next start and in the session for
    // this one.
    EXPECT_EQ(read_cached_path(nullptr, "disc.cfg"), dir_ / "chosen.bin");
    EXPECT_EQ(run_.session.disc_path, dir_ / "chosen.bin");
    EXPECT_EQ(g_fullscreen, 2);
    EXPECT_EQ(g_video_aspect_num, 16);
    EXPECT_EQ(g_video_aspect_den, 9);
    EXPECT_EQ(run_.session.p1_device, "03000000de280000ff11000001000000");
    EXPECT_EQ(run_.session.p1_gamepad_index, 2);
    EXPECT_EQ(run_.session.p1_pad_mode, 2);
    EXPECT_EQ(g_fast_forward_preference, 2.6);
    EXPECT_EQ(g_hotkey_pad_rewind, 1272);
    EXPECT_EQ(run_.session.language, "fr");
    EXPECT_EQ(host_volume_get(), 40);
    EXPECT_EQ(read_text(dir_ / "game.toml"),
              "[game]\nname = \"Demo\"\n\n[controller]\n# analog pads behind the tap\nmultitap_analog = false\n\n"
              "[video]\n");

    // The same choices again, this time read back from settings.toml, since a value in force does
    // not prove that it was saved. The unchosen BIOS must leave no path there.
    const UserSettings u = saved();
    ASSERT_FALSE(u.parse_failed);
    EXPECT_EQ(u.fullscreen, 2);
    EXPECT_EQ(u.aspect_num, 16);
    EXPECT_EQ(u.player_name, "Ana");
    EXPECT_EQ(u.player_device[0], "03000000de280000ff11000001000000");
    EXPECT_EQ(u.player_mode[0], 2);
    EXPECT_FALSE(u.multitap_analog);
    EXPECT_EQ(u.language, "fr");
    EXPECT_FALSE(u.has_bios_path);
    EXPECT_TRUE(u.has_disc_path);
}

// The launcher model in place of the window: it starts from what start-up
// shows, lets a test change settings through the pages' operations, reads
// the labels the pages would show, and commits back on PLAY.
struct ModelWindow {
    std::function<void(LauncherModel &)> change;
    std::vector<std::string> labels;
};
// Reached by model_run_window, which has no user pointer for it. It points at a local of the test,
// which sets it back to null at its end.
ModelWindow *s_model_window = nullptr;

int model_run_window(const char *, KestalLauncherCSettings *settings, KestalLauncherCGameInfo *info, const char *,
                     const char *initial_path, char *, uint64_t)
{
    // Held on the heap for the length of one call; the settings struct and the labels are all that
    // outlive it.
    const auto model = std::make_unique<LauncherModel>();
    LauncherModel *m = model.get();
    launcher_model_init(m, settings, info, initial_path);
    if (s_model_window->change)
        s_model_window->change(*m);
    // Read after the change and before the commit, so these are the texts a page would show while
    // the window is still open.
    s_model_window->labels = {launcher_model_vsync_label(m), launcher_model_fullscreen_label(m),
                              launcher_model_deadzone_pct_label(m),
                              std::to_string(m->settings.fast_forward_speed),
                              std::to_string(m->settings.assist_pads[0])};
    launcher_model_commit(m, settings);
    return KESTAL_LAUNCH_PLAY;
}

TEST_F(LauncherHandoff, SettingsChangedThroughTheModelComeBackOnTheNextRun)
{
    ModelWindow window;
    s_model_window = &window;
    // Replaces the script set by SetUp; fake_ is not called in this test.
    kestal_launcher_set_run_window_script(model_run_window);
    run_.session.p1_deadzone = 3277; // shown as 10%
    window.change = [](LauncherModel &m) {
        // Code 3 is labelled "Adaptive" and saved as -1. One step of the deadzone cycle goes from
        // 10% to 15%.
        launcher_model_set_vsync(&m, 3);
        launcher_model_cycle_fullscreen(&m);
        launcher_model_cycle_deadzone_pct(&m);
        m.settings.fast_forward_speed = 26; // the assist page's speed slider
        // A capture has to be opened before a pad input can be stored. Slot 0 takes the binding
        // for button 5, which is code 6, and is saved as rewind_pad.
        launcher_model_begin_assist_capture(&m, 0, 1);
        launcher_model_set_captured_pad(&m, launcher_model_assist_pad_button_capture_binding(&m, 0, 5));
    };
    ASSERT_EQ(launch(), -1) << err_;
    EXPECT_EQ(window.labels, (std::vector<std::string>{"Adaptive", "Borderless", "15%", "26", "6"}));
    const UserSettings u = saved();
    ASSERT_FALSE(u.parse_failed);
    EXPECT_EQ(u.vsync, -1);
    EXPECT_EQ(u.fullscreen, 1);
    // The shown 15% becomes 4915, rounded down from 4915.05.
    EXPECT_EQ(u.player_deadzone[0], 15 * 32767 / 100);
    EXPECT_EQ(u.deadzone, 15 * 32767 / 100);
    EXPECT_EQ(u.fast_forward_speed, 2.6);
    EXPECT_EQ(u.rewind_pad, 6);

    // A new run of the program: nothing kept but settings.toml.
    const std::vector<std::string> shown = window.labels;
    // Globals and session both go back to their defaults, and the saved file is applied as at
    // start-up. The labels of the second window can then come from settings.toml alone.
    reset_host_values();
    run_.session = StartupSession{};
    run_.session.memcard_dir = dir_.path();
    run_.session.title_name = "Demo";
    run_.session.title_id = "SLUS-12345";
    startup_apply_user_settings(saved(), run_);
    window.change = nullptr;
    // Emptied so that a second launch which never reaches the window cannot pass on the old
    // labels.
    window.labels.clear();
    ASSERT_EQ(launch(), -1) << err_;
    EXPECT_EQ(window.labels, shown);
    s_model_window = nullptr;
}

TEST_F(LauncherHandoff, SettingsTheLauncherDoesNotShowAreKept)
{
    // Three kinds of setting must survive the rewrite: known keys the fake leaves alone, the
    // device of a second player, and a table the reader does not know.
    write_text(dir_ / "settings.toml", "[video]\nfov_scale = 1.5\n\n[controller]\np2_device = \"keyboard\"\n"
                                       "jogcon_force_feedback = true\n\n[custom]\nnote = \"mine\"\n");
    fake_.answer = [](KestalLauncherCSettings &k, char *) {
        k.fullscreen = 1;
        return KESTAL_LAUNCH_PLAY;
    };
    ASSERT_EQ(launch(), -1);
    const UserSettings u = saved();
    EXPECT_EQ(u.fullscreen, 1);
    EXPECT_TRUE(u.has_fov_scale);
    EXPECT_EQ(u.fov_scale, 1.5);
    EXPECT_EQ(u.player_device[1], "keyboard");
    EXPECT_TRUE(u.jogcon_force_feedback);
    EXPECT_NE(read_text(dir_ / "settings.toml").find("note = \"mine\""), std::string::npos);
}

TEST_F(LauncherHandoff, APickedBiosIsRemembered)
{
    // A retail image compiled in besides the built-in one: the BIOS is
    // offered.
    const BiosRegistryScope registry;
    PsxBiosImage retail{};
    retail.image_id = "SCPH-7777";
    retail.size = 524288;
    PsxBiosBackend backend{};
    backend.image = &retail;
    ASSERT_TRUE(psx_bios_register(&backend));
    run_.session.bios_arg = VELMORANT_TEST_BIOS_IMAGE;
    run_.session.bios_set = true;
    // The answer changes nothing: the BIOS that start-up offered counts as picked once the player
    // presses PLAY.
    fake_.answer = [](KestalLauncherCSettings &, char *) { return KESTAL_LAUNCH_PLAY; };
    ASSERT_EQ(launch(), -1);
    // The canonical form is expected in four places: the launcher's field, bios.cfg, the session
    // and settings.toml.
    const fs::path bios = fs::weakly_canonical(VELMORANT_TEST_BIOS_IMAGE);
    EXPECT_EQ(std::string(fake_.shown.bios_path), bios.string()) << "a usable BIOS is shown canonical";
    EXPECT_EQ(read_cached_path(nullptr, "bios.cfg"), bios);
    EXPECT_EQ(run_.session.bios_arg, bios.string());
    EXPECT_TRUE(run_.session.bios_set);
    EXPECT_EQ(saved().bios_path, bios);
}

TEST_F(LauncherHandoff, ALockedDigitalPadLeavesGameTomlAlone)
{
    write_text(dir_ / "game.toml", "[controller]\nmode = \"digital\"\n");
    run_.session.game_config_path = (dir_ / "game.toml").string();
    run_.session.lock_mode = true;
    run_.session.title_pad_mode = run_.session.p1_pad_mode = 2;
    // The player asks for another pad type and for analog pads behind the tap. Under the lock
    // neither takes effect, and game.toml gains no multitap_analog line.
    fake_.answer = [](KestalLauncherCSettings &k, char *) {
        k.multitap_analog = 1;
        k.pad_type[0] = 1;
        return KESTAL_LAUNCH_PLAY;
    };
    ASSERT_EQ(launch(), -1);
    EXPECT_EQ(read_text(dir_ / "game.toml"), "[controller]\nmode = \"digital\"\n");
    EXPECT_EQ(run_.session.p1_pad_mode, 2) << "the title's lock stands";
    EXPECT_FALSE(run_.session.multitap_analog);
}

TEST_F(LauncherHandoff, ClosingSavesAndEndsTheRun)
{
    fake_.answer = [](KestalLauncherCSettings &k, char *out) {
        k.skip_launcher = 1;
        std::strcpy(out, "/elsewhere/disc.cue");
        return KESTAL_LAUNCH_CLOSED;
    };
    // Closing ends the run with 0, unlike the -1 of PLAY. Settings are still saved, but the picked
    // disc goes to settings.toml alone and not to disc.cfg.
    EXPECT_EQ(launch(), 0);
    EXPECT_EQ(out_, "velmorant: launcher closed; exiting.\n");
    const UserSettings u = saved();
    EXPECT_TRUE(u.skip_launcher);
    // The disc picked is offered again at the next start.
    EXPECT_TRUE(u.has_disc_path);
    EXPECT_EQ(u.disc_path, "/elsewhere/disc.cue");
    EXPECT_FALSE(fs::exists(beside_.path() / "disc.cfg"));
}

TEST_F(LauncherHandoff, ABrokenSettingsFileIsNeverOverwritten)
{
    // Start-up marks the file this way when it must not be replaced. PLAY still boots, and no new
    // file appears even though none is there.
    run_.session.settings_writable = false;
    fake_.answer = [](KestalLauncherCSettings &, char *) { return KESTAL_LAUNCH_PLAY; };
    EXPECT_EQ(launch(), -1);
    EXPECT_FALSE(fs::exists(dir_ / "settings.toml"));
}

TEST_F(LauncherHandoff, ARegionalHandOffEndsWithTheRoutersCode)
{
    namespace regional = VelmorantV4::regional;
    fake_.answer = [](KestalLauncherCSettings &, char *) { return KESTAL_LAUNCH_REGIONAL_HANDOFF; };
    // With no pending build the router has nothing to start and gives 1, which becomes the exit
    // code of the run.
    EXPECT_EQ(launch(), 1) << "no other build was picked";
    EXPECT_FALSE(fs::exists(dir_ / "settings.toml"));

    // The launcher picked a disc of another build of the package: that
    // build starts and this run ends with 0.
    const fs::path package = fs::canonical(dir_.path());
    // A shell script plays the other build: it creates "started" beside itself, which shows that
    // it really ran.
    write_text(package / "other", "#!/bin/sh\ntouch \"$(dirname \"$0\")/started\"\n");
    fs::permissions(package / "other", fs::perms::owner_all);
    regional::root = package;
    regional::pending = regional::Profile{"SLES-12345", std::string(64, '0'), 1, package / "other"};
    regional::pending_disc = (package / "eu.iso").string();
    EXPECT_EQ(launch(), 0) << err_;
    // The other build runs as a process of its own and may still be starting when the launch
    // returns, so the file is awaited for up to 200 * 10 ms, about two seconds.
    for (int i = 0; i < 200 && !fs::exists(package / "started"); ++i)
        ::usleep(10 * 1000);
    EXPECT_TRUE(fs::exists(package / "started"));
    EXPECT_FALSE(fs::exists(dir_ / "settings.toml"));
    // These variables outlive the fixture; left set, a later hand-off in this process would find a
    // pending build.
    regional::root.clear();
    regional::pending.reset();
    regional::pending_disc.clear();
}

TEST_F(LauncherHandoff, RelaunchStartsTheProgramAgain)
{
    fake_.answer = [](KestalLauncherCSettings &, char *out) {
        std::strcpy(out, "/rebuilt/disc.cue");
        return KESTAL_LAUNCH_RELAUNCH;
    };
    const fs::path output = dir_ / "child.out";
    // Flushes what is buffered before the fork; otherwise the child would inherit it and could
    // write it a second time.
    std::fflush(nullptr);
    // The relaunch is tried in a child, so that this test program stays to judge it.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setenv(kRelaunchedMark, "1", 1);
        // The output goes to a file because the program's second start has to write to it as well;
        // startup_launcher is therefore called directly and not through launch(), which captures.
        const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, STDOUT_FILENO);
        startup_launcher(run_);
        std::_Exit(1); // the program was not started again
    }
    int status = 0;
    ASSERT_TRUE(test_process::wait_child(child, "the relaunching launcher", &status));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), kRelaunchedExit) << "this program ran again";
    // The single line also shows that the second start ended before the test framework printed
    // anything.
    EXPECT_EQ(read_text(output), "velmorant: relaunch after generate/rebuild\n");
    // The rebuilt program offers the disc its setup was made from.
    const UserSettings u = saved();
    EXPECT_TRUE(u.has_disc_path);
    EXPECT_EQ(u.disc_path, "/rebuilt/disc.cue");
}

TEST_F(LauncherHandoff, GameModeWithADiscSkipsTheLauncher)
{
    test_support::ScopedEnv env("GAMESCOPE_WAYLAND_DISPLAY", "gamescope-0");
    env.set("PSX_GAME_MODE", nullptr).set("SteamGamepadUI", nullptr);
    write_bytes(dir_ / "game.bin", Bytes(16, 0));
    // -1 leaves the decision to the environment, where the fixture's 0 rules game mode out. The
    // two other variables are unset so that gamescope is the reason reported.
    run_.options.game_mode = -1;
    run_.session.disc_path = dir_ / "game.bin";
    EXPECT_EQ(launch(), -1);
    EXPECT_EQ(out_, "velmorant: game mode (gamescope session): fullscreen, no launcher\n");
    EXPECT_EQ(g_fullscreen, 1);
    EXPECT_EQ(fake_.calls, 0);

    // A second start, now without a disc: no_launcher has to be false or the window would be
    // skipped, and g_fullscreen goes back to 0. Game mode then shows the launcher first and
    // demands a set-up.
    run_.options.no_launcher = false;
    run_.session.disc_path.clear();
    g_fullscreen = 0;
    EXPECT_EQ(launch(), -1);
    EXPECT_EQ(out_, "velmorant: game mode (gamescope session): fullscreen, launcher first (no disc set up yet)\n");
    EXPECT_EQ(fake_.calls, 1);
    EXPECT_EQ(fake_.setup_demanded, 1) << "no disc set up";
}

TEST_F(LauncherHandoff, DiscCheckMode)
{
    if (!have_tool("genisoimage"))
        GTEST_SKIP() << "genisoimage is not installed";
    make_game_tree(dir_ / "tree");
    const Bytes iso = make_iso(dir_ / "tree", dir_ / "game.iso", "VELMORANT TEST");
    // Checks the disc given on the command line against the title's serial, prints one line and
    // ends the run: 0 for a match, 1 for a mismatch.
    run_.options.launcher_disc_check = true;
    run_.options.disc_path = (dir_ / "game.iso").string();
    run_.session.game_config_path = "/games/game.toml";
    EXPECT_EQ(launch(), 0);
    EXPECT_EQ(out_, "launcher-disc-check expected=SLUS-12345 serial=SLUS-12345 verdict=1 iso=1 handoff=0 "
                    "crc_required=0 config=/games/game.toml\n");
    EXPECT_EQ(fake_.calls, 0) << "no window in the disc check";

    // The image stays the same and the expected serial changes, so the verdict goes from 1 to 3
    // while iso=1 still reports a readable disc.
    run_.session.title_id = "SCES-00001";
    EXPECT_EQ(launch(), 1);
    EXPECT_EQ(out_, "launcher-disc-check expected=SCES-00001 serial=SLUS-12345 verdict=3 iso=1 handoff=0 "
                    "crc_required=0 config=/games/game.toml\n");
}

} // namespace
