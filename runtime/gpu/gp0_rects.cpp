// GP0 rectangles 0x60-0x7F: variable size or fixed 1x1, 8x8 and 16x16,
// flat or textured. Textured rectangles take their page and their X and Y
// flips from the current draw mode and leave it unchanged.
#include "gp0_decode.h"
#include "gp0_hooks.h"
#include "gp0_prepare.h"
#include "gpu_internal.h"
#include "gr_dispatch.h"
#include "core/bus/psx_memory.h"

#include <algorithm>

namespace {

constexpr uint32_t kHostSpriteMarker = 0x51394248u;
constexpr int kFixedSizes[4] = {0, 1, 8, 16};

struct Rect {
    uint32_t w0, opcode, size_word;
    bool textured;
    int x, y;
    int u, v;
    uint16_t clut_x, clut_y, tpage;
    bool flip_x, flip_y;
};

// The texels one axis of a sprite walks, from `from` up to (or down to)
// `to`, exclusive.
struct TexSpan {
    int from, to;
};

// `size` texels from the UV word's coordinate: forwards, or backwards when
// the draw mode flips the axis. Flipped, row i takes texel v - i, but
// column j takes texel (u | 1) - j: the console walks a row's texels in
// pairs, and a flipped walk starts at the odd texel of u's pair. The
// console's own pictures of u = 0 (texels 1, 0, 255, ...) fix the even
// case; programs drawn from odd u (u - j) agree with the rule.
TexSpan tex_span_x(int start, int size, bool flip)
{
    const int first = start | 1;
    return flip ? TexSpan{first, first - size} : TexSpan{start, start + size};
}

TexSpan tex_span_y(int start, int size, bool flip)
{
    return flip ? TexSpan{start, start - size} : TexSpan{start, start + size};
}

// The same texels walked the other way.
TexSpan reversed(TexSpan s)
{
    const int step = s.to > s.from ? 1 : -1;
    return {s.to - step, s.from - step};
}

Rect decode(uint32_t opcode)
{
    Rect r{};
    r.w0 = g_gpu.gp0_cmd_buf[0];
    r.opcode = opcode;
    r.textured = (opcode & 0x04u) != 0;
    gp0_parse_vertex(g_gpu.gp0_cmd_buf[1], &r.x, &r.y);
    r.size_word = g_gpu.gp0_cmd_buf[r.textured ? 3 : 2];
    if (!r.textured)
        return r;
    const uint32_t uv = g_gpu.gp0_cmd_buf[2];
    r.u = static_cast<int>(uv & 0xFFu);
    r.v = static_cast<int>((uv >> 8) & 0xFFu);
    r.clut_x = static_cast<uint16_t>((uv >> 12) & 0x3F0u);
    r.clut_y = static_cast<uint16_t>((uv >> 22) & 0x1FFu);
    r.tpage = gp0_draw_mode_tpage();
    r.flip_x = (g_gpu.texrect_flip_x & 1) != 0;
    r.flip_y = (g_gpu.texrect_flip_y & 1) != 0;
    return r;
}

void set_blending(const Rect &r)
{
    gp0_set_command_blending(r.textured);
}

void add_offset(Rect &r)
{
    r.x += g_gpu.draw_offset_x;
    r.y += g_gpu.draw_offset_y;
}

// The texel spans su x sv drawn at dw x dh: one to one when they run
// forwards at that size, else through the scaled form, which also mirrors.
void draw_texels(const Rect &r, int dw, int dh, TexSpan su, TexSpan sv)
{
    if (su.to - su.from == dw && sv.to - sv.from == dh)
        gr_draw_textured_rect(r.x, r.y, dw, dh, su.from, sv.from, r.clut_x, r.clut_y, r.tpage);
    else
        gr_draw_textured_rect_scaled(r.x, r.y, dw, dh, su.from, sv.from, su.to, sv.to, r.clut_x, r.clut_y,
                                     r.tpage);
}

// A textured sprite of w x h drawn at dw x dh, flipped as the draw mode says.
void draw_textured(const Rect &r, int w, int h, int dw, int dh)
{
    draw_texels(r, dw, dh, tex_span_x(r.u, w, r.flip_x), tex_span_y(r.v, h, r.flip_y));
}

// ---- Variable size ----
void draw_variable(Rect &r)
{
    int w, h;
    if (r.textured) {
        w = static_cast<int>(r.size_word & 0x3FFu);
        h = static_cast<int>((r.size_word >> 16) & 0x1FFu);
    } else {
        w = static_cast<int>(std::min(r.size_word & 0xFFFFu, 1023u));
        h = static_cast<int>(std::min(r.size_word >> 16, 511u));
    }
    int dw = w, dh = h;
    if (g_gp0_ws->variable_rect_transform(r.opcode, &r.x, &r.y, &dw, &dh))
        return;
    if (dw < 1 || dh < 1)
        return;
    add_offset(r);
    if (gp0_rect_out_of_span(r.x, r.y, dw, dh))
        return;
    set_blending(r);
    if (!r.textured) {
        gr_draw_flat_rect(r.x, r.y, dw, dh, gp0_color15(r.w0));
        return;
    }
    draw_textured(r, w, h, dw, dh);
    g_gp0_ws->rect_drawn(r.opcode, r.x, r.y, dw, dh);
}

// ---- Host background sprites ----
uint32_t guest_word(uint32_t address)
{
    uint32_t word = 0;
    return psx_peek_word(address, &word) ? word : 0;
}

// A 16x16 sprite of a host background packet: no widescreen transform,
// mirrored on request (on top of the draw mode's flips), and from a mod
// texture bank only by the OpenGL renderer.
void draw_host_sprite(Rect &r)
{
    const uint32_t base = g_gpu.gp0_cmd_source_addr - 4u;
    const uint32_t flags = guest_word(base + 28);
    const int bank = (flags & 0x7FFFFFFFu) == kHostSpriteMarker ? static_cast<int>(guest_word(base + 16) >> 16) : 0;
    add_offset(r);
    if (gp0_rect_out_of_span(r.x, r.y, 16, 16))
        return;
    if (bank && (gr_backend() != GR_OPENGL || !g_gp0_services->select_texture_bank_live_clut(bank)))
        return;
    set_blending(r);
    const TexSpan su = tex_span_x(r.u, 16, r.flip_x);
    draw_texels(r, 16, 16, (flags & 0x80000000u) ? reversed(su) : su, tex_span_y(r.v, 16, r.flip_y));
    if (bank)
        g_gp0_services->select_texture_bank(0);
}

// ---- Fixed sizes ----
// 1x1: the flat point is tested against the span, the textured one is not.
void draw_dot(Rect &r)
{
    add_offset(r);
    if (!r.textured && gp0_point_out_of_span(r.x, r.y))
        return;
    set_blending(r);
    if (r.textured)
        draw_textured(r, 1, 1, 1, 1);
    else
        gr_draw_flat_rect(r.x, r.y, 1, 1, gp0_color15(r.w0));
}

// 8x8 and 16x16: the transform may ask for another width and height.
void draw_sprite(Rect &r, int size, int width, int height)
{
    if (width < 1 || height < 1)
        return;
    add_offset(r);
    const bool clipped = r.textured || size == 8;
    if (clipped && gp0_rect_out_of_span(r.x, r.y, width, height))
        return;
    set_blending(r);
    if (r.textured)
        draw_textured(r, size, size, width, height);
    else
        gr_draw_flat_rect(r.x, r.y, width, height, gp0_color15(r.w0));
}

void draw_fixed(Rect &r, int size)
{
    if (size == 16 && r.textured && gp0_host_background_packet(g_gpu.gp0_cmd_source_addr)) {
        draw_host_sprite(r);
        return;
    }
    int height = size;
    const int asked = g_gp0_ws->sprite_transform(r.opcode, size, &r.x, &r.y, &height);
    if (size == 1) {
        draw_dot(r);
        return;
    }
    if (asked < 0)
        return;
    draw_sprite(r, size, asked == 0 ? size : asked, height);
}

} // namespace

extern "C" {

void gp0_draw_rect(uint32_t opcode)
{
    Rect r = decode(opcode);
    const int size = kFixedSizes[(opcode >> 3) & 3u];
    if (size == 0)
        draw_variable(r);
    else
        draw_fixed(r, size);
}
}
