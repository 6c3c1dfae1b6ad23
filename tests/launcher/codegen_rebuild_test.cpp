// The deferred rebuild: the helper script run with a stand-in Python that
// records its arguments and a stand-in program, the rebuild callback's
// refusals and the helper it writes, and the relaunch that starts it.
#include "codegen_fixture.h"
#include "codegen_generate.h"
#include "codegen_rebuild.h"
#include "program_run.h"
#include "launcher_entry.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace {

using namespace codegen_test;

// A pid that no process has: a child that has ended and been reaped.
long finished_pid()
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(0);
    int status = 0;
    test_process::wait_child(pid, "a child that exits at once", &status);
    return pid;
}

// Waits up to ten seconds for the file to hold at least lines lines.
std::string wait_for_lines(const fs::path &file, size_t lines)
{
    std::string text;
    for (int i = 0; i < 1000; ++i, ::usleep(10000)) {
        text = read_text(file);
        if (static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) >= lines)
            break;
    }
    return text;
}

void make_script(const fs::path &file, const std::string &body)
{
    write_text(file, "#!/bin/sh\n" + body + "\n");
    fs::permissions(file, fs::perms::owner_all);
}

// Each run's arguments on one line, each argument ended by "|".
std::string record_arguments(const fs::path &log)
{
    return "for a in \"$@\"; do printf '%s|' \"$a\"; done >>'" + log.string() + "'; echo >>'" + log.string() + "'";
}

// The relaunch starts its process and leaves it, as the ending launcher
// does; a test reaps it (allowing it a few seconds to end) so that no
// child outlives the test that started it.
void reap_started_children()
{
    for (int turn = 0; turn < 500; ++turn) {
        const pid_t pid = ::waitpid(-1, nullptr, WNOHANG);
        if (pid < 0)
            return;
        if (pid == 0)
            ::usleep(10 * 1000);
    }
}

class CodegenRebuild : public CodegenTest {
protected:
    void SetUp() override
    {
        CodegenTest::SetUp();
        if (IsSkipped())
            return;
        kestal_launcher_remember_relaunch_exe(nullptr);
    }
    void TearDown() override
    {
        reap_started_children();
        kestal_launcher_remember_relaunch_exe(nullptr);
        CodegenTest::TearDown();
    }
    // Helper values whose every text holds the characters a shell would
    // act on, in a project folder of the same name.
    RebuildHelperValues odd_values()
    {
        const std::string odd = "-x $HOME `touch " + (dir / "pwned").string() + "` 'q' \"d\" \\ $(id)\nz";
        root = dir / ("root " + odd);
        build = root / "build";
        fs::create_directories(build);
        make_script(dir / "python", record_arguments(dir / "python.log") +
                                        "\n[ \"$2\" = rebuild ] && exit \"$(cat '" + (dir / "rebuild_status").string() +
                                        "' 2>/dev/null || echo 0)\"; exit 0");
        make_script(build / ("velmorant " + odd), record_arguments(dir / "program.log") + "; pwd -P >>'" +
                                                      (dir / "program.log").string() + "'");
        write_text(root / "generated/title_dispatch.c", "/* marker */\n");
        RebuildHelperValues v;
        v.parent_pid = finished_pid();
        v.python = (dir / "python").string();
        v.cli = (root / "velmorant/velmorant_cli.py").string();
        v.root = root.string();
        v.config = (root / ("game " + odd + ".toml")).string();
        v.build_dir = build.string();
        v.target = "velmorant";
        v.exe_base = "velmorant " + odd;
        v.exe = (build / ("velmorant " + odd)).string();
        v.title = "Title " + odd;
        v.gen_marker = (root / "generated/title_dispatch.c").string();
        v.log = (dir / "helper.log").string();
        return v;
    }
    // Runs the script (not detached); its exit code.
    int run_helper(const RebuildHelperValues &v)
    {
        write_text(dir / "helper.sh", rebuild_helper_script(v));
        int code = -1;
        EXPECT_TRUE(codegen_run_wait({"/bin/sh", (dir / "helper.sh").string()}, &code));
        return code;
    }
    fs::path root, build;
};

TEST_F(CodegenRebuild, TheHelperPassesEveryValueAsOneWord)
{
    const RebuildHelperValues v = odd_values();
    ASSERT_EQ(run_helper(v), 0) << read_text(dir / "helper.log");
    const std::string expected_python = v.cli + "|ensure-toolchain|--project-root|" + v.root + "|\n" + v.cli +
                                        "|rebuild|--project-root|" + v.root + "|--config|" + v.config +
                                        "|--build-dir|" + v.build_dir + "|--target|velmorant|--exe-basename|" +
                                        v.exe_base + "|--no-pgo|--prune-after|build-intermediates|\n";
    EXPECT_EQ(read_text(dir / "python.log"), expected_python);
    // Started in its own folder, where a run leaves its reports.
    EXPECT_EQ(read_text(dir / "program.log"),
              "--launcher|\n" + fs::canonical(fs::path(v.exe).parent_path()).string() + "\n");
    EXPECT_FALSE(fs::exists(dir / "pwned"));
    const std::string log = read_text(dir / "helper.log");
    EXPECT_NE(log.find("Waiting for " + v.title + " to exit..."), std::string::npos) << log;
    EXPECT_NE(log.find("Starting " + v.title + "..."), std::string::npos) << log;
    // The title is no DISPLAY, which would replace the X display of the
    // programs the helper starts.
    EXPECT_EQ(rebuild_helper_script(v).find("DISPLAY="), std::string::npos);
}

// A failed build relaunches nothing: its note goes beside the program,
// which the old program shows (and ends with 1).
TEST_F(CodegenRebuild, AFailedBuildIsToldByTheOldProgramWithoutARelaunch)
{
    const RebuildHelperValues v = odd_values();
    write_text(dir / "rebuild_status", "1\n");
    EXPECT_EQ(run_helper(v), 1);
    EXPECT_EQ(read_text(dir / "program.log"), "--rebuild-failed|\n" + fs::canonical(build).string() + "\n");
    const std::string what = "The build of " + v.title + " failed. Fix the errors in the log, then rebuild.";
    EXPECT_NE(read_text(dir / "helper.log").find(what), std::string::npos);
    EXPECT_EQ(read_text(build / kRebuildFailedNote), what + "\n\nThe log of the rebuild: " + v.log + "\n");

    // The next rebuild that works takes the note away.
    fs::remove(dir / "program.log");
    write_text(dir / "rebuild_status", "0\n");
    EXPECT_EQ(run_helper(v), 0);
    EXPECT_FALSE(fs::exists(build / kRebuildFailedNote));
    EXPECT_EQ(read_text(dir / "program.log").rfind("--launcher|", 0), 0u);
}

TEST_F(CodegenRebuild, TheHelperChecksTheMarkerAndStartsThePublishedProgram)
{
    RebuildHelperValues v = odd_values();
    make_script(build / "renamed", record_arguments(dir / "renamed.log"));
    write_text(build / "velmorant_exe_name-velmorant.txt", "renamed\n");
    ASSERT_EQ(run_helper(v), 0);
    EXPECT_EQ(read_text(dir / "renamed.log"), "--launcher|\n");
    EXPECT_FALSE(fs::exists(dir / "program.log"));

    for (const char *name : {"../renamed", "missing"}) {
        fs::remove(dir / "renamed.log");
        write_text(build / "velmorant_exe_name-velmorant.txt", std::string(name) + "\n");
        ASSERT_EQ(run_helper(v), 0) << name;
        EXPECT_FALSE(fs::exists(dir / "renamed.log")) << name;
    }

    fs::remove(dir / "program.log");
    fs::remove(root / "generated/title_dispatch.c");
    EXPECT_EQ(run_helper(v), 1);
    EXPECT_EQ(read_text(dir / "program.log").rfind("--rebuild-failed|", 0), 0u) << "no relaunch, only the note told";
    EXPECT_NE(read_text(dir / "helper.log").find("its generated game code is missing"), std::string::npos);
}

TEST_F(CodegenRebuild, TheHelperWaitsForTheProgramToEnd)
{
    // The program that started the helper is named by its argument (the
    // one that wrote it has ended already).
    RebuildHelperValues v = odd_values();
    const pid_t sleeper = psx::process_start({"sleep", "2"});
    ASSERT_GT(sleeper, 0);
    write_text(dir / "helper.sh", rebuild_helper_script(v));
    const pid_t helper = psx::process_start({"/bin/sh", (dir / "helper.sh").string(), std::to_string(sleeper)});
    ::usleep(500 * 1000);
    EXPECT_FALSE(fs::exists(dir / "python.log")) << "started before the program ended";
    int code = -1;
    EXPECT_TRUE(psx::process_wait(sleeper, 20000, &code)) << "the sleeper did not end within 20 s";
    EXPECT_TRUE(psx::process_wait(helper, 20000, &code));
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(fs::exists(dir / "program.log"));
}

// ---- The rebuild callback ----

class CodegenRebuildCallback : public CodegenRebuild {
protected:
    void SetUp() override
    {
        CodegenRebuild::SetUp();
        if (IsSkipped())
            return;
        write_text(project() / "velmorant/velmorant_cli.py", "# generator\n");
        codegen_copy(g_codegen.cli_path, (project() / "velmorant/velmorant_cli.py").c_str());
        codegen_copy(g_codegen.game_toml, (project() / "game.toml").c_str());
        codegen_copy(g_codegen.build_dir, (project() / "build").c_str());
        codegen_copy(g_codegen.exe_path, (project() / "build/velmorant").c_str());
        codegen_copy(g_codegen.exe_basename, "velmorant");
        codegen_copy(g_codegen.cmake_target, "velmorant");
        codegen_copy(g_codegen.display, "Test Title");
        make_script(dir / "python", "exit 0");
        ::setenv("QUENLET_PYTHON", (dir / "python").c_str(), 1);
        config.build_target = config.exe_basename = "velmorant";
        g_codegen.cfg = &config;
        g_codegen.ready = true;
    }
    int rebuild(int pgo, const char *disc, std::string *error = nullptr)
    {
        char out[512] = "", err[256] = "";
        const int ok = host_rebuild_game_ex(disc, pgo, out, sizeof out, err, sizeof err, nullptr, nullptr);
        if (error)
            *error = err;
        helper_out = out;
        return ok;
    }
    std::string helper_out;
    CodegenHostConfig config{};
};

TEST_F(CodegenRebuildCallback, RefusalsLeaveNoHelper)
{
    struct Case {
        const char *name;
        bool ready;
        const char *build_dir;
        int pgo;
        const char *disc;
        const char *message;
    } cases[] = {
        {"not ready", false, "build", 0, "", "CMake build environment is not available."},
        {"no build folder", true, "", 0, "", "CMake build environment is not available."},
        {"PGO without generated sources", true, "build", 1, "disc.cue",
         "Generated game C is missing \u2014 finish Generate & rebuild in the setup wizard first."},
    };
    for (const Case &c : cases) {
        g_codegen.ready = c.ready;
        codegen_join(g_codegen.build_dir, project().c_str(), c.build_dir);
        if (!*c.build_dir)
            g_codegen.build_dir[0] = '\0';
        g_codegen.relaunch_is_helper = true;
        std::string error;
        EXPECT_EQ(rebuild(c.pgo, (dir / c.disc).c_str(), &error), 0) << c.name;
        EXPECT_EQ(error, c.message) << c.name;
        EXPECT_FALSE(g_codegen.relaunch_is_helper) << c.name;
        EXPECT_FALSE(fs::exists(project() / "build")) << c.name;
    }
    write_text(project() / "generated/title_dispatch.c", "/* marker */\n");
    g_codegen.ready = true;
    codegen_join(g_codegen.build_dir, project().c_str(), "build");
    std::string error;
    for (const char *disc : {"", "missing.cue"}) {
        EXPECT_EQ(rebuild(1, *disc ? (dir / disc).c_str() : "", &error), 0) << disc;
        EXPECT_EQ(error, "Select a playable disc image before optimizing FMV.") << disc;
        EXPECT_FALSE(fs::exists(project() / "build")) << disc;
    }
}

TEST_F(CodegenRebuildCallback, TheHelperIsWrittenWholeIntoTheBuildFolder)
{
    ASSERT_EQ(rebuild(0, ""), 1);
    const fs::path helper = project() / "build" / kRebuildHelperName;
    EXPECT_EQ(helper_out, helper.string());
    EXPECT_TRUE(g_codegen.relaunch_is_helper);
    const std::string script = read_text(helper);
    EXPECT_EQ(script.rfind("#!/bin/sh\n", 0), 0u);
    EXPECT_NE(script.find("ROOT='" + project().string() + "'\n"), std::string::npos);
    EXPECT_NE(script.find("PARENT_PID='" + std::to_string(::getpid()) + "'\n"), std::string::npos);
    EXPECT_NE(script.find("--no-pgo --prune-after build-intermediates"), std::string::npos);
    EXPECT_NE(script.find("GEN_MARKER='" + (project() / "generated/title_dispatch.c").string() + "'"),
              std::string::npos);
    int entries = 0;
    for (const auto &entry : fs::directory_iterator(project() / "build"))
        entries += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(entries, 1) << "no temporary file is left";

    // The profile-guided variant trains on the disc.
    write_text(project() / "generated/title_dispatch.c", "/* marker */\n");
    write_text(dir / "disc.cue", "cue");
    ASSERT_EQ(rebuild(1, (dir / "disc.cue").c_str()), 1);
    const std::string pgo = read_text(helper);
    EXPECT_NE(pgo.find("DISC='" + (dir / "disc.cue").string() + "'"), std::string::npos);
    EXPECT_NE(pgo.find("--force-pgo --pgo-video"), std::string::npos);
}

// ---- The relaunch ----

TEST_F(CodegenRebuildCallback, WithoutARelaunchPathTheProcessMustExitWithOne)
{
    EXPECT_EQ(codegen_relaunch("disc.cue"), 1);
}

TEST_F(CodegenRebuildCallback, TheRelaunchStartsTheHelperAndSavesTheChoice)
{
    fs::create_directories(project() / "build");
    make_script(dir / "helper.sh", "echo \"$0 $1\" >'" + (dir / "started").string() + "'; pwd -P >>'" +
                                       (dir / "started").string() + "'");
    kestal_launcher_remember_relaunch_exe((dir / "helper.sh").c_str());
    g_codegen.relaunch_is_helper = true;
    write_text(dir / "retail.rom", "rom");
    codegen_copy(g_codegen.wizard_bios, (dir / "retail.rom").c_str());
    ASSERT_EQ(codegen_relaunch("/discs/game.cue"), 0);
    const std::string started = wait_for_lines(dir / "started", 2);
    EXPECT_EQ(started.rfind((dir / "helper.sh").string() + " " + std::to_string(::getpid()) + "\n", 0), 0u)
        << "the helper waits for this process: " << started;
    EXPECT_NE(started.find(fs::canonical(project()).string()), std::string::npos) << started;
    for (const fs::path &folder : {project() / "build", fs::current_path(), project()}) {
        EXPECT_EQ(read_text(folder / "disc.cfg"), "/discs/game.cue\n") << folder;
        EXPECT_EQ(read_text(folder / "bios.cfg"), (dir / "retail.rom").string() + "\n") << folder;
    }
}

TEST_F(CodegenRebuildCallback, AnExplicitOpenBiosRemovesEveryBiosSidecar)
{
    fs::create_directories(project() / "build");
    for (const fs::path &folder : {project() / "build", fs::current_path(), project()})
        write_text(folder / "bios.cfg", "/old.rom\n");
    make_script(dir / "program", record_arguments(dir / "started"));
    kestal_launcher_remember_relaunch_exe((dir / "program").c_str());
    g_codegen.wizard_bios_explicit = true;
    ASSERT_EQ(codegen_relaunch(""), 0);
    EXPECT_EQ(wait_for_lines(dir / "started", 1), "--launcher|\n");
    for (const fs::path &folder : {project() / "build", fs::current_path(), project()}) {
        EXPECT_FALSE(fs::exists(folder / "bios.cfg")) << folder;
        EXPECT_FALSE(fs::exists(folder / "disc.cfg")) << folder;
    }
}

TEST_F(CodegenRebuildCallback, AProgramThatCannotStartEndsTheProcessWithOne)
{
    kestal_launcher_remember_relaunch_exe((dir / "no-such-program").c_str());
    EXPECT_EQ(codegen_relaunch(""), 1);
}

} // namespace
