// A hidden SDL2 window with an OpenGL 3.3 core context for the GL tests:
// made for one test, through SDL's offscreen driver (EGL, no X server)
// unless SDL_VIDEODRIVER names another, and closed again with SDL's video
// subsystem when the test ends, so that no later test finds video running.
// A test skips, with the reason, only when no such context can be made on
// this machine.
#pragma once

#include "scoped_env.h"

#include <gtest/gtest.h>

#include <string>

struct SDL_Window;

namespace test_support {

// The window, with the GL attributes start-up sets (3.3 core, double
// buffering, 8-bit stencil), for as long as the object lives.
class GlTestWindow {
public:
    GlTestWindow();
    ~GlTestWindow();
    GlTestWindow(const GlTestWindow &) = delete;
    GlTestWindow &operator=(const GlTestWindow &) = delete;
    // Null when no core context can be made; why_not() then says why.
    SDL_Window *get() const { return window_; }
    const std::string &why_not() const { return why_not_; }

private:
    ScopedEnv env_;
    bool video_ = false;
    SDL_Window *window_ = nullptr;
    std::string why_not_;
};

// EGL lets a window's surface be current in one thread at a time, and the
// present thread draws into the window from a second one: while this
// lives, a window made under an X server (DISPLAY set) goes through GLX,
// unless SDL_VIDEODRIVER already names a driver. Made before the window.
class SharedWindowDriver {
public:
    SharedWindowDriver();

private:
    ScopedEnv env_;
};

class GlTest : public ::testing::Test {
protected:
    void SetUp() override;
    SDL_Window *window() const { return window_.get(); }

private:
    GlTestWindow window_;
};

} // namespace test_support
