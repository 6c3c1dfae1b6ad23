// The OpenGL side of the game window.
#include "gl_window.h"

#include "core/base/verbose.h"
#include "gpu/gr_dispatch.h"
#include "host/common/host_settings.h"
#include "present/present_cadence.h"
#include "render/gl_renderer.h"

#include <SDL.h>

#include <cstdio>

int g_gl_active = 0;

namespace {

SDL_Window *s_headless_gl_window = nullptr;

void destroy_hidden_window()
{
    if (s_headless_gl_window)
        SDL_DestroyWindow(s_headless_gl_window);
    s_headless_gl_window = nullptr;
}

} // namespace

bool gl_window_wanted()
{
    return gr_backend() == GR_OPENGL;
}

void configure_core_gl_context_attributes()
{
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
}

void gl_window_start(SDL_Window *window)
{
    gl_renderer_set_swap_interval(present_effective_swap_interval());
    g_gl_active = gl_renderer_init_context(window);
    if (!g_gl_active) {
        // The software rasterizer draws and the software presenter shows it.
        gr_set_backend(GR_SOFTWARE);
        g_gl_fbo_present = true;
        return;
    }
    g_video_scale = gr_scale();
}

int gl_window_start_hidden()
{
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::printf("velmorant: hidden OpenGL SDL init failed: %s\n", SDL_GetError());
        return 1;
    }
    configure_core_gl_context_attributes();
    s_headless_gl_window = SDL_CreateWindow("velmorant hidden OpenGL validation", SDL_WINDOWPOS_UNDEFINED,
                                            SDL_WINDOWPOS_UNDEFINED, 640, 480, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!s_headless_gl_window) {
        std::printf("velmorant: hidden OpenGL window failed: %s\n", SDL_GetError());
        SDL_Quit();
        return 1;
    }
    gl_renderer_set_swap_interval(0);
    g_gl_active = gl_renderer_init_context(s_headless_gl_window);
    if (g_gl_active && gr_backend() == GR_OPENGL) {
        g_video_scale = gr_scale();
        psx_verbose_printf(
            "velmorant: hidden OpenGL headless enabled (backend=opengl hidden=1 audio=0 controllers=0)\n");
        return -1;
    }
    std::fprintf(stderr, "velmorant: hidden OpenGL validation unavailable; refusing fallback\n");
    gl_window_shutdown();
    SDL_Quit();
    return 1;
}

void gl_window_shutdown()
{
    if (g_gl_active)
        gl_renderer_shutdown();
    g_gl_active = 0;
    destroy_hidden_window();
}
