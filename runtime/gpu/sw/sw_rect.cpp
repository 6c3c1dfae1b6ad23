// Software rasterizer rectangles: tiles, sprites mapping texels one to one,
// and scaled sprites spreading a texture range (mirrored when it runs
// backwards) over the rectangle. Each is drawn into the 1x VRAM and, at
// internal scales, into the internal-resolution surface.
#include "sw_span.h"

#include <algorithm>

namespace {

// Widest target: the internal-resolution surface at scale 4.
constexpr int kMaxTargetWidth = 1024 * 4;
constexpr int64_t kCoordLimit = int64_t(1) << 28;

// The covered part of a rectangle in one target, half-open.
struct RectClip {
    int x0, x1, y0, y1;
};

bool clip_rect(const SwRasterTarget &t, int64_t x, int64_t y, int64_t w, int64_t h, RectClip *c)
{
    if (w <= 0 || h <= 0)
        return false;
    c->x0 = static_cast<int>(std::max<int64_t>({x, t.clip_x1, 0}));
    c->x1 = static_cast<int>(std::min<int64_t>({x + w, int64_t(t.clip_x2) + 1, t.width}));
    c->y0 = static_cast<int>(std::max<int64_t>({y, t.clip_y1, 0}));
    c->y1 = static_cast<int>(std::min<int64_t>({y + h, int64_t(t.clip_y2) + 1, t.height}));
    return c->x0 < c->x1 && c->y0 < c->y1;
}

int64_t clamp_coord(int64_t v)
{
    return std::clamp(v, -kCoordLimit, kCoordLimit);
}

// A rectangle's geometry in one target.
struct RectGeom {
    int64_t x, y, w, h;
};

RectGeom scaled_geom(int x, int y, int w, int h, int s)
{
    return RectGeom{clamp_coord(int64_t(x) * s), clamp_coord(int64_t(y) * s), clamp_coord(int64_t(w) * s),
                    clamp_coord(int64_t(h) * s)};
}

// What the texel loops need besides the geometry.
struct RectTex {
    SwTexture tex;
    SwWrite w;
    int mod_r, mod_g, mod_b;
    bool modulate;
    bool filter;
    SwClutBytes clut_bytes; // a 4-bit palette's bytes
    SwWideLanes lanes;      // for the wide chunks
    // An 8-bit palette's entries widened to 32 bits, so that a wide chunk
    // gathers each lane's entry on its own without reading past the table.
    uint32_t clut_words[256];
};

RectTex rect_tex_state(uint16_t texpage, uint16_t clut_x, uint16_t clut_y)
{
    RectTex c;
    c.tex = sw_texture(texpage, clut_x, clut_y);
    c.w = sw_write_state();
    c.mod_r = g_sw.draw.mod_r;
    c.mod_g = g_sw.draw.mod_g;
    c.mod_b = g_sw.draw.mod_b;
    // Rectangles never dither: a neutral colour leaves the texels as they are.
    c.modulate = !g_sw.draw.raw_texture && !(c.mod_r == 128 && c.mod_g == 128 && c.mod_b == 128);
    c.filter = g_sw.draw.texture_filter != 0;
    c.clut_bytes = sw_clut_bytes(c.tex);
    sw_wide_lanes(&c.lanes, c.mod_r, c.mod_g, c.mod_b, c.w);
    if (c.tex.depth == 1)
        for (int i = 0; i < 256; ++i)
            c.clut_words[i] = c.tex.clut[i];
    return c;
}

// Texel coordinate of each covered column (or row) from its offset from
// the rectangle's corner.
struct TexAxis {
    int64_t corner; // rectangle start in target pixels
    int64_t start;  // u or v at the corner
    int64_t range;  // u1 - u0 of a scaled rectangle, 0 for one to one
    int64_t length; // rectangle size of a scaled rectangle
    int scale;      // target scale of a one-to-one rectangle
};

int axis_texel(const TexAxis &a, int64_t pos)
{
    const int64_t j = pos - a.corner;
    if (a.length > 0)
        return static_cast<int>((a.start + j * a.range / a.length) & 255);
    return static_cast<int>((a.start + (a.scale == 1 ? j : j / a.scale)) & 255); // no division at 1x
}

float axis_coord(const TexAxis &a, int64_t pos, float bias)
{
    const float j = static_cast<float>(pos - a.corner);
    if (a.length > 0)
        return j * static_cast<float>(a.range) / static_cast<float>(a.length) + static_cast<float>(a.start) + bias;
    return j / static_cast<float>(a.scale) + static_cast<float>(a.start) + bias;
}

// The texel addresses of a rectangle's covered columns in the page rows:
// the same for every row, so they are found once per pass. The columns
// run on for a chunk past the rectangle, for the lanes past its end that
// a chunk's gather reads.
// run[i] counts the columns from i on whose texels follow one another in
// the row's memory (no texture window folding them, no wrap at the page or
// VRAM edge, one texel a column), so that a chunk starting at a column
// with a run of a whole chunk reads its texels in one load.
struct RectColumns {
    uint16_t word[kMaxTargetWidth + kSwChunk];
    uint8_t shift[kMaxTargetWidth + kSwChunk];
    uint16_t run[kMaxTargetWidth + kSwChunk];
};

// The texel of a column as a place in the row's memory, in texels.
template <int Depth>
int column_place(const RectColumns &cols, int i)
{
    return (cols.word[i] << (2 - Depth)) + (cols.shift[i] >> (Depth == 0 ? 2 : 3));
}

// A 4-bit chunk's load takes four words from the column's word: a run
// starts only where they lie in the row.
template <int Depth>
bool run_may_start(const RectColumns &cols, int i)
{
    return Depth != 0 || cols.word[i] + 4 <= GPU_VRAM_WIDTH;
}

template <int Depth>
void rect_columns(const RectClip &c, const TexAxis &ua, const SwTexture &tex, RectColumns *out)
{
    const int n = c.x1 - c.x0 + kSwChunk;
    for (int i = 0; i < n; ++i) {
        const SwTexelColumn col = sw_texel_column<Depth>(tex, axis_texel(ua, c.x0 + i));
        out->word[i] = static_cast<uint16_t>(col.word);
        out->shift[i] = static_cast<uint8_t>(col.shift);
    }
    int run = 0;
    for (int i = n - 1; i >= 0; --i) {
        run = i + 1 < n && column_place<Depth>(*out, i + 1) == column_place<Depth>(*out, i) + 1 ? run + 1 : 1;
        out->run[i] = static_cast<uint16_t>(run_may_start<Depth>(*out, i) ? std::min(run, 65535) : 0);
    }
}

#if SW_AVX2
// The texels of a wide chunk whose sixteen texels follow one another in a
// page row's memory from VRAM word `word` and a column's shift
// (sw_run_texels over a wide chunk): 15-bit texels in one load, palette
// indices from one load of sixteen bytes, which must lie in VRAM. 8-bit
// palette entries are gathered from the palette widened to 32 bits; a
// 4-bit palette is looked up in registers.
template <int Depth>
[[gnu::target("avx2")]] inline __m256i run_texels16_avx2(const RectTex &rt, int word, int shift)
{
    const SwTexture &t = rt.tex;
    const SwClutBytes &clut = rt.clut_bytes;
    const uint16_t *at = t.vram + word;
    if constexpr (Depth >= 2) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(at));
    } else {
        const __m128i bytes =
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(reinterpret_cast<const uint8_t *>(at) + (shift >> 3)));
        if constexpr (Depth == 1) {
            const auto *words = reinterpret_cast<const int *>(rt.clut_words);
            const __m256i lo = _mm256_i32gather_epi32(words, _mm256_cvtepu8_epi32(bytes), 4);
            const __m256i hi = _mm256_i32gather_epi32(words, _mm256_cvtepu8_epi32(_mm_srli_si128(bytes, 8)), 4);
            return _mm256_permute4x64_epi64(_mm256_packus_epi32(lo, hi), 0xD8);
        } else {
            // The indices one a byte, the first at an odd nibble when the
            // shift says so.
            const __m128i nibble = _mm_set1_epi8(15);
            const __m128i lo = _mm_and_si128(bytes, nibble), hi = _mm_and_si128(_mm_srli_epi16(bytes, 4), nibble);
            __m128i index = _mm_unpacklo_epi8(lo, hi);
            if (shift & 4)
                index = _mm_alignr_epi8(_mm_unpackhi_epi8(lo, hi), index, 1);
            const __m128i tl = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(clut.lo)), index);
            const __m128i th = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(clut.hi)), index);
            return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_unpacklo_epi8(tl, th)), _mm_unpackhi_epi8(tl, th),
                                           1);
        }
    }
}

// A covered row of a wide chunk or more whose texels follow one another
// (one run from its first column) and whose writes may go twice over a
// pixel: sixteen pixels at a time.
template <int Depth, bool Modulate>
[[gnu::target("avx2")]] bool wide_texel_row_avx2(uint16_t *dst, int n, const RectColumns &cols, int row,
                                                 const RectTex &rt)
{
    bool any = false;
    for (int k = 0; k < n; k = sw_next_wide_chunk(k, n)) {
        const __m256i texel = run_texels16_avx2<Depth>(rt, row + cols.word[k], cols.shift[k]);
        const __m256i colour = sw_texel_colours16_avx2<Modulate, false>(texel, nullptr, rt.lanes);
        any |= sw_store_texels16_avx2(dst + k, texel, colour, rt.lanes, _mm256_setzero_si256());
    }
    return any;
}
#endif

// One covered row from page row `row` (sw_texel_row): texels, colours,
// writes, chunk by chunk, or in the AVX2 form a wide chunk at a time where
// the row allows. Rectangles never dither.
template <int Depth, bool Modulate, bool Avx2>
bool texel_row(const SwRasterTarget &t, int y, const RectClip &c, const RectColumns &cols, int row,
               const RectTex &rt)
{
    uint16_t *dst = t.pixels + static_cast<int64_t>(y) * t.width + c.x0;
    const int n = c.x1 - c.x0;
    const SwOrder order = sw_texel_order(rt.tex, rt.w, t, y, c.x0, c.x1);
#if SW_AVX2
    // The last chunk's load ends within 16 words of its first.
    if constexpr (Avx2)
        if (order == SwOrder::kOverlap && n >= kSwWideChunk && cols.run[0] >= n &&
            row + cols.word[n - kSwWideChunk] + kSwWideChunk <= GPU_VRAM_PIXELS)
            return wide_texel_row_avx2<Depth, Modulate>(dst, n, cols, row, rt);
#endif
    const SwFlatColour colours = sw_flat_colour(rt.mod_r, rt.mod_g, rt.mod_b);
    bool any = false;
    const auto chunk = [&](int k, auto count) {
        uint16_t texel[kSwChunk], colour[kSwChunk];
        const uint16_t *word = cols.word + k;
        const uint8_t *shift = cols.shift + k;
        if (cols.run[k] >= kSwChunk)
            sw_run_texels<Depth>(rt.tex, row + word[0], shift[0], texel);
        else
            sw_gather(texel, [&](int j) { return sw_texel_at<Depth>(rt.tex, row + word[j], shift[j]); });
        sw_texel_colours_flat<Modulate, false>(texel, nullptr, colours, colour);
        any |= sw_store_texels(dst + k, texel, colour, count, rt.w);
    };
#if SW_AVX2
    // A blended row goes once over each pixel; a wide chunk's load ends
    // within 16 words of its first.
    if constexpr (Avx2)
        if (order == SwOrder::kDisjoint && n > kSwChunk && cols.run[0] >= n &&
            row + cols.word[(n - 1) / kSwWideChunk * kSwWideChunk] + kSwWideChunk <= GPU_VRAM_PIXELS) {
            sw_wide_disjoint_chunks(
                n, t.width - c.x0,
                [&](int k, int lanes) __attribute__((target("avx2"))) {
                    const __m256i texel = run_texels16_avx2<Depth>(rt, row + cols.word[k], cols.shift[k]);
                    const __m256i colour = sw_texel_colours16_avx2<Modulate, false>(texel, nullptr, rt.lanes);
                    any |= sw_store_texels_blended16_avx2(dst + k, texel, colour, rt.lanes, rt.w,
                                                          sw_lanes_past16_avx2(lanes));
                },
                chunk);
            return any;
        }
#endif
    sw_chunks(n, order, t.width - c.x0, chunk);
    return any;
}

// The covered rows of a rectangle.
template <int Depth, bool Modulate, bool Avx2>
void texel_rows_as(const SwRasterTarget &t, const RectClip &c, const TexAxis &va, const RectColumns &cols,
                   const RectTex &rt)
{
    for (int y = c.y0; y < c.y1; ++y)
        if (texel_row<Depth, Modulate, Avx2>(t, y, c, cols, sw_texel_row(rt.tex, axis_texel(va, y)), rt))
            sw_mark_row(t, y);
}

// texel_rows_as in the form chosen; the AVX2 form is built for AVX2 with
// everything the rows call inlined into it.
template <int Depth, bool Modulate>
void texel_rows(SwFlag<false>, const SwRasterTarget &t, const RectClip &c, const TexAxis &va, const RectColumns &cols,
                const RectTex &rt)
{
    texel_rows_as<Depth, Modulate, false>(t, c, va, cols, rt);
}

#if SW_AVX2
template <int Depth, bool Modulate>
[[gnu::target("avx2"), gnu::flatten]] void texel_rows(SwFlag<true>, const SwRasterTarget &t, const RectClip &c,
                                                      const TexAxis &va, const RectColumns &cols, const RectTex &rt)
{
    texel_rows_as<Depth, Modulate, true>(t, c, va, cols, rt);
}
#endif

void raster_texels_nearest(const SwRasterTarget &t, const RectClip &c, const TexAxis &ua, const TexAxis &va,
                           const RectTex &rt)
{
    RectColumns cols;
    sw_with_texture_mode(rt.tex.depth, rt.modulate, [&](auto depth, auto mod) {
        constexpr int kDepth = decltype(depth)::value;
        rect_columns<kDepth>(c, ua, rt.tex, &cols);
        sw_with_avx2([&](auto avx2) { texel_rows<kDepth, decltype(mod)::value>(avx2, t, c, va, cols, rt); });
    });
}

void raster_texels_filtered(const SwRasterTarget &t, const RectClip &c, const TexAxis &ua, const TexAxis &va,
                            const RectTex &rt)
{
    const float bias = sw_filter_bias(t.scale);
    for (int y = c.y0; y < c.y1; ++y) {
        uint16_t *line = t.pixels + static_cast<int64_t>(y) * t.width;
        const float vf = axis_coord(va, y, bias);
        bool any = false;
        for (int x = c.x0; x < c.x1; ++x) {
            const uint16_t texel = sw_bilinear(rt.tex, axis_coord(ua, x, bias), vf);
            if (rt.modulate)
                any |= sw_put_texel<true>(line + x, texel, rt.mod_r, rt.mod_g, rt.mod_b, rt.w);
            else
                any |= sw_put_texel<false>(line + x, texel, 0, 0, 0, rt.w);
        }
        if (any)
            sw_mark_row(t, y);
    }
}

// ---- Rasterizing routines ----
// The rows of a flat rectangle in one colour.
template <bool Semi, bool Check>
void flat_rect_rows(SwFlag<false>, const SwRasterTarget &t, const RectClip &c, uint16_t colour, const SwWrite &w)
{
    for (int y = c.y0; y < c.y1; ++y) {
        uint16_t *line = t.pixels + static_cast<int64_t>(y) * t.width;
        if (sw_plain_span<Semi, Check>(line, c.x0, c.x1, t.width, colour, w))
            sw_mark_row(t, y);
    }
}

#if SW_AVX2
// The AVX2 form, its spans inlined into the row loop, for blended rows.
template <bool Semi, bool Check>
[[gnu::target("avx2"), gnu::flatten]] void flat_rect_rows(SwFlag<true>, const SwRasterTarget &t, const RectClip &c,
                                                          uint16_t colour, const SwWrite &w)
{
    flat_rect_rows<Semi, Check>(SwFlag<false>{}, t, c, colour, w);
}
#endif

void raster_flat_rect(const SwRasterTarget &t, const RectGeom &g, uint16_t colour)
{
    RectClip c;
    if (!clip_rect(t, g.x, g.y, g.w, g.h, &c))
        return;
    const SwWrite w = sw_write_state();
    // Opaque rows are plain stores, as fast in the baseline form.
    sw_with_write_mode(w, [&](auto semi, auto check) {
        constexpr bool kSemi = decltype(semi)::value;
        if constexpr (kSemi)
            sw_with_avx2([&](auto avx2) { flat_rect_rows<kSemi, decltype(check)::value>(avx2, t, c, colour, w); });
        else
            flat_rect_rows<kSemi, decltype(check)::value>(SwFlag<false>{}, t, c, colour, w);
    });
}

// Pixel (j, i) from the corner takes texel (u + j / s, v + i / s): each
// texel covers s x s pixels.
void raster_textured_rect(const SwRasterTarget &t, const RectGeom &g, int u, int v, const RectTex &rt)
{
    RectClip c;
    if (!clip_rect(t, g.x, g.y, g.w, g.h, &c))
        return;
    const TexAxis ua{g.x, u, 0, 0, t.scale}, va{g.y, v, 0, 0, t.scale};
    if (rt.filter)
        raster_texels_filtered(t, c, ua, va, rt);
    else
        raster_texels_nearest(t, c, ua, va, rt);
}

// Pixel (j, i) takes u0 + trunc(j (u1 - u0) / w), v0 + trunc(i (v1 - v0) / h).
void raster_textured_rect_scaled(const SwRasterTarget &t, const RectGeom &g, int u0, int v0, int u1, int v1,
                                 const RectTex &rt)
{
    RectClip c;
    if (!clip_rect(t, g.x, g.y, g.w, g.h, &c))
        return;
    const TexAxis ua{g.x, u0, int64_t(u1) - u0, g.w, t.scale}, va{g.y, v0, int64_t(v1) - v0, g.h, t.scale};
    if (rt.filter)
        raster_texels_filtered(t, c, ua, va, rt);
    else
        raster_texels_nearest(t, c, ua, va, rt);
}

// Runs pass(target, geometry, stretched) on VRAM, on the internal-resolution
// surface and on the current wide surface (shifted into it, and stretched
// over the revealed columns when the rectangle is a backdrop; on the
// pieces of it a shared middle leaves). `tex` is the texture the rectangle
// reads, null for none: a rectangle reading texels where it draws is drawn
// into all of the wide surface.
template <class PassFn>
void rect_passes(int x, int y, int w, int h, const SwTexture *tex, PassFn &&pass)
{
    SwRasterTarget wide;
    int shift = 0;
    const bool has_wide = sw_wide_target(&wide, &shift);
    SwWideStretch s{};
    const bool stretched = has_wide && sw_wide_backdrop_stretch(&s);
    SwPrimitiveWrites p = sw_primitive_writes(x, y, int64_t(x) + w, int64_t(y) + h);
    p.twin = !stretched && !(tex && sw_texture_meets(*tex, p.x0, p.y0, p.x1, p.y1));
    const SwWideCut cut = sw_wide_begin_primitive(p);
    pass(sw_vram_target(), RectGeom{x, y, w, h}, false);
    SwRasterTarget t;
    if (sw_hr_target(&t))
        pass(t, scaled_geom(x, y, w, h, t.scale), false);
    if (!has_wide)
        return;
    if (stretched) {
        const int left = sw_wide_stretch_x(s, x);
        w = sw_wide_stretch_x(s, x + w) - left;
        x = left;
    }
    const RectGeom g = scaled_geom(x + shift, y, w, h, wide.scale);
    SwRasterTarget pieces[4];
    const int n = sw_wide_pieces(wide, cut, g.x, g.y, g.x + g.w, g.y + g.h, pieces);
    for (int i = 0; i < n; ++i)
        pass(pieces[i], g, stretched);
}

} // namespace

extern "C" {

void sw_draw_flat_rect(int x, int y, int w, int h, uint16_t colour)
{
    const uint16_t c = static_cast<uint16_t>(colour & 0x7FFFu);
    rect_passes(x, y, w, h, nullptr,
                [&](const SwRasterTarget &t, const RectGeom &g, bool) { raster_flat_rect(t, g, c); });
}

void sw_draw_textured_rect(int x, int y, int w, int h, int u, int v, uint16_t clut_x, uint16_t clut_y,
                           uint16_t texpage)
{
    if (g_sw.draw.texture_filter)
        sw_rect_uv_limits(u, u + w, v, v + h);
    const RectTex rt = rect_tex_state(texpage, clut_x, clut_y);
    // A stretched rectangle spreads its texels over the new extent.
    rect_passes(x, y, w, h, &rt.tex, [&](const SwRasterTarget &t, const RectGeom &g, bool stretched) {
        if (stretched)
            raster_textured_rect_scaled(t, g, u, v, u + w, v + h, rt);
        else
            raster_textured_rect(t, g, u, v, rt);
    });
}

void sw_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, uint16_t clut_x,
                                  uint16_t clut_y, uint16_t texpage)
{
    if (w <= 0 || h <= 0)
        return;
    if (g_sw.draw.texture_filter)
        sw_rect_uv_limits(u0, u1, v0, v1);
    const RectTex rt = rect_tex_state(texpage, clut_x, clut_y);
    rect_passes(x, y, w, h, &rt.tex, [&](const SwRasterTarget &t, const RectGeom &g, bool) {
        raster_textured_rect_scaled(t, g, u0, v0, u1, v1, rt);
    });
}
}
