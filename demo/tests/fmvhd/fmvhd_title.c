/* A title the BIOS boots from its disc that plays a movie the way a game
 * shows decoded frames: the display in 24-bit mode, each frame written into
 * VRAM by the CPU beside the one on screen and then shown, held for a few
 * vertical blanks, the frames over and over (fmvhd.h). */
#include <stdint.h>

#include "kernel_calls.h"
#include "fmvhd.h"

#define IO32(a) (*(volatile uint32_t *)(a))
#define GP0 IO32(0x1F801810u)
#define GP1 IO32(0x1F801814u)
#define I_STAT 0x1F801070u
#define I_MASK 0x1F801074u
#define IRQ_VBLANK 1u


static volatile uint32_t *const result = (volatile uint32_t *)FMVHD_RESULT_ADDRESS;
static volatile uint32_t vblanks;

static void vblank_handler(void)
{
    vblanks = vblanks + 1;
}

static void wait_vblanks(uint32_t n)
{
    const uint32_t until = vblanks + n;
    while (vblanks != until)
        ;
}

static void set_up_display(void)
{
    GP1 = 0x00000000u;                                     /* reset */
    GP1 = 0x08000011u;                                     /* 320x240, NTSC, 24-bit */
    GP1 = 0x06000000u | (0x260u + 320 * 8) << 12 | 0x260u; /* horizontal range */
    GP1 = 0x07000000u | (16u + 240) << 10 | 16u;           /* vertical range */
    GP1 = 0x03000000u;                                     /* display on */
}

/* One byte after another into 32-bit words for the GPU's data port. */
static uint32_t pending, pending_bytes;

static void put_byte(uint32_t b)
{
    pending |= b << (8 * pending_bytes);
    if (++pending_bytes == 4) {
        GP0 = pending;
        pending = 0;
        pending_bytes = 0;
    }
}

/* Frame into the VRAM rows from top: 320 pixels of 3 bytes a row, 480
   halfwords. */
static void upload(uint32_t frame, uint32_t top)
{
    GP0 = 0xA0000000u;
    GP0 = top << 16;
    GP0 = FMVHD_HEIGHT << 16 | (FMVHD_WIDTH * 3u / 2u);
    for (uint32_t y = 0; y < FMVHD_HEIGHT; ++y)
        for (uint32_t x = 0; x < FMVHD_WIDTH; ++x) {
            const uint32_t grey = fmvhd_grey(frame, x, y);
            put_byte(fmvhd_red(grey));
            put_byte(grey);
            put_byte(fmvhd_blue(grey));
        }
}

int main(void)
{
    result[FMVHD_R_READY] = 0;
    result[FMVHD_R_SHOWN] = 0;
    k_EnterCriticalSection();
    k_EnableEvent(k_OpenEvent(EV_CLASS_VBLANK, EV_DESC_INT, EV_MODE_CALL, vblank_handler));
    IO32(I_STAT) = ~IRQ_VBLANK;
    IO32(I_MASK) = IRQ_VBLANK;
    k_ExitCriticalSection();
    set_up_display();
    for (uint32_t n = 0;; ++n) {
        const uint32_t frame = n % FMVHD_FRAMES, top = (n & 1u) * 256u;
        upload(frame, top);
        wait_vblanks(1);
        GP1 = 0x05000000u | top << 10; /* show it */
        result[FMVHD_R_FRAME] = frame;
        result[FMVHD_R_SHOWN] = n + 1;
        result[FMVHD_R_READY] = FMVHD_READY;
        wait_vblanks(FMVHD_HOLD);
    }
}
