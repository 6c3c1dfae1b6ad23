// MDEC IDCT: two passes of an 8x8 matrix product with the scale table, in
// the console's fixed point.
// - B is the coefficient block, held transposed (B[i][j]: horizontal
//   frequency i, vertical frequency j); each entry is a signed 15-bit value,
//   the decoder's 11-bit saturated coefficient with four fraction bits.
// - S is the uploaded table's upper 13 bits (each halfword >> 3), held
//   transposed: S[k][j] is basis function j at position k.
// Pass 1 runs down the columns, vertical frequencies into pixel rows:
//   T[k][i] = low 16 bits of ((sum_j S[k][j] * B[i][j]) + 0x4000) >> 15
// Pass 2 along the rows, horizontal frequencies into pixel columns:
//   out[i][k] = clamp(the 9-bit value ((sum_j T[i][j] * S[k][j]) + 0x4000) >> 15)
// computed as (((sum << 8) + 0x400000) >> 23); out is pixel row i, column
// k, clamped to -128..127. The sums are 32-bit and wrap. Each pass adds the
// half before its shift, so it rounds to the nearest with halves up, and
// the intermediate keeps only its 16 bits (with |B| <= 0x4000 and
// |S| <= 0x1000 a pass-1 sum stays within 2^29, so those bits hold it);
// the 9-bit result makes a sum past 255 wrap before the clamp. Both passes
// have the form R[i][k] = sum_j X[i][j] * S[k][j], which the vector form
// computes with paired 16-bit multiply-adds.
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

int16_t pass1_value(uint32_t sum)
{
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<int32_t>(sum + 0x4000u) >> 15));
}

int16_t pass2_value(uint32_t sum)
{
    const int32_t v = static_cast<int32_t>((sum << 8) + 0x400000u) >> 23;
    return static_cast<int16_t>(v < -128 ? -128 : v > 127 ? 127 : v);
}

uint32_t product(int16_t a, int16_t b)
{
    return static_cast<uint32_t>(static_cast<int32_t>(a) * b);
}

#ifdef MDEC_SSE2
// R row i (eight 32-bit sums in two halves) for the row X_i.
inline void row_sums(__m128i x, __m128i &lo, __m128i &hi)
{
    const __m128i *k = reinterpret_cast<const __m128i *>(s_idct.pairs);
    const __m128i x0 = _mm_shuffle_epi32(x, 0x00);
    const __m128i x1 = _mm_shuffle_epi32(x, 0x55);
    const __m128i x2 = _mm_shuffle_epi32(x, 0xAA);
    const __m128i x3 = _mm_shuffle_epi32(x, 0xFF);
    lo = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(x0, k[0]), _mm_madd_epi16(x1, k[2])),
                       _mm_add_epi32(_mm_madd_epi16(x2, k[4]), _mm_madd_epi16(x3, k[6])));
    hi = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(x0, k[1]), _mm_madd_epi16(x1, k[3])),
                       _mm_add_epi32(_mm_madd_epi16(x2, k[5]), _mm_madd_epi16(x3, k[7])));
}

inline __m128i pass1_pack(__m128i lo, __m128i hi)
{
    const __m128i round = _mm_set1_epi32(0x4000);
    lo = _mm_srai_epi32(_mm_add_epi32(lo, round), 15);
    hi = _mm_srai_epi32(_mm_add_epi32(hi, round), 15);
    // Keep the low 16 bits: sign-extend them so that the pack cannot saturate.
    lo = _mm_srai_epi32(_mm_slli_epi32(lo, 16), 16);
    hi = _mm_srai_epi32(_mm_slli_epi32(hi, 16), 16);
    return _mm_packs_epi32(lo, hi);
}

inline __m128i pass2_pack(__m128i lo, __m128i hi)
{
    const __m128i round = _mm_set1_epi32(0x400000);
    lo = _mm_srai_epi32(_mm_add_epi32(_mm_slli_epi32(lo, 8), round), 23);
    hi = _mm_srai_epi32(_mm_add_epi32(_mm_slli_epi32(hi, 8), round), 23);
    const __m128i v = _mm_packs_epi32(lo, hi);
    return _mm_max_epi16(_mm_min_epi16(v, _mm_set1_epi16(127)), _mm_set1_epi16(-128));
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
    int16_t t[64];
    for (uint32_t i = 0; i < 8; ++i)
        for (uint32_t k = 0; k < 8; ++k) {
            uint32_t sum = 0;
            for (uint32_t j = 0; j < 8; ++j)
                sum += product(scale[k * 8 + j], block[i * 8 + j]);
            t[k * 8 + i] = pass1_value(sum);
        }
    for (uint32_t i = 0; i < 8; ++i)
        for (uint32_t k = 0; k < 8; ++k) {
            uint32_t sum = 0;
            for (uint32_t j = 0; j < 8; ++j)
                sum += product(t[i * 8 + j], scale[k * 8 + j]);
            block[i * 8 + k] = pass2_value(sum);
        }
}

#ifdef MDEC_SSE2
void mdec_idct_block_sse2(int16_t block[64])
{
    __m128i *b = reinterpret_cast<__m128i *>(block);
    __m128i r[8];
    for (uint32_t i = 0; i < 8; ++i) {
        __m128i lo, hi;
        row_sums(_mm_loadu_si128(b + i), lo, hi);
        r[i] = pass1_pack(lo, hi);
    }
    transpose8(r);
    for (uint32_t i = 0; i < 8; ++i) {
        __m128i lo, hi;
        row_sums(r[i], lo, hi);
        _mm_storeu_si128(b + i, pass2_pack(lo, hi));
    }
}

void mdec_idct_block_dc_only(int16_t block[64])
{
    const int16_t dc = block[0];
    const __m128i col0 = _mm_load_si128(reinterpret_cast<const __m128i *>(s_idct.col0));
    __m128i *b = reinterpret_cast<__m128i *>(block);
    for (uint32_t i = 0; i < 8; ++i) {
        const __m128i t = _mm_set1_epi16(pass1_value(product(s_idct.col0[i], dc)));
        const __m128i plo = _mm_mullo_epi16(t, col0);
        const __m128i phi = _mm_mulhi_epi16(t, col0);
        _mm_storeu_si128(b + i, pass2_pack(_mm_unpacklo_epi16(plo, phi), _mm_unpackhi_epi16(plo, phi)));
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
        const int16_t t = pass1_value(product(s_idct.col0[i], dc));
        for (uint32_t k = 0; k < 8; ++k)
            block[i * 8 + k] = pass2_value(product(t, s_idct.col0[k]));
    }
}
#endif
