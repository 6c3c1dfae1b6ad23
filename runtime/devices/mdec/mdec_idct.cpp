// MDEC IDCT: two passes of an 8x8 matrix product with the scale table, in
// the console's fixed point.
// - B is the coefficient block, held transposed (B[i][j]: horizontal
//   frequency i, vertical frequency j); each entry is the decoder's signed
//   11-bit coefficient (-1024..1023).
// - S is the uploaded table, all 16 bits of each entry, held transposed:
//   S[k][j] is basis function j at position k.
// Pass 1 runs down the columns, vertical frequencies into pixel rows, and
// keeps its sums whole (no shift, no rounding; each fits in 29 bits):
//   T[k][i] = sum_j S[k][j] * B[i][j]
// Pass 2 runs along the rows, horizontal frequencies into pixel columns;
// its sum (up to 47 bits) is scaled by 2^-32, rounded to the nearest with
// halves up (bit 31 added in), taken as a signed 9-bit value and clamped:
//   out[i][k] = clamp(sext9((sum_j T[i][j] * S[k][j] + 2^31) >> 32), -128, 127)
// out is pixel row i, column k. Since pass 1 is exact, the result is the
// exact bilinear form sum_{u,v} C[v][u] S[y][v] S[x][u] rounded once.
//
// The vector form computes pass 2 in 32-bit lanes without losing a bit: T
// is split as H * 2^13 + L with L = ((T - 1) & 0x1FFF) + 1 in 1..2^13 and H
// = (T - 1) >> 13 (both fit 16 bits for every T pass 1 can give, 2^28
// included), so that B = sum L*S fits 32 bits; then sum = 2^13 * (A + (B >>
// 13)) + r with A = sum H*S (only its low 28 bits matter) and 0 <= r <
// 2^13, and (sum + 2^31) >> 32 = (A + (B >> 13) + 2^18) >> 19.
#include "mdec_internal.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define MDEC_SSE2 1
#endif

namespace {

// The scale table S in the forms the IDCT multiplies with, loaded by
// mdec_idct_prepare.
struct IdctMatrix {
    // Pairs (S[k][2p], S[k][2p+1]) for k = 4h..4h+3, the operand of one
    // multiply-add per column pair p and half h.
    alignas(16) int16_t pairs[4][2][8];
    alignas(16) int16_t col0[8]; // column 0 of S
    alignas(16) int16_t scale[64];
};

IdctMatrix s_idct;

constexpr int32_t kSplitBits = 13;
constexpr int32_t kLowMask = (1 << kSplitBits) - 1;
constexpr int32_t kHalfUnit = 1 << (31 - kSplitBits); // 2^31 in units of 2^13

// The pixel of a pass-2 sum: rounded at bit 31, signed 9 bits, clamped.
int16_t pixel_of_sum(int64_t sum)
{
    const uint32_t rounded = static_cast<uint32_t>(static_cast<uint64_t>(sum + (int64_t{1} << 31)) >> 32);
    const int32_t v = static_cast<int32_t>(rounded << 23) >> 23;
    return static_cast<int16_t>(v < -128 ? -128 : v > 127 ? 127 : v);
}

#ifdef MDEC_SSE2
inline const __m128i *pair_operands(void)
{
    return reinterpret_cast<const __m128i *>(s_idct.pairs);
}

// Sums over j of X[j] * S[k][j] for k in one half of the outputs, by
// paired multiply-adds.
inline __m128i row_sum(__m128i x, uint32_t half)
{
    const __m128i *k = pair_operands();
    const __m128i p0 = _mm_madd_epi16(_mm_shuffle_epi32(x, 0x00), k[0 + half]);
    const __m128i p1 = _mm_madd_epi16(_mm_shuffle_epi32(x, 0x55), k[2 + half]);
    const __m128i p2 = _mm_madd_epi16(_mm_shuffle_epi32(x, 0xAA), k[4 + half]);
    const __m128i p3 = _mm_madd_epi16(_mm_shuffle_epi32(x, 0xFF), k[6 + half]);
    return _mm_add_epi32(_mm_add_epi32(p0, p1), _mm_add_epi32(p2, p3));
}

// Splits 32-bit lanes v into H and L, v = H * 2^13 + L with L in 1..2^13.
inline void split(__m128i v, __m128i &high, __m128i &low)
{
    const __m128i less = _mm_sub_epi32(v, _mm_set1_epi32(1));
    high = _mm_srai_epi32(less, kSplitBits);
    low = _mm_add_epi32(_mm_and_si128(less, _mm_set1_epi32(kLowMask)), _mm_set1_epi32(1));
}

// The pixels of sum = 2^13 * A + B: bits 19..27 of A + (B >> 13) + 2^18,
// as signed 9-bit values.
inline __m128i pixels_of(__m128i a, __m128i b)
{
    const __m128i z = _mm_add_epi32(_mm_add_epi32(a, _mm_srai_epi32(b, kSplitBits)), _mm_set1_epi32(kHalfUnit));
    return _mm_srai_epi32(_mm_slli_epi32(z, 4), 23);
}

inline __m128i clamp_pack(__m128i lo, __m128i hi)
{
    const __m128i v = _mm_packs_epi32(lo, hi);
    return _mm_max_epi16(_mm_min_epi16(v, _mm_set1_epi16(127)), _mm_set1_epi16(-128));
}

// Pass 2 for one pixel row from the high and low parts of its T row.
inline __m128i pass2_row(__m128i high, __m128i low)
{
    const __m128i lo = pixels_of(row_sum(high, 0), row_sum(low, 0));
    const __m128i hi = pixels_of(row_sum(high, 1), row_sum(low, 1));
    return clamp_pack(lo, hi);
}

inline void transpose8(__m128i r[8])
{
    const __m128i t0 = _mm_unpacklo_epi16(r[0], r[1]), t1 = _mm_unpackhi_epi16(r[0], r[1]);
    const __m128i t2 = _mm_unpacklo_epi16(r[2], r[3]), t3 = _mm_unpackhi_epi16(r[2], r[3]);
    const __m128i t4 = _mm_unpacklo_epi16(r[4], r[5]), t5 = _mm_unpackhi_epi16(r[4], r[5]);
    const __m128i t6 = _mm_unpacklo_epi16(r[6], r[7]), t7 = _mm_unpackhi_epi16(r[6], r[7]);
    const __m128i u0 = _mm_unpacklo_epi32(t0, t2), u1 = _mm_unpackhi_epi32(t0, t2);
    const __m128i u2 = _mm_unpacklo_epi32(t1, t3), u3 = _mm_unpackhi_epi32(t1, t3);
    const __m128i u4 = _mm_unpacklo_epi32(t4, t6), u5 = _mm_unpackhi_epi32(t4, t6);
    const __m128i u6 = _mm_unpacklo_epi32(t5, t7), u7 = _mm_unpackhi_epi32(t5, t7);
    r[0] = _mm_unpacklo_epi64(u0, u4);
    r[1] = _mm_unpackhi_epi64(u0, u4);
    r[2] = _mm_unpacklo_epi64(u1, u5);
    r[3] = _mm_unpackhi_epi64(u1, u5);
    r[4] = _mm_unpacklo_epi64(u2, u6);
    r[5] = _mm_unpackhi_epi64(u2, u6);
    r[6] = _mm_unpacklo_epi64(u3, u7);
    r[7] = _mm_unpackhi_epi64(u3, u7);
}

// 32-bit products of eight 16-bit lanes with `v`, as two vectors of four.
inline void products16(__m128i lanes, __m128i v, __m128i &lo, __m128i &hi)
{
    const __m128i l = _mm_mullo_epi16(lanes, v), h = _mm_mulhi_epi16(lanes, v);
    lo = _mm_unpacklo_epi16(l, h);
    hi = _mm_unpackhi_epi16(l, h);
}
#endif

} // namespace

void mdec_idct_prepare(const int16_t scale[64])
{
    for (uint32_t p = 0; p < 4; ++p)
        for (uint32_t h = 0; h < 2; ++h)
            for (uint32_t m = 0; m < 4; ++m) {
                const uint32_t k = 4 * h + m;
                s_idct.pairs[p][h][2 * m] = scale[k * 8 + 2 * p];
                s_idct.pairs[p][h][2 * m + 1] = scale[k * 8 + 2 * p + 1];
            }
    for (uint32_t k = 0; k < 8; ++k)
        s_idct.col0[k] = scale[k * 8];
    for (uint32_t i = 0; i < 64; ++i)
        s_idct.scale[i] = scale[i];
}

void mdec_idct_reference(const int16_t scale[64], int16_t block[64])
{
    int32_t t[64];
    for (uint32_t i = 0; i < 8; ++i)
        for (uint32_t k = 0; k < 8; ++k) {
            int32_t sum = 0;
            for (uint32_t j = 0; j < 8; ++j)
                sum += int32_t{scale[k * 8 + j]} * block[i * 8 + j];
            t[k * 8 + i] = sum;
        }
    for (uint32_t i = 0; i < 8; ++i)
        for (uint32_t k = 0; k < 8; ++k) {
            int64_t sum = 0;
            for (uint32_t j = 0; j < 8; ++j)
                sum += int64_t{t[i * 8 + j]} * scale[k * 8 + j];
            block[i * 8 + k] = pixel_of_sum(sum);
        }
}

#ifdef MDEC_SSE2
void mdec_idct_block_sse2(int16_t block[64])
{
    __m128i *b = reinterpret_cast<__m128i *>(block);
    __m128i high[8], low[8];
    for (uint32_t i = 0; i < 8; ++i) {
        const __m128i x = _mm_loadu_si128(b + i);
        __m128i h0, l0, h1, l1;
        split(row_sum(x, 0), h0, l0);
        split(row_sum(x, 1), h1, l1);
        high[i] = _mm_packs_epi32(h0, h1); // in 16 bits for every T (see the top)
        low[i] = _mm_packs_epi32(l0, l1);
    }
    transpose8(high);
    transpose8(low);
    for (uint32_t i = 0; i < 8; ++i)
        _mm_storeu_si128(b + i, pass2_row(high[i], low[i]));
}

void mdec_idct_block_dc_only(int16_t block[64])
{
    const int16_t dc = block[0];
    const __m128i col0 = _mm_load_si128(reinterpret_cast<const __m128i *>(s_idct.col0));
    __m128i *b = reinterpret_cast<__m128i *>(block);
    for (uint32_t i = 0; i < 8; ++i) {
        const int32_t t = int32_t{s_idct.col0[i]} * dc - 1;
        __m128i alo, ahi, blo, bhi;
        products16(col0, _mm_set1_epi16(static_cast<int16_t>(t >> kSplitBits)), alo, ahi);
        products16(col0, _mm_set1_epi16(static_cast<int16_t>((t & kLowMask) + 1)), blo, bhi);
        _mm_storeu_si128(b + i, clamp_pack(pixels_of(alo, blo), pixels_of(ahi, bhi)));
    }
}
#else
void mdec_idct_block_sse2(int16_t block[64])
{
    mdec_idct_reference(s_idct.scale, block);
}

void mdec_idct_block_dc_only(int16_t block[64])
{
    const int16_t dc = block[0];
    for (uint32_t i = 0; i < 8; ++i) {
        const int32_t t = int32_t{s_idct.col0[i]} * dc;
        for (uint32_t k = 0; k < 8; ++k)
            block[i * 8 + k] = pixel_of_sum(int64_t{t} * s_idct.col0[k]);
    }
}
#endif
