// Texture and colour settings of the OpenGL renderer: level-of-detail
// sampling and its anisotropy, accurate blending (the colour basis) and
// dithering. Each setter draws what is batched under the old value first.
#include "gl_batch.h"
#include "gl_coherence.h"
#include "gl_internal.h"
#include "gl_renderer.h"
#include "gl_rth.h"
#include "core/base/psx_env.h"

#include <algorithm>

namespace {

// Normalises each requested option, stores it in g_glr.settings and, once a context with a working
// raster path exists, passes it to the shader uniforms. Without one the value is just stored, and
// the getters already report it. The two budget functions stand apart: they turn a MiB setting
// into a byte count.
bool has_context()
{
    return g_glr.ctx && g_glr.raster_ok;
}

void flush_for_setting()
{
    gl_flush_batches(GL_SITE_SETTINGS);
}

// glUniform acts on the program in use, so the textured program is bound for the write and the one
// found here is put back for the caller.
void apply_anisotropy_uniform()
{
    GLint previous = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &previous);
    g_glep.p_glUseProgram(g_glr.tex_prog);
    g_glep.p_glUniform1i(g_glu.tex.u_aniso, g_glr.settings.tex_aniso);
    g_glep.p_glUseProgram(static_cast<GLuint>(previous));
}

PsxEnvNumber s_hd_cache_mib = PSX_ENV_NUMBER("PSX_HD_GL_CACHE_MIB", -1);

} // namespace

uint64_t hd_gl_cache_budget_from(int64_t mib)
{
    constexpr uint64_t kMiBytes = 1024ull * 1024ull;
    // A negative value, the default, means 2048 MiB. Others are held to 64..16384 MiB, so 0 gives
    // 64 MiB and 20000 gives 16384 MiB.
    if (mib < 0)
        return 2048ull * kMiBytes;
    return static_cast<uint64_t>(std::clamp<int64_t>(mib, 64, 16384)) * kMiBytes;
}

uint64_t hd_gl_cache_budget(void)
{
    return hd_gl_cache_budget_from(psx_env_number(&s_hd_cache_mib));
}

extern "C" {

void gl_renderer_set_texture_lod(int on, int anisotropy)
{
    GL_RTH_SYNC("texture_lod");
    const int aniso = std::clamp(anisotropy, 1, 16);
    if (has_context())
        flush_for_setting();
    g_glr.settings.tex_lod = on != 0;
    g_glr.settings.tex_aniso = aniso;
    if (has_context())
        apply_anisotropy_uniform();
}

int gl_renderer_texture_lod(void)
{
    return g_glr.settings.tex_lod;
}

int gl_renderer_anisotropy(void)
{
    return g_glr.settings.tex_aniso;
}

void gl_renderer_set_accurate_blending(int on)
{
    GL_RTH_SYNC("accurate_blending");
    if (has_context())
        flush_for_setting();
    g_glr.settings.accurate_blend = on != 0;
    if (has_context())
        accurate_apply_uniforms();
}

int gl_renderer_accurate_blending(void)
{
    return g_glr.settings.accurate_blend;
}

void gl_renderer_set_dithering(int mode)
{
    GL_RTH_SYNC("dithering");
    // Modes other than 1 and 2 count as 0. Comparing after this step means a repeated mode returns
    // without breaking up the batches.
    const int m = mode == 1 || mode == 2 ? mode : 0;
    if (m == g_glr.settings.dither_mode)
        return;
    if (has_context())
        flush_for_setting();
    g_glr.settings.dither_mode = m;
    if (has_context())
        dither_apply_uniforms();
}

int gl_renderer_dithering(void)
{
    return g_glr.settings.dither_mode;
}
}
