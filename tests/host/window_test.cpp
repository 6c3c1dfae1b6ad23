// The program in a real window: an X server of its own (Xvfb), the bundled
// demo started in it with the dummy audio driver, and the window's pixels
// read back while the demo runs, compared with the frame the software
// rasterizer draws (the demo's scene colours, as 15-bit VRAM holds them).
// Where OpenGL does not work on the display, the run falls back to the
// software renderer and goes on. A key the launcher's keyboard store binds
// reaches the game when the X server delivers it to the window.
#include "demo.h"

#include "program_run.h"
#include "psx_binds.h"
#include "x_demo.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using test_x::displayed;
using test_x::guest_pixel;

class RealWindow : public test_x::DemoWindowTest {
protected:
    // The demo's scene in the window's pixels.
    void expect_the_demo_shown()
    {
        const Window found = window();
        ASSERT_NE(found, 0u) << "no window titled " << kTitle;
        const test_x::Shot image = shot(found);
        ASSERT_GT(image.w, 0);
        for (const test_x::DemoProbe &p : test_x::kDemoProbes)
            EXPECT_EQ(guest_pixel(image, p.x, p.y), displayed(p.colour)) << p.what << " at " << p.x << "," << p.y;
    }

    // The colour at the middle of the demo's square where it starts (nothing
    // moves it here), once it is the colour given; else the last colour
    // seen there.
    uint32_t square_once_it_is(uint32_t colour)
    {
        uint32_t seen = 0;
        wait_until([&] {
            const Window found = window();
            const test_x::Shot image = found ? shot(found) : test_x::Shot{};
            seen = image.w > 0 ? guest_pixel(image, DEMO_CURSOR_X + DEMO_CURSOR_SIZE / 2,
                                             DEMO_CURSOR_Y + DEMO_CURSOR_SIZE / 2)
                               : 0;
            return seen == displayed(colour);
        });
        return seen;
    }
};

TEST_F(RealWindow, TheDemoIsShownInTheWindow)
{
    start_server();
    start_demo();
    wait_for_the_frame();
    EXPECT_NE(out().find("velmorant: GL GPU pipeline ready"), std::string::npos) << out();
    expect_the_demo_shown();
}

// A display where OpenGL does not work: the server, the environment, and
// the one line standard error carries.
struct NoOpenGlCase {
    const char *name;
    const char *server_arguments;
    const char *environment;
    const char *line;
};

class RealWindowWithoutOpenGl : public RealWindow, public testing::WithParamInterface<NoOpenGlCase> {};

TEST_P(RealWindowWithoutOpenGl, TheSoftwareRendererTakesOverAndTheRunGoesOn)
{
    const NoOpenGlCase &c = GetParam();
    start_server(c.server_arguments);
    start_demo(c.environment);
    wait_for_the_frame();
    ASSERT_TRUE(running()) << out() << err();
    const std::string errors = err();
    const size_t at = errors.find(c.line);
    EXPECT_NE(at, std::string::npos) << errors;
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(errors.find("software renderer", at + std::strlen(c.line)), std::string::npos) << "said once:\n" << errors;
    EXPECT_EQ(errors.find("X Error"), std::string::npos) << errors;
    EXPECT_EQ(out().find("GL GPU pipeline ready"), std::string::npos) << out();
    expect_the_demo_shown();
}

// A headless OpenGL validation run never falls back: it ends with 1 and
// says why instead of dying of the X error.
TEST_F(RealWindow, HiddenOpenGlValidationEndsWithTheReason)
{
    start_server();
    stage_demo();
    const test_process::Outcome run =
        test_process::run(dir_ / "velmorant", {"--headless-opengl"}, dir_.path(),
                          {"DISPLAY=" + display_name_, "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy",
                           "LIBGL_ALWAYS_INDIRECT=1"});
    EXPECT_EQ(run.code, 1) << run.err;
    EXPECT_NE(run.err.find("velmorant: OpenGL is unavailable (glXCreateContext: X error BadValue"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("velmorant: hidden OpenGL validation unavailable; refusing fallback\n"), std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("X Error"), std::string::npos) << run.err;
}

// The launcher's keyboard store binds Cross to K in the keybinds.ini beside
// the program; while the X server holds K down in the game's window, the
// game sees Cross held: the demo draws its square magenta while Cross is
// held, and white again once K is let go.
TEST_F(RealWindow, AKeyTheLauncherBindsHoldsCrossInTheGame)
{
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no xdotool on this machine";
    start_server();
    const std::string keybinds = (dir_ / "keybinds.ini").string();
    int cross = 0;
    while (std::strcmp(kPsxKbKeyName[cross], "cross") != 0)
        ++cross;
    kui_psx_binds_forget();
    kui_psx_binds_init(keybinds.c_str());
    kui_psx_binds_set(keybinds.c_str(), 0, cross, psx_kb_name_to_scancode("K"));
    kui_psx_binds_forget();
    ASSERT_NE(test_files::read_text(keybinds).find("[player1]\n"), std::string::npos);
    start_demo();
    wait_for_the_frame();
    ASSERT_EQ(square_once_it_is(DEMO_CURSOR), displayed(DEMO_CURSOR)) << "the square before K\n" << out() << err();

    const Window game = window();
    ASSERT_NE(game, 0u);
    ASSERT_EQ(xdotool("windowfocus --sync " + std::to_string(game) + " keydown k"), 0);
    EXPECT_EQ(square_once_it_is(DEMO_CURSOR_CROSS), displayed(DEMO_CURSOR_CROSS)) << "Cross held while K is";
    ASSERT_EQ(xdotool("keyup k"), 0);
    EXPECT_EQ(square_once_it_is(DEMO_CURSOR), displayed(DEMO_CURSOR)) << "and let go with it";
    EXPECT_TRUE(running()) << out() << err();
}

// A guest stopped for good inside an interrupt handler (its own, behind the
// kernel's vector) holds the vertical blank, which otherwise takes the
// window's events; a close request still ends the run within a second,
// with 0. The program runs interpreted: this build's translation is the
// demo's.
TEST_F(RealWindow, ACloseRequestEndsARunStuckInAnInterruptHandler)
{
    start_server();
    stage_demo();
    test_files::write_text(dir_ / "game.toml", std::string("[game]\nname = \"Stuck\"\nid = \"STUCK\"\nexe = '") +
                                                   VELMORANT_STUCK_EXE + "'\ndiscs = ['" + VELMORANT_STUCK_CUE +
                                                   "']\n[vidazeiler]\nseeds = \"s\"\n");
    launch_demo("PSX_FORCE_INTERP=1", "--renderer software");
    ASSERT_TRUE(wait_until([&] { return err().find("stuck: in the handler for good") != std::string::npos; }))
        << out() << err();
    Window stuck = 0;
    ASSERT_TRUE(wait_until([&] { return (stuck = window()) != 0; })) << "no window titled " << kTitle;
    // Well stuck: a second on, the guest is still in its handler.
    usleep(1000000);
    ASSERT_TRUE(running()) << out() << err();
    const auto asked = std::chrono::steady_clock::now();
    close_window(stuck);
    EXPECT_EQ(exit_code(), 0) << "the close request ends the run\n" << err();
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
    // The guest never leaves its handler: the run ends on the request, not
    // on anything the guest does (bounded generously for a busy machine).
    EXPECT_LT(took, 5.0) << "seconds from the close request to the end";
}

// How a run starts: the X server's arguments, the environment and the
// command-line arguments.
struct StartCase {
    const char *name;
    const char *server_arguments;
    const char *environment;
    const char *arguments;
};

class RealWindowStart : public RealWindow, public testing::WithParamInterface<StartCase> {};

// From the start the program maps one window, the one that then shows the
// demo: a window replaced while the run starts would drop what was sent to
// the first one (keys, a close).
TEST_P(RealWindowStart, OneWindowIsMappedAndShowsTheDemo)
{
    const StartCase &c = GetParam();
    start_server(c.server_arguments);
    Display *watch = XOpenDisplay(display_name_.c_str());
    ASSERT_NE(watch, nullptr);
    XSelectInput(watch, DefaultRootWindow(watch), SubstructureNotifyMask);
    XSync(watch, False);
    start_demo(c.environment, c.arguments);
    wait_for_the_frame();
    std::vector<Window> mapped;
    while (XPending(watch)) {
        XEvent e{};
        XNextEvent(watch, &e);
        if (e.type == MapNotify)
            mapped.push_back(e.xmap.window);
    }
    XCloseDisplay(watch);
    EXPECT_EQ(mapped, std::vector<Window>{window()}) << err();
}

INSTANTIATE_TEST_SUITE_P(Renderers, RealWindowStart,
                         testing::Values(StartCase{"OpenGL", "", "", ""},
                                         StartCase{"Software", "", "", "--renderer software"},
                                         StartCase{"NoCore33Context", "", "MESA_GL_VERSION_OVERRIDE=3.0", ""},
                                         StartCase{"NoGlx", "-extension GLX", "", ""}),
                         [](const testing::TestParamInfo<StartCase> &info) { return std::string(info.param.name); });

// Mesa asks the X server for an indirect context when its driver does not
// load; LIBGL_ALWAYS_INDIRECT makes it ask so without breaking the driver.
// X servers refuse indirect contexts by default.
INSTANTIATE_TEST_SUITE_P(
    Displays, RealWindowWithoutOpenGl,
    testing::Values(
        NoOpenGlCase{"the server refuses the context", "", "LIBGL_ALWAYS_INDIRECT=1",
                     "velmorant: OpenGL is unavailable (glXCreateContext: X error BadValue (integer parameter out of "
                     "range for operation) on X_GLXCreateContext); using the software renderer\n"},
        NoOpenGlCase{"the server has no GLX", "-extension GLX", "",
                     "velmorant: OpenGL is unavailable (the X server has no GLX); using the software renderer\n"},
        NoOpenGlCase{"no core 3.3 context", "", "MESA_GL_VERSION_OVERRIDE=3.0",
                     "velmorant: the OpenGL renderer did not start; using the software renderer\n"}),
    [](const testing::TestParamInfo<NoOpenGlCase> &info) {
        std::string name = info.param.name;
        for (char &ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

} // namespace
