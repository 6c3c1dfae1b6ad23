// The OpenGL side of the game window.
#include "gl_window.h"

#include "dynres.h"

#include "glx_check.h"
#include "core/base/image_reader.h"
#include "core/base/verbose.h"
#include "gpu/gr_dispatch.h"
#include "host/common/host_settings.h"
#include "present/present_cadence.h"
#include "render/gl_interp.h"
#include "render/gl_present.h"
#include "render/gl_renderer.h"

#include <SDL.h>

#include <cstdio>
#include <string>

int g_gl_active = 0;

namespace {

SDL_Window *s_headless_gl_window = nullptr;

bool s_fallback_said = false;
bool s_opengl_refused = false;

// The bezel artwork a mod or the title named, read through the image
// reader once the renderer has a context to hold it.
void load_bezel()
{
    if (g_bezel_path.empty())
        return;
    DecodedImage image;
    std::string why;
    if (!image_read_file_rgba(g_bezel_path, image, &why)) {
        std::printf("velmorant: bezel '%s' not loaded: %s\n", g_bezel_path.c_str(), why.c_str());
        return;
    }
    gl_renderer_set_bezel(image.rgba.data(), image.width, image.height);
}

void destroy_hidden_window()
{
    if (s_headless_gl_window)
        SDL_DestroyWindow(s_headless_gl_window);
    s_headless_gl_window = nullptr;
}

// The software rasterizer draws and the software presenter shows it; the
// player is told once why.
void fall_back_to_software(const std::string &why)
{
    gr_set_backend(GR_SOFTWARE);
    g_gl_fbo_present = true;
    if (!s_fallback_said)
        std::fprintf(stderr, "velmorant: %s; using the software renderer\n", why.c_str());
    s_fallback_said = true;
}

// OpenGL does not work on this display: besides the fallback, SDL presents
// through its software renderer and its window surface is kept off OpenGL,
// since either would ask the display for a GL context again.
void refuse_opengl(const std::string &why)
{
    s_opengl_refused = true;
    SDL_SetHintWithPriority(SDL_HINT_RENDER_DRIVER, "software", SDL_HINT_OVERRIDE);
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_OVERRIDE);
    fall_back_to_software("OpenGL is unavailable (" + why + ")");
}

// A hidden OpenGL validation run never falls back: everything is released
// and the run ends with 1.
int refuse_hidden_fallback()
{
    std::fprintf(stderr, "velmorant: hidden OpenGL validation unavailable; refusing fallback\n");
    gl_window_shutdown();
    SDL_Quit();
    return 1;
}

SDL_Window *create_window(const char *title, int width, int height, uint32_t flags)
{
    return SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags);
}

// The software presenter's window. Where OpenGL works it presents through
// SDL's OpenGL render driver, which replaces a window not made for OpenGL
// with a new one, and whatever was sent to the first (keys, a close) is
// lost: so the window is made for OpenGL from the start.
SDL_Window *software_window(const char *title, int width, int height, uint32_t flags)
{
    if (!s_opengl_refused)
        if (SDL_Window *window = create_window(title, width, height, flags | SDL_WINDOW_OPENGL))
            return window;
    return create_window(title, width, height, flags);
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

SDL_Window *gl_window_create(const char *title, int width, int height, uint32_t flags)
{
    if (const std::string why = glx_check_display(); !why.empty())
        refuse_opengl(why);
    if (!gl_window_wanted())
        return software_window(title, width, height, flags);
    configure_core_gl_context_attributes();
    glx_trap_begin();
    SDL_Window *window = create_window(title, width, height, flags | SDL_WINDOW_OPENGL);
    const std::string error = glx_trap_end(window);
    if (window && error.empty())
        return window;
    const std::string why = window ? error : std::string("no OpenGL window: ") + SDL_GetError();
    if (window)
        SDL_DestroyWindow(window);
    refuse_opengl(why);
    return create_window(title, width, height, flags);
}

void gl_window_for_sdl_renderer()
{
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
}

void gl_window_start(SDL_Window *window)
{
    gl_renderer_set_swap_interval(present_effective_swap_interval());
    const bool dynres = g_video_dynres_env >= 0 ? g_video_dynres_env != 0 : g_video_dynres;
    gl_renderer_set_dynamic_resolution(dynres ? 1 : 0);
    glx_trap_begin();
    g_gl_active = gl_renderer_init_context(window);
    const std::string error = glx_trap_end(window);
    if (g_gl_active && error.empty()) {
        g_video_scale = gr_scale();
        dynres_setup();
        load_bezel();
        return;
    }
    if (g_gl_active)
        gl_renderer_shutdown();
    g_gl_active = 0;
    if (!error.empty())
        refuse_opengl(error);
    else
        fall_back_to_software("the OpenGL renderer did not start");
}

int gl_window_start_hidden()
{
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::printf("velmorant: hidden OpenGL SDL init failed: %s\n", SDL_GetError());
        return 1;
    }
    if (const std::string why = glx_check_display(); !why.empty()) {
        std::fprintf(stderr, "velmorant: OpenGL is unavailable (%s)\n", why.c_str());
        return refuse_hidden_fallback();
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
        load_bezel();
        gl_renderer_set_interpolation(0, 0.0, 0.0, 59.94, 0);
        psx_verbose_printf(
            "velmorant: hidden OpenGL headless enabled (backend=opengl hidden=1 audio=0 controllers=0)\n");
        return -1;
    }
    return refuse_hidden_fallback();
}

void gl_window_start_blending()
{
    if (!g_gl_active)
        return;
    const double period = g_frame_period_ms;
    const double guest_hz = period > 0.0 ? 1000.0 / period : 59.94;
    gl_renderer_set_interpolation(g_frame_interpolation ? 1 : 0, g_host_refresh_hz,
                                  static_cast<double>(g_frame_interpolation_fps), guest_hz, g_frame_interpolation_blend);
    gl_renderer_set_interpolation_source(g_frame_interpolation_source);
}

void gl_window_shutdown()
{
    if (g_gl_active)
        gl_renderer_shutdown();
    g_gl_active = 0;
    destroy_hidden_window();
}
