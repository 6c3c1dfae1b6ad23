// Per-pixel rules of the software rasterizer, inline for the span loops:
// texel addressing, blending, modulation and the two pixel writes.
//
// Pixels and texels are VRAM words: red bits 0-4, green 5-9, blue 10-14,
// bit 15 the mask bit (in a texel the semi-transparency flag). A texel of
// 0x0000 is transparent.
#pragma once
#include "sw_internal.h"
#include "gpu/gpu_vram_dirty.h"

#include <stdint.h>

#include <type_traits>

// The texture of one draw, resolved once: page origin, depth, palette
// (from the palette cache) and the texture window as AND/OR masks on u and v.
struct SwTexture {
    const uint16_t *vram;
    const uint16_t *clut; // 16 or 256 palette entries
    int32_t base_x; // page X in pixels
    int32_t page_y; // 0 or 256
    int32_t depth;  // 0 4-bit, 1 8-bit, 2 15-bit
    int32_t and_u, or_u, and_v, or_v;
    int32_t window; // a texture window is active: no bilinear clamp
};

// Resolves a draw's texture; for 4-bit and 8-bit pages this is where the
// palette cache is (re)loaded.
SwTexture sw_texture(uint16_t texpage, uint16_t clut_x, uint16_t clut_y);
// Bilinear filter on a resolved texture; the text's texel_fetch_bilinear.
uint16_t sw_bilinear(const SwTexture &tex, float uf, float vf);

// Texel addressing. Page coordinates may be any int: only their low 8 bits
// count, because the window's AND masks lie within them.

// Where column u of a page lies in its rows: the word, and on 4-bit and
// 8-bit pages the shift of the palette index in it. Int is int, or a
// vector of ints for several columns at once.
template <class Int>
struct SwTexelColumnOf {
    Int word, shift;
};
using SwTexelColumn = SwTexelColumnOf<int>;

template <int Depth, class Int>
inline SwTexelColumnOf<Int> sw_texel_column(const SwTexture &t, Int u)
{
    u = (u & t.and_u) | t.or_u;
    if constexpr (Depth >= 2)
        return {(t.base_x + u) & 1023, u & 0};
    else if constexpr (Depth == 1)
        return {(t.base_x + (u >> 1)) & 1023, (u & 1) << 3};
    else
        return {(t.base_x + (u >> 2)) & 1023, (u & 3) << 2};
}

// Where row v of a page starts in VRAM.
template <class Int>
inline Int sw_texel_row(const SwTexture &t, Int v)
{
    v = (v & t.and_v) | t.or_v;
    return ((t.page_y + v) & 511) << 10;
}

// Whether the texture's page (64, 128 or 256 VRAM columns of 256 rows,
// wrapping at the VRAM's edges) meets VRAM pixels [x0, x1) x [y0, y1).
inline bool sw_texture_meets(const SwTexture &t, int x0, int y0, int x1, int y1)
{
    // Half-open ranges [a, a + n) and [b, b + m) on a circle of `size`.
    const auto meet = [](int a, int n, int b, int m, int size) {
        return ((b - a) & (size - 1)) < n || ((a - b) & (size - 1)) < m;
    };
    return x0 < x1 && y0 < y1 && meet(t.base_x, 64 << t.depth, x0, x1 - x0, 1024) &&
           meet(t.page_y, 256, y0, y1 - y0, 512);
}

// The texel at a VRAM word (a row plus a column's word) and a column's shift.
template <int Depth>
inline uint16_t sw_texel_at(const SwTexture &t, int word, int shift)
{
    if constexpr (Depth >= 2)
        return t.vram[word];
    else
        return t.clut[(t.vram[word] >> shift) & (Depth == 1 ? 255u : 15u)];
}

// Texel at page coordinates (u, v).
template <int Depth>
inline uint16_t sw_texel(const SwTexture &t, int u, int v)
{
    const SwTexelColumn c = sw_texel_column<Depth>(t, u);
    return sw_texel_at<Depth>(t, sw_texel_row(t, v) + c.word, c.shift);
}

[[gnu::always_inline]] inline uint16_t sw_texel_any(const SwTexture &t, int u, int v)
{
    switch (t.depth) {
    case 0:
        return sw_texel<0>(t, u, v);
    case 1:
        return sw_texel<1>(t, u, v);
    default:
        return sw_texel<2>(t, u, v);
    }
}

// ---- Blending: the three channels spread into 11-bit fields (bits 0, 11,
// 22) so that one add or subtract works on all of them with room for the
// carry or borrow in bit 5 of each field. ----
constexpr uint32_t kSwFields = 0x07C0F81Fu; // the 5 value bits of each field
constexpr uint32_t kSwCarries = 0x08010020u; // bit 5 of each field

inline uint32_t sw_spread(uint32_t c)
{
    return (c & 0x1Fu) | ((c & 0x3E0u) << 6) | ((c & 0x7C00u) << 12);
}

inline uint16_t sw_pack(uint32_t s)
{
    return static_cast<uint16_t>((s & 0x1Fu) | ((s >> 6) & 0x3E0u) | ((s >> 12) & 0x7C00u));
}

// Fields that carried into bit 5 become 31.
inline uint32_t sw_saturate(uint32_t sum)
{
    const uint32_t carry = sum & kSwCarries;
    return (sum | (carry - (carry >> 5))) & kSwFields;
}

// Per channel: 0 (B + F) >> 1, 1 min(B + F, 31), 2 max(B - F, 0),
// 3 min(B + F / 4, 31); any other mode leaves F.
inline uint16_t sw_blend(uint16_t background, uint16_t foreground, int mode)
{
    const uint32_t b = sw_spread(background), f = sw_spread(foreground);
    switch (mode) {
    case 0:
        return sw_pack(((b + f) >> 1) & kSwFields);
    case 1:
        return sw_pack(sw_saturate(b + f));
    case 2: {
        const uint32_t diff = (b | kSwCarries) - f; // bit 5 stays set where B >= F
        const uint32_t keep = diff & kSwCarries;
        return sw_pack(diff & (keep - (keep >> 5)));
    }
    case 3:
        return sw_pack(sw_saturate(b + ((f >> 2) & kSwFields)));
    default:
        return static_cast<uint16_t>(foreground & 0x7FFFu);
    }
}

// ---- Colour depth: channels are 8-bit until the pixel is written, when
// dithering may add an offset from a 4 x 4 matrix before each is cut to
// 5 bits. ----
constexpr int sw_dither_offset(int x, int y)
{
    constexpr int8_t kMatrix[4][4] = {{-4, 0, -3, 1}, {2, -2, 3, -1}, {-3, 1, -4, 0}, {3, -1, 2, -2}};
    return kMatrix[y & 3][x & 3];
}

// An 8-bit channel with the offset, clamped to 0-255, cut to 5 bits. The
// channels that arrive here (0-255, or up to 494 from a modulation) and
// the offsets (-4 to 3) keep every step inside 16 bits, so the arithmetic
// stays there, where span loops vectorise it eight pixels at a time.
inline uint16_t sw_to5(int16_t c8, int16_t offset)
{
    int16_t v = static_cast<int16_t>(c8 + offset);
    v = v < 0 ? int16_t(0) : v;
    v = v > 255 ? int16_t(255) : v;
    return static_cast<uint16_t>(static_cast<uint16_t>(v) >> 3);
}

inline uint16_t sw_rgb15(int16_t r8, int16_t g8, int16_t b8, int16_t offset)
{
    return static_cast<uint16_t>(sw_to5(r8, offset) | sw_to5(g8, offset) << 5 | sw_to5(b8, offset) << 10);
}

// One channel of a modulated texel: (texel * colour) >> 4 in 8 bits, then
// the offset and the cut; a texel channel (0-31) times a colour (0-255)
// fits in 16 bits as well.
inline uint16_t sw_modulate_channel(uint16_t t, uint16_t c, int16_t offset)
{
    return sw_to5(static_cast<int16_t>(static_cast<uint16_t>(t * c) >> 4), offset);
}

// A texel modulated by the command's 8-bit colour (128 leaves it as it is):
// each channel (texel * colour) >> 4 in 8 bits, then the offset and the
// cut, so that without dithering it is min(31, (texel * colour) >> 7).
// Colours are 0-255.
inline uint16_t sw_modulate(uint16_t texel, int r, int g, int b, int offset = 0)
{
    const auto channel = [offset](unsigned t, int c) {
        return sw_modulate_channel(static_cast<uint16_t>(t), static_cast<uint16_t>(c),
                                   static_cast<int16_t>(offset));
    };
    return static_cast<uint16_t>(channel(texel & 0x1Fu, r) | channel((texel >> 5) & 0x1Fu, g) << 5 |
                                 channel((texel >> 10) & 0x1Fu, b) << 10);
}

// Whether a draw dithers: E1 bit 9, unless the player turned it off.
inline bool sw_dithering()
{
    return g_sw.draw.dither && g_sw.dithering;
}

// The write state of one draw, read once from the module state.
struct SwWrite {
    uint16_t set_bit;   // 0x8000 with mask-set
    uint16_t check_bit; // 0x8000 with mask-check
    bool check;         // leave pixels whose bit 15 is set
    bool semi;        // semi-transparency enabled
    int mode;         // blend mode 0-3
};

inline SwWrite sw_write_state()
{
    SwWrite w;
    w.set_bit = g_sw.draw.mask_set_bit ? 0x8000u : 0u;
    w.check = g_sw.draw.mask_check_bit != 0;
    w.check_bit = w.check ? 0x8000u : 0u;
    w.semi = g_sw.draw.semi_enabled != 0;
    w.mode = g_sw.draw.semi_mode;
    return w;
}

// Untextured write: mask check, blend while semi-transparency is enabled,
// bit 15 only from mask-set. Returns whether the pixel was written.
template <bool Semi, bool Check>
inline bool sw_put_plain(uint16_t *dst, uint16_t colour, const SwWrite &w)
{
    const uint16_t old = *dst;
    if (Check && (old & 0x8000u))
        return false;
    if (Semi)
        colour = sw_blend(old, colour, w.mode);
    *dst = static_cast<uint16_t>(colour | w.set_bit);
    return true;
}

inline bool sw_put_plain_any(uint16_t *dst, uint16_t colour, const SwWrite &w)
{
    const uint16_t old = *dst;
    if (w.check && (old & 0x8000u))
        return false;
    if (w.semi)
        colour = sw_blend(old, colour, w.mode);
    *dst = static_cast<uint16_t>(colour | w.set_bit);
    return true;
}

// Textured write of an already modulated colour: transparent texels are
// skipped, only texels with bit 15 blend, bit 15 comes from mask-set or
// else from the texel.
inline bool sw_put_texel_colour(uint16_t *dst, uint16_t texel, uint16_t colour, const SwWrite &w)
{
    if (texel == 0)
        return false;
    const uint16_t old = *dst;
    if (w.check && (old & 0x8000u))
        return false;
    if ((texel & 0x8000u) && w.semi)
        colour = sw_blend(old, colour, w.mode);
    *dst = static_cast<uint16_t>(colour | (w.set_bit | (texel & 0x8000u)));
    return true;
}

// A texel modulated by the 8-bit colour (r, g, b) with a dither offset, or
// as it is.
template <bool Modulate>
inline bool sw_put_texel(uint16_t *dst, uint16_t texel, int r, int g, int b, const SwWrite &w, int offset = 0)
{
    if (texel == 0)
        return false;
    const uint16_t colour = Modulate ? sw_modulate(texel, r, g, b, offset) : static_cast<uint16_t>(texel & 0x7FFFu);
    return sw_put_texel_colour(dst, texel, colour, w);
}

// Marks a written row of a target that tracks dirty rows.
inline void sw_mark_row(const SwRasterTarget &t, int y)
{
    if (t.marks_dirty)
        gpu_vram_dirty_mark_row_impl(static_cast<uint32_t>(y));
}

// The bilinear bias for a target of scale s.
inline float sw_filter_bias(int scale)
{
    return 0.5f / static_cast<float>(scale) - 0.015625f;
}

// ---- Choosing a specialised span loop once per draw ----
template <bool B>
using SwFlag = std::integral_constant<bool, B>;
template <int D>
using SwDepth = std::integral_constant<int, D>;

// Calls fn(SwFlag<semi>, SwFlag<check>) for the draw's write state.
template <class Fn>
inline void sw_with_write_mode(const SwWrite &w, Fn &&fn)
{
    if (w.semi) {
        if (w.check)
            fn(SwFlag<true>{}, SwFlag<true>{});
        else
            fn(SwFlag<true>{}, SwFlag<false>{});
    } else {
        if (w.check)
            fn(SwFlag<false>{}, SwFlag<true>{});
        else
            fn(SwFlag<false>{}, SwFlag<false>{});
    }
}

// Calls fn(SwFlag<b>).
template <class Fn>
inline void sw_with_flag(bool b, Fn &&fn)
{
    if (b)
        fn(SwFlag<true>{});
    else
        fn(SwFlag<false>{});
}

// Calls fn(SwDepth<depth>) for a texture depth.
template <class Fn>
inline void sw_with_depth(int depth, Fn &&fn)
{
    if (depth == 0)
        fn(SwDepth<0>{});
    else if (depth == 1)
        fn(SwDepth<1>{});
    else
        fn(SwDepth<2>{});
}

// Calls fn(SwDepth<depth>, SwFlag<modulate>) for a texture and modulation.
template <class Fn>
inline void sw_with_texture_mode(int depth, bool modulate, Fn &&fn)
{
    sw_with_depth(depth, [&](auto d) { sw_with_flag(modulate, [&](auto m) { fn(d, m); }); });
}
