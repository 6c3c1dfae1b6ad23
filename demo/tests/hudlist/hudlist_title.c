/*
 * The HUD-list frame as a title the BIOS boots from its disc: drawn again
 * after every vertical blank, so that the picture a presenter shows is
 * always one drawn whole in the widescreen mode of the moment. The result
 * area gets the frames drawn, any channel timeout and the completion
 * marker after the first frame. The vertical blank is polled in the
 * interrupt controller with every interrupt masked, so no BIOS handler
 * takes it first.
 */

#include <stdint.h>

#include "guest_gpu.h"
#include "hudlist.h"

#define I_STAT IO(0x1F801070u)
#define I_MASK IO(0x1F801074u)
#define IRQ_VBLANK 1u

static void wait_vblank(void)
{
    I_STAT = ~IRQ_VBLANK;
    while (!(I_STAT & IRQ_VBLANK))
        ;
}

int main(void)
{
    volatile uint32_t *result = (volatile uint32_t *)HL_RESULT_ADDRESS;
    I_MASK = 0;
    hudlist_setup_gpu();
    for (uint32_t frames = 1;; ++frames) {
        result[HL_R_TIMEOUTS] |= hudlist_draw_frame(result);
        result[HL_R_FRAMES] = frames;
        result[HL_R_DONE] = HL_DONE;
        wait_vblank();
    }
}
