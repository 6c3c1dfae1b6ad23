// Span loops of the software rasterizer: a row's pixels go through in
// chunks of kSwChunk, each in stages (stepped attributes, texel addresses
// and texels, colours, the write). The stages that compute work on a whole
// chunk even where the row ends inside it (the lanes past the end are
// never written), so that their loops have a fixed count and the compiler
// vectorises them; only the texel reads and the writes of a shorter chunk
// stop at the row's end. The AVX2 forms of opaque rows go in wide chunks
// of kSwWideChunk where a row allows. The stages apply the rules of
// sw_pixel.h, pixel for pixel.
#pragma once
#include "sw_pixel.h"

#include <algorithm>
#include <type_traits>
#include <utility>

// With GCC or Clang on x86-64 the span loops are built a second time for
// AVX2, and a draw takes that form when g_sw.avx2 says the CPU has it
// (sw_with_avx2); other compilers and targets build the baseline alone.
#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
#define SW_AVX2 1
#include <immintrin.h>
#else
#define SW_AVX2 0
#endif

constexpr int kSwChunk = 8;
// The chunk of the AVX2 rows that write sixteen pixels at once.
constexpr int kSwWideChunk = 16;
using SwWholeChunk = std::integral_constant<int, kSwChunk>;

// How a row's chunks may go.
enum class SwOrder {
    kOverlap,    // the rest as the whole chunk that ends the row, again over
                 // pixels already done: for writes that give a pixel the
                 // same value when done twice over (no semi-transparency)
    kDisjoint,   // the rest as a shorter chunk
    kSequential, // one pixel after another: rows that may read texels they
                 // write, each read after the writes before it
};

// A row's last chunk of `count` pixels (fewer than a whole chunk) that is
// worked as a whole one: its stages and its write run over all the lanes,
// the write leaving the pixels past its end as they were. Only a row with
// a whole chunk of room in its target line after the chunk's start ends so.
struct SwTail {
    int count;
    operator int() const { return count; }
};

// The lanes a write of `count` pixels runs over, and whether lane j is one
// of the pixels.
template <class Count>
constexpr int sw_write_lanes(Count count)
{
    if constexpr (std::is_same_v<Count, SwTail>)
        return kSwChunk;
    else
        return count;
}

template <class Count>
constexpr bool sw_lane_written(Count count, int j)
{
    if constexpr (std::is_same_v<Count, SwTail>)
        return j < count.count;
    else
        return true;
}

// body(k, count) for the chunks of pixels [0, n) from pixel k on: whole
// chunks from 0, then what is left, as `order` allows; `room` is the
// pixels of the target line from pixel 0 on, which a last chunk worked as
// a whole one (SwTail) must not pass.
template <class Body>
inline void sw_chunks(int n, SwOrder order, int room, Body &&body)
{
    if (order == SwOrder::kSequential) {
        for (int k = 0; k < n; ++k)
            body(k, 1);
        return;
    }
    const int whole = order == SwOrder::kOverlap && n >= kSwChunk ? n : n - n % kSwChunk; // whole chunks cover it
    for (int k = 0; k < whole; k += kSwChunk)
        body(k < whole - kSwChunk ? k : whole - kSwChunk, SwWholeChunk{});
    if (whole < n) {
        if (whole + kSwChunk <= room)
            body(whole, SwTail{n - whole});
        else
            body(whole, n - whole);
    }
}

// The chunks of a row of n pixels whose writes must go once over each
// pixel (SwOrder::kDisjoint) in wide chunks: wide(k, lanes) for the wide
// chunk at pixel k of which the first `lanes` are the row's, then
// narrow(k, count) for the chunks of what is left (sw_chunks). A last wide
// chunk of fewer pixels is worked as a whole where the row's `room` (as in
// sw_chunks) allows and it holds more than a chunk's pixels, so that its
// lanes past the row's end reach no further than a chunk's would.
template <class Wide, class Narrow>
inline void sw_wide_disjoint_chunks(int n, int room, Wide &&wide, Narrow &&narrow)
{
    int k = 0;
    for (; k + kSwWideChunk <= n; k += kSwWideChunk)
        wide(k, kSwWideChunk);
    const int rest = n - k;
    if (rest > kSwChunk && k + kSwWideChunk <= room)
        wide(k, rest);
    else if (rest > 0)
        sw_chunks(rest, SwOrder::kDisjoint, room - k, [&](int j, auto count) { narrow(k + j, count); });
}

// The order of an untextured row.
inline SwOrder sw_plain_order(bool semi)
{
    return semi ? SwOrder::kDisjoint : SwOrder::kOverlap;
}

// The order of a textured row [x0, x1) of target row y: sequential where
// the target is the VRAM the texels come from and the row lies in the
// texture page's rows and columns (wrapping at the VRAM's edge).
inline SwOrder sw_texel_order(const SwTexture &t, const SwWrite &w, const SwRasterTarget &target, int64_t y, int x0,
                              int x1)
{
    if (target.pixels == t.vram && ((y - t.page_y) & 511) < 256) {
        const int columns = 64 << t.depth; // words of a page row
        const int from = (x0 - t.base_x) & 1023, to = from + (x1 - x0); // row in page columns
        if (from < columns || to > 1024)
            return SwOrder::kSequential;
    }
    return sw_plain_order(w.semi);
}

// An attribute stepped along a span in 12-bit fixed point: the sum at the
// row's first pixel, its step, and the chunk's lane offsets (lane[j] = j
// steps); each pixel's sum is read as a signed Acc and shifted down by 12.
// The sums wrap as unsigned; uint64_t is the planes' own width, and
// uint32_t gives the same values where every sum a draw reaches fits in 32
// signed bits. Only scalars change from chunk to chunk, so that the lanes
// are formed in registers.
template <class Acc>
struct SwStep {
    Acc start = 0, step = 0;
    const Acc *lane = nullptr;
    Acc base = 0; // the sum at the current chunk's first pixel

    SwStep(Acc s0, const Acc *l, Acc s) : start(s0), step(s), lane(l), base(s0) {}
    SwStep() = default;

    // Pixel j of the current chunk.
    int value(int j) const { return value_of(base + lane[j]); }
    // The value of pixel k of the row.
    int value_at(int k) const { return value_of(start + static_cast<Acc>(k) * step); }
    static int value_of(Acc sum) { return static_cast<int>(static_cast<std::make_signed_t<Acc>>(sum) >> 12); }

    // To the chunk at pixel k of the row.
    void seek(int k) { base = start + static_cast<Acc>(k) * step; }
};

// Four 32-bit lanes as one vector value.
typedef int32_t SwLanes32 __attribute__((vector_size(16)));

// SwStep::value of lanes [4 h, 4 h + 4) of the current chunk at once.
inline SwLanes32 sw_step_values(const SwStep<uint32_t> &s, int h)
{
    typedef uint32_t Sums __attribute__((vector_size(16)));
    Sums sum;
    __builtin_memcpy(&sum, s.lane + 4 * h, sizeof sum);
    sum += s.base;
    return reinterpret_cast<SwLanes32>(sum) >> 12;
}

// The lane offsets of a step: lane[j] = j * step.
template <class Acc>
struct SwLanes {
    Acc lane[kSwChunk];
    Acc step;
};

template <class Acc>
inline SwLanes<Acc> sw_lanes(Acc step)
{
    SwLanes<Acc> l;
    l.step = step;
    for (int j = 0; j < kSwChunk; ++j)
        l.lane[j] = static_cast<Acc>(j) * step;
    return l;
}

inline int sw_clamp8(int c)
{
    return c < 0 ? 0 : (c > 255 ? 255 : c);
}

// A chunk of 16-bit lanes as one vector value, unsigned or signed.
typedef uint16_t SwLanes16 __attribute__((vector_size(2 * kSwChunk)));
typedef int16_t SwLanesS16 __attribute__((vector_size(2 * kSwChunk)));

// A 16-bit value in every lane, broadcast from a 32-bit pair: broadcast as
// it is, the compiler passes it through a 16-bit store read back by a
// wider load, which stalls.
inline SwLanes16 sw_splat16(uint16_t v)
{
    typedef uint32_t Pairs __attribute__((vector_size(2 * kSwChunk)));
    const uint32_t pair = v * 0x10001u;
    const Pairs p = Pairs{} + pair;
    SwLanes16 out;
    __builtin_memcpy(&out, &p, sizeof out);
    return out;
}

// The blend of every lane (sw_blend, lane for lane) worked on the packed
// pixels, each channel in its own bits: mode 0 halves the sum without a
// carry between channels, as (B & F) + ((B ^ F) >> 1); modes 1 and 3 add
// a channel's bits in place and clamp the sum to its mask; mode 2
// subtracts them with saturation. V is a vector of unsigned 16-bit lanes.
constexpr uint16_t kSwChannelMasks[3] = {0x001Fu, 0x03E0u, 0x7C00u};

template <class V>
[[gnu::always_inline]] inline V sw_blend_packed(V b, V f, int mode)
{
    V out = f & 0x7FFF;
    switch (mode) {
    case 0:
        out = (b & f & 0x7FFF) + (((b ^ f) & 0x7BDE) >> 1);
        break;
    case 1:
    case 3:
        out = V{} + 0;
        for (const uint16_t m : kSwChannelMasks) {
            const V bc = b & m, fc = mode == 1 ? f & m : ((f & m) >> 2) & m, sum = bc + fc;
            out |= sum > m ? V{} + m : sum;
        }
        break;
    case 2:
        out = V{} + 0;
        for (const uint16_t m : kSwChannelMasks) {
            const V bc = b & m, fc = f & m;
            out |= bc > fc ? bc - fc : V{} + 0;
        }
        break;
    default:
        break;
    }
    return out;
}

// sw_blend of every lane: background b, foreground f.
inline SwLanes16 sw_blend_lanes(SwLanes16 b, SwLanes16 f, int mode)
{
    return sw_blend_packed(b, f, mode);
}

// out[j] = texel(j) for a chunk: all of its lanes, also those past the
// end of a shorter chunk, whose reads must lie inside the texture's
// memory as well (their values are never written). The chunk is gathered
// into one vector and stored at once: the stages after it read the chunk
// as a vector, and a vector read of eight separate 16-bit stores would
// wait for all of them to reach the cache.
template <class TexelFn, std::size_t... J>
[[gnu::always_inline]] inline SwLanes16 sw_lanes_of(TexelFn &&texel, std::index_sequence<J...>)
{
    return SwLanes16{static_cast<uint16_t>(texel(static_cast<int>(J)))...};
}

template <class TexelFn>
[[gnu::always_inline]] inline void sw_gather(uint16_t *out, TexelFn &&texel)
{
    const SwLanes16 v = sw_lanes_of(texel, std::make_index_sequence<kSwChunk>{});
    __builtin_memcpy(out, &v, sizeof v);
}

// The texels of a chunk whose eight texels follow one another in a page
// row's memory from VRAM word `word` (a row plus a column's word) and a
// column's shift: one load instead of a read a texel (sw_texel_at, pixel
// for pixel). A 4-bit chunk's load takes the four words from `word` on.
template <int Depth>
[[gnu::always_inline]] inline void sw_run_texels(const SwTexture &tex, int word, int shift, uint16_t *out)
{
    const uint16_t *at = tex.vram + word;
    if constexpr (Depth >= 2) {
        __builtin_memcpy(out, at, kSwChunk * sizeof(uint16_t));
    } else {
        // Eight palette indices as bytes (8-bit) or nibbles (4-bit), the
        // first in the low bits.
        uint64_t q;
        if constexpr (Depth == 1) {
            __builtin_memcpy(&q, reinterpret_cast<const uint8_t *>(at) + (shift >> 3), sizeof q);
        } else {
            __builtin_memcpy(&q, at, sizeof q);
            q >>= shift;
        }
        constexpr int kBits = Depth == 1 ? 8 : 4;
        constexpr uint64_t kIndex = (1u << kBits) - 1;
        sw_gather(out, [&](int j) { return tex.clut[(q >> (kBits * j)) & kIndex]; });
    }
}

// Calls fn(SwFlag<avx2>): the AVX2 form where it is built and chosen.
template <class Fn>
inline void sw_with_avx2(Fn &&fn)
{
#if SW_AVX2
    if (g_sw.avx2) {
        fn(SwFlag<true>{});
        return;
    }
#endif
    fn(SwFlag<false>{});
}

// A 4-bit palette as the low and the high bytes of its sixteen entries,
// tables that a byte shuffle looks up many entries in at once.
struct SwClutBytes {
    uint8_t lo[16], hi[16];
};

inline SwClutBytes sw_clut_bytes(const SwTexture &t)
{
    SwClutBytes b{};
    for (int i = 0; t.depth == 0 && i < 16; ++i) {
        b.lo[i] = static_cast<uint8_t>(t.clut[i]);
        b.hi[i] = static_cast<uint8_t>(t.clut[i] >> 8);
    }
    return b;
}

#if SW_AVX2
// Where the texels of a chunk's eight lanes lie (sw_texel_column and
// sw_texel_row, lane for lane): the VRAM word, and on 4-bit and 8-bit
// pages the shift of the palette index in it.
struct SwTexelLanes {
    __m256i word, shift;
};

// From the lanes' page columns u (any int: the window's masks keep their
// low 8 bits) and the words their page rows start at.
template <int Depth>
[[gnu::target("avx2")]] inline SwTexelLanes sw_texel_lanes_avx2(const SwTexture &t, __m256i u, __m256i row)
{
    u = _mm256_or_si256(_mm256_and_si256(u, _mm256_set1_epi32(t.and_u)), _mm256_set1_epi32(t.or_u));
    __m256i column = u, shift = _mm256_setzero_si256();
    if constexpr (Depth == 1) {
        column = _mm256_srli_epi32(u, 1);
        shift = _mm256_slli_epi32(_mm256_and_si256(u, _mm256_set1_epi32(1)), 3);
    } else if constexpr (Depth == 0) {
        column = _mm256_srli_epi32(u, 2);
        shift = _mm256_slli_epi32(_mm256_and_si256(u, _mm256_set1_epi32(3)), 2);
    }
    const __m256i word = _mm256_add_epi32(
        _mm256_and_si256(_mm256_add_epi32(column, _mm256_set1_epi32(t.base_x)), _mm256_set1_epi32(1023)), row);
    return {word, shift};
}

// The texels of the lanes from 32 bits of VRAM each, the lane's word
// `shift` bits up from the bottom of them, its palette index `index_shift`
// bits further (sw_texel_at). An 8-bit palette entry is gathered as the
// aligned pair of entries it lies in, so that no read leaves the palette;
// a 4-bit palette is looked up in registers. The texels come as eight
// 16-bit lanes.
template <int Depth>
[[gnu::target("avx2")]] inline __m128i sw_texels_of_words_avx2(const SwTexture &t, const SwClutBytes &clut, __m256i bits,
                                                                 __m256i shift)
{
    __m256i texel = _mm256_srlv_epi32(bits, shift);
    if constexpr (Depth == 1) {
        const __m256i index = _mm256_and_si256(texel, _mm256_set1_epi32(255));
        texel = _mm256_srlv_epi32(
            _mm256_i32gather_epi32(reinterpret_cast<const int *>(t.clut), _mm256_srli_epi32(index, 1), 4),
            _mm256_slli_epi32(_mm256_and_si256(index, _mm256_set1_epi32(1)), 4));
    } else if constexpr (Depth == 0) {
        // The index in each lane's low byte, its other bytes set to look up
        // zero.
        const __m256i index = _mm256_or_si256(_mm256_and_si256(texel, _mm256_set1_epi32(15)),
                                              _mm256_set1_epi32(static_cast<int>(0xFFFFFF00u)));
        const __m128i *lo = reinterpret_cast<const __m128i *>(clut.lo), *hi = reinterpret_cast<const __m128i *>(clut.hi);
        texel = _mm256_or_si256(
            _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(_mm_loadu_si128(lo)), index),
            _mm256_slli_epi32(_mm256_shuffle_epi8(_mm256_broadcastsi128_si256(_mm_loadu_si128(hi)), index), 8));
    }
    if constexpr (Depth != 0)
        texel = _mm256_and_si256(texel, _mm256_set1_epi32(0xFFFF));
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(texel, texel), 0x08);
    return _mm256_castsi256_si128(packed);
}

// The texels of the lanes, each VRAM word gathered as the aligned pair of
// words it lies in, so that no read leaves the VRAM.
template <int Depth>
[[gnu::target("avx2")]] inline __m128i sw_gather_texels_avx2(const SwTexture &t, const SwClutBytes &clut,
                                                               SwTexelLanes l)
{
    const __m256i pairs =
        _mm256_i32gather_epi32(reinterpret_cast<const int *>(t.vram), _mm256_srli_epi32(l.word, 1), 4);
    const __m256i odd = _mm256_slli_epi32(_mm256_and_si256(l.word, _mm256_set1_epi32(1)), 4);
    return sw_texels_of_words_avx2<Depth>(t, clut, pairs, _mm256_add_epi32(l.shift, odd));
}

// The texels of lanes on one page row whose page columns u (0-255, with
// no window and no wrap at the VRAM's edge between them) lie in the eight
// pairs of words from the pair of column `from` on: the pairs are read in
// one load, from VRAM word `row` (the page row's first word, even) on, and
// each lane's is picked out of them.
template <int Depth>
[[gnu::target("avx2")]] inline __m128i sw_near_texels_avx2(const SwTexture &t, const SwClutBytes &clut, __m256i u,
                                                             int row, int from)
{
    constexpr int kPairShift = 3 - Depth; // columns of a pair of words: 8, 4 or 2
    const int first = row + t.base_x + ((from >> kPairShift) << 1);
    const __m256i pairs = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(t.vram + first));
    const __m256i at = _mm256_sub_epi32(_mm256_srli_epi32(u, kPairShift), _mm256_set1_epi32(from >> kPairShift));
    const __m256i shift =
        _mm256_slli_epi32(_mm256_and_si256(u, _mm256_set1_epi32((1 << kPairShift) - 1)), Depth + 2);
    return sw_texels_of_words_avx2<Depth>(t, clut, _mm256_permutevar8x32_epi32(pairs, at), shift);
}

// The 32-bit sums of a step's eight lanes at the current chunk, shifted
// down to their values (SwStep::value).
[[gnu::target("avx2")]] inline __m256i sw_step_values_avx2(uint32_t base, const uint32_t *lane)
{
    const __m256i sums =
        _mm256_add_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(lane)), _mm256_set1_epi32(static_cast<int>(base)));
    return _mm256_srai_epi32(sums, 12);
}
#endif

// The dither offsets of a target's rows. The matrix follows VRAM pixels,
// so at scale s each entry covers s x s target pixels and a row repeats
// every 4 s pixels; each row's pattern runs on for a wide chunk past its
// period, so that a chunk finds its offsets in one place.
struct SwDither {
    int16_t row[4][4 * 4 + kSwWideChunk];
    int scale;
    int shift;  // log2 of the scale, -1 for scale 3
    int period; // 4 s
};

constexpr SwDither sw_dither_for(int scale)
{
    SwDither d{};
    d.scale = scale;
    d.shift = scale == 1 ? 0 : scale == 2 ? 1 : scale == 4 ? 2 : -1;
    d.period = 4 * scale;
    for (int y = 0; y < 4; ++y)
        for (int i = 0; i < d.period + kSwWideChunk; ++i)
            d.row[y][i] = static_cast<int16_t>(sw_dither_offset(i / scale, y));
    return d;
}

// The rows of a scale of 1 to 4.
inline const SwDither &sw_dither_rows(int scale)
{
    static constexpr SwDither kRows[4] = {sw_dither_for(1), sw_dither_for(2), sw_dither_for(3), sw_dither_for(4)};
    return kRows[scale - 1];
}

// The pattern of target row y (>= 0).
inline const int16_t *sw_dither_pattern(const SwDither &d, int64_t y)
{
    return d.row[(d.shift >= 0 ? y >> d.shift : y / d.scale) & 3];
}

// The offsets of the chunk at target column x (>= 0) of a row's pattern.
inline const int16_t *sw_dither_chunk(const SwDither &d, const int16_t *pattern, int x)
{
    return pattern + (d.shift >= 0 ? x & (d.period - 1) : x % d.period);
}

// The lanes of a chunk of `count` pixels past its end, as a mask: a row's
// last chunk worked as a whole (SwTail) leaves them as they were.
template <class Count>
inline SwLanes16 sw_lanes_past(Count count)
{
    if constexpr (std::is_same_v<Count, SwTail>) {
        const SwLanesS16 lane = {0, 1, 2, 3, 4, 5, 6, 7};
        return reinterpret_cast<SwLanes16>(lane >= static_cast<int16_t>(count.count));
    } else {
        return SwLanes16{};
    }
}

// Whether a mask leaves any lane out.
inline bool sw_any_lane_clear(SwLanes16 keep)
{
    uint64_t half[2];
    __builtin_memcpy(half, &keep, sizeof half);
    return (half[0] & half[1]) != ~uint64_t{0};
}

// A chunk of pixels `out` written over `old`, the lanes in `keep` left as
// they were; whether any pixel was written.
inline bool sw_store_lanes(uint16_t *dst, SwLanes16 old, SwLanes16 out, SwLanes16 keep)
{
    const SwLanes16 v = (old & keep) | (out & ~keep);
    __builtin_memcpy(dst, &v, sizeof v);
    return sw_any_lane_clear(keep);
}

// Untextured blended writes of a whole chunk or a row's last one worked
// as a whole (sw_put_plain, pixel for pixel), in vectors.
template <bool Check, class Count>
[[gnu::always_inline]] inline bool sw_store_plain_blended(uint16_t *dst, const uint16_t *colour, Count count,
                                                          const SwWrite &w)
{
    SwLanes16 old, c;
    __builtin_memcpy(&old, dst, sizeof old);
    __builtin_memcpy(&c, colour, sizeof c);
    SwLanes16 keep = sw_lanes_past(count);
    if constexpr (Check)
        keep |= reinterpret_cast<SwLanes16>(reinterpret_cast<SwLanesS16>(old) < 0);
    return sw_store_lanes(dst, old, sw_blend_lanes(old, c, w.mode) | sw_splat16(w.set_bit), keep);
}

// Textured blended writes of a whole chunk or a row's last one worked as
// a whole (sw_put_texel_colour, pixel for pixel), in vectors.
template <class Count>
[[gnu::always_inline]] inline bool sw_store_texels_blended(uint16_t *dst, const uint16_t *texel,
                                                           const uint16_t *colour, Count count, const SwWrite &w)
{
    SwLanes16 old, t, c;
    __builtin_memcpy(&old, dst, sizeof old);
    __builtin_memcpy(&t, texel, sizeof t);
    __builtin_memcpy(&c, colour, sizeof c);
    const SwLanes16 top = sw_splat16(0x8000u);
    const SwLanes16 keep = sw_lanes_past(count) | reinterpret_cast<SwLanes16>(t == 0) |
                           reinterpret_cast<SwLanes16>((old & sw_splat16(w.check_bit)) != 0);
    const auto semi = reinterpret_cast<SwLanes16>(reinterpret_cast<SwLanesS16>(t) < 0);
    c = (sw_blend_lanes(old, c, w.mode) & semi) | (c & ~semi);
    return sw_store_lanes(dst, old, c | sw_splat16(w.set_bit) | (t & top), keep);
}

// A blended chunk of `count` pixels with no room past it in its line,
// worked as a row's last chunk (SwTail) on a copy of its pixels, so that
// it blends in vectors like every other chunk.
template <class Store>
[[gnu::always_inline]] inline bool sw_blend_short_chunk(uint16_t *dst, int count, Store &&store)
{
    uint16_t pixels[kSwChunk] = {};
    __builtin_memcpy(pixels, dst, sizeof(uint16_t) * static_cast<size_t>(count));
    const bool any = store(pixels, SwTail{count});
    __builtin_memcpy(dst, pixels, sizeof(uint16_t) * static_cast<size_t>(count));
    return any;
}

// Untextured writes of a chunk (sw_put_plain, pixel for pixel); whether
// any pixel was written. The choice between the old and the new value is
// a mask, so that the loop vectorises; blended chunks go in vectors.
template <bool Semi, bool Check, class Count>
[[gnu::always_inline]] inline bool sw_store_plain(uint16_t *__restrict dst, const uint16_t *__restrict colour,
                                                 Count count, const SwWrite &w)
{
    if constexpr (Semi && std::is_same_v<Count, int>)
        return sw_blend_short_chunk(dst, count, [&](uint16_t *pixels, SwTail tail) {
            return sw_store_plain_blended<Check>(pixels, colour, tail, w);
        });
    else if constexpr (Semi)
        return sw_store_plain_blended<Check>(dst, colour, count, w);
    const uint16_t set = w.set_bit;
    uint16_t written = 0;
    for (int j = 0; j < sw_write_lanes(count); ++j) {
        const uint16_t old = dst[j];
        const uint16_t keep = static_cast<uint16_t>(
            -static_cast<uint16_t>((Check && (old & 0x8000u) != 0) | !sw_lane_written(count, j)));
        dst[j] = static_cast<uint16_t>((old & keep) | ((colour[j] | set) & ~keep));
        written |= static_cast<uint16_t>(~keep);
    }
    return written != 0;
}

// Textured writes of a chunk of texels and their colours
// (sw_put_texel_colour, pixel for pixel); whether any pixel was written.
template <bool Semi, class Count>
[[gnu::always_inline]] inline bool sw_store_texels_as(uint16_t *__restrict dst, const uint16_t *__restrict texel,
                                                      const uint16_t *__restrict colour, Count count, const SwWrite &w)
{
    if constexpr (Semi && std::is_same_v<Count, int>)
        return sw_blend_short_chunk(dst, count, [&](uint16_t *pixels, SwTail tail) {
            return sw_store_texels_blended(pixels, texel, colour, tail, w);
        });
    else if constexpr (Semi)
        return sw_store_texels_blended(dst, texel, colour, count, w);
    const uint16_t check = w.check_bit, set = w.set_bit;
    uint16_t written = 0;
    for (int j = 0; j < sw_write_lanes(count); ++j) {
        const uint16_t old = dst[j], t = texel[j];
        const uint16_t keep = static_cast<uint16_t>(
            -static_cast<uint16_t>((t == 0) | ((old & check) != 0) | !sw_lane_written(count, j)));
        dst[j] = static_cast<uint16_t>((old & keep) | ((colour[j] | set | (t & 0x8000u)) & ~keep));
        written |= static_cast<uint16_t>(~keep);
    }
    return written != 0;
}

template <class Count>
[[gnu::always_inline]] inline bool sw_store_texels(uint16_t *dst, const uint16_t *texel, const uint16_t *colour,
                                                   Count count, const SwWrite &w)
{
    return w.semi ? sw_store_texels_as<true>(dst, texel, colour, count, w)
                  : sw_store_texels_as<false>(dst, texel, colour, count, w);
}

// The colours of a chunk of texels: modulated by the 8-bit colour of each
// pixel (colour(j) gives its channels) with the dither offsets, or as they
// are.
template <bool Modulate, bool Dither, class ColourFn>
inline void sw_texel_colours(const uint16_t *__restrict texel, const int16_t *__restrict offset, ColourFn &&colour,
                             uint16_t *__restrict out)
{
    for (int j = 0; j < kSwChunk; ++j) {
        if constexpr (Modulate) {
            int16_t r, g, b;
            colour(j, &r, &g, &b);
            out[j] = sw_modulate(texel[j], r, g, b, Dither ? offset[j] : int16_t(0));
        } else {
            out[j] = static_cast<uint16_t>(texel[j] & 0x7FFFu);
        }
    }
}

// n pixels of one colour: a chunk at a time as one vector store, as a
// plain fill loop of halfwords is left scalar at the build's optimisation
// level.
inline void sw_fill_pixels(uint16_t *dst, int n, uint16_t colour)
{
    const SwLanes16 lanes = sw_splat16(colour);
    int i = 0;
    for (; i + kSwChunk <= n; i += kSwChunk)
        __builtin_memcpy(dst + i, &lanes, sizeof lanes);
    for (; i < n; ++i)
        dst[i] = colour;
}

// One 8-bit colour for every lane of a chunk, as vectors made once per
// draw.
struct SwFlatColour {
    SwLanes16 r, g, b;
};

inline SwFlatColour sw_flat_colour(int r, int g, int b)
{
    return {sw_splat16(static_cast<uint16_t>(r)), sw_splat16(static_cast<uint16_t>(g)),
            sw_splat16(static_cast<uint16_t>(b))};
}

// A modulated channel of every lane (sw_modulate_channel): the texel's
// 5-bit channel times the colour, >> 4, plus the offset, clamped to 0-255,
// cut to 5 bits.
inline SwLanes16 sw_modulate_lanes(SwLanes16 t, SwLanes16 c, SwLanesS16 offset)
{
    SwLanesS16 v = reinterpret_cast<SwLanesS16>(static_cast<SwLanes16>(t * c) >> 4) + offset;
    v = v < 0 ? SwLanesS16{} : v;
    v = v > 255 ? SwLanesS16{} + 255 : v;
    return reinterpret_cast<SwLanes16>(v) >> 3;
}

// The colours of a chunk of texels modulated by one colour with the
// dither offsets (sw_texel_colours with the same colour in every lane),
// or as they are.
template <bool Modulate, bool Dither>
[[gnu::always_inline]] inline void sw_texel_colours_flat(const uint16_t *__restrict texel,
                                                         const int16_t *__restrict offset, const SwFlatColour &colour,
                                                         uint16_t *__restrict out)
{
    SwLanes16 t, c;
    __builtin_memcpy(&t, texel, sizeof t);
    if constexpr (Modulate) {
        SwLanesS16 o{};
        if constexpr (Dither)
            __builtin_memcpy(&o, offset, sizeof o);
        const SwLanes16 five = sw_splat16(0x1Fu);
        c = sw_modulate_lanes(t & five, colour.r, o) | sw_modulate_lanes((t >> 5) & five, colour.g, o) << 5 |
            sw_modulate_lanes((t >> 10) & five, colour.b, o) << 10;
    } else {
        c = t & sw_splat16(0x7FFFu);
    }
    __builtin_memcpy(out, &c, sizeof c);
}

// What the wide chunks of a draw's textured rows use, each value in all
// sixteen lanes: the draw's colour, its write's mask bits and the masks
// the colours and writes take. Set once per draw and read from memory,
// these are not built again for every row as constants would be.
struct SwWideLanes {
    alignas(32) int16_t r[kSwWideChunk], g[kSwWideChunk], b[kSwWideChunk]; // 8-bit
    alignas(32) int16_t set[kSwWideChunk], check[kSwWideChunk];
    alignas(32) int16_t five[kSwWideChunk];  // 0x1F
    alignas(32) int16_t max8[kSwWideChunk];  // 255
    alignas(32) int16_t top[kSwWideChunk];   // 0x8000
    alignas(32) int16_t low15[kSwWideChunk]; // 0x7FFF
    alignas(32) int16_t one[kSwWideChunk], seven[kSwWideChunk], eight[kSwWideChunk], fifteen[kSwWideChunk],
        sixteen[kSwWideChunk];
    alignas(32) int16_t high_byte_set[kSwWideChunk]; // 0xFF00
    alignas(32) int16_t byte_pair[kSwWideChunk]; // 0x0202
    alignas(32) int16_t high_byte[kSwWideChunk]; // 0x0100
};

inline void sw_wide_lanes(SwWideLanes *l, int r, int g, int b, const SwWrite &w)
{
    const auto fill = [](int16_t(&lanes)[kSwWideChunk], int v) {
        const SwLanes16 half = sw_splat16(static_cast<uint16_t>(v));
        __builtin_memcpy(lanes, &half, sizeof half);
        __builtin_memcpy(lanes + kSwChunk, &half, sizeof half);
    };
    fill(l->r, r);
    fill(l->g, g);
    fill(l->b, b);
    fill(l->set, w.set_bit);
    fill(l->check, w.check_bit);
    fill(l->five, 0x1F);
    fill(l->max8, 255);
    fill(l->top, 0x8000);
    fill(l->low15, 0x7FFF);
    fill(l->one, 1);
    fill(l->seven, 7);
    fill(l->eight, 8);
    fill(l->fifteen, 15);
    fill(l->sixteen, 16);
    fill(l->high_byte_set, 0xFF00);
    fill(l->byte_pair, 0x0202);
    fill(l->high_byte, 0x0100);
}

#if SW_AVX2
// One of the SwWideLanes values.
[[gnu::target("avx2")]] inline __m256i sw_lanes16_avx2(const int16_t (&lanes)[kSwWideChunk])
{
    return _mm256_load_si256(reinterpret_cast<const __m256i *>(lanes));
}

// The texels of sixteen lanes on one page row of a 4-bit page whose page
// columns u (16-bit lanes, 0-255, with no window and no wrap at the VRAM's
// edge between them) lie in the sixteen bytes from the byte of column
// `from` on: the bytes are read in one load, from VRAM word `row` (the
// page row's first word) on, each lane's picked out of them and its
// nibble looked up in the palette in registers.
[[gnu::target("avx2")]] inline __m256i sw_near_texels16_4bit_avx2(const SwTexture &t, const SwClutBytes &clut,
                                                                  const SwWideLanes &l, __m256i u, int row, int from)
{
    const uint8_t *first = reinterpret_cast<const uint8_t *>(t.vram + row + t.base_x) + (from >> 1);
    const __m256i bytes = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(first)));
    // Each lane's byte in its low half, the high half looking up zero.
    const __m256i at = _mm256_sub_epi16(_mm256_srli_epi16(u, 1), _mm256_set1_epi16(static_cast<int16_t>(from >> 1)));
    const __m256i byte = _mm256_shuffle_epi8(bytes, _mm256_or_si256(at, sw_lanes16_avx2(l.top)));
    const __m256i one = sw_lanes16_avx2(l.one);
    const __m256i odd = _mm256_cmpeq_epi16(_mm256_and_si256(u, one), one);
    const __m256i index = _mm256_or_si256(
        _mm256_blendv_epi8(_mm256_and_si256(byte, sw_lanes16_avx2(l.fifteen)), _mm256_srli_epi16(byte, 4), odd),
        sw_lanes16_avx2(l.high_byte_set));
    const __m128i *lo = reinterpret_cast<const __m128i *>(clut.lo), *hi = reinterpret_cast<const __m128i *>(clut.hi);
    return _mm256_or_si256(
        _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(_mm_loadu_si128(lo)), index),
        _mm256_slli_epi16(_mm256_shuffle_epi8(_mm256_broadcastsi128_si256(_mm_loadu_si128(hi)), index), 8));
}

// Eight words from `at` in both halves.
[[gnu::target("avx2")]] inline __m256i sw_eight_words_avx2(const uint16_t *at)
{
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(at)));
}

// The texels of sixteen lanes on one page row of a 15-bit page whose page
// columns u (16-bit lanes, 0-255, with no window and no wrap at the VRAM's
// edge between them) lie in the 32 words from column `from` on: the words
// are read in four loads of eight, from VRAM word `row` (the page row's
// first word) on, and each lane's word is picked out of the load it lies
// in with a byte shuffle.
[[gnu::target("avx2")]] inline __m256i sw_near_texels16_15bit_avx2(const SwTexture &t, const SwWideLanes &l, __m256i u,
                                                                   int row, int from)
{
    const uint16_t *first = t.vram + row + t.base_x + from;
    const __m256i at = _mm256_sub_epi16(u, _mm256_set1_epi16(static_cast<int16_t>(from))); // 0-31
    // The word's two bytes in its load of eight: 2 (at & 7) and one more.
    const __m256i pick = _mm256_add_epi16(
        _mm256_mullo_epi16(_mm256_and_si256(at, sw_lanes16_avx2(l.seven)), sw_lanes16_avx2(l.byte_pair)),
        sw_lanes16_avx2(l.high_byte));
    const __m256i eight = sw_lanes16_avx2(l.eight), sixteen = sw_lanes16_avx2(l.sixteen);
    const __m256i odd = _mm256_cmpeq_epi16(_mm256_and_si256(at, eight), eight);
    const __m256i upper = _mm256_cmpeq_epi16(_mm256_and_si256(at, sixteen), sixteen);
    const __m256i low = _mm256_blendv_epi8(_mm256_shuffle_epi8(sw_eight_words_avx2(first), pick),
                                           _mm256_shuffle_epi8(sw_eight_words_avx2(first + 8), pick), odd);
    const __m256i high = _mm256_blendv_epi8(_mm256_shuffle_epi8(sw_eight_words_avx2(first + 16), pick),
                                            _mm256_shuffle_epi8(sw_eight_words_avx2(first + 24), pick), odd);
    return _mm256_blendv_epi8(low, high, upper);
}

// A modulated channel of sixteen lanes (sw_modulate_lanes): the texel's
// 5-bit channel times the colour, >> 4, plus the offset, clamped to 0-255,
// cut to 5 bits. Without an offset the product is never negative.
template <bool Dither>
[[gnu::target("avx2")]] inline __m256i sw_modulate16_avx2(__m256i t, __m256i c, __m256i offset, __m256i max8)
{
    __m256i v = _mm256_srli_epi16(_mm256_mullo_epi16(t, c), 4);
    if constexpr (Dither)
        v = _mm256_max_epi16(_mm256_add_epi16(v, offset), _mm256_setzero_si256());
    return _mm256_srli_epi16(_mm256_min_epi16(v, max8), 3);
}

// The colours of sixteen texels modulated by the draw's colour with the
// dither offsets (sw_texel_colours_flat over a wide chunk), or as they are.
template <bool Modulate, bool Dither>
[[gnu::target("avx2")]] inline __m256i sw_texel_colours16_avx2(__m256i t, const int16_t *offset, const SwWideLanes &l)
{
    if constexpr (!Modulate)
        return _mm256_and_si256(t, sw_lanes16_avx2(l.low15));
    const __m256i five = sw_lanes16_avx2(l.five), max8 = sw_lanes16_avx2(l.max8);
    const __m256i o =
        Dither ? _mm256_loadu_si256(reinterpret_cast<const __m256i *>(offset)) : _mm256_setzero_si256();
    const __m256i cr = sw_modulate16_avx2<Dither>(_mm256_and_si256(t, five), sw_lanes16_avx2(l.r), o, max8);
    const __m256i cg =
        sw_modulate16_avx2<Dither>(_mm256_and_si256(_mm256_srli_epi16(t, 5), five), sw_lanes16_avx2(l.g), o, max8);
    const __m256i cb =
        sw_modulate16_avx2<Dither>(_mm256_and_si256(_mm256_srli_epi16(t, 10), five), sw_lanes16_avx2(l.b), o, max8);
    return _mm256_or_si256(_mm256_or_si256(cr, _mm256_slli_epi16(cg, 5)), _mm256_slli_epi16(cb, 10));
}

// The lanes of a wide chunk from `count` on, as a mask: a row's last
// chunk of fewer pixels worked as a whole one (SwTail) leaves them as
// they were.
[[gnu::target("avx2")]] inline __m256i sw_lanes_past16_avx2(int count)
{
    const __m256i lane = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    return _mm256_cmpgt_epi16(lane, _mm256_set1_epi16(static_cast<int16_t>(count - 1)));
}

// Opaque textured writes of sixteen texels and their colours
// (sw_store_texels_as without blending, lane for lane), the lanes in
// `past` left as they were; whether any pixel was written.
[[gnu::target("avx2")]] inline bool sw_store_texels16_avx2(uint16_t *dst, __m256i texel, __m256i colour,
                                                           const SwWideLanes &l, __m256i past)
{
    const __m256i old = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(dst));
    const __m256i checked = _mm256_srai_epi16(_mm256_and_si256(old, sw_lanes16_avx2(l.check)), 15);
    const __m256i keep =
        _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi16(texel, _mm256_setzero_si256()), checked), past);
    const __m256i bits = _mm256_or_si256(sw_lanes16_avx2(l.set), _mm256_and_si256(texel, sw_lanes16_avx2(l.top)));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst), _mm256_blendv_epi8(_mm256_or_si256(colour, bits), old, keep));
    return _mm256_movemask_epi8(keep) != -1;
}

// Untextured writes of sixteen pixels (sw_store_plain without blending,
// lane for lane), with Part the lanes in `past` left as they were; whether
// any pixel was written.
template <bool Check, bool Part>
[[gnu::target("avx2")]] inline bool sw_store_plain16_avx2(uint16_t *dst, __m256i colour, const SwWrite &w, __m256i past)
{
    const __m256i c = _mm256_or_si256(colour, _mm256_set1_epi16(static_cast<int16_t>(w.set_bit)));
    if constexpr (!Check && !Part) {
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst), c);
        return true;
    } else {
        const __m256i old = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(dst));
        const __m256i keep = Check ? _mm256_or_si256(_mm256_srai_epi16(old, 15), past) : past;
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst), _mm256_blendv_epi8(c, old, keep));
        return _mm256_movemask_epi8(keep) != -1;
    }
}

// One channel of sw_blend16_avx2 in its own bits: bc and fc are the
// background's and the foreground's, m the channel's mask.
template <int Mode>
[[gnu::target("avx2")]] inline __m256i sw_blend_channel16_avx2(__m256i bc, __m256i fc, __m256i m)
{
    if constexpr (Mode == 1)
        return _mm256_min_epu16(_mm256_add_epi16(bc, fc), m);
    else if constexpr (Mode == 2)
        return _mm256_subs_epu16(bc, fc);
    else
        return _mm256_min_epu16(_mm256_add_epi16(bc, _mm256_and_si256(_mm256_srli_epi16(fc, 2), m)), m);
}

// Modes 1 to 3 of sw_blend16_avx2, channel by channel.
template <int Mode>
[[gnu::target("avx2")]] inline __m256i sw_blend_channels16_avx2(__m256i b, __m256i f)
{
    __m256i out = _mm256_setzero_si256();
    for (const uint16_t mask : kSwChannelMasks) {
        const __m256i m = _mm256_set1_epi16(static_cast<int16_t>(mask));
        out = _mm256_or_si256(out, sw_blend_channel16_avx2<Mode>(_mm256_and_si256(b, m), _mm256_and_si256(f, m), m));
    }
    return out;
}

// sw_blend of sixteen lanes (sw_blend_packed): background b, foreground f.
[[gnu::target("avx2")]] inline __m256i sw_blend16_avx2(__m256i b, __m256i f, int mode)
{
    switch (mode) {
    case 0:
        return _mm256_add_epi16(_mm256_and_si256(_mm256_and_si256(b, f), _mm256_set1_epi16(0x7FFF)),
                                _mm256_srli_epi16(_mm256_and_si256(_mm256_xor_si256(b, f), _mm256_set1_epi16(0x7BDE)), 1));
    case 1:
        return sw_blend_channels16_avx2<1>(b, f);
    case 2:
        return sw_blend_channels16_avx2<2>(b, f);
    case 3:
        return sw_blend_channels16_avx2<3>(b, f);
    default:
        return _mm256_and_si256(f, _mm256_set1_epi16(0x7FFF));
    }
}

// Untextured blended writes of sixteen pixels (sw_store_plain_blended,
// lane for lane), the lanes in `past` left as they were; whether any pixel
// was written.
template <bool Check>
[[gnu::target("avx2")]] inline bool sw_store_plain_blended16_avx2(uint16_t *dst, __m256i colour, const SwWrite &w,
                                                                  __m256i past)
{
    const __m256i old = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(dst));
    const __m256i keep = Check ? _mm256_or_si256(_mm256_srai_epi16(old, 15), past) : past;
    const __m256i c = _mm256_or_si256(sw_blend16_avx2(old, colour, w.mode),
                                      _mm256_set1_epi16(static_cast<int16_t>(w.set_bit)));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst), _mm256_blendv_epi8(c, old, keep));
    return _mm256_movemask_epi8(keep) != -1;
}

// Textured blended writes of sixteen texels and their colours
// (sw_store_texels_blended, lane for lane), the lanes in `past` left as
// they were; whether any pixel was written.
[[gnu::target("avx2")]] inline bool sw_store_texels_blended16_avx2(uint16_t *dst, __m256i texel, __m256i colour,
                                                                   const SwWideLanes &l, const SwWrite &w,
                                                                   __m256i past)
{
    const __m256i old = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(dst));
    const __m256i checked = _mm256_srai_epi16(_mm256_and_si256(old, sw_lanes16_avx2(l.check)), 15);
    const __m256i keep =
        _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi16(texel, _mm256_setzero_si256()), checked), past);
    const __m256i c = _mm256_blendv_epi8(colour, sw_blend16_avx2(old, colour, w.mode), _mm256_srai_epi16(texel, 15));
    const __m256i bits = _mm256_or_si256(sw_lanes16_avx2(l.set), _mm256_and_si256(texel, sw_lanes16_avx2(l.top)));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst), _mm256_blendv_epi8(_mm256_or_si256(c, bits), old, keep));
    return _mm256_movemask_epi8(keep) != -1;
}

// The first pixel of the wide chunk after the one at k of a row of n >=
// kSwWideChunk pixels whose writes may go twice over a pixel
// (SwOrder::kOverlap), the last chunk ending the row; n once the chunk at
// k ended it. A row of fewer pixels (a whole chunk and more) may be one
// wide chunk worked as a whole where its target line has the room.
inline int sw_next_wide_chunk(int k, int n)
{
    return k == n - kSwWideChunk ? n : std::min(k + kSwWideChunk, n - kSwWideChunk);
}
#endif

#if SW_AVX2
// A blended span [x0, x1) of more than a chunk in one colour (sw_plain_span)
// a wide chunk at a time.
template <bool Check>
[[gnu::target("avx2"), gnu::flatten]] bool sw_blended_span_avx2(uint16_t *line, int x0, int x1, int width,
                                                                uint16_t colour, const SwWrite &w)
{
    bool any = false;
    uint16_t chunk[kSwChunk];
    for (uint16_t &c : chunk)
        c = colour;
    uint16_t *dst = line + x0;
    sw_wide_disjoint_chunks(
        x1 - x0, width - x0,
        [&](int k, int lanes) __attribute__((target("avx2"))) {
            any |= sw_store_plain_blended16_avx2<Check>(dst + k, _mm256_set1_epi16(static_cast<int16_t>(colour)), w,
                                                        sw_lanes_past16_avx2(lanes));
        },
        [&](int k, auto count) { any |= sw_store_plain<true, Check>(dst + k, chunk, count, w); });
    return any;
}
#endif

// Untextured span [x0, x1) of one row in a single colour, on a target line
// of `width` pixels; whether any pixel was written. The span goes in
// chunks; in the AVX2 form a blended span of more than a chunk goes a wide
// chunk at a time.
template <bool Semi, bool Check>
inline bool sw_plain_span(uint16_t *line, int x0, int x1, int width, uint16_t colour, const SwWrite &w)
{
    bool any = false;
    uint16_t chunk[kSwChunk];
    for (uint16_t &c : chunk)
        c = colour;
#if SW_AVX2
    if constexpr (Semi)
        if (g_sw.avx2 && x1 - x0 > kSwChunk)
            return sw_blended_span_avx2<Check>(line, x0, x1, width, colour, w);
#endif
    sw_chunks(x1 - x0, sw_plain_order(Semi), width - x0, [&](int k, auto count) {
        any |= sw_store_plain<Semi, Check>(line + x0 + k, chunk, count, w);
    });
    return any;
}
