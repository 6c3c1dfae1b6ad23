/*
 * The HUD-list frame as a title the BIOS boots from its disc: drawn again
 * after every vertical blank, so that the picture a presenter shows is
 * always one drawn whole in the widescreen mode of the moment. The result
 * area gets the frames drawn, any channel timeout and the completion
 * marker after the first frame. Asked for the stale frame (hudlist.h), it
 * draws that with the disc's first sector landing on the HUD while the
 * table is sent, answers and keeps that picture. The vertical blank and
 * the drive are polled in the interrupt controller with every interrupt
 * masked, so no BIOS handler takes them first.
 */

#include <stdint.h>

#include "guest_cd.h"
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

/* Channel 3 takes `words` words of the drive's sector to RAM, backwards
   from `top`. */
static void land_from_disc(volatile uint32_t *top, uint32_t words)
{
    DMA_MADR(3) = (uint32_t)top & 0x1FFFFFFFu;
    DMA_BCR(3) = 0x00010000u | words;
    DMA_CHCR(3) = 0x11000002u; /* to RAM, backwards, start */
}

/* The disc's first sector (the system area, zeros) read into the drive's
   buffer and taken by the stale frame's transfer; 1 on any failure. */
static uint32_t draw_stale_frame(volatile uint32_t *result)
{
    DPCR |= 0x00008000u; /* channel 3 on */
    if (cd_start_reading(0) || cd_next_irq() != IRQ_DATA_READY)
        return 1;
    cd_select_index(0);
    CD_REG8(CD_PORT3) = CD_REQUEST_DATA;
    uint32_t failed = hudlist_draw_stale_frame(result, land_from_disc);
    failed |= wait_channel(3);
    cd_select_index(0);
    CD_REG8(CD_PORT3) = 0;
    cd_acknowledge();
    cd_stop_reading();
    return failed;
}

int main(void)
{
    volatile uint32_t *result = (volatile uint32_t *)HL_RESULT_ADDRESS;
    I_MASK = 0;
    result[HL_R_STALE] = 0;
    hudlist_setup_gpu();
    for (uint32_t frames = 1;; ++frames) {
        if (result[HL_R_STALE] == HL_STALE_ASK) {
            result[HL_R_STALE] = draw_stale_frame(result) ? HL_STALE_FAILED : HL_STALE_DRAWN;
            for (;;)
                wait_vblank();
        }
        result[HL_R_TIMEOUTS] |= hudlist_draw_frame(result);
        result[HL_R_FRAMES] = frames;
        result[HL_R_DONE] = HL_DONE;
        wait_vblank();
    }
}
