// MDEC colour conversion. Per pixel, with Y, Cb and Cr in -128..127:
//   R = Y + ((Cr * 359 + 128) >> 8)
//   G = Y + ((((Cb * -88) & ~0x1F) + Cr * -183 + 128) >> 8)
//   B = Y + ((Cb * 454 + 128) >> 8)
// each chroma term a signed 9-bit value, each sum saturated to -128..127
// (never wrapped: a dark pixel with a strong negative Cb stays at blue 0)
// and offset by 0x80 to 0..255. The row forms compute the chroma terms once
// per pair of pixels and the per-pixel part eight pixels at a time.
#include "mdec_internal.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define MDEC_SSE2 1
#endif

namespace {

// The chroma terms, signed (-256..255 for inputs in -128..127).
int32_t red_term(int32_t cr)
{
    return (cr * 359 + 128) >> 8;
}

int32_t green_term(int32_t cb, int32_t cr)
{
    return (((cb * -88) & ~0x1F) + cr * -183 + 128) >> 8;
}

int32_t blue_term(int32_t cb)
{
    return (cb * 454 + 128) >> 8;
}

uint8_t component(int32_t y, int32_t term)
{
    int32_t v = y + term;
    v = v < -128 ? -128 : v > 127 ? 127 : v;
    return static_cast<uint8_t>(v ^ 0x80);
}

uint16_t five_bits(uint8_t u)
{
    const uint16_t c = static_cast<uint16_t>(((u & 0xFCu) + 4u) >> 3);
    return c > 31 ? 31 : c;
}

#ifdef MDEC_SSE2
// The chroma terms of four samples, each doubled for its two pixels: the
// products and their rounding term summed in 32 bits by paired
// multiply-adds ((C, 1) x (k, 128)), the green Cb product first cut to
// its 16 bits with the low five cleared (-88 x Cb always fits 16 bits).
inline void chroma_terms(const int16_t *cb, const int16_t *cr, __m128i &r, __m128i &g, __m128i &b)
{
    const __m128i vcb = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(cb));
    const __m128i vcr = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(cr));
    const __m128i one = _mm_set1_epi16(1);
    const __m128i green_cb = _mm_and_si128(_mm_mullo_epi16(vcb, _mm_set1_epi16(-88)), _mm_set1_epi16(~0x1F));
    const __m128i red = _mm_madd_epi16(_mm_unpacklo_epi16(vcr, one), _mm_set1_epi32(128 << 16 | 359));
    const __m128i blue = _mm_madd_epi16(_mm_unpacklo_epi16(vcb, one), _mm_set1_epi32(128 << 16 | 454));
    const __m128i green = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(green_cb, vcr), _mm_set1_epi32(-183 * 65536 + 1)),
                                        _mm_set1_epi32(128));
    auto doubled = [](__m128i sums) {
        const __m128i terms = _mm_srai_epi32(sums, 8);
        const __m128i packed = _mm_packs_epi32(terms, terms);
        return _mm_unpacklo_epi16(packed, packed);
    };
    r = doubled(red);
    g = doubled(green);
    b = doubled(blue);
}

// Clamped to -128..127 and offset to 0..255, in 16-bit lanes.
inline __m128i to_unsigned(__m128i v)
{
    const __m128i clamped = _mm_max_epi16(_mm_min_epi16(v, _mm_set1_epi16(127)), _mm_set1_epi16(-128));
    return _mm_add_epi16(clamped, _mm_set1_epi16(128));
}

inline void row_components(const int16_t *luma, const int16_t *cb, const int16_t *cr, __m128i &r, __m128i &g,
                           __m128i &b)
{
    __m128i tr, tg, tb;
    chroma_terms(cb, cr, tr, tg, tb);
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i *>(luma));
    r = to_unsigned(_mm_add_epi16(y, tr));
    g = to_unsigned(_mm_add_epi16(y, tg));
    b = to_unsigned(_mm_add_epi16(y, tb));
}

inline __m128i five_bit_lanes(__m128i u)
{
    const __m128i c = _mm_srli_epi16(_mm_add_epi16(_mm_and_si128(u, _mm_set1_epi16(0xFC)), _mm_set1_epi16(4)), 3);
    return _mm_min_epi16(c, _mm_set1_epi16(31));
}
#endif

} // namespace

void mdec_ycbcr_to_rgb(int y, int cb, int cr, uint8_t rgb[3])
{
    rgb[0] = component(y, red_term(cr));
    rgb[1] = component(y, green_term(cb, cr));
    rgb[2] = component(y, blue_term(cb));
}

uint16_t mdec_pixel15(const uint8_t rgb[3], uint16_t xor_mask, uint16_t or_mask)
{
    const uint16_t p = static_cast<uint16_t>(five_bits(rgb[0]) | five_bits(rgb[1]) << 5 | five_bits(rgb[2]) << 10);
    return static_cast<uint16_t>((p ^ xor_mask) | or_mask);
}

#ifdef MDEC_SSE2
void mdec_encode_row24_sse2(const int16_t *luma, const int16_t *cb, const int16_t *cr, uint8_t xor_mask,
                            uint8_t *destination)
{
    __m128i r, g, b;
    row_components(luma, cb, cr, r, g, b);
    const __m128i mask = _mm_set1_epi8(static_cast<char>(xor_mask));
    alignas(16) uint8_t rg[16], bb[16];
    _mm_store_si128(reinterpret_cast<__m128i *>(rg), _mm_xor_si128(_mm_packus_epi16(r, g), mask));
    _mm_store_si128(reinterpret_cast<__m128i *>(bb), _mm_xor_si128(_mm_packus_epi16(b, b), mask));
    for (uint32_t i = 0; i < 8; ++i) {
        destination[3 * i] = rg[i];
        destination[3 * i + 1] = rg[8 + i];
        destination[3 * i + 2] = bb[i];
    }
}

void mdec_encode_row15_sse2(const int16_t *luma, const int16_t *cb, const int16_t *cr, uint16_t xor_mask,
                            uint16_t or_mask, uint8_t *destination)
{
    __m128i r, g, b;
    row_components(luma, cb, cr, r, g, b);
    __m128i p = _mm_or_si128(five_bit_lanes(r), _mm_slli_epi16(five_bit_lanes(g), 5));
    p = _mm_or_si128(p, _mm_slli_epi16(five_bit_lanes(b), 10));
    p = _mm_or_si128(_mm_xor_si128(p, _mm_set1_epi16(static_cast<short>(xor_mask))),
                     _mm_set1_epi16(static_cast<short>(or_mask)));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(destination), p);
}
#else
void mdec_encode_row24_sse2(const int16_t *luma, const int16_t *cb, const int16_t *cr, uint8_t xor_mask,
                            uint8_t *destination)
{
    for (uint32_t i = 0; i < 8; ++i) {
        uint8_t rgb[3];
        mdec_ycbcr_to_rgb(luma[i], cb[i / 2], cr[i / 2], rgb);
        for (uint32_t c = 0; c < 3; ++c)
            destination[3 * i + c] = rgb[c] ^ xor_mask;
    }
}

void mdec_encode_row15_sse2(const int16_t *luma, const int16_t *cb, const int16_t *cr, uint16_t xor_mask,
                            uint16_t or_mask, uint8_t *destination)
{
    for (uint32_t i = 0; i < 8; ++i) {
        uint8_t rgb[3];
        mdec_ycbcr_to_rgb(luma[i], cb[i / 2], cr[i / 2], rgb);
        const uint16_t p = mdec_pixel15(rgb, xor_mask, or_mask);
        destination[2 * i] = static_cast<uint8_t>(p);
        destination[2 * i + 1] = static_cast<uint8_t>(p >> 8);
    }
}
#endif
