/* A title the BIOS boots from its disc that leaves its vertical blank to the
 * kernel: the kernel delivers the vertical blank's event to a handler of
 * the title's, which counts it, and the title's frame loop waits for the
 * count to move (vblank.h). */
#include <stdint.h>

#include "kernel_calls.h"
#include "vblank.h"

#define IO32(a) (*(volatile uint32_t *)(a))
#define I_STAT 0x1F801070u
#define I_MASK 0x1F801074u
#define IRQ_VBLANK 1u


static volatile uint32_t *const result = (volatile uint32_t *)VB_RESULT_ADDRESS;

static void vblank_handler(void)
{
    result[VB_R_HANDLED] = result[VB_R_HANDLED] + 1;
}

int main(void)
{
    result[VB_R_HANDLED] = 0;
    result[VB_R_FRAMES] = 0;
    k_EnterCriticalSection();
    k_EnableEvent(k_OpenEvent(EV_CLASS_VBLANK, EV_DESC_INT, EV_MODE_CALL, vblank_handler));
    IO32(I_STAT) = ~IRQ_VBLANK;
    IO32(I_MASK) = IRQ_VBLANK;
    k_ExitCriticalSection();
    result[VB_R_READY] = VB_READY;
    for (;;) {
        const uint32_t seen = result[VB_R_HANDLED];
        while (result[VB_R_HANDLED] == seen)
            ;
        result[VB_R_FRAMES] = result[VB_R_FRAMES] + 1;
    }
}
