// The built-in in-game menu in the shipped program: the demo as a two-disc
// title in a window of the test's own X server with the OpenGL renderer,
// keys typed with xdotool. F10 opens the menu, whose picture is compared
// with the same menu drawn here by the provider in an offscreen OpenGL
// context of the window's size; the arrow keys insert disc 2; Quit pressed
// twice ends the run with 0; Renderer set to Software relaunches the
// program with its arguments, and the new run draws with the software
// renderer.
#include "x_demo.h"

#include "config/user_settings.h"
#include "runtime_ui_psx.h"
#include "scoped_env.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using test_x::Shot;

int ignore_x_errors(Display *, XErrorEvent *)
{
    return 0; // the window goes away when the program starts itself again
}

// The disc the reference menu shows mounted.
int s_reference_disc = 1;

// The menu just opened over a game with two discs, that one mounted, drawn
// by the provider into a w x h OpenGL picture; 0xRRGGBB, top row first.
std::vector<uint32_t> reference_menu(int w, int h, int mounted)
{
    s_reference_disc = mounted;
    test_support::ScopedEnv driver("SDL_VIDEODRIVER", "offscreen");
    std::vector<uint32_t> out;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return out;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_Window *window = SDL_CreateWindow("reference", 0, 0, w, h, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    SDL_GLContext gl = window ? SDL_GL_CreateContext(window) : nullptr;
    if (gl) {
        PsxMenuHost host{};
        host.version = PSX_MENU_HOST_VERSION;
        host.disc_count = [] { return 2; };
        host.disc_mounted = [] { return s_reference_disc; };
        const PsxMenuProvider *menu = kestal_ui_psx_menu_provider();
        menu->attach(nullptr, window, gl, &host);
        menu->set_open(nullptr, 1);
        glViewport(0, 0, w, h);
        for (int frame = 0; frame < 2; ++frame) {
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            menu->draw(nullptr, w, h);
        }
        std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        menu->detach(nullptr);
        out.resize(static_cast<size_t>(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t *p = &rgba[(static_cast<size_t>(h - 1 - y) * w + x) * 4];
                out[static_cast<size_t>(y) * w + x] = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
            }
        SDL_GL_DeleteContext(gl);
    }
    if (window)
        SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return out;
}

bool near(uint32_t a, uint32_t b)
{
    for (int shift = 0; shift <= 16; shift += 8)
        if (std::abs(static_cast<int>((a >> shift) & 0xFFu) - static_cast<int>((b >> shift) & 0xFFu)) > 24)
            return false;
    return true;
}

class GameMenuInAWindow : public test_x::DemoWindowTest {
protected:
    void SetUp() override
    {
        start_server();
        if (IsSkipped())
            return;
        stage_two_disc_demo();
        launch_demo();
        wait_for_the_frame();
        ASSERT_NE(out().find("velmorant: in-game menu ready (kestal-ui)"), std::string::npos) << out() << err();
        window_ = window();
        ASSERT_NE(window_, 0u) << "no window titled " << kTitle;
        previous_handler_ = XSetErrorHandler(ignore_x_errors);
        ASSERT_EQ(xdotool("mousemove --window " + std::to_string(window_) + " 100 100"), 0);
    }

    void TearDown() override
    {
        XSetErrorHandler(previous_handler_);
        DemoWindowTest::TearDown();
    }

    // Whether the window shows the reference inside the menu's window (the
    // centred rectangle of at most 780 x 680 pixels, 48 smaller than the
    // display): nearly every sampled pixel close to the reference's. Fonts
    // may rasterize a little differently, and the dimmed game shows
    // through the menu's window faintly.
    static bool shows_menu(const Shot &s, const std::vector<uint32_t> &reference)
    {
        if (s.w == 0 || reference.size() != s.px.size())
            return false;
        const int mw = std::min(s.w - 48, 780), mh = std::min(s.h - 48, 680);
        const int x0 = (s.w - mw) / 2, y0 = (s.h - mh) / 2;
        int close = 0, sampled = 0;
        for (int y = y0 + 2; y < y0 + mh - 2; y += 4)
            for (int x = x0 + 2; x < x0 + mw - 2; x += 4, ++sampled)
                close += near(s.at(x, y), reference[static_cast<size_t>(y) * s.w + x]) ? 1 : 0;
        return close * 100 >= sampled * 98;
    }

    // F10 over the game's own picture, and the menu drawn in answer as it
    // opens with that disc mounted.
    void open_menu(int mounted)
    {
        int w = 0, h = 0;
        geometry(window_, w, h);
        const std::vector<uint32_t> reference = reference_menu(w, h, mounted);
        ASSERT_EQ(reference.size(), static_cast<size_t>(w) * h) << "no offscreen OpenGL context for the reference";
        ASSERT_FALSE(shows_menu(shot(window_), reference)) << "the game's own picture first";
        ASSERT_EQ(xdotool("key F10"), 0);
        ASSERT_TRUE(eventually(window_, [&](const Shot &s) { return shows_menu(s, reference); }))
            << "the game menu with disc " << mounted << " mounted\n" << err();
    }

    Window window_ = 0;
    XErrorHandler previous_handler_ = nullptr;
};

TEST_F(GameMenuInAWindow, F10OpensTheMenuDisc2GoesInAndQuitTwiceEndsTheRun)
{
    open_menu(1);

    // Display, System, Graphics, Disc; disc 2; down to the insert; insert.
    keys({"Down", "Down", "Down", "Return", "Right", "Down", "Return"});
    int w = 0, h = 0;
    geometry(window_, w, h);
    const double k = std::max(1, std::min(8, h / 480)); // the OpenGL display's scale
    EXPECT_TRUE(eventually(window_, [&](const Shot &s) { return shows_toast(s, "Disc 2 inserted", k); })) << err();
    EXPECT_NE(out().find("velmorant: in-game menu disc 2 -> 0"), std::string::npos) << out();
    const VelmorantV4::UserSettings settings = VelmorantV4::load_user_settings(dir_ / "settings.toml");
    EXPECT_TRUE(settings.has_disc_selected);
    EXPECT_EQ(settings.disc_selected, 2);

    // Open again over disc 2; System, down to Quit game, accept twice.
    open_menu(2);
    keys({"Down", "Return", "Down", "Down", "Down", "Return"});
    ASSERT_TRUE(running()) << "the first accept only asks again\n" << err();
    keys({"Return"});
    EXPECT_EQ(exit_code(), 0) << err();
}

// The relaunch is the same process started again from its own file: the
// same command line, a new run that reaches the guest and shows the demo
// in a window of the same title, and closing that window ends the run.
TEST_F(GameMenuInAWindow, ARendererChangeRelaunchesTheProgramWithItsArguments)
{
    const std::string identity = "velmorant: execution=ENHANCED identity=";
    ASSERT_EQ(occurrences(err(), identity), 1) << err();
    const std::string arguments = command_line();
    ASSERT_EQ(arguments.rfind("./velmorant", 0), 0u) << arguments;
    open_menu(1);
    // Graphics, Renderer: OpenGL to Software; back to the sections, close.
    keys({"Down", "Down", "Return", "Left", "Escape", "Escape"});
    ASSERT_TRUE(wait_until([&] {
        return occurrences(err(), identity) == 2 &&
               out().find("renderer backend requested: software") != std::string::npos;
    })) << out() << err();
    EXPECT_EQ(command_line(), arguments) << "the new run's arguments";
    EXPECT_NE(out().find("velmorant: in-game menu -> relaunch for restart-only settings"), std::string::npos);
    EXPECT_NE(err().find("velmorant: relaunching"), std::string::npos);
    const VelmorantV4::UserSettings settings = VelmorantV4::load_user_settings(dir_ / "settings.toml");
    EXPECT_TRUE(settings.has_renderer);
    EXPECT_EQ(settings.renderer, 0);
    ASSERT_TRUE(running());
    wait_for_the_frame(2);
    // The menu attaches while the window starts, before the guest does.
    const std::string text = out();
    EXPECT_EQ(text.find("in-game menu ready", text.find("relaunch for restart-only settings")), std::string::npos)
        << "no menu over the software renderer";
    const Window again = window();
    ASSERT_NE(again, 0u) << "the new run's window";
    close_window(again);
    EXPECT_EQ(exit_code(), 0) << err();
}

// "Return to launcher" does what it says: the run ends and the program
// starts again with its launcher (its own arguments, --launcher in place of
// --no-launcher), whose window opens.
TEST_F(GameMenuInAWindow, ReturnToLauncherOpensTheLauncher)
{
    const std::string arguments = command_line();
    ASSERT_NE(arguments.find(std::string("--no-launcher") + '\0'), std::string::npos) << arguments;
    open_menu(1);
    // System, down to Return to launcher, accept twice.
    keys({"Down", "Return", "Down", "Down", "Return"});
    ASSERT_EQ(out().find("velmorant: returning to the launcher"), std::string::npos)
        << "the first accept only asks again\n" << out();
    keys({"Return"});
    ASSERT_TRUE(wait_until([&] { return err().find("[launcher] SDL runtime") != std::string::npos; }))
        << "the launcher's window\n" << out() << err();
    EXPECT_NE(out().find("velmorant: returning to the launcher"), std::string::npos) << out();
    const std::string again = command_line();
    EXPECT_EQ(again.find(std::string("--no-launcher") + '\0'), std::string::npos) << again;
    EXPECT_NE(again.find(std::string("--launcher") + '\0'), std::string::npos) << again;
    EXPECT_TRUE(running()) << "the launcher waits for the player\n" << err();
}

} // namespace
