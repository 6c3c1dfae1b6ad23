// What the end-to-end tests of the title's setup share: a copy of this
// source tree with a guest test program packed on a disc and, unless the
// copy stays a plain checkout, a title game.toml at its root, built from
// nothing as a fresh checkout is or linking this build's runtime and
// launcher libraries, and the fixture that points the code-generation host
// at the copy.
#pragma once

#include "codegen_host.h"
#include "codegen_state.h"
#include "launcher_entry.h"
#include "launcher_model.h"
#include "platform/process.h"
#include "program_run.h"
#include "scoped_env.h"
#include "scratch_files.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace title_project {

namespace fs = std::filesystem;

// A clean copy's build takes about 4 minutes with the rest of the suite
// running beside it, and more than 15 with several other builds.
constexpr int kBuildLimitMs = 30 * 60 * 1000;
constexpr int kStepLimitMs = 5 * 60 * 1000;
constexpr int kHelperLimitMs = 15 * 60 * 1000;
constexpr const char *kHelloLine = "tty: hello: 56454C4D 00000037 12345678 00000001 600DC0DE";

// Runs argv in folder with its output (and error, unless err is given) at
// the end of out; the exit code, or -1 when it did not end by itself within
// the limit.
int run_logged(const std::vector<std::string> &argv, const fs::path &folder, const fs::path &out, int limit_ms,
               const fs::path &err = {});
// The source tree's files as git lists them (tracked ones, and new ones
// that are not ignored), copied into root.
bool copy_source_tree(const fs::path &root, const fs::path &scratch);
// The title's game.toml: the boot executable named as the disc names it,
// its layout from its header, a short headless run and, when list_disc is
// set, the disc in its disc list.
void write_title_config(const fs::path &root, const fs::path &disc, bool list_disc = true);
// What the copy's root holds of the title: its game.toml listing the disc,
// its game.toml without the disc, or nothing (a plain checkout, which
// builds the demo).
enum class TitleConfig { listing_disc, without_disc, none };
// Where the copy's runtime and launcher libraries come from: compiled in
// the copy, as a fresh checkout compiles them, or linked from this test's
// own build tree, so that the copy compiles only its translated units and
// the program's entry point, as a player's rebuild after generating does.
enum class Libraries { compiled, reused };
// The copy with the disc (and the title, as asked), configured and built
// as this build is (tests off; the program, and with compiled libraries
// the demo's disc); an empty text, else what failed with its log.
std::string build_project(const fs::path &scratch, const fs::path &root, const fs::path &build,
                          const fs::path &disc, TitleConfig config = TitleConfig::listing_disc,
                          Libraries libraries = Libraries::reused);
// The counter of RAM blocks the interpreter ran, from the heartbeat a run
// left in its working folder; -1 without one.
long interpreted_blocks(const fs::path &folder);
bool contains(const std::string &text, const std::string &part);

// The copy's folders and the environment that names them; the launcher's
// model and records for tests that play the wizard's part in-process.
class TitleSetup : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The code-generation host applied to a fresh game record, and a model
    // started on it, as the launcher starts at every run.
    void start_launcher();
    // Polls the model until its jobs have ended.
    void wait_for_jobs();
    // Waits for the helper's log to show the relaunched program's end (one
    // of the texts), or the helper's own end by failure; the log.
    std::string wait_for_helper(const fs::path &log, const std::vector<std::string> &ends);
    // Runs the rebuilt program in a folder of its own.
    test_process::Outcome run_program(const std::string &name, const std::vector<std::string> &args,
                                      const std::vector<std::string> &environment = {});

    test_files::ScratchDir dir;
    test_files::ProgramFolder program_folder;
    test_support::ScopedEnv env;
    fs::path root, build;
    KestalLauncherCGameInfo info{};
    KestalLauncherCSettings settings{};
    std::unique_ptr<LauncherModel> model = std::make_unique<LauncherModel>();
    pid_t helper_pid = 0;
};

} // namespace title_project
