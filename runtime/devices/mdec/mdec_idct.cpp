// MDEC IDCT: two passes of an 8x8 matrix product with the scale table, in
// the console's fixed point.
// - B is the coefficient block, held transposed (B[i][j]: horizontal
//   frequency i, vertical frequency j, at mdec_block_index(j, i)); each
//   entry is the decoder's signed 11-bit coefficient (-1024..1023).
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
// is split as H * 2^13 + L with L = T & 0x1FFF and H = T >> 13, which fits
// 16 bits for every T below 2^28 (T reaches 2^28 only when all eight
// entries of a row of S are -32768; such a table takes the plain loops), so
// that B = sum L*S fits 32 bits; then sum = 2^13 * (A + (B >> 13)) + r with
// A = sum H*S (only its low 28 bits matter) and 0 <= r < 2^13, and
// (sum + 2^31) >> 32 = (A + (B >> 13) + 2^18) >> 19.
//
// Both passes have the form R[k] = sum_j X[j] * S[k][j] over a row X held
// with its even frequencies first, computed by paired 16-bit multiply-adds.
// A table with the symmetry of the DCT (S[7-k][j] = (-1)^j S[k][j], as the
// matrix games upload has) takes half the products: R[k] = E[k] + O[k] and
// R[7-k] = E[k] - O[k] for k < 4, E over the even j and O over the odd
// ones. Every form is exact, so all give the same result.
#include "mdec_internal.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define MDEC_SSE2 1
#endif

namespace {

// How the vector form takes a table (see the top).
enum class IdctForm : uint8_t { General, Symmetric, PlainLoops };

// The scale table S in the forms the IDCT multiplies with, loaded by
// mdec_idct_prepare.
struct IdctMatrix {
    // Pairs (S[k][f(2p)], S[k][f(2p+1)]) for k = 4h..4h+3, the operand of
    // one multiply-add per lane pair p and half h, f(q) the frequency in
    // lane q (kLaneFrequency).
    alignas(16) int16_t pairs[4][2][8];
    alignas(16) int16_t col0[8]; // column 0 of S
    alignas(16) int16_t scale[64];
    IdctForm form;
};

IdctMatrix s_idct;

// The frequency held in lane q of a row: the even ones first.
constexpr uint8_t kLaneFrequency[8] = {0, 2, 4, 6, 1, 3, 5, 7};

constexpr int32_t kSplitBits = 13;
constexpr int32_t kLowMask = (1 << kSplitBits) - 1;
constexpr int32_t kHalfUnit = 1 << (31 - kSplitBits); // 2^31 in units of 2^13

bool has_dct_symmetry(const int16_t scale[64])
{
    for (uint32_t k = 0; k < 4; ++k)
        for (uint32_t j = 0; j < 8; ++j) {
            const int32_t v = scale[k * 8 + j];
            if (scale[(7 - k) * 8 + j] != ((j & 1u) ? -v : v))
                return false;
        }
    return true;
}

// A row of S all -32768: pass 1 can reach 2^28 there.
bool has_full_negative_row(const int16_t scale[64])
{
    for (uint32_t k = 0; k < 8; ++k) {
        uint32_t n = 0;
        for (uint32_t j = 0; j < 8; ++j)
            n += scale[k * 8 + j] == -0x8000;
        if (n == 8)
            return true;
    }
    return false;
}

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

// R[k] = sum over j of X[j] * S[k][j], k = 0..3 in lo and 4..7 in hi.
inline void row_sums(__m128i x, __m128i &lo, __m128i &hi)
{
    const __m128i *k = pair_operands();
    const __m128i x0 = _mm_shuffle_epi32(x, 0x00), x1 = _mm_shuffle_epi32(x, 0x55);
    const __m128i x2 = _mm_shuffle_epi32(x, 0xAA), x3 = _mm_shuffle_epi32(x, 0xFF);
    lo = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(x0, k[0]), _mm_madd_epi16(x1, k[2])),
                       _mm_add_epi32(_mm_madd_epi16(x2, k[4]), _mm_madd_epi16(x3, k[6])));
    hi = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(x0, k[1]), _mm_madd_epi16(x1, k[3])),
                       _mm_add_epi32(_mm_madd_epi16(x2, k[5]), _mm_madd_epi16(x3, k[7])));
}

// E[k] (over the even frequencies) and O[k] (the odd ones), k = 0..3.
inline void even_odd_sums(__m128i x, __m128i &even, __m128i &odd)
{
    const __m128i *k = pair_operands();
    even = _mm_add_epi32(_mm_madd_epi16(_mm_shuffle_epi32(x, 0x00), k[0]),
                         _mm_madd_epi16(_mm_shuffle_epi32(x, 0x55), k[2]));
    odd = _mm_add_epi32(_mm_madd_epi16(_mm_shuffle_epi32(x, 0xAA), k[4]),
                        _mm_madd_epi16(_mm_shuffle_epi32(x, 0xFF), k[6]));
}

// H = v >> 13 and L = v & 0x1FFF, packed to 16 bits (lo: k = 0..3).
inline void split_pack(__m128i lo, __m128i hi, __m128i &high, __m128i &low)
{
    const __m128i mask = _mm_set1_epi32(kLowMask);
    high = _mm_packs_epi32(_mm_srai_epi32(lo, kSplitBits), _mm_srai_epi32(hi, kSplitBits));
    low = _mm_packs_epi32(_mm_and_si128(lo, mask), _mm_and_si128(hi, mask));
}

// The pixels of sum = 2^13 * A + B: bits 19..27 of A + (B >> 13) + 2^18,
// as signed 9-bit values.
inline __m128i pixels_of(__m128i a, __m128i b)
{
    const __m128i z = _mm_add_epi32(_mm_add_epi32(a, _mm_srai_epi32(b, kSplitBits)), _mm_set1_epi32(kHalfUnit));
    return _mm_srai_epi32(_mm_slli_epi32(z, 4), 23);
}

// The same with B taken as B + 2^31 (its sign bit flipped, so that it reads
// as unsigned): A + (B' >>> 13) is A + (B >> 13) + 2^18.
inline __m128i pixels_of_offset(__m128i a, __m128i offset_b)
{
    const __m128i z = _mm_add_epi32(a, _mm_srli_epi32(offset_b, kSplitBits));
    return _mm_srai_epi32(_mm_slli_epi32(z, 4), 23);
}

inline __m128i clamp16(__m128i v)
{
    return _mm_max_epi16(_mm_min_epi16(v, _mm_set1_epi16(127)), _mm_set1_epi16(-128));
}

// Pass 1 for row X of B: the high and low parts of T for k = 0..7, in
// lanes 0..7; the symmetric form leaves k = 4..7 in lanes 7..4
// (pass2_pixel_row gives the pixel row of each row of the hand-over).
template <IdctForm kForm> inline void pass1_row(__m128i x, __m128i &high, __m128i &low)
{
    __m128i lo, hi;
    if (kForm == IdctForm::Symmetric) {
        __m128i even, odd;
        even_odd_sums(x, even, odd);
        lo = _mm_add_epi32(even, odd);
        hi = _mm_sub_epi32(even, odd);
    } else {
        row_sums(x, lo, hi);
    }
    split_pack(lo, hi, high, low);
}

// Pass 2 for one pixel row from the high and low parts of its T row.
template <IdctForm kForm> inline __m128i pass2_row(__m128i high, __m128i low)
{
    if (kForm == IdctForm::Symmetric) {
        __m128i ea, oa, eb, ob;
        even_odd_sums(high, ea, oa);
        even_odd_sums(low, eb, ob);
        eb = _mm_xor_si128(eb, _mm_set1_epi32(INT32_MIN)); // both sums offset by 2^31 at once
        const __m128i first = pixels_of_offset(_mm_add_epi32(ea, oa), _mm_add_epi32(eb, ob));
        const __m128i last = pixels_of_offset(_mm_sub_epi32(ea, oa), _mm_sub_epi32(eb, ob)); // k = 7..4
        return clamp16(_mm_shufflehi_epi16(_mm_packs_epi32(first, last), 0x1B));
    }
    __m128i alo, ahi, blo, bhi;
    row_sums(high, alo, ahi);
    row_sums(low, blo, bhi);
    return clamp16(_mm_packs_epi32(pixels_of(alo, blo), pixels_of(ahi, bhi)));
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

// The pixel row that row r of the hand-over holds.
template <IdctForm kForm> constexpr uint32_t pass2_pixel_row(uint32_t r)
{
    return kForm == IdctForm::Symmetric && r >= 4 ? 11 - r : r;
}

// Pass 1 for every row of B, the two passes' hand-over (the parts of T
// transposed, row i of B going to lane (i & 1) * 4 + i / 2 so that pass 2
// sees its frequencies in lane order), then pass 2.
template <IdctForm kForm> inline void idct_block(int16_t block[64])
{
    __m128i *b = reinterpret_cast<__m128i *>(block);
    __m128i high[8], low[8];
    for (uint32_t i = 0; i < 8; ++i) {
        const __m128i x = _mm_loadu_si128(b + i);
        const uint32_t lane = (i & 1u) * 4 + i / 2;
        pass1_row<kForm>(x, high[lane], low[lane]);
    }
    transpose8(high);
    transpose8(low);
    for (uint32_t r = 0; r < 8; ++r)
        _mm_storeu_si128(b + pass2_pixel_row<kForm>(r), pass2_row<kForm>(high[r], low[r]));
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
                s_idct.pairs[p][h][2 * m] = scale[k * 8 + kLaneFrequency[2 * p]];
                s_idct.pairs[p][h][2 * m + 1] = scale[k * 8 + kLaneFrequency[2 * p + 1]];
            }
    s_idct.form = has_full_negative_row(scale) ? IdctForm::PlainLoops
                  : has_dct_symmetry(scale)     ? IdctForm::Symmetric
                                                : IdctForm::General;
    for (uint32_t k = 0; k < 8; ++k)
        s_idct.col0[k] = scale[k * 8];
    for (uint32_t i = 0; i < 64; ++i)
        s_idct.scale[i] = scale[i];
}

void mdec_idct_reference(const int16_t scale[64], int16_t block[64])
{
    int32_t t[64]; // T[k][i]: pixel row k, horizontal frequency i
    for (uint32_t i = 0; i < 8; ++i)
        for (uint32_t k = 0; k < 8; ++k) {
            int32_t sum = 0;
            for (uint32_t j = 0; j < 8; ++j)
                sum += int32_t{scale[k * 8 + j]} * block[mdec_block_index(j, i)];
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
    switch (s_idct.form) {
    case IdctForm::Symmetric:
        idct_block<IdctForm::Symmetric>(block);
        break;
    case IdctForm::General:
        idct_block<IdctForm::General>(block);
        break;
    case IdctForm::PlainLoops:
        mdec_idct_reference(s_idct.scale, block);
        break;
    }
}

void mdec_idct_block_dc_only(int16_t block[64])
{
    const int16_t dc = block[0];
    const __m128i col0 = _mm_load_si128(reinterpret_cast<const __m128i *>(s_idct.col0));
    __m128i *b = reinterpret_cast<__m128i *>(block);
    for (uint32_t i = 0; i < 8; ++i) {
        const int32_t t = int32_t{s_idct.col0[i]} * dc; // within 2^25
        __m128i alo, ahi, blo, bhi;
        products16(col0, _mm_set1_epi16(static_cast<int16_t>(t >> kSplitBits)), alo, ahi);
        products16(col0, _mm_set1_epi16(static_cast<int16_t>(t & kLowMask)), blo, bhi);
        _mm_storeu_si128(b + i, clamp16(_mm_packs_epi32(pixels_of(alo, blo), pixels_of(ahi, bhi))));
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
