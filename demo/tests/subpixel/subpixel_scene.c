/*
 * The scene of the subpixel programs (subpixel.h) with no BIOS calls: a
 * step loads its three vertices into the GTE, projects them with RTPT and
 * builds a GP0 triangle packet from the screen words, two stored by SWC2
 * and the third moved through a general register (MFC2, then a plain
 * store), and sends the packet to the GPU by DMA channel 2 in linked-list
 * mode, so that the GPU reads its vertex words from guest memory.
 */
#include <stdint.h>

#include "guest_gpu.h"
#include "guest_gte.h"
#include "subpixel.h"
#include "subpixel_scene.h"

#define CTC2(value, reg) __asm__ volatile("ctc2 %0, $" #reg "\n\tnop" : : "r"(value))
#define MTC2(value, reg) __asm__ volatile("mtc2 %0, $" #reg "\n\tnop" : : "r"(value))
#define MFC2(reg) ({ uint32_t v_; __asm__ volatile("mfc2 %0, $" #reg "\n\tnop" : "=r"(v_)); v_; })
#define SWC2(reg, ptr) __asm__ volatile("swc2 $" #reg ", 0(%0)" : : "r"(ptr) : "memory")
#define COP2(word) __asm__ volatile("nop\n\tnop\n\tcop2 " #word)

uint32_t subpixel_packet[1 + 4];

static void setup_gpu(void)
{
    GP1 = 0x00000000u; /* reset */
    GP1 = 0x01000000u; /* reset the command buffer */
    GP1 = 0x08000001u; /* 320 x 240, NTSC, 15-bit */
    GP1 = 0x05000000u; /* display start at VRAM (0, 0) */
    GP1 = 0x03000000u; /* display on */
    GP1 = 0x04000002u; /* DMA direction: CPU to GP0 */
    gp0_command(0xE1000400u);
    gp0_command(0xE3000000u);                     /* area from (0, 0) */
    gp0_command(0xE4000000u | 239u << 10 | 319u); /* to (319, 239) */
    gp0_command(0xE5000000u);                     /* no drawing offset */
}

static void setup_gte(void)
{
    gte_mark_usable();
    CTC2(0x00001000u, 0); /* R11 = 1.0, R12 = 0 */
    CTC2(0x00000000u, 1); /* R13, R21 */
    CTC2(0x00001000u, 2); /* R22 = 1.0, R23 = 0 */
    CTC2(0x00000000u, 3); /* R31, R32 */
    CTC2(0x00001000u, 4); /* R33 = 1.0 */
    CTC2(0u, 5);          /* TRX */
    CTC2(0u, 6);          /* TRY */
    CTC2((uint32_t)SUBPIXEL_TZ, 7);
    CTC2((uint32_t)SUBPIXEL_OFX << 16, 24);
    CTC2((uint32_t)SUBPIXEL_OFY << 16, 25);
    CTC2((uint32_t)SUBPIXEL_H, 26);
}

void __attribute__((noinline)) subpixel_project_step(int s)
{
    MTC2(xy(subpixel_vx(s, 0), subpixel_vy(s, 0)), 0);
    MTC2(0u, 1);
    MTC2(xy(subpixel_vx(s, 1), subpixel_vy(s, 1)), 2);
    MTC2(0u, 3);
    MTC2(xy(subpixel_vx(s, 2), subpixel_vy(s, 2)), 4);
    MTC2(0u, 5);
    COP2(0x0280030); /* RTPT */
    SWC2(12, &subpixel_packet[2]);
    SWC2(13, &subpixel_packet[3]);
    const uint32_t third = MFC2(14);
    subpixel_packet[4] = third;
}

uint32_t subpixel_draw_packet(void)
{
    subpixel_packet[0] = 4u << 24 | 0x00FFFFFFu; /* four words, end of list */
    subpixel_packet[1] = 0x20000000u | SUBPIXEL_RGB;
    BARRIER();
    DMA_MADR(2) = (uint32_t)subpixel_packet & 0x00FFFFFFu;
    DMA_BCR(2) = 0;
    DMA_CHCR(2) = 0x01000401u; /* linked list, from RAM, start */
    const uint32_t timeout = wait_channel(2);
    BARRIER();
    return timeout;
}

void subpixel_start(void)
{
    DPCR = DPCR | 0x00000800u; /* channel 2 enabled */
    setup_gpu();
    setup_gte();
}
