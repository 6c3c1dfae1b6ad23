/*
 * Uploads textures of each colour mode and draws them the way a game does,
 * with no BIOS calls: two palettes, a 4-bit, an 8-bit and two 15-bit
 * textures sent through GP0, a sprite of each, then a smaller upload over
 * part of the 8-bit texture and a VRAM-to-VRAM copy of the first 15-bit
 * texture over the second, each followed by a sprite of what changed.
 *
 * What is where is described in ducktex.h; the result area receives only
 * the magic word and, last, the completion marker.
 */

#include <stdint.h>

#include "ducktex.h"
#include "guest_gpu.h"

static void setup_gpu(void)
{
    GP1 = 0x00000000u; /* reset */
    GP1 = 0x01000000u; /* reset the command buffer */
    GP1 = 0x08000001u; /* 320 x 240, NTSC, 15-bit, not interlaced */
    GP1 = 0x05000000u; /* display start at VRAM (0, 0) */
    GP1 = 0x03000000u; /* display on */

    gp0_command(0xE1000400u); /* drawing to the display area allowed, no dither */
    gp0_command(0xE2000000u); /* no texture window */
    gp0_command(0xE3000000u); /* drawing area from (0, 0) */
    gp0_command(0xE4000000u | 239u << 10 | 319u);
    gp0_command(0xE5000000u); /* no drawing offset */
    gp0_command(0xE6000000u); /* mask bit neither set nor checked */
}

/* A CPU-to-VRAM upload of w x h words, word (c, r) from word(c, r). */
static void upload(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint16_t (*word)(uint32_t, uint32_t, uint32_t),
                   uint32_t arg)
{
    gp0_command(0x01000000u); /* flush the texture cache */
    gp0_command(0xA0000000u);
    GP0 = xy((int)x, (int)y);
    GP0 = xy((int)w, (int)h);
    for (uint32_t r = 0; r < h; ++r)
        for (uint32_t c = 0; c < w; c += 2)
            GP0 = (uint32_t)word(c, r, arg) | (uint32_t)word(c + 1, r, arg) << 16;
}

static uint16_t clut4_word(uint32_t c, uint32_t r, uint32_t arg)
{
    (void)r;
    (void)arg;
    return DUCKTEX_CLUT4_WORD(c);
}

static uint16_t clut8_word(uint32_t c, uint32_t r, uint32_t arg)
{
    (void)r;
    (void)arg;
    return DUCKTEX_CLUT8_WORD(c);
}

static uint16_t texture_word(uint32_t c, uint32_t r, uint32_t t)
{
    return DUCKTEX_WORD(t, c, r);
}

static uint16_t patch_word(uint32_t c, uint32_t r, uint32_t arg)
{
    (void)arg;
    return DUCKTEX_PATCH_WORD(c, r);
}

/* Draw d: a raw-textured 32 x 32 sprite of the texture at VRAM column x of
   the top page row, in colour mode depth, with the palette at (clut_x,
   clut_y). */
static void draw(uint32_t d, uint32_t x, uint32_t depth, uint32_t clut_x, uint32_t clut_y)
{
    gp0_command(0xE1000400u | depth << 7 | x / 64);
    gp0_command(0x65808080u);
    GP0 = xy(DUCKTEX_SCREEN_X(d), DUCKTEX_SCREEN_Y);
    GP0 = (clut_y << 6 | clut_x / 16) << 16; /* u 0, v 0 */
    GP0 = xy(DUCKTEX_TEXELS, DUCKTEX_TEXELS);
}

int main(void)
{
    volatile uint32_t *result = (volatile uint32_t *)DUCKTEX_RESULT_ADDRESS;
    result[DUCKTEX_R_DONE] = 0;
    result[DUCKTEX_R_MAGIC] = DUCKTEX_MAGIC;

    setup_gpu();
    upload(DUCKTEX_CLUT4_X, DUCKTEX_CLUT4_Y, 16, 1, clut4_word, 0);
    upload(DUCKTEX_CLUT8_X, DUCKTEX_CLUT8_Y, 256, 1, clut8_word, 0);
    upload(DUCKTEX_T4_X, DUCKTEX_T4_Y, DUCKTEX_T4_W, DUCKTEX_TEXELS, texture_word, 0);
    upload(DUCKTEX_T8_X, DUCKTEX_T8_Y, DUCKTEX_T8_W, DUCKTEX_TEXELS, texture_word, 1);
    upload(DUCKTEX_T15_X, DUCKTEX_T15_Y, DUCKTEX_T15_W, DUCKTEX_TEXELS, texture_word, 2);
    upload(DUCKTEX_T15B_X, DUCKTEX_T15B_Y, DUCKTEX_T15B_W, DUCKTEX_TEXELS, texture_word, 3);

    draw(DUCKTEX_DRAW_T4, DUCKTEX_T4_X, 0, DUCKTEX_CLUT4_X, DUCKTEX_CLUT4_Y);
    draw(DUCKTEX_DRAW_T8, DUCKTEX_T8_X, 1, DUCKTEX_CLUT8_X, DUCKTEX_CLUT8_Y);
    draw(DUCKTEX_DRAW_T15, DUCKTEX_T15_X, 2, 0, 0);
    draw(DUCKTEX_DRAW_T15B, DUCKTEX_T15B_X, 2, 0, 0);

    upload(DUCKTEX_PATCH_X, DUCKTEX_PATCH_Y, DUCKTEX_PATCH_W, DUCKTEX_PATCH_H, patch_word, 0);
    draw(DUCKTEX_DRAW_T8_PATCHED, DUCKTEX_T8_X, 1, DUCKTEX_CLUT8_X, DUCKTEX_CLUT8_Y);

    gp0_command(0x80000000u);
    GP0 = xy(DUCKTEX_T15_X, DUCKTEX_T15_Y);
    GP0 = xy(DUCKTEX_T15B_X, DUCKTEX_T15B_Y);
    GP0 = xy(DUCKTEX_T15_W, DUCKTEX_TEXELS);
    draw(DUCKTEX_DRAW_T15B_COPIED, DUCKTEX_T15B_X, 2, 0, 0);

    result[DUCKTEX_R_DONE] = DUCKTEX_DONE;
    return 0;
}
