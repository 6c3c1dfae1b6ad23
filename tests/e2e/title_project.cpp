// The shared steps of the title's end-to-end tests (title_project.h).
#include "title_project.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <thread>

namespace title_project {

using test_files::read_text;
using test_files::write_text;

namespace {

// The build's own code-generation configuration, as the generator writes
// it into every game dispatch unit.
const CodegenHostConfig kConfig = {
    "Hello Title",       "VELMORANT_PROJECT_ROOT", "VELMORANT_BUILD_DIR",
    "VELMORANT_FORCE_SETUP", "velmorant/velmorant_cli.py", "game.toml",
    "game.toml",         "generated/title_dispatch.c", "build",
    "velmorant",         "velmorant",              nullptr,
    nullptr,             nullptr};

// Builds the value from the highest byte down, so the bytes 78 56 34 12 give 0x12345678. The cast
// to an unsigned byte matters where char is signed: a byte of 0x80 or more would otherwise set all
// the bits above it. The caller must make sure that four bytes lie at offset.
uint32_t word_at(const std::string &bytes, size_t offset)
{
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<uint8_t>(bytes[offset + i]);
    return value;
}

// Pads to eight digits, so 0x10 becomes 0x00000010; with the prefix and the terminator that takes
// 11 of the 16 bytes.
std::string hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

} // namespace

int run_logged(const std::vector<std::string> &argv, const fs::path &folder, const fs::path &out, int limit_ms,
               const fs::path &err)
{
    // Appending lets several steps share one log, as the configure and build steps do with
    // build.log. Close-on-exec keeps these descriptors out of other programs the test starts.
    const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    const int err_fd = err.empty() ? out_fd : ::open(err.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    // how.folder only points into this string, so it must live until the process has started.
    const std::string where = folder.string();
    psx::ProcessStart how;
    how.in = psx::kProcessNull;
    how.out = out_fd;
    how.err = err_fd;
    how.folder = where.c_str();
    const pid_t pid = psx::process_start(argv, how);
    ::close(out_fd);
    // Without a separate err both names hold the same descriptor, which must be closed only once.
    if (err_fd != out_fd)
        ::close(err_fd);
    int code = -1;
    return psx::process_wait(pid, limit_ms, &code) ? code : -1;
}

// The copy goes into a root that holds none of these files yet: fs::copy_file throws when its
// destination exists. The scratch folder must be fresh too, since files.bin is appended to and an
// older list in it would be copied again.
bool copy_source_tree(const fs::path &root, const fs::path &scratch)
{
    const fs::path list = scratch / "files.bin";
    // With -z git ends each name with a NUL and leaves unusual characters unquoted. Its error
    // output goes to git.log so that no message gets into the list of names.
    if (run_logged({"git", "-C", VELMORANT_SOURCE_DIR, "ls-files", "-z", "--cached", "--others", "--exclude-standard"},
                   scratch, list, kStepLimitMs, scratch / "git.log") != 0)
        return false;
    const std::string names = read_text(list);
    size_t copied = 0;
    for (size_t start = 0; start < names.size();) {
        const size_t end = names.find('\0', start);
        const std::string name = names.substr(start, end - start);
        // For "a\0b\0" start moves from 0 to 2 to 4, the size, and the loop ends. A last name
        // without its NUL is still taken, as npos moves start to the size.
        start = end == std::string::npos ? names.size() : end + 1;
        const fs::path from = fs::path(VELMORANT_SOURCE_DIR) / name;
        std::error_code ec;
        if (name.empty() || !fs::is_regular_file(fs::symlink_status(from, ec)))
            continue; // a file deleted but not yet committed, or a link
        fs::create_directories((root / name).parent_path());
        fs::copy_file(from, root / name);
        ++copied;
    }
    // A list that yields no file counts as a failure, even though git itself succeeded.
    return copied > 0;
}

// Its headless runs last ten seconds of frames: the heartbeat file that
// tells whether guest code was interpreted is sampled every 100 ms, and a
// shorter run could end before a sample after the interpretation began.
void write_title_config(const fs::path &root, const fs::path &disc, bool list_disc)
{
    const std::string exe = read_text(VELMORANT_HELLO_EXE);
    // The header fields read below end at offset 0x1F, so this check keeps word_at inside the
    // file.
    ASSERT_GE(exe.size(), 0x800u);
    write_text(root / "seeds.txt", "");
    write_text(root / "game.toml", "[game]\nname = \"Hello Title\"\nid = \"VLMT_000.02\"\nregion = \"NTSC-U\"\n"
                                   "players = 1\nexe = \"VLMT_000.02\"\nentry_pc = \"" +
                                       hex(word_at(exe, 0x10)) + "\"\nload_address = \"" + hex(word_at(exe, 0x18)) +
                                       "\"\ntext_size = \"" + hex(word_at(exe, 0x1C)) + "\"\n" +
                                       (list_disc ? "discs = ['" + disc.string() + "']\n" : std::string()) +
                                       "\n[vidazeiler]\nseeds = \"seeds.txt\"\n\n[runtime]\nheadless_frames = 600\n");
}

// Searches the text for the key rather than parsing the JSON, so the colon must directly follow
// the quoted name. The -1 keeps a missing counter apart from a true 0, which the title test takes
// as proof that nothing was interpreted.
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


// Stops at the first step that fails. The tree is copied first, so that the title's game.toml is
// written over the copy and is in place before cmake configures it.
std::string build_project(const fs::path &scratch, const fs::path &root, const fs::path &build, const fs::path &disc,
                          TitleConfig config, Libraries libraries)
{
    if (!copy_source_tree(root, scratch))
        return "copying the source tree: " + read_text(scratch / "git.log");
    fs::create_directories(disc.parent_path());
    // The tool gets the disc's path without its extension: for discs/hello.cue it is given
    // discs/hello.
    if (run_logged({VELMORANT_MAKE_DISC, "--name", "VLMT_000.02", VELMORANT_HELLO_EXE,
                    (disc.parent_path() / disc.stem()).string()},
                   scratch, scratch / "disc.log", kStepLimitMs) != 0)
        return "making the disc: " + read_text(scratch / "disc.log");
    if (config != TitleConfig::none)
        write_title_config(root, disc, config == TitleConfig::listing_disc);
    std::vector<std::string> configure = {"cmake", "-S", root.string(), "-B", build.string(), "-G", "Ninja",
                                          "-DVELMORANT_TESTS=OFF", "-DVELMORANT_BENCHMARKS=OFF",
                                          "-DCMAKE_BUILD_TYPE=" VELMORANT_BUILD_TYPE,
                                          "-DVELMORANT_SANITIZE=" VELMORANT_SANITIZE_SETTING};
    std::vector<std::string> targets = {"velmorant", "disc_demo"};
    // The demo's disc is left out here, so only the program and what it depends on are built.
    if (libraries == Libraries::reused) {
        configure.push_back("-DVELMORANT_REUSE_LIBRARIES_FROM=" VELMORANT_BUILD_TREE);
        targets = {"velmorant"};
    }
    std::vector<std::string> build_step = {"cmake", "--build", build.string(), "--parallel", "8", "--target"};
    build_step.insert(build_step.end(), targets.begin(), targets.end());
    // The build runs only when configuring succeeded, and both write to build.log, so the text
    // returned shows the two in order.
    if (run_logged(configure, scratch, scratch / "build.log", kStepLimitMs) != 0 ||
        run_logged(build_step, scratch, scratch / "build.log", kBuildLimitMs) != 0)
        return "building the copy: " + read_text(scratch / "build.log");
    // Linking the other tree's library should not name the archive in the log; its name there
    // means the copy made its own, which would defeat the reuse.
    if (libraries == Libraries::reused && contains(read_text(scratch / "build.log"), "libvelmorant_runtime.a"))
        return "the copy built the runtime library again: " + read_text(scratch / "build.log");
    return {};
}

void TitleSetup::SetUp()
{
    // A skip here also skips the test's body, but TearDown still runs, so it must cope with a
    // setup that stopped at this point.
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
    // This state belongs to the process and not to the fixture, so it is cleared both here and in
    // TearDown to keep tests apart.
    codegen_host_reset();
    kestal_launcher_remember_relaunch_exe(nullptr);
}

void TitleSetup::TearDown()
{
    // A negative pid signals the helper's whole process group, including the programs it started
    // there. The guard is needed because a pid of 0 would signal the test's own group.
    if (helper_pid > 0)
        ::kill(-helper_pid, SIGKILL);
    codegen_host_reset();
    kestal_launcher_remember_relaunch_exe(nullptr);
}

// Can be called again within a test to act as a new launcher run: the records start empty, so what
// the second run knows comes from the files the first one left. The host fills info before the
// model is started on it.
void TitleSetup::start_launcher()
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

// Polls every 5 ms, on a steady clock that changes of the system time do not move.
void TitleSetup::wait_for_jobs()
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStepLimitMs);
    while (model->job.running && std::chrono::steady_clock::now() < deadline) {
        launcher_model_poll_prepare_disc(model.get());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(model->job.running) << "a setup job did not end";
}

// Returns the log on success, failure and timeout alike, so the caller must check it for the text
// it expects.
std::string TitleSetup::wait_for_helper(const fs::path &log, const std::vector<std::string> &ends)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHelperLimitMs);
    std::string text;
    while (std::chrono::steady_clock::now() < deadline) {
        text = read_text(log);
        // The 7 skips "Helper " itself, so "Helper 4312" gives 4312. If the number is not written
        // yet, atoi gives 0 and the next round tries again. TearDown needs this pid to stop the
        // helper.
        if (helper_pid <= 0 && contains(text, "Helper "))
            helper_pid = std::atoi(text.c_str() + text.find("Helper ") + 7);
        for (const std::string &end : ends)
            if (contains(text, end))
                return text;
        // These texts mean the awaited end will not come, so the wait stops early instead of using
        // up its 15 minutes.
        if (contains(text, "Build failed.") || contains(text, "Toolchain missing.") ||
            contains(text, "Build finished but"))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return text;
}

// The folder named after the run keeps its heartbeat file apart from those of other runs, so
// interpreted_blocks can read each one afterwards.
test_process::Outcome TitleSetup::run_program(const std::string &name, const std::vector<std::string> &args,
                                              const std::vector<std::string> &environment)
{
    fs::create_directories(dir / name);
    return test_process::run(build / "velmorant", args, dir / name, environment);
}

} // namespace title_project
