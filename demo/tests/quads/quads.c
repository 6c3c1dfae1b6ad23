/*
 * Draws QUADS_COUNT Gouraud-shaded quadrilaterals (GP0 command 0x38) with no
 * BIOS calls: the GPU set up through GP1 and the drawing environment, then
 * each quad's eight words written to GP0. The last one is not a rectangle.
 * The result area (quads.h) receives the number of quads drawn and, last,
 * the completion marker.
 */

#include <stdint.h>

#include "guest_gpu.h"
#include "quads.h"

static void setup_gpu(void)
{
    GP1 = 0x00000000u; /* reset */
    GP1 = 0x08000001u; /* 320 x 240, NTSC, 15-bit */
    GP1 = 0x05000000u; /* display start at VRAM (0, 0) */
    GP1 = 0x03000000u; /* display on */
    gp0_command(0xE1000400u);
    gp0_command(0xE3000000u);                           /* area from (0, 0) */
    gp0_command(0xE4000000u | 239u << 10 | 319u);       /* to (319, 239) */
    gp0_command(0xE5000000u | (uint32_t)QUADS_OFFSET_Y << 11 | (uint32_t)QUADS_OFFSET_X);
}

static void draw_quad(int q)
{
    gp0_command(0x38000000u | QUADS_RGB(q, 0));
    GP0 = xy(QUADS_X(q, 0), QUADS_Y(q, 0));
    for (int k = 1; k < 4; ++k) {
        GP0 = QUADS_RGB(q, k);
        GP0 = xy(QUADS_X(q, k), QUADS_Y(q, k));
    }
}

int main(void)
{
    volatile uint32_t *result = (volatile uint32_t *)QUADS_RESULT_ADDRESS;
    result[QUADS_R_DONE] = 0;
    setup_gpu();
    for (int q = 0; q < QUADS_COUNT; ++q) {
        draw_quad(q);
        result[QUADS_R_DRAWN] = (uint32_t)(q + 1);
    }
    result[QUADS_R_DONE] = QUADS_DONE;
    return 0;
}
