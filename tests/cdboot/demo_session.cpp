/*
 * Runs a session in a child process and gives the parent its wait status. The child is either a
 * plain fork that calls a function, or the test program executed again with a filter for the
 * current test and the folder passed in an environment variable. In the child, enter_folder comes
 * before run_startup, so that relative paths and output land in the scratch folder. The exit code
 * tells how far the child got: 2, 3, 4, 5 and 127 are set here, and 0 is left to the test.
 */
#include "demo_session.h"

#include "program_run.h"
#include "scratch_files.h"

#include "core/base/program_folder.h"
#include "host/startup/startup.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace demo_session {

namespace fs = std::filesystem;

namespace {

// A session forked after a GL test of the same program inherits SDL's video
// running on Mesa's software rasterizer, but none of its worker threads:
// the rasterizer draws on the calling thread instead, from the start.
const bool s_rasterizer_on_calling_thread = setenv("LP_NUM_THREADS", "0", 0) == 0;

} // namespace

void prepare_folder(const fs::path &dir, const std::string &extra_toml)
{
    fs::create_directories(dir / "bios");
    // Without an overwrite option copy_file throws when the target exists, so a folder can be
    // prepared once.
    fs::copy_file(VELMORANT_OPENBIOS_IMAGE, dir / "bios" / "openbios.bin");
    // The paths stand in TOML literal strings, which take backslashes as they are. extra_toml
    // follows the last table, so it must open with a table header of its own or its keys join that
    // table.
    test_files::write_text(dir / "game.toml", std::string("[game]\nname = \"Demo\"\nid = \"VLMT_000.01\"\nexe = '") +
                                                  VELMORANT_DEMO_EXE + "'\ndiscs = ['" + VELMORANT_DEMO_CUE +
                                                  "']\n[vidazeiler]\nseeds = \"s\"\n" + extra_toml);
}

void enter_folder(const fs::path &dir)
{
    psx_program_folder_redirect(dir.c_str());
    if (chdir(dir.c_str()) != 0 || !std::freopen("out.txt", "w", stdout) || !std::freopen("err.txt", "w", stderr))
        _exit(2);
}

void run_startup(std::vector<std::string> args)
{
    std::vector<char *> argv;
    // The pointers reach into args, which must not change or go away while start-up uses them.
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    StartupRun run;
    int rc = startup_enter(run, static_cast<int>(args.size()), argv.data());
    // A negative result means go on. The first result of 0 or more skips the remaining phases: a 1
    // from startup_settle_disc, say, goes straight to the exit with 4.
    if (rc < 0)
        rc = startup_game_config(run, handoff_sinks_live());
    if (rc < 0)
        rc = startup_apply_settings(run);
    if (rc < 0)
        rc = startup_join_overlay_worker(run);
    if (rc < 0)
        rc = startup_settle_disc(run);
    if (rc < 0)
        rc = startup_commit_session(run);
    if (rc < 0)
        rc = startup_settle_bios(run);
    if (rc < 0)
        rc = startup_bring_up(run);
    if (rc < 0)
        rc = startup_run_guest(run);
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(rc == 0 ? 3 : 4);
}

namespace {

constexpr const char *kFolderVariable = "VELMORANT_FRESH_SESSION_FOLDER";

int wait_for(pid_t pid, int limit_polls)
{
    int status = 0;
    test_process::wait_child(pid, "the test's child process", &status, limit_polls * 10);
    return status;
}

} // namespace

int run_in_child(const std::function<void()> &child, int limit_polls)
{
    // Text still buffered at the fork would be copied into the child and could be written twice.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) {
        child();
        _exit(5); // the child's work returned instead of ending the process
    }
    return wait_for(pid, limit_polls);
}

int run_test_in_fresh_process(const fs::path &folder, int limit_polls)
{
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        // Set after the fork, so the parent's own fresh_process_folder() stays empty and its test
        // takes the waiting branch.
        setenv(kFolderVariable, folder.c_str(), 1);
        execl("/proc/self/exe", "test", filter.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    return wait_for(pid, limit_polls);
}

fs::path fresh_process_folder()
{
    const char *folder = std::getenv(kFolderVariable);
    return folder ? fs::path(folder) : fs::path();
}

} // namespace demo_session
