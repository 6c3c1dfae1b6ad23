// GL_BACKEND: the direct OpenGL instance of the backend table. The setters
// keep the drawing environment (and forward it to the software rasterizer,
// which keeps the CPU copy of VRAM); the VRAM operations draw on the
// internal-resolution surface and keep the coherence records.
//
// Primitives go into the flat or the textured batch, drawn on the GPU when
// a batch is flushed.
#include "gl_backend.h"

#include "gl_backend_state.h"
#include "gl_batch.h"
#include "gl_pgxp_depth.h"
#include "gl_coherence.h"
#include "gl_hiw.h"
#include "gl_internal.h"
#include "gl_prims.h"
#include "gl_render_pass.h"
#include "gl_rth.h"
#include "gl_vram_draw.h"
#include "gl_wide.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_screen.h"
#include "gpu/gpu_state.h"
#include "gpu/sw/sw_raster.h"

#include <algorithm>
#include <cstdint>

// Setters write this state and the flushes read some of it back at draw time: hr_begin takes the
// scissor from area_x1 to area_y2, and both flushes read mask_check. Changing such a field while
// primitives are pending would redraw them under the new value, hence the flushes in the setters.
GlBackendState g_glb;

namespace {

// Both sizes must stay powers of two, because coordinates are wrapped with & (size - 1): column
// 1030 becomes 6 and -1 becomes 1023.
constexpr int kW = 1024, kH = 512;

// Kept apart from GlBackendState because start-up may set these before a context exists; glb_init
// leaves them as they are.
struct GlSettings {
    // While 0, a textured triangle whose window key differs from the batch's starts a new batch.
    int32_t texture_window_batching = 0;
    int32_t wide_fast = 1;
    int32_t ws_ablate = 0;
};

GlSettings s_gl_settings;

const GrBackend &sw()
{
    return SW_BACKEND;
}

// The software copy rule: the CPU copy also receives the draw when the GL
// path cannot draw, while 24-bit uploads are skipped, or while the CPU copy
// is authoritative outside render passes and frame-generation replays.
bool software_copy_needed()
{
    // Example: with cpu_auth_dual set, a draw outside a pass is copied, but the same draw with
    // pass_active set is not, unless raster_ok is 0 or depth24_skip_up is set.
    const GlCoherence &c = g_glc;
    return !g_glr.raster_ok || c.depth24_skip_up ||
           ((c.hd_native_authority || c.cpu_auth_dual) && !c.pass_active && !c.fg_drawing);
}

// Runs a software draw, with faithful authority while HD-native authority
// keeps the CPU copy exact.
template <typename Draw> void software_draw(Draw &&draw)
{
    if (!g_glc.hd_native_authority) {
        draw();
        return;
    }
    // The earlier value is put back rather than 0, so a caller that had already turned faithful
    // authority on keeps it.
    const int was = sw_faithful_authority();
    sw_set_faithful_authority(1);
    draw();
    sw_set_faithful_authority(was);
}

void flush_for_state_change()
{
    // The state site leaves the tile queue alone, since queued entries carry their own drawing
    // area and mask flags. Operations that read or overwrite VRAM must use another site, which
    // drains the queue as well.
    gl_flush_batches(GL_FLUSH_SITE_STATE);
}

void clear_triangle_extras()
{
    // Run after both the software and the GL draw, so that precise coordinates, perspective and
    // depth values given for one triangle never leak into the next. The rectangle and line entries
    // do not call it.
    g_glb.pc_valid = g_glb.pq_valid = g_glb.pz_valid = g_glb.projected_uv_valid = 0;
}

// ---- Primitives ----
// The software copy rule first (textured draws make their software copy
// after the GL draw while HD-native authority keeps the CPU copy exact);
// then the primitive goes to its batch when the GL path can draw.
template <typename Software, typename Gpu> bool draw_primitive(bool textured, Software &&software, Gpu &&gpu)
{
    depth24_upload_policy();
    // Decided once, after the upload policy and before the GL draw, so nothing the GL draw changes
    // in the coherence records can alter the choice halfway through a primitive.
    const bool copy = software_copy_needed();
    const bool after = textured && g_glc.hd_native_authority;
    if (copy && !after)
        software_draw(software);
    if (g_glr.raster_ok)
        gpu();
    if (copy && after)
        software_draw(software);
    return g_glr.raster_ok;
}

int blend_mode()
{
    // -1 means opaque: gl_apply_blend turns blending off for negative values. Modes 0 to 3 pass
    // through, so semi_mode 2 with semi_en set selects the reverse subtraction.
    return g_glb.semi_en ? g_glb.semi_mode : -1;
}

uint32_t modulation_colour()
{
    // Red lands in the lowest byte: r 128, g 64, b 255 gives 0xFF4080. The masks keep an
    // out-of-range component from spilling into its neighbour.
    const GlBackendState &b = g_glb;
    return static_cast<uint32_t>(b.mod_r & 0xFF) | static_cast<uint32_t>(b.mod_g & 0xFF) << 8 |
           static_cast<uint32_t>(b.mod_b & 0xFF) << 16;
}

void glb_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour)
{
    const int x[3] = {x0, x1, x2}, y[3] = {y0, y1, y2};
    // All three corners take the colour worked out for vertex 0, so the triangle stays uniform.
    const uint32_t c = gpu_prim_colour24(0, colour);
    const uint32_t cs[3] = {c, c, c};
    draw_primitive(
        false, [&] { sw().draw_flat_triangle(x0, y0, x1, y1, x2, y2, colour); },
        [&] { gpu_geometry(3, x, y, cs, blend_mode(), 0); });
    clear_triangle_extras();
}

void glb_draw_gouraud_triangle(int x0, int y0, int c0, int x1, int y1, int c1, int x2, int y2, int c2)
{
    const int x[3] = {x0, x1, x2}, y[3] = {y0, y1, y2};
    // Each corner passes its own index with its colour, unlike the flat triangle, and the final 1
    // given to gpu_geometry tells the shaded case from the flat one.
    const uint32_t cs[3] = {gpu_prim_colour24(0, static_cast<uint16_t>(c0)),
                            gpu_prim_colour24(1, static_cast<uint16_t>(c1)),
                            gpu_prim_colour24(2, static_cast<uint16_t>(c2))};
    draw_primitive(
        false, [&] { sw().draw_gouraud_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2); },
        [&] { gpu_geometry(3, x, y, cs, blend_mode(), 1); });
    clear_triangle_extras();
}

void glb_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2,
                                int u2, int v2, uint16_t clut_x, uint16_t clut_y, uint16_t texpage)
{
    const int x[3] = {x0, x1, x2}, y[3] = {y0, y1, y2}, u[3] = {u0, u1, u2}, v[3] = {v0, v1, v2};
    // The tint comes from the last glb_set_color_modulation call, as does mod_raw below; the
    // shaded variant takes both as arguments instead.
    const uint32_t c = modulation_colour();
    const uint32_t cs[3] = {c, c, c};
    draw_primitive(
        true,
        [&] { sw().draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y, texpage); },
        [&] { gpu_textured_triangle(x, y, u, v, cs, texpage, clut_x, clut_y, g_glb.mod_raw, blend_mode(), nullptr, 0); });
    clear_triangle_extras();
}

void glb_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, int c0, int x1, int y1, int u1, int v1,
                                       int c1, int x2, int y2, int u2, int v2, int c2, uint16_t clut_x,
                                       uint16_t clut_y, uint16_t texpage, int raw)
{
    const int x[3] = {x0, x1, x2}, y[3] = {y0, y1, y2}, u[3] = {u0, u1, u2}, v[3] = {v0, v1, v2};
    // These colours are already 24-bit, so they skip gpu_prim_colour24; the mask drops whatever
    // sits in the top byte, for example 0x2C808080 becomes 0x808080.
    const uint32_t cs[3] = {static_cast<uint32_t>(c0) & 0xFFFFFFu, static_cast<uint32_t>(c1) & 0xFFFFFFu,
                            static_cast<uint32_t>(c2) & 0xFFFFFFu};
    draw_primitive(
        true,
        [&] {
            sw().draw_shaded_textured_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, clut_x,
                                               clut_y, texpage, raw);
        },
        [&] { gpu_textured_triangle(x, y, u, v, cs, texpage, clut_x, clut_y, raw, blend_mode(), nullptr, 0); });
    clear_triangle_extras();
}

void glb_draw_flat_rect(int x, int y, int w, int h, uint16_t colour)
{
    draw_primitive(
        false, [&] { sw().draw_flat_rect(x, y, w, h, colour); },
        [&] {
            // An empty rectangle must stop here, since a negative size would still give triangles
            // with area. The software path gets the size unchanged.
            if (w < 1 || h < 1)
                return;
            const uint32_t c = gpu_prim_colour24(0, colour);
            const uint32_t cs[3] = {c, c, c};
            // The rectangle is split along one diagonal: x 10, y 20, w 4, h 2 gives (10,20)
            // (14,20) (10,22) and (14,20) (10,22) (14,22). Both halves use the same two diagonal
            // corners, so a blended rectangle does not cover pixels on the seam twice.
            const int xa[3] = {x, x + w, x}, ya[3] = {y, y, y + h};
            const int xb[3] = {x + w, x, x + w}, yb[3] = {y, y + h, y + h};
            gpu_geometry(3, xa, ya, cs, blend_mode(), 0);
            gpu_geometry(3, xb, yb, cs, blend_mode(), 0);
        });
}

void glb_draw_textured_rect(int x, int y, int w, int h, int u, int v, uint16_t clut_x, uint16_t clut_y,
                            uint16_t texpage)
{
    // One texel per pixel: the far texture corner is u + w, v + h, one past the last texel
    // sampled. The scaled variant is given that corner by its caller.
    draw_primitive(
        true, [&] { sw().draw_textured_rect(x, y, w, h, u, v, clut_x, clut_y, texpage); },
        [&] { gpu_textured_rect(x, y, w, h, u, v, u + w, v + h, clut_x, clut_y, texpage, blend_mode()); });
}

void glb_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, uint16_t clut_x,
                                   uint16_t clut_y, uint16_t texpage)
{
    draw_primitive(
        true, [&] { sw().draw_textured_rect_scaled(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, texpage); },
        [&] { gpu_textured_rect(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, texpage, blend_mode()); });
}

void glb_draw_line(int x0, int y0, int x1, int y1, uint16_t colour)
{
    // The arrays have three entries as for triangles; the third repeats the end point, and the
    // count of 2 makes this a line.
    const int x[3] = {x0, x1, x1}, y[3] = {y0, y1, y1};
    const uint32_t c = gpu_prim_colour24(0, colour);
    const uint32_t cs[3] = {c, c, c};
    draw_primitive(
        false, [&] { sw().draw_line(x0, y0, x1, y1, colour); },
        [&] { gpu_geometry(2, x, y, cs, blend_mode(), 0); });
}

void glb_draw_shaded_line(int x0, int y0, int c0, int x1, int y1, int c1)
{
    const int x[3] = {x0, x1, x1}, y[3] = {y0, y1, y1};
    const uint32_t a = gpu_prim_colour24(0, static_cast<uint16_t>(c0));
    const uint32_t b = gpu_prim_colour24(1, static_cast<uint16_t>(c1));
    const uint32_t cs[3] = {a, b, b};
    draw_primitive(
        false, [&] { sw().draw_shaded_line(x0, y0, c0, x1, y1, c1); },
        [&] { gpu_geometry(2, x, y, cs, blend_mode(), 1); });
}

// ---- 24-bit movie frames ----
// Whether a block written while 24-bit uploads are skipped is a movie frame
// for the displayed band: big, overlapping the display, and about its
// height or at least half its area.
bool depth24_movie_frame(int x, int y, int w, int h)
{
    // A block no larger than 256 in either direction is rejected before any display test, so a
    // narrow strip such as 16 x 240 is never taken for a whole frame.
    if (!depth24_display_here() || w <= 0 || h <= 0 || (w <= 256 && h <= 256))
        return false;
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    // A 24-bit pixel takes one and a half 16-bit VRAM columns, so a 320-pixel display spans (960 +
    // 1) / 2 = 480 columns. The lower bounds keep a zero-sized display from making the tests below
    // meaningless.
    const int vw = std::max((d.width * 3 + 1) / 2, 8), vh = std::max(d.height, 1);
    // Half-open ranges: a block that ends exactly where the display begins does not overlap it.
    const bool overlap = x < d.x + vw && x + w > d.x && y < d.y + vh && y + h > d.y;
    if (!overlap)
        return false;
    // For a band of 480 x 240 this accepts heights 232 to 256 with a width of at least 360. The
    // 64-bit products cannot overflow.
    const bool frame_height = h >= vh - 8 && h <= vh + 16 && int64_t{w} * 4 >= int64_t{vw} * 3;
    // The area test catches partial frames: on the same 480 x 240 band, a 480 x 120 block is
    // exactly half and counts.
    return frame_height || int64_t{w} * h * 2 >= int64_t{vw} * vh;
}

// A movie frame that is not uploaded: its block joins the skipped band so
// that it reaches the GPU when 24-bit mode ends, even where it lies outside
// the displayed band.
void depth24_skip_block(int x, int y, int w, int h)
{
    // A transfer covering all of VRAM is recorded for upload whole, which makes the accumulated
    // band redundant, so the band is dropped.
    if (w >= kW && h >= kH) {
        up_add_transfer(x, y, w, h);
        g_glc.d24_skip_fb.valid = 0;
    } else {
        // A rectangle that crosses the right or bottom edge wraps round, in the worst case into
        // four pieces. The band takes inclusive corners, hence the - 1.
        GlVramSegment seg[4];
        const int n = gl_vram_segments(x, y, w, h, seg);
        for (int i = 0; i < n; ++i)
            gl_depth24_band_grow(seg[i].x, seg[i].y, seg[i].x + seg[i].w - 1, seg[i].y + seg[i].h - 1);
    }
    depth24_mark_scanout_band();
}

void mark_segments_present_dirty(const GlVramSegment *seg, int n)
{
    for (int i = 0; i < n; ++i)
        present_dirty_mark(seg[i].x, seg[i].y, seg[i].x + seg[i].w - 1, seg[i].y + seg[i].h - 1);
    // Counts once per operation, however many pieces the rectangle was split into.
    ++g_glc.probe_dirty_marks;
}

} // namespace

float gl_colour_channel(int c)
{
    // The two bases differ: channel 31 is 248/255, about 0.973, with accurate blending and 1.0
    // without. Fills must use the same basis as the rest of the surface or equal colours would not
    // match.
    return g_glr.settings.accurate_blend ? static_cast<float>(c * 8) / 255.0f : static_cast<float>(c) / 31.0f;
}

extern "C" {

// ---- Setters ----
void glb_init(uint16_t *vram)
{
    g_glb.vram = vram;
    g_glb.image_write_open = 0; // as the render-thread table's init closes its upload
    sw().init(vram);
    // The CPU copy stays at native resolution; the output scale belongs to the GL surfaces.
    sw().set_scale(1);
}

void glb_set_scale(int scale)
{
    // Only a request is stored. glb_scale reports out_scale, so a caller may not read back the
    // value it just set.
    g_glr.settings.req_scale = std::clamp(scale, 1, 32);
}

int glb_scale(void)
{
    return g_glr.out_scale;
}

void glb_set_texture_filter(int mode)
{
    g_glb.tex_filter = mode >= 0 && mode < 4 ? mode : 0;
    // The software rasterizer knows only off and on, so modes 1 to 3 all reach it as 1.
    sw().set_texture_filter(mode != 0 ? 1 : 0);
}

int glb_texture_filter(void)
{
    return g_glb.tex_filter;
}

void glb_set_semi_transparency(int enable, int mode)
{
    g_glb.semi_en = enable;
    // No flush is needed: the blend mode is part of the batch keys, so primitives with different
    // modes separate by themselves.
    g_glb.semi_mode = mode & 3;
    sw().set_semi_transparency(enable, mode);
}

// Forwarded too: the software copies of dual rasterisation and CPU
// authority must dither where the GPU does.
void glb_set_dither(int on)
{
    g_glb.dither_bit = on != 0;
    sw().set_dither(on);
}

void glb_set_mask_bits(int set, int check)
{
    const int checking = check != 0;
    // mask_check is read when a batch is flushed, not stored in its keys, so pending primitives
    // must be drawn under the old value. mask_set is a key and needs no flush.
    if (checking != g_glb.mask_check)
        flush_for_state_change();
    // Unchecked draws may have left the stencil behind the mask bits held in alpha. Before the
    // first checked draw, pending uploads go in and the stencils are rebuilt, in that order, so
    // that the rebuild sees the uploaded mask bits.
    if (checking && !g_glb.mask_check) {
        flush_cpu_upload();
        rebuild_mask_stencils();
    }
    g_glb.mask_set = set != 0;
    g_glb.mask_check = checking;
    sw().set_mask_bits(set, check);
}

void glb_set_texture_window(uint32_t word)
{
    // Four 5-bit fields from the lowest bit up: word 0x421 gives mask x 1, mask y 1, offset x 1
    // and offset y 0.
    g_glb.tw_mask_x = static_cast<int>(word & 31);
    g_glb.tw_mask_y = static_cast<int>((word >> 5) & 31);
    g_glb.tw_off_x = static_cast<int>((word >> 10) & 31);
    g_glb.tw_off_y = static_cast<int>((word >> 15) & 31);
    sw().set_texture_window(word);
}

void glb_set_color_modulation(int r, int g, int b, int raw)
{
    g_glb.mod_r = r;
    g_glb.mod_g = g;
    g_glb.mod_b = b;
    g_glb.mod_raw = raw;
    sw().set_color_modulation(r, g, b, raw);
}

void glb_set_precise_triangle(int valid, int x0, int y0, int x1, int y1, int x2, int y2)
{
    GlBackendState &b = g_glb;
    b.pc_valid = valid != 0;
    if (valid) {
        const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
        for (int i = 0; i < 3; ++i) {
            // Coordinates arrive as 16.16 fixed point: 98304 becomes 1.5. When valid is 0 the old
            // values stay, guarded by pc_valid.
            b.pc_x[i] = static_cast<float>(xs[i]) / 65536.0f;
            b.pc_y[i] = static_cast<float>(ys[i]) / 65536.0f;
        }
    }
    sw().set_precise_triangle(valid, x0, y0, x1, y1, x2, y2);
}

void glb_set_perspective_triangle(int valid, float w0, float w1, float w2)
{
    GlBackendState &b = g_glb;
    // One corner at or below zero rejects the whole triangle, as does a NaN, which fails every
    // comparison. The values are stored regardless, so readers must check the flag first.
    b.pq_valid = valid && w0 > 0.0f && w1 > 0.0f && w2 > 0.0f;
    b.pq[0] = w0;
    b.pq[1] = w1;
    b.pq[2] = w2;
    sw().set_perspective_triangle(valid, w0, w1, w2);
}

void glb_set_depth_triangle(int valid, float z0, float z1, float z2)
{
    GlBackendState &b = g_glb;
    // The same rule as for perspective, but these depths are not forwarded to the software
    // rasterizer.
    b.pz_valid = valid && z0 > 0.0f && z1 > 0.0f && z2 > 0.0f;
    b.pz[0] = z0;
    b.pz[1] = z1;
    b.pz[2] = z2;
}

void glb_set_draw_area(int x1, int y1, int x2, int y2)
{
    GlBackendState &b = g_glb;
    const bool changed = x1 != b.area_x1 || y1 != b.area_y1 || x2 != b.area_x2 || y2 != b.area_y2;
    // Setting an identical area again asks for no depth clear, though the flush below still
    // happens.
    if (changed)
        pgxp_request_clear(PGXP_CLEAR_AREA);
    // hr_begin clips with the area current at the flush, so primitives submitted under the old
    // area must be drawn before the fields change.
    flush_for_state_change();
    b.area_x1 = x1;
    b.area_y1 = y1;
    b.area_x2 = x2;
    b.area_y2 = y2;
    sw().set_draw_area(x1, y1, x2, y2);
}

void glb_get_draw_area(int *x1, int *y1, int *x2, int *y2)
{
    sw().get_draw_area(x1, y1, x2, y2);
}

void glb_set_draw_offset(int x, int y)
{
    flush_for_state_change();
    g_glb.off_x = x;
    g_glb.off_y = y;
    sw().set_draw_offset(x, y);
}

// ---- VRAM operations ----
void glb_fill_rect(int x, int y, int w, int h, uint16_t colour15)
{
    // A refused write returns before either copy is touched, so the CPU copy and the GL surface
    // stay in step.
    if (pass_refuse_write("fill", x, y, w, h))
        return;
    pgxp_request_clear(PGXP_CLEAR_FILL);
    depth24_upload_policy();
    if (software_copy_needed())
        software_draw([&] { sw().fill_rect(x, y, w, h, colour15); });
    // Tested after the software fill, so that the CPU copy is kept even when there is no usable GL
    // path.
    if (!g_glr.raster_ok || w < 1 || h < 1)
        return;
    // Earlier primitives and pending uploads must land first; left waiting, they would later paint
    // over the fill.
    gl_flush_batches(GL_FLUSH_SITE_FILL);
    flush_cpu_upload();
    // Red is in the low five bits, then green, then blue: 0x7C00 gives blue 31 with red and green
    // 0. Bit 15 is not used for the colour.
    const float r = gl_colour_channel(colour15 & 0x1F), g = gl_colour_channel((colour15 >> 5) & 0x1F);
    const float bl = gl_colour_channel((colour15 >> 10) & 0x1F);
    const int s = g_glr.hr_scale;
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, g_glr.hr_fbo);
    glViewport(0, 0, kW * s, kH * s);
    glEnable(GL_SCISSOR_TEST);
    GlVramSegment seg[4];
    const int n = gl_vram_segments(x, y, w, h, seg);
    for (int i = 0; i < n; ++i)
        fill_segment(seg[i].x, seg[i].y, seg[i].w, seg[i].h, r, g, bl);
    for (int i = 0; i < n; ++i)
        hiw_clear_rect(seg[i].x, seg[i].y, seg[i].w, seg[i].h, r, g, bl);
    glDisable(GL_SCISSOR_TEST);
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // Logged as one rectangle from the wrapped origin with the size limited to VRAM, so its far
    // corner can lie past the edge.
    coh_log(GL_COH_FILL, seg[0].x, seg[0].y, seg[0].x + std::min(w, kW) - 1, seg[0].y + std::min(h, kH) - 1);
    mark_segments_present_dirty(seg, n);
}

void glb_copy_rect(int sx, int sy, int dx, int dy, int w, int h)
{
    // Only the destination is checked, since the source is merely read.
    if (pass_refuse_write("copy", dx, dy, w, h))
        return;
    depth24_upload_policy();
    if (software_copy_needed())
        software_draw([&] { sw().copy_rect(sx, sy, dx, dy, w, h); });
    if (!g_glr.raster_ok || w < 1 || h < 1)
        return;
    // The source may still be waiting in a batch, in the tile queue or as an upload, so everything
    // pending is drawn before the copy reads it.
    gl_flush_batches(GL_FLUSH_SITE_COPY);
    flush_cpu_upload();
    // A copy that did not happen must leave no record of GPU-drawn pixels.
    if (!gl_copy_vram(sx, sy, dx, dy, w, h))
        return;
    GlVramSegment seg[4];
    const int n = gl_vram_segments(dx, dy, w, h, seg);
    // Records the destination as newer on the GPU than in the CPU copy, piece by piece, as the
    // copy may wrap.
    for (int i = 0; i < n; ++i)
        gl_note_gpu_drawn(seg[i].x, seg[i].y, seg[i].x + seg[i].w - 1, seg[i].y + seg[i].h - 1);
    const int cw = std::min(w, kW), ch = std::min(h, kH);
    const int x0 = sx & (kW - 1), y0 = sy & (kH - 1);
    coh_log(GL_COH_COPY_SRC, x0, y0, x0 + cw - 1, y0 + ch - 1);
    coh_log(GL_COH_COPY, seg[0].x, seg[0].y, seg[0].x + cw - 1, seg[0].y + ch - 1);
    mark_segments_present_dirty(seg, n);
}

void glb_vram_write(int x, int y, uint16_t pixel)
{
    // Wrapped first, so the pass check, the pixel store and the upload record all see the same
    // address.
    x &= kW - 1;
    y &= kH - 1;
    if (pass_refuse_write("poke", x, y, 1, 1))
        return;
    depth24_upload_policy();
    // Unlike draws, pixel writes reach the CPU copy whatever the copy rule says, because the GPU
    // is later updated from it through the recorded rectangle.
    sw().vram_write(x, y, pixel);
    up_add(x, y, x, y);
}

void glb_vram_transfer_in(int x, int y, int w, int h, const uint16_t *src)
{
    if (pass_refuse_write("upload", x, y, w, h))
        return;
    depth24_upload_policy();
    sw().vram_transfer_in(x, y, w, h, src);
    // A movie frame goes to the skipped band instead of the upload list; other blocks, such as
    // textures loaded during the movie, are still recorded for upload.
    if (g_glc.depth24_skip_up && depth24_movie_frame(x, y, w, h))
        depth24_skip_block(x, y, w, h);
    else
        up_add_transfer(x, y, w, h);
    coh_log(GL_COH_UPLOAD, x, y, x + w - 1, y + h - 1);
}

// The software rasterizer drawing beside the GPU keeps its own palette
// cache, which an upload closed without its commit leaves stale.
void glb_vram_upload_open(int open)
{
    g_glb.image_write_open = open != 0;
    // This slot is optional in the table, so it is tested before the call.
    if (sw().vram_upload_open)
        sw().vram_upload_open(open);
}

uint16_t glb_vram_read(int x, int y)
{
    depth24_upload_policy();
    // Must come before the read: it brings GPU-drawn pixels back into the CPU copy, which is all
    // the software rasterizer can see. The other read-backs below keep the same order.
    ensure_cpu();
    return sw().vram_read(x, y);
}

void glb_vram_transfer_out(int x, int y, int w, int h, uint16_t *dst)
{
    depth24_upload_policy();
    ensure_cpu();
    sw().vram_transfer_out(x, y, w, h, dst);
}

int glb_render_display(uint32_t *out, int stride, int x, int y, int w, int h)
{
    depth24_upload_policy();
    ensure_cpu();
    return sw().render_display(out, stride, x, y, w, h);
}

int glb_render_display_hires(uint32_t *out, int stride, int x, int y, int w, int h)
{
    depth24_upload_policy();
    ensure_cpu();
    return sw().render_display_hires(out, stride, x, y, w, h);
}

} // extern "C"

// The initialisers are positional and must follow the field order of GrBackend. An unused slot
// needs its nullptr, or every later function would move into the wrong slot.
extern "C" const GrBackend GL_BACKEND = {
    "opengl",
    glb_init,
    glb_set_scale,
    glb_scale,
    glb_set_texture_filter,
    glb_texture_filter,
    glb_set_semi_transparency,
    glb_set_mask_bits,
    glb_set_texture_window,
    glb_set_color_modulation,
    glb_set_precise_triangle,
    glb_set_perspective_triangle,
    glb_set_dither,
    glb_fill_rect,
    glb_copy_rect,
    glb_draw_flat_triangle,
    glb_draw_gouraud_triangle,
    glb_draw_textured_triangle,
    glb_draw_shaded_textured_triangle,
    glb_draw_flat_rect,
    glb_draw_textured_rect,
    glb_draw_textured_rect_scaled,
    glb_draw_line,
    glb_draw_shaded_line,
    glb_render_display,
    glb_render_display_hires,
    glb_vram_write,
    glb_vram_read,
    glb_vram_transfer_in,
    glb_vram_transfer_out,
    glb_set_draw_area,
    glb_get_draw_area,
    glb_set_draw_offset,
    glb_wide_configure,
    glb_wide_set_view,
    glb_wide_set_target,
    glb_wide_disable_target,
    glb_wide_clear,
    glb_wide_clear_margins,
    glb_render_wide_display,
    glb_wide_dump_full,
    glb_set_depth_triangle,
    nullptr, // hd_texture_note: the dispatcher calls the replacement services itself
    glb_vram_upload_open,
    glb_wide_feedback_rect,
};

extern "C" {

const GrBackend *gl_backend_get(void)
{
    // Chosen on each call, so a pointer kept from before the render thread started or stopped does
    // not follow the change.
    return g_rth.on ? &GL_RT_BACKEND : &GL_BACKEND;
}

int gl_renderer_set_texture_window_batching(int on)
{
    GL_RTH_SYNC("set_texture_window_batching");
    return s_gl_settings.texture_window_batching = on != 0;
}

int gl_renderer_get_texture_window_batching(void)
{
    // gl_tex_append asks for this whenever a triangle meets a non-empty batch, so it stays a plain
    // read.
    return s_gl_settings.texture_window_batching;
}

int gl_renderer_set_wide_fast(int on)
{
    GL_RTH_SYNC("set_wide_fast");
    return s_gl_settings.wide_fast = on != 0;
}

int gl_renderer_get_wide_fast(void)
{
    return s_gl_settings.wide_fast;
}

int gl_renderer_set_ws_ablate(uint32_t mode)
{
    GL_RTH_SYNC("set_ws_ablate");
    // The argument is unsigned, so a negative mode arrives as a huge number and, like 4 or more,
    // stores 0.
    return s_gl_settings.ws_ablate = mode < 4 ? static_cast<int32_t>(mode) : 0;
}

int gl_renderer_get_ws_ablate(void)
{
    return s_gl_settings.ws_ablate;
}
}
