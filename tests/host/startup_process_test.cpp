// The program started as a process: a copy of it in a scratch folder, so
// that the folder beside the executable (game.toml, bios/, the sidecars)
// is the test's own. Exit codes and the lines the player reads.
#include "debug_client.h"
#include "guest_files.h"
#include "mods/mod_catalog.h"
#include "program_run.h"
#include "scratch_files.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using test_files::write_bytes;
using test_files::write_text;

using test_files::read_text;

std::string quoted(const fs::path &p)
{
    return "'" + p.string() + "'";
}

bool has(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

class StartupProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_files::link_or_copy(VELMORANT_PROGRAM, program_);
        fs::create_directories(dir_ / "bios");
        fs::copy_file(VELMORANT_OPENBIOS_IMAGE, dir_ / "bios" / "openbios.bin");
    }

    // Runs the copy with args in the scratch folder, headless (no message
    // boxes) and with its diagnostics, until it ends or until its output
    // shows until (then it is asked
    // to stop: SIGTERM ends a run with 0; an empty until waits for the end);
    // its exit code, with its output in out_ and err_.
    int run(const std::string &args, const std::string &env = "", const std::string &until = kGuestEntered)
    {
        const std::string cmd = "exec env PSX_HEADLESS=1 PSX_VERBOSE=1 " + env + " " + quoted(program_) + " " + args;
        const test_process::Outcome end = test_process::run("/bin/sh", {"-c", cmd}, dir_.path(), {}, until);
        out_ = end.out;
        err_ = end.err;
        return end.code;
    }

    static constexpr const char *kGuestEntered = "velmorant runtime: executing from PC=0xBFC00000\n";
    static constexpr const char *kDemoDiscBooted = "tty: boot: SYSTEM.CNF: BOOT = cdrom:\\VLMT_000.01;1\n";

    // A game.toml beside the program: the demo's title with the given
    // disc list and extra tables.
    void write_game_toml(const std::string &discs, const std::string &extra = "")
    {
        write_text(dir_ / "game.toml", std::string("[game]\nname = \"Demo\"\nid = \"VLMT_000.01\"\nexe = '") +
                                           VELMORANT_DEMO_EXE + "'\n" + discs + "\n[vidazeiler]\nseeds = \"s\"\n" +
                                           extra);
    }
    std::string demo_discs() const { return std::string("discs = ['") + VELMORANT_DEMO_CUE + "']"; }

    test_files::ScratchDir dir_;
    fs::path program_ = dir_ / "velmorant";
    std::string out_;
    std::string err_;
};

// The demo runs until it is stopped; a headless run of a title with a frame
// limit ends there, with 0.
constexpr const char *kFrameLimit = "[runtime]\nheadless_frames = 600\n";

TEST_F(StartupProcess, TheDemoRunsHeadlessToItsFrameLimit)
{
    write_game_toml(demo_discs(), kFrameLimit);
    ASSERT_EQ(run("", "", ""), 0) << out_ << err_;
    EXPECT_EQ(err_.rfind("velmorant: main() entered\nvelmorant: execution=ENHANCED identity=", 0), 0u) << err_;
    EXPECT_TRUE(has(out_, "velmorant: loaded game config " + (dir_ / "game.toml").string() +
                              " (Demo, VLMT_000.01)\n"))
        << out_;
    EXPECT_TRUE(has(out_, "velmorant runtime: loading BIOS from " + (dir_ / "bios" / "openbios.bin").string()))
        << out_;
    EXPECT_FALSE(has(err_, "Disc Image")) << "the demo disc carries the title id: " << err_;
    EXPECT_TRUE(has(out_, "velmorant: renderer backend requested: software (headless)\n")) << out_;
    EXPECT_TRUE(has(out_, "velmorant: headless frontend enabled\n")) << out_;
    EXPECT_TRUE(has(out_, kGuestEntered)) << out_;
    EXPECT_TRUE(has(err_, "tty: demo: drew 10 commands, 2 vertical blanks\n")) << err_;
    EXPECT_TRUE(has(err_, "tty: demo: memory card 1 read and written\n")) << "cards beside the program: " << err_;
    EXPECT_EQ(fs::file_size(dir_ / "card1.mcd"), 131072u);
    EXPECT_TRUE(has(out_, "velmorant: headless run ended after 600 frames\n")) << out_;
    EXPECT_FALSE(fs::exists(dir_ / "psx_cps_exit_trace.json")) << "the guest did not end";

    std::ifstream report(dir_ / "psx_last_run_report.json");
    EXPECT_EQ(nlohmann::json::parse(report)["exit_origin"], "headless_frame_limit");
}

// Without mods there is nothing to save, so a folder where no mods folder
// can be made (here a file of that name) does not stop the game.
TEST_F(StartupProcess, WithoutModsAProgramFolderThatCannotHoldModsStillStartsTheGame)
{
    write_game_toml(demo_discs(), kFrameLimit);
    write_text(dir_ / "mods", "not a folder");
    ASSERT_EQ(run("", "", ""), 0) << out_ << err_;
    EXPECT_TRUE(has(out_, "velmorant: headless run ended after 600 frames\n")) << out_;
    EXPECT_FALSE(has(err_, "cannot launch with selected mods")) << err_;
}

// With precise slicing on, the demo's blocks that an event falls inside (or
// its margin before them) run in the interpreter; the demo still reaches its
// frame limit with the lines its result words give, and the run's end
// reports the slices and the interrupts taken inside them.
TEST_F(StartupProcess, TheDemoRunsSlicedToItsFrameLimit)
{
    write_game_toml(demo_discs(), kFrameLimit);
    const std::string key = "velmorant runtime: [slice diag] slice_fired=", taken = "slice_irq_taken=";
    for (const char *env : {"PSX_PRECISE_SLICE=1", "PSX_PRECISE_SLICE=1 PSX_PRECISE_MARGIN=32768"}) {
        ASSERT_EQ(run("", env, ""), 0) << env << out_ << err_;
        EXPECT_TRUE(has(err_, "tty: demo: drew 10 commands, 2 vertical blanks\n")) << env << err_;
        EXPECT_TRUE(has(err_, "tty: demo: memory card 1 read and written\n")) << env << err_;
        EXPECT_TRUE(has(out_, "velmorant: headless run ended after 600 frames\n")) << env << out_;
        const size_t at = out_.find(key);
        ASSERT_NE(at, std::string::npos) << env << out_;
        // Blocks that the vertical blank falls inside are sliced, and the
        // interrupt is taken inside the slice.
        const std::string diag = out_.substr(at);
        EXPECT_GT(std::stoull(diag.substr(key.size())), 0u) << env << diag;
        ASSERT_NE(diag.find(taken), std::string::npos) << diag;
        EXPECT_GT(std::stoull(diag.substr(diag.find(taken) + taken.size())), 0u) << env << diag;
    }
}

// The rollback self-check on the demo with the debug server listening:
// every window it opens over the run passes.
TEST_F(StartupProcess, TheSelfCheckPassesEveryWindowOfTheDemo)
{
    write_game_toml(demo_discs(), "[runtime]\nheadless_frames = 1500\n");
    const std::string env = "PSX_RB_SELFCHECK=1 PSX_RB_SELFCHECK_INTERVAL=120 PSX_RB_SELFCHECK_SPAN=16 "
                            "PSX_DEBUG_SERVER=1";
    const std::string port = std::to_string(test_debug::free_port());
    ASSERT_EQ(run("--debug-port " + port, env, ""), 0) << out_ << err_;
    EXPECT_TRUE(has(out_, "velmorant: debug server LISTENING on 127.0.0.1:" + port + "\n")) << out_;
    EXPECT_TRUE(has(err_, "velmorant: selfcheck enabled interval=120 span=16 fault=0 prime=1 mash=0 ")) << err_;
    size_t windows = 0, passes = 0;
    for (size_t at = err_.find(" snap boundary="); at != std::string::npos; at = err_.find(" snap boundary=", at + 1))
        ++windows;
    for (size_t at = err_.find(" PASS warm-resim"); at != std::string::npos; at = err_.find(" PASS warm-resim", at + 1))
        ++passes;
    EXPECT_GE(passes, 3u) << err_;
    EXPECT_GE(windows, passes);
    EXPECT_LE(windows, passes + 1) << "only the window the run's end cut short goes unreported: " << err_;
    for (const char *bad : {" FAIL ", " DIVERGE ", " COLD ", "aborted", "MISMATCH"})
        EXPECT_FALSE(has(err_, bad)) << bad << err_;
}

// The hidden OpenGL run's environment. In an address-sanitizer build its
// leak check is off: SDL_Quit unloads Mesa's driver, and the allocations
// only the driver's own globals held are then reported as leaks whose
// stacks lie in the unloaded code, with nothing to tell them apart by.
#ifdef __SANITIZE_ADDRESS__
constexpr const char *kHiddenGlEnv = "SDL_VIDEODRIVER=offscreen LSAN_OPTIONS=detect_leaks=0";
#else
constexpr const char *kHiddenGlEnv = "SDL_VIDEODRIVER=offscreen";
#endif

// A headless run that validates the OpenGL renderer draws the demo through
// it on a hidden window (EGL through SDL's offscreen driver, no X server).
TEST_F(StartupProcess, HeadlessOpenGLRunsTheDemoOnAHiddenContext)
{
    write_game_toml(demo_discs(), kFrameLimit);
    ASSERT_EQ(run("--headless-opengl", kHiddenGlEnv, ""), 0) << out_ << err_;
    EXPECT_TRUE(has(out_, "velmorant: renderer backend requested: opengl (hidden context)\n")) << out_;
    EXPECT_TRUE(
        has(out_, "velmorant: hidden OpenGL headless enabled (backend=opengl hidden=1 audio=0 controllers=0)\n"))
        << out_;
    EXPECT_TRUE(has(err_, "tty: demo: memory card 1 read and written\n")) << err_;
    EXPECT_TRUE(has(out_, "velmorant: headless run ended after 600 frames\n")) << out_;
}

// A headless run may validate the OpenGL renderer on a hidden window; when
// no OpenGL window can be made it ends with 1 instead of falling back.
TEST_F(StartupProcess, HeadlessOpenGLWithoutAnOpenGLWindowRefusesToFallBack)
{
    write_game_toml(demo_discs());
    ASSERT_EQ(run("--headless-opengl", "SDL_VIDEODRIVER=dummy", ""), 1) << out_ << err_;
    EXPECT_TRUE(has(out_, "velmorant: renderer backend requested: opengl (hidden context)\n")) << out_;
    EXPECT_TRUE(has(out_, "velmorant: hidden OpenGL window failed: ")) << out_;
    EXPECT_FALSE(has(out_, kGuestEntered)) << out_;
}

TEST_F(StartupProcess, WithoutAnyGameTomlTheBuiltInDefaultsRun)
{
    ASSERT_EQ(run(""), 0) << out_ << err_;
    EXPECT_FALSE(has(out_, "loaded game config")) << out_;
    EXPECT_FALSE(has(out_, "text image guard")) << "no title: no text image to guard: " << out_;
    EXPECT_TRUE(has(out_, kGuestEntered)) << "no disc source: the console boots with an empty drive: " << out_;
}

TEST_F(StartupProcess, AGameTomlThatDoesNotLoadEndsTheRun)
{
    EXPECT_EQ(run("--game missing.toml"), 1);
    EXPECT_TRUE(has(err_, "velmorant: failed to load --game missing.toml: ")) << err_;

    write_game_toml(demo_discs(), "[runtime]\ndebug_port = 70000\n");
    EXPECT_EQ(run(""), 1);
    EXPECT_TRUE(has(err_, "velmorant: failed to load --game " + (dir_ / "game.toml").string() + ": ")) << err_;
    EXPECT_FALSE(has(out_, "loaded game config")) << out_;
}

// A failed rebuild's note beside the program: --rebuild-failed (the helper's
// ask) says it and ends with 1, keeping it; the next start says it once.
TEST_F(StartupProcess, AFailedRebuildIsToldOnAskAndAtTheNextStart)
{
    const std::string note = "The build of T failed.\n\nThe log of the rebuild: /x/log\n";
    write_text(dir_ / "velmorant_last_rebuild_failed.txt", note);
    EXPECT_EQ(run("--rebuild-failed", "", ""), 1);
    EXPECT_TRUE(has(err_, "Rebuild failed: " + note)) << err_;
    EXPECT_TRUE(fs::exists(dir_ / "velmorant_last_rebuild_failed.txt"));

    ASSERT_EQ(run(""), 0) << err_;
    EXPECT_TRUE(has(err_, "Rebuild failed: " + note)) << err_;
    EXPECT_FALSE(fs::exists(dir_ / "velmorant_last_rebuild_failed.txt"));
    ASSERT_EQ(run(""), 0) << err_;
    EXPECT_FALSE(has(err_, "Rebuild failed")) << err_;
}

// A title whose program lies on its disc only (its game.toml written from
// that disc): another title's disc is refused before the game, with 1.
TEST_F(StartupProcess, AnotherTitlesDiscIsRefusedBeforeTheGame)
{
    write_text(dir_ / "game.toml", std::string("[game]\nname = \"Stuck\"\nid = \"STUCK\"\nexe = \"STUCK.EXE\"\n"
                                               "discs = ['") +
                                       VELMORANT_STUCK_CUE + "']\n[vidazeiler]\nseeds = \"s\"\n");
    EXPECT_EQ(run(std::string("--no-launcher --disc ") + quoted(VELMORANT_DEMO_CUE), "", ""), 1) << err_;
    EXPECT_TRUE(has(err_, "Disc Image Not Usable: This is another title's disc: it starts VLMT_000.01, which is not "
                          "the program STUCK.EXE this build was made from."))
        << err_;
    EXPECT_FALSE(has(out_, kGuestEntered)) << "refused before the game";
}

TEST_F(StartupProcess, NoDiscWhileAGameTomlIsKnown)
{
    write_game_toml("");
    EXPECT_EQ(run(""), 1);
    EXPECT_TRUE(has(err_, "velmorant: headless — cannot prompt for 'Select Demo disc image (.cue / .bin / .img / "
                          ".iso / .car / .chd)'.\n  Supply it on the command line:  --disc <path>"))
        << err_;
    EXPECT_TRUE(has(err_, "velmorant: no disc image selected; exiting.\n")) << err_;
}

TEST_F(StartupProcess, ARememberedDiscIsReadWithWindowsLineEnds)
{
    write_game_toml("");
    write_text(dir_ / "disc.cfg", std::string(VELMORANT_DEMO_CUE) + "\r\n");
    EXPECT_EQ(run("", "", kDemoDiscBooted), 0) << out_ << err_;
    EXPECT_TRUE(has(err_, kDemoDiscBooted)) << err_;
}

TEST_F(StartupProcess, AnUnusableDiscOptionNeverFallsBack)
{
    write_game_toml(demo_discs());
    write_text(dir_ / "disc.cfg", std::string(VELMORANT_DEMO_CUE) + "\n");
    EXPECT_EQ(run("--disc missing.cue"), 1) << out_ << err_;
    EXPECT_TRUE(has(err_, "Disc Image Not Found: ")) << err_;
    EXPECT_TRUE(has(err_, "velmorant: no disc image selected; exiting.\n")) << err_;
    EXPECT_FALSE(has(out_, "loading BIOS")) << out_;

    write_text(dir_ / "broken.cue", "FILE \"nothing.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    EXPECT_EQ(run("--disc broken.cue"), 1) << out_ << err_;
    EXPECT_TRUE(has(err_, "Disc Image Not Usable: The cue sheet \"broken.cue\" references files that are not next "
                          "to it: \"nothing.bin\".\n\nSelected path:\n" +
                              (dir_ / "broken.cue").string()))
        << "the check names the missing track file, and never takes the remembered disc: " << err_;
    EXPECT_FALSE(has(out_, kGuestEntered)) << out_;
}

TEST_F(StartupProcess, ABiosTheBuildWasNotCompiledFromIsRefused)
{
    write_game_toml(demo_discs(), "[runtime]\nopenbios = false\n");
    test_files::Bytes other(524288);
    for (size_t i = 0; i < other.size(); ++i)
        other[i] = uint8_t(i * 31 + (i >> 11));
    write_bytes(dir_ / "other.bin", other);
    EXPECT_EQ(run("--bios other.bin"), 1);
    EXPECT_TRUE(has(err_, "BIOS Mismatch: That BIOS (524288 bytes, CRC32 ")) << err_;
    EXPECT_TRUE(has(err_, "This build accepts: (this build ships its own BIOS)")) << err_;

    EXPECT_EQ(run("--bios bios/openbios.bin"), 0) << "the built-in image itself is accepted: " << err_;
}

// A remembered BIOS (bios.cfg) gives way to the built-in one when the title
// allows it and this build runs no other; one named on the command line
// never does (see the bad-input table).
TEST_F(StartupProcess, TheTitleMayLetTheBuiltInBiosStandInForARememberedOne)
{
    write_game_toml(demo_discs());
    write_bytes(dir_ / "short.bin", test_files::Bytes(1000, 7));
    write_text(dir_ / "bios.cfg", "short.bin\n");
    EXPECT_EQ(run(""), 0) << err_;
    EXPECT_TRUE(has(out_, "loading BIOS from " + (dir_ / "bios" / "openbios.bin").string())) << out_;
    EXPECT_EQ(read_text(dir_ / "bios.cfg"), "short.bin\n") << "the player's choice is kept";
}

// The thirteen built-in plugins are registered before the audit runs.
const std::vector<std::string> kBuiltinPlugins = {
    "psx.8mb-ram",         "psx.bezel", "psx.cd-speed",        "psx.crt-filter",          "psx.debug-server",
    "psx.enhanced-audio",  "psx.fast-loading", "psx.hd-textures", "psx.image-filtering", "psx.internal-resolution",
    "psx.pgxp",            "psx.post-processing", "psx.rewind"};

// A manifest whose one feature declares the plugins.
std::string declaring_manifest(const std::vector<std::string> &plugins)
{
    std::string text = "format_version = 11\nid = \"demo.pack\"\nversion = \"1.0.0\"\nname = \"Demo pack\"\n"
                       "[[target]]\ngame_id = \"VLMT_000.01\"\n[[feature]]\nid = \"main\"\nname = \"main\"\n";
    for (const std::string &id : plugins)
        text += "[[plugin]]\nfeature = \"main\"\nid = \"" + id + "\"\n";
    return text;
}

TEST_F(StartupProcess, PluginAudit)
{
    write_game_toml(demo_discs());
    EXPECT_EQ(run("--audit-mod-plugins"), 1);
    EXPECT_TRUE(has(out_, "mod plugin audit: 0 manifest(s), 0 declared id(s), 13 registered id(s)\n")) << out_;
    EXPECT_TRUE(has(out_, "mod plugin audit: FAIL\n")) << out_;
    EXPECT_FALSE(has(out_, "loaded game config")) << "the audit ends the run before game.toml";

    write_text(dir_ / "mods" / "demo.pack" / "1.0.0" / "manifest.toml", declaring_manifest(kBuiltinPlugins));
    write_text(dir_ / "broken" / "manifest.toml", "format_version = 12\n");
    EXPECT_EQ(run("--audit-mod-plugins mods --no-launcher broken"), 0) << out_;
    EXPECT_EQ(out_, "mod plugin audit: 1 manifest(s), 13 declared id(s), 13 registered id(s)\n"
                    "mod plugin audit: PASS\n")
        << "only the roots before the next option are audited";
    std::vector<std::string> without_bezel = kBuiltinPlugins;
    without_bezel.erase(without_bezel.begin() + 1);
    write_text(dir_ / "mods" / "demo.pack" / "1.0.0" / "manifest.toml", declaring_manifest(without_bezel));
    EXPECT_EQ(run("--audit-mod-plugins mods"), 1);
    EXPECT_EQ(out_, "mod plugin audit: 1 manifest(s), 12 declared id(s), 13 registered id(s)\n"
                    "  UNDECLARED (can never run): psx.bezel\n"
                    "mod plugin audit: FAIL\n");
    EXPECT_EQ(run("--audit-mod-plugins broken"), 1);
    EXPECT_TRUE(has(out_, "  manifest error: broken/manifest.toml: ")) << out_;
}

TEST_F(StartupProcess, ABrokenSettingsFileIsSetAsideAndIgnored)
{
    write_game_toml(demo_discs());
    write_text(dir_ / "settings.toml", "[video\nrenderer = \"software\"\n");
    write_text(dir_ / "settings.toml.bad", "an older broken copy\n");
    EXPECT_EQ(run(""), 0) << err_;
    EXPECT_TRUE(has(err_, "Settings file ignored: settings.toml has a TOML syntax error, so ALL settings in it were "
                          "ignored this run (renderer, BIOS/disc paths, everything).\n\nThe broken file was "
                          "preserved as:\n" +
                              (dir_ / "settings.toml.bad.1").string()))
        << err_;
    EXPECT_FALSE(fs::exists(dir_ / "settings.toml"));
    EXPECT_EQ(read_text(dir_ / "settings.toml.bad.1"), "[video\nrenderer = \"software\"\n");
    EXPECT_EQ(read_text(dir_ / "settings.toml.bad"), "an older broken copy\n") << "the old copy is kept";
}

TEST_F(StartupProcess, SettingsChooseTheDiscAndTheCommandLineWins)
{
    write_game_toml("");
    write_text(dir_ / "settings.toml", std::string("[disc]\npath = '") + VELMORANT_DEMO_CUE + "'\n");
    EXPECT_EQ(run("", "", kDemoDiscBooted), 0) << err_;
    EXPECT_TRUE(has(err_, kDemoDiscBooted)) << err_;
    EXPECT_EQ(run("--disc missing.cue"), 1) << "--disc wins over the settings, and alone";
}

TEST_F(StartupProcess, MemoryCardFolderOption)
{
    write_game_toml(demo_discs());
    EXPECT_EQ(run("--memcard-dir 'my cards/slot'"), 0) << err_;
    EXPECT_TRUE(fs::is_directory(dir_ / "my cards" / "slot"));
    EXPECT_TRUE(has(out_, "velmorant: CLI writable-state directory = " + (dir_ / "my cards" / "slot").string() + "\n"))
        << out_;

    write_text(dir_ / "file.txt", "");
    EXPECT_EQ(run("--memcard-dir file.txt/cards"), 1);
    EXPECT_TRUE(has(err_, "velmorant: cannot create --memcard-dir " + (dir_ / "file.txt" / "cards").string() + ": "))
        << err_;
}

// The dithering key of an older build becomes the image-filtering
// feature's choice in the mods' state file at the first start; the next
// start finds the choice stored and changes nothing (its launch commit
// saves the same selections again).
TEST_F(StartupProcess, LegacyVideoSettingsBecomeAFeatureChoiceOnce)
{
    write_game_toml(demo_discs());
    write_text(dir_ / "settings.toml", "[video]\ndithering = \"scaled\"\n");
    write_text(dir_ / "mods" / "bundled" / "psx.enhancement.image-filtering" / "1.0.0" / "manifest.toml",
               "format_version = 11\nid = \"psx.enhancement.image-filtering\"\nversion = \"1.0.0\"\n"
               "name = \"Image filtering\"\n[[target]]\ngame_id = \"*\"\n[[feature]]\nid = \"image-filtering\"\n"
               "name = \"Image filtering\"\ndefault_enabled = false\n[[option]]\nfeature = \"image-filtering\"\n"
               "id = \"dithering\"\nlabel = \"Dithering\"\ntype = \"choice\"\ndefault = \"off\"\n"
               "[[option.choice]]\nvalue = \"off\"\nlabel = \"Off\"\n[[option.choice]]\nvalue = \"native\"\n"
               "label = \"Native\"\n");
    const fs::path state = dir_ / "mods" / "state.toml";
    ASSERT_EQ(run(""), 0) << err_;
    ASSERT_TRUE(fs::exists(state)) << err_;
    const std::string written = read_text(state);
    VelmorantV4::ModPackageManager packages(dir_ / "mods");
    std::string error;
    ASSERT_TRUE(packages.scan(&error)) << error;
    ASSERT_TRUE(packages.load_state(&error)) << error;
    EXPECT_TRUE(packages.feature_enabled("psx.enhancement.image-filtering", "image-filtering")) << written;
    EXPECT_EQ(packages.feature_option_value("psx.enhancement.image-filtering", "image-filtering", "dithering"),
              "native")
        << written;

    ASSERT_EQ(run(""), 0) << err_;
    EXPECT_EQ(read_text(state), written) << "the second start changes nothing";
    EXPECT_FALSE(has(err_, "legacy video settings")) << err_;
}

TEST_F(StartupProcess, GameOptionsAreArmedBesideTheTitle)
{
    write_game_toml(demo_discs());
    write_text(dir_ / "game_options.toml", "[[option]]\nname = \"speed\"\naddr = \"0x80100000\"\nsize = 1\n");
    EXPECT_EQ(run(""), 0) << err_;
    EXPECT_TRUE(has(out_, "velmorant: game options persistence armed (1 field(s)) -> " +
                              (dir_ / "VLMT_00001.options").string() + "\n"))
        << out_;
    EXPECT_FALSE(has(out_ + err_, "velmorant: mods unavailable: ")) << "no mods folder is an empty catalog: " << out_;

    write_text(dir_ / "game_options.toml", "[[option]]\nname = \"speed\"\naddr = \"0x80100000\"\nsize = 4\n");
    EXPECT_EQ(run(""), 0) << err_;
    EXPECT_TRUE(has(err_, "velmorant: game_options.toml ignored: game_options [[option]] 'speed' size must be 1 or 2: 4\n"))
        << err_;
}

// The instruction that gives the demo's first result word (0x801F0000) its
// value: main's first store to offset 0 of a base other than the stack
// pointer; 0 when there is none.
uint32_t demo_magic_store_pc()
{
    using namespace test_support;
    const uint32_t main = elf_symbol(read_file(VELMORANT_DEMO_ELF), "main");
    const ExeFile exe = read_exe_file(VELMORANT_DEMO_EXE);
    constexpr uint32_t kSw = 0x2B, kSp = 29;
    for (uint32_t at = (main & kPhysMask) - exe.load, n = 0; n < 64 && at + 4 <= exe.payload.size(); at += 4, ++n) {
        const uint32_t word = le32(&exe.payload[at]);
        if (word >> 26 == kSw && (word >> 21 & 31) != kSp && (word & 0xFFFF) == 0)
            return main + 4 * n;
    }
    return 0;
}

// The options file a run leaves at its end gives the next run's field its
// value where the demo stores the field's initial value.
TEST_F(StartupProcess, SavedGameOptionsComeBackAtTheirInitialStore)
{
    write_game_toml(demo_discs(), kFrameLimit);
    const uint32_t pc = demo_magic_store_pc();
    ASSERT_NE(pc, 0u);
    char pc_text[16];
    std::snprintf(pc_text, sizeof pc_text, "0x%08X", pc);
    write_text(dir_ / "game_options.toml", std::string("[[option]]\nname = \"magic\"\naddr = \"0x801F0000\"\n"
                                                       "size = 2\ninit_store_pc = \"") + pc_text + "\"\n");
    const fs::path options = dir_ / "VLMT_00001.options";
    ASSERT_EQ(run("", "", ""), 0) << out_ << err_;
    EXPECT_TRUE(has(read_text(options), "\nmagic=17732\n")) << "the low half of the demo's magic: " << read_text(options);

    write_text(options, "format_version=1\nmagic=4660\n");
    ASSERT_EQ(run("", "", ""), 0) << out_ << err_;
    EXPECT_TRUE(has(read_text(options), "\nmagic=4660\n")) << "the saved value came back: " << read_text(options);
    EXPECT_TRUE(has(err_, "tty: demo: drew ")) << err_;
}

// The code generator's instruction sites are read in list order.
TEST_F(StartupProcess, TheFirstBadModInstructionSiteEndsTheRun)
{
    write_game_toml(demo_discs(), "mod_instruction_sites = [\"0x80010002\", \"zz\"]\n");
    EXPECT_EQ(run(""), 1);
    EXPECT_TRUE(has(err_, "mod instruction site must be aligned main RAM")) << err_;
    EXPECT_FALSE(has(err_, "'zz'")) << err_;
}

// A load at start from PSX_LOAD_SLOT: only a numbered slot is staged; a slot
// with no file fails at the first safe point, and the demo runs on.
TEST_F(StartupProcess, PsxLoadSlotStagesALoadAtStart)
{
    write_game_toml(demo_discs());
    for (const std::string bad : {"3x", "12", "-1"}) {
        EXPECT_EQ(run("", "PSX_LOAD_SLOT=" + bad), 0) << err_;
        EXPECT_TRUE(has(out_, "velmorant: PSX_LOAD_SLOT=" + bad + " ignored (expected 0..11)\n")) << out_;
    }
    EXPECT_EQ(run("", "PSX_LOAD_SLOT=11", "tty: demo: drew 10 commands"), 0) << err_;
    EXPECT_TRUE(has(out_, "velmorant: PSX_LOAD_SLOT=11 staged\n")) << out_;
    const fs::path slot = dir_ / "openbios" / "VLMT_000.01" / "state_80010000_slot11.pst"; // the title's own
    EXPECT_TRUE(has(err_, "savestate: LOAD FAILED slot 12: missing (" + slot.string() + ")\n")) << err_;
    EXPECT_TRUE(has(err_, "tty: demo: drew 10 commands")) << "the run went on: " << err_;
}

} // namespace
