// GP0 polygons 0x20-0x3F: flat, Gouraud, textured and shaded-textured
// triangles and quads. A quad is drawn as (P0, P1, P2) then (P2, P1, P3),
// each half with its own vertices' colours and texture coordinates.
#include "gp0_decode.h"
#include "gp0_hooks.h"
#include "gp0_prepare.h"
#include "gpu_internal.h"
#include "gr_dispatch.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Turns a polygon command into one `Polygon` record, then into renderer calls. The raw vertices
// decide which halves are rejected; the final ones pass through the widescreen hook, take the
// drawing offset and are tested against the draw area. Special cases then get a chance to replace
// the usual drawing, and what they decline is drawn as one or two triangles. The command buffer
// must stay unchanged throughout, because the precision and texture steps go back to its words by
// index.
constexpr uint32_t kUnknownSource = 0xFFFFFFFFu;
constexpr int kProbePrecise = 2;

// The raw vertices stay as the packet gave them, for the rejection test and the precise lookups.
// The final ones start as a copy and are changed in place by the hook and the drawing offset.
struct Polygon {
    uint32_t w0, opcode;
    int n, stride;
    bool textured, gouraud, semi, raw;
    int idx[4];        // gp0_cmd_buf index of each vertex word
    int rx[4], ry[4];  // raw vertices
    int xs[4], ys[4];  // final vertices
    int u[4], v[4];
    uint32_t c[4];     // 0x00BBGGRR
    uint16_t clut_x, clut_y, tpage;
};

void decode_vertices(Polygon &p)
{
    const int x_bits = gp0_vertex_x_bits();
    for (int i = 0; i < p.n; ++i) {
        // With colour and texture the stride is 3, so vertices sit at words 1, 4, 7 and 10, each
        // with its colour one word before and its texture coordinates one word after.
        const int k = 1 + i * p.stride;
        p.idx[i] = k;
        gp0_parse_vertex_bits(g_gpu.gp0_cmd_buf[k], x_bits, &p.rx[i], &p.ry[i]);
        p.xs[i] = p.rx[i];
        p.ys[i] = p.ry[i];
        // The first vertex takes its colour from word 0, whose top byte is the opcode, hence the
        // mask. Flat polygons repeat that colour for each vertex.
        p.c[i] = (p.gouraud && i > 0 ? g_gpu.gp0_cmd_buf[k - 1] : p.w0) & 0xFFFFFFu;
        if (!p.textured)
            continue;
        const uint32_t uv = g_gpu.gp0_cmd_buf[k + 1];
        p.u[i] = static_cast<int>(uv & 0xFFu);
        p.v[i] = static_cast<int>((uv >> 8) & 0xFFu);
    }
}

// The page attribute updates the draw-mode state before any rejection.
void decode_texture(Polygon &p)
{
    const uint32_t uv0 = g_gpu.gp0_cmd_buf[2], uv1 = g_gpu.gp0_cmd_buf[2 + p.stride];
    // The palette attribute is the upper half of the first texture word: its low six bits count
    // steps of 16 pixels, the next nine are the row. An attribute of 0x0145 gives X 80 and Y 5.
    p.clut_x = static_cast<uint16_t>((uv0 >> 12) & 0x3F0u);
    p.clut_y = static_cast<uint16_t>((uv0 >> 22) & 0x1FFu);
    p.tpage = static_cast<uint16_t>((uv1 >> 16) & 0x1FFu);
    gp0_update_texpage(uv1);
}

Polygon decode(uint32_t opcode)
{
    Polygon p{};
    p.w0 = g_gpu.gp0_cmd_buf[0];
    p.opcode = opcode;
    p.raw = (opcode & 0x01u) != 0;
    p.semi = (opcode & 0x02u) != 0;
    p.textured = (opcode & 0x04u) != 0;
    p.n = (opcode & 0x08u) ? 4 : 3;
    p.gouraud = (opcode & 0x10u) != 0;
    // The two flags add as 0 or 1, giving 1 to 3 words per vertex. The stride must be set before
    // the vertices are decoded.
    p.stride = 1 + p.textured + p.gouraud;
    decode_vertices(p);
    if (p.textured)
        decode_texture(p);
    return p;
}

void set_blending(const Polygon &p)
{
    // Only flat textured polygons set the modulation here; shaded textured ones hand their vertex
    // colours and the raw flag to the draw call.
    if (p.textured && !p.gouraud)
        gr_set_color_modulation(static_cast<int>(p.w0 & 0xFFu), static_cast<int>((p.w0 >> 8) & 0xFFu),
                                static_cast<int>((p.w0 >> 16) & 0xFFu), p.raw);
    gr_set_semi_transparency(p.semi, g_gpu.semi_transparency);
}

void draw_triangle(const Polygon &p, int a, int b, int c)
{
    const int xs[3] = {p.xs[a], p.xs[b], p.xs[c]}, ys[3] = {p.ys[a], p.ys[b], p.ys[c]};
    // These take command-buffer indices, not vertex numbers. The second half (2, 1, 3) of a flat
    // textured quad passes words 5, 3 and 7, in the same order as the coordinates.
    prepare_precise_triangle(p.idx[a], p.idx[b], p.idx[c], xs, ys);
    if (p.textured)
        prepare_texture_triangle(p.idx[a], p.idx[b], p.idx[c]);
    if (p.textured && p.gouraud)
        gr_draw_shaded_textured_triangle(xs[0], ys[0], p.u[a], p.v[a], static_cast<int>(p.c[a]), xs[1], ys[1], p.u[b],
                                         p.v[b], static_cast<int>(p.c[b]), xs[2], ys[2], p.u[c], p.v[c],
                                         static_cast<int>(p.c[c]), p.clut_x, p.clut_y, p.tpage, p.raw);
    else if (p.textured)
        gr_draw_textured_triangle(xs[0], ys[0], p.u[a], p.v[a], xs[1], ys[1], p.u[b], p.v[b], xs[2], ys[2], p.u[c],
                                  p.v[c], p.clut_x, p.clut_y, p.tpage);
    else if (p.gouraud) {
        const GpuPrimColourScope colours(3, p.c[a], p.c[b], p.c[c]);
        gr_draw_gouraud_triangle(xs[0], ys[0], gp0_color15(p.c[a]), xs[1], ys[1], gp0_color15(p.c[b]), xs[2], ys[2],
                                 gp0_color15(p.c[c]));
    }
    else
        gr_draw_flat_triangle(xs[0], ys[0], xs[1], ys[1], xs[2], ys[2], gp0_color15(p.w0));
}

// ---- Special cases ----
// A semi-transparent flat quad covering an axis-aligned rectangle is one
// rectangle, so that its halves do not blend twice along the diagonal.
bool draw_flat_quad_as_rect(const Polygon &p)
{
    if (!p.semi || !g_gp0_ws->axis_aligned_quad(p.xs, p.ys))
        return false;
    const int min_x = *std::min_element(p.xs, p.xs + 4), max_x = *std::max_element(p.xs, p.xs + 4);
    const int min_y = *std::min_element(p.ys, p.ys + 4), max_y = *std::max_element(p.ys, p.ys + 4);
    // A quad without width or height goes back to the two-triangle path.
    if (max_x <= min_x || max_y <= min_y)
        return false;
    set_blending(p);
    gr_draw_flat_rect(min_x, min_y, max_x - min_x, max_y - min_y, gp0_color15(p.w0));
    return true;
}

// Expects 0 and 1 on one row, 2 and 3 on the other, with texture coordinates following the same
// grid. Either axis may run backwards, but neither may have zero length.
bool axis_aligned_sprite(const Polygon &p)
{
    const int *x = p.xs, *y = p.ys, *u = p.u, *v = p.v;
    return y[0] == y[1] && y[2] == y[3] && x[0] == x[2] && x[1] == x[3] && u[0] == u[2] && u[1] == u[3] &&
           v[0] == v[1] && v[2] == v[3] && x[1] != x[0] && y[0] != y[2];
}

// With all four vertices precise the quad stays two triangles.
bool precise_bypass(const Polygon &p)
{
    if (!(g_gp0_services->geometry_correction_enabled() || g_gpu_config.texture_correction_enabled) ||
        g_gpu.gp0_cmd_source_addr == kUnknownSource)
        return false;
    int precise = 0;
    // The 8-byte step fits the flat textured quad, whose vertices are words 1, 3, 5 and 7, at byte
    // offsets 4, 12, 20 and 28. The lookup gets the raw position, before hook and offset.
    for (int i = 0; i < 4; ++i)
        precise += g_gp0_services->probe_precise_vertex(g_gpu.gp0_cmd_source_addr + 4u + 8u * i,
                                                        g_gpu.gp0_cmd_buf[p.idx[i]], p.rx[i], p.ry[i]) == kProbePrecise;
    if (precise == 4) {
        g_gp0_services->note_rect_bypass(1);
        return true;
    }
    // One to three precise vertices are noted as a partial match and the quad may still become a
    // rectangle; with none, nothing is noted.
    if (precise > 0)
        g_gp0_services->note_rect_bypass(0);
    return false;
}

// An axis-aligned textured quad is one rectangle where that draws the
// console's picture: texels one to one (forwards or mirrored) on both
// axes, and no dithering of a modulated texture. Other texture ranges step
// over the two triangles' planes, which a scaled rectangle does not follow.
bool draw_textured_quad_as_rect(const Polygon &p)
{
    if (!axis_aligned_sprite(p))
        return false;
    const bool left0 = p.xs[0] < p.xs[1], top0 = p.ys[0] < p.ys[2];
    const int x = std::min(p.xs[0], p.xs[1]), y = std::min(p.ys[0], p.ys[2]);
    const int w = std::abs(p.xs[1] - p.xs[0]), h = std::abs(p.ys[2] - p.ys[0]);
    const int u_left = left0 ? p.u[0] : p.u[1], u_right = left0 ? p.u[1] : p.u[0];
    const int v_top = top0 ? p.v[0] : p.v[2], v_bottom = top0 ? p.v[2] : p.v[0];
    // Absolute spans let mirrored texels pass: a width of 16 with U running from 31 to 15
    // qualifies, then takes the scaled call below because its signed span is -16.
    const bool one_to_one = std::abs(u_right - u_left) == w && std::abs(v_bottom - v_top) == h;
    // The bypass test stays last because it records statistics, which should cover only quads that
    // would otherwise become rectangles.
    if (!one_to_one || (g_gpu.dither_enabled && !p.raw) || precise_bypass(p))
        return false;
    set_blending(p);
    if (u_right - u_left == w && v_bottom - v_top == h)
        gr_draw_textured_rect(x, y, w, h, u_left, v_top, p.clut_x, p.clut_y, p.tpage);
    else
        gr_draw_textured_rect_scaled(x, y, w, h, u_left, v_top, u_right, v_bottom, p.clut_x, p.clut_y, p.tpage);
    return true;
}

void capture_shaded_quad(const Polygon &p)
{
    // Capture stops at 32 records and does not wrap. The quad is still drawn normally afterwards.
    if (!(g_gpu_config.sq_cap_armed & 1u) || g_gpu_stats.sq_cap_count >= 32)
        return;
    SqCapRecord &r = g_gpu_stats.sq_cap_buf[g_gpu_stats.sq_cap_count++];
    for (int i = 0; i < 4; ++i) {
        r.x[i] = p.xs[i];
        r.y[i] = p.ys[i];
        r.color[i] = p.c[i];
    }
}

int32_t fixed(float value, int offset)
{
    // Adds the offset before scaling to 16.16: 1.5 with an offset of 10 becomes 753664.
    return static_cast<int32_t>((value + static_cast<float>(offset)) * 65536.0f);
}

// A shaded textured triangle of a mod texture bank: drawn only by the
// OpenGL renderer with the bank selected. False when it has no bank.
bool draw_banked_triangle(const Polygon &p)
{
    const Gp0Services *s = g_gp0_services;
    const int bank =
        static_cast<int>(s->texture_packet_bank(g_gpu.gp0_cmd_source_addr, g_gpu.gp0_cmd_buf, 9) & 0xFFFFu);
    if (!bank)
        return false;
    // True without drawing: a triangle that has a bank is dropped, not drawn with ordinary texels,
    // when the bank cannot be selected.
    if (gr_backend() != GR_OPENGL || !s->select_texture_bank(bank))
        return true;
    set_blending(p);
    prepare_precise_triangle(1, 4, 7, p.xs, p.ys);
    prepare_texture_triangle(1, 4, 7);
    float weights[3] = {}, pos[3][2] = {};
    if (s->texture_packet_precision(g_gpu.gp0_cmd_source_addr, weights, pos)) {
        // Set after the prepare calls, so the packet's own positions are the last given before the
        // draw. They lack the drawing offset, which the integer vertices already include.
        gr_set_precise_triangle(1, fixed(pos[0][0], g_gpu.draw_offset_x), fixed(pos[0][1], g_gpu.draw_offset_y),
                                fixed(pos[1][0], g_gpu.draw_offset_x), fixed(pos[1][1], g_gpu.draw_offset_y),
                                fixed(pos[2][0], g_gpu.draw_offset_x), fixed(pos[2][1], g_gpu.draw_offset_y));
        gr_set_perspective_triangle(1, weights[0], weights[1], weights[2]);
    }
    gr_draw_shaded_textured_triangle(p.xs[0], p.ys[0], p.u[0], p.v[0], static_cast<int>(p.c[0]), p.xs[1], p.ys[1],
                                     p.u[1], p.v[1], static_cast<int>(p.c[1]), p.xs[2], p.ys[2], p.u[2], p.v[2],
                                     static_cast<int>(p.c[2]), p.clut_x, p.clut_y, p.tpage, p.raw);
    // Bank 0 is put back so that later primitives do not sample this bank.
    s->select_texture_bank(0);
    return true;
}

// Cases that replace the two triangles; true when the polygon is done.
bool draw_special(const Polygon &p)
{
    // The mask drops the blend and raw bits, so 0x2C to 0x2F share one case.
    switch (p.opcode & 0x3Cu) {
    case 0x28:
        return draw_flat_quad_as_rect(p);
    case 0x2C:
        return draw_textured_quad_as_rect(p);
    case 0x34:
        return draw_banked_triangle(p);
    case 0x38:
        capture_shaded_quad(p);
        return false;
    default:
        return false;
    }
}

} // namespace

extern "C" {

void gp0_draw_polygon(uint32_t opcode)
{
    if ((opcode & 0x04u) && native_wide_projective_draw())
        return;
    Polygon p = decode(opcode);
    // Each half is judged separately, so a quad can lose one and keep the other. A triangle counts
    // its second half as skipped, so rejecting the first ends the command.
    const bool skip_first = gpu_triangle_rejected(p.rx, p.ry, 0, 2);
    const bool skip_second = p.n == 3 || gpu_triangle_rejected(p.rx, p.ry, 2, 3);
    if (skip_first && skip_second)
        return;
    if (g_gp0_ws->polygon_transform(opcode, p.n, p.xs, p.ys))
        return;
    // The offset comes after the hook, which works on raw positions, and before the draw-area
    // test, which needs final ones.
    for (int i = 0; i < p.n; ++i) {
        p.xs[i] += g_gpu.draw_offset_x;
        p.ys[i] += g_gpu.draw_offset_y;
    }
    if (draw_area_out_bbox(p.xs, p.ys, p.n) || draw_special(p))
        return;
    set_blending(p);
    if (!skip_first)
        draw_triangle(p, 0, 1, 2);
    if (!skip_second)
        draw_triangle(p, 2, 1, 3);
}
}
