// The shared GL test window.
#include "gl_fixture.h"

#include <SDL2/SDL.h>

#include <cstdlib>

namespace test_support {

namespace {

struct SharedGlWindow {
    SDL_Window *window = nullptr;
    std::string why_not;
};

SharedGlWindow open_window()
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return {nullptr, std::string("SDL video did not start: ") + SDL_GetError()};
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_Window *window = SDL_CreateWindow("velmorant GL test", 0, 0, 640, 480, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window)
        return {nullptr, std::string("no OpenGL window: ") + SDL_GetError()};
    SDL_GLContext probe = SDL_GL_CreateContext(window);
    if (!probe) {
        std::string why = std::string("no OpenGL 3.3 core context: ") + SDL_GetError();
        SDL_DestroyWindow(window);
        return {nullptr, why};
    }
    SDL_GL_MakeCurrent(window, nullptr);
    SDL_GL_DeleteContext(probe);
    return {window, {}};
}

} // namespace

SDL_Window *gl_test_window(std::string *why_not)
{
    static const SharedGlWindow shared = open_window();
    if (why_not)
        *why_not = shared.why_not;
    return shared.window;
}

void GlTest::SetUp()
{
    std::string why_not;
    window_ = gl_test_window(&why_not);
    if (!window_) {
        const char *driver = std::getenv("SDL_VIDEODRIVER");
        GTEST_SKIP() << why_not << " (SDL_VIDEODRIVER=" << (driver ? driver : "") << ")";
    }
}

} // namespace test_support
