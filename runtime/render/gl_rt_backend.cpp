// GL_RT_BACKEND: the backend table while the render thread runs. Each
// operation either becomes a record in the render-thread ring, replayed on
// the render thread with the direct operation of GL_BACKEND, or, when it
// cannot be recorded or must answer from GL state, takes exclusive access
// and runs the direct operation here. Scale and drawing-area queries answer
// from mirrors so that they never wait.
#include "gl_rth.h"

#include "gl_backend.h"
#include "gl_backend_state.h"
#include "gl_coherence.h"
#include "gl_hd_cache.h"
#include "gl_internal.h"
#include "gl_present.h"
#include "gl_wide.h"
#include "gpu/gpu_host_hooks.h"
#include "gpu/gpu_screen.h"
#include "gpu/gpu_state.h"
#include "gpu/gr_dispatch.h"
#include "gpu/sw/sw_raster.h"
#include "gpu/widescreen/widescreen.h"
#include "gpu/widescreen/ws_backdrop_gate.h"
#include "gpu/widescreen/ws_tags.h"

#include <algorithm>
#include <cstring>
#include <iterator>

// Shared by the recording side and the replay. The m_ fields mirror what the renderer's state will
// be once the queued records have run, the e_ fields hold the widescreen state last recorded,
// vram_pub and vram_priv are the two VRAM copies, and ov holds the overlays of the present being
// replayed.
GlRth g_rth;

namespace {

const GrBackend &gl()
{
    return GL_BACKEND;
}

// Unlike rth_record_mode this neither takes exclusive access nor writes a record, so a plain query
// can call it without side effects.
bool recording_possible()
{
    return gl_rth_must_acquire();
}

// Carries a float through the integer payload without rounding: 1.0f becomes 0x3F800000, and
// copying those bits back gives 1.0f again. A cast would keep only the whole part.
int32_t fbits(float f)
{
    int32_t v;
    std::memcpy(&v, &f, sizeof v);
    return v;
}

// N comes from the braced list at the call, so the payload size follows the number of words:
// {enable, mode} makes 8 bytes. The replay must read the words in the same order.
template <size_t N> void rec(uint16_t op, uint16_t flags, const int32_t (&words)[N])
{
    void *p = rt_cmd_begin(op, flags, static_cast<uint32_t>(N * sizeof(int32_t)));
    // Without space from the ring there is nothing to fill, and no commit may follow.
    if (!p)
        return;
    std::memcpy(p, words, sizeof words);
    rt_cmd_commit();
}

// The widescreen classification of the primitive being recorded.
uint16_t draw_flags()
{
    // 0 means the draw carries no classification, which holds whenever no wide surface is
    // configured.
    if (g_rth.m_wide_w <= 0 || !(gpu_ws_background_stretch_active() || gpu_ws_nw_phase_backdrop()))
        return 0;
    // Bit 0 says a classification is present and bits 2 and 3 hold the backdrop value: 0, 1, 2 and
    // 3 give 1, 5, 9 and 13. It is taken while recording because the tags describe the primitive
    // the GPU is handling now, not the one being replayed.
    if (gpu_ws_nw_phase_backdrop())
        return static_cast<uint16_t>(1 + 4 * (psx_ws_prim_in_backdrop() & 3));
    // Outside the backdrop phase bit 0 is set as well, and bit 1 marks a tagged primitive.
    return psx_ws_prim_is_tagged() ? 3 : 1;
}

// A draw: the 8-bit colours the GPU handed over first, then the record.
template <size_t N> void rec_draw(uint16_t op, const int32_t (&words)[N])
{
    // The colours go in a record of their own just before the draw, so the replay has them when it
    // reaches the draw. A count of 0 sends no such record; otherwise all three colour words
    // travel, whatever the count.
    const GpuPrimColours &c = g_gpu_prim_colours;
    if (c.count > 0)
        rec(RTH_PRIM_COLOURS, 0,
            {c.count, static_cast<int32_t>(c.c24[0]), static_cast<int32_t>(c.c24[1]), static_cast<int32_t>(c.c24[2])});
    rec(op, draw_flags(), words);
}

// ---- Wide-surface mirrors ----
int mirror_scale()
{
    // The larger of the drawing scale and the allocated one: drawing at 2 with surfaces allocated
    // at 4 counts as 4.
    return std::max(g_rth.m_scale, g_glr.alloc_scale);
}

bool surface_fits()
{
    // A limit of 0 or less means unlimited. Otherwise both sides must fit: a width of 640 at scale
    // 8 needs 5120 by 4096 and does not fit a limit of 4096. The products are 64-bit so that they
    // cannot overflow.
    const int s = mirror_scale(), max = g_glr.gl_max_dim;
    return max <= 0 || (int64_t{g_rth.m_wide_w} * s <= max && int64_t{s} * 512 <= max);
}

// The mirrored slot of base, claiming a free one when the surface fits.
bool mirror_claim(int base)
{
    // One pass looks for base and remembers the first free slot, marked by a negative value. A
    // base already held succeeds without the size check; a new one needs both a free slot and a
    // surface that fits.
    int *free_slot = nullptr;
    for (int &b : g_rth.m_base) {
        if (b == base)
            return true;
        if (b < 0 && !free_slot)
            free_slot = &b;
    }
    if (!free_slot || !surface_fits())
        return false;
    *free_slot = base;
    return true;
}

void mirror_wide_configure(int width, int offset)
{
    if (!g_glr.raster_ok)
        return;
    // A new width invalidates the surfaces, so the slots are freed and no target is current. The
    // same width with another offset keeps them: going from (640, 160) to (640, 100) changes only
    // m_wide_off.
    if (width <= 0 || width != g_rth.m_wide_w) {
        std::fill(std::begin(g_rth.m_base), std::end(g_rth.m_base), -1);
        g_rth.m_cur = 0;
    }
    // A negative width counts as 0, and without a width the offset is 0 too.
    g_rth.m_wide_w = std::max(width, 0);
    g_rth.m_wide_off = width > 0 ? offset : 0;
}

// ---- Operations ----
void rtb_init(uint16_t *v)
{
    if (g_rth.on) {
        if (!rt_on_render_thread())
            GL_RTH_SYNC("init");
        // The caller's array becomes the public copy, the one gl_rth_acquire writes the private
        // copy back to.
        g_rth.vram_pub = v;
    }
    g_rth.upload_open = 0;
    gl().init(v);
    // The direct init was given v. When access is not held, the software rasterizer and the
    // texture-replacement session are pointed at the private copy again.
    if (g_rth.on && !rt_held()) {
        sw_renderer_rebind_vram(g_rth.vram_priv);
        g_gpu_host.hd_bind_vram(g_rth.vram_priv);
    }
}

// m_scale is not changed here; gl_rth_take_mirrors reads it afresh from the renderer.
void rtb_set_scale(int s)
{
    GL_RTH_SYNC("set_scale");
    gl().set_scale(s);
}

// While the render thread may be working, the mirror answers at once. Otherwise the renderer
// itself can be asked.
int rtb_scale(void)
{
    return recording_possible() ? g_rth.m_scale : gl().scale();
}

void rtb_set_texture_filter(int f)
{
    GL_RTH_SYNC("texture_filter");
    gl().set_texture_filter(f);
}

int rtb_texture_filter(void)
{
    return gl().texture_filter();
}

// The pattern of the recorded operations: when rth_record_mode answers 0 the direct operation runs
// on this thread at once, otherwise a record is queued. The call must stand right before the
// record, since it may queue a widescreen state record that has to come first.
void rtb_set_semi_transparency(int enable, int mode)
{
    if (!rth_record_mode())
        return gl().set_semi_transparency(enable, mode);
    rec(RTH_SEMI, 0, {enable, mode});
}

void rtb_set_mask_bits(int set, int check)
{
    if (!rth_record_mode())
        return gl().set_mask_bits(set, check);
    rec(RTH_MASK, 0, {set, check});
}

void rtb_set_texture_window(uint32_t word)
{
    if (!rth_record_mode())
        return gl().set_texture_window(word);
    rec(RTH_TEXWIN, 0, {static_cast<int32_t>(word)});
}

void rtb_set_color_modulation(int r, int g, int b, int raw)
{
    if (!rth_record_mode())
        return gl().set_color_modulation(r, g, b, raw);
    rec(RTH_MODULATION, 0, {r, g, b, raw});
}

void rtb_set_precise_triangle(int valid, int x0, int y0, int x1, int y1, int x2, int y2)
{
    if (!rth_record_mode())
        return gl().set_precise_triangle(valid, x0, y0, x1, y1, x2, y2);
    rec(RTH_PRECISE, 0, {valid, x0, y0, x1, y1, x2, y2});
}

// The three factors travel as bit patterns, so the replay gets exactly the floats given here.
void rtb_set_perspective_triangle(int valid, float q0, float q1, float q2)
{
    if (!rth_record_mode())
        return gl().set_perspective_triangle(valid, q0, q1, q2);
    rec(RTH_PERSPECTIVE, 0, {valid, fbits(q0), fbits(q1), fbits(q2)});
}

void rtb_set_dither(int on)
{
    if (!rth_record_mode())
        return gl().set_dither(on);
    rec(RTH_DITHER, 0, {on != 0});
}

void rtb_fill_rect(int x, int y, int w, int h, uint16_t c)
{
    if (!rth_record_mode())
        return gl().fill_rect(x, y, w, h, c);
    rec(RTH_FILL, 0, {x, y, w, h, c});
}

void rtb_copy_rect(int sx, int sy, int dx, int dy, int w, int h)
{
    if (!rth_record_mode())
        return gl().copy_rect(sx, sy, dx, dy, w, h);
    rec(RTH_COPY, 0, {sx, sy, dx, dy, w, h});
}

void rtb_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t c)
{
    if (!rth_record_mode())
        return gl().draw_flat_triangle(x0, y0, x1, y1, x2, y2, c);
    rec_draw(RTH_FLAT_TRI, {x0, y0, x1, y1, x2, y2, c});
}

void rtb_draw_gouraud_triangle(int x0, int y0, int c0, int x1, int y1, int c1, int x2, int y2, int c2)
{
    if (!rth_record_mode())
        return gl().draw_gouraud_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2);
    // Only the low 16 bits of each colour are recorded: 0x12345 becomes 0x2345.
    rec_draw(RTH_GOURAUD_TRI, {x0, y0, c0 & 0xFFFF, x1, y1, c1 & 0xFFFF, x2, y2, c2 & 0xFFFF});
}

void rtb_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2, int u2,
                                int v2, uint16_t cx, uint16_t cy, uint16_t page)
{
    if (!rth_record_mode())
        return gl().draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, cx, cy, page);
    rec_draw(RTH_TEX_TRI, {x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, cx, cy, page});
}

void rtb_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, int c0, int x1, int y1, int u1, int v1, int c1,
                                       int x2, int y2, int u2, int v2, int c2, uint16_t cx, uint16_t cy,
                                       uint16_t page, int raw)
{
    if (!rth_record_mode())
        return gl().draw_shaded_textured_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, cx, cy,
                                                  page, raw);
    rec_draw(RTH_SHADED_TEX_TRI, {x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, cx, cy, page, raw});
}

void rtb_draw_flat_rect(int x, int y, int w, int h, uint16_t c)
{
    if (!rth_record_mode())
        return gl().draw_flat_rect(x, y, w, h, c);
    rec_draw(RTH_FLAT_RECT, {x, y, w, h, c});
}

void rtb_draw_textured_rect(int x, int y, int w, int h, int u, int v, uint16_t cx, uint16_t cy, uint16_t page)
{
    if (!rth_record_mode())
        return gl().draw_textured_rect(x, y, w, h, u, v, cx, cy, page);
    rec_draw(RTH_TEX_RECT, {x, y, w, h, u, v, cx, cy, page});
}

void rtb_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, uint16_t cx,
                                   uint16_t cy, uint16_t page)
{
    if (!rth_record_mode())
        return gl().draw_textured_rect_scaled(x, y, w, h, u0, v0, u1, v1, cx, cy, page);
    rec_draw(RTH_TEX_RECT_SCALED, {x, y, w, h, u0, v0, u1, v1, cx, cy, page});
}

void rtb_draw_line(int x0, int y0, int x1, int y1, uint16_t c)
{
    if (!rth_record_mode())
        return gl().draw_line(x0, y0, x1, y1, c);
    rec_draw(RTH_LINE, {x0, y0, x1, y1, c});
}

void rtb_draw_shaded_line(int x0, int y0, int c0, int x1, int y1, int c1)
{
    if (!rth_record_mode())
        return gl().draw_shaded_line(x0, y0, c0, x1, y1, c1);
    rec_draw(RTH_SHADED_LINE, {x0, y0, c0 & 0xFFFF, x1, y1, c1 & 0xFFFF});
}

// Needs exclusive access because the pixels and the result are wanted on return, which a queued
// record could not deliver.
int rtb_render_display(uint32_t *out, int stride, int x, int y, int w, int h)
{
    GL_RTH_SYNC("render_display");
    return gl().render_display(out, stride, x, y, w, h);
}

int rtb_render_display_hires(uint32_t *out, int stride, int x, int y, int w, int h)
{
    GL_RTH_SYNC("render_display_hires");
    return gl().render_display_hires(out, stride, x, y, w, h);
}

void rtb_vram_write(int x, int y, uint16_t v)
{
    if (!rth_record_mode())
        return gl().vram_write(x, y, v);
    // Recorded even though it is a single pixel, so that it keeps its place among the draws around
    // it.
    rec(RTH_VRAM_WRITE, 0, {x, y, v});
}

uint16_t rtb_vram_read(int x, int y)
{
    // The value must reflect the writes and draws recorded before it, so they cannot still be
    // pending.
    GL_RTH_SYNC("vram_read");
    return gl().vram_read(x, y);
}

void rtb_vram_transfer_in(int x, int y, int w, int h, const uint16_t *src)
{
    if (!rth_record_mode())
        return gl().vram_transfer_in(x, y, w, h, src);
    // A width or height of 0 or less gives no pixels and a record with the header alone. The
    // product is 64-bit, so large sizes do not wrap before the check below.
    const uint64_t pixels = w > 0 && h > 0 ? uint64_t(w) * uint64_t(h) : 0;
    // Four header words and 2 bytes per pixel: a full 1024 by 512 upload takes 16 + 1048576 =
    // 1048592 bytes.
    const uint64_t bytes = 16 + 2 * pixels;
    void *p = bytes <= 0xFFFFFFFFu ? rt_cmd_begin(RTH_TRANSFER_IN, 0, static_cast<uint32_t>(bytes)) : nullptr;
    // Reached when the size does not fit in 32 bits or the ring gives no space. The upload must
    // not be lost, so it runs directly once exclusive access is held, which also puts it after
    // everything recorded so far.
    if (!p) {
        gl_rth_acquire("oversize_upload");
        return gl().vram_transfer_in(x, y, w, h, src);
    }
    const int32_t head[4] = {x, y, w, h};
    std::memcpy(p, head, sizeof head);
    // The pixels are copied into the record, so the caller may reuse src as soon as this returns.
    // With no pixels src is never read.
    if (pixels)
        std::memcpy(static_cast<uint8_t *>(p) + sizeof head, src, 2 * pixels);
    rt_cmd_commit();
}

void rtb_vram_transfer_out(int x, int y, int w, int h, uint16_t *dst)
{
    GL_RTH_SYNC("vram_transfer_out");
    gl().vram_transfer_out(x, y, w, h, dst);
}

void rtb_set_draw_area(int x1, int y1, int x2, int y2)
{
    if (!rth_record_mode())
        return gl().set_draw_area(x1, y1, x2, y2);
    // The mirror changes at recording time, so rtb_get_draw_area reports the newest area even
    // while the replay is still behind.
    g_rth.m_area[0] = x1;
    g_rth.m_area[1] = y1;
    g_rth.m_area[2] = x2;
    g_rth.m_area[3] = y2;
    rec(RTH_DRAW_AREA, 0, {x1, y1, x2, y2});
}

void rtb_get_draw_area(int *x1, int *y1, int *x2, int *y2)
{
    // Uses the mirror under the same condition as rtb_scale; with exclusive access or no thread
    // the renderer's own values are current.
    if (!recording_possible())
        return gl().get_draw_area(x1, y1, x2, y2);
    *x1 = g_rth.m_area[0];
    *y1 = g_rth.m_area[1];
    *x2 = g_rth.m_area[2];
    *y2 = g_rth.m_area[3];
}

void rtb_set_draw_offset(int x, int y)
{
    if (!rth_record_mode())
        return gl().set_draw_offset(x, y);
    rec(RTH_DRAW_OFFSET, 0, {x, y});
}

void rtb_wide_configure(int width, int offset)
{
    if (!rth_record_mode())
        return gl().wide_configure(width, offset);
    // Kept in step with the record so that later targets and clears are judged against the new
    // width.
    mirror_wide_configure(width, offset);
    rec(RTH_WIDE_CONFIGURE, 0, {width, offset});
}

void rtb_wide_set_view(int enabled, int shift, int pad_left, int pad_right)
{
    if (!rth_record_mode())
        return gl().wide_set_view(enabled, shift, pad_left, pad_right);
    rec(RTH_WIDE_VIEW, 0, {enabled, shift, pad_left, pad_right});
}

void rtb_wide_set_target(int base)
{
    if (!rth_record_mode())
        return gl().wide_set_target(base);
    // Predicts whether the replay will end up with a wide target: the renderer must be usable, a
    // width configured, and a slot held or claimable for base. The record is queued whatever the
    // prediction.
    g_rth.m_cur = g_glr.raster_ok && g_rth.m_wide_w > 0 && mirror_claim(base) ? 1 : 0;
    rec(RTH_WIDE_TARGET, 0, {base});
}

void rtb_wide_disable_target(void)
{
    if (!rth_record_mode())
        return gl().wide_disable_target();
    g_rth.m_cur = 0;
    // The operation has no arguments; the single 0 is there because an array in C++ cannot have
    // zero elements.
    rec(RTH_WIDE_DISABLE, 0, {0});
}

void rtb_wide_clear(int base, int y, int h, uint16_t c)
{
    if (!rth_record_mode())
        return gl().wide_clear(base, y, h, c);
    // A clear can create the surface, so the mirror claims a slot under these conditions. Whether
    // the claim succeeds does not matter for the record.
    if (g_rth.m_wide_w > 0 && gl_renderer_get_ws_ablate() == 0)
        mirror_claim(base);
    rec(RTH_WIDE_CLEAR, 0, {base, y, h, c});
}

void rtb_wide_clear_margins(int base, int y, int h, uint16_t c, int sides)
{
    if (!rth_record_mode())
        return gl().wide_clear_margins(base, y, h, c, sides);
    // Tests the offset rather than the width: an offset of 0 leaves no margin to clear.
    if (g_rth.m_wide_off > 0 && gl_renderer_get_ws_ablate() == 0)
        mirror_claim(base);
    rec(RTH_WIDE_CLEAR_MARGINS, 0, {base, y, h, c, sides});
}

int rtb_render_wide_display(uint32_t *out, int stride, int base, int y, int h)
{
    GL_RTH_SYNC("render_wide_display");
    return gl().render_wide_display(out, stride, base, y, h);
}

int rtb_wide_dump_full(uint32_t *out, int capacity, int *w, int *h, int base)
{
    GL_RTH_SYNC("wide_dump_full");
    return gl().wide_dump_full(out, capacity, w, h, base);
}

void rtb_set_depth_triangle(int valid, float z0, float z1, float z2)
{
    if (!rth_record_mode())
        return gl().set_depth_triangle(valid, z0, z1, z2);
    rec(RTH_DEPTH_TRI, 0, {valid, fbits(z0), fbits(z1), fbits(z2)});
}

// What a draw, fill, copy or upload changed, for the texture-replacement
// session: recorded in draw order, so that the session, reading the
// private VRAM copy, sees VRAM as it was at that point of the stream.
void rtb_hd_texture_note(int kind, int a, int b, int c, int d, int e, int f)
{
    if (!rth_record_mode())
        return gr_hd_note_run(kind, a, b, c, d, e, f);
    rec(RTH_HD_NOTE, 0, {kind, a, b, c, d, e, f});
}

// The software rasterizer beside the GPU settles its wide shares and drops
// its palette cache here; that state belongs to the render thread while it
// replays, so the note is recorded like a draw.
void rtb_vram_upload_open(int open)
{
    // Comes before the mode check so that the open state is noted on the direct path too.
    gl_hd_note_upload_open(open); // keeps g_rth.upload_open
    if (!rth_record_mode())
        return gl().vram_upload_open(open);
    // With CPU-side VRAM as the authority, opening an upload takes exclusive access instead of
    // being recorded. The operations that follow then run directly while access stays held,
    // because rth_record_mode answers 0. Closing needs no such step.
    if (open && g_glc.hd_native_authority) {
        gl_rth_acquire("hd_upload");
        return gl().vram_upload_open(open);
    }
    rec(RTH_UPLOAD_OPEN, 0, {open != 0});
}

void rtb_wide_feedback_rect(int src_base, int sx, int sy, int dx, int dy, int w, int h, int r, int g, int b, int raw,
                            int semi_mode)
{
    if (!rth_record_mode())
        return gl().wide_feedback_rect(src_base, sx, sy, dx, dy, w, h, r, g, b, raw, semi_mode);
    rec(RTH_WIDE_FEEDBACK, 0, {src_base, sx, sy, dx, dy, w, h, r, g, b, raw, semi_mode});
}

// ---- Present records ----
struct OverlayImage {
    // Borrowed from the overlay hook and not freed here. Null means there is no overlay of this
    // kind.
    const uint32_t *pixels = nullptr;
    int w = 0, h = 0;
};

// An image without pixels or with an empty side counts as absent, so the size arithmetic in
// rth_record_present sees only positive dimensions.
OverlayImage overlay_image(int kind, float *slide)
{
    GlOsdImage img{};
    if (!g_gl_present_hooks.osd_image(kind, &img, slide) || !img.pixels || img.width <= 0 || img.height <= 0)
        return {};
    return {img.pixels, img.width, img.height};
}

} // namespace

extern "C" {

int rth_record_mode(void)
{
    // Three cases run directly: no render thread, a call made by the render thread itself, and
    // exclusive access already held.
    if (!g_rth.on || rt_on_render_thread() || rt_held())
        return 0;
    // A 24-bit display is not recorded. Access is taken here, so the caller's direct operation may
    // run straight away.
    if (gpu_display_is_depth24()) {
        gl_rth_acquire("depth24");
        return 0;
    }
    // The state compared below matters only with a wide surface configured.
    if (g_rth.m_wide_w <= 0)
        return 1;
    const int flat = gpu_ws_nw_flat_backdrop_enabled() ? 1 : 0;
    const int vp_w = gpu_ws_netplay_local_viewport_width();
    const int full = gpu_ws_background_requires_full_composite() ? 1 : 0;
    // The replay runs later, when these values may have changed, so they travel through the ring.
    // A record is written only on a difference, and it lands before the caller's own record, which
    // therefore replays under the state it was issued in.
    if (flat != g_rth.e_flat_bd || vp_w != g_rth.e_vp_w || full != g_rth.e_bg_full) {
        g_rth.e_flat_bd = flat;
        g_rth.e_vp_w = vp_w;
        g_rth.e_bg_full = full;
        rec(RTH_WS_STATE, 0, {flat, vp_w, full});
    }
    return 1;
}

void gl_rth_acquire(const char *reason)
{
    // Nothing to do without a thread or when access is already held. Copying again in that case
    // would overwrite newer public VRAM with the old private copy.
    if (!gl_rth_must_acquire())
        return;
    // The copy below may start only after this, when the render thread no longer writes to the
    // private copy.
    rt_acquire(reason);
    // The software rasterizer wrote every replayed upload and draw into the
    // private copy only, so it is the newer one whatever the authority.
    std::memcpy(g_rth.vram_pub, g_rth.vram_priv, GPU_VRAM_BYTES);
    gl_rth_bind_vram(g_rth.vram_pub);
}

void gl_rth_bind_vram(uint16_t *v)
{
    // The renderer, the software rasterizer and the texture-replacement session each keep their
    // own pointer to VRAM. They have to change together, or one would read a copy the others no
    // longer update.
    g_glb.vram = v;
    sw_renderer_rebind_vram(v);
    g_gpu_host.hd_bind_vram(v);
}

// Reads the renderer's live state, so the render thread must not be changing it meanwhile.
// Afterwards the mirrors are kept current by the recording operations alone.
void gl_rth_take_mirrors(void)
{
    GlRth &t = g_rth;
    t.m_scale = g_glr.out_scale;
    t.m_wide_w = g_wide_w;
    t.m_wide_off = g_wide_w > 0 ? g_wide_off : 0;
    t.m_cur = g_glw.cur ? 1 : 0;
    // A slot without a framebuffer holds no surface, whatever its base says, and becomes -1, the
    // mark of a free slot.
    for (int i = 0; i < kGlWideSlots; ++i)
        t.m_base[i] = g_wide_slots[i].fbo ? g_wide_slots[i].base : -1;
    const GlBackendState &b = g_glb;
    t.m_area[0] = b.area_x1;
    t.m_area[1] = b.area_y1;
    t.m_area[2] = b.area_x2;
    t.m_area[3] = b.area_y2;
}

int rth_record_present(uint16_t opcode, int count, const int32_t *args)
{
    float slide = 0.0f, ignored = 0.0f;
    OverlayImage img[4];
    // Only the rewind overlay's slide is kept; the values from the other kinds go to a variable
    // that is not read.
    for (int k = 0; k < 4; ++k)
        img[k] = overlay_image(k, k == GL_OSD_REWIND ? &slide : &ignored);
    uint64_t bytes = kRthPresentHead;
    int32_t flags = 0;
    for (int k = 0; k < 4; ++k)
        if (img[k].pixels) {
            // Bit k says that image k follows the header: kinds 0 and 2 give 5. Each image adds 4
            // bytes per pixel, so 320 by 240 adds 307200.
            flags |= 1 << k;
            bytes += 4 * uint64_t(img[k].w) * uint64_t(img[k].h);
        }
    auto *p = bytes <= 0xFFFFFFFFu ? static_cast<uint8_t *>(rt_cmd_begin(opcode, 0, static_cast<uint32_t>(bytes)))
                                   : nullptr;
    // 0 tells the caller that no present was queued. The overlays are then not marked as presented
    // either.
    if (!p)
        return 0;
    // Header words: 0 present needed, 1 image flags, 2 to 5 widths, 6 to 9 heights, 10 slide bits,
    // 11 to 18 arguments, 19 their count. rth_present_payload reads the same positions, so both
    // must change together.
    int32_t head[kRthPresentHead / 4] = {};
    head[0] = g_gl_present_hooks.osd_needs_present();
    head[1] = flags;
    for (int k = 0; k < 4; ++k) {
        head[2 + k] = img[k].w;
        head[6 + k] = img[k].h;
    }
    head[10] = fbits(slide);
    // The header has room for eight arguments; further ones are dropped, and missing ones stay 0.
    for (int i = 0; i < 8 && i < count; ++i)
        head[11 + i] = args[i];
    head[19] = count;
    std::memcpy(p, head, sizeof head);
    uint8_t *at = p + sizeof head;
    // Images follow in order of kind with nothing between them. The reader finds each one by
    // adding up the sizes of those before it.
    for (const OverlayImage &i : img)
        if (i.pixels) {
            const size_t n = 4 * size_t(i.w) * size_t(i.h);
            std::memcpy(at, i.pixels, n);
            at += n;
        }
    rt_cmd_commit();
    // Called only after the pixels have been copied and the record committed.
    g_gl_present_hooks.osd_present_done();
    psx_ws_dbg_gate_frame_snapshot();
    ++g_rth.presents;
    return 1;
}

int rth_record_peek(int x, int y, int w, int h, uint16_t *out)
{
    // The rectangle must lie wholly inside the 1024 by 512 VRAM and is not clipped: x 1000 with w
    // 24 passes, w 25 does not.
    const bool inside = x >= 0 && y >= 0 && w > 0 && h > 0 && x + w <= 1024 && y + h <= 512;
    if (!inside || !out || !g_glr.raster_ok || !g_glr.ctx)
        return 0;
    const auto at = reinterpret_cast<uintptr_t>(out);
    // The destination address is split into two 32-bit words. The call does not wait for the
    // replay, so out is not yet filled on return and has to stay valid until the record has run.
    rec(RTH_PEEK_DEFERRED, 0,
        {x, y, w, h, static_cast<int32_t>(at & 0xFFFFFFFFu), static_cast<int32_t>(uint64_t{at} >> 32)});
    return 1;
}

// The replay side of rth_record_present. While the present function runs, ov.active makes
// gl_rth_osd_image and gl_rth_osd_needs_present answer from the payload instead of from the live
// hooks.
int rth_present_payload(int opcode, const void *payload)
{
    int32_t head[kRthPresentHead / 4];
    std::memcpy(head, payload, sizeof head);
    GlRthOverlay &ov = g_rth.ov;
    ov = GlRthOverlay{};
    ov.active = 1;
    ov.osd_needs_present = head[0];
    const auto *at = static_cast<const uint8_t *>(payload) + sizeof head;
    for (int k = 0; k < 4; ++k)
        if (head[1] & (1 << k)) {
            // Points into the payload without copying, so the payload must stay in place until the
            // present below has returned.
            ov.pixels[k] = reinterpret_cast<const uint32_t *>(at);
            ov.w[k] = head[2 + k];
            ov.h[k] = head[6 + k];
            at += 4 * size_t(ov.w[k]) * size_t(ov.h[k]);
        }
    std::memcpy(&ov.slide, &head[10], sizeof ov.slide);
    const int32_t *a = head + 11;
    // A VRAM present uses six of the recorded arguments, a wide present the first four.
    const int r = opcode == RTH_PRESENT_VRAM
                      ? gl_renderer_present_vram(a[0], a[1], a[2], a[3], a[4], a[5])
                      : gl_renderer_present_wide_fbo(static_cast<unsigned>(a[0]), a[1], a[2], a[3]);
    // The overlay pointers are good only as long as the payload, so they are switched off before
    // returning.
    ov.active = 0;
    return r;
}

int gl_rth_osd_image(int kind, const uint32_t **pixels, int *w, int *h, float *slide)
{
    const GlRthOverlay &ov = g_rth.ov;
    if (rt_on_render_thread() && ov.active) {
        // Answers 0 for a kind outside 0 to 3 and for one that had no image when the present was
        // recorded.
        if (kind < 0 || kind > 3 || !ov.pixels[kind])
            return 0;
        *pixels = ov.pixels[kind];
        *w = ov.w[kind];
        *h = ov.h[kind];
        // The payload has a single slide value, the rewind overlay's, which is given for any kind.
        // A caller that does not want it passes null.
        if (slide)
            *slide = ov.slide;
        return 1;
    }
    // Outside a replayed present the live hook answers, on whichever thread asked.
    GlOsdImage img{};
    if (!g_gl_present_hooks.osd_image(kind, &img, slide) || !img.pixels)
        return 0;
    *pixels = img.pixels;
    *w = img.width;
    *h = img.height;
    return 1;
}

int gl_rth_osd_needs_present(void)
{
    // The same choice of source as in gl_rth_osd_image, so the flag and the images belong to the
    // same frame.
    if (rt_on_render_thread() && g_rth.ov.active)
        return g_rth.ov.osd_needs_present;
    return g_gl_present_hooks.osd_needs_present();
}

} // extern "C"

// Filled by position, so the order must match the members of GrBackend. Neighbours with the same
// signature, such as rtb_render_display and rtb_render_display_hires, could be swapped without the
// compiler objecting.
extern "C" const GrBackend GL_RT_BACKEND = {
    "opengl",
    rtb_init,
    rtb_set_scale,
    rtb_scale,
    rtb_set_texture_filter,
    rtb_texture_filter,
    rtb_set_semi_transparency,
    rtb_set_mask_bits,
    rtb_set_texture_window,
    rtb_set_color_modulation,
    rtb_set_precise_triangle,
    rtb_set_perspective_triangle,
    rtb_set_dither,
    rtb_fill_rect,
    rtb_copy_rect,
    rtb_draw_flat_triangle,
    rtb_draw_gouraud_triangle,
    rtb_draw_textured_triangle,
    rtb_draw_shaded_textured_triangle,
    rtb_draw_flat_rect,
    rtb_draw_textured_rect,
    rtb_draw_textured_rect_scaled,
    rtb_draw_line,
    rtb_draw_shaded_line,
    rtb_render_display,
    rtb_render_display_hires,
    rtb_vram_write,
    rtb_vram_read,
    rtb_vram_transfer_in,
    rtb_vram_transfer_out,
    rtb_set_draw_area,
    rtb_get_draw_area,
    rtb_set_draw_offset,
    rtb_wide_configure,
    rtb_wide_set_view,
    rtb_wide_set_target,
    rtb_wide_disable_target,
    rtb_wide_clear,
    rtb_wide_clear_margins,
    rtb_render_wide_display,
    rtb_wide_dump_full,
    rtb_set_depth_triangle,
    rtb_hd_texture_note,
    rtb_vram_upload_open,
    rtb_wide_feedback_rect,
};
