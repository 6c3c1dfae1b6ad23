// The native-wide surfaces: configuration, lookup and allocation by base,
// clears, the feedback copy between surfaces, the set-up of batch repeats,
// the native centre copy and the wide mask stencils.
#include "gl_wide.h"
#include "gl_render_pass.h"

#include "gl_backend.h"
#include "gl_backend_state.h"
#include "gl_batch.h"
#include "gl_coherence.h"
#include "gl_hiw.h"
#include "gl_internal.h"
#include "gl_post_effects.h"
#include "gl_rth.h"
#include "gl_shaders.h"
#include "gpu/widescreen/widescreen.h"
#include "gpu/widescreen/ws_backdrop_gate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

// Keeps a small pool of surfaces wider than the native picture, each found by its VRAM base
// column, and sets up the repeat of batches into the current one. Configuration fixes width and
// margin, then setting a target finds or allocates its surface. On the fast path only batches that
// may reach a margin are repeated, and wide_blit_center brings the middle from VRAM. Placement is
// read when a batch is drawn, so state changes flush first. Each slot's wst rectangle bounds the
// area whose mask stencil lags behind alpha, until a rebuild derives it again.
int g_wide_w;
int g_wide_off;
GlWideSlot g_wide_slots[kGlWideSlots];
GlWide g_glw;

namespace {

constexpr int kH = 512;
constexpr int kStencilTile = 2048;
constexpr int kAblateClears = 1, kAblateTarget = 3;

// Times one of the counted wide operations.
struct WideTimer {
    double t0 = gl_now_ms();
    // Adding the time on destruction counts the early returns after the timer's creation as well.
    ~WideTimer() { g_glw.cw_wide_ms += gl_now_ms() - t0; }
};

void empty_wst(GlWideSlot &s)
{
    s.wst_x0 = s.wst_y0 = s.wst_x1 = s.wst_y1 = 0;
}

bool wst_empty(const GlWideSlot &s)
{
    // The bounds are half-open, so equal edges mean empty; that is why four zeros serve as the
    // empty rectangle.
    return s.wst_x0 >= s.wst_x1 || s.wst_y0 >= s.wst_y1;
}

void wst_grow(GlWideSlot &s, int x0, int y0, int x1, int y1)
{
    if (x0 >= x1 || y0 >= y1)
        return;
    // An empty rectangle is replaced, not merged, as its zeros would pull the union to the origin.
    if (wst_empty(s)) {
        s.wst_x0 = x0, s.wst_y0 = y0, s.wst_x1 = x1, s.wst_y1 = y1;
        return;
    }
    // The union also takes in the gap: columns 0..10 and 300..310 become 0..310. That costs time
    // but not correctness, since a rebuild reads the mask from alpha, which holds it for every
    // pixel.
    s.wst_x0 = std::min(s.wst_x0, x0);
    s.wst_y0 = std::min(s.wst_y0, y0);
    s.wst_x1 = std::max(s.wst_x1, x1);
    s.wst_y1 = std::max(s.wst_y1, y1);
}

bool stencil_full()
{
    // Negative means the environment has not been asked yet; the answer is then kept in g_glw.
    if (g_glw.stencil_full < 0) {
        const char *v = std::getenv("PSX_GL_WIDE_STENCIL_FULL");
        g_glw.stencil_full = v && v[0] == '1' ? 1 : 0;
    }
    return g_glw.stencil_full == 1;
}

// The drawing-area rows limited to VRAM, inclusive.
void area_rows(int *y0, int *y1)
{
    *y0 = std::clamp(g_glb.area_y1, 0, kH - 1);
    *y1 = std::clamp(g_glb.area_y2, 0, kH - 1);
}

// Scissor of drawing into the current target: the columns between the
// view's pads and the drawing-area rows (within a render pass's rows, the
// rows its backup holds), times S.
void target_scissor(int S)
{
    int y0 = 0, y1 = 0;
    area_rows(&y0, &y1);
    if (pass_is_active()) {
        int px = 0, py = 0, pw = 0, ph = 0;
        pass_rect(&px, &py, &pw, &ph);
        y0 = std::max(y0, py);
        y1 = std::min(y1, py + ph - 1);
    }
    const int x0 = g_glw.view_pad_left, x1 = g_wide_w - g_glw.view_pad_right;
    glEnable(GL_SCISSOR_TEST);
    // Rows are inclusive, hence the + 1: 0..239 makes 240. Pads wider than the surface or an
    // inverted area give size 0, because glScissor rejects negative sizes and would keep the
    // previous box.
    glScissor(x0 * S, y0 * S, std::max(x1 - x0, 0) * S, std::max(y1 - y0 + 1, 0) * S);
}

// Colour and all stencil bits of rows [y0, y1) and columns [x0, x1) of
// the surface in pixels.
void clear_area(GLuint fbo, int x0, int y0, int x1, int y1, uint16_t c)
{
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glEnable(GL_SCISSOR_TEST);
    glScissor(x0, y0, x1 - x0, y1 - y0);
    // glClear obeys the colour and stencil write masks, so both are opened first.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glStencilMask(0xFF);
    // Bit 15 goes into alpha here and into stencil bit 0 below, so the two agree and the cleared
    // area needs no stencil rebuild. 0x8000 gives black with alpha 1 and stencil 1.
    glClearColor(gl_colour_channel(c & 0x1F), gl_colour_channel((c >> 5) & 0x1F), gl_colour_channel((c >> 10) & 0x1F), (c & 0x8000) ? 1.0f : 0.0f);
    glClearStencil((c & 0x8000) ? 1 : 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// The rows of a clear, times S; false when empty.
bool clear_rows(int y, int h, int S, int *r0, int *r1)
{
    *r0 = std::max(y * S, 0);
    *r1 = std::min((y + h) * S, kH * S);
    // With y -8, h 16 and S 2 the rows are 0..16: the part above the surface is cut, not moved
    // down.
    return *r0 < *r1;
}

bool build_feedback_program()
{
    GlWide &w = g_glw;
    if (w.fb_prog)
        return true;
    // Built on first use. A failed build leaves fb_prog at 0, so the next feedback copy tries
    // again.
    w.fb_prog = build_program_ex(kGlWideFeedbackVs, kGlWideFeedbackFs, 0);
    if (!w.fb_prog)
        return false;
    auto loc = [](const char *name) { return g_glep.p_glGetUniformLocation(g_glw.fb_prog, name); };
    w.fb_uRect = loc("u_rect");
    w.fb_uSize = loc("u_size");
    w.fb_uSrc = loc("u_src");
    w.fb_uDstScale = loc("u_dst_scale");
    w.fb_uSrcDelta = loc("u_src_delta");
    w.fb_uMod = loc("u_mod");
    w.fb_uRaw = loc("u_raw");
    w.fb_uAccurate = loc("u_accurate");
    return true;
}

void feedback_blend(int blend)
{
    if (blend < 0) {
        glDisable(GL_BLEND);
        return;
    }
    // The low two bits choose the mode; a negative value has already meant a plain overwrite. In
    // each mode the alpha factors are one and zero, so alpha is replaced by the source's and is
    // not mixed.
    const int mode = blend & 3;
    const bool accurate = g_glr.settings.accurate_blend != 0;
    glEnable(GL_BLEND);
    // Reverse subtract computes destination minus source, so mode 2 with source 50 over 200 leaves
    // 150.
    g_glep.p_glBlendEquationSeparate(mode == 2 ? GL_FUNC_REVERSE_SUBTRACT : GL_FUNC_ADD, GL_FUNC_ADD);
    if (mode == 1 || mode == 2) {
        g_glep.p_glBlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ZERO);
    } else if (mode == 3) {
        // Mode 3 adds about a quarter of the source to the full destination: 100 over 200 gives
        // about 225. The accurate setting uses 64/255 in place of 0.25, and mode 0 below uses
        // 128/255 in place of 0.5.
        const float q = accurate ? 64.0f / 255.0f : 0.25f;
        g_glep.p_glBlendColor(q, q, q, q);
        g_glep.p_glBlendFuncSeparate(GL_CONSTANT_COLOR, GL_ONE, GL_ONE, GL_ZERO);
    } else {
        const float h = accurate ? 128.0f / 255.0f : 0.5f;
        g_glep.p_glBlendColor(h, h, h, h);
        g_glep.p_glBlendFuncSeparate(GL_CONSTANT_COLOR, GL_CONSTANT_COLOR, GL_ONE, GL_ZERO);
    }
}

// Copies tile (x, y, w, h) of fbo's colour to the scratch origin, then sets
// stencil bit 0 over it where alpha holds the mask bit.
void rebuild_stencil_tile(GLuint fbo, int W, int H, int x, int y, int w, int h)
{
    const GlRenderer &r = g_glr;
    glDisable(GL_SCISSOR_TEST);
    g_glep.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    g_glep.p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, r.scratch_fbo);
    // The colour goes through the scratch because sampling a texture attached to the framebuffer
    // being drawn is undefined. The scissor is off for this step since it would clip the blit.
    g_glep.p_glBlitFramebuffer(x, y, x + w, y + h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(0, 0, W, H);
    glEnable(GL_SCISSOR_TEST);
    glScissor(x, y, w, h);
    glDisable(GL_BLEND);
    glEnable(GL_STENCIL_TEST);
    glStencilMask(1);
    // With the write mask at 1 this clear touches bit 0 alone; the other stencil bits survive. The
    // draw then sets the bit again where the shader keeps a fragment.
    glClearStencil(0);
    glClear(GL_STENCIL_BUFFER_BIT);
    glStencilFunc(GL_ALWAYS, 1, 1);
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    g_glep.p_glUseProgram(r.stencil_prog);
    g_glep.p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, r.scratch_tex);
    g_glep.p_glUniform1i(g_glu.stencil.u_src, 0);
    // Gives the shader the tile's corner, since the tile sits at the scratch origin but is drawn
    // at (x, y).
    g_glep.p_glUniform2i(g_glu.stencil.u_off, x, y);
    g_glep.p_glBindVertexArray(r.empty_vao);
    // The array object has no attributes; the vertex shader makes the triangle itself, and the
    // scissor cuts it to the tile.
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindTexture(GL_TEXTURE_2D, 0);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

// u_shift of the VRAM drawing program in use (-1 for any other).
GLint program_shift_location()
{
    GLint prog = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &prog);
    const GlRenderer &r = g_glr;
    const auto p = static_cast<GLuint>(prog);
    if (p == r.geo_prog)
        return g_glu.geo.pos.u_shift;
    if (p == r.tex_prog)
        return g_glu.tex.pos.u_shift;
    if (p == r.tex_nearest_prog)
        return g_glu.tex_nearest.pos.u_shift;
    // glUniform ignores location -1 without an error, so callers can pass the result on unchecked.
    return -1;
}

// While the untextured program is in use, the programs of its depth and
// bloom mark passes take the same placement (the shift only in the
// high-resolution window); the untextured program stays in use.
void follow_with_geo_passes(float xoff, float xhalf, float shift)
{
    GLint prog = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &prog);
    const GlRenderer &r = g_glr;
    if (static_cast<GLuint>(prog) != r.geo_prog)
        return;
    const struct {
        GLuint prog;
        const GlPositionUniforms &u;
    } followers[] = {{r.geo_depth_prog, g_glu.geo_depth}, {r.geo_mark_prog, g_glu.geo_mark.pos}};
    for (const auto &f : followers) {
        if (!f.prog)
            continue;
        g_glep.p_glUseProgram(f.prog);
        g_glep.p_glUniform1f(f.u.u_xoff, xoff);
        g_glep.p_glUniform1f(f.u.u_xhalf, xhalf);
        if (r.hiw)
            g_glep.p_glUniform1f(f.u.u_shift, shift);
    }
    // The callers set their own uniforms right after this, which needs the untextured program
    // current again.
    g_glep.p_glUseProgram(r.geo_prog);
}

void stencil_rebuild_done()
{
    // Must come while the stencil program is still in use, so before the state reset.
    g_glep.p_glUniform2i(g_glu.stencil.u_off, 0, 0);
    gl_draw_state_reset();
}

} // namespace

// ---- Lifecycle ----

void wide_reset_for_context(void)
{
    g_wide_w = g_wide_off = 0;
    for (GlWideSlot &s : g_wide_slots)
        s = GlWideSlot{};
    g_glw = GlWide{};
}

int wide_slot_of(GLuint fbo)
{
    // Free slots hold fbo 0, so a search for 0 would return one of them as if it were a surface.
    if (!fbo)
        return -1;
    for (int i = 0; i < kGlWideSlots; ++i)
        if (g_wide_slots[i].fbo == fbo)
            return i;
    return -1;
}

int wide_alloc_surface(int scale, GLuint *tex, GLuint *rb, GLuint *fbo)
{
    // Builds colour texture, depth-stencil buffer and framebuffer of scale * g_wide_w by scale *
    // 512 pixels. A failure at any step deletes what was made and returns 0, so a slot is not left
    // half filled.
    ++g_glw.cw_fbo_creates;
    const int w = scale * g_wide_w, h = scale * kH;
    gl_drain_errors();
    *tex = make_tex(GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE);
    glBindTexture(GL_TEXTURE_2D, 0);
    g_glep.p_glGenRenderbuffers(1, rb);
    g_glep.p_glBindRenderbuffer(GL_RENDERBUFFER, *rb);
    g_glep.p_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
    g_glep.p_glBindRenderbuffer(GL_RENDERBUFFER, 0);
    const bool stored = glGetError() == GL_NO_ERROR;
    if (!stored || !make_fbo(fbo, *tex, *rb)) {
        gl_delete_surface(tex, rb, fbo);
        return 0;
    }
    // New storage has undefined contents. Clearing alpha and stencil to 0 together makes them
    // agree, which is why the slot can start with an empty wst rectangle.
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, *fbo);
    glDisable(GL_SCISSOR_TEST);
    glStencilMask(0xFF);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClearStencil(0);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return 1;
}

void wide_free_all(void)
{
    // Queued repeats may be aimed at these surfaces, so they are drawn before the names go away.
    if (g_glr.ctx)
        hiw_flush_queue();
    for (GlWideSlot &s : g_wide_slots) {
        if (g_glr.ctx)
            gl_delete_surface(&s.tex, &s.rb, &s.fbo);
        s.tex = s.rb = s.fbo = 0;
        s.base = -1;
        s.alloc_scale = 0;
        empty_wst(s);
    }
    // cur is a plain copy of a framebuffer name and would otherwise outlive its surface.
    g_glw.cur = 0;
}

GLuint wide_fbo_for(int base)
{
    if (g_wide_w <= 0)
        return 0;
    // Existing surfaces are found before the size check, so the limit affects new ones alone.
    for (const GlWideSlot &s : g_wide_slots)
        if (s.fbo && s.base == base)
            return s.fbo;
    const GlRenderer &r = g_glr;
    // The check uses the larger of the two scales although the surface is allocated at out_scale.
    // With width 640 and scales 2 and 4 it tests 2560x2048. A limit of 0 or less disables it.
    const int e = std::max(r.out_scale, r.alloc_scale), limit = r.gl_max_dim;
    if (limit > 0 && (e * g_wide_w > limit || e * kH > limit)) {
        if (!g_glw.refused_logged) {
            g_glw.refused_logged = 1;
            std::printf("velmorant: GL native-wide surface %dx%d at %dx exceeds the GPU limit %d; presenting 4:3\n",
                        e * g_wide_w, e * kH, e, limit);
        }
        return 0;
    }
    for (GlWideSlot &s : g_wide_slots) {
        if (s.fbo)
            continue;
        if (!wide_alloc_surface(r.out_scale, &s.tex, &s.rb, &s.fbo))
            return 0;
        s.alloc_scale = r.out_scale;
        s.base = base;
        s.dyn_y0 = s.dyn_y1 = 0;
        empty_wst(s);
        return s.fbo;
    }
    return 0; // four bases hold surfaces: no eviction
}

// ---- Backend operations ----

extern "C" {

void glb_wide_configure(int width, int left_margin)
{
    if (!gl_raster_usable())
        return;
    ++g_glw.cw_wide_cfgs;
    const WideTimer timer;
    // Queued primitives were meant for the present width and margin, so they are drawn before the
    // surfaces can be freed below.
    flush_line_batch();
    gl_flush_batches(GL_SITE_WIDE);
    if (width <= 0) {
        wide_free_all();
        g_wide_w = g_wide_off = 0;
        return;
    }
    // A changed width invalidates the surfaces and lets a refusal of the new size be reported
    // again. A changed margin alone keeps them, since it moves the placement and not the storage.
    if (width != g_wide_w) {
        wide_free_all();
        g_glw.refused_logged = 0;
    }
    g_wide_w = width;
    g_wide_off = left_margin;
}

void glb_wide_set_view(int enabled, int shift, int pad_left, int pad_right)
{
    GlWide &w = g_glw;
    const int on = enabled != 0;
    // Zeroing the values while disabled makes repeated disabling calls compare equal, whatever
    // they pass, and so spares the flush.
    if (!on)
        shift = pad_left = pad_right = 0;
    if (on == w.view_enabled && shift == w.view_shift && pad_left == w.view_pad_left && pad_right == w.view_pad_right)
        return;
    gl_flush_batches(GL_SITE_WIDE);
    w.view_enabled = on;
    w.view_shift = shift;
    w.view_pad_left = pad_left;
    w.view_pad_right = pad_right;
}

void glb_wide_set_target(int base)
{
    if (!gl_raster_usable()) {
        g_glw.cur = 0;
        return;
    }
    ++g_glw.cw_wide_sets;
    const WideTimer timer;
    // Batches queued so far belong to the old target and must be drawn before cur changes. cur may
    // become 0, which turns repeats off while cur_base still takes the new base.
    gl_flush_batches(GL_SITE_WIDE);
    g_glw.cur = wide_fbo_for(base);
    g_glw.cur_base = base;
}

void glb_wide_disable_target(void)
{
    gl_flush_batches(GL_SITE_WIDE);
    g_glw.cur = 0;
}

void glb_wide_clear(int base, int y, int h, uint16_t colour)
{
    if (!gl_raster_usable() || gl_renderer_get_ws_ablate() == kAblateClears)
        return;
    ++g_glw.cw_wide_clears;
    const WideTimer timer;
    batch_site_note(0, GL_SITE_WIDE);
    flush_tex_batch_impl();
    hiw_flush_queue(); // repeats queued before the clear land under it
    // This may allocate, so clearing a base that was not yet a target creates its surface.
    const GLuint fbo = wide_fbo_for(base);
    const int S = g_glr.out_scale;
    int r0 = 0, r1 = 0;
    if (!fbo || !clear_rows(y, h, S, &r0, &r1))
        return;
    clear_area(fbo, 0, r0, S * g_wide_w, r1, colour);
}

void glb_wide_clear_margins(int base, int y, int h, uint16_t colour, int sides)
{
    if (!gl_raster_usable() || gl_renderer_get_ws_ablate() == kAblateClears || g_wide_off < 1)
        return;
    ++g_glw.cw_wide_clears;
    const WideTimer timer;
    gl_flush_batches(GL_SITE_WIDE);
    const GLuint fbo = wide_fbo_for(base);
    // Margins in surface pixels. With S 2, margin 40 and width 400, t is 80 and W 800, so the left
    // part is columns 0..79 and the right 720..799. When 2 * t reaches W there is no centre left
    // between them and nothing is cleared.
    const int S = g_glr.out_scale, t = S * g_wide_off, W = S * g_wide_w;
    int r0 = 0, r1 = 0;
    if (!fbo || !clear_rows(y, h, S, &r0, &r1) || 2 * t >= W)
        return;
    if (sides & 1)
        clear_area(fbo, 0, r0, t, r1, colour);
    if (sides & 2)
        clear_area(fbo, W - t, r0, W, r1, colour);
}

void glb_wide_feedback_rect(int src_base, int src_x, int src_y, int dst_x, int dst_y, int w, int h, int mod_r,
                            int mod_g, int mod_b, int raw, int blend)
{
    GlWide &g = g_glw;
    if (w <= 0 || h <= 0 || !gl_raster_usable() || !g.cur || g_wide_w <= 0)
        return;
    gl_flush_batches(GL_SITE_WIDE);
    const GlWideSlot *src = nullptr;
    for (const GlWideSlot &s : g_wide_slots)
        if (s.fbo && s.base == src_base) {
            src = &s;
            break;
        }
    // The source is looked up without allocating, because a fresh surface would hold nothing to
    // copy. Source and target must differ, as a texture cannot be read while it is being drawn to.
    if (!src || src->fbo == g.cur || !build_feedback_program())
        return;
    const int S = g_glr.out_scale;
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, g.cur);
    glViewport(0, 0, S * g_wide_w, S * kH);
    target_scissor(S);
    glDisable(GL_STENCIL_TEST);
    // Same mapping as wide_repeat_xoff: dst_x 330 with base 320, margin 40 and no shift lands at
    // column 50.
    const int dx = dst_x - g.cur_base + g_wide_off + g.view_shift;
    g_glep.p_glUseProgram(g.fb_prog);
    g_glep.p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, src->tex);
    g_glep.p_glUniform1i(g.fb_uSrc, 0);
    g_glep.p_glUniform4f(g.fb_uRect, static_cast<float>(dx), static_cast<float>(dst_y), static_cast<float>(dx + w),
                         static_cast<float>(dst_y + h));
    g_glep.p_glUniform2f(g.fb_uSize, static_cast<float>(g_wide_w), static_cast<float>(kH));
    g_glep.p_glUniform1f(g.fb_uDstScale, static_cast<float>(S));
    // What takes a target position to its source: the difference of the two positions inside their
    // own frames. The margin is the same on both surfaces and cancels out. Source 10 at base 0 and
    // destination 330 at base 320 both lie 10 in, so the x delta is 0.
    g_glep.p_glUniform2f(g.fb_uSrcDelta, static_cast<float>((src_x - src_base) - (dst_x - g.cur_base)),
                         static_cast<float>(src_y - dst_y));
    g_glep.p_glUniform3f(g.fb_uMod, static_cast<float>(mod_r), static_cast<float>(mod_g), static_cast<float>(mod_b));
    g_glep.p_glUniform1i(g.fb_uRaw, raw ? 1 : 0);
    g_glep.p_glUniform1i(g.fb_uAccurate, g_glr.settings.accurate_blend ? 1 : 0);
    feedback_blend(blend);
    g_glep.p_glBindVertexArray(g_glr.empty_vao);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
    gl_draw_state_reset();
    // The copy wrote alpha 1 without the stencil.
    wst_add(wide_slot_of(g.cur), dx, dst_y, dx + w, dst_y + h);
}

} // extern "C"

// ---- Batch repeats ----

bool wide_fast_path(void)
{
    // Without margins the wide frame is all centre: every batch is
    // repeated and the surface stands by itself.
    // The render thread has the widescreen layer's answers from its records.
    const bool rth = rt_on_render_thread();
    const int vp_w = rth ? g_rth.s_vp_w : gpu_ws_netplay_local_viewport_width();
    const bool full = rth ? g_rth.s_bg_full != 0 : gpu_ws_background_requires_full_composite() != 0;
    // Each condition must hold for the centre to come from VRAM: margins on both sides with
    // columns left between them, no local viewport width, no background needing the full
    // composite, and no view shift or pads.
    return gl_renderer_get_wide_fast() && g_wide_off > 0 && 2 * g_wide_off < g_wide_w && vp_w < 1 && !full &&
           !g_glw.view_enabled;
}

bool wide_repeat_wanted(float xmin, float xmax)
{
    const GlWide &g = g_glw;
    if (!g.cur || g_wide_w <= 0 || gl_renderer_get_ws_ablate() == 2)
        return false;
    if (!wide_fast_path())
        return true;
    // Native columns the centre copy will supply. With base 320, width 400 and margin 40 they are
    // 320..639. A batch spanning 330..600 is skipped, while one reaching 640 is repeated because
    // the upper comparison is strict. Off the fast path nothing supplies the centre, so each batch
    // was already accepted above.
    const float lo = static_cast<float>(g.cur_base);
    const float hi = static_cast<float>(g.cur_base + g_wide_w - 2 * g_wide_off);
    return !(std::floor(xmin) >= lo && std::ceil(xmax) < hi);
}

int wide_repeat_xoff(void)
{
    // Added to a VRAM column it gives the surface column: base 320 and margin 40 make -280, so
    // column 320 lands at 40.
    return g_glw.view_shift + g_wide_off - g_glw.cur_base;
}

void wide_target_begin(int xoff, GLint loc_xoff, GLint loc_xhalf)
{
    const int S = g_glr.out_scale;
    // In this ablation mode the repeat is still issued, but into whichever framebuffer is already
    // bound.
    if (gl_renderer_get_ws_ablate() != kAblateTarget)
        g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, g_glw.cur);
    follow_with_geo_passes(static_cast<float>(xoff), static_cast<float>(g_wide_w) / 2.0f, g_glr.shift_hi);
    if (g_glr.hiw)
        g_glep.p_glUniform1f(program_shift_location(), g_glr.shift_hi);
    glViewport(0, 0, S * g_wide_w, S * kH);
    target_scissor(S);
    g_glep.p_glUniform1f(loc_xoff, static_cast<float>(xoff));
    // Half the width maps the surface to clip space. At width 400 and offset -280, VRAM column 320
    // becomes 40 / 200 - 1 = -0.8. The batch's own program must be in use here, as both locations
    // belong to it.
    g_glep.p_glUniform1f(loc_xhalf, static_cast<float>(g_wide_w) / 2.0f);
}

void wide_target_end(GLint loc_xoff, GLint loc_xhalf)
{
    follow_with_geo_passes(0.0f, 512.0f, g_glr.shift_hr);
    // Back to the plain VRAM mapping, 512 being half of 1024 columns. Framebuffer, viewport and
    // scissor still point at the wide surface, so the caller has to set them before drawing
    // elsewhere.
    g_glep.p_glUniform1f(loc_xoff, 0.0f);
    g_glep.p_glUniform1f(loc_xhalf, 512.0f);
    if (g_glr.hiw)
        g_glep.p_glUniform1f(program_shift_location(), g_glr.shift_hr);
}

namespace {

// Columns [b, e) of VRAM into target columns from x (native) at the
// output scale: from the covering tile in the high-resolution window (the
// 1x surface enlarged and every tile's share when none covers them), else
// from the internal-resolution surface.
void blit_vram_columns(GLuint fbo, int b, int e, int x)
{
    const GlRenderer &r = g_glr;
    const int s = r.out_scale, hs = r.hr_scale;
    // Tiles carry the bloom-source marks the centre's post effects read.
    const GLbitfield bits = GL_COLOR_BUFFER_BIT | (r.hiw && pfx_bcls_on() ? GL_STENCIL_BUFFER_BIT : 0);
    auto blit = [&](GLuint from, int fx0, int fx1, int fs, int to_x) {
        g_glep.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, from);
        g_glep.p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
        g_glep.p_glBlitFramebuffer(fx0 * fs, 0, fx1 * fs, kH * fs, to_x * s, 0, (to_x + fx1 - fx0) * s, kH * s,
                                   bits, GL_NEAREST);
    };
    if (!r.hiw) {
        blit(r.hr_fbo, b, e, hs, x);
        return;
    }
    if (const hiw_tile *t = hiw_ensure(b, e)) {
        // Tiles are already at the output scale and start at their own x0, so the column is taken
        // relative to that and copied one to one.
        blit(t->fbo, b - t->x0, e - t->x0, s, x);
        return;
    }
    // The enlarged surface goes down first, since drawn last it would cover the sharper columns of
    // the tiles.
    blit(r.hr_fbo, b, e, hs, x);
    for (int i = 0; i < g_glh.n; ++i) {
        const hiw_tile &t = g_glh.t[i];
        // The part of this tile inside the wanted range. For b 320, x 40 and a tile starting at
        // 384, its first column goes to 40 + 384 - 320 = 104.
        const int c0 = std::max(b, t.x0), c1 = std::min(e, t.x1);
        if (c0 < c1)
            blit(t.fbo, c0 - t.x0, c1 - t.x0, s, x + c0 - b);
    }
}

} // namespace

void wide_blit_center(GLuint fbo, int base)
{
    const int W = g_wide_w, M = g_wide_off;
    if (!fbo || !wide_fast_path() || W <= 0 || 2 * M >= W)
        return;
    const int slot = wide_slot_of(fbo);
    // The copy brings the mask bit in alpha without bringing stencil bit 0 up to date, so the
    // centre is marked for a rebuild.
    if (slot >= 0)
        wst_add(slot, std::max(M, 0), 0, std::min(W - M, W), kH);
    glDisable(GL_SCISSOR_TEST);
    // With base 320, width 400 and margin 40 this takes columns 320..639 to the surface from
    // column 40, between the margins.
    blit_vram_columns(fbo, base, base + W - 2 * M, M);
    g_glep.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    g_glep.p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}

// ---- Mask stencils ----

void wst_note_draw(GLuint fbo, const float *verts, int n, int stride, int xoff, float xscale, float xcenter,
                   int skip)
{
    const int slot = wide_slot_of(fbo);
    if (slot < 0 || n < 1 || skip)
        return;
    float x0 = verts[0], x1 = verts[0], y0 = verts[1], y1 = verts[1];
    for (int i = 1; i < n; ++i) {
        // stride counts floats, and each vertex begins with x and y. The other values are skipped.
        const float *v = verts + static_cast<ptrdiff_t>(i) * stride;
        x0 = std::min(x0, v[0]), x1 = std::max(x1, v[0]);
        y0 = std::min(y0, v[1]), y1 = std::max(y1, v[1]);
    }
    auto stretch = [&](float x) {
        if (xscale == 1.0f)
            return x;
        if (xscale > 0.0f)
            return (x - xcenter) * xscale + xcenter;
        // A negative scale stretches the outer parts alone, by its magnitude. With width 400,
        // xscale -1.25 and xcenter 160, h is 160 and columns 0..320 stay put, while 360 moves to
        // 320 + 40 * 1.25 = 370. Order along x is kept, so moving the two extremes is enough.
        const float a = -xscale, h = (static_cast<float>(g_wide_w) / 2.0f) / a;
        const float l = xcenter - h, r = xcenter + h;
        return x < l ? l + (x - l) * a : x > r ? r + (x - r) * a : x;
    };
    x0 = stretch(x0), x1 = stretch(x1);
    // Two pixels of slack on each side, plus one at the end because the bound is exclusive:
    // 10.5..20 with offset 0 becomes 8..23.
    const int bx0 = std::max(static_cast<int>(std::floor(x0)) + xoff - 2, 0);
    const int bx1 = std::min(static_cast<int>(std::ceil(x1)) + xoff + 3, g_wide_w);
    const int by0 = std::max(static_cast<int>(std::floor(y0)) - 2, 0);
    const int by1 = std::min(static_cast<int>(std::ceil(y1)) + 3, kH);
    wst_grow(g_wide_slots[slot], bx0, by0, bx1, by1);
}

void wst_add(int slot, int x0, int y0, int x1, int y1)
{
    if (slot < 0 || slot >= kGlWideSlots)
        return;
    // Clamping makes a rectangle that lies wholly outside collapse to zero size, which wst_grow
    // ignores.
    wst_grow(g_wide_slots[slot], std::clamp(x0, 0, g_wide_w), std::clamp(y0, 0, kH), std::clamp(x1, 0, g_wide_w),
             std::clamp(y1, 0, kH));
}

void wide_stencil_ready(void)
{
    const int slot = wide_slot_of(g_glw.cur);
    // The stencil matters here when mask checking will read it. At output scale 1, and in full
    // mode, wide_rebuild_all_stencils redoes the whole surface instead of a tracked area.
    if (slot < 0 || !g_glb.mask_check || g_glr.out_scale <= 1 || stencil_full() || wst_empty(g_wide_slots[slot]))
        return;
    if (wide_fast_path())
        return; // the centre is not shown from the wide surface
    // Queued repeats still have to write their mask bits into alpha, or the rebuild would read the
    // surface without them.
    hiw_flush_queue();
    wst_rebuild(slot, 0);
}

bool wst_split_allowed(void)
{
    return wide_fast_path() && !stencil_full();
}

void wst_rebuild(int slot, int split)
{
    GlWideSlot &s = g_wide_slots[slot];
    if (wst_empty(s) || !s.fbo)
        return;
    const int m = g_wide_off, W = g_wide_w, S = g_glr.out_scale;
    auto part = [&](int x0, int x1) {
        if (x0 >= x1)
            return;
        rebuild_target_stencil_tiled(s.fbo, S * W, S * kH, S * x0, S * s.wst_y0, S * (x1 - x0),
                                     S * (s.wst_y1 - s.wst_y0));
        // The pixel counter uses native units, not the S times larger rectangle that is redrawn.
        ++g_glw.wst_rebuilds;
        g_glw.wst_px += static_cast<uint64_t>(x1 - x0) * static_cast<uint64_t>(s.wst_y1 - s.wst_y0);
    };
    // Rebuilds the margins now and leaves the centre pending. With width 400, margin 40 and a
    // stale range of 20..380, columns 20..39 and 360..379 are redone and 40..360 stays recorded. A
    // range touching no centre column ends up empty.
    if (split && 0 < m && m < W - m) {
        part(s.wst_x0, std::min(s.wst_x1, m));
        part(std::max(s.wst_x0, W - m), s.wst_x1);
        if (s.wst_x0 < W - m && m < s.wst_x1) {
            s.wst_x0 = std::max(s.wst_x0, m);
            s.wst_x1 = std::min(s.wst_x1, W - m);
            ++g_glw.wst_deferred;
        } else {
            empty_wst(s);
        }
        return;
    }
    part(s.wst_x0, s.wst_x1);
    empty_wst(s);
}

void wide_rebuild_all_stencils(void)
{
    const int S = g_glr.out_scale;
    for (int i = 0; i < kGlWideSlots; ++i) {
        GlWideSlot &s = g_wide_slots[i];
        if (!s.fbo)
            continue;
        if (S <= 1) {
            rebuild_target_stencil(s.fbo, g_wide_w, kH);
            empty_wst(s);
            continue;
        }
        // Full mode marks the entire surface stale. wst_split_allowed is false in that mode, so
        // the next call redoes it without deferring the centre.
        if (stencil_full() && g_wide_w > 0)
            wst_add(i, 0, 0, g_wide_w, kH);
        wst_rebuild(i, wst_split_allowed() ? 1 : 0);
    }
}

void rebuild_target_stencil_tiled(GLuint fbo, int W, int H, int x, int y, int w, int h)
{
    GlRenderer &r = g_glr;
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int x1 = std::min(x + w, W), y1 = std::min(y + h, H);
    if (x0 >= x1 || y0 >= y1)
        return;
    // Tiles bound the scratch size: an area 5000 pixels wide is done in pieces of 2048, 2048 and
    // 904.
    const int tw = std::min(kStencilTile, x1 - x0), th = std::min(kStencilTile, y1 - y0);
    if (!stage_tex_grow(r.scratch_tex, &r.scratch_w, &r.scratch_h, tw, th, "copy/stencil scratch",
                        &g_glb.scratch_logged))
        return;
    for (int ty = y0; ty < y1; ty += th)
        for (int tx = x0; tx < x1; tx += tw)
            rebuild_stencil_tile(fbo, W, H, tx, ty, std::min(tw, x1 - tx), std::min(th, y1 - ty));
    stencil_rebuild_done();
}

void rebuild_target_stencil(GLuint fbo, int W, int H)
{
    GlRenderer &r = g_glr;
    if (r.scratch_w < W || r.scratch_h < H) {
        const int limit = r.gl_max_dim;
        r.gl_max_dim = 0; // whole-surface rebuilds grow the scratch past the limit check
        const bool grown = stage_tex_grow(r.scratch_tex, &r.scratch_w, &r.scratch_h, W, H, "copy/stencil scratch",
                                          &g_glb.scratch_logged);
        // Restored before the result is looked at, so a failed growth also leaves the real limit
        // in place for later checks.
        r.gl_max_dim = limit;
        if (!grown)
            return;
    }
    rebuild_stencil_tile(fbo, W, H, 0, 0, W, H);
    glDisable(GL_SCISSOR_TEST);
    stencil_rebuild_done();
}
