// The program in a real window: an X server of its own (Xvfb), the bundled
// demo started in it with the dummy audio driver, and the window's pixels
// read back while the demo runs, compared with the frame the software
// rasterizer draws (the demo's scene colours, as 15-bit VRAM holds them).
#include "demo.h"

#include "scratch_files.h"
#include "x_server.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

namespace fs = std::filesystem;
using test_files::read_text;

constexpr const char *kTitle = "velmorant window test";

// 8-bit RGB of a GP0 colour after the trip through 15-bit VRAM and the
// presenter's widening.
uint32_t displayed(uint32_t bgr)
{
    const auto widen = [](uint32_t c8) {
        const uint32_t c5 = c8 >> 3;
        return c5 << 3 | c5 >> 2;
    };
    return widen(bgr & 0xFF) << 16 | widen((bgr >> 8) & 0xFF) << 8 | widen((bgr >> 16) & 0xFF);
}

class RealWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!test_x::XvfbServer::available())
            GTEST_SKIP() << "no Xvfb on this machine";
        display_name_ = xvfb_.start(1600, 1200);
        ASSERT_FALSE(display_name_.empty()) << "Xvfb did not start";
    }
    void TearDown() override
    {
        test_x::stop(program_);
        xvfb_.stop();
    }

    test_x::XvfbServer xvfb_;
    pid_t program_ = 0;
    std::string display_name_;
    test_files::ScratchDir dir_;
};

TEST_F(RealWindow, TheDemoIsShownInTheWindow)
{
    fs::copy_file(VELMORANT_PROGRAM, dir_ / "velmorant");
    fs::create_directories(dir_ / "bios");
    fs::copy_file(VELMORANT_OPENBIOS_IMAGE, dir_ / "bios" / "openbios.bin");
    test_files::write_text(dir_ / "game.toml", std::string("[game]\nname = \"Demo\"\nid = \"VLMT_000.01\"\nexe = '") +
                                                   VELMORANT_DEMO_EXE + "'\ndiscs = ['" + VELMORANT_DEMO_CUE +
                                                   "']\n[vidazeiler]\nseeds = \"s\"\n");
    program_ = test_x::spawn("cd '" + dir_.path().string() + "' && exec env DISPLAY=" + display_name_ +
                             " SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy PSX_VERBOSE=1 ./velmorant --window-title '" + kTitle +
                             "' >out.txt 2>err.txt");

    // The default renderer, OpenGL, is asked for and presents in the window.
    // The demo's frame is complete a second or so after the guest starts.
    bool entered = false;
    for (int i = 0; i < 1000 && !entered; ++i) {
        entered = read_text(dir_ / "out.txt").find("executing from PC=0xBFC00000") != std::string::npos;
        usleep(10000);
    }
    ASSERT_TRUE(entered) << read_text(dir_ / "out.txt") << read_text(dir_ / "err.txt");
    EXPECT_NE(read_text(dir_ / "out.txt").find("velmorant: GL GPU pipeline ready"), std::string::npos)
        << read_text(dir_ / "out.txt");
    sleep(3);

    Display *display = XOpenDisplay(display_name_.c_str());
    ASSERT_NE(display, nullptr);
    const Window window = test_x::find_window(display, DefaultRootWindow(display), kTitle);
    ASSERT_NE(window, 0u) << "no window titled " << kTitle;
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    XImage *image = XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);

    // The 320x240 frame fills the window's 4:3 area; sample the middle of
    // guest pixels inside areas of one colour (the window scales the frame
    // with filtering, which blends one-pixel lines with their neighbours).
    const double sx = attributes.width / 320.0, sy = attributes.height / 240.0;
    const auto at = [&](int x, int y) {
        return static_cast<uint32_t>(XGetPixel(image, static_cast<int>((x + 0.5) * sx), static_cast<int>((y + 0.5) * sy))) &
               0xFFFFFFu;
    };
    struct Probe {
        int x, y;
        uint32_t colour;
        const char *what;
    };
    const Probe probes[] = {
        {10, 10, DEMO_SKY, "sky"},
        {150, 60, DEMO_SKY, "sky"},
        {100, 230, DEMO_FIELD, "field"},
        {DEMO_WALL_X + 10, DEMO_WALL_Y + 30, DEMO_WALL, "wall"},
        {DEMO_ROOF_TOP_X, DEMO_ROOF_TOP_Y + 30, DEMO_ROOF, "roof"},
    };
    for (const Probe &p : probes)
        EXPECT_EQ(at(p.x, p.y), displayed(p.colour)) << p.what << " at " << p.x << "," << p.y;
    XDestroyImage(image);
    XCloseDisplay(display);
}

} // namespace
