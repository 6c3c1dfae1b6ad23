// The shipped program on an X server of the test's own (Xvfb): the bundled
// demo staged in the test's scratch folder with its BIOS and game.toml,
// started in a window with the dummy audio driver, and the window's pixels
// and geometry read back while it runs.
#pragma once
#include "scratch_files.h"
#include "x_server.h"

#include <X11/Xlib.h>
#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

namespace test_x {

// A window's pixels, 0xRRGGBB.
struct Shot {
    int w = 0, h = 0;
    std::vector<uint32_t> px;
    uint32_t at(int x, int y) const { return px[static_cast<size_t>(y) * w + x]; }
};

// 8-bit RGB of a GP0 colour after the trip through 15-bit VRAM and the
// presenter's widening.
uint32_t displayed(uint32_t bgr);

// The window's pixel in the middle of guest pixel (x, y) of the demo's
// 320x240 frame, taken as filling the whole shot (the test windows are
// 4:3; the window scales the frame with filtering, which blends one-pixel
// lines with their neighbours, so probes sample inside areas of one colour).
uint32_t guest_pixel(const Shot &image, int x, int y);

// A place in the demo's scene that nothing moves, and its colour there.
struct DemoProbe {
    int x, y;
    uint32_t colour;
    const char *what;
};
extern const std::vector<DemoProbe> kDemoProbes;

// Whether the window shows the demo's scene at every probe.
bool shows_the_demo(const Shot &image);

// Asks the window to close, as a window manager's close button does.
void request_window_close(Display *display, Window window);

class DemoWindowTest : public ::testing::Test {
protected:
    void TearDown() override;

    // The X server, with extra arguments.
    void start_server(const std::string &extra = "");
    // The program, its BIOS and a game.toml for the demo in the scratch
    // folder.
    void stage_demo();
    // The same as a title with two discs: the demo's disc packed a second
    // time in disc2/, both listed in game.toml. The second disc's cue sheet.
    std::filesystem::path stage_two_disc_demo();
    // The demo staged and started on the X server titled kTitle, with the
    // environment's entries ("NAME=value ...") and the extra command-line
    // arguments; the default renderer, OpenGL, unless they ask otherwise.
    void start_demo(const std::string &environment = "", const std::string &arguments = "");
    // The same for a demo staged already.
    void launch_demo(const std::string &environment = "", const std::string &arguments = "");
    // Waits until the guest has started `runs` times in all (a relaunch
    // starts it again) and the window titled kTitle shows the demo's scene:
    // that window is the program's own for the rest of the run (one the
    // program replaces while it starts never shows the scene).
    void wait_for_the_frame(int runs = 1);
    bool running() const;
    // The program's command line, its arguments each ended by a NUL.
    std::string command_line() const;

    // The program's window, found by the title it was started with.
    Window window();
    Shot shot(Window window);
    void geometry(Window window, int &w, int &h);
    // xdotool on the test's display, given ten seconds; its exit status.
    int xdotool(const std::string &arguments) const;
    // Types the keys one after another, each with an xdotool of its own
    // that returns once the server has taken the key's press and release;
    // the next press follows well after: SDL takes a release and a press of
    // one key stamped within two milliseconds for the key held down.
    void keys(std::initializer_list<const char *> names);
    // Asks the window to close, as a window manager's close button does.
    void close_window(Window window);
    // The program's exit status once it ends; -1 when it did not end
    // normally or in time.
    int exit_code();
    // Whether done() holds, asked every 50 ms until it does, for at most
    // kPatienceSeconds: on a loaded machine the program may take many
    // seconds for what it does in a fraction of one alone, and each wait
    // ends as soon as its event is seen.
    static constexpr int kPatienceSeconds = 30;
    template <class Condition> static bool wait_until(Condition done)
    {
        for (int i = 0;; ++i) {
            if (done())
                return true;
            if (i == kPatienceSeconds * 20)
                return false;
            usleep(50000);
        }
    }
    // Whether the window comes to show what ok (a check of a Shot) looks
    // for.
    template <class Check> bool eventually(Window window, Check ok)
    {
        return wait_until([&] { return ok(shot(window)); });
    }
    // How many times what occurs in text.
    static int occurrences(const std::string &text, const std::string &what);
    // Whether the window shows the on-screen display's toast of text at its
    // corner, the display's pixels scaled by k.
    static bool shows_toast(const Shot &s, const char *text, double k);

    std::string out() const;
    std::string err() const;

    static constexpr const char *kTitle = "velmorant window test";
    XvfbServer xvfb_;
    pid_t program_ = 0;
    std::string display_name_;
    test_files::ScratchDir dir_;
    Display *display_ = nullptr;
};

} // namespace test_x
