// The shipped program run over the command lines and files a player may get
// wrong: a BIOS that is no BIOS image, options without their values or
// unknown to it, discs the built-in BIOS cannot start, and images that hold
// no disc. Each run is headless in a folder of its own beside a copy of the
// program and the demo's title; it must end with the exit code and the
// message that names the real cause, and leave every file the player had
// there as it was. A windowed run shows a disc that cannot start on a
// screen of its own.
#include "disc_fixtures.h"
#include "program_run.h"
#include "x_server.h"
#include "host/session/boot_report.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <fstream>
#include <map>
#include <regex>

namespace {

namespace fs = std::filesystem;
using namespace disc_fixtures;
using test_files::read_text;

constexpr const char *kGuestEntered = "velmorant runtime: executing from PC=0xBFC00000\n";

bool has(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

// The program beside the demo title's game.toml and the built-in BIOS
// image, as the build lays them out.
void lay_out_program(const fs::path &dir)
{
    test_files::link_or_copy(VELMORANT_PROGRAM, dir / "velmorant");
    fs::create_directories(dir / "bios");
    fs::copy_file(VELMORANT_OPENBIOS_IMAGE, dir / "bios" / "openbios.bin");
    write_text(dir / "game.toml", std::string("[game]\nname = \"Demo\"\nid = \"VLMT_000.01\"\nexe = '") +
                                      VELMORANT_DEMO_EXE + "'\ndiscs = ['" + VELMORANT_DEMO_CUE +
                                      "']\n[vidazeiler]\nseeds = \"s\"\n");
}

Bytes file_bytes(const fs::path &p)
{
    return read_bytes(p);
}

// The demo's program with one byte of its code changed: still a PS-X EXE,
// but another program than the one the build was made from.
Bytes another_program()
{
    Bytes exe = file_bytes(VELMORANT_DEMO_EXE);
    exe[0x800 + 8] ^= 0xFF;
    return exe;
}

// A disc made of a folder tree with the given files.
void make_disc(const fs::path &dir, const std::string &name, const std::map<std::string, Bytes> &files)
{
    const fs::path tree = dir / ("tree-" + name);
    for (const auto &[file, bytes] : files)
        write_bytes(tree / file, bytes);
    make_iso(tree, dir / name, "BAD INPUT");
    fs::remove_all(tree);
}

Bytes text_bytes(const std::string &text)
{
    return Bytes(text.begin(), text.end());
}

// Everything a player might have put in the folder: the bad inputs of the
// table, side by side.
void write_player_files(const fs::path &dir)
{
    write_text(dir / "mygame.cue", "FILE \"mygame.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    fs::path demo_bin = VELMORANT_DEMO_CUE;
    demo_bin.replace_extension(".bin");
    fs::copy_file(demo_bin, dir / "game.bin");
    fs::create_directories(dir / "folder");
    write_text(dir / "empty.bin", "");
    write_bytes(dir / "short.bin", Bytes(1000, 7));
    write_bytes(dir / "other.bin", pseudo_random(524288, 11));
    write_bytes(dir / "random.bin", pseudo_random(1 << 20, 12));
    Bytes truncated = file_bytes(demo_bin);
    truncated.resize(40000); // past the volume descriptor, short of the directories
    write_bytes(dir / "truncated.bin", truncated);
    write_text(dir / "cue-of-cue.cue", "FILE \"mygame.cue\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    make_disc(dir, "no-config.iso", {{"PSX.EXE", file_bytes(VELMORANT_DEMO_EXE)}});
    make_disc(dir, "no-program.iso", {{"SYSTEM.CNF", text_bytes("BOOT = cdrom:\\MISSING.EXE;1\r\n")}});
    make_disc(dir, "other-title.iso",
              {{"SYSTEM.CNF", text_bytes("BOOT = cdrom:\\OTHER.EXE;1\r\n")}, {"OTHER.EXE", another_program()}});
    ChdImage chd;
    chd.frames = numbered_frames(12);
    chd.metadata = {{"CHT2", cht2(1, "MODE2_RAW", 12)}};
    chd.corrupt_map_crc = true;
    write_chd(dir / "corrupt.chd", chd);
    write_text(dir / "missing-exe.toml", "[game]\nname = \"Mine\"\nexe = 'gone.exe'\n[vidazeiler]\nseeds = \"s\"\n");
}

// Every file in the folder, by path, with its bytes.
std::map<fs::path, Bytes> files_in(const fs::path &dir)
{
    std::map<fs::path, Bytes> files;
    for (const fs::directory_entry &e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file() && e.path().filename() != "velmorant")
            files[e.path()] = read_bytes(e.path());
    return files;
}

class BadInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!have_tool("genisoimage"))
            GTEST_SKIP() << "genisoimage is not installed";
        lay_out_program(dir_.path());
        write_player_files(dir_.path());
        before_ = files_in(dir_.path());
    }

    // Runs the program headless with args in the folder; the files the
    // player had are all there afterwards, unchanged.
    test_process::Outcome run(const std::vector<std::string> &args, const std::string &until = "")
    {
        const test_process::Outcome o =
            test_process::run(dir_ / "velmorant", args, dir_.path(), {"PSX_HEADLESS=1", "PSX_VERBOSE=1"}, until);
        for (const auto &[path, bytes] : before_) {
            EXPECT_TRUE(fs::exists(path)) << path << " was removed";
            EXPECT_TRUE(fs::exists(path) && read_bytes(path) == bytes) << path << " was changed";
        }
        return o;
    }

    test_files::ScratchDir dir_;
    std::map<fs::path, Bytes> before_;
};

struct Row {
    const char *what;
    std::vector<std::string> args;
    int code;
    std::string message; // a part of standard error
    std::string absent = {}; // what the output must not show (empty: nothing)
    bool goes_on = false;    // the run continues: it is stopped once the guest runs
};

TEST_F(BadInput, EachEndsWithItsCauseAndLeavesThePlayersFiles)
{
    const std::string d = dir_.path().string() + "/";
    const Row rows[] = {
        // A BIOS named on the command line must be one.
        {"a disc as the bare word", {"mygame.cue"}, 1,
         "BIOS Not Usable: mygame.cue is a disc image; use --disc mygame.cue\n", "loading BIOS"},
        {"a raw disc image as --bios", {"--bios", "game.bin"}, 1,
         "BIOS Not Usable: game.bin is a disc image; use --disc game.bin\n", "loading BIOS"},
        {"a folder as --bios", {"--bios", "folder"}, 1, "BIOS Not Usable: folder is a folder, not a BIOS image\n"},
        {"a missing --bios", {"--bios", "missing.bin"}, 1, "BIOS Not Usable: missing.bin does not exist\n"},
        {"an empty --bios", {"--bios", "empty.bin"}, 1, "BIOS Not Usable: empty.bin is empty\n"},
        {"a device as --bios", {"--bios", "/dev/null"}, 1,
         "BIOS Not Usable: /dev/null is not a regular file (a device or a pipe), so it is no BIOS image\n"},
        {"a BIOS of the wrong size", {"--bios", "short.bin"}, 1,
         "BIOS Not Usable: short.bin is 1000 bytes long; a BIOS image is exactly 524288 bytes (512 KiB)\n"},
        {"a BIOS this build was not made from", {"--bios", "other.bin"}, 1,
         "BIOS Mismatch: That BIOS (524288 bytes, CRC32 ", "loading BIOS from " + d + "bios"},
        // Options without their values, and words the program does not know.
        {"--disc at the end", {"--disc"}, 1, "velmorant: --disc needs a value (<image>) after it\n", "loaded game"},
        {"--bios at the end", {"--bios"}, 1, "velmorant: --bios needs a value (<file>) after it\n"},
        {"--disc before another option", {"--disc", "--no-launcher"}, 1,
         "velmorant: --disc needs a value (<image>), not the option --no-launcher\n"},
        {"a renderer that is none", {"--renderer", "bogus"}, 0,
         "velmorant: --renderer bogus is not a renderer (software, opengl or vulkan); ignored\n", "", true},
        {"an unknown option", {"--frobnicate"}, 0,
         "velmorant: unknown option --frobnicate ignored (--help lists the options)\n", "", true},
        // Discs the built-in BIOS cannot start end the run within a few
        // guest seconds.
        {"random bytes as the disc", {"--disc", "random.bin"}, 1,
         "velmorant: this disc cannot be started: the disc has no ISO 9660 volume descriptor (disc " + d +
             "random.bin)\n"},
        {"a disc cut short", {"--disc", "truncated.bin"}, 1,
         "velmorant: this disc cannot be started: reading sector "},
        {"a cue sheet naming a cue sheet", {"--disc", "cue-of-cue.cue"}, 1,
         "velmorant: this disc cannot be started: reading sector 16 failed"},
        {"a disc without SYSTEM.CNF", {"--disc", "no-config.iso"}, 1,
         "velmorant: this disc cannot be started: no SYSTEM.CNF on the disc (disc " + d + "no-config.iso)\n"},
        {"a disc whose boot program is missing", {"--disc", "no-program.iso"}, 1,
         "velmorant: this disc cannot be started: cdrom:\\MISSING.EXE;1 is not on the disc"},
        {"another title's disc", {"--disc", "other-title.iso"}, 1,
         "Disc Image Not Usable: This is another title's disc: it starts OTHER.EXE, which is not the program "
         "demo.exe this build was made from.\n",
         kGuestEntered},
        // Images that hold no disc are named as what they are.
        {"a folder as the disc", {"--disc", "folder"}, 1,
         "Disc Image Not Usable: The selected path is a folder, not a disc image.\n", "could not mount"},
        {"an empty file as the disc", {"--disc", "empty.bin"}, 1,
         "Disc Image Not Usable: The selected path is an empty file, so it holds no disc image.\n"},
        {"a device as the disc", {"--disc", "/dev/null"}, 1,
         "Disc Image Not Usable: The selected path is not a regular file (a device or a pipe), so it holds no disc "
         "image.\n"},
        {"a corrupt CHD", {"--disc", "corrupt.chd"}, 1,
         "Disc Image Not Usable: Could not open or decode the CHD disc image: the CHD hunk map fails its "
         "checksum.\n",
         "Not Found"},
        {"a game.toml whose exe is missing", {"--game", "missing-exe.toml"}, 1,
         "velmorant: failed to load --game " + d + "missing-exe.toml: game.toml: the exe file is missing at " + d +
             "gone.exe; [game] gives no 'load_address' to use instead\n"},
    };
    for (const Row &r : rows) {
        const test_process::Outcome o = run(r.args, r.goes_on ? kGuestEntered : "");
        EXPECT_EQ(o.code, r.code) << r.what << "\n" << o.err;
        EXPECT_TRUE(has(o.err, r.message)) << r.what << "\n" << o.err;
        if (!r.absent.empty()) {
            EXPECT_FALSE(has(o.out + o.err, r.absent)) << r.what << "\n" << o.out << o.err;
        }
        if (r.goes_on) {
            EXPECT_TRUE(has(o.out, kGuestEntered)) << r.what << ": the run goes on\n" << o.out;
        }
    }
}

// The options the options page lists under "Running a title".
std::vector<std::string> documented_options()
{
    std::ifstream in(VELMORANT_OPTIONS_PAGE);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t start = text.find("\n## Running a title");
    const size_t end = text.find("\n## ", start + 1);
    const std::string section = text.substr(start, end - start);
    std::vector<std::string> options;
    const std::regex option("`(--[a-z][a-z-]*)");
    for (auto it = std::sregex_iterator(section.begin(), section.end(), option); it != std::sregex_iterator(); ++it)
        options.push_back((*it)[1]);
    return options;
}

TEST_F(BadInput, HelpAndVersionStartNothing)
{
    const test_process::Outcome help = run({"--help", "--disc", "random.bin"});
    EXPECT_EQ(help.code, 0);
    EXPECT_EQ(help.out.rfind("Usage: velmorant [options] [bios image]\n", 0), 0u) << help.out;
    const std::vector<std::string> options = documented_options();
    EXPECT_GT(options.size(), 20u) << "the options page's section was found";
    for (const std::string &option : options)
        EXPECT_TRUE(has(help.out, "  " + option + " ") || has(help.out, "  " + option + "\n"))
            << option << " is on the options page but not in --help:\n" << help.out;
    EXPECT_EQ(help.err, "") << "nothing started";

    const test_process::Outcome version = run({"--version"});
    EXPECT_EQ(version.code, 0);
    const std::regex named("Velmorant [0-9]+\\.[0-9]+\\.[0-9]+\nbuild identity [0-9a-f]{64}\n");
    EXPECT_TRUE(std::regex_match(version.out, named)) << version.out;
    EXPECT_EQ(version.err, "");
    EXPECT_FALSE(fs::exists(dir_ / "psx_last_run_report.json")) << "no run took place";
}

// ---- A disc that cannot start, in a window ----

// 8-bit RGB of a 15-bit VRAM pixel after the presenter's widening.
uint32_t displayed(uint16_t pixel)
{
    const auto widen = [](uint32_t c5) { return c5 << 3 | c5 >> 2; };
    return widen(pixel & 0x1F) << 16 | widen(pixel >> 5 & 0x1F) << 8 | widen(pixel >> 10 & 0x1F);
}

class BootFailureWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!test_x::XvfbServer::available())
            GTEST_SKIP() << "no Xvfb on this machine";
        display_name_ = xvfb_.start(1024, 768);
        ASSERT_FALSE(display_name_.empty()) << "Xvfb did not start";
    }
    void TearDown() override
    {
        test_x::stop(program_);
        xvfb_.stop();
    }

    // Starts the program in a window on a disc of random bytes and waits
    // until it has said that the disc cannot be started.
    void start_on_a_random_disc()
    {
        lay_out_program(dir_.path());
        write_bytes(dir_ / "random.bin", pseudo_random(1 << 20, 12));
        program_ = test_x::spawn("cd '" + dir_.path().string() + "' && exec env DISPLAY=" + display_name_ +
                                 " SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy ./velmorant --no-launcher --disc "
                                 "random.bin --window-title '" + kTitle + "' >out.txt 2>err.txt");
        const std::string told =
            "velmorant: this disc cannot be started: the disc has no ISO 9660 volume descriptor";
        bool stopped = false;
        for (int i = 0; i < 1500 && !stopped; ++i) {
            stopped = has(read_text(dir_ / "err.txt"), told);
            usleep(10000);
        }
        ASSERT_TRUE(stopped) << read_text(dir_ / "out.txt") << read_text(dir_ / "err.txt");
    }

    // The watchdog's heartbeat file as it stands (written whole each time).
    nlohmann::json heartbeat() const
    {
        std::ifstream in(dir_ / "psx_freeze_heartbeat.json");
        return in ? nlohmann::json::parse(in, nullptr, false) : nlohmann::json();
    }

    static constexpr const char *kTitle = "velmorant boot failure test";

    test_x::XvfbServer xvfb_;
    pid_t program_ = 0;
    std::string display_name_;
    test_files::ScratchDir dir_;
};

TEST_F(BootFailureWindow, TheWindowSaysTheDiscCannotStart)
{
    ASSERT_NO_FATAL_FAILURE(start_on_a_random_disc());
    sleep(1); // a few frames of the screen presented

    Display *display = XOpenDisplay(display_name_.c_str());
    ASSERT_NE(display, nullptr);
    const Window window = test_x::find_window(display, DefaultRootWindow(display), kTitle);
    ASSERT_NE(window, 0u) << "no window titled " << kTitle;
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    XImage *image = XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);

    // The screen fills the window's 4:3 area. Compare the middle of every
    // screen pixel that lies inside an area of its own colour (the window
    // scales the picture with filtering, which blends edges).
    const std::vector<uint16_t> screen = boot_failure_screen(
        "the disc has no ISO 9660 volume descriptor", (dir_ / "random.bin").string());
    const double sx = attributes.width / double(kBootScreenWidth), sy = attributes.height / double(kBootScreenHeight);
    const auto solid = [&](int x, int y) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (screen[size_t(y + dy) * kBootScreenWidth + size_t(x + dx)] != screen[size_t(y) * kBootScreenWidth + size_t(x)])
                    return false;
        return true;
    };
    int compared = 0, text = 0, differing = 0;
    for (int y = 1; y + 1 < kBootScreenHeight; ++y)
        for (int x = 1; x + 1 < kBootScreenWidth; ++x) {
            if (!solid(x, y))
                continue;
            const uint32_t want = displayed(screen[size_t(y) * kBootScreenWidth + size_t(x)]);
            const uint32_t got = static_cast<uint32_t>(XGetPixel(image, static_cast<int>((x + 0.5) * sx),
                                                                 static_cast<int>((y + 0.5) * sy))) & 0xFFFFFFu;
            ++compared;
            text += want == 0xFFFFFFu;
            differing += got != want;
        }
    XDestroyImage(image);
    XCloseDisplay(display);
    EXPECT_GT(compared, 50000);
    EXPECT_GT(text, 200) << "the heading's strokes are among them";
    EXPECT_EQ(differing, 0) << "of " << compared << " pixels";
}

// Behind the screen the built-in BIOS idles for good, spinning in one place
// with its interrupts off. The host knows the boot stopped, so the freeze
// watchdog takes none of it for a freeze: a whole classification window of
// samples after the stop leaves no freeze dump in the working folder.
TEST_F(BootFailureWindow, TheBiosIdlingBehindTheScreenIsNoFreeze)
{
    ASSERT_NO_FATAL_FAILURE(start_on_a_random_disc());
    const auto last_frame = [](const nlohmann::json &hb) -> uint64_t {
        return hb.is_object() && !hb["ring"].empty() ? hb["ring"].back()["frame"].get<uint64_t>() : 0;
    };
    const uint64_t stopped_at = last_frame(heartbeat());
    // The watchdog judges the last twenty samples (two seconds); wait for
    // more than that many taken after the stop.
    const auto samples_after_stop = [&](const nlohmann::json &hb) {
        int n = 0;
        if (hb.is_object())
            for (const nlohmann::json &sample : hb["ring"])
                n += sample["frame"].get<uint64_t>() > stopped_at;
        return n;
    };
    nlohmann::json hb;
    for (int i = 0; i < 3000 && samples_after_stop(hb) < 25; ++i) {
        usleep(10000);
        hb = heartbeat();
    }
    ASSERT_GE(samples_after_stop(hb), 25) << "the frames went on behind the screen";
    EXPECT_EQ(hb["automatic_freeze_dumps"], 0);
    EXPECT_EQ(hb["suppressed_freeze_events"], 0);
    for (const auto &entry : fs::directory_iterator(dir_.path()))
        EXPECT_NE(entry.path().filename().string().rfind("psx_freeze_dump_", 0), 0u) << entry.path();
}

} // namespace
