/* The widescreen test program as a title the BIOS boots from its disc: at
 * each vertical blank it draws the frame the scene word names, the title
 * screen until a test writes another (widescreen.h). Interrupts stay
 * masked: the wait polls the vertical blank's interrupt flag. */
#include <stdint.h>

#include "widescreen.h"

#define I_STAT (*(volatile uint32_t *)0x1F801070u)
#define I_MASK (*(volatile uint32_t *)0x1F801074u)
#define IRQ_VBLANK 1u

int main(void)
{
    volatile uint32_t *scene = (volatile uint32_t *)WS_SCENE_ADDRESS;
    *scene = WS_FRAME_TITLE;
    I_MASK = 0;
    for (;;) {
        I_STAT = ~IRQ_VBLANK; /* acknowledge the last one */
        while (!(I_STAT & IRQ_VBLANK))
            ;
        widescreen_frame((int)*scene);
    }
}
