// The window mode switch on a real window of an X server of its own
// (Xvfb): borderless over the display and back to the saved windowed place,
// exclusive fullscreen and back, and the requests that change nothing.
#include "host/live_video.h"

#include <gtest/gtest.h>

#include <SDL.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

constexpr int kScreenW = 1280, kScreenH = 1024;

pid_t spawn(const std::string &command)
{
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    return pid;
}

// Lets the X server carry out the last requests.
void settle()
{
    for (int i = 0; i < 20; ++i) {
        SDL_PumpEvents();
        SDL_Delay(5);
    }
}

class WindowModeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (access("/usr/bin/Xvfb", X_OK) != 0)
            GTEST_SKIP() << "no Xvfb on this machine";
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        xvfb_ = spawn("exec Xvfb -displayfd " + std::to_string(fds[1]) + " -screen 0 " + std::to_string(kScreenW) +
                      "x" + std::to_string(kScreenH) + "x24 -nolisten tcp");
        close(fds[1]);
        char number[16] = {};
        const ssize_t n = read(fds[0], number, sizeof number - 1);
        close(fds[0]);
        ASSERT_GT(n, 0) << "Xvfb did not start";
        const std::string display = ":" + std::string(number, number + n - (number[n - 1] == '\n' ? 1 : 0));
        saved_display_ = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
        saved_driver_ = std::getenv("SDL_VIDEODRIVER") ? std::getenv("SDL_VIDEODRIVER") : "";
        setenv("DISPLAY", display.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window_ = SDL_CreateWindow("window mode", 100, 80, 640, 480, SDL_WINDOW_RESIZABLE);
        ASSERT_NE(window_, nullptr) << SDL_GetError();
        settle();
        video_live_reset();
        video_attach_window(window_);
    }
    void TearDown() override
    {
        video_attach_window(nullptr);
        if (window_)
            SDL_DestroyWindow(window_);
        if (xvfb_ > 0) {
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            kill(-xvfb_, SIGTERM);
            int status = 0;
            waitpid(xvfb_, &status, 0);
            restore("DISPLAY", saved_display_);
            restore("SDL_VIDEODRIVER", saved_driver_);
        }
    }
    static void restore(const char *name, const std::string &value)
    {
        if (value.empty())
            unsetenv(name);
        else
            setenv(name, value.c_str(), 1);
    }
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

    pid_t xvfb_ = 0;
    SDL_Window *window_ = nullptr;
    std::string saved_display_, saved_driver_;
};

TEST_F(WindowModeTest, BorderlessCoversTheDisplayAndComesBack)
{
    EXPECT_EQ(psx_window_fullscreen_set(window_, 0), 0) << "the mode in force";
    EXPECT_EQ(psx_window_fullscreen_set(window_, 3), -1);
    EXPECT_EQ(video_window_fullscreen().mode, 0);

    ASSERT_EQ(psx_window_fullscreen_set(window_, 1), 0);
    settle();
    int w = 0, h = 0, x = -1, y = -1;
    SDL_GetWindowSize(window_, &w, &h);
    SDL_GetWindowPosition(window_, &x, &y);
    EXPECT_EQ(w, kScreenW);
    EXPECT_EQ(h, kScreenH);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_NE(SDL_GetWindowFlags(window_) & SDL_WINDOW_BORDERLESS, 0u);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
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
    EXPECT_EQ(SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN, 0u);
    ASSERT_EQ(psx_window_fullscreen_set(window_, 0), 0);
    settle();
    expect_windowed_place("back from exclusive");
}

TEST_F(WindowModeTest, DebugWindowSizeWithinItsLimits)
{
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
