// The GL test window.
#include "gl_fixture.h"

#include <SDL2/SDL.h>

#include <cstdlib>

namespace test_support {

GlTestWindow::GlTestWindow()
{
    // A driver already named in the environment wins. This must come before the video start, which
    // is when SDL picks its driver.
    if (!std::getenv("SDL_VIDEODRIVER"))
        env_.set("SDL_VIDEODRIVER", "offscreen");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        why_not_ = std::string("SDL video did not start: ") + SDL_GetError();
        return;
    }
    // Set only once the start succeeded, so the destructor does not quit a subsystem this object
    // never started.
    video_ = true;
    // SDL takes these attributes into account when it creates the window and the context, so they
    // must be set first.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    window_ = SDL_CreateWindow("velmorant GL test", 0, 0, 640, 480, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window_) {
        why_not_ = std::string("no OpenGL window: ") + SDL_GetError();
        return;
    }
    // A window alone does not prove that a 3.3 core context can be made, so one is tried and then
    // deleted. On failure the window goes too, and why_not_ keeps the reason.
    SDL_GLContext probe = SDL_GL_CreateContext(window_);
    if (!probe) {
        why_not_ = std::string("no OpenGL 3.3 core context: ") + SDL_GetError();
        SDL_DestroyWindow(window_);
        window_ = nullptr;
        return;
    }
    SDL_GL_MakeCurrent(window_, nullptr);
    SDL_GL_DeleteContext(probe);
}

SharedWindowDriver::SharedWindowDriver()
{
    const char *display = std::getenv("DISPLAY");
    // Acts only with a nonempty DISPLAY and no driver chosen yet.
    if (!std::getenv("SDL_VIDEODRIVER") && display && display[0])
        env_.set("SDL_VIDEODRIVER", "x11");
}

GlTestWindow::~GlTestWindow()
{
    if (window_)
        SDL_DestroyWindow(window_);
    if (video_)
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void GlTest::SetUp()
{
    if (!window_.get()) {
        const char *driver = std::getenv("SDL_VIDEODRIVER");
        GTEST_SKIP() << window_.why_not() << " (SDL_VIDEODRIVER=" << (driver ? driver : "") << ")";
    }
}

} // namespace test_support
