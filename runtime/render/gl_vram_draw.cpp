// VRAM operations on the internal-resolution surface: the copy program and
// its mask passes, segment fills, the copy through the scratch texture and
// the scratch's growth.
#include "gl_vram_draw.h"

#include "gl_backend_state.h"
#include "gl_coherence.h"
#include "gl_hiw.h"
#include "gl_internal.h"

#include <algorithm>
#include <cstdio>

namespace {

// Copies and fills VRAM on the enlarged surface while keeping stencil bit 0 in step with the mask
// bit held in alpha. A copy runs in bands: each is gathered from hr_fbo into the scratch texture,
// then drawn over its destination in two stencil passes, with both sides split where they wrap. A
// begin call picks the copy program and points s_blit_u at its uniforms, so offsets and passes
// belong between begin and gl_blit_end.
constexpr int kW = 1024, kH = 512;

// The copy program's uniforms in use: the 1x one or the tile/wide one.
const GlBlitUniforms *s_blit_u = &g_glu.blit;

void set_blit_offset(int x, int y)
{
    g_glep.p_glUniform2i(s_blit_u->u_src_off, x, y);
}

// The source rectangle (wrapping) into the scratch texture at its origin,
// at the internal scale.
void gather_source(int sx, int sy, int w, int h)
{
    const int m = g_glr.hr_scale;
    g_glep.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, g_glr.hr_fbo);
    g_glep.p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, g_glr.scratch_fbo);
    // Framebuffer blits obey the scissor, so one left on would cut the gathered pixels.
    glDisable(GL_SCISSOR_TEST);
    GlVramSegment seg[4];
    const int n = gl_vram_segments(sx, sy, w, h, seg);
    for (int i = 0; i < n; ++i) {
        // Position of the piece within the unwrapped rectangle. With sx 1000 and w 48, the piece
        // at x 0 gets (0 - 1000) & 1023 = 24, right after the 24 columns 1000..1023.
        const int ox = (seg[i].x - sx) & (kW - 1), oy = (seg[i].y - sy) & (kH - 1);
        g_glep.p_glBlitFramebuffer(seg[i].x * m, seg[i].y * m, (seg[i].x + seg[i].w) * m, (seg[i].y + seg[i].h) * m,
                                   ox * m, oy * m, (ox + seg[i].w) * m, (oy + seg[i].h) * m, GL_COLOR_BUFFER_BIT,
                                   GL_NEAREST);
    }
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

} // namespace

void gl_copy_mask_passes(GlStencilPass out[2])
{
    const GlBackendState &b = g_glb;
    if (b.mask_check) {
        // With checking, the reference 0 is needed for the test, so GL_REPLACE could write nothing
        // but 0. GL_INVERT turns the bit that just passed as 0 into 1. Pass 0 does so when
        // mask_set forces the bit, pass 1 in either case.
        out[0] = {GL_EQUAL, 0, static_cast<GLenum>(b.mask_set ? GL_INVERT : GL_KEEP)};
        out[1] = {GL_EQUAL, 0, GL_INVERT};
    } else {
        // Without checking the test passes everywhere, which frees the reference to be the value
        // written.
        out[0] = {GL_ALWAYS, b.mask_set ? 1 : 0, GL_REPLACE};
        out[1] = {GL_ALWAYS, 1, GL_REPLACE};
    }
}

namespace {

// The scratch drawn over the destination rectangle (wrapping).
void draw_destination(int dx, int dy, int w, int h)
{
    const int m = g_glr.hr_scale;
    GlStencilPass passes[2];
    gl_copy_mask_passes(passes);
    gl_blit_begin(g_glr.hr_fbo, kW * m, kH * m, g_glr.scratch_tex, 1, 0, 0, g_glb.mask_set);
    GlVramSegment seg[4];
    const int n = gl_vram_segments(dx, dy, w, h, seg);
    for (int i = 0; i < n; ++i) {
        const GlVramSegment &s = seg[i];
        const int ox = (s.x - dx) & (kW - 1), oy = (s.y - dy) & (kH - 1);
        // Turns a destination fragment into a scratch texel. At scale 4 with s.x = dx = 100 the
        // offset is -400, so fragment 400 reads texel 0.
        set_blit_offset(m * (ox - s.x), m * (oy - s.y));
        glScissor(s.x * m, s.y * m, s.w * m, s.h * m);
        gl_blit_mask_passes(s.x, s.y, s.x + s.w, s.y + s.h, passes);
    }
    gl_blit_end();
}

// One band of rows that reads nothing the same band writes.
bool copy_band(int sx, int sy, int dx, int dy, int w, int h)
{
    GlRenderer &r = g_glr;
    const int m = r.hr_scale;
    // Growth comes before any drawing. The first band of a copy is the largest, so later bands fit
    // what it grew and a refusal comes before the copy has changed anything.
    if (!stage_tex_grow(r.scratch_tex, &r.scratch_w, &r.scratch_h, w * m, h * m, "copy/stencil scratch",
                        &g_glb.scratch_logged))
        return false;
    hiw_copy_band(sx, sy, dx, dy, w, h);
    gather_source(sx, sy, w, h);
    draw_destination(dx, dy, w, h);
    return true;
}

} // namespace

namespace {

void blit_begin(GLuint prog, const GlBlitUniforms &u, GLuint fbo, int w, int h, GLuint src_tex, int div, int off_x,
                int off_y, int maskset)
{
    const GlRenderer &r = g_glr;
    // Must precede set_blit_offset below, which writes through this pointer.
    s_blit_u = &u;
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(0, 0, w, h);
    glDisable(GL_BLEND);
    glEnable(GL_SCISSOR_TEST);
    glEnable(GL_STENCIL_TEST);
    // Limits the passes to the mask bit; the other stencil bits of the target stay as they are.
    glStencilMask(1);
    g_glep.p_glUseProgram(prog);
    g_glep.p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, src_tex);
    g_glep.p_glUniform1i(u.u_src, 0);
    g_glep.p_glUniform1i(u.u_maskset, maskset ? 1 : 0);
    g_glep.p_glUniform1i(u.u_src_div, div);
    set_blit_offset(off_x, off_y);
    g_glep.p_glBindVertexArray(r.blit_vao);
    g_glep.p_glBindBuffer(GL_ARRAY_BUFFER, r.blit_vbo);
}

} // namespace

void gl_blit_begin(GLuint fbo, int w, int h, GLuint src_tex, int div, int off_x, int off_y, int maskset)
{
    blit_begin(g_glr.blit_prog, g_glu.blit, fbo, w, h, src_tex, div, off_x, off_y, maskset);
}

void gl_blit_hi_begin(GLuint fbo, int w, int h, GLuint src_tex, int div, int off_x, int off_y, int maskset,
                      int xoff, float xhalf)
{
    const GlBlitUniforms &u = g_glu.blit_hi;
    blit_begin(g_glr.blit_hi_prog, u, fbo, w, h, src_tex, div, off_x, off_y, maskset);
    g_glep.p_glUniform1f(u.u_shift, g_glr.shift_hi);
    g_glep.p_glUniform1f(u.u_xoff, static_cast<float>(xoff));
    g_glep.p_glUniform1f(u.u_xhalf, xhalf);
}

void gl_blit_set_offset(int x, int y)
{
    set_blit_offset(x, y);
}

void gl_blit_mask_passes(int x0, int y0, int x1, int y1, const GlStencilPass passes[2])
{
    const float a = static_cast<float>(x0), b = static_cast<float>(y0);
    const float c = static_cast<float>(x1), d = static_cast<float>(y1);
    const float quad[12] = {a, b, c, b, a, d, c, b, a, d, c, d};
    g_glep.p_glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STREAM_DRAW);
    for (int p = 0; p < 2; ++p) {
        glStencilFunc(passes[p].func, passes[p].ref, 1);
        glStencilOp(GL_KEEP, GL_KEEP, passes[p].zpass);
        // Tells the shader which half of the source pixels to keep, so the two draws of the same
        // quad do not overlap.
        g_glep.p_glUniform1i(s_blit_u->u_stp_pass, p + 1);
        glDrawArrays(GL_TRIANGLES, 0, 6);
    }
}

void gl_blit_end(void)
{
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_SCISSOR_TEST);
    // glClear obeys the stencil write mask, so a mask left at 1 would make later clears miss the
    // other bits.
    glStencilMask(0xFF);
    g_glep.p_glBindVertexArray(0);
    g_glep.p_glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    g_glep.p_glUseProgram(0);
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void fill_segment(int x, int y, int w, int h, float r, float g, float b)
{
    if (w <= 0 || h <= 0)
        return;
    const int s = g_glr.hr_scale;
    // The scissor box is what bounds glClear. The caller must have bound the target and enabled
    // the scissor test, as neither is done here.
    glScissor(x * s, y * s, w * s, h * s);
    glClearColor(r, g, b, 0.0f);
    glClearStencil(0);
    glStencilMask(0xFF);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    // The noted rectangle is inclusive, hence the - 1.
    gl_note_gpu_drawn(x, y, std::min(x + w - 1, kW - 1), std::min(y + h - 1, kH - 1));
}

// Rows go from first to last and each row is read whole before it is
// written, as on the console: a copy onto rows below its source (by d rows)
// reads rows it already wrote. Bands of d rows reproduce that order.
bool gl_copy_vram(int sx, int sy, int dx, int dy, int w, int h)
{
    sx &= kW - 1;
    sy &= kH - 1;
    dx &= kW - 1;
    dy &= kH - 1;
    w = std::min(w, kW);
    h = std::min(h, kH);
    // Distance of the destination below the source, modulo 512. From row 10 to row 14 with h 10, d
    // is 4 and the bands are 4, 4 and 2 rows. Moving 4 rows up gives 508, not below h, so one band
    // is enough: the scratch holds the whole source before anything is written.
    const int d = (dy - sy) & (kH - 1);
    const int band = d > 0 && d < h ? d : h;
    for (int r0 = 0; r0 < h; r0 += band)
        if (!copy_band(sx, (sy + r0) & (kH - 1), dx, (dy + r0) & (kH - 1), w, std::min(band, h - r0)))
            return false;
    return true;
}

bool stage_tex_grow(GLuint tex, int *w, int *h, int need_w, int need_h, const char *label, int *logged)
{
    if (*w >= need_w && *h >= need_h)
        return true;
    // Each side keeps its larger size: 512x256 asked for 256x512 becomes 512x512. The old contents
    // are lost, so callers grow before they gather.
    const int nw = std::max(*w, need_w), nh = std::max(*h, need_h);
    const int limit = g_glr.gl_max_dim;
    if (nw > 0 && nh > 0 && (limit <= 0 || (nw <= limit && nh <= limit))) {
        gl_drain_errors();
        g_glep.p_glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, tex);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, nw, nh, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        const bool ok = glGetError() == GL_NO_ERROR;
        // Reallocates the former size after a failure, so that the texture still matches the *w
        // and *h left unchanged for the caller.
        if (!ok && *w > 0 && *h > 0)
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, *w, *h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        gl_drain_errors();
        if (ok) {
            *w = nw;
            *h = nh;
            return true;
        }
    }
    if (!*logged) {
        std::printf("velmorant: GL %s %dx%d refused (GPU limit %d); kept at %dx%d\n", label, nw, nh, limit, *w, *h);
        *logged = 1;
    }
    return false;
}
