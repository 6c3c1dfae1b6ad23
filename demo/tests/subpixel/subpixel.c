/*
 * Draws the subpixel scene's steps one after another (subpixel_scene.c) and
 * leaves its result words, with no BIOS calls.
 */
#include <stdint.h>

#include "subpixel.h"
#include "subpixel_scene.h"

int main(void)
{
    volatile uint32_t *result = (volatile uint32_t *)SUBPIXEL_RESULT_ADDRESS;
    result[SUBPIXEL_R_DONE] = 0;
    result[SUBPIXEL_R_DRAWN] = 0;
    result[SUBPIXEL_R_TIMEOUTS] = 0;
    result[SUBPIXEL_R_PACKET] = (uint32_t)subpixel_packet;
    subpixel_start();
    for (int s = 0; s < SUBPIXEL_STEPS; ++s) {
        subpixel_project_step(s);
        result[SUBPIXEL_R_TIMEOUTS] += subpixel_draw_packet();
        result[SUBPIXEL_R_DRAWN] = (uint32_t)s + 1;
    }
    result[SUBPIXEL_R_DONE] = SUBPIXEL_DONE;
    return 0;
}
