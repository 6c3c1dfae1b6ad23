// The player's "Generate & rebuild", end to end with real processes. The
// source tree is copied into the test's folder and built (tests off, only
// the program, linking this build's runtime and launcher libraries, so the
// copy compiles what a player's project compiles of its own); a guest test program is packed on a disc and a title
// game.toml written at the copy's root. The launcher model then does what
// the setup wizard does (pick the disc, keep the built-in BIOS, generate)
// with the code-generation host's own callbacks: the generator translates
// the disc, the chained rebuild writes the helper and asks for a restart.
// A child runs the relaunch; the helper waits for it, rebuilds the copy
// with cmake and ninja and starts the rebuilt program, which now runs the
// title through its translated units with the result the interpreter
// gets. A second pass picks a BIOS file of the player's.
#include "title_project.h"

#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace title_project;
using test_files::read_text;

TEST_F(TitleSetup, GenerateRebuildAndRelaunchRunTheTitleTranslated)
{
    // The copy, the disc and the title, built as a plain checkout builds.
    const fs::path disc = dir / "discs/hello.cue";
    ASSERT_EQ(build_project(dir.path(), root, build, disc), "");

    // The wizard: pick the disc, keep the built-in BIOS, generate.
    start_launcher();
    EXPECT_EQ(info.setup_demanded, 1) << "nothing generated yet";
    ASSERT_NE(info.prepare_generate, nullptr);
    ASSERT_NE(info.rebuild, nullptr);
    launcher_model_set_rom(model.get(), disc.c_str());
    launcher_model_request_bios_path(model.get(), "");
    EXPECT_STREQ(model->settings.bios_path, "");
    launcher_model_start_prepare_disc(model.get(), model->rom_path);
    wait_for_jobs();
    ASSERT_STREQ(model->job.error, "");
    EXPECT_EQ(model->job.exit_request, 3);
    const fs::path helper = build / "kestal_deferred_rebuild.sh";
    EXPECT_EQ(std::string(model->job.relaunch_path), helper.string());
    EXPECT_TRUE(fs::is_regular_file(helper));
    EXPECT_TRUE(fs::is_regular_file(root / "generated/title_dispatch.c"));
    EXPECT_TRUE(fs::is_regular_file(root / ".velmorant_last_generate"));
    for (const fs::path &folder : {root, build})
        EXPECT_EQ(read_text(folder / "disc.cfg"), disc.string() + "\n") << folder;

    // The launcher closed with the restart code: the relaunch starts the
    // helper and this process ends.
    kestal_launcher_remember_relaunch_exe(model->job.relaunch_path);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        velmorant_codegen_host_relaunch_or_exit(disc.c_str());
        ::_exit(99);
    }
    int status = 0;
    ASSERT_TRUE(test_process::wait_child(child, "the relaunch", &status, kStepLimitMs));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string log = wait_for_helper(helper.string() + ".log", {"headless run ended"});
    EXPECT_TRUE(contains(log, "Ensuring toolchain...")) << log;
    EXPECT_TRUE(contains(log, "velmorant_game_title")) << "the title's units were built: " << log;
    EXPECT_TRUE(contains(log, "Starting Hello Title...")) << log;
    EXPECT_TRUE(contains(log, kHelloLine)) << "the rebuilt program ran the title: " << log;
    EXPECT_TRUE(fs::is_regular_file(build / "velmorant_exe_name-velmorant.txt"));
    EXPECT_TRUE(contains(read_text(build / "game.toml"), "Hello Title")) << "the title's game.toml is beside it";

    // The rebuilt program: set up, and running the title through its
    // translated units with the interpreter's result.
    EXPECT_EQ(run_program("selfcheck", {"--setup-selfcheck"}).code, 0);
    const test_process::Outcome translated = run_program("translated", {});
    const test_process::Outcome interpreted = run_program("interpreted", {}, {"PSX_FORCE_INTERP=1"});
    EXPECT_EQ(translated.code, 0) << translated.err;
    EXPECT_EQ(interpreted.code, 0) << interpreted.err;
    EXPECT_TRUE(contains(translated.err, kHelloLine)) << translated.err;
    EXPECT_TRUE(contains(interpreted.err, kHelloLine)) << interpreted.err;
    EXPECT_EQ(interpreted_blocks(dir / "translated"), 0) << "no guest code was interpreted";
    EXPECT_GT(interpreted_blocks(dir / "interpreted"), 0);

    // A second pass with a BIOS file the player picks: a renamed copy of the
    // project's ROM.
    const fs::path bios = dir / "My BIOS (copy).bin";
    fs::copy_file(build / "bios/openbios.bin", bios);
    start_launcher();
    EXPECT_EQ(info.setup_demanded, 0) << "the title is set up now";
    launcher_model_set_rom(model.get(), disc.c_str());
    launcher_model_request_bios_path(model.get(), bios.c_str());
    EXPECT_EQ(std::string(model->settings.bios_path), bios.string());
    launcher_model_start_prepare_disc(model.get(), model->rom_path);
    wait_for_jobs();
    ASSERT_STREQ(model->job.error, "");
    EXPECT_EQ(model->job.exit_request, 3);
    for (const fs::path &folder : {root, build})
        EXPECT_EQ(read_text(folder / "bios.cfg"), bios.string() + "\n") << folder;
    char remembered[1100];
    ASSERT_TRUE(codegen_read_first_line((build / "bios.cfg").c_str(), remembered, sizeof remembered));
    const test_process::Outcome with_bios = run_program("bios", {"--bios", remembered});
    EXPECT_EQ(with_bios.code, 0) << with_bios.err;
    EXPECT_TRUE(contains(with_bios.out, "loading BIOS from " + bios.string())) << with_bios.out;
    EXPECT_TRUE(contains(with_bios.err, kHelloLine)) << with_bios.err;
}

} // namespace
