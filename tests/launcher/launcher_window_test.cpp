// The launcher window through the shipped program, on an X server of the
// test's own: scripted shots and their sizes, the window size kept in
// launcher-window.ini, fitting to forced usable bounds, the smoke limit
// counted in frames, the navigation cursor of LQX_NAV_ALWAYS, the views
// compared with reference images in tests/data/launcher, the disc's covers
// and another guest program's disc picked in the built-in browser, a new
// memory card and a card turned off reaching the game's settings, broken
// assets, a tiny window and a flood of input, a scripted click on PLAY that
// starts the demo in the game window, and a key captured for Cross that the
// next start of the game holds Cross with; VSync turned off in Settings
// reaching the game's settings and its presenter, and Quick save rebound on
// the hotkeys panel saving the next game on the new key; a mod feature
// that needs a folder opening the folder picker when it is enabled.
//
// With VELMORANT_GOLDEN_OUT naming a folder, the shots the reference tests
// take are also copied there (shot_compare.h).
#include "../host/x_demo.h"
#include "demo.h"
#include "devices/sio/memcard.h"
#include "launcher_theme.h"

#include "debug_client.h"
#include "png_decode.h"
#include "program_run.h"
#include "scratch_files.h"
#include "shot_compare.h"
#include "zip_fixture.h"
#include "x_server.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using test_files::read_text;
using test_files::write_text;

constexpr const char *kTitle = "velmorant launcher test";
// The program's folder: long and fixed, so that the ends of the paths the
// launcher shows (elided at their start) are the same on every run.
constexpr const char *kFolder = "launcher-test-program-folder-with-a-name-longer-than-any-elided-path-shown";

class LauncherProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!test_x::XvfbServer::available())
            GTEST_SKIP() << "no Xvfb on this machine";
        display_ = xvfb_.start(1600, 1200);
        ASSERT_FALSE(display_.empty()) << "Xvfb did not start";
        stage();
    }

    // The program with its assets, the open BIOS and the demo's game.toml.
    void stage()
    {
        program_dir_ = dir_ / kFolder;
        fs::create_directories(program_dir_ / "bios");
        test_files::link_or_copy(VELMORANT_PROGRAM, program_dir_ / "velmorant");
        fs::copy(VELMORANT_ASSETS_DIR, program_dir_ / "assets", fs::copy_options::recursive);
        fs::copy_file(VELMORANT_OPENBIOS_IMAGE, program_dir_ / "bios" / "openbios.bin");
        write_text(program_dir_ / "game.toml", std::string("[game]\nname = \"Demo\"\nid = \"VLMT_000.01\"\nexe = '") +
                                                   VELMORANT_DEMO_EXE + "'\ndiscs = ['" + VELMORANT_DEMO_CUE +
                                                   "']\n[vidazeiler]\nseeds = \"s\"\n");
    }

    // Runs the launcher with the script and the environment's entries.
    test_process::Outcome launch(const std::string &script, std::vector<std::string> environment = {})
    {
        environment.insert(environment.end(), {"DISPLAY=" + display_, "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy",
                                               "LQX_SCRIPT=" + script});
        return test_process::run(program_dir_ / "velmorant", {"--launcher", "--window-title", kTitle},
                                 program_dir_, environment);
    }

    fs::path shot(const char *name) const { return dir_ / name; }

    static test_png::Image image(const fs::path &png)
    {
        test_png::Image out;
        EXPECT_TRUE(test_png::decode(png.string(), out)) << png;
        return out;
    }

    fs::path window_ini() const { return program_dir_ / "launcher-window.ini"; }

    test_x::XvfbServer xvfb_;
    std::string display_;
    test_files::ScratchDir dir_;
    fs::path program_dir_;
};

TEST_F(LauncherProgram, AScriptedShotHasTheWindowsSize)
{
    const test_process::Outcome run = launch("wait:3;shot:" + shot("a.png").string() + ";quit");
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.out.find("launcher closed; exiting"), std::string::npos) << run.out;
    // The colour emoji font and the flag sheet lie in the assets beside it.
    EXPECT_NE(run.err.find("[kui] color emoji backend: freetype; flags: bundled sheet\n"), std::string::npos)
        << run.err;
    const test_png::Image a = image(shot("a.png"));
    EXPECT_EQ(a.width, 1100);
    EXPECT_EQ(a.height, 880);
    EXPECT_EQ(read_text(window_ini()), "# Launcher dimensions in logical UI units.\nlogical_width=1100\n"
                                       "logical_height=880\n");
}

TEST_F(LauncherProgram, TheWindowSizeFile)
{
    struct Case {
        std::string file;
        int width, height;
    };
    const Case kCases[] = {
        {"logical_width=1280  \t\nlogical_height=720\n", 1280, 720},
        {"logical_width=199\nlogical_height=720\n", 1100, 880},
        {"logical_width=1280\n", 1100, 880},
        {"logical_width=1280px\nlogical_height=720\n", 1100, 880},
        // A key is read only at the start of a line and right before its "=".
        {" logical_width=1280\nlogical_height = 720\n", 1100, 880},
        // The file is read in pieces of 255 bytes: what a longer line holds
        // past them reads as a line of its own.
        {std::string(255, '#') + "logical_width=1280\nlogical_height=720\n", 1280, 720},
    };
    for (const Case &c : kCases) {
        write_text(window_ini(), c.file);
        const test_process::Outcome run = launch("shot:" + shot("s.png").string() + ";quit");
        EXPECT_EQ(run.code, 0) << run.err;
        const test_png::Image s = image(shot("s.png"));
        EXPECT_EQ(s.width, c.width) << c.file;
        EXPECT_EQ(s.height, c.height) << c.file;
    }
}

TEST_F(LauncherProgram, ANarrowWindowKeepsTheOldFile)
{
    const std::string old = "logical_width=1280\nlogical_height=720\n";
    write_text(window_ini(), old);
    const test_process::Outcome run = launch("size:150x600;wait:2;quit");
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(read_text(window_ini()), old);
}

TEST_F(LauncherProgram, TheWindowFitsForcedUsableBounds)
{
    const test_process::Outcome run =
        launch("wait:1;shot:" + shot("f.png").string() + ";quit", {"LQX_FORCE_USABLE_BOUNDS=1064x464"});
    EXPECT_EQ(run.code, 0) << run.err;
    const test_png::Image f = image(shot("f.png"));
    EXPECT_EQ(f.width, 820);
    EXPECT_EQ(f.height, 400);
}

// Each frame runs one step of the script: a shot per step counts them.
TEST_F(LauncherProgram, TheSmokeLimitClosesAfterThreeFrames)
{
    std::string script;
    for (const char *name : {"0", "1", "2", "3"})
        script += "shot:" + shot(name).string() + ".png;";
    const test_process::Outcome run = launch(script + "wait:100", {"LQX_SMOKE_FRAMES=3", "PSX_LAUNCHER_BOOT_TIMING=1"});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.out.find("launcher closed; exiting"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("kui:first_swap"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("kui:backend_closed"), std::string::npos) << run.err;
    for (const char *name : {"0", "1", "2"})
        EXPECT_TRUE(fs::exists(shot(name).string() + ".png")) << "frame " << name;
    EXPECT_FALSE(fs::exists(shot("3").string() + ".png")) << "no fourth frame";
}

TEST_F(LauncherProgram, WithNavAlwaysTheNavigationCursorShowsFromTheStart)
{
    const LauncherTheme theme = launcher_theme_by_name("psx");
    const float *ring = theme.colour[LT_OUTLINE];
    const auto near_ring = [&](uint32_t rgb) {
        for (int c = 0; c < 3; ++c)
            if (std::abs(int((rgb >> (16 - 8 * c)) & 0xFF) - int(ring[c] * 255.0f + 0.5f)) > 24)
                return false;
        return true;
    };
    // PLAY's focus ring, its left and top edge in a 1100 x 880 window.
    for (const char *always : {"1", "0"}) {
        const test_process::Outcome run =
            launch("wait:3;shot:" + shot("nav.png").string() + ";quit", {std::string("LQX_NAV_ALWAYS=") + always});
        ASSERT_EQ(run.code, 0) << run.err;
        const test_png::Image nav = image(shot("nav.png"));
        ASSERT_EQ(nav.width, 1100);
        const bool shown = *always == '1';
        EXPECT_EQ(near_ring(nav.at(864, 818)), shown) << always << std::hex << " " << nav.at(864, 818);
        EXPECT_EQ(near_ring(nav.at(970, 794)), shown) << always << std::hex << " " << nav.at(970, 794);
    }
}

using test_png::expect_like_reference;

TEST_F(LauncherProgram, TheViewsLookAsTheirReferences)
{
    std::string script;
    const char *const kViews[] = {"dashboard", "settings", "credits"};
    for (const char *width : {"1100", "700"}) {
        script += std::string("size:") + width + "x880;";
        for (const char *view : kViews)
            script += std::string("view:") + view + ";wait:3;shot:" + shot(view).string() + "_" + width + ".png;";
    }
    const test_process::Outcome run = launch(script + "quit");
    ASSERT_EQ(run.code, 0) << run.err;
    for (const char *width : {"1100", "700"})
        for (const char *view : kViews) {
            const std::string name = std::string(view) + "_" + width;
            const fs::path png = dir_ / (name + ".png");
            expect_like_reference(image(png), png, name);
        }
}

// The output of a shell command run with the test's display.
std::string command_output(const std::string &display, const std::string &command)
{
    std::string out;
    if (FILE *p = popen(("DISPLAY=" + display + " " + command).c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p))
            out += buf;
        pclose(p);
    }
    return out;
}

// xdotool with the arguments on the display, given ten seconds; whether it
// succeeded.
bool xdotool(const std::string &display, const std::string &arguments)
{
    return std::system(("DISPLAY=" + display + " timeout 10 xdotool " + arguments + " >/dev/null 2>&1").c_str()) == 0;
}

// The program's end, waiting up to twenty seconds; -1 when it does not end
// (it is then stopped, and the test's output says so).
int exit_code_within(pid_t pid)
{
    int status = 0;
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        usleep(100000);
    }
    std::fprintf(stderr, "the program (pid %d) did not end within 20 s; it is stopped\n", static_cast<int>(pid));
    test_x::stop(pid);
    return -1;
}

TEST_F(LauncherProgram, ARealClickOnSettingsOpensTheSettings)
{
    if (command_output(display_, "command -v xdotool").empty())
        GTEST_SKIP() << "no xdotool on this machine";
    const pid_t pid = test_x::spawn("cd '" + program_dir_.string() + "' && exec env DISPLAY=" + display_ +
                                    " SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy LQX_SCRIPT='wait:3;shot:" +
                                    shot("ready.png").string() + ";wait:300;shot:" + shot("real.png").string() +
                                    ";quit' ./velmorant --launcher >out.txt 2>err.txt");
    const std::string window = command_output(display_, "timeout 20 xdotool search --sync --name 'Launcher'");
    ASSERT_FALSE(window.empty()) << "no launcher window";
    // The click goes once the launcher has drawn its first frames: an X
    // server drops a click on a window not yet shown, which a busy machine
    // can stretch past any fixed pause.
    ASSERT_TRUE(test_process::wait_for_file(shot("ready.png")));
    // Settings stands left of Mods in the header.
    command_output(display_, "xdotool mousemove --window " + window.substr(0, window.find('\n')) + " 904 47 click 1");
    ASSERT_EQ(exit_code_within(pid), 0) << read_text(program_dir_ / "err.txt");
    // The Back button under the pointer is drawn hovered.
    expect_like_reference(image(shot("real.png")), shot("real.png"), "settings_1100", {960, 24, 1082, 70});
}

// The script's commands that type text (SDL's text event holds 31 bytes).
std::string typing(const std::string &text)
{
    std::string commands;
    for (size_t at = 0; at < text.size(); at += 30)
        commands += "text:" + text.substr(at, 30) + ";";
    return commands;
}

// A cover of w x h pixels: squares of two colours, or a band of one.
void write_cover(const fs::path &file, int w, int h, bool squares, uint32_t a, uint32_t b)
{
    std::vector<uint8_t> px;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t c = squares ? ((x / 30 + y / 30) % 2 ? a : b) : (y < h / 3 ? a : b);
            px.insert(px.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
        }
    ASSERT_NE(stbi_write_png(file.c_str(), w, h, 3, px.data(), w * 3), 0) << file;
}

// Where the Dashboard's controls are in a 1100 x 880 window (the
// references show them).
constexpr const char *kNextCover = "382,215";
constexpr const char *kBuiltInBrowseBesideCovers = "223,563";
constexpr const char *kUseSelectedFile = "303,725";
constexpr const char *kCard1Enabled = "581,441";
constexpr const char *kCard2New = "962,592";
constexpr const char *kSaveHere = "303,725";
constexpr const char *kPlayButton = "971,818";
// The Settings view's VSync combo and its "Off" item (1100 x 880).
constexpr const char *kVsyncCombo = "435,484";
constexpr const char *kVsyncOff = "388,534";
// The hotkeys panel's Quick save button in a 1100 x 1200 window.
constexpr const char *kQuickSaveButton = "793,918";

// The demo's covers from the folder named after its serial, stepped through
// with the arrow; then another guest program's disc picked in the built-in
// browser, with its own serial, its failed check and the fallback cover.
TEST_F(LauncherProgram, TheDiscsCoversAndAnotherDiscsChecklist)
{
    const fs::path covers = program_dir_ / "assets/artwork/VLMT-00001";
    fs::create_directories(covers);
    write_cover(covers / "front.png", 150, 210, true, 0xC83C28, 0xFADC5A);
    write_cover(covers / "back.png", 150, 210, false, 0x285AC8, 0x142850);
    const test_process::Outcome run =
        launch("wait:3;shot:" + shot("covers.png").string() + ";click:" + kNextCover + ";wait:2;shot:" +
               shot("back.png").string() + ";click:" + kBuiltInBrowseBesideCovers + ";wait:3;" +
               typing(VELMORANT_OTHER_DISC_CUE) + "wait:2;click:" + kUseSelectedFile + ";wait:4;shot:" +
               shot("other.png").string() + ";quit");
    ASSERT_EQ(run.code, 0) << run.err;
    expect_like_reference(image(shot("covers.png")), shot("covers.png"), "dashboard_covers_1100");
    expect_like_reference(image(shot("back.png")), shot("back.png"), "dashboard_back_cover_1100");
    expect_like_reference(image(shot("other.png")), shot("other.png"), "dashboard_other_disc_1100");
}

// "New" on card 2 writes a blank card the console's card reader takes as
// formatted, and card 1 turned off is off in settings.toml once PLAY has
// started the game.
TEST_F(LauncherProgram, ANewCardAndACardTurnedOffReachTheGame)
{
    const fs::path card = program_dir_ / "new-card.mcd";
    const std::string script = std::string("wait:3;click:") + kCard2New + ";wait:3;" + typing(card.string()) +
                               "wait:2;click:" + kSaveHere + ";wait:3;click:" + kCard1Enabled + ";wait:3;shot:" +
                               shot("cards.png").string() + ";click:" + kPlayButton + ";wait:30";
    const pid_t pid = test_x::spawn("cd '" + program_dir_.string() + "' && exec env DISPLAY=" + display_ +
                                    " SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy LQX_SCRIPT='" + script +
                                    "' ./velmorant --launcher >out.txt 2>err.txt");
    const fs::path settings = program_dir_ / "settings.toml";
    bool saved = false;
    for (int i = 0; i < 300 && !saved; ++i) {
        saved = read_text(settings).find("new-card.mcd") != std::string::npos;
        usleep(100000);
    }
    sleep(1);
    test_x::stop(pid);
    ASSERT_TRUE(saved) << read_text(settings) << read_text(program_dir_ / "err.txt");
    memcard_summary summary{};
    ASSERT_EQ(memcard_summary_path(card.c_str(), &summary), 0);
    EXPECT_TRUE(summary.valid) << "a formatted card";
    EXPECT_EQ(summary.used_blocks, 0u);
    const std::string text = read_text(settings);
    const size_t table = text.find("[memcard]");
    ASSERT_NE(table, std::string::npos) << text;
    EXPECT_NE(text.find("enable1 = false", table), std::string::npos) << text;
    EXPECT_NE(text.find("card2   = \"new-card.mcd\"", table), std::string::npos) << "beside the program: " << text;
    expect_like_reference(image(shot("cards.png")), shot("cards.png"), "dashboard_cards_1100");
}

// PLAY with a mod package installed beside the program commits the
// player's selection through the mod provider (its timed stage succeeded):
// the game then applies the package's guarded write at its entry.
TEST_F(LauncherProgram, PlayCommitsAnEnabledPackageThroughTheModProvider)
{
    constexpr uint32_t kPatchAddress = 0x800117F0u; // loaded zeros after the demo's image
    const std::string exe = read_text(VELMORANT_DEMO_EXE);
    const size_t at = 0x800 + (kPatchAddress - 0x80010000u);
    char stock[9];
    std::snprintf(stock, sizeof stock, "%02x%02x%02x%02x", static_cast<uint8_t>(exe[at]),
                  static_cast<uint8_t>(exe[at + 1]), static_cast<uint8_t>(exe[at + 2]),
                  static_cast<uint8_t>(exe[at + 3]));
    write_text(program_dir_ / "mods" / "installed" / "play" / "1.0.0" / "manifest.toml",
               std::string("format_version = 11\nid = \"play\"\nversion = \"1.0.0\"\nname = \"play\"\n"
                           "[[target]]\ngame_id = \"*\"\n[[feature]]\nid = \"main\"\nname = \"main\"\n"
                           "default_enabled = true\n[[patch]]\nfeature = \"main\"\ntarget = \"main_exe\"\n"
                           "address = ") +
                   std::to_string(kPatchAddress) + "\nexpected = \"" + stock + "\"\nreplace = \"deadbeef\"\n");
    const int port = test_debug::free_port();
    ASSERT_GT(port, 0);
    const std::string script = std::string("wait:3;click:") + kPlayButton + ";wait:30";
    const pid_t pid = test_x::spawn("cd '" + program_dir_.string() + "' && exec env DISPLAY=" + display_ +
                                    " SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy PSX_DEBUG_SERVER=1 LQX_SCRIPT='" +
                                    script + "' ./velmorant --launcher --debug-port " + std::to_string(port) +
                                    " >out.txt 2>err.txt");
    const auto printed = [&](const char *line) {
        return read_text(program_dir_ / "out.txt").find(line) != std::string::npos;
    };
    bool ready = false;
    for (int i = 0; i < 300 && !ready; ++i) {
        ready = printed("velmorant: applied mod plan ") && printed("velmorant: debug server LISTENING");
        usleep(100000);
    }
    const std::string timings = ready ? test_debug::round_trip(port, "{\"cmd\":\"host_launch_timings\"}\n") : "";
    test_x::stop(pid);
    ASSERT_TRUE(ready) << read_text(program_dir_ / "out.txt") << read_text(program_dir_ / "err.txt");
    const size_t stage = timings.find("\"stage\":\"provider_commit\"");
    ASSERT_NE(stage, std::string::npos) << timings;
    EXPECT_EQ(timings.compare(timings.find("\"ok\":", stage), 6, "\"ok\":1"), 0) << timings;
}

// Two packages installed beside the program, as the Mods page shows them.
void install_mods_page_packages(const fs::path &program_dir)
{
    const auto package = [&](const std::string &id, const std::string &name, const std::string &tables) {
        write_text(program_dir / "mods" / "installed" / id / "1.0.0" / "manifest.toml",
                   "format_version = 11\nid = \"" + id + "\"\nversion = \"1.0.0\"\nname = \"" + name +
                       "\"\nauthor = \"Ann\"\ndescription = \"" + name +
                       " for the demo.\"\n[[target]]\ngame_id = \"*\"\n" + tables);
    };
    package("wide", "Wide view",
            "[[feature]]\nid = \"wide\"\nname = \"Wider field\"\ndescription = \"Shows more at the sides.\"\n"
            "default_enabled = true\n[[option]]\nfeature = \"wide\"\nid = \"amount\"\nlabel = \"Amount\"\n"
            "type = \"integer\"\nmin = 0\nmax = 100\ndefault = 50\n");
    package("tunes", "Tunes", "[[feature]]\nid = \"music\"\nname = \"New music\"\ngroup = \"Sound\"\n"
                              "default_enabled = false\n");
}

// The Mods page lists the packages the mod provider finds beside the
// program, with their features.
TEST_F(LauncherProgram, TheModsPageShowsTheInstalledPackages)
{
    install_mods_page_packages(program_dir_);
    const test_process::Outcome run =
        launch("view:mods;wait:5;shot:" + shot("mods_packages_1100.png").string() + ";quit");
    ASSERT_EQ(run.code, 0) << run.err;
    expect_like_reference(image(shot("mods_packages_1100.png")), shot("mods_packages_1100.png"), "mods_packages_1100");
}

// Where the Mods page's Install button is (1100 x 880).
constexpr const char *kInstallPackage = "89,214";

// A package installed through the built-in browser is listed at once with
// the page's note, selected in state.toml, and PLAY then starts the game.
TEST_F(LauncherProgram, APackageInstalledThroughTheBuiltInBrowserIsListedAndPlayStarts)
{
    const fs::path archive = dir_ / "added.psxmod";
    test_files::write_bytes(archive, test_zip::build({{"manifest.toml",
                                                       "format_version = 11\nid = \"added\"\nversion = \"2.0.0\"\n"
                                                       "name = \"Added pack\"\nauthor = \"Bo\"\n[[target]]\n"
                                                       "game_id = \"*\"\n[[feature]]\nid = \"extra\"\n"
                                                       "name = \"Extra lives\"\ndefault_enabled = false\n"}}));
    const int port = test_debug::free_port();
    ASSERT_GT(port, 0);
    const std::string script = std::string("view:mods;wait:5;click:") + kInstallPackage + ";wait:5;" +
                               typing(archive.string()) + "wait:3;click:" + kUseSelectedFile + ";wait:8;shot:" +
                               shot("mods_installed_1100.png").string() + ";click:" + kPlayButton + ";wait:30";
    const pid_t pid = test_x::spawn("cd '" + program_dir_.string() + "' && exec env DISPLAY=" + display_ +
                                    " SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy PSX_DEBUG_SERVER=1 LQX_SCRIPT='" +
                                    script + "' ./velmorant --launcher --debug-port " + std::to_string(port) +
                                    " >out.txt 2>err.txt");
    bool started = false;
    for (int i = 0; i < 300 && !started; ++i) {
        started = read_text(program_dir_ / "out.txt").find("velmorant: debug server LISTENING") != std::string::npos;
        usleep(100000);
    }
    test_x::stop(pid);
    ASSERT_TRUE(started) << read_text(program_dir_ / "out.txt") << read_text(program_dir_ / "err.txt");
    EXPECT_TRUE(fs::exists(program_dir_ / "mods" / "installed" / "added" / "2.0.0" / "manifest.toml"));
    EXPECT_NE(read_text(program_dir_ / "mods" / "state.toml").find("2.0.0"), std::string::npos)
        << read_text(program_dir_ / "mods" / "state.toml");
    expect_like_reference(image(shot("mods_installed_1100.png")), shot("mods_installed_1100.png"),
                          "mods_installed_1100");
}

// Where the only feature's checkbox is on the Mods page, and the folder
// picker's "Use this folder" button and folder field (1100 x 880).
constexpr const char *kFirstFeatureEnabled = "65,338";
constexpr const char *kUseThisFolder = "303,691";
constexpr test_png::Rect kPickerFolderField{273, 272, 773, 306};

// Enabling a feature that needs a folder the player has not chosen opens
// the built-in folder picker at once, titled with the folder's label; the
// folder taken there is verified and shown under Files. The picker opens
// in the disc's folder, whose path (shown in its field) is the build's.
TEST_F(LauncherProgram, EnablingAFeatureThatNeedsAFolderOpensTheFolderPicker)
{
    write_text(program_dir_ / "mods" / "installed" / "hd" / "1.0.0" / "manifest.toml",
               "format_version = 11\nid = \"hd\"\nversion = \"1.0.0\"\nname = \"Sharp pack\"\n"
               "author = \"Ann\"\n[[target]]\ngame_id = \"*\"\n[[feature]]\nid = \"sharp\"\n"
               "name = \"Sharper textures\"\ndefault_enabled = false\n[[resource]]\nfeature = \"sharp\"\n"
               "id = \"textures\"\nlabel = \"Texture folder\"\ndescription = \"The folder of the pack.\"\n"
               "format = \"folder\"\nrequired = true\n");
    const test_process::Outcome run =
        launch("view:mods;wait:5;shot:" + shot("mods_resource_1100.png").string() + ";click:" + kFirstFeatureEnabled +
               ";wait:5;shot:" + shot("mods_resource_picker_1100.png").string() + ";click:" + kUseThisFolder +
               ";wait:5;shot:" + shot("mods_resource_chosen_1100.png").string() + ";quit");
    ASSERT_EQ(run.code, 0) << run.err;
    expect_like_reference(image(shot("mods_resource_1100.png")), shot("mods_resource_1100.png"), "mods_resource_1100");
    expect_like_reference(image(shot("mods_resource_picker_1100.png")), shot("mods_resource_picker_1100.png"),
                          "mods_resource_picker_1100", kPickerFolderField);
    expect_like_reference(image(shot("mods_resource_chosen_1100.png")), shot("mods_resource_chosen_1100.png"),
                          "mods_resource_chosen_1100");
}

// The first bytes of a file, the rest cut off.
void cut(const fs::path &file, size_t bytes)
{
    std::string data = read_text(file);
    data.resize(std::min(bytes, data.size()));
    write_text(file, data);
}

// The window's pixels as the X server holds them.
test_png::Image window_image(const std::string &display_name, Window window)
{
    test_png::Image out;
    Display *display = XOpenDisplay(display_name.c_str());
    XWindowAttributes a{};
    if (!display || !XGetWindowAttributes(display, window, &a)) {
        if (display)
            XCloseDisplay(display);
        return out;
    }
    if (XImage *x = XGetImage(display, window, 0, 0, a.width, a.height, AllPlanes, ZPixmap)) {
        out.width = a.width;
        out.height = a.height;
        for (int y = 0; y < a.height; ++y)
            for (int px = 0; px < a.width; ++px) {
                const unsigned long v = XGetPixel(x, px, y);
                out.rgb.insert(out.rgb.end(), {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
            }
        XDestroyImage(x);
    }
    XCloseDisplay(display);
    return out;
}

// The same on a connection of its own to the named display.
void request_close(const std::string &display_name, Window window)
{
    Display *display = XOpenDisplay(display_name.c_str());
    if (!display)
        return;
    test_x::request_window_close(display, window);
    XCloseDisplay(display);
}


// The main font gone, another font that is no font and one cut short,
// pictures that are garbage, empty, cut short or claim a huge size: the
// launcher draws with ImGui's own font and without those pictures, takes a
// window shrunk to 120 x 80 and a flood of input, and closes when asked.
TEST_F(LauncherProgram, BrokenAssetsATinyWindowAndAnEventFloodNeitherCrashNorStall)
{
    if (command_output(display_, "command -v xdotool").empty())
        GTEST_SKIP() << "no xdotool on this machine";
    const fs::path fonts = program_dir_ / "assets/fonts", pictures = program_dir_ / "assets/img";
    fs::remove(fonts / "LatoLatin-Regular.ttf");
    write_text(fonts / "NotoSansJP-Subset.ttf", "no font at all");
    cut(fonts / "NotoSansSymbols2-Regular.ttf", 20000);
    write_text(pictures / "pad.tga", "garbage");
    write_text(pictures / "memcard.tga", "");
    cut(pictures / "brand_psx.tga", 40);
    // A TGA header claiming 60000 x 60000 pixels of 32 bits, and no pixels.
    write_text(pictures / "verdict_ok.tga", std::string("\0\0\2\0\0\0\0\0\0\0\0\0\x60\xEA\x60\xEA\x20\x08", 18));
    const pid_t pid = test_x::spawn("cd '" + program_dir_.string() + "' && exec env DISPLAY=" + display_ +
                                    " SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy LQX_SCRIPT='wait:3;size:120x80;wait:3;"
                                    "shot:" + shot("tiny.png").string() + ";size:1100x880;wait:1000000'"
                                    " ./velmorant --launcher >out.txt 2>err.txt");
    const std::string found = command_output(display_, "timeout 20 xdotool search --sync --name 'Launcher'");
    ASSERT_FALSE(found.empty()) << "no launcher window";
    const std::string id = found.substr(0, found.find('\n'));
    ASSERT_TRUE(test_process::wait_for_file(shot("tiny.png")));
    std::string flood;
    for (int i = 0; i < 300; ++i)
        flood += " mousemove --window " + id + " " + std::to_string(i * 37 % 1100) + " " +
                 std::to_string(i * 53 % 880) + (i % 3 ? "" : " key x");
    const bool flooded = xdotool(display_, flood + " mousemove --window " + id + " 500 600");
    sleep(1); // the launcher's frames after the last event
    const test_png::Image after = window_image(display_, std::stoul(id));
    request_close(display_, std::stoul(id));
    const int code = exit_code_within(pid);
    ASSERT_TRUE(flooded) << "xdotool did not send the flood";
    ASSERT_EQ(code, 0) << read_text(program_dir_ / "err.txt");
    EXPECT_NE(read_text(program_dir_ / "out.txt").find("launcher closed; exiting"), std::string::npos);
    const test_png::Image tiny = image(shot("tiny.png"));
    EXPECT_EQ(tiny.width, 120);
    EXPECT_EQ(tiny.height, 80);
    ASSERT_EQ(after.width, 1100);
    const int row = after.width * 3;
    ASSERT_NE(stbi_write_png(shot("after.png").c_str(), after.width, after.height, 3, after.rgb.data(), row), 0);
    expect_like_reference(after, shot("after.png"), "dashboard_fallbacks_1100");
}

using test_x::displayed;

// The colour at the middle of the demo's square where it starts, in the
// window titled title (the 320x240 frame fills it), once it is the colour
// given, waiting up to ten seconds; else the last colour seen there (0
// without the window).
uint32_t square_once_it_is(const std::string &display_name, const char *title, uint32_t colour)
{
    uint32_t seen = 0;
    Display *display = XOpenDisplay(display_name.c_str());
    for (int i = 0; display && i < 100; ++i) {
        if (const Window window = test_x::find_window(display, DefaultRootWindow(display), title)) {
            XWindowAttributes a{};
            XGetWindowAttributes(display, window, &a);
            if (XImage *image = XGetImage(display, window, 0, 0, a.width, a.height, AllPlanes, ZPixmap)) {
                const double middle_x = DEMO_CURSOR_X + DEMO_CURSOR_SIZE / 2 + 0.5;
                const double middle_y = DEMO_CURSOR_Y + DEMO_CURSOR_SIZE / 2 + 0.5;
                seen = static_cast<uint32_t>(XGetPixel(image, static_cast<int>(middle_x * a.width / 320),
                                                       static_cast<int>(middle_y * a.height / 240))) &
                       0xFFFFFFu;
                XDestroyImage(image);
            }
        }
        if (seen == colour)
            break;
        usleep(100000);
    }
    if (display)
        XCloseDisplay(display);
    return seen;
}

// The Controller view captures Cross from a key the X server sends to the
// launcher's window (xdotool presses K); the capture ends in the
// keybinds.ini beside the program, and the next start of the game reads it:
// while K is held in the game's window the demo draws its square magenta.
// The Controller view of player 1 on the keyboard, with Start already on K
// and J as Cross's second key, clicked for real: a right-click on Cross's
// second slot clears J; a click on its primary slot and a press of K put K
// in keybinds.ini, and Cross and Start then read K in the warning colour
// with Cross's tooltip naming Start; the next game holds Cross while K is.
TEST_F(LauncherProgram, AKeyCapturedForCrossHoldsCrossInTheNextGame)
{
    if (command_output(display_, "command -v xdotool").empty())
        GTEST_SKIP() << "no xdotool on this machine";
    const fs::path keybinds_file = program_dir_ / "keybinds.ini";
    write_text(keybinds_file, "[player1]\nstart = K\ncross = X, J\n");
    const pid_t launcher = test_x::spawn("cd '" + program_dir_.string() + "' && exec env DISPLAY=" + display_ +
                                         " SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy"
                                         " LQX_SCRIPT='view:controller;wait:1000000'"
                                         " ./velmorant --launcher >out.txt 2>err.txt");
    const std::string found = command_output(display_, "timeout 20 xdotool search --sync --name 'Launcher'");
    ASSERT_FALSE(found.empty()) << "no launcher window";
    const std::string id = found.substr(0, found.find('\n'));
    // The window once two grabs in a row agree, kept as a PNG file.
    const auto settled_image = [&](const char *name) {
        test_png::Image last, now = window_image(display_, std::stoul(id));
        for (int i = 0; i < 50 && (now.rgb.empty() || now.rgb != last.rgb); ++i) {
            usleep(300000);
            last = std::move(now);
            now = window_image(display_, std::stoul(id));
        }
        stbi_write_png(shot(name).c_str(), now.width, now.height, 3, now.rgb.data(), now.width * 3);
        return now;
    };
    const auto cross_line = [&] {
        const std::string text = read_text(keybinds_file);
        const size_t at = text.find("cross", text.find("[player1]\n"));
        return at == std::string::npos ? std::string() : text.substr(at, text.find('\n', at) - at);
    };
    // Once the launcher has settled, the pointer away from every item; a
    // right-click on Cross's second slot; a click on its primary slot and K.
    settled_image("start.png");
    // A warped pointer reaches SDL only with the relative motion after it.
    // The scripted view change can come after a first picture that holds
    // still, so the shot is taken once the controller view shows.
    xdotool(display_, "mousemove --window " + id + " 1094 874 mousemove_relative 1 1");
    test_png::Image before = settled_image("controller_1100.png");
    for (int i = 0; i < 40 && !test_png::looks_like_reference(before, "controller_1100"); ++i) {
        usleep(300000);
        before = settled_image("controller_1100.png");
    }
    const auto click_at = [&](const char *where, int button) {
        xdotool(display_, "mousemove --window " + id + " " + where);
        settled_image("pointed.png");
        return xdotool(display_, "click " + std::to_string(button));
    };
    click_at("648 350", 3);
    for (int i = 0; i < 50 && cross_line() != "cross     = X"; ++i)
        usleep(100000);
    const std::string after_right_click = cross_line();
    const bool clicked = click_at("539 350", 1);
    // K once, then time for the launcher to write the file: a second K
    // while a busy machine delays the write would land on the view itself.
    // Pressed again only when the first never arrived.
    bool pressed = false;
    for (int attempt = 0; attempt < 3 && cross_line() != "cross     = K"; ++attempt) {
        pressed = xdotool(display_, "windowfocus --sync " + id + " key k") || pressed;
        for (int i = 0; i < 100 && cross_line() != "cross     = K"; ++i)
            usleep(100000);
    }
    const test_png::Image bound = settled_image("controller_bound.png");
    request_close(display_, std::stoul(id));
    const int code = exit_code_within(launcher);
    ASSERT_TRUE(clicked && pressed) << "xdotool did not click or press K in the launcher's window";
    ASSERT_EQ(code, 0) << read_text(program_dir_ / "err.txt");
    EXPECT_EQ(after_right_click, "cross     = X") << "the right-click clears the second key";
    ASSERT_EQ(cross_line(), "cross     = K") << read_text(keybinds_file);
    expect_like_reference(before, shot("controller_1100.png"), "controller_1100");
    expect_like_reference(bound, shot("controller_bound.png"), "controller_bound_1100");

    const pid_t game = test_x::spawn("cd '" + program_dir_.string() + "' && exec env DISPLAY=" + display_ +
                                     " SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy ./velmorant --no-launcher"
                                     " --window-title '" + kTitle + "' >game-out.txt 2>game-err.txt");
    const uint32_t before_k = square_once_it_is(display_, kTitle, displayed(DEMO_CURSOR));
    Display *display = XOpenDisplay(display_.c_str());
    const Window game_window = display ? test_x::find_window(display, DefaultRootWindow(display), kTitle) : 0;
    if (display)
        XCloseDisplay(display);
    const bool held_down = xdotool(display_, "windowfocus --sync " + std::to_string(game_window) + " keydown k");
    const uint32_t held = square_once_it_is(display_, kTitle, displayed(DEMO_CURSOR_CROSS));
    xdotool(display_, "keyup k");
    test_x::stop(game);
    ASSERT_NE(game_window, 0u) << read_text(program_dir_ / "game-err.txt");
    ASSERT_TRUE(held_down) << "xdotool did not press K in the game's window";
    EXPECT_EQ(before_k, displayed(DEMO_CURSOR)) << "the square before K";
    EXPECT_EQ(held, displayed(DEMO_CURSOR_CROSS)) << "Cross held while K is";
}

TEST_F(LauncherProgram, PlayStartsTheDemo)
{
    const fs::path out = program_dir_ / "out.txt", err = program_dir_ / "err.txt";
    const pid_t pid = test_x::spawn("cd '" + program_dir_.string() + "' && exec env DISPLAY=" + display_ +
                                    " SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy LQX_SCRIPT='wait:3;click:971,818;wait:30' "
                                    "./velmorant --launcher --window-title '" + kTitle + "' >out.txt 2>err.txt");
    bool entered = false;
    for (int i = 0; i < 2000 && !entered; ++i) {
        entered = (read_text(out) + read_text(err)).find("demo: drew") != std::string::npos;
        usleep(10000);
    }
    sleep(3);
    Display *display = XOpenDisplay(display_.c_str());
    Window window = display ? test_x::find_window(display, DefaultRootWindow(display), kTitle) : 0;
    uint32_t sky = 0;
    if (window) {
        XWindowAttributes a{};
        XGetWindowAttributes(display, window, &a);
        if (XImage *image = XGetImage(display, window, 0, 0, a.width, a.height, AllPlanes, ZPixmap)) {
            sky = static_cast<uint32_t>(XGetPixel(image, a.width * 10 / 320, a.height * 10 / 240)) & 0xFFFFFFu;
            XDestroyImage(image);
        }
    }
    if (display)
        XCloseDisplay(display);
    test_x::stop(pid);
    ASSERT_TRUE(entered) << read_text(out) << read_text(err);
    EXPECT_NE(window, 0u) << "no game window";
    EXPECT_EQ(sky, displayed(DEMO_SKY)) << "the demo's sky";
    EXPECT_NE(read_text(program_dir_ / "settings.toml").find("disc"), std::string::npos);
    EXPECT_NE(read_text(program_dir_ / "disc.cfg").find("demo.cue"), std::string::npos);
}

// VSync "Off" chosen in the Settings view's combo, then PLAY: the game's
// settings.toml says "immediate", and the presenter, asked for its cadence
// by a change of the window mode (Alt+Return), paces by the wall clock
// alone on a panel of the game's own rate, where vsync on would hand the
// cadence to the driver's vsync.
TEST_F(LauncherProgram, VsyncTurnedOffInSettingsReachesTheGame)
{
    if (command_output(display_, "command -v xdotool").empty())
        GTEST_SKIP() << "no xdotool on this machine";
    const fs::path out = program_dir_ / "out.txt";
    const pid_t pid = test_x::spawn("cd '" + program_dir_.string() + "' && exec env DISPLAY=" + display_ +
                                    " SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy PSX_HOST_REFRESH_HZ=59.94"
                                    " LQX_SCRIPT='view:settings;wait:3;click:" + kVsyncCombo + ";wait:3;click:" +
                                    kVsyncOff + ";wait:3;click:" + kPlayButton + ";wait:30' ./velmorant --launcher"
                                    " --window-title '" + kTitle + "' >out.txt 2>err.txt");
    const auto cadence = [&] {
        const std::string text = read_text(out);
        const size_t at = text.find("velmorant: present cadence: ");
        return at == std::string::npos ? std::string() : text.substr(at, text.find('\n', at) - at);
    };
    bool entered = false;
    for (int i = 0; i < 2000 && !entered; ++i) {
        entered = (read_text(out) + read_text(program_dir_ / "err.txt")).find("demo: drew") != std::string::npos;
        usleep(10000);
    }
    // Alt+Return is sent again until the game's window, once it takes
    // keys, has the presenter report.
    std::string game;
    for (int i = 0; i < 50 && entered && cadence().empty(); ++i) {
        game = command_output(display_, "xdotool search --name '" + std::string(kTitle) + "' 2>/dev/null");
        if (!game.empty()) {
            const std::string id = game.substr(0, game.find('\n'));
            xdotool(display_, "mousemove --window " + id + " 100 100");
            xdotool(display_, "key alt+Return");
        }
        usleep(200000);
    }
    test_x::stop(pid);
    ASSERT_TRUE(entered) << read_text(out) << read_text(program_dir_ / "err.txt");
    ASSERT_FALSE(game.empty()) << "no game window";
    EXPECT_EQ(cadence().rfind("velmorant: present cadence: wall-clock pacer (", 0), 0u) << read_text(out);
    EXPECT_EQ(cadence().find("vsync"), std::string::npos) << cadence();
    EXPECT_NE(read_text(program_dir_ / "settings.toml").find("vsync             = \"immediate\"\n"), std::string::npos)
        << read_text(program_dir_ / "settings.toml");
}

} // namespace

namespace {

// The launcher and then the game in one program folder on an X server of
// the test's own (x_demo.h), with the launcher's assets beside them.
class LauncherThenGame : public test_x::DemoWindowTest {
protected:
    void SetUp() override
    {
        start_server();
        if (IsSkipped())
            return;
        stage_demo();
        std::filesystem::copy(VELMORANT_ASSETS_DIR, dir_ / "assets", std::filesystem::copy_options::recursive);
    }
};

// A click on the hotkeys panel's Quick save, then F2 from xdotool: the
// capture writes QuickSave = F2 to config.ini, and in the game started
// afterwards F2 saves ("Quick saved" at the display's corner). The launcher
// stays until the test, once the capture has taken F2, closes it.
TEST_F(LauncherThenGame, QuickSaveReboundOnTheHotkeysPanelSavesOnTheNewKey)
{
    if (xdotool("version") != 0)
        GTEST_SKIP() << "no xdotool on this machine";
    const pid_t launcher = test_x::spawn("cd '" + dir_.path().string() + "' && exec env DISPLAY=" + display_name_ +
                                         " SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy LQX_SCRIPT='size:1100x1200;"
                                         "view:settings;wait:5;click:" + std::string(kQuickSaveButton) +
                                         ";wait:1000000' ./velmorant --launcher >launcher-out.txt 2>launcher-err.txt");
    const auto rebound = [&] {
        return test_files::read_text(dir_ / "config.ini").find("QuickSave = F2\n") != std::string::npos;
    };
    std::string window;
    ASSERT_TRUE(wait_until([&] {
        window = command_output(display_name_, "xdotool search --name 'Launcher' 2>/dev/null");
        return !window.empty();
    })) << "no launcher window\n"
        << test_files::read_text(dir_ / "launcher-err.txt");
    window = window.substr(0, window.find('\n'));
    // F2 is pressed again until the capture, which the scripted click starts
    // a few frames after the window shows, has taken it.
    const bool taken = wait_until([&] {
        xdotool("windowfocus --sync " + window + " key F2");
        return rebound();
    });
    request_close(display_name_, std::stoul(window));
    const int launcher_end = exit_code_within(launcher);
    ASSERT_TRUE(taken) << test_files::read_text(dir_ / "config.ini");
    ASSERT_EQ(launcher_end, 0) << test_files::read_text(dir_ / "launcher-err.txt");

    launch_demo();
    wait_for_the_frame();
    const Window game = this->window();
    ASSERT_NE(game, 0u) << err();
    ASSERT_EQ(xdotool("mousemove --window " + std::to_string(game) + " 100 100"), 0);
    ASSERT_EQ(xdotool("key F2"), 0);
    EXPECT_TRUE(eventually(game, [](const test_x::Shot &s) {
        return shows_toast(s, "Quick saved", std::max(1, std::min(8, s.h / 480)));
    })) << err();
}

} // namespace
