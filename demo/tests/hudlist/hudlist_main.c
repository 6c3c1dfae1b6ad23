/*
 * The HUD-list test program: draws its frame once (hudlist.c), then leaves
 * the channel's timeout flag and, last, the completion marker in the result
 * area.
 */

#include <stdint.h>

#include "hudlist.h"

int main(void)
{
    volatile uint32_t *result = (volatile uint32_t *)HL_RESULT_ADDRESS;
    result[HL_R_DONE] = 0;
    hudlist_setup_gpu();
    result[HL_R_TIMEOUTS] = hudlist_draw_frame(result);
    result[HL_R_DONE] = HL_DONE;
    return 0;
}
