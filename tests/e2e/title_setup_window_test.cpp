// The player's first start of a title, end to end through the launcher
// window on an X server of the test's own: the copy of this source tree
// (title_project.h) is built without the disc in its game.toml, and
// without a desktop dialog program. The program's launcher opens the
// first-run setup; scripted clicks and typing pick the disc in the built-in
// browser; "Generate & rebuild…" shows its progress; the launcher closes
// for the restart and the helper rebuilds the copy. The rebuilt program's
// Dashboard shows the disc verified, and PLAY runs the title through its
// translated units.
#include "title_project.h"

#include "png_decode.h"
#include "shot_compare.h"
#include "x_server.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

using namespace title_project;
using test_files::read_text;
using test_png::expect_like_reference;

// Where the wizard's controls are in a 1100 x 880 window (the references
// show them).
constexpr const char *kBrowseDisc = "496,489";
constexpr const char *kUseSelectedFile = "303,725";
constexpr const char *kGenerate = "338,731";
constexpr const char *kPlay = "971,818";
constexpr const char *kConfirmBiosAndDisc = "346,739";
// The progress modal's status lines and bar change while the job runs.
constexpr test_png::Rect kProgressStatus = {330, 458, 770, 528};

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

TEST_F(TitleSetup, FromTheWizardThroughTheBuiltInBrowserToPlay)
{
    if (!test_x::XvfbServer::available())
        GTEST_SKIP() << "no Xvfb on this machine";
    for (const char *dialog : {"zenity", "kdialog"})
        if (!psx::process_find_on_path(dialog).empty())
            GTEST_SKIP() << "a desktop dialog program is on PATH";
    const fs::path disc = dir / "discs/hello.cue";
    ASSERT_EQ(build_project(dir.path(), root, build, disc, false), "");
    test_x::XvfbServer xvfb;
    const std::string display = xvfb.start(1600, 1200);
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";
    const fs::path wizard = dir / "wizard.png", progress = dir / "progress.png";
    const std::string script = "wait:20;shot:" + wizard.string() + ";click:" + kBrowseDisc + ";wait:5" +
                               typing(disc.string()) + ";wait:3;click:" + kUseSelectedFile + ";wait:5;click:" +
                               kGenerate + ";wait:12;shot:" + progress.string();
    env.set("PSX_HEADLESS", nullptr)
        .set("DISPLAY", display.c_str())
        .set("SDL_VIDEODRIVER", "x11")
        .set("SDL_AUDIODRIVER", "dummy")
        .set("LQX_SCRIPT", script.c_str());

    // The first start: wizard, browser, generate; the launcher closes for
    // the restart and the program hands over to the helper.
    const fs::path out = dir / "launcher.out", err = dir / "launcher.err";
    ASSERT_EQ(run_logged({(build / "velmorant").string(), "--launcher"}, build, out, kStepLimitMs, err), 0)
        << read_text(out) << read_text(err);
    EXPECT_TRUE(contains(read_text(out), "relaunch after generate/rebuild")) << read_text(out) << read_text(err);
    // The helper's program inherits the script and takes its shots again
    // later: these are compared now.
    expect_like_reference(image(wizard), wizard, "setup_wizard_1100");
    keep(progress, "setup_progress_1100");
    expect_like_reference(image(progress), progress, "setup_progress_1100", kProgressStatus);
    EXPECT_EQ(read_text(build / "disc.cfg"), disc.string() + "\n") << "the disc picked in the browser";
    EXPECT_TRUE(fs::is_regular_file(root / "generated/title_dispatch.c"));

    const std::string log = wait_for_helper(build / "kestal_deferred_rebuild.sh.log", {"launcher closed; exiting"});
    EXPECT_TRUE(contains(log, "velmorant_game_title")) << "the title's units were built: " << log;
    EXPECT_TRUE(contains(log, "Build complete")) << log;
    EXPECT_TRUE(contains(log, "(Hello Title, VLMT_000.02)")) << "the rebuilt program started: " << log;
    ASSERT_TRUE(contains(log, "launcher closed; exiting")) << "the rebuilt program opened its launcher: " << log;

    // The rebuilt program, started as the helper starts it. Start-up's own
    // disc check reads only settings.toml and the command line, so the
    // launcher first asks to confirm the BIOS and the disc it remembers;
    // then the Dashboard shows the disc verified, and PLAY runs the title
    // translated.
    const fs::path play = build, dashboard = dir / "dashboard.png";
    const std::string play_script = std::string("wait:5;click:") + kConfirmBiosAndDisc + ";wait:15;shot:" +
                                    dashboard.string() + ";click:" + kPlay + ";wait:5";
    env.set("LQX_SCRIPT", play_script.c_str());
    test_process::Background game(build / "velmorant", {"--launcher"}, play);
    const bool hello = game.wait_for(kHelloLine, kStepLimitMs);
    sleep(2); // a heartbeat after the line
    const test_process::Outcome ended = game.stop();
    expect_like_reference(image(dashboard), dashboard, "title_dashboard_1100");
    ASSERT_TRUE(hello) << ended.out << ended.err;
    EXPECT_EQ(interpreted_blocks(play), 0) << "no guest code was interpreted";
}

} // namespace
