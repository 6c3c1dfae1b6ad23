// The levels of a run of stereo 16-bit frames as the SPU's counters take
// them: a frame's magnitude is the larger of its two samples' magnitudes
// (32,768 for -32,768).
#pragma once

#include <stdint.h>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

struct PcmLevels {
    uint64_t nonzero; // frames of magnitude above 0
    uint64_t audible; // frames of magnitude above the threshold asked for
    uint32_t peak;    // the largest magnitude
};

inline uint32_t pcm_magnitude(int16_t s)
{
    return s < 0 ? static_cast<uint32_t>(-static_cast<int32_t>(s)) : static_cast<uint32_t>(s);
}

inline void pcm_levels_frame(const int16_t *frame, uint32_t audible_above, PcmLevels &levels)
{
    const uint32_t l = pcm_magnitude(frame[0]), r = pcm_magnitude(frame[1]);
    const uint32_t m = l > r ? l : r;
    levels.nonzero += m > 0;
    levels.audible += m > audible_above;
    levels.peak = m > levels.peak ? m : levels.peak;
}

#if defined(__SSE2__) || defined(_M_X64)
// The frames a 16-byte compare mask of four frames marks: bits 0, 4, 8 and
// 12 stand for them, and the multiplication sums them into bits 12 to 15
// (a count in plain instructions, where the target may lack one).
inline uint32_t frames_in_mask(uint32_t mask)
{
    return ((mask & 0x1111u) * 0x1111u >> 12) & 0xFu;
}
#endif

// The levels of n frames (interleaved left, right), with a threshold below
// 32,768.
inline PcmLevels pcm_levels(const int16_t *frames, uint32_t n, uint32_t audible_above)
{
    PcmLevels levels{0, 0, 0};
    uint32_t i = 0;
#if defined(__SSE2__) || defined(_M_X64)
    // Four frames at a time. Magnitudes are unsigned 16-bit values, compared
    // as signed ones with the sign bit flipped; the first byte of each
    // frame's pair of lanes stands for the frame in a compare's byte mask.
    const __m128i flip = _mm_set1_epi16(static_cast<int16_t>(0x8000));
    const __m128i zero_flipped = flip;
    const __m128i audible_flipped = _mm_set1_epi16(static_cast<int16_t>(audible_above ^ 0x8000u));
    __m128i peak = flip; // magnitude 0, flipped
    for (; i + 4 <= n; i += 4) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(frames + 2 * i));
        const __m128i sign = _mm_srai_epi16(x, 15);
        const __m128i a = _mm_xor_si128(_mm_sub_epi16(_mm_xor_si128(x, sign), sign), flip);
        const __m128i b = _mm_shufflehi_epi16(_mm_shufflelo_epi16(a, 0xB1), 0xB1); // the frame's other sample
        const __m128i m = _mm_max_epi16(a, b);
        const uint32_t zero_mask = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi16(m, zero_flipped)));
        const uint32_t audible_mask = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpgt_epi16(m, audible_flipped)));
        levels.nonzero += 4u - frames_in_mask(zero_mask);
        levels.audible += frames_in_mask(audible_mask);
        peak = _mm_max_epi16(peak, m);
    }
    alignas(16) int16_t lanes[8];
    _mm_store_si128(reinterpret_cast<__m128i *>(lanes), peak);
    for (const int16_t lane : lanes) {
        const uint32_t m = static_cast<uint16_t>(lane) ^ 0x8000u;
        levels.peak = m > levels.peak ? m : levels.peak;
    }
#endif
    for (; i < n; ++i)
        pcm_levels_frame(frames + 2 * i, audible_above, levels);
    return levels;
}
