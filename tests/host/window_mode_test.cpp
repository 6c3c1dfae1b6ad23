// The window mode switch on a real window of an X server of its own
// (Xvfb): borderless over the display and back to the saved windowed place,
// exclusive fullscreen and back, and the requests that change nothing.
#include "scoped_env.h"
#include "x_server.h"

#include "host/video/live_video.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <string>

namespace {

constexpr int kScreenW = 1280, kScreenH = 1024;

// Lets the X server carry out the last requests.
void settle()
{
    // Window requests are asynchronous under X, and SDL learns their outcome from events, so it
    // has to pump while it waits: 20 rounds of 5 ms, at least 100 ms in all.
    for (int i = 0; i < 20; ++i) {
        SDL_PumpEvents();
        SDL_Delay(5);
    }
}

class WindowModeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping leaves SetUp and passes over the test body, but TearDown still runs, which is
        // why it checks what was really started.
        if (!test_x::XvfbServer::available())
            GTEST_SKIP() << "no Xvfb on this machine";
        const std::string display = xvfb_.start(kScreenW, kScreenH);
        ASSERT_FALSE(display.empty()) << "Xvfb did not start";
        // Both variables must be in place before SDL starts video, or it would open the wrong
        // display or driver.
        env_.set("DISPLAY", display.c_str()).set("SDL_VIDEODRIVER", "x11");
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window_ = SDL_CreateWindow("window mode", 100, 80, 640, 480, SDL_WINDOW_RESIZABLE);
        ASSERT_NE(window_, nullptr) << SDL_GetError();
        settle();
        video_live_reset();
        video_attach_window(window_);
    }
    void TearDown() override
    {
        // Detached first, so that the video code does not keep a pointer to a destroyed window.
        video_attach_window(nullptr);
        if (window_)
            SDL_DestroyWindow(window_);
        // SDL closes its connection to the display before the server behind it goes away.
        if (xvfb_.running()) {
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            xvfb_.stop();
        }
    }
    // Checks style and cursor as well as place, since leaving fullscreen has to undo all of them.
    void expect_windowed_place(const char *when)
    {
        int x = 0, y = 0, w = 0, h = 0;
        SDL_GetWindowPosition(window_, &x, &y);
        SDL_GetWindowSize(window_, &w, &h);
        EXPECT_EQ(w, 640) << when;
        EXPECT_EQ(h, 480) << when;
        EXPECT_EQ(x, 100) << when;
        EXPECT_EQ(y, 80) << when;
        const Uint32 flags = SDL_GetWindowFlags(window_);
        EXPECT_EQ(flags & SDL_WINDOW_BORDERLESS, 0u) << when;
        EXPECT_NE(flags & SDL_WINDOW_RESIZABLE, 0u) << when;
        EXPECT_EQ(flags & SDL_WINDOW_FULLSCREEN, 0u) << when;
        EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE) << when;
    }

    test_x::XvfbServer xvfb_;
    test_support::ScopedEnv env_; // DISPLAY and SDL's video driver, put back after the test
    SDL_Window *window_ = nullptr;
};

TEST_F(WindowModeTest, BorderlessCoversTheDisplayAndComesBack)
{
    EXPECT_EQ(psx_window_fullscreen_set(window_, 0), 0) << "the mode in force";
    // The modes are 0 windowed, 1 borderless and 2 exclusive; 3 is refused and the mode stays 0.
    EXPECT_EQ(psx_window_fullscreen_set(window_, 3), -1);
    EXPECT_EQ(video_window_fullscreen().mode, 0);

    ASSERT_EQ(psx_window_fullscreen_set(window_, 1), 0);
    settle();
    // The position starts at -1, so the zeros expected below must have come from SDL.
    int w = 0, h = 0, x = -1, y = -1;
    SDL_GetWindowSize(window_, &w, &h);
    SDL_GetWindowPosition(window_, &x, &y);
    EXPECT_EQ(w, kScreenW);
    EXPECT_EQ(h, kScreenH);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_NE(SDL_GetWindowFlags(window_) & SDL_WINDOW_BORDERLESS, 0u);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    // The saved size is the windowed 640 x 480, not the 1280 x 1024 now on screen, because it is
    // what mode 0 returns to.
    const PsxWindowFullscreen saved = video_window_fullscreen();
    EXPECT_EQ(saved.mode, 1);
    EXPECT_EQ(saved.w, 640);
    EXPECT_EQ(saved.h, 480);
    EXPECT_EQ(psx_window_fullscreen_set(window_, 1), 0) << "again: nothing to do";

    ASSERT_EQ(psx_window_fullscreen_set(window_, 0), 0);
    settle();
    expect_windowed_place("back from borderless");
}

TEST_F(WindowModeTest, ExclusiveFullscreenAndBack)
{
    ASSERT_EQ(psx_window_fullscreen_set(window_, 2), 0) << SDL_GetError();
    settle();
    EXPECT_NE(SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN, 0u);
    EXPECT_EQ(video_window_fullscreen().mode, 2);
    // From exclusive straight to borderless, then windowed at the place it
    // had before it first left windowed mode.
    ASSERT_EQ(psx_window_fullscreen_set(window_, 1), 0);
    settle();
    // Borderless also covers the display, but as an ordinary window, so the fullscreen flag must
    // be gone.
    EXPECT_EQ(SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN, 0u);
    ASSERT_EQ(psx_window_fullscreen_set(window_, 0), 0);
    settle();
    // Passing through borderless must not have overwritten the saved place with the fullscreen
    // one.
    expect_windowed_place("back from exclusive");
}

TEST_F(WindowModeTest, DebugWindowSizeWithinItsLimits)
{
    // No window is passed, so the call acts on the one SetUp attached. A width of 63 and a height
    // of 16385 are refused with 0; an applied size returns 1.
    EXPECT_EQ(psx_debug_window_size(63, 480), 0);
    EXPECT_EQ(psx_debug_window_size(640, 16385), 0);
    EXPECT_EQ(psx_debug_window_size(800, 600), 1);
    settle();
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
}

} // namespace
