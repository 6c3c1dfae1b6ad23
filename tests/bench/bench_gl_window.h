// The hidden window the OpenGL benchmarks draw through.
#pragma once

#include <SDL2/SDL.h>

namespace bench {

// Asks SDL for a GL 3.3 core, double-buffered context with a stencil
// buffer for the next window made.
void gl_context_attributes();
// A hidden w x h OpenGL window, on SDL's offscreen driver unless another
// video driver is already chosen; null when none can be made.
SDL_Window *hidden_gl_window(const char *title, int w, int h);

} // namespace bench
