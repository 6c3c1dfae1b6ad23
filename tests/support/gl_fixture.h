// A hidden SDL2 window with an OpenGL 3.3 core context for every GL test:
// made once per test program, through SDL's offscreen driver (EGL, no X
// server) unless SDL_VIDEODRIVER names another. A test skips, with the
// reason, only when no such context can be made on this machine.
#pragma once

#include <gtest/gtest.h>

#include <string>

struct SDL_Window;

namespace test_support {

// The shared window, created on first use with the GL attributes start-up
// sets (3.3 core, double buffering, 8-bit stencil); null when no core
// context can be made, and why_not then says why.
SDL_Window *gl_test_window(std::string *why_not = nullptr);

class GlTest : public ::testing::Test {
protected:
    void SetUp() override;
    SDL_Window *window() const { return window_; }

private:
    SDL_Window *window_ = nullptr;
};

} // namespace test_support
