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
#include <string>
#include <vector>

namespace test_x {

// A window's pixels, 0xRRGGBB.
struct Shot {
    int w = 0, h = 0;
    std::vector<uint32_t> px;
    uint32_t at(int x, int y) const { return px[static_cast<size_t>(y) * w + x]; }
};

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
    // Waits until the guest starts; the demo's frame is complete a second or
    // so after that.
    void wait_for_the_frame();
    bool running() const;

    // The program's window, found by the title it was started with.
    Window window();
    Shot shot(Window window);
    void geometry(Window window, int &w, int &h);
    // xdotool on the test's display, given ten seconds; its exit status.
    int xdotool(const std::string &arguments) const;
    // Asks the window to close, as a window manager's close button does.
    void close_window(Window window);
    // The program's exit status, waiting up to twenty seconds; -1 when it
    // did not end normally.
    int exit_code();
    // Waits up to five seconds for the window to show what ok (a check of a
    // Shot) looks for.
    template <class Check> bool eventually(Window window, Check ok)
    {
        for (int i = 0; i < 100; ++i) {
            if (ok(shot(window)))
                return true;
            usleep(50000);
        }
        return false;
    }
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
