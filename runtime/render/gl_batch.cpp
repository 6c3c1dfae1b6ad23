// The flat and the textured batch: merge rules, flush diagnostics, and the
// flushes with the blend, mask-stencil and bloom-class passes.
#include "gl_batch.h"
#include "gl_render_pass.h"

#include "gl_backend.h"
#include "gl_backend_state.h"
#include "gl_coherence.h"
#include "gl_hiw.h"
#include "gl_pgxp_depth.h"
#include "gl_post_effects.h"
#include "gl_internal.h"
#include "gl_rth.h"
#include "gl_vram_draw.h"
#include "gl_wide.h"

#include <SDL2/SDL_timer.h>

#include <algorithm>
#include <functional>

GlBatches g_glbt;

namespace {

constexpr int kW = 1024, kH = 512;
constexpr int kTexBatchFull = 8188;

// ---- Blend and mask state ----

void set_blend_factors_dual_source()
{
    glEnable(GL_BLEND);
    g_glep.p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    g_glep.p_glBlendFuncSeparate(GL_ONE, GL_SRC1_ALPHA, GL_ONE, GL_ZERO);
}

void set_stencil(GLenum func, GLint ref, GLenum zpass)
{
    glEnable(GL_STENCIL_TEST);
    glStencilMask(1);
    glStencilFunc(func, ref, 1);
    glStencilOp(GL_KEEP, GL_KEEP, zpass);
}

// The programs of a batch's bloom-class passes: the batch's own, which
// clears the mark and is in use again afterwards, and the one that marks
// (u_bcls -1 when that program does nothing else).
struct BloomPrograms {
    GLuint prog;
    GLint u_bcls;
    GLuint mark_prog;
    GLint mark_u_bcls;
};

// The passes that keep stencil bit 1 (the bloom-class mark): colour writes
// and blending off; an opaque 2D batch clears the mark where it lands,
// anything else marks 3D fragments and additive texels.
template <typename Draw> void bloom_class_passes(const BloomPrograms &p, bool opaque_2d, bool both, Draw &&draw)
{
    if (!g_glbt.bcls_on)
        return;
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glDisable(GL_BLEND);
    glEnable(GL_STENCIL_TEST);
    glStencilMask(2);
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    if (opaque_2d || both) {
        g_glep.p_glUseProgram(p.prog);
        glStencilFunc(GL_ALWAYS, 0, 2);
        g_glep.p_glUniform1i(p.u_bcls, 2);
        draw();
    }
    if (!opaque_2d || both) {
        g_glep.p_glUseProgram(p.mark_prog);
        glStencilFunc(GL_ALWAYS, 2, 2);
        g_glep.p_glUniform1i(p.mark_u_bcls, 1);
        draw();
    }
    g_glep.p_glUseProgram(p.prog);
    g_glep.p_glUniform1i(p.u_bcls, 0);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

// ---- Flat flush ----

void flat_draw(const GlFlatKeys &keys, int n)
{
    glDrawArrays(keys.mode == 1 ? GL_LINES : GL_TRIANGLES, 0, n);
}

// The colour pass of a flat batch with its blend and mask state, then its
// bloom-class passes (none for depth-clear batches).
void flat_colour_passes(const GlFlatKeys &keys, int n, int mask_check)
{
    const GlRenderer &r = g_glr;
    gl_apply_blend(keys.semi);
    gl_apply_mask_state(keys.mask_set, mask_check);
    flat_draw(keys, n);
    if (keys.depth == 2)
        return;
    if (g_glbt.bcls_on) {
        g_glep.p_glUseProgram(r.geo_mark_prog);
        g_glep.p_glUniform1i(g_glu.geo_mark.u_badd, keys.semi == 1 || keys.semi == 3 ? 1 : 0);
    }
    bloom_class_passes({r.geo_prog, g_glu.geo.u_bcls, r.geo_mark_prog, -1}, keys.semi < 0 && !keys.b3d, false,
                       [&] { flat_draw(keys, n); });
}

// A flat batch in its depth mode: a depth clear writes depth only, with the
// colourless program, and leaves the stencil alone; other batches draw
// their colour passes, tested against the depth of the batches before
// them, then write their own depth when they carry precise depth.
void flat_batch_passes(const GlFlatKeys &keys, int n, int mask_check)
{
    depth_apply_ex(keys.depth, 0);
    if (keys.depth == 2) {
        g_glep.p_glUseProgram(g_glr.geo_depth_prog);
        flat_draw(keys, n);
        g_glep.p_glUseProgram(g_glr.geo_prog);
    } else {
        flat_colour_passes(keys, n, mask_check);
    }
    depth_restore_ex(keys.depth, 0, n);
}

// ---- Textured flush ----

// The textured program of the batch being drawn: the nearest-only one when
// no vertex asks for a filter, level of detail or a replacement image.
struct TexProgram {
    GLuint prog;
    const GlTexUniforms *u;
};

TexProgram s_tex_program;

int tex_paths(const GlTexKeys &keys)
{
    return (keys.hd_tex ? 1 : 0) | ((keys.filter & 31) ? 2 : 0);
}

void bind_tex_program(const GlTexKeys &keys, int paths)
{
    const GlRenderer &r = g_glr;
    s_tex_program = paths ? TexProgram{r.tex_prog, &g_glu.tex} : TexProgram{r.tex_nearest_prog, &g_glu.tex_nearest};
    const GlTexUniforms &u = *s_tex_program.u;
    g_glep.p_glUseProgram(s_tex_program.prog);
    g_glep.p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, keys.bank_tex ? static_cast<GLuint>(keys.bank_tex) : r.raw_tex);
    g_glep.p_glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, keys.bank_tex && !keys.bank_live_clut ? static_cast<GLuint>(keys.bank_tex) : r.raw_tex);
    g_glep.p_glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, keys.hd_tex ? keys.hd_tex : r.up_tex);
    g_glep.p_glActiveTexture(GL_TEXTURE0);
    g_glep.p_glUniform1i(u.u_vram, 0);
    g_glep.p_glUniform1i(u.u_palette, 1);
    g_glep.p_glUniform1i(u.u_hd_texture, 2);
    g_glep.p_glUniform1i(u.u_maskset, keys.mask_set);
    g_glep.p_glUniform1i(u.u_semimode, std::max(keys.cls, 0));
    g_glep.p_glUniform1i(u.u_bcls, 0);
}

void unbind_textures()
{
    for (GLenum unit : {GL_TEXTURE2, GL_TEXTURE1, GL_TEXTURE0}) {
        g_glep.p_glActiveTexture(unit);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
}

void tex_pass(int semipass, int count)
{
    g_glep.p_glUniform1i(s_tex_program.u->u_semipass, semipass);
    glDrawArrays(GL_TRIANGLES, 0, count);
}

void mark_stencil_stale(int track_stencil)
{
    if (track_stencil)
        g_glbt.stencil_stale = 1;
}

// The x extent of a batch's vertices, stride floats apart.
void x_extent(const float *v, int n, int stride, float *xmin, float *xmax)
{
    *xmin = *xmax = v[0];
    for (int i = 1; i < n; ++i) {
        const float x = v[static_cast<ptrdiff_t>(i) * stride];
        *xmin = std::min(*xmin, x);
        *xmax = std::max(*xmax, x);
    }
}

// Whether a batch is repeated into the current wide target; notes its
// stencil as stale there when so and the batch writes stencil.
bool wide_repeat_batch(const float *v, int n, int stride, bool writes_stencil)
{
    float xmin = 0.0f, xmax = 0.0f;
    x_extent(v, n, stride, &xmin, &xmax);
    if (!wide_repeat_wanted(xmin, xmax))
        return false;
    wst_note_draw(g_glw.cur, v, n, stride, wide_repeat_xoff(), 1.0f, 0.0f, writes_stencil ? 0 : 1);
    return true;
}

// After a repeat: the placement uniforms back and the internal surface
// bound again.
void wide_repeat_end(GLint loc_xoff, GLint loc_xhalf)
{
    wide_target_end(loc_xoff, loc_xhalf);
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, g_glr.hr_fbo);
}

// Whether a tile overlaps the drawing area's columns.
bool area_meets_tiles()
{
    const GlBackendState &b = g_glb;
    for (int i = 0; i < g_glh.n; ++i)
        if (b.area_x1 < g_glh.t[i].x1 && b.area_x2 + 1 > g_glh.t[i].x0 && b.area_x1 <= b.area_x2)
            return true;
    return false;
}

// Queues a flushed batch for the tiles and, when wide is set, its repeat
// into the wide target; false when the caller must repeat it into the wide
// target at once. When the queue cannot grow it is drawn, and so is the
// batch, straight away: nothing is lost.
bool queue_batch(int kind, const float *v, int n, int floats, bool wide, bool triangles,
                 const std::function<void(hiw_entry &)> &fill)
{
    const bool tiles = hiw_active();
    const bool for_tiles = tiles && area_meets_tiles();
    const bool queue_wide = wide && (tiles || (triangles && hiw_wide_queue_on()));
    if (!for_tiles && !queue_wide)
        return false;
    hiw_entry *e = hiw_enqueue(kind, v, n, floats);
    hiw_entry now{};
    if (!e) {
        hiw_flush_queue();
        if (!tiles)
            return false;
        now = hiw_entry_for(kind, n);
        e = &now;
    }
    fill(*e);
    if (queue_wide)
        hiw_wide_set(e, 0);
    if (e == &now)
        hiw_draw_now(now, v);
    return queue_wide || !wide;
}

bool queue_flat(const GlFlatKeys &keys, int n, bool wide)
{
    return queue_batch(2, &g_glbt.fb[0].x, n, 6, wide, keys.mode == 0, [&](hiw_entry &e) {
        e.flat = keys;
        e.mask_set = keys.mask_set;
    });
}

bool queue_tex(const GlTexKeys &keys, int paths, int n, bool wide)
{
    return queue_batch(1, g_glbt.tb, n, kGlTexVertexFloats, wide, true, [&](hiw_entry &e) {
        e.tex = keys;
        e.paths = paths;
        e.mask_set = keys.mask_set;
    });
}


} // namespace

double gl_now_ms(void)
{
    return static_cast<double>(SDL_GetPerformanceCounter()) * 1000.0 /
           static_cast<double>(SDL_GetPerformanceFrequency());
}

// ---- Classification ----

GlBatchClass gl_batch_policy_lle(int semi, int check, int batchable)
{
    if (semi < 0)
        return {-1, 0};
    return {check || semi == 2 ? semi : 4, batchable ? 0 : 1};
}

GlBatchClass gl_batch_policy_hle(int semi, int check, int batchable)
{
    if (semi != 2 && !check)
        return {4, 0};
    return gl_batch_policy_lle(semi, check, batchable);
}

GlBatchClass gl_batch_classify(int semi, int mask_check, int bank_batchable)
{
    return gl_batch_policy_hle(semi, mask_check, bank_batchable);
}

const char *gl_batch_policy_name(void)
{
    return "HLE";
}

int gl_tex_join_reason(const GlTexKeys &b, const GlTexKeys &k, int mask_check, int twin_batching, int bcls_on)
{
    if (b.bank_tex != k.bank_tex || b.bank_live_clut != k.bank_live_clut || b.hd_tex != k.hd_tex || k.alone)
        return GL_BATCH_REASON_BINDING;
    if (b.cls != k.cls)
        return GL_BATCH_REASON_CLASS;
    if (b.mask_set != k.mask_set)
        return GL_BATCH_REASON_MASK_SET;
    if (mask_check && b.filter != k.filter)
        return GL_BATCH_REASON_FILTER;
    if (b.gate != k.gate)
        return GL_BATCH_REASON_GATE;
    if ((mask_check || !twin_batching) && b.twin != k.twin)
        return GL_BATCH_REASON_WINDOW;
    if (b.depth != k.depth || (bcls_on && b.b3d != k.b3d))
        return GL_BATCH_REASON_DEPTH;
    return -1;
}

bool gl_flat_can_join(const GlFlatKeys &b, int count, const GlFlatKeys &k, int n)
{
    if (count == 0)
        return true;
    const bool common = b.semi == k.semi && b.mask_set == k.mask_set;
    if (n == 3)
        return count < 8188 && b.mode == 0 && common && b.gate == k.gate && b.depth == k.depth && b.b3d == k.b3d;
    const bool plain = common && k.gate == 0 && k.depth == 0 && b.gate == 0 && b.depth == 0;
    if (n == 2)
        return count < 8189 && b.mode == 1 && plain;
    return count < 8185 && b.mode == 0 && plain;
}

// ---- Sites ----

void batch_site_note(int which, int site)
{
    GlBatches &bt = g_glbt;
    if ((which == 0 ? bt.tb_n : bt.fb_n) == 0)
        return;
    GlBatchSiteEntry *table = bt.sites[which ? 1 : 0];
    const uint32_t s = static_cast<uint32_t>(site);
    for (int i = 0; i < kGlBatchSiteSlots; ++i) {
        GlBatchSiteEntry &e = table[(s + static_cast<uint32_t>(i)) % kGlBatchSiteSlots];
        if (e.count && e.site == s) {
            ++e.count;
            return;
        }
        if (!e.count) {
            e = {s, 1};
            return;
        }
    }
}

void gl_batches_reset(void)
{
    GlBatches &bt = g_glbt;
    bt.fb_n = bt.tb_n = 0;
    bt.fb_keys = GlFlatKeys{};
    bt.tb_keys = GlTexKeys{};
    std::fill(&bt.sites[0][0], &bt.sites[0][0] + 2 * kGlBatchSiteSlots, GlBatchSiteEntry{});
    bt.batch_total = bt.cw_batches = bt.wide_triangle_recovery_count = 0;
    bt.scene_prims = bt.scene_prims_tex = 0;
    std::fill_n(bt.batch_reason, kGlBatchReasons, uint64_t{0});
    bt.cw_flush_ms = 0.0;
    bt.cw_flush_depth = 0;
    bt.stencil_stale = 0;
    bt.bcls_on = pfx_bcls_on();
}

// ---- Appending ----

void gl_flat_append(const GlFlatKeys &keys, const GlFlatVertex *v, int n)
{
    GlBatches &bt = g_glbt;
    if (!gl_flat_can_join(bt.fb_keys, bt.fb_n, keys, n)) {
        const bool full = bt.fb_n >= (n == 3 ? 8188 : n == 2 ? 8189 : 8185);
        batch_site_note(1, full ? GL_SITE_FLAT_FULL : GL_SITE_FLAT_KEYS);
        flush_flat_batch_impl();
    }
    if (bt.fb_n == 0)
        bt.fb_keys = keys;
    std::copy_n(v, n, bt.fb + bt.fb_n);
    bt.fb_n += n;
}

void gl_tex_append(const GlTexKeys &keys, const float *v)
{
    GlBatches &bt = g_glbt;
    if (bt.tb_n > 0) {
        const int reason = gl_tex_join_reason(bt.tb_keys, keys, g_glb.mask_check,
                                              gl_renderer_get_texture_window_batching(), bt.bcls_on);
        if (reason >= 0) {
            ++bt.batch_reason[reason];
            batch_site_note(0, GL_SITE_TEX_KEYS);
            flush_tex_batch_impl();
        } else if (bt.tb_n >= kTexBatchFull) {
            ++bt.batch_reason[GL_BATCH_REASON_FULL];
            batch_site_note(0, GL_SITE_TEX_FULL);
            flush_tex_batch_impl();
        }
    }
    if (bt.tb_n == 0) {
        bt.tb_keys = keys;
        bt.tb_paths = 0;
    }
    bt.tb_paths |= tex_paths(keys);
    std::copy_n(v, 3 * kGlTexVertexFloats, bt.tb + bt.tb_n * kGlTexVertexFloats);
    bt.tb_n += 3;
    if (keys.alone) {
        batch_site_note(0, GL_SITE_TEX_ALONE);
        flush_tex_batch_impl();
    }
}

// ---- GL state ----

void hr_begin(int clip)
{
    const GlRenderer &r = g_glr;
    const int s = r.hr_scale;
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, r.hr_fbo);
    glViewport(0, 0, kW * s, kH * s);
    glEnable(GL_SCISSOR_TEST);
    const GlBackendState &b = g_glb;
    int x1 = clip ? std::max(b.area_x1, 0) : 0, y1 = clip ? std::max(b.area_y1, 0) : 0;
    int x2 = clip ? std::min(b.area_x2, kW - 1) : kW - 1, y2 = clip ? std::min(b.area_y2, kH - 1) : kH - 1;
    if (pass_is_active()) { // a render pass draws only inside its rectangle
        int px = 0, py = 0, pw = 0, ph = 0;
        pass_rect(&px, &py, &pw, &ph);
        x1 = std::max(x1, px), y1 = std::max(y1, py);
        x2 = std::min(x2, px + pw - 1), y2 = std::min(y2, py + ph - 1);
    }
    glScissor(x1 * s, y1 * s, std::max(x2 - x1 + 1, 0) * s, std::max(y2 - y1 + 1, 0) * s);
}

void gl_apply_blend(int semi)
{
    if (semi < 0) {
        glDisable(GL_BLEND);
        return;
    }
    // Halves are exact in either colour basis; the quarter of mode 3 is
    // taken by the programs, truncated per channel as the console does, so
    // the surface never gathers fractions that carry into a later blend.
    glEnable(GL_BLEND);
    g_glep.p_glBlendEquationSeparate(semi == 2 ? GL_FUNC_REVERSE_SUBTRACT : GL_FUNC_ADD, GL_FUNC_ADD);
    if (semi == 0) {
        g_glep.p_glBlendColor(0.0f, 0.0f, 0.0f, 0.5f);
        g_glep.p_glBlendFuncSeparate(GL_CONSTANT_ALPHA, GL_CONSTANT_ALPHA, GL_ONE, GL_ZERO);
    } else {
        g_glep.p_glBlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ZERO);
    }
}

void gl_apply_mask_state(int set, int check)
{
    if (check)
        set_stencil(GL_EQUAL, 0, set ? GL_INVERT : GL_KEEP);
    else
        set_stencil(GL_ALWAYS, set ? 1 : 0, GL_REPLACE);
}

void gl_draw_state_reset(void)
{
    glDisable(GL_BLEND);
    g_glep.p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    glDisable(GL_STENCIL_TEST);
    glStencilMask(0xFF);
    glDisable(GL_SCISSOR_TEST);
    g_glep.p_glBindVertexArray(0);
    g_glep.p_glBindBuffer(GL_ARRAY_BUFFER, 0);
    g_glep.p_glUseProgram(0);
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// ---- Textured draw passes ----

void tex_draw_passes_ex(int count, int cls, int mask_set, int mask_check, int track_stencil, int b3d)
{
    if (cls < 0) {
        glDisable(GL_BLEND);
        gl_apply_mask_state(mask_set, mask_check);
        tex_pass(0, count);
        if (mask_check) {
            // Texels that carry their own mask bit set it in the stencil too.
            glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
            set_stencil(GL_EQUAL, 0, GL_INVERT);
            tex_pass(2, count);
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        } else if (!mask_set) {
            mark_stencil_stale(track_stencil);
        }
    } else if (cls == 4 && !mask_check) {
        set_blend_factors_dual_source();
        if (mask_set) {
            set_stencil(GL_ALWAYS, 1, GL_REPLACE);
        } else {
            glDisable(GL_STENCIL_TEST);
            mark_stencil_stale(track_stencil);
        }
        tex_pass(0, count);
    } else {
        glDisable(GL_BLEND);
        gl_apply_mask_state(mask_set, mask_check);
        tex_pass(1, count);
        gl_apply_blend(cls);
        if (mask_check)
            set_stencil(GL_EQUAL, 0, GL_INVERT);
        else
            set_stencil(GL_ALWAYS, 1, GL_REPLACE);
        tex_pass(2, count);
    }
    const bool opaque_2d = cls < 0 && !b3d;
    const BloomPrograms programs{s_tex_program.prog, s_tex_program.u->u_bcls, s_tex_program.prog,
                                 s_tex_program.u->u_bcls};
    bloom_class_passes(programs, opaque_2d, false, [&] { tex_pass(0, count); });
}

namespace {

// A textured batch's passes in its depth mode, as a flat batch's.
void tex_batch_passes(int count, const GlTexKeys &keys, int mask_check, int track_stencil)
{
    depth_apply_ex(keys.depth, 1);
    tex_draw_passes_ex(count, keys.cls, keys.mask_set, mask_check, track_stencil, keys.b3d);
    depth_restore_ex(keys.depth, 1, count);
}

} // namespace

// ---- Flushes ----

void flush_flat_batch_impl(void)
{
    GlBatches &bt = g_glbt;
    const int n = bt.fb_n;
    if (n == 0)
        return;
    const GlFlatKeys keys = bt.fb_keys;
    if (!gl_raster_usable()) {
        bt.fb_n = 0;
        return;
    }
    wide_stencil_ready();
    bt.fb_n = 0;
    const GlRenderer &r = g_glr;
    hr_begin(1);
    g_glep.p_glUseProgram(r.geo_prog);
    g_glep.p_glBindVertexArray(r.geo_vao);
    g_glep.p_glBindBuffer(GL_ARRAY_BUFFER, r.geo_vbo);
    g_glep.p_glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(n * sizeof(GlFlatVertex)), bt.fb, GL_STREAM_DRAW);
    glLineWidth(1.0f);
    g_glep.p_glUniform1i(g_glu.geo.u_semimode, keys.semi);
    flat_batch_passes(keys, n, g_glb.mask_check);
    // A depth clear reaches the tiles and the wide target like any batch,
    // so each surface's depth starts its epoch over the drawing area.
    const bool wide = wide_repeat_batch(&bt.fb[0].x, n, 6, keys.depth != 2);
    if (!queue_flat(keys, n, wide) && wide) {
        const GlPositionUniforms &u = g_glu.geo.pos;
        wide_target_begin(wide_repeat_xoff(), u.u_xoff, u.u_xhalf);
        flat_batch_passes(keys, n, g_glb.mask_check);
        wide_repeat_end(u.u_xoff, u.u_xhalf);
    }
    g_glep.p_glUniform1i(g_glu.geo.u_semimode, -1);
    gl_draw_state_reset();
}

void flush_tex_batch_impl(void)
{
    GlBatches &bt = g_glbt;
    const int n = bt.tb_n;
    if (n == 0)
        return;
    const GlTexKeys keys = bt.tb_keys;
    ++bt.batch_total;
    if (!gl_raster_usable()) {
        bt.tb_n = 0;
        return;
    }
    wide_stencil_ready();
    bt.tb_n = 0;
    const bool outer = bt.cw_flush_depth++ == 0;
    const double t0 = outer ? gl_now_ms() : 0.0;
    const GlRenderer &r = g_glr;
    hr_begin(1);
    bind_tex_program(keys, bt.tb_paths);
    g_glep.p_glBindVertexArray(r.tex_vao);
    g_glep.p_glBindBuffer(GL_ARRAY_BUFFER, r.tex_vbo);
    g_glep.p_glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(n) * kGlTexVertexBytes, bt.tb, GL_STREAM_DRAW);
    tex_batch_passes(n, keys, g_glb.mask_check, 1);
    const bool wide = wide_repeat_batch(bt.tb, n, kGlTexVertexFloats, true);
    if (!queue_tex(keys, bt.tb_paths, n, wide) && wide) {
        const GlPositionUniforms &u = s_tex_program.u->pos;
        wide_target_begin(wide_repeat_xoff(), u.u_xoff, u.u_xhalf);
        tex_batch_passes(n, keys, g_glb.mask_check, 0);
        wide_repeat_end(u.u_xoff, u.u_xhalf);
    }
    unbind_textures();
    gl_draw_state_reset();
    ++bt.cw_batches;
    if (outer)
        bt.cw_flush_ms += gl_now_ms() - t0;
    --bt.cw_flush_depth;
}

void flush_line_batch(void)
{
    if (g_glbt.fb_keys.mode != 1 || g_glbt.fb_n == 0)
        return;
    batch_site_note(1, GL_SITE_LINE);
    flush_flat_batch_impl();
}

void gl_flush_batches(int site)
{
    batch_site_note(1, site);
    flush_flat_batch_impl();
    batch_site_note(0, site);
    flush_tex_batch_impl();
    // Queued entries carry their own drawing area and mask flags; anything
    // else that follows may read, replace or draw over what they draw.
    if (site != GL_FLUSH_SITE_STATE)
        hiw_flush_queue();
}

void gl_batch_replay(const hiw_entry &e, const float *verts)
{
    const GlRenderer &r = g_glr;
    if (e.kind == 2) {
        g_glep.p_glUseProgram(r.geo_prog);
        g_glep.p_glBindVertexArray(r.geo_vao);
        g_glep.p_glBindBuffer(GL_ARRAY_BUFFER, r.geo_vbo);
        g_glep.p_glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(e.count) * kGlGeoVertexBytes, verts,
                              GL_STREAM_DRAW);
        g_glep.p_glUniform1i(g_glu.geo.u_semimode, e.flat.semi);
        flat_batch_passes(e.flat, e.count, e.mask_check);
        g_glep.p_glUniform1i(g_glu.geo.u_semimode, -1);
        return;
    }
    bind_tex_program(e.tex, e.paths);
    g_glep.p_glBindVertexArray(r.tex_vao);
    g_glep.p_glBindBuffer(GL_ARRAY_BUFFER, r.tex_vbo);
    g_glep.p_glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(e.count) * kGlTexVertexBytes, verts,
                          GL_STREAM_DRAW);
    tex_batch_passes(e.count, e.tex, e.mask_check, 0);
    unbind_textures();
}

// ---- Mask stencil rebuild ----

// Stencil bit 0 set again wherever the surfaces' alpha holds the mask bit:
// the internal-resolution surface whole, then the wide surfaces.
void rebuild_mask_stencils(void)
{
    GlBatches &bt = g_glbt;
    const GlRenderer &r = g_glr;
    if (!bt.stencil_stale || !gl_raster_usable())
        return;
    gl_flush_batches(GL_SITE_STENCIL_REBUILD);
    bt.stencil_stale = 0;
    const int s = r.hr_scale;
    rebuild_target_stencil_tiled(r.hr_fbo, kW * s, kH * s, 0, 0, kW * s, kH * s);
    hiw_rebuild_stencils();
    wide_rebuild_all_stencils();
}

// ---- Diagnostics ----

extern "C" {

void gl_renderer_batch_diag(uint64_t out[9])
{
    GL_RTH_SYNC("batch_diag");
    out[0] = g_glbt.batch_total;
    std::copy_n(g_glbt.batch_reason, kGlBatchReasons, out + 1);
}

int gl_renderer_batch_sites(int flat, uint32_t *sites_out, uint64_t *counts_out, int max)
{
    GL_RTH_SYNC("batch_sites");
    const GlBatchSiteEntry *table = g_glbt.sites[flat ? 1 : 0];
    int n = 0;
    for (int i = 0; i < kGlBatchSiteSlots && n < max; ++i) {
        if (!table[i].count)
            continue;
        sites_out[n] = table[i].site;
        counts_out[n] = table[i].count;
        ++n;
    }
    return n;
}

int gl_renderer_perf_aggregate(int, GlPerfAggregate *out)
{
    GL_RTH_SYNC("perf_aggregate");
    if (out)
        *out = GlPerfAggregate{};
    return 0;
}

uint64_t gl_renderer_perf_prim_split(double *tex_frac)
{
    GL_RTH_SYNC("perf_prim_split");
    const GlBatches &bt = g_glbt;
    if (tex_frac)
        *tex_frac = bt.scene_prims ? static_cast<double>(bt.scene_prims_tex) / static_cast<double>(bt.scene_prims)
                                   : 0.0;
    return bt.scene_prims;
}

void gl_renderer_scene_prim_counts(uint64_t *all, uint64_t *textured)
{
    GL_RTH_SYNC("scene_prim_counts");
    if (all)
        *all = g_glbt.scene_prims;
    if (textured)
        *textured = g_glbt.scene_prims_tex;
}

void gl_renderer_runtime_diag(uint64_t out[6])
{
    if (out)
        std::copy_n(g_glc.rt_up_diag, GL_UPDIAG_COUNT, out);
}

uint64_t gl_renderer_perf_ticks(void)
{
    return SDL_GetPerformanceCounter();
}

uint64_t gl_renderer_perf_frequency(void)
{
    return SDL_GetPerformanceFrequency();
}

void gl_renderer_note_wide_triangle_recovery(int flag)
{
    if (flag && gl_raster_usable() && g_glw.cur)
        ++g_glbt.wide_triangle_recovery_count;
}

uint64_t gl_renderer_wide_triangle_recovery_count(void)
{
    GL_RTH_SYNC("wide_triangle_recovery_count");
    return g_glbt.wide_triangle_recovery_count;
}

}
