// Loading the GL entry-point table.
#include "gl_api.h"

#include "gl_present_thread.h"

// Fills the g_glep table by name and diverts framebuffer binds through gl_bind_fb_redirect, which
// relies on the driver's own pointer having been saved during loading.
GlEntryPoints g_glep;

int gl_load_entry_points(GlProcLookup lookup)
{
    g_glep = GlEntryPoints{};
    int missing = 0;
#define GL_LOAD_REQUIRED(type, name)                                                                                  \
    g_glep.p_##name = reinterpret_cast<type>(lookup(#name));                                                         \
    missing += g_glep.p_##name == nullptr;
#define GL_LOAD_OPTIONAL(type, name) g_glep.p_##name = reinterpret_cast<type>(lookup(#name));
    GL_REQUIRED_ENTRY_POINTS(GL_LOAD_REQUIRED)
    GL_OPTIONAL_ENTRY_POINTS(GL_LOAD_OPTIONAL)
#undef GL_LOAD_REQUIRED
#undef GL_LOAD_OPTIONAL
    if (g_glep.p_glBindFramebuffer && g_glep.p_glBindFramebuffer != gl_bind_fb_redirect) {
        // Saved first, since the next line overwrites the table's only copy of the driver's
        // pointer.
        g_glep.p_glBindFramebuffer_raw = g_glep.p_glBindFramebuffer;
        g_glep.p_glBindFramebuffer = gl_bind_fb_redirect;
    }
    return missing;
}

void APIENTRY gl_bind_fb_redirect(GLenum target, GLuint fbo)
{
    // Only framebuffer 0 is swapped, and only while g_glpt.on is set.
    if (fbo == 0 && g_glpt.on)
        fbo = pt_target_fbo();
    g_glep.p_glBindFramebuffer_raw(target, fbo);
}
