// Texel fetch, bilinear filtering, blending and single textured pixel
// writes of the software rasterizer, and the UV limits of the filter's
// clamp. The span loops use the inline forms of sw_pixel.h.
#include "sw_pixel.h"

#include "gpu/gr_dispatch.h"

#include <cmath>

namespace {

// Page coordinate and fraction of one filter axis: i = floor(c), f the
// fraction in 256ths, neighbour on the side of the fraction.
struct FilterAxis {
    int c, n;  // texel and neighbour, 0-255
    // At most half of 256, so the neighbour never outweighs the texel under the sample.
    int weight; // neighbour weight, 0-128
};

// Texel centres lie at .5: coord 10.25 gives c 10, frac 64, neighbour 9 and weight 128 - 64 = 64,
// a quarter of 256. lo and hi are inclusive page coordinates and count only when clamp is set.
FilterAxis filter_axis(float coord, int lo, int hi, bool clamp)
{
    const float whole = std::floor(coord);
    const int frac = static_cast<int>((coord - whole) * 256.0f);
    FilterAxis a;
    a.c = static_cast<int>(whole) & 255;
    a.n = frac < 128 ? (a.c + 255) & 255 : (a.c + 1) & 255;
    if (clamp) {
        // The neighbour must be chosen before c is clamped. With lo 16 and coord 15.75, c 15 and n
        // 16 both end at 16; stepping from the clamped c would blend in texel 17.
        a.c = a.c < lo ? lo : (a.c > hi ? hi : a.c);
        a.n = a.n < lo ? lo : (a.n > hi ? hi : a.n);
    }
    const int dist = frac < 128 ? 128 - frac : frac - 128;
    a.weight = dist > 128 ? 128 : dist;
    return a;
}

// Adds one texel with its weight to the running sums.
void accumulate(uint16_t texel, int weight, int sums[4])
{
    // sw_bilinear leaves the same texels out of its divisor. Black with bit 15 set (0x8000) is not
    // zero and still counts.
    if (texel == 0)
        return; // transparent neighbours drop out
    sums[0] += weight * (texel & 31);
    sums[1] += weight * ((texel >> 5) & 31);
    sums[2] += weight * ((texel >> 10) & 31);
    if (texel & 0x8000u)
        sums[3] += weight;
}

// The palette of a 4-bit (16 entries) or 8-bit (256) page from the cache,
// loaded from VRAM only when the cache cannot serve it.
const uint16_t *clut_entries(int depth, uint16_t clut_x, uint16_t clut_y)
{
    SwClutCache &c = g_sw.clut;
    const int x = clut_x & 1023, y = clut_y & 511;
    const int entries = depth == 1 ? 256 : 16;
    // The key is position and size, not contents: while valid stays set, a palette rewritten in
    // VRAM is not seen. A cached 256-entry palette also serves a 16-entry request at the same
    // place, but not the reverse.
    if (!c.valid || c.x != x || c.y != y || c.entries < entries) {
        const uint16_t *row = g_sw.vram + (y << 10);
        for (int i = 0; i < entries; ++i)
            c.colour[i] = row[(x + i) & 1023];
        c.valid = 1;
        c.x = x;
        c.y = y;
        c.entries = entries;
    }
    return c.colour;
}

} // namespace

SwTexture sw_texture(uint16_t texpage, uint16_t clut_x, uint16_t clut_y)
{
    SwTexture t;
    t.vram = g_sw.vram;
    t.base_x = (texpage & 15) * 64;
    t.page_y = (texpage & 16) * 16;
    t.depth = (texpage >> 7) & 3;
    if (t.depth == 3)
        t.depth = 2;
    // Points into the shared cache, so resolving a texture with another palette overwrites the
    // entries under an earlier SwTexture.
    t.clut = t.depth < 2 ? clut_entries(t.depth, clut_x, clut_y) : nullptr;
    t.window = (g_sw.draw.tw_mask_x | g_sw.draw.tw_mask_y) != 0;
    // Window masks and offsets count in steps of 8 texels, and offset bits outside the mask drop
    // out. Mask 3 with offset 1 gives and_u 231 and or_u 8, so u 20 becomes 4 | 8 = 12.
    t.and_u = 255 & ~(g_sw.draw.tw_mask_x << 3);
    t.or_u = (g_sw.draw.tw_off_x & g_sw.draw.tw_mask_x) << 3;
    t.and_v = 255 & ~(g_sw.draw.tw_mask_y << 3);
    t.or_v = (g_sw.draw.tw_off_y & g_sw.draw.tw_mask_y) << 3;
    return t;
}

uint16_t sw_bilinear(const SwTexture &tex, float uf, float vf)
{
    // Under a window the limits are ignored; the neighbour is folded by the window's masks during
    // addressing instead.
    const bool clamp = !tex.window;
    const FilterAxis u = filter_axis(uf, g_sw.tri.uv_lim[0], g_sw.tri.uv_lim[2], clamp);
    const FilterAxis v = filter_axis(vf, g_sw.tri.uv_lim[1], g_sw.tri.uv_lim[3], clamp);
    const uint16_t t00 = sw_texel_any(tex, u.c, v.c);
    if (t00 == 0)
        return 0;
    const int gu = u.weight, gv = v.weight;
    // The four weights add up to 65536, and w00 is at least 128 * 128.
    const int w00 = (256 - gu) * (256 - gv), w10 = gu * (256 - gv), w01 = (256 - gu) * gv, w11 = gu * gv;
    const uint16_t t10 = sw_texel_any(tex, u.n, v.c);
    const uint16_t t01 = sw_texel_any(tex, u.c, v.n);
    const uint16_t t11 = sw_texel_any(tex, u.n, v.n);
    int sums[4] = {0, 0, 0, 0};
    accumulate(t00, w00, sums);
    accumulate(t10, w10, sums);
    accumulate(t01, w01, sums);
    accumulate(t11, w11, sums);
    // Dividing by the opaque weight alone keeps edges from darkening: red 20 at w00 49152 beside a
    // transparent t10 stays 20, where dividing by 65536 would give 15. As t00 is opaque here, the
    // total is never zero.
    const int total = w00 + (t10 ? w10 : 0) + (t01 ? w01 : 0) + (t11 ? w11 : 0);
    const unsigned r = static_cast<unsigned>(sums[0] / total), g = static_cast<unsigned>(sums[1] / total),
                   b = static_cast<unsigned>(sums[2] / total);
    // Bit 15 is set when texels carrying it hold at least half the opaque weight.
    const unsigned mask = 2 * sums[3] >= total ? 0x8000u : 0u;
    return static_cast<uint16_t>(r | (g << 5) | (b << 10) | mask);
}

extern "C" {

uint16_t sw_texel_fetch(int u, int v, uint16_t texpage, uint16_t clut_x, uint16_t clut_y)
{
    return sw_texel_any(sw_texture(texpage, clut_x, clut_y), u & 255, v & 255);
}

// Clamps to the limits last stored in g_sw.tri.uv_lim, unless a window is active.
uint16_t sw_texel_fetch_bilinear(float u, float v, uint16_t texpage, uint16_t clut_x, uint16_t clut_y)
{
    return sw_bilinear(sw_texture(texpage, clut_x, clut_y), u, v);
}

// Bit 15 of both inputs is ignored and the result has it clear. Mode 3 with channels 20 and 31
// gives 20 + 7 = 27.
uint16_t sw_blend_pixels(uint16_t background, uint16_t foreground, int mode)
{
    return sw_blend(background, foreground, mode);
}

void sw_put_textured(const SwRasterTarget *t, int x, int y, uint16_t texel, int mod_r, int mod_g, int mod_b, int raw)
{
    if (x < 0 || y < 0 || x >= t->width || y >= t->height)
        return;
    if (x < t->clip_x1 || x > t->clip_x2 || y < t->clip_y1 || y > t->clip_y2)
        return;
    uint16_t *dst = t->pixels + static_cast<int64_t>(y) * t->width + x;
    const SwWrite w = sw_write_state();
    const bool wrote = raw ? sw_put_texel<false>(dst, texel, 0, 0, 0, w)
                           : sw_put_texel<true>(dst, texel, mod_r, mod_g, mod_b, w);
    // A transparent texel or a mask-protected pixel leaves the row unmarked.
    if (wrote)
        sw_mark_row(*t, y);
}

// Reads g_sw.tri.perspective_valid, so that must already be set for this triangle. uv_lim is
// ordered u low, v low, u high, v high.
void sw_tri_uv_limits(const int xs[3], const int ys[3], const int us[3], const int vs[3])
{
    gr_uv_extent_triangle(us[0], us[1], us[2], xs, ys, g_sw.tri.perspective_valid, &g_sw.tri.uv_lim[0],
                          &g_sw.tri.uv_lim[2]);
    gr_uv_extent_triangle(vs[0], vs[1], vs[2], xs, ys, g_sw.tri.perspective_valid, &g_sw.tri.uv_lim[1],
                          &g_sw.tri.uv_lim[3]);
}

// Overwrites the limits a triangle left, so it must run before the rectangle's filtered passes.
// Mirrored sprites pass a start above their end.
void sw_rect_uv_limits(int u_a, int u_b, int v_a, int v_b)
{
    gr_uv_extent_rect(u_a, u_b, &g_sw.tri.uv_lim[0], &g_sw.tri.uv_lim[2]);
    gr_uv_extent_rect(v_a, v_b, &g_sw.tri.uv_lim[1], &g_sw.tri.uv_lim[3]);
}
}
