/*
 * What mdecport.c feeds the MDEC and where it leaves what it read back.
 * Shared with the host test, which builds the same streams with the same
 * generator and works out on its own what the decoder should give.
 */
#ifndef VELMORANT_MDECPORT_H
#define VELMORANT_MDECPORT_H

#include <stdint.h>

/* ---- Result area ---- */
#define MDECPORT_RESULT_ADDRESS 0x801F0000u
#define MDECPORT_MAGIC 0x4D444543u /* "MDEC" read as a big-endian number */
#define MDECPORT_DONE 0x600DC0DEu

/* Word indexes. */
#define MDECPORT_R_MAGIC 0
#define MDECPORT_R_DONE 1      /* written last */
#define MDECPORT_R_TIMEOUTS 2  /* bit 0 the 15-bit frame's last wait, 1 the 24-bit one, 2 DMA, 3 monochrome DMA */
#define MDECPORT_R_STEP_LOG 16 /* per word of the stepped decode: the status after it, then the words read */
#define MDECPORT_R_STEP_OUT (MDECPORT_R_STEP_LOG + 2 * MDECPORT_STEP_MAX_WORDS)
#define MDECPORT_R_FRAME15 (MDECPORT_R_STEP_OUT + MDECPORT_STEP_MACROBLOCKS * 128)
#define MDECPORT_R_FRAME24 (MDECPORT_R_FRAME15 + MDECPORT_FRAME_MACROBLOCKS * 128)
#define MDECPORT_R_DMA15 (MDECPORT_R_FRAME24 + MDECPORT_FRAME_MACROBLOCKS * 192)
#define MDECPORT_R_MONO8 (MDECPORT_R_DMA15 + MDECPORT_FRAME_MACROBLOCKS * 128)
#define MDECPORT_R_END (MDECPORT_R_MONO8 + MDECPORT_MONO_BLOCKS * 16)

/* ---- The decodes ---- */
#define MDECPORT_STEP_MACROBLOCKS 2 /* 15-bit, word by word, the status logged after each word */
#define MDECPORT_STEP_MAX_WORDS 160
#define MDECPORT_FRAME_MACROBLOCKS 4 /* a 32 x 32 frame, read through the data port at 15 and 24 bits, and by DMA */
#define MDECPORT_MONO_BLOCKS 4       /* 8-bit, by DMA */
#define MDECPORT_MAX_HALFWORDS 2048
#define MDECPORT_STEP_SEED 0x1234u
#define MDECPORT_FRAME_SEED 0x5EEDu
#define MDECPORT_MONO_SEED 0xB10Cu

/* The luma quantisation table (zigzag order); chroma is each entry + 3. */
static const uint8_t mdecport_quant[64] = {
    2,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37, 19, 22, 26, 27, 29, 34,
    34, 38, 22, 22, 26, 27, 29, 34, 37, 40, 22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32,
    35, 40, 48, 58, 26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83,
};

/* The IDCT matrix games upload: entry [f][x] = 32768 a(f) cos((2x + 1) f pi / 16). */
static const int16_t mdecport_scale[64] = {
    23170, 23170,  23170,  23170,  23170,  23170,  23170,  23170,  32138, 27246,  18205,  6393,   -6393,
    -18205, -27246, -32138, 30274, 12540,  -12540, -30274, -30274, -12540, 12540,  30274,  27246,  -6393,
    -32138, -18205, 18205,  32138, 6393,   -27246, 23170,  -23170, -23170, 23170,  23170,  -23170, -23170,
    23170,  18205,  -32138, 6393,  27246,  -27246, -6393,  32138,  -18205, 12540,  -30274, 30274,  -12540,
    -12540, 30274,  -30274, 12540, 6393,   -18205, 27246,  -32138, 32138,  -27246, 18205,  -6393,
};

/*
 * `blocks` run-length coded blocks into out[]: each a DC term, a few AC
 * terms that stay below coefficient 63, the end code, and 0xFE00 padding
 * to a whole word, so that every block's data ends with a word. Returns the
 * halfwords written (even).
 */
static inline uint32_t mdecport_stream(uint16_t *out, uint32_t seed, uint32_t blocks)
{
    uint32_t x = seed, n = 0;
    for (uint32_t b = 0; b < blocks; ++b) {
        x = x * 1103515245u + 12345u;
        out[n++] = (uint16_t)((1u + ((x >> 16) & 15u)) << 10 | ((x >> 4) & 0x3FFu));
        x = x * 1103515245u + 12345u;
        uint32_t terms = (x >> 16) & 15u, k = 0;
        while (terms--) {
            x = x * 1103515245u + 12345u;
            const uint32_t run = (x >> 20) & 3u;
            if (k + run + 1u > 62u)
                break;
            k += run + 1u;
            out[n++] = (uint16_t)(run << 10 | ((((x >> 8) & 0xFFu) - 128u) & 0x3FFu));
        }
        out[n++] = 0xFE00u;
        if (n & 1u)
            out[n++] = 0xFE00u;
    }
    return n;
}

#endif
