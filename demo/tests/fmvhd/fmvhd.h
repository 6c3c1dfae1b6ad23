/*
 * The HD movie test title's frames and result words, shared by the title
 * and the host test that makes its HD movie pack: FMVHD_FRAMES frames of
 * FMVHD_WIDTH x FMVHD_HEIGHT 24-bit pixels, each shown for FMVHD_HOLD
 * vertical blanks, over and over. A frame is bands of colour whose grey
 * ramps down the rows; fmvhd_grey gives it, red 12 above and blue 12 below.
 */
#ifndef VELMORANT_FMVHD_TITLE_H
#define VELMORANT_FMVHD_TITLE_H

#include <stdint.h>

#define FMVHD_RESULT_ADDRESS 0x801F0000u
#define FMVHD_READY 0x600DF11Du
#define FMVHD_R_READY 0 /* FMVHD_READY once the first frame shows */
#define FMVHD_R_FRAME 1 /* the frame on screen */
#define FMVHD_R_SHOWN 2 /* frames shown so far */

#define FMVHD_FRAMES 4u
#define FMVHD_HOLD 20u
#define FMVHD_WIDTH 320u
#define FMVHD_HEIGHT 240u

static inline uint32_t fmvhd_grey(uint32_t frame, uint32_t x, uint32_t y)
{
    return 20u + (frame * 37u + (x / 40u) * 23u) % 100u + (y >> 1);
}

static inline uint32_t fmvhd_red(uint32_t grey)
{
    return grey + 12u > 255u ? 255u : grey + 12u;
}

static inline uint32_t fmvhd_blue(uint32_t grey)
{
    return grey < 12u ? 0u : grey - 12u;
}

#endif
