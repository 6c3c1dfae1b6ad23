// A player's own disc, end to end through the launcher window on an X
// server of the test's own: the copy of this source tree (title_project.h)
// is a plain checkout (no title game.toml, so it builds the demo), with no
// desktop dialog program. Scripted clicks and typing pick the player's disc
// in the built-in browser; the Dashboard says it is another title's and
// offers its setup; the setup's "Generate & rebuild…" writes the title's
// game.toml from the disc and shows its progress; the launcher closes for
// the restart and the helper rebuilds the copy. The rebuilt program's
// Dashboard shows the disc verified, and PLAY runs the title through its
// translated units. The time from the launcher's start to the title's first
// line is reported as the test's "setup_seconds".
//
// This is the one end-to-end test that builds its copy from nothing, the
// runtime included, as a fresh clone does: it is what checks that the
// files git lists are all a checkout needs. It reports that build's time
// as "clean_build_seconds".
#include "title_project.h"

#include "png_decode.h"
#include "shot_compare.h"
#include "x_server.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using namespace title_project;
using test_files::read_text;
using test_png::expect_like_reference;

// Where the controls are in a 1100 x 880 window (the references show
// them).
constexpr const char *kBuiltInBrowser = "223,537";
constexpr const char *kUseSelectedFile = "303,725";
constexpr const char *kSetUpThisDisc = "223,342";
constexpr const char *kGenerate = "338,746";
constexpr const char *kPlay = "971,818";
// The progress modal's status lines and bar change while the job runs.
constexpr test_png::Rect kProgressStatus = {330, 458, 770, 528};
// The setup shows the picked disc's path, which runs through the test's own
// scratch folders: its row is left out.
constexpr test_png::Rect kPickedPath = {240, 444, 860, 492};

// With VELMORANT_GOLDEN_OUT naming a folder, a shot compared only in part
// is kept there as well.
void keep(const fs::path &png, const std::string &name)
{
    if (const char *out = std::getenv("VELMORANT_GOLDEN_OUT"))
        fs::copy_file(png, fs::path(out) / (name + ".png"), fs::copy_options::overwrite_existing);
}

test_png::Image image(const fs::path &png)
{
    test_png::Image out;
    EXPECT_TRUE(test_png::decode(png.string(), out)) << png;
    return out;
}

// The script's commands that type text (SDL's text event holds 31 bytes).
std::string typing(const std::string &text)
{
    std::string commands;
    for (size_t at = 0; at < text.size(); at += 30)
        commands += ";text:" + text.substr(at, 30);
    return commands;
}

TEST_F(TitleSetup, APlainCheckoutSetsUpThePlayersDiscAndPlaysItTranslated)
{
    if (!test_x::XvfbServer::available())
        GTEST_SKIP() << "no Xvfb on this machine";
    for (const char *dialog : {"zenity", "kdialog"})
        if (!psx::process_find_on_path(dialog).empty())
            GTEST_SKIP() << "a desktop dialog program is on PATH";
    const fs::path disc = dir / "discs/hello.cue";
    const auto build_began = std::chrono::steady_clock::now();
    ASSERT_EQ(build_project(dir.path(), root, build, disc, TitleConfig::none, Libraries::compiled), "");
    const double build_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - build_began).count();
    RecordProperty("clean_build_seconds", std::to_string(build_seconds));
    std::printf("a clean copy of the source tree, built from nothing: %.1f s\n", build_seconds);
    ASSERT_FALSE(fs::exists(root / "game.toml"));
    test_x::XvfbServer xvfb;
    const std::string display = xvfb.start(1600, 1200);
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";
    const fs::path other = dir / "other.png", wizard = dir / "wizard.png", progress = dir / "progress.png";
    const std::string script = std::string("wait:20;click:") + kBuiltInBrowser + ";wait:5" + typing(disc.string()) +
                               ";wait:3;click:" + kUseSelectedFile + ";wait:8;shot:" + other.string() +
                               ";click:" + kSetUpThisDisc + ";wait:8;shot:" + wizard.string() + ";click:" +
                               kGenerate + ";wait:12;shot:" + progress.string();
    env.set("PSX_HEADLESS", nullptr)
        .set("DISPLAY", display.c_str())
        .set("SDL_VIDEODRIVER", "x11")
        .set("SDL_AUDIODRIVER", "dummy")
        .set("LQX_SCRIPT", script.c_str());

    // The first start: the demo's Dashboard, the browser, the other title's
    // setup, generate; the launcher closes for the restart and the program
    // hands over to the helper.
    const auto began = std::chrono::steady_clock::now();
    const fs::path out = dir / "launcher.out", err = dir / "launcher.err";
    ASSERT_EQ(run_logged({(build / "velmorant").string(), "--launcher"}, build, out, kStepLimitMs, err), 0)
        << read_text(out) << read_text(err);
    EXPECT_TRUE(contains(read_text(out), "relaunch after generate/rebuild")) << read_text(out) << read_text(err);
    // The helper's program inherits the script and takes its shots again
    // later: these are compared now.
    expect_like_reference(image(other), other, "checkout_other_disc_1100");
    keep(wizard, "setup_new_title_1100");
    expect_like_reference(image(wizard), wizard, "setup_new_title_1100", kPickedPath);
    keep(progress, "setup_progress_1100");
    expect_like_reference(image(progress), progress, "setup_progress_1100", kProgressStatus);
    EXPECT_EQ(read_text(build / "disc.cfg"), disc.string() + "\n") << "the disc picked in the browser";
    EXPECT_TRUE(fs::is_regular_file(root / "generated/title_dispatch.c"));
    const std::string config = read_text(root / "game.toml");
    EXPECT_TRUE(contains(config, "id = \"VLMT_000.02\"")) << "the title's game.toml, from the disc: " << config;
    EXPECT_TRUE(contains(config, disc.string())) << config;

    const std::string log = wait_for_helper(build / "kestal_deferred_rebuild.sh.log", {"launcher closed; exiting"});
    EXPECT_TRUE(contains(log, "velmorant_game_title")) << "the title's units were built: " << log;
    EXPECT_TRUE(contains(log, "Build complete")) << log;
    EXPECT_TRUE(contains(log, "Starting VLMT_000")) << "the helper names the title: " << log;
    EXPECT_TRUE(contains(log, "(VLMT_000, VLMT_000.02)")) << "the rebuilt program started: " << log;
    ASSERT_TRUE(contains(log, "launcher closed; exiting")) << "the rebuilt program opened its launcher: " << log;

    // The rebuilt program, started as the helper starts it: the Dashboard
    // shows the remembered disc verified, and PLAY runs the title
    // translated.
    const fs::path dashboard = dir / "dashboard.png";
    const std::string play_script = "wait:20;shot:" + dashboard.string() + ";click:" + kPlay + ";wait:5";
    env.set("LQX_SCRIPT", play_script.c_str());
    test_process::Background game(build / "velmorant", {"--launcher"}, build);
    const bool hello = game.wait_for(kHelloLine, kStepLimitMs);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    sleep(2); // a heartbeat after the line
    const test_process::Outcome ended = game.stop();
    expect_like_reference(image(dashboard), dashboard, "title_dashboard_1100");
    ASSERT_TRUE(hello) << ended.out << ended.err;
    EXPECT_EQ(interpreted_blocks(build), 0) << "no guest code was interpreted";
    RecordProperty("setup_seconds", std::to_string(seconds));
    std::printf("setup of the player's disc, from the launcher's start to the title's first line: %.1f s\n", seconds);
}

} // namespace
