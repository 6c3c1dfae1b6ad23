/*
 * Prepares SDL video and the GL attributes, then makes a hidden window, leaving the GL context to
 * the caller.
 */
#include "bench_gl_window.h"

#include <cstdlib>

namespace bench {

void gl_context_attributes()
{
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
}

SDL_Window *hidden_gl_window(const char *title, int w, int h)
{
    // Must precede the video initialisation, which reads it; the final 0 keeps a value already
    // set.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return nullptr;
    gl_context_attributes();
    return SDL_CreateWindow(title, 0, 0, w, h, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
}

} // namespace bench
