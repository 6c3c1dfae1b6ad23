// The OpenXR surface for mods (see gl_openxr.h). Every entry with a reason
// takes exclusive access under it first; refusals are return values and
// nothing is logged.
#include "gl_openxr.h"

#include "gl_backend_state.h"
#include "gl_coherence.h"
#include "gl_internal.h"
#include "gl_mod_hooks.h"
#include "gl_present_thread.h"
#include "gl_render_pass.h"
#include "gl_rth.h"
#include "core/bus/psx_mod_memory.h"
#include "gpu/gpu_screen.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

struct GlOpenXr {
    bool native_enabled = false, native_pending = false;
    double native_distance = 0.0, native_width = 0.0, native_units = 0.0;
    int native_rect[4] = {}; // x, y, w, h of the window area the native surface shows
    uint64_t begin_pair = 0; // the published pair's sequence at the last frame begin
    int mirror = -2;         // -2: not read
};

GlOpenXr s_xr;

GlXrStatsView xr_stats()
{
    GlXrStatsView v{};
    g_gl_mod_hooks.xr_stats(&v);
    return v;
}

bool pass_open()
{
    return g_glc.pass_active || g_psx_render_pass_active;
}

// Stereo passes can run: a context and surface, no 24-bit display, no
// wide surfaces, no CPU authority of either kind, no high-resolution
// window.
bool stereo_available()
{
    const GlRenderer &r = g_glr;
    if (!r.ctx || !r.raster_ok || !r.hr_fbo || gpu_display_is_depth24())
        return false;
    return g_wide_w <= 0 && !g_glc.hd_native_authority && !g_glc.cpu_auth_dual && !r.hiw;
}

// The sequence of the published stereo pair, 0 when none is valid.
uint64_t published_pair()
{
    GlStereoDiag d{};
    gl_renderer_stereo_diag(&d);
    return d.valid ? d.pair_id : 0;
}

bool native_args_ok(double distance, double width, double units)
{
    if (!std::isfinite(distance) || !std::isfinite(width) || !std::isfinite(units))
        return false;
    if (distance == 0.0)
        return true;
    return distance >= 0.25 && distance <= 20.0 && width > 0.0 && width <= 10.0 && units >= 1.0 &&
           units <= 65536.0;
}

} // namespace

extern "C" {

int psx_mod_openxr_enable(int flag)
{
    GL_RTH_SYNC("openxr_enable");
    if (pass_open() || xr_stats().frame_open)
        return 0;
    return g_gl_mod_hooks.xr_enable(flag);
}

uint64_t psx_mod_openxr_recenter(void)
{
    GL_RTH_SYNC("openxr_recenter");
    return g_gl_mod_hooks.xr_recenter();
}

int psx_mod_openxr_quad(void)
{
    GL_RTH_SYNC("openxr_quad");
    if (pass_open())
        return 0;
    const GlOpenXr &x = s_xr;
    return g_gl_mod_hooks.xr_quad(x.native_distance, x.native_width, x.native_width * 0.75);
}

int psx_mod_openxr_surface(const void *surface)
{
    GL_RTH_SYNC("openxr_surface");
    if (pass_open())
        return 0;
    return g_gl_mod_hooks.xr_surface(surface);
}

int psx_mod_openxr_native_surface(double distance_m, double width_m, double units_per_meter)
{
    GL_RTH_SYNC("openxr_native_surface");
    const GlXrStatsView st = xr_stats();
    if (pass_open() || st.frame_open || !st.compiled || !native_args_ok(distance_m, width_m, units_per_meter))
        return 0;
    GlOpenXr &x = s_xr;
    x.native_enabled = distance_m != 0.0;
    x.native_pending = false;
    x.native_distance = distance_m;
    x.native_width = width_m;
    x.native_units = units_per_meter;
    return 1;
}

int psx_mod_openxr_begin(uint32_t width, uint32_t height, double units_per_meter)
{
    GL_RTH_SYNC("openxr_begin");
    if (s_xr.native_enabled || pass_open() || !stereo_available())
        return 0;
    if (width == 0 || width > 1024 || height == 0 || height > 512)
        return 0;
    s_xr.begin_pair = published_pair();
    return g_gl_mod_hooks.xr_begin(width, height, units_per_meter);
}

int psx_mod_openxr_view(void)
{
    GL_RTH_SYNC("openxr_view");
    return g_gl_mod_hooks.xr_view();
}

int psx_mod_openxr_input(void *record)
{
    GL_RTH_SYNC("openxr_input");
    if (pass_open())
        return 0;
    return g_gl_mod_hooks.xr_input(record);
}

int psx_mod_openxr_hands(void *record)
{
    GL_RTH_SYNC("openxr_hands");
    return g_gl_mod_hooks.xr_hands(record);
}

int psx_mod_openxr_end(int submit)
{
    GL_RTH_SYNC("openxr_end");
    GlStereoDiag d{};
    gl_renderer_stereo_diag(&d);
    int handed = 0;
    if (submit && d.valid && !pass_open() && d.pair_id != s_xr.begin_pair) {
        g_gl_mod_hooks.xr_pair_metadata(d.pair_id, d.guest_cycle);
        handed = 1;
    }
    return g_gl_mod_hooks.xr_end(handed, openxr_copy_eye, nullptr);
}

int xr_mirror_mode_of(const char *value)
{
    if (!value || !value[0])
        return 1;
    if (value[0] == '0')
        return 0;
    if (!std::strcmp(value, "sbs") || !std::strcmp(value, "both") || !std::strcmp(value, "2"))
        return 2;
    if (!std::strcmp(value, "right") || !std::strcmp(value, "r") || !std::strcmp(value, "3"))
        return 3;
    return 1;
}

int xr_mirror_mode(void)
{
    if (s_xr.mirror == -2)
        s_xr.mirror = xr_mirror_mode_of(std::getenv("PSX_VR_DESKTOP_MIRROR"));
    return s_xr.mirror;
}

int xr_mirror_active(void)
{
    return xr_mirror_mode() != 0 && xr_stats().running ? 1 : 0;
}

// The eye image comes from the published stereo pair, which this build's
// renderer never publishes: there is nothing to copy.
int openxr_copy_eye(void *, int eye, uint32_t target, int w, int h)
{
    if (eye < 0 || eye > 1 || !target || w <= 0 || h <= 0 || !published_pair())
        return 0;
    return 0;
}

// The window's area of the native surface (framebuffer 0: the present
// slot while the present thread runs) into the target, scaled; every
// binding it changes is put back.
int openxr_copy_native(void *, uint32_t target, int w, int h)
{
    const int *r = s_xr.native_rect;
    if (!g_glr.ctx || !target || w <= 0 || h <= 0 || r[2] <= 0 || r[3] <= 0)
        return 0;
    gl_drain_errors();
    GLint draw = 0, read = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    GLuint fbo = 0;
    g_glep.p_glGenFramebuffers(1, &fbo);
    g_glep.p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
    g_glep.p_glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
    bool ok = g_glep.p_glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (ok) {
        g_glep.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glReadBuffer(gl_pt_window_read_buffer());
        g_glep.p_glBlitFramebuffer(r[0], r[1], r[0] + r[2], r[1] + r[3], 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_LINEAR);
        glFlush();
        ok = glGetError() == GL_NO_ERROR;
    }
    g_glep.p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw));
    g_glep.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
    g_glep.p_glDeleteFramebuffers(1, &fbo);
    return ok ? 1 : 0;
}

void gl_openxr_reset(void)
{
    s_xr = GlOpenXr{};
}
}
