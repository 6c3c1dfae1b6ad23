/*
 * Draws a small scene the way a game does it, with no BIOS calls: the GPU
 * set up through GP1 and a few GP0 environment words, an ordering table
 * cleared by DMA channel 6, primitives linked into it, and the table sent to
 * the GPU by DMA channel 2 in linked-list mode.
 *
 * The result area (dmadraw.h) receives the cleared table as channel 6 left it
 * (before anything is linked in), the channel registers after each wait and,
 * last, the completion marker. The scene itself is described in dmadraw.h.
 */

#include <stdint.h>

#include "dmadraw.h"
#include "guest_gpu.h"

static uint32_t ot[DMADRAW_OT_ENTRIES];

/* Each packet: the link word, then the GP0 words. */
static uint32_t fill_packet[1 + 3];
static uint32_t upload_packet[1 + 3 + DMADRAW_TEX_W * DMADRAW_TEX_H / 2];
static uint32_t mode_packet[1 + 2];
static uint32_t tri_a_packet[1 + 4];
static uint32_t tri_b_packet[1 + 4];
static uint32_t gouraud_packet[1 + 6];
static uint32_t rect_packet[1 + 3];
static uint32_t clipped_packet[1 + 3];
static uint32_t texrect_packet[1 + 4];

static uint32_t low24(const volatile void *p)
{
    return (uint32_t)p & 0x00FFFFFFu;
}

/* Puts a packet of `words` GP0 words at the head of table entry `slot`: it is
   sent after whatever the entries above it hold, and before what was linked
   into the same entry earlier. */
static void __attribute__((noinline)) link_packet(uint32_t slot, uint32_t *packet, uint32_t words)
{
    packet[0] = words << 24 | (ot[slot] & 0x00FFFFFFu);
    ot[slot] = (ot[slot] & 0xFF000000u) | low24(packet);
}

static void setup_gpu(void)
{
    GP1 = 0x00000000u; /* reset */
    GP1 = 0x01000000u; /* reset the command buffer */
    GP1 = 0x08000001u; /* 320 x 240, NTSC, 15-bit, not interlaced */
    GP1 = 0x05000000u; /* display start at VRAM (0, 0) */
    GP1 = 0x06C60260u; /* horizontal display range */
    GP1 = 0x07042018u; /* vertical display range */
    GP1 = 0x03000000u; /* display on */
    GP1 = 0x04000002u; /* DMA direction: CPU to GP0 */

    gp0_command(0xE1000400u); /* drawing to the display area allowed, no dither */
    gp0_command(0xE2000000u); /* no texture window */
    gp0_command(0xE3000000u | (uint32_t)DMADRAW_AREA_TOP << 10 | (uint32_t)DMADRAW_AREA_LEFT);
    gp0_command(0xE4000000u | (uint32_t)DMADRAW_AREA_BOTTOM << 10 | (uint32_t)DMADRAW_AREA_RIGHT);
    gp0_command(0xE5000000u | ((uint32_t)DMADRAW_OFFSET_Y & 0x7FFu) << 11 | ((uint32_t)DMADRAW_OFFSET_X & 0x7FFu));
    gp0_command(0xE6000000u); /* mask bit neither set nor checked */
}

static void build_packets(void)
{
    fill_packet[1] = 0x02000000u | DMADRAW_FILL_RGB;
    fill_packet[2] = xy(0, 0);
    fill_packet[3] = xy(DMADRAW_SCREEN_W, DMADRAW_SCREEN_H);

    upload_packet[1] = 0xA0000000u;
    upload_packet[2] = xy(DMADRAW_TEX_X, DMADRAW_TEX_Y);
    upload_packet[3] = xy(DMADRAW_TEX_W, DMADRAW_TEX_H);
    for (uint32_t v = 0; v < DMADRAW_TEX_H; ++v)
        for (uint32_t u = 0; u < DMADRAW_TEX_W; u += 2)
            upload_packet[4 + (v * DMADRAW_TEX_W + u) / 2] =
                (uint32_t)DMADRAW_TEXEL(u, v) | (uint32_t)DMADRAW_TEXEL(u + 1, v) << 16;

    /* Flush the texture cache, then texture page 8 (x 512), 15-bit texels. */
    mode_packet[1] = 0x01000000u;
    mode_packet[2] = 0xE1000400u | 2u << 7 | (DMADRAW_TEX_X / 64) | (DMADRAW_TEX_Y / 256) << 4;

    tri_a_packet[1] = 0x20000000u | DMADRAW_TRI_A_RGB;
    tri_a_packet[2] = xy(DMADRAW_TRI_A_X0, DMADRAW_TRI_A_Y0);
    tri_a_packet[3] = xy(DMADRAW_TRI_A_X1, DMADRAW_TRI_A_Y1);
    tri_a_packet[4] = xy(DMADRAW_TRI_A_X2, DMADRAW_TRI_A_Y2);

    tri_b_packet[1] = 0x20000000u | DMADRAW_TRI_B_RGB;
    tri_b_packet[2] = xy(DMADRAW_TRI_B_X0, DMADRAW_TRI_B_Y0);
    tri_b_packet[3] = xy(DMADRAW_TRI_B_X1, DMADRAW_TRI_B_Y1);
    tri_b_packet[4] = xy(DMADRAW_TRI_B_X2, DMADRAW_TRI_B_Y2);

    gouraud_packet[1] = 0x30000000u | DMADRAW_GOURAUD_C0;
    gouraud_packet[2] = xy(DMADRAW_GOURAUD_X0, DMADRAW_GOURAUD_Y0);
    gouraud_packet[3] = DMADRAW_GOURAUD_C1;
    gouraud_packet[4] = xy(DMADRAW_GOURAUD_X1, DMADRAW_GOURAUD_Y1);
    gouraud_packet[5] = DMADRAW_GOURAUD_C2;
    gouraud_packet[6] = xy(DMADRAW_GOURAUD_X2, DMADRAW_GOURAUD_Y2);

    rect_packet[1] = 0x60000000u | DMADRAW_RECT_RGB;
    rect_packet[2] = xy(DMADRAW_RECT_X, DMADRAW_RECT_Y);
    rect_packet[3] = xy(DMADRAW_RECT_W, DMADRAW_RECT_H);

    clipped_packet[1] = 0x60000000u | DMADRAW_CLIPPED_RGB;
    clipped_packet[2] = xy(DMADRAW_CLIPPED_X, DMADRAW_CLIPPED_Y);
    clipped_packet[3] = xy(DMADRAW_CLIPPED_W, DMADRAW_CLIPPED_H);

    /* Opaque, raw texture: the colour word is not used. */
    texrect_packet[1] = 0x65808080u;
    texrect_packet[2] = xy(DMADRAW_TEXRECT_X, DMADRAW_TEXRECT_Y);
    texrect_packet[3] = 0; /* CLUT (unused at 15 bits), v 0, u 0 */
    texrect_packet[4] = xy(DMADRAW_TEX_W, DMADRAW_TEX_H);
}

/* The table is sent from its last entry down: higher entries draw first. */
static void link_scene(void)
{
    link_packet(7, fill_packet, 3);
    link_packet(6, upload_packet, 3 + DMADRAW_TEX_W * DMADRAW_TEX_H / 2);
    link_packet(5, mode_packet, 2);
    link_packet(4, tri_a_packet, 4);
    link_packet(4, tri_b_packet, 4);
    link_packet(3, gouraud_packet, 6);
    link_packet(2, rect_packet, 3);
    link_packet(1, texrect_packet, 4);
    link_packet(1, clipped_packet, 3);
}

int main(void)
{
    volatile uint32_t *result = (volatile uint32_t *)DMADRAW_RESULT_ADDRESS;
    uint32_t timeouts = 0;

    result[DMADRAW_R_DONE] = 0;
    result[DMADRAW_R_MAGIC] = DMADRAW_MAGIC;

    setup_gpu();
    DPCR |= 0x08000800u; /* enable channels 6 and 2, priorities kept */

    /* Channel 6 writes the table from its last entry backwards, each entry
       pointing at the one below, entry 0 holding the end marker. */
    BARRIER();
    DMA_MADR(6) = (uint32_t)&ot[DMADRAW_OT_ENTRIES - 1];
    DMA_BCR(6) = DMADRAW_OT_ENTRIES;
    DMA_CHCR(6) = 0x11000002u;
    timeouts |= wait_channel(6);
    BARRIER();
    result[DMADRAW_R_CHCR6] = DMA_CHCR(6);
    result[DMADRAW_R_OT_BASE] = (uint32_t)&ot[0];
    result[DMADRAW_R_OT_COUNT] = DMADRAW_OT_ENTRIES;
    for (uint32_t i = 0; i < DMADRAW_OT_ENTRIES; ++i)
        result[DMADRAW_R_OT_COPY + i] = ot[i];

    build_packets();
    link_scene();

    /* Channel 2 follows the list from the table's last entry. */
    BARRIER();
    DMA_MADR(2) = (uint32_t)&ot[DMADRAW_OT_ENTRIES - 1];
    DMA_BCR(2) = 0;
    DMA_CHCR(2) = 0x01000401u;
    timeouts |= wait_channel(2) << 1;
    BARRIER();
    result[DMADRAW_R_CHCR2] = DMA_CHCR(2);
    result[DMADRAW_R_MADR2] = DMA_MADR(2);
    result[DMADRAW_R_TIMEOUTS] = timeouts;
    result[DMADRAW_R_GPUSTAT] = GPUSTAT;
    result[DMADRAW_R_DPCR] = DPCR;

    result[DMADRAW_R_DONE] = DMADRAW_DONE;
    return 0;
}
