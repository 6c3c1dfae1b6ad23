/*
 * The textures ducktex.c uploads, draws, overwrites and copies, and the
 * layout of its result area. Shared with the host test that follows the run
 * with a texture pack, so that the two agree on where everything is and on
 * the words each texture holds; what the pack should make of them is worked
 * out by the test on its own.
 *
 * Positions are VRAM words and rows. Each texture is 32 x 32 texels at the
 * left edge of its own texture page, in the top page row; the 15-bit pages
 * (256 words wide) end within VRAM.
 */
#ifndef VELMORANT_DUCKTEX_H
#define VELMORANT_DUCKTEX_H

/* ---- Result area ---- */
#define DUCKTEX_RESULT_ADDRESS 0x801F0000u
#define DUCKTEX_MAGIC 0x4455434Bu /* "DUCK" read as a big-endian number */
#define DUCKTEX_DONE 0x600DC0DEu
#define DUCKTEX_R_MAGIC 0
#define DUCKTEX_R_DONE 1 /* written last */

/* ---- Palettes ---- */
#define DUCKTEX_CLUT4_X 0
#define DUCKTEX_CLUT4_Y 480
#define DUCKTEX_CLUT8_X 0
#define DUCKTEX_CLUT8_Y 481
/* Entry i of each palette; never 0 (transparent). */
#define DUCKTEX_CLUT4_WORD(i) ((uint16_t)(0x0421u * ((i) + 1u)))
#define DUCKTEX_CLUT8_WORD(i) ((uint16_t)(0x1000u + (i) * 37u))

/* ---- Textures ---- */
#define DUCKTEX_TEXELS 32 /* a side, in texels */

/* 4-bit: 8 words a row, four texels in each. */
#define DUCKTEX_T4_X 640
#define DUCKTEX_T4_Y 0
#define DUCKTEX_T4_W 8
/* 8-bit: 16 words a row, two texels in each. */
#define DUCKTEX_T8_X 704
#define DUCKTEX_T8_Y 0
#define DUCKTEX_T8_W 16
/* 15-bit, the copy's source: 32 words a row. */
#define DUCKTEX_T15_X 256
#define DUCKTEX_T15_Y 0
#define DUCKTEX_T15_W 32
/* 15-bit, later overwritten by the copy of the one above. */
#define DUCKTEX_T15B_X 768
#define DUCKTEX_T15B_Y 0
#define DUCKTEX_T15B_W 32

/* Word (x, y) of texture t (0 4-bit, 1 8-bit, 2 and 3 15-bit). */
#define DUCKTEX_WORD(t, x, y) ((uint16_t)(((t) * 0x2F1Bu + (y) * 0x0131u + (x) * 0x0A07u + 0x0101u) & 0x7FFFu))

/* The later upload over the middle of the 8-bit texture. */
#define DUCKTEX_PATCH_X (DUCKTEX_T8_X + 4)
#define DUCKTEX_PATCH_Y (DUCKTEX_T8_Y + 8)
#define DUCKTEX_PATCH_W 8
#define DUCKTEX_PATCH_H 8
#define DUCKTEX_PATCH_WORD(x, y) ((uint16_t)(0x7000u + (y) * 8u + (x)))

/* ---- Draws, in order: each a 32 x 32 sprite of a whole texture ---- */
#define DUCKTEX_DRAW_T4 0
#define DUCKTEX_DRAW_T8 1
#define DUCKTEX_DRAW_T15 2
#define DUCKTEX_DRAW_T15B 3
#define DUCKTEX_DRAW_T8_PATCHED 4 /* after the patch */
#define DUCKTEX_DRAW_T15B_COPIED 5 /* after the copy */
#define DUCKTEX_DRAWS 6
/* Where draw d lands on screen. */
#define DUCKTEX_SCREEN_X(d) (8 + 40 * (d))
#define DUCKTEX_SCREEN_Y 16

#endif
