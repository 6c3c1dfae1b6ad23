// The bootstrap worker: the capture path from the environment and its
// files, the history, the blocklist, the toolchain and compiler note, the
// tier's command and whether autocompile ends up configured.
#include "autocompile_fixture.h"

#include "overlay/autocompile/overlay_bootstrap.h"
#include "overlay/capture/capture_internal.h"
#include "overlay/shard/shard_loader.h"
#include "platform/process.h"
#include "psx_cpu.h"

#include <fcntl.h>
#include <unistd.h>

#include <map>
#include <stdexcept>
#include <string>

namespace {

using test_support::AutocompileTest;
namespace fs = std::filesystem;

// Gives the bootstrap a folder for the executable and a separate one for the project, so that a
// path in a result shows which of them it was resolved from.
class BootstrapTest : public AutocompileTest {
protected:
    // The folder "a" between the two is an ancestor of the program but not of the project, which
    // lets a test place a settings file on that search path alone.
    fs::path exe;     // the executable's folder, two below the scratch folder
    fs::path project; // the project root
    // What the last run() printed to stdout.
    std::string out;

    void SetUp() override
    {
        AutocompileTest::SetUp();
        exe = dir / "a" / "b";
        project = dir / "project";
        fs::create_directories(exe);
        fs::create_directories(project);
        // Unsets the variables the bootstrap reads, as values from the developer's own shell would
        // steer the results.
        for (const char *name : {"PSX_OVERLAY_CAPTURES", "PSX_OVERLAY_CAPTURE_ROOT", "PSX_OVERLAY_AUTOCOMPILE_CMD",
                                 "PSX_OVERLAY_AUTOCOMPILE_OFF", "PSX_OVERLAY_AUTOCOMPILE_CWD", "PSX_OVERLAY_BACKEND",
                                 "PSX_OVERLAY_ALLOW_STALE_TOOLCHAIN"})
            env.set(name, nullptr);
    }

    // The smallest request: no command, no backend, no history and no blocklist. Tests set on the
    // copy only what they are about.
    PsxOverlayBootstrap request() const
    {
        PsxOverlayBootstrap r;
        r.exe_dir = exe;
        r.project_root = project;
        r.game_id = "SLUS_000.01";
        return r;
    }

    void run(const PsxOverlayBootstrap &r)
    {
        testing::internal::CaptureStdout();
        overlay_bootstrap_run(r);
        out = testing::internal::GetCapturedStdout();
    }

    fs::path resolve() const { return resolve_overlay_capture_path(exe, project, "GAME"); }

    // A toolkit beside the executable whose interpreter exists.
    void stage_toolchain(const std::string &header)
    {
        const fs::path interpreter = exe / "overlay_toolchain" / "python" / "bin" / "python3";
        test_files::write_text(interpreter, "");
        fs::permissions(interpreter, fs::perms::owner_all);
        test_files::write_text(exe / "overlay_toolchain" / "include" / "overlay_codegen_hash.h", header);
    }
};

// The variables and files present in one case, and the capture path that must come out of them.
struct EnvFileCase {
    const char *name;
    const char *captures; // the variables, null: unset
    const char *root;
    std::map<std::string, std::string> files; // under the scratch folder
    std::string expected;                      // under the scratch folder
};

TEST_F(BootstrapTest, CapturePathFromTheEnvironmentAndItsFiles)
{
    // The environment is asked first, then the project's files, the program's folder and its
    // ancestors. A relative value from a variable starts at the project root, one from a file at
    // the folder of that file: caps/c.json in a/.velmorant.env gives a/caps/c.json. A root value
    // gets the game's name and the file name appended. Within a file the last assignment counts,
    // and an empty one sends the search on to the next file.
    const EnvFileCase cases[] = {
        {"default", nullptr, nullptr, {}, "a/b/overlay_captures.json"},
        {"relative variable", "caps/c.json", nullptr, {}, "project/caps/c.json"},
        {"root variable", nullptr, "roots", {}, "project/roots/GAME/overlay_captures.json"},
        {"project file", nullptr, nullptr, {{"project/.velmorant.env", "PSX_OVERLAY_CAPTURES=caps/c.json\n"}},
         "project/caps/c.json"},
        {"project .env", nullptr, nullptr, {{"project/.env", "  PSX_OVERLAY_CAPTURES = \"caps/e.json\"  \n"}},
         "project/caps/e.json"},
        {".env beside the program is not read", nullptr, nullptr,
         {{"a/b/.env", "PSX_OVERLAY_CAPTURES=caps/c.json\n"}}, "a/b/overlay_captures.json"},
        {"ancestor file", nullptr, nullptr, {{"a/.velmorant.env", "PSX_OVERLAY_CAPTURES=caps/c.json\n"}},
         "a/caps/c.json"},
        {"program folder before ancestor", nullptr, nullptr,
         {{"a/.velmorant.env", "PSX_OVERLAY_CAPTURES=up.json\n"}, {"a/b/.velmorant.env", "PSX_OVERLAY_CAPTURES=here.json\n"}},
         "a/b/here.json"},
        {"project before program", nullptr, nullptr,
         {{"project/.velmorant.env", "PSX_OVERLAY_CAPTURES=p.json\n"}, {"a/b/.velmorant.env", "PSX_OVERLAY_CAPTURES=b.json\n"}},
         "project/p.json"},
        {"single-quoted root", nullptr, nullptr, {{"a/.velmorant.env", "PSX_OVERLAY_CAPTURE_ROOT='caps'\n"}},
         "a/caps/GAME/overlay_captures.json"},
        {"mismatched quotes stay", nullptr, nullptr, {{"a/.velmorant.env", "PSX_OVERLAY_CAPTURES='caps\"\n"}},
         "a/'caps\""},
        {"comments, other keys, later lines", nullptr, nullptr,
         {{"project/.velmorant.env",
           "# PSX_OVERLAY_CAPTURES=no.json\nPSX_OVERLAY_CAPTURES\nOTHER=1\nPSX_OVERLAY_CAPTURES=first.json\n"
           "\t PSX_OVERLAY_CAPTURES=second.json\r\n"}},
         "project/second.json"},
        {"an empty value reads on", nullptr, nullptr,
         {{"project/.velmorant.env", "PSX_OVERLAY_CAPTURES=\n"}, {"a/b/.velmorant.env", "PSX_OVERLAY_CAPTURES=b.json\n"}},
         "a/b/b.json"},
        {"both variables: captures wins, no file read", "caps/c.json", "roots",
         {{"project/.velmorant.env", "PSX_OVERLAY_CAPTURES=file.json\n"}}, "project/caps/c.json"},
    };
    for (const EnvFileCase &c : cases) {
        // Removes what earlier cases wrote. A case that uses a file in another place needs it
        // listed here, or the file would leak into the cases after it.
        for (const char *f : {"project/.velmorant.env", "project/.env", "a/b/.env", "a/.velmorant.env",
                              "a/b/.velmorant.env"})
            fs::remove(dir / f);
        for (const auto &[file, text] : c.files)
            test_files::write_text(dir / file, text);
        env.set("PSX_OVERLAY_CAPTURES", c.captures).set("PSX_OVERLAY_CAPTURE_ROOT", c.root);
        EXPECT_EQ(resolve(), dir / c.expected) << c.name;
    }
    // The project file of the last case still exists, and the variable has to win over it as well.
    env.set("PSX_OVERLAY_CAPTURES", (dir / "abs.json").c_str());
    EXPECT_EQ(resolve(), dir / "abs.json") << "an absolute value stands";
}

TEST_F(BootstrapTest, CaptureStoreHistoryAndLoaderAreSetUp)
{
    // The dots are resolved in the path's text: x is not created, and the stored path must read
    // caps/c.json.
    env.set("PSX_OVERLAY_CAPTURES", "caps/./x/../c.json");
    PsxOverlayBootstrap r = request();
    r.capture_history = true;
    r.capture_persist_dir = "history/kept";
    run(r);
    const fs::path captures = project / "caps" / "c.json";
    EXPECT_EQ(std::string(g_capture.file.path), captures.string());
    EXPECT_EQ(g_capture.file.enabled, 1);
    EXPECT_NE(out.find("velmorant: additive overlay capture store = " + captures.string() + " (+ .d history)\n"),
              std::string::npos)
        << out;
    // The relative history folder was joined to the project root and created by the run.
    EXPECT_TRUE(fs::is_directory(project / "history" / "kept"));
    EXPECT_EQ(g_capture.history.enabled, 1);
    EXPECT_EQ(std::string(g_capture.history.persist_dir), (project / "history" / "kept").string());
    EXPECT_EQ(overlay_loader_active(), 1);
    EXPECT_EQ(g_capture.autocap.enabled, 0) << "no command, no autocapture";
    EXPECT_EQ(autocompile_configured(), 0);
    EXPECT_EQ(out.find("autocompile enabled"), std::string::npos) << out;
}

TEST_F(BootstrapTest, UnmakeableCaptureFolderFallsBesideTheProgram)
{
    // A plain file where the folder should be makes its creation fail for any user, which taking
    // away permissions would not do for root.
    test_files::write_text(project / "blocker", "a file, not a folder");
    env.set("PSX_OVERLAY_CAPTURES", "blocker/c.json");
    testing::internal::CaptureStderr();
    run(request());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("velmorant: cannot create overlay capture store " + (project / "blocker").string() + ": "),
              std::string::npos)
        << err;
    // The fallback is the default place beside the program, so captures are still kept.
    EXPECT_EQ(std::string(g_capture.file.path), (exe / "overlay_captures.json").string());
}

TEST_F(BootstrapTest, CapturePathTooLongEvenBesideTheProgramIsAnError)
{
    exe = dir.path();
    // Adds names of 100 characters until the path has at least 800. The default capture path lies
    // below this folder, so falling back to it cannot shorten anything.
    while (exe.string().size() < 800)
        exe /= std::string(100, 'e');
    fs::create_directories(exe);
    // The inner catch checks the text and throws again, so that EXPECT_THROW sees the type. The
    // bootstrap is called directly because an exception passing through run() would leave its
    // stdout capture open.
    EXPECT_THROW(
        {
            try {
                overlay_bootstrap_run(request());
            } catch (const std::runtime_error &e) {
                EXPECT_STREQ(e.what(), "overlay capture path exceeds runtime limit");
                throw;
            }
        },
        std::runtime_error);
}

TEST_F(BootstrapTest, BlocklistLineCountsItsEntries)
{
    // Singular for one entry, plural for two, and no line at all for an empty list.
    for (const auto &[block, line] : std::vector<std::pair<std::vector<uint32_t>, std::string>>{
             {{0x80100000}, "seeded with 1 entry\n"}, {{0x80100000, 0x80100040}, "seeded with 2 entries\n"}, {{}, ""}}) {
        // Drops the addresses seeded by the round before and lets the bootstrap set up the loader
        // and the store again.
        overlay_loader_shutdown();
        overlay_capture_reset();
        PsxOverlayBootstrap r = request();
        r.native_block = block;
        run(r);
        EXPECT_EQ(out.find("overlay native blocklist") != std::string::npos, !line.empty()) << out;
        if (!line.empty()) {
            EXPECT_NE(out.find(line), std::string::npos) << out;
        }
        for (uint32_t address : block)
            EXPECT_NE(overlay_native_blocked(address), 0);
    }
}

TEST_F(BootstrapTest, CompilerNoteNamesAnExistingFile)
{
    const fs::path compiler = dir / "bin" / "cc";
    test_files::write_text(compiler, "");
    const fs::path note = dir / "compiler.txt";
    struct Case {
        std::string text;
        std::string named;
    };
    // Only the first line is read, so an empty one gives no name even with a path below it.
    // Trailing blanks and a carriage return are cut off, but a tab stays part of the name and then
    // no such file is found. A path that does not exist gives an empty string as well.
    const Case cases[] = {
        {compiler.string() + "\n", compiler.string()},       {compiler.string() + "\r\n", compiler.string()},
        {compiler.string() + "   \r\n", compiler.string()}, {compiler.string() + "\t\n", ""},
        {"\n" + compiler.string() + "\n", ""},               {(dir / "bin" / "absent").string() + "\n", ""},
    };
    for (const Case &c : cases) {
        test_files::write_text(note, c.text);
        EXPECT_EQ(overlay_compiler_note(note), c.named) << c.text;
    }
    EXPECT_EQ(overlay_compiler_note(dir / "absent.txt"), "");
}

TEST_F(BootstrapTest, NoInterpreterAndNoCommandLeaveAutocompileOff)
{
    PsxOverlayBootstrap r = request();
    r.backend = "gcc";
    run(r);
    EXPECT_EQ(autocompile_configured(), 0);
    EXPECT_EQ(g_capture.autocap.enabled, 0);
    // In the gcc tier the run neither configures a command nor announces one. The tcc tier below
    // depends on the bundled toolkit and therefore says that it is absent.
    EXPECT_EQ(out.find("autocompile enabled"), std::string::npos) << out;
    EXPECT_EQ(overlay_backend_active(), 1);

    // The first run left the loader and the compiler set up, so the second tier starts from a
    // fresh state.
    autocompile_reset();
    overlay_loader_shutdown();
    r.backend = "tcc";
    run(r);
    EXPECT_NE(out.find("velmorant: tcc tier active but no bundled toolchain at " +
                       (exe / "overlay_toolchain").string() + " (overlay gaps -> interpreter)\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(autocompile_configured(), 0);
}

TEST_F(BootstrapTest, AutocompileOffSwitch)
{
    for (const char *value : {"0", "1", "yes", ""}) {
        autocompile_reset();
        overlay_loader_shutdown();
        overlay_capture_reset();
        env.set("PSX_OVERLAY_AUTOCOMPILE_OFF", value);
        PsxOverlayBootstrap r = request();
        // A usable command is given each time, so only the switch can keep autocompile from being
        // configured.
        r.has_gcc_cmd = true;
        r.gcc_cmd = "sh -c true";
        r.backend = "gcc";
        run(r);
        // The first character decides: "" and "0" leave autocompile on, "1" and "yes" turn it off.
        const bool off = value[0] && value[0] != '0';
        EXPECT_EQ(autocompile_configured(), off ? 0 : 1) << value;
        // Autocapture follows the command: without a compiler to feed it stays off.
        EXPECT_EQ(g_capture.autocap.enabled, off ? 0 : 1) << value;
        EXPECT_EQ(out.find("velmorant: overlay autocompile disabled by environment\n") != std::string::npos, off)
            << out;
        if (off)
            continue;
        EXPECT_NE(out.find("velmorant: overlay autocompile enabled (gcc); cache=" + (exe / "cache").string() +
                           "; captures=" + (exe / "overlay_captures.json").string() + "\n"),
                  std::string::npos)
            << out;
        EXPECT_EQ(std::string(g_autocompile.cmd), "sh -c true");
        // The project root is the default working folder, while the cache lies beside the
        // executable.
        EXPECT_EQ(std::string(g_autocompile.cwd), project.string());
        EXPECT_EQ(std::string(g_autocompile.cache_dir), (exe / "cache").string());
    }
}

TEST_F(BootstrapTest, EnvironmentCommandAndWorkingFolderOverride)
{
    // The request has no command of its own and no toolkit is staged, so whatever gets configured
    // comes from these variables.
    env.set("PSX_OVERLAY_AUTOCOMPILE_CMD", "sh -c 'exit 0'").set("PSX_OVERLAY_AUTOCOMPILE_CWD", dir.path().c_str());
    PsxOverlayBootstrap r = request();
    r.backend = "tcc";
    run(r);
    EXPECT_NE(out.find("velmorant: overlay autocompile command overridden by environment\n"), std::string::npos);
    EXPECT_EQ(std::string(g_autocompile.cmd), "sh -c 'exit 0'");
    EXPECT_EQ(std::string(g_autocompile.cwd), dir.path().string());
    EXPECT_NE(out.find("overlay autocompile enabled (tcc)"), std::string::npos) << out;
}

TEST_F(BootstrapTest, BundledToolchainComposesTheCommandOfTheTier)
{
    // The header must carry the hash of this very build, or the toolkit would be refused as stale.
    // The hash is therefore asked from the loader and written as eight hex digits.
    stage_toolchain("#define PSX_OVERLAY_CODEGEN_HASH 0x" + [] {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%08x", overlay_loader_codegen_hash());
        return std::string(hex);
    }() + "u\n");
    PsxOverlayBootstrap r = request();
    r.backend = "tcc";
    run(r);
    const fs::path tk = exe / "overlay_toolchain";
    EXPECT_NE(out.find("velmorant: tcc tier using bundled toolchain (" + tk.string() + ")\n"), std::string::npos)
        << out;
    const std::string cmd = g_autocompile.cmd;
    // Tests how the command begins: interpreter, script, captures and game file, each path in
    // single quotes for the shell. The request names no game file, and game.toml is used.
    EXPECT_EQ(cmd.rfind("'" + (tk / "python/bin/python3").string() + "' '" + (tk / "compile_overlays.py").string() +
                            "' --captures '" + (exe / "overlay_captures.json").string() + "' --game-toml 'game.toml'",
                        0),
              0u)
        << cmd;
    EXPECT_NE(cmd.find(" --compiler tcc --tcc '" + (tk / "tcc/tcc").string() + "'"), std::string::npos) << cmd;
    // The missing generator degrades the command but does not unset it, which is why cmd could be
    // read above.
    ASSERT_NE(autocompile_degraded_reason(), nullptr) << "no generator was staged";
    EXPECT_NE(std::string(autocompile_degraded_reason()).find("--vidazeiler"), std::string::npos);
}

TEST_F(BootstrapTest, StaleToolchainIsNotUsedUnlessAllowed)
{
    stage_toolchain("#define PSX_OVERLAY_CODEGEN_HASH 0x1\n");
    PsxOverlayBootstrap r = request();
    r.backend = "gcc";
    run(r);
    // Refused before any command is composed, and the reason names the stale toolkit. Running it
    // would build shards for a different code generator.
    EXPECT_EQ(autocompile_configured(), 0);
    ASSERT_NE(autocompile_degraded_reason(), nullptr);
    EXPECT_EQ(std::string(autocompile_degraded_reason()).rfind("stale overlay toolchain: ", 0), 0u);

    // The sticky reason of the refused run has to go first, or it would still be found after the
    // second run.
    autocompile_reset();
    overlay_loader_shutdown();
    overlay_capture_reset();
    env.set("PSX_OVERLAY_ALLOW_STALE_TOOLCHAIN", "1");
    run(r);
    EXPECT_EQ(autocompile_configured(), 1) << out;
    // A reason may remain, since the staged toolkit has no generator, but it must not be about
    // staleness.
    EXPECT_EQ(autocompile_degraded_reason() == nullptr ||
                  std::string(autocompile_degraded_reason()).find("stale") == std::string::npos,
              true);
}

// The composed command run by the shell: every path reaches the program as
// one argument, whatever characters it holds.
TEST_F(BootstrapTest, ComposedCommandKeepsEveryPathOneWord)
{
    // Holds a blank, both kinds of quote, a command substitution and backticks. If the shell
    // evaluated the name, touch would create "pwned" in the working folder, which is looked for
    // after the run.
    const fs::path odd = dir / "it's $(touch pwned) \"q\" `x`";
    OverlayToolchain t = overlay_toolchain_paths(odd);
    test_files::write_text(t.interpreter, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done\n");
    fs::permissions(t.interpreter, fs::perms::owner_all);
    t.captures = odd / "caps.json";
    t.compiler = (odd / "gcc").string();
    const char game[] = "my game's.toml";
    t.game_toml_arg = game;
    const std::string command = overlay_build_compile_command(t, "gcc");
    const std::string listing = (dir / "args.txt").string();
    int code = -1;
    const int fd = ::open(listing.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    psx::ProcessStart how;
    how.out = fd;
    // Sets where a stray "pwned" would land, so that the check below looks in the right folder.
    how.folder = dir.path().c_str();
    ASSERT_TRUE(psx::process_wait(psx::process_start({"/bin/sh", "-c", command}, how), 60000, &code))
        << "the command failed or was still running after a minute: " << command;
    ::close(fd);
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(fs::exists(dir / "pwned"));
    // The list begins with the script because the interpreter itself is $0 and not among its
    // arguments. --cps appears only when the runtime is in that mode, so the expected text follows
    // the same flag.
    const std::string expected = t.script.string() + "\n--captures\n" + t.captures.string() + "\n--game-toml\n" +
                                 game + "\n--vidazeiler\n" + t.generator.string() + "\n--runtime-include\n" +
                                 t.include.string() + "\n--project-root\n" + t.folder.string() + "\n--out-dir\n" +
                                 (odd / "cache").string() + "\n" + (g_psx_cps_mode ? "--cps\n" : "") +
                                 "--compiler\ngcc\n--gcc\n" + t.compiler + "\n";
    EXPECT_EQ(test_files::read_text(listing), expected);

    // The checks of the configured command read the same words.
    test_files::write_text(t.generator, "");
    // With the generator and the include folder in place, a degraded reason could only mean that
    // the check took the quoted words apart differently from the shell.
    fs::create_directories(t.include);
    testing::internal::CaptureStdout();
    autocompile_configure(command.c_str(), dir.path().c_str());
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_EQ(autocompile_degraded_reason(), nullptr) << autocompile_degraded_reason();
    EXPECT_NE(said.find("velmorant: overlay autocompile interpreter: " + t.interpreter.string() + "\n"),
              std::string::npos)
        << said;
}

} // namespace
