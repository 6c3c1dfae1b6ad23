/*
 * The subpixel scene as a title the BIOS boots from its disc: the triangle
 * moves a step every SUBPIXEL_TITLE_HOLD frames, each frame cleared to black
 * and paced by the vertical blank, which it polls with interrupts masked
 * (subpixel.h says which step a frame shows).
 */
#include <stdint.h>

#include "guest_gpu.h"
#include "subpixel.h"
#include "subpixel_scene.h"

#define I_STAT IO(0x1F801070u)
#define I_MASK IO(0x1F801074u)
#define IRQ_VBLANK 1u

static void clear_screen(void)
{
    gp0_command(0x02000000u); /* fill with black */
    gp0_command(xy(0, 0));
    gp0_command(xy(320, 240));
}

static void wait_vblank(void)
{
    I_STAT = ~IRQ_VBLANK;
    while (!(I_STAT & IRQ_VBLANK))
        ;
}

int main(void)
{
    volatile uint32_t *result = (volatile uint32_t *)SUBPIXEL_RESULT_ADDRESS;
    I_MASK = 0;
    subpixel_start();
    result[SUBPIXEL_R_PACKET] = (uint32_t)subpixel_packet;
    result[SUBPIXEL_R_TIMEOUTS] = 0;
    for (uint32_t frame = 1;; ++frame) {
        result[SUBPIXEL_T_BEGIN] = frame;
        BARRIER();
        clear_screen();
        subpixel_project_step((int)((frame / SUBPIXEL_TITLE_HOLD) % SUBPIXEL_STEPS));
        result[SUBPIXEL_R_TIMEOUTS] += subpixel_draw_packet();
        result[SUBPIXEL_T_END] = frame;
        wait_vblank();
    }
}
