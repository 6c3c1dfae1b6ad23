// The OpenGL renderer is not built yet: it has no table to offer, so a
// request for it falls back to software. Its settings are kept for it. With
// no render thread there is no exclusive access to take before a change.
#include "gl_backend.h"

namespace {

struct GlSettings {
    int32_t texture_window_batching = 0;
    int32_t wide_fast = 1;
};

GlSettings s_gl_settings;

} // namespace

extern "C" {

const GrBackend *gl_backend_get(void)
{
    return nullptr;
}

int gl_renderer_set_texture_window_batching(int on)
{
    return s_gl_settings.texture_window_batching = on != 0;
}

int gl_renderer_get_texture_window_batching(void)
{
    return s_gl_settings.texture_window_batching;
}

int gl_renderer_set_wide_fast(int on)
{
    return s_gl_settings.wide_fast = on != 0;
}

int gl_renderer_get_wide_fast(void)
{
    return s_gl_settings.wide_fast;
}
}
