// Software rasterizer span loops against a plain per-pixel model: random
// spans of a line, some ending at the line's end where a last chunk has
// no room past it, random colours, the four semi-transparency modes and
// semi-transparency off, both mask bits, dithering on and off, and
// textured spans whose texels blend where their bit 15 is set and stay
// opaque where it is clear. Both forms of the loops run: the chunks of the
// baseline and, in the AVX2 form, the wide chunks of sixteen pixels.
#include "sw_test_support.h"

#include "gpu/sw/sw_span.h"

#include <algorithm>

namespace {

using sw_test::pick;
using sw_test::ref_blend;
using sw_test::SwPathTest;

constexpr int kWidth = 80;  // pixels of the line a span lies in
constexpr int kGuard = 32;  // pixels after the line that no span may touch
constexpr int kRounds = 4000;

constexpr int8_t kDither[4][4] = {{-4, 0, -3, 1}, {2, -2, 3, -1}, {-3, 1, -4, 0}, {3, -1, 2, -2}};

// ---- The model ----
int model_offset(bool dither, int x, int y)
{
    return dither ? kDither[y & 3][x & 3] : 0;
}

// An 8-bit channel with the dither offset, clamped to 0-255, cut to 5 bits.
int model_cut(int c8, int offset)
{
    return std::clamp(c8 + offset, 0, 255) >> 3;
}

uint16_t model_rgb15(const int rgb[3], int offset)
{
    return static_cast<uint16_t>(model_cut(rgb[0], offset) | model_cut(rgb[1], offset) << 5 |
                                 model_cut(rgb[2], offset) << 10);
}

// A texel's channels times the 8-bit colour, >> 4, with the offset and the
// cut; raw texels as they are.
uint16_t model_texel_colour(uint16_t texel, const int rgb[3], bool modulate, int offset)
{
    if (!modulate)
        return static_cast<uint16_t>(texel & 0x7FFFu);
    int out = 0;
    for (int c = 0; c < 3; ++c)
        out |= model_cut((((texel >> (5 * c)) & 31) * rgb[c]) >> 4, offset) << (5 * c);
    return static_cast<uint16_t>(out);
}

uint16_t model_plain(uint16_t old, uint16_t colour, const SwWrite &w)
{
    if (w.check && (old & 0x8000u))
        return old;
    return static_cast<uint16_t>((w.semi ? ref_blend(old, colour, w.mode) : colour) | w.set_bit);
}

uint16_t model_texel(uint16_t old, uint16_t texel, uint16_t colour, const SwWrite &w)
{
    if (texel == 0 || (w.check && (old & 0x8000u)))
        return old;
    const bool blends = w.semi && (texel & 0x8000u);
    return static_cast<uint16_t>((blends ? ref_blend(old, colour, w.mode) : colour) | w.set_bit | (texel & 0x8000u));
}

// ---- Random cases ----
SwWrite random_write(std::mt19937 &rng)
{
    SwWrite w{};
    w.semi = pick(rng, 0, 4) != 0;
    w.mode = pick(rng, 0, 3);
    w.set_bit = pick(rng, 0, 1) ? 0x8000u : 0u;
    w.check = pick(rng, 0, 1) != 0;
    w.check_bit = w.check ? 0x8000u : 0u;
    return w;
}

struct Span {
    int x0, x1, y;
};

// Short spans, spans of a few chunks, and spans to the line's end.
Span random_span(std::mt19937 &rng)
{
    const int x0 = pick(rng, 0, kWidth - 1);
    const int longest = kWidth - x0;
    int n = pick(rng, 0, 2) == 0 ? pick(rng, 1, std::min(longest, 9)) : pick(rng, 1, longest);
    if (pick(rng, 0, 3) == 0)
        n = longest;
    return {x0, x0 + n, pick(rng, 0, 7)};
}

// A line of random pixels, some with bit 15, and its guard after it.
std::vector<uint16_t> random_line(std::mt19937 &rng)
{
    std::vector<uint16_t> line(kWidth + kGuard);
    for (uint16_t &p : line)
        p = static_cast<uint16_t>(rng());
    return line;
}

std::string describe(int round, const Span &s, const SwWrite &w, bool dither)
{
    return "round " + std::to_string(round) + " span [" + std::to_string(s.x0) + ", " + std::to_string(s.x1) +
           ") y " + std::to_string(s.y) + " semi " + std::to_string(w.semi) + " mode " + std::to_string(w.mode) +
           " set " + std::to_string(w.set_bit != 0) + " check " + std::to_string(w.check) + " dither " +
           std::to_string(dither);
}

// ---- The loops under test ----

// A span of per-pixel colours (colour[x] for pixel x, also past the span)
// as a row of the rasterizer writes it.
template <bool Semi, bool Check>
void store_plain_span(uint16_t *line, const Span &s, const uint16_t *colour, const SwWrite &w)
{
    uint16_t *dst = line + s.x0;
    const int n = s.x1 - s.x0, room = kWidth - s.x0;
    const auto chunk = [&](int k, auto count) { sw_store_plain<Semi, Check>(dst + k, colour + s.x0 + k, count, w); };
#if SW_AVX2
    if (g_sw.avx2 && n > kSwChunk) {
        sw_wide_disjoint_chunks(
            n, room,
            [&](int k, int lanes) __attribute__((target("avx2"))) {
                const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(colour + s.x0 + k));
                if constexpr (Semi)
                    sw_store_plain_blended16_avx2<Check>(dst + k, c, w, sw_lanes_past16_avx2(lanes));
                else
                    sw_store_plain16_avx2<Check, true>(dst + k, c, w, sw_lanes_past16_avx2(lanes));
            },
            chunk);
        return;
    }
#endif
    sw_chunks(n, sw_plain_order(Semi), room, chunk);
}

// A textured span: the texels (texel[x] for pixel x, also past the span)
// given their colours by the draw's colour with the dither offsets of row
// y, then written, as a row of the rasterizer does.
template <bool Modulate, bool Dither>
void store_texel_span(uint16_t *line, const Span &s, const uint16_t *texel, const int rgb[3], const SwWrite &w)
{
    const SwDither &d = sw_dither_rows(1);
    const int16_t *pattern = sw_dither_pattern(d, s.y);
    const SwFlatColour flat = sw_flat_colour(rgb[0], rgb[1], rgb[2]);
    uint16_t *dst = line + s.x0;
    const int n = s.x1 - s.x0, room = kWidth - s.x0;
    const auto chunk = [&](int k, auto count) {
        uint16_t colour[kSwChunk];
        sw_texel_colours_flat<Modulate, Dither>(texel + s.x0 + k, sw_dither_chunk(d, pattern, s.x0 + k), flat, colour);
        sw_store_texels(dst + k, texel + s.x0 + k, colour, count, w);
    };
#if SW_AVX2
    if (g_sw.avx2 && n > kSwChunk) {
        SwWideLanes lanes;
        sw_wide_lanes(&lanes, rgb[0], rgb[1], rgb[2], w);
        sw_wide_disjoint_chunks(
            n, room,
            [&](int k, int count) __attribute__((target("avx2"))) {
                const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(texel + s.x0 + k));
                const __m256i c =
                    sw_texel_colours16_avx2<Modulate, Dither>(t, sw_dither_chunk(d, pattern, s.x0 + k), lanes);
                if (w.semi)
                    sw_store_texels_blended16_avx2(dst + k, t, c, lanes, w, sw_lanes_past16_avx2(count));
                else
                    sw_store_texels16_avx2(dst + k, t, c, lanes, sw_lanes_past16_avx2(count));
            },
            chunk);
        return;
    }
#endif
    sw_chunks(n, sw_plain_order(w.semi), room, chunk);
}

void expect_line(const std::vector<uint16_t> &line, const std::vector<uint16_t> &want, const std::string &what)
{
    for (int x = 0; x < kWidth + kGuard; ++x)
        ASSERT_EQ(line[x], want[x]) << what << " pixel " << x;
}

// Spans of one colour (flat triangles and rectangles) and of a colour per
// pixel from 8-bit channels, dithered or not (Gouraud rows).
TEST_P(SwPathTest, RandomUntexturedSpansMatchThePixelModel)
{
    std::mt19937 rng(0x5BA7);
    for (int round = 0; round < kRounds; ++round) {
        const SwWrite w = random_write(rng);
        const Span s = random_span(rng);
        const bool shaded = pick(rng, 0, 1), dither = shaded && pick(rng, 0, 1);
        std::vector<uint16_t> line = random_line(rng), want = line;
        // The colours of every pixel of the line and past it, as the
        // rasterizer gives them to the writes.
        std::vector<uint16_t> colour(kWidth + kGuard);
        const auto flat = static_cast<uint16_t>(pick(rng, 0, 0x7FFF));
        for (int x = 0; x < kWidth + kGuard; ++x) {
            int rgb[3];
            for (int &c : rgb) // often at the ends, where the offsets clamp
                c = pick(rng, 0, 2) ? pick(rng, 0, 255) : 255 * pick(rng, 0, 1);
            colour[x] = shaded ? model_rgb15(rgb, model_offset(dither, x, s.y)) : flat;
        }
        for (int x = s.x0; x < s.x1; ++x)
            want[x] = model_plain(line[x], colour[x], w);
        sw_with_write_mode(w, [&](auto semi, auto check) {
            constexpr bool kSemi = decltype(semi)::value, kCheck = decltype(check)::value;
            if (shaded)
                store_plain_span<kSemi, kCheck>(line.data(), s, colour.data(), w);
            else
                sw_plain_span<kSemi, kCheck>(line.data(), s.x0, s.x1, kWidth, flat, w);
        });
        expect_line(line, want, describe(round, s, w, dither) + (shaded ? " shaded" : " flat"));
    }
}

// Textured spans: transparent texels, texels with and without bit 15,
// modulated by the draw's colour (neutral or not) with and without
// dithering, or raw.
TEST_P(SwPathTest, RandomTexturedSpansMatchThePixelModel)
{
    std::mt19937 rng(0x7E5A);
    for (int round = 0; round < kRounds; ++round) {
        const SwWrite w = random_write(rng);
        const Span s = random_span(rng);
        const bool modulate = pick(rng, 0, 3) != 0, dither = modulate && pick(rng, 0, 1);
        const int semi_texels = pick(rng, 0, 2); // none, some or all with bit 15
        int rgb[3];
        const bool neutral = pick(rng, 0, 3) == 0;
        for (int &c : rgb)
            c = neutral ? 128 : pick(rng, 0, 255);
        std::vector<uint16_t> line = random_line(rng), want = line, texel(kWidth + kGuard);
        for (uint16_t &t : texel) {
            const bool top = semi_texels == 2 || (semi_texels == 1 && pick(rng, 0, 1));
            t = pick(rng, 0, 7) == 0 ? uint16_t(top ? 0x8000u : 0u)
                                     : static_cast<uint16_t>(pick(rng, 1, 0x7FFF) | (top ? 0x8000u : 0u));
        }
        for (int x = s.x0; x < s.x1; ++x)
            want[x] = model_texel(line[x], texel[x],
                                  model_texel_colour(texel[x], rgb, modulate, model_offset(dither, x, s.y)), w);
        sw_with_flag(modulate, [&](auto m) {
            sw_with_flag(dither, [&](auto d) {
                store_texel_span<decltype(m)::value, decltype(d)::value>(line.data(), s, texel.data(), rgb, w);
            });
        });
        expect_line(line, want,
                    describe(round, s, w, dither) + " modulate " + std::to_string(modulate) + " semi texels " +
                        std::to_string(semi_texels));
    }
}

// The packed blends of eight and of sixteen lanes against the model over
// every pair of channel values in each channel, the other channels and
// bit 15 varied.
TEST_P(SwPathTest, PackedBlendsMatchTheModelForEveryChannelPair)
{
    for (int mode = 0; mode < 4; ++mode)
        for (int b = 0; b < 32; ++b)
            for (int f0 = 0; f0 < 32; f0 += kSwChunk) {
                uint16_t back[kSwWideChunk], fore[kSwWideChunk], got[kSwWideChunk];
                for (int j = 0; j < kSwWideChunk; ++j) {
                    const int f = (f0 + j) & 31, shift = 5 * (j % 3);
                    back[j] = static_cast<uint16_t>(b << shift | ((b ^ f) & 31) << ((shift + 5) % 15) | (j & 1) << 15);
                    fore[j] = static_cast<uint16_t>(f << shift | (31 - f) << ((shift + 10) % 15) | (j & 2) << 14);
                }
                if (GetParam()) {
#if SW_AVX2
                    [&]() __attribute__((target("avx2"))) {
                        const __m256i v = sw_blend16_avx2(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(back)),
                                                          _mm256_loadu_si256(reinterpret_cast<const __m256i *>(fore)),
                                                          mode);
                        _mm256_storeu_si256(reinterpret_cast<__m256i *>(got), v);
                    }();
#endif
                } else {
                    for (int h = 0; h < kSwWideChunk; h += kSwChunk) {
                        SwLanes16 vb, vf;
                        __builtin_memcpy(&vb, back + h, sizeof vb);
                        __builtin_memcpy(&vf, fore + h, sizeof vf);
                        const SwLanes16 v = sw_blend_lanes(vb, vf, mode);
                        __builtin_memcpy(got + h, &v, sizeof v);
                    }
                }
                for (int j = 0; j < kSwWideChunk; ++j)
                    ASSERT_EQ(got[j], ref_blend(back[j] & 0x7FFF, fore[j] & 0x7FFF, mode))
                        << "mode " << mode << " back " << back[j] << " fore " << fore[j];
            }
}

} // namespace
