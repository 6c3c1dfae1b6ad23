// The player's "Generate & rebuild", end to end with real processes. The
// source tree is copied into the test's folder and built (tests off, only
// the program); a guest test program is packed on a disc and a title
// game.toml written at the copy's root. The launcher model then does what
// the setup wizard does (pick the disc, keep the built-in BIOS, generate)
// with the code-generation host's own callbacks: the generator translates
// the disc, the chained rebuild writes the helper and asks for a restart.
// A child runs the relaunch; the helper waits for it, rebuilds the copy
// with cmake and ninja and starts the rebuilt program, which now runs the
// title through its translated units with the result the interpreter
// gets. A second pass picks a BIOS file of the player's.
#include "codegen_host.h"
#include "codegen_state.h"
#include "launcher_model.h"
#include "launcher_entry.h"
#include "platform/process.h"
#include "program_run.h"
#include "scoped_env.h"
#include "scratch_files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using test_files::read_text;
using test_files::write_text;

constexpr int kBuildLimitMs = 10 * 60 * 1000;
constexpr int kStepLimitMs = 2 * 60 * 1000;
constexpr int kHelperLimitMs = 5 * 60 * 1000;
constexpr const char *kHelloLine = "tty: hello: 56454C4D 00000037 12345678 00000001 600DC0DE";

// The build's own code-generation configuration, as the generator writes
// it into every game dispatch unit.
const CodegenHostConfig kConfig = {
    "Hello Title",       "VELMORANT_PROJECT_ROOT", "VELMORANT_BUILD_DIR",
    "VELMORANT_FORCE_SETUP", "velmorant/velmorant_cli.py", "game.toml",
    "game.toml",         "generated/title_dispatch.c", "build",
    "velmorant",         "velmorant",              nullptr,
    nullptr,             nullptr};

// Runs argv in folder with its output (and error, unless err is given) at
// the end of out; the exit code, or -1 when it did not end by itself within
// the limit.
int run_logged(const std::vector<std::string> &argv, const fs::path &folder, const fs::path &out, int limit_ms,
               const fs::path &err = {})
{
    const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    const int err_fd = err.empty() ? out_fd : ::open(err.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    const std::string where = folder.string();
    psx::ProcessStart how;
    how.in = psx::kProcessNull;
    how.out = out_fd;
    how.err = err_fd;
    how.folder = where.c_str();
    const pid_t pid = psx::process_start(argv, how);
    ::close(out_fd);
    if (err_fd != out_fd)
        ::close(err_fd);
    int code = -1;
    return psx::process_wait(pid, limit_ms, &code) ? code : -1;
}

// The source tree's files as git lists them (tracked ones, and new ones
// that are not ignored), copied into root.
bool copy_source_tree(const fs::path &root, const fs::path &scratch)
{
    const fs::path list = scratch / "files.bin";
    if (run_logged({"git", "-C", VELMORANT_SOURCE_DIR, "ls-files", "-z", "--cached", "--others", "--exclude-standard"},
                   scratch, list, kStepLimitMs, scratch / "git.log") != 0)
        return false;
    const std::string names = read_text(list);
    size_t copied = 0;
    for (size_t start = 0; start < names.size();) {
        const size_t end = names.find('\0', start);
        const std::string name = names.substr(start, end - start);
        start = end == std::string::npos ? names.size() : end + 1;
        const fs::path from = fs::path(VELMORANT_SOURCE_DIR) / name;
        std::error_code ec;
        if (name.empty() || !fs::is_regular_file(fs::symlink_status(from, ec)))
            continue; // a file deleted but not yet committed, or a link
        fs::create_directories((root / name).parent_path());
        fs::copy_file(from, root / name);
        ++copied;
    }
    return copied > 0;
}

uint32_t word_at(const std::string &bytes, size_t offset)
{
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<uint8_t>(bytes[offset + i]);
    return value;
}

std::string hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// The title's game.toml: the boot executable named as the disc names it,
// its layout from its header (it is not on the host's disk), and a short
// headless run.
void write_title_config(const fs::path &root, const fs::path &disc)
{
    const std::string exe = read_text(VELMORANT_HELLO_EXE);
    ASSERT_GE(exe.size(), 0x800u);
    write_text(root / "seeds.txt", "");
    write_text(root / "game.toml", "[game]\nname = \"Hello Title\"\nid = \"VLMT_000.02\"\nregion = \"NTSC-U\"\n"
                                   "players = 1\nexe = \"VLMT_000.02\"\nentry_pc = \"" +
                                       hex(word_at(exe, 0x10)) + "\"\nload_address = \"" + hex(word_at(exe, 0x18)) +
                                       "\"\ntext_size = \"" + hex(word_at(exe, 0x1C)) + "\"\ndiscs = ['" +
                                       disc.string() + "']\n\n[vidazeiler]\nseeds = \"seeds.txt\"\n\n"
                                                       "[runtime]\nheadless_frames = 120\n");
}

// The counter of RAM blocks the interpreter ran, from the heartbeat the run
// left in its working folder; -1 without one.
long interpreted_blocks(const fs::path &folder)
{
    const std::string text = read_text(folder / "psx_freeze_heartbeat.json");
    const std::string key = "\"dirty_ram_blocks\":";
    const size_t at = text.find(key);
    return at == std::string::npos ? -1 : std::strtol(text.c_str() + at + key.size(), nullptr, 10);
}

bool contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

class TitleSetup : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char *tool : {"git", "cmake", "ninja", "python3"})
            if (psx::process_find_on_path(tool).empty())
                GTEST_SKIP() << "needs git, cmake, ninja and python3 on PATH";
        root = dir / "project";
        build = root / "build";
        fs::create_directories(dir / "tmp");
        // The project must not lie in the temporary folder, which the host
        // refuses; every variable the host reads names the copy.
        env.set("TMPDIR", (dir / "tmp").c_str())
            .set("VELMORANT_PROJECT_ROOT", root.c_str())
            .set("VELMORANT_BUILD_DIR", build.c_str())
            .set("VELMORANT_FORCE_SETUP", nullptr)
            .set("QUENLET_PYTHON", nullptr)
            .set("PYTHON", nullptr)
            .set("CMAKE", nullptr)
            .set("QUENLET_TOOLCHAIN_DIR", nullptr)
            .set("VELMORANT_TOOLCHAIN_DIR", nullptr)
            .set("PSX_HEADLESS", "1")
            .set("PSX_VERBOSE", "1");
        codegen_host_reset();
        kestal_launcher_remember_relaunch_exe(nullptr);
    }
    void TearDown() override
    {
        if (helper_pid > 0)
            ::kill(-helper_pid, SIGKILL);
        codegen_host_reset();
        kestal_launcher_remember_relaunch_exe(nullptr);
    }

    // The code-generation host applied to a fresh game record, and a model
    // started on it, as the launcher starts at every run.
    void start_launcher()
    {
        codegen_host_reset();
        info = KestalLauncherCGameInfo{};
        info.title = "Hello Title";
        info.platform_name = "PLAYSTATION";
        info.bios_choice_applies = 1;
        ASSERT_EQ(velmorant_codegen_host_apply(&info, &kConfig), 1);
        settings = KestalLauncherCSettings{};
        launcher_model_init(model.get(), &settings, &info, nullptr);
    }
    // Polls the model until its jobs have ended.
    void wait_for_jobs()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStepLimitMs);
        while (model->job.running && std::chrono::steady_clock::now() < deadline) {
            launcher_model_poll_prepare_disc(model.get());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_FALSE(model->job.running) << "a setup job did not end";
    }
    // Waits for the helper's log to show the relaunched program's end, or
    // the helper's own end by failure; the log.
    std::string wait_for_helper(const fs::path &log)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHelperLimitMs);
        std::string text;
        while (std::chrono::steady_clock::now() < deadline) {
            text = read_text(log);
            if (helper_pid <= 0 && contains(text, "Helper "))
                helper_pid = std::atoi(text.c_str() + text.find("Helper ") + 7);
            if (contains(text, "headless run ended") || contains(text, "Build failed.") ||
                contains(text, "Toolchain missing.") || contains(text, "Build finished but"))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return text;
    }
    // Runs the rebuilt program in a folder of its own.
    test_process::Outcome run_program(const std::string &name, const std::vector<std::string> &args,
                                      const std::vector<std::string> &environment = {})
    {
        fs::create_directories(dir / name);
        return test_process::run(build / "velmorant", args, dir / name, environment);
    }

    test_files::ScratchDir dir;
    test_files::ProgramFolder program_folder;
    test_support::ScopedEnv env;
    fs::path root, build;
    KestalLauncherCGameInfo info{};
    KestalLauncherCSettings settings{};
    std::unique_ptr<LauncherModel> model = std::make_unique<LauncherModel>();
    pid_t helper_pid = 0;
};

TEST_F(TitleSetup, GenerateRebuildAndRelaunchRunTheTitleTranslated)
{
    // The copy, the disc and the title, built as a plain checkout builds.
    ASSERT_TRUE(copy_source_tree(root, dir.path())) << read_text(dir / "git.log");
    const fs::path disc = dir / "discs/hello.cue";
    fs::create_directories(dir / "discs");
    ASSERT_EQ(run_logged({VELMORANT_MAKE_DISC, "--name", "VLMT_000.02", VELMORANT_HELLO_EXE,
                          (dir / "discs/hello").string()},
                         dir.path(), dir / "disc.log", kStepLimitMs),
              0)
        << read_text(dir / "disc.log");
    write_title_config(root, disc);
    ASSERT_EQ(run_logged({"cmake", "-S", root.string(), "-B", build.string(), "-G", "Ninja", "-DVELMORANT_TESTS=OFF",
                          "-DVELMORANT_BENCHMARKS=OFF"},
                         dir.path(), dir / "build.log", kStepLimitMs),
              0)
        << read_text(dir / "build.log");
    ASSERT_EQ(run_logged({"cmake", "--build", build.string(), "--target", "velmorant", "--parallel", "8"}, dir.path(),
                         dir / "build.log", kBuildLimitMs),
              0)
        << read_text(dir / "build.log");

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
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string log = wait_for_helper(helper.string() + ".log");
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
