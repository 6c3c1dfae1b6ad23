// PGXP depth epochs, seam expansion and the triangle log (see
// gl_pgxp_depth.h).
#include "gl_pgxp_depth.h"

#include "gl_api.h"
#include "gl_backend_state.h"
#include "gl_batch.h"
#include "gl_internal.h"
#include "gl_post_effects.h"
#include "gl_render_thread.h"
#include "gl_rth.h"

#include "core/base/psx_env.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

// Decides when triangles use a depth buffer built from precise SZ values, grows triangles to hide
// seams, and logs both. The switches and counters sit in g_pgxp, while the epoch state (depth
// used, clear done, pending reason) sits in g_glb; the setters synchronise with the render thread
// before they touch either. Per triangle, pgxp_depth_eligible comes first, then
// pgxp_depth_before_tri reports whether the drawing area must be reset, which
// pgxp_depth_clear_draw does. When a batch is drawn, depth_apply_ex must precede its draw and
// depth_restore_ex must follow with the same mode.
GlPgxpDepth g_pgxp;

namespace {

constexpr size_t kLogPathChars = 399;

struct TriLog {
    std::string path;
    FILE *f = nullptr;
    bool init = false;
};
TriLog s_log;

// Takes the longest numeric prefix, so "0.1abc" gives 0.1. Unset, empty, non-numeric, infinite and
// NaN values all give the fallback.
float env_float(const char *name, float fallback)
{
    const char *v = psx_env_text(name);
    if (!v || !v[0])
        return fallback;
    char *end = nullptr;
    const float f = std::strtof(v, &end);
    return end != v && std::isfinite(f) ? f : fallback;
}

} // namespace

// The flag is a cached OR of four inputs, so it goes stale unless this runs after any of them
// changes, including the state behind pfx_bcls_on.
void pgxp_update_wanted(void)
{
    g_pgxp.render_wanted = g_pgxp.depth || g_pgxp.cpersp || g_pgxp.seam > 0 || pfx_bcls_on();
}

namespace {

void close_log()
{
    if (s_log.f)
        std::fclose(s_log.f);
    s_log.f = nullptr;
}

} // namespace

float pgxp_depth_tol(void)
{
    // The static is initialised on the first call, so later changes to the environment have no
    // effect, and pgxp_depth_reset does not reread it either.
    static const float tol = std::fmin(std::fmax(env_float("PSX_PGXP_DEPTH_TOL", 0.02f), 0.0f), 0.5f);
    return tol;
}

float pgxp_depth_near(void)
{
    static const float near_sz = env_float("PSX_PGXP_DEPTH_NEAR", 1024.0f);
    return near_sz;
}

float pgxp_seam_fine_px(void)
{
    static const float px = std::fmax(env_float("PSX_PGXP_SEAM_PX", 1.0f), 0.0f);
    return px;
}

// A clear is pending while depth_need_clear is 0; pgxp_depth_before_tri sets it to 1 once the
// clear has been handed out. A second request before that replaces the reason, so only the latest
// one is counted.
void pgxp_request_clear(int reason)
{
    GlBackendState &b = g_glb;
    if (reason != PGXP_CLEAR_CONFIG && !b.depth_used)
        return;
    b.depth_need_clear = 0;
    b.depth_need_reason = reason;
}

bool pgxp_depth_eligible(bool semi, bool coords_valid, bool depth_valid, const float sz[3])
{
    if (!g_pgxp.depth || semi || !coords_valid || !depth_valid)
        return false;
    // The nearest vertex decides for the whole triangle: with the default limit of 1024, depths
    // {1023, 5000, 5000} are refused.
    return std::fmin(sz[0], std::fmin(sz[1], sz[2])) >= pgxp_depth_near();
}

// Returns 1 at most once per request, plus once for each jump in depth. Each triangle's average is
// compared with that of the triangle just before it, so a slow drift away never counts as a jump,
// nor does a move nearer. With a threshold of 4096 and a last average of 2000, an average of 6096
// clears and 6000 does not. A threshold of zero or less turns jumps off.
int pgxp_depth_before_tri(const float sz[3])
{
    GlPgxpDepth &d = g_pgxp;
    GlBackendState &b = g_glb;
    const float avg = (sz[0] + sz[1] + sz[2]) * 0.33333334f;
    int reason = b.depth_need_reason;
    if (b.depth_used && d.threshold > 0.0f && avg - d.last_avg >= d.threshold)
        reason = PGXP_CLEAR_JUMP; // a new layer behind the previous one
    // Updated even when no clear follows, since the next triangle is measured against this one.
    d.last_avg = avg;
    b.depth_used = 1;
    ++d.depth_tris;
    if (reason != PGXP_CLEAR_JUMP && b.depth_need_clear)
        return 0;
    b.depth_need_clear = 1;
    ++d.depth_clears;
    // An out-of-range reason is counted as PGXP_CLEAR_CONFIG, which keeps the index in bounds and
    // the per-reason counts summing to depth_clears.
    ++d.clear_reason[reason >= 0 && reason < PGXP_CLEAR_REASONS ? reason : PGXP_CLEAR_CONFIG];
    pgxp_tri_log_clear();
    return 1;
}

float pgxp_seam_distance(int mode, int out_scale)
{
    if (out_scale < 2)
        return 0.0f;
    if (mode == 2)
        return 0.5f;
    // Dividing by the scale turns output pixels into native ones: 1 output pixel at scale 4 is
    // 0.25 native.
    if (mode == 1)
        return pgxp_seam_fine_px() / static_cast<float>(out_scale);
    return 0.0f;
}

// Works on local copies until the end, so a return of 0 leaves x, y and out untouched. For (0,0),
// (4,0), (0,4) and d = 0.5, vertex 0 has normals (-1,0) and (0,-1), moves to (-0.5,-0.5) and gets
// weights 1.25, -0.125, -0.125. Weights outside 0..1 are normal here, because the new vertices lie
// outside the old triangle.
int seam_expand(float x[3], float y[3], float d, float out[9])
{
    if (!(d > 0.0f))
        return 0;
    // Twice the signed area; its sign gives the winding, which s uses to point the normals outward
    // either way round.
    const float o = (y[2] - y[0]) * (x[1] - x[0]) - (x[2] - x[0]) * (y[1] - y[0]);
    if (std::fabs(o) < 0.0001f)
        return 0;
    // Edge k runs from vertex k to vertex k + 1.
    float nx[3], ny[3];
    const float s = o > 0.0f ? 1.0f : -1.0f;
    for (int k = 0; k < 3; ++k) {
        const float dx = x[(k + 1) % 3] - x[k], dy = y[(k + 1) % 3] - y[k];
        const float len = std::sqrt(dx * dx + dy * dy);
        if (len < 0.00001f)
            return 0;
        nx[k] = s * dy / len;
        ny[k] = -s * dx / len;
    }
    float px[3], py[3];
    for (int v = 0; v < 3; ++v) {
        const int a = (v + 2) % 3, b = v; // the edges meeting at vertex v
        const float sx = nx[a] + nx[b], sy = ny[a] + ny[b];
        const float den = 1.0f + nx[a] * nx[b] + ny[a] * ny[b];
        float mx = 0.0f, my = 0.0f;
        // The miter length is sqrt(2 / den), which grows without limit as a corner sharpens. Below
        // 0.25 the vertex instead moves a fixed 2 * d along the summed normals, so slivers don't
        // grow long spikes.
        if (den < 0.25f) {
            const float len = std::sqrt(sx * sx + sy * sy);
            mx = len > 0.000001f ? 2.0f * sx / len : 2.0f * sx;
            my = len > 0.000001f ? 2.0f * sy / len : 2.0f * sy;
        } else {
            mx = sx / den;
            my = sy / den;
        }
        px[v] = x[v] + d * mx;
        py[v] = y[v] + d * my;
    }
    // The weights need the old corners, so x and y are overwritten only after this loop.
    const float inv = 1.0f / o;
    for (int k = 0; k < 3; ++k) {
        // Barycentric weights of the new vertex over the old triangle.
        const float w1 = ((py[k] - y[0]) * (x[2] - x[0]) - (px[k] - x[0]) * (y[2] - y[0])) * -inv;
        const float w2 = ((py[k] - y[0]) * (x[1] - x[0]) - (px[k] - x[0]) * (y[1] - y[0])) * inv;
        out[3 * k + 0] = 1.0f - w1 - w2;
        out[3 * k + 1] = w1;
        out[3 * k + 2] = w2;
    }
    for (int k = 0; k < 3; ++k) {
        x[k] = px[k];
        y[k] = py[k];
    }
    ++g_pgxp.seam_tris;
    return 1;
}

void seam_attr(const float w9[9], float *block, int stride, int n, const float *w)
{
    // A copy is needed because block is rewritten in place while every new vertex still reads all
    // three old values. It holds three components, so n must not exceed 3.
    float a[3][3];
    for (int i = 0; i < 3; ++i)
        for (int c = 0; c < n; ++c)
            a[i][c] = block[i * stride + c];
    for (int k = 0; k < 3; ++k) {
        const float *wk = &w9[3 * k];
        const float den = w ? wk[0] * w[0] + wk[1] * w[1] + wk[2] * w[2] : 0.0f;
        for (int c = 0; c < n; ++c) {
            float v = wk[0] * a[0][c] + wk[1] * a[1][c] + wk[2] * a[2][c];
            // Extrapolated weights can bring the denominator to zero or below; the plain weighted
            // sum then stands. As an example, weights (0.5, 0, 0.5) over attributes 0, 0, 1 give
            // 0.5 plainly, but 0.667 with w = (1, 1, 2).
            if (w && den > 1e-12f)
                v = (wk[0] * w[0] * a[0][c] + wk[1] * w[1] * a[1][c] + wk[2] * w[2] * a[2][c]) / den;
            block[k * stride + c] = v;
        }
    }
}

// The path is read once, but the ".on" file is checked on every call, so logging can be switched
// while the program runs. Append mode keeps earlier lines when it is switched on again. The stream
// stays owned here, so callers must not close it or keep it.
FILE *pgxp_tri_log(void)
{
    if (!s_log.init) {
        s_log.init = true;
        const char *p = psx_env_text("PSX_PGXP_TRI_LOG");
        if (p && p[0] && std::strlen(p) <= kLogPathChars)
            s_log.path = p;
    }
    if (s_log.path.empty())
        return nullptr;
    struct stat st;
    if (::stat((s_log.path + ".on").c_str(), &st) != 0) {
        close_log();
        return nullptr;
    }
    if (!s_log.f)
        s_log.f = std::fopen(s_log.path.c_str(), "a");
    return s_log.f;
}

void pgxp_tri_log_tri(char kind, int a, int b, const float *block, int stride, const int area[4])
{
    FILE *f = pgxp_tri_log();
    if (!f)
        return;
    const GlBackendState &bs = g_glb;
    std::fprintf(f, "%c %d %d %d", kind, a, b, bs.pz_valid ? 1 : 0);
    // The depths come from the backend state, not from block, so this must run while pz still
    // belongs to the triangle being logged.
    for (int i = 0; i < 3; ++i)
        std::fprintf(f, " %.3f %.3f %.1f", block[i * stride], block[i * stride + 1], bs.pz_valid ? bs.pz[i] : 0.0f);
    std::fprintf(f, " area %d %d %d %d\n", area[0], area[1], area[2], area[3]);
}

void pgxp_tri_log_clear(void)
{
    if (FILE *f = pgxp_tri_log())
        std::fputs("C\n", f);
}

void pgxp_depth_reset(void)
{
    close_log();
    // Clearing init as well makes the next log call read the path from the environment again.
    s_log = TriLog{};
    g_pgxp = GlPgxpDepth{};
    GlBackendState &b = g_glb;
    b.depth_used = b.depth_need_clear = b.pz_valid = 0;
    b.depth_need_reason = PGXP_CLEAR_CONFIG;
}

extern "C" {

int gl_renderer_set_pgxp_depth(int on)
{
    GL_RTH_SYNC("set_pgxp_depth");
    gl_renderer_render_thread_sync("set_pgxp_depth");
    g_pgxp.depth = on != 0;
    pgxp_request_clear(PGXP_CLEAR_CONFIG);
    // Drops depths that were stored under the old setting.
    g_glb.pz_valid = 0;
    pgxp_update_wanted();
    // Reports the combined flag, so switching depth off can still return 1, for example while seam
    // expansion is on.
    return g_pgxp.render_wanted ? 1 : 0;
}

int gl_renderer_get_pgxp_depth(void)
{
    return g_pgxp.depth ? 1 : 0;
}

void gl_renderer_pgxp_render_stats(uint64_t *depth_tris, uint64_t *depth_clears, uint64_t *seam_tris)
{
    GL_RTH_SYNC("pgxp_render_stats");
    gl_renderer_render_thread_sync("pgxp_render_stats");
    const uint64_t v[3] = {g_pgxp.depth_tris, g_pgxp.depth_clears, g_pgxp.seam_tris};
    uint64_t *out[3] = {depth_tris, depth_clears, seam_tris};
    for (int i = 0; i < 3; ++i)
        if (out[i])
            *out[i] = v[i];
}

void gl_renderer_pgxp_depth_clear_reasons(uint64_t reasons[5])
{
    GL_RTH_SYNC("pgxp_depth_clear_reasons");
    gl_renderer_render_thread_sync("pgxp_depth_clear_reasons");
    for (int i = 0; reasons && i < PGXP_CLEAR_REASONS; ++i)
        reasons[i] = g_pgxp.clear_reason[i];
}

int gl_renderer_set_pgxp_color_perspective(int on)
{
    GL_RTH_SYNC("set_pgxp_color_perspective");
    gl_renderer_render_thread_sync("set_pgxp_color_perspective");
    g_pgxp.cpersp = on != 0;
    pgxp_update_wanted();
    return g_pgxp.render_wanted ? 1 : 0;
}

int gl_renderer_get_pgxp_color_perspective(void)
{
    return g_pgxp.cpersp ? 1 : 0;
}

int gl_renderer_set_pgxp_seam(int mode)
{
    GL_RTH_SYNC("set_pgxp_seam");
    gl_renderer_render_thread_sync("set_pgxp_seam");
    g_pgxp.seam = mode < 0 ? 0 : mode > 2 ? 2 : mode;
    pgxp_update_wanted();
    return g_pgxp.render_wanted ? 1 : 0;
}

int gl_renderer_get_pgxp_seam(void)
{
    return g_pgxp.seam;
}

void gl_renderer_set_pgxp_depth_threshold(float threshold)
{
    GL_RTH_SYNC("set_pgxp_depth_threshold");
    gl_renderer_render_thread_sync("set_pgxp_depth_threshold");
    g_pgxp.threshold = threshold;
}

int gl_renderer_pgxp_render_wanted(void)
{
    return g_pgxp.render_wanted ? 1 : 0;
}
}

// ---- Drawing with depth (on the thread that owns GL) ----

namespace {

// The uniforms of whichever of the two textured programs the batch bound.
const GlTexUniforms &bound_tex_uniforms()
{
    // Uniform values belong to a program and locations differ between programs, so the one in use
    // has to be looked up first.
    GLint prog = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &prog);
    return static_cast<GLuint>(prog) == g_glr.tex_nearest_prog ? g_glu.tex_nearest : g_glu.tex;
}

void set_zbias(int textured, float bias)
{
    const GLint loc = textured ? bound_tex_uniforms().pos.u_zbias : g_glu.geo.pos.u_zbias;
    // glUniform writes to the bound program, so an untextured call needs geo_prog to be bound
    // already.
    if (loc >= 0)
        g_glep.p_glUniform1f(loc, bias);
    if (textured || !g_glbt.bcls_on)
        return;
    // The untextured batch's bloom mark pass is tested as its colour pass.
    g_glep.p_glUseProgram(g_glr.geo_mark_prog);
    g_glep.p_glUniform1f(g_glu.geo_mark.pos.u_zbias, bias);
    g_glep.p_glUseProgram(g_glr.geo_prog);
}

void colour_writes(bool on)
{
    const GLboolean v = on ? GL_TRUE : GL_FALSE;
    glColorMask(v, v, v, v);
}

} // namespace

void depth_apply_ex(int mode, int textured)
{
    if (mode == 0)
        return;
    // OpenGL writes no depth while the depth test is disabled, so even mode 2 enables it and
    // passes everything with GL_ALWAYS.
    glEnable(GL_DEPTH_TEST);
    if (mode == 2) {
        glDepthMask(GL_TRUE);
        glDepthFunc(GL_ALWAYS);
        glDisable(GL_STENCIL_TEST);
        colour_writes(false);
        return;
    }
    // The colour pass only tests. Triangles of one batch therefore don't hide each other and keep
    // their drawing order, and the biased depth is never stored.
    glDepthMask(GL_FALSE);
    glDepthFunc(GL_LEQUAL);
    set_zbias(textured, pgxp_depth_tol());
}

void depth_restore_ex(int mode, int textured, int count)
{
    if (mode == 0)
        return;
    if (mode == 1) {
        // The depth-only pass writes each fragment's exact depth.
        set_zbias(textured, 0.0f);
        const GLboolean stencil = glIsEnabled(GL_STENCIL_TEST), blend = glIsEnabled(GL_BLEND);
        // A stencil test could reject fragments and leave gaps in the stored depth. GL_LEQUAL from
        // depth_apply_ex still holds, so the nearest depth wins.
        glDisable(GL_STENCIL_TEST);
        glDisable(GL_BLEND);
        colour_writes(false);
        glDepthMask(GL_TRUE);
        const GLint semipass = textured ? bound_tex_uniforms().u_semipass : -1;
        if (semipass >= 0)
            g_glep.p_glUniform1i(semipass, 0);
        // An untextured batch's depth pass draws with the colourless
        // program, placed as the untextured one, so its fragments only
        // write their depth.
        if (!textured)
            g_glep.p_glUseProgram(g_glr.geo_depth_prog);
        glDrawArrays(GL_TRIANGLES, 0, count);
        if (!textured)
            g_glep.p_glUseProgram(g_glr.geo_prog);
        colour_writes(true);
        if (stencil)
            glEnable(GL_STENCIL_TEST);
        if (blend)
            glEnable(GL_BLEND);
    }
    glDepthMask(GL_TRUE);
    glDisable(GL_DEPTH_TEST);
    if (mode == 2)
        colour_writes(true);
}

void pgxp_depth_clear_draw(void)
{
    // Triangles already queued must be drawn against the old depth, and the final flush puts the
    // reset ahead of whatever is batched next.
    flush_flat_batch_impl();
    flush_tex_batch_impl();
    const GlBackendState &b = g_glb;
    const float x0 = static_cast<float>(b.area_x1 - 1024), x1 = static_cast<float>(b.area_x2 + 1 + 1024);
    const float y0 = static_cast<float>(b.area_y1), y1 = static_cast<float>(b.area_y2 + 1);
    // Alpha -1 places a vertex on the far plane.
    const GlFlatVertex v[6] = {{x0, y0, 0, 0, 0, -1}, {x1, y0, 0, 0, 0, -1}, {x0, y1, 0, 0, 0, -1},
                               {x1, y0, 0, 0, 0, -1}, {x1, y1, 0, 0, 0, -1}, {x0, y1, 0, 0, 0, -1}};
    const GlFlatKeys keys{0, -1, 0, 0, 2, 0};
    gl_flat_append(keys, v, 3);
    gl_flat_append(keys, v + 3, 3);
    flush_flat_batch_impl();
}
