/*
 * Draws one frame the way a game draws its HUD, with no BIOS calls: the
 * drawing area is set, an ordering table is linked by hand, a full-screen
 * backdrop quad goes on its back entry (its X halfwords stored by one SH,
 * whose address the result area receives with the values stored), world
 * triangles on the middle ones, the HUD panels and their text on the two
 * front-most entries (hudlist.h), and channel 2 sends the table to the GPU
 * in linked-list mode. hudlist_main.c draws it once, hudlist_title.c once a
 * frame and, asked, the stale frame (hudlist.h).
 */

#include <stdint.h>

#include "guest_gpu.h"
#include "hudlist.h"

static uint32_t ot[HL_OT_ENTRIES];
static uint32_t backdrop_packet[1 + 5];
static uint32_t world_packets[HL_WORLD_N][1 + 4];
static uint32_t pad_packet[1 + HL_PAD_WORDS];
/* The panels' quads and, on the stale frame, the NOP after the first-drawn
   one's, with the words the transfer lands before it right after. */
static struct {
    uint32_t panels[2][1 + 5 + 1];
    uint32_t landing[HL_STALE_WORDS - 1];
} hud;
#define NOP_WORD (hud.panels[1][6])
static uint32_t text_packets[2 * HL_TEXT_N][1 + 2];

static uint32_t low24(const volatile void *p)
{
    return (uint32_t)p & 0x00FFFFFFu;
}

/* The table: the front-most entry first, each entry linking to the one
   behind it, entry 0 ending the list; channel 2 starts at the front. So that
   the back is drawn first, the walk goes from entry 0 up: each entry links
   to the next higher one and the front-most ends the list. */
static void clear_table(void)
{
    for (uint32_t i = 0; i + 1 < HL_OT_ENTRIES; ++i)
        ot[i] = low24(&ot[i + 1]);
    ot[HL_OT_ENTRIES - 1] = 0x00FFFFFFu;
}

/* Puts a packet of `words` GP0 words right after entry `slot`. */
static void __attribute__((noinline)) link_packet(uint32_t slot, uint32_t *packet, uint32_t words)
{
    packet[0] = words << 24 | (ot[slot] & 0x00FFFFFFu);
    ot[slot] = (ot[slot] & 0xFF000000u) | low24(packet);
}

static void flat_quad(uint32_t *p, uint32_t colour, int x0, int y0, int x1, int y1)
{
    p[1] = 0x28000000u | colour;
    p[2] = xy(x0, y0);
    p[3] = xy(x1, y0);
    p[4] = xy(x0, y1);
    p[5] = xy(x1, y1);
}

/* Stores x as the halfword at `at` with the one SH whose address it
   returns: the backdrop site. */
static uint32_t __attribute__((noinline)) store_backdrop_x(volatile uint16_t *at, uint32_t x)
{
    uint32_t site;
    __asm__ volatile(".set push\n\t.set noreorder\n\tla %0, 1f\n1:\tsh %1, 0(%2)\n\t.set pop"
                     : "=&r"(site)
                     : "r"(x), "r"(at)
                     : "memory");
    return site;
}

/* The backdrop's corners: left X on the first and third vertex, right X on
   the second and fourth. */
static void place_backdrop(volatile uint32_t *result)
{
    uint32_t site = 0;
    for (int v = 0; v < 4; ++v)
        site = store_backdrop_x((volatile uint16_t *)&backdrop_packet[2 + v], v & 1 ? HL_WIDTH : 0);
    result[HL_R_SITE] = site;
    result[HL_R_LEFT] = (uint32_t)(int32_t)(int16_t)(backdrop_packet[2] & 0xFFFFu);
    result[HL_R_RIGHT] = (uint32_t)(int32_t)(int16_t)(backdrop_packet[3] & 0xFFFFu);
}

static void build_frame(volatile uint32_t *result, int stale)
{
    flat_quad(backdrop_packet, HL_BACKDROP, 0, 0, HL_WIDTH, HL_HEIGHT);
    place_backdrop(result);
    link_packet(0, backdrop_packet, 5);
    for (int i = 0; i < HL_WORLD_N; ++i) {
        uint32_t *p = world_packets[i];
        const int x = HL_WORLD_X0 + HL_WORLD_DX * i;
        p[1] = 0x20000000u | HL_WORLD;
        p[2] = xy(x, HL_WORLD_BASE);
        p[3] = xy(x + HL_WORLD_W, HL_WORLD_BASE);
        p[4] = xy(x + HL_WORLD_W / 2, HL_WORLD_TOP);
        link_packet(2 + (uint32_t)i, p, 4);
    }
    if (stale) {
        for (int i = 1; i <= HL_PAD_WORDS; ++i)
            pad_packet[i] = 0;
        link_packet(1, pad_packet, HL_PAD_WORDS);
        NOP_WORD = 1;
    }
    const int panel_x[2] = {HL_LEFT_X, HL_RIGHT_X};
    for (int s = 0; s < 2; ++s) {
        flat_quad(hud.panels[s], HL_PANEL, panel_x[s], HL_PANEL_Y, panel_x[s] + HL_PANEL_W,
                  HL_PANEL_Y + HL_PANEL_H);
        link_packet(6, hud.panels[s], stale && s == 1 ? 6 : 5);
        for (int t = 0; t < HL_TEXT_N; ++t) {
            uint32_t *p = text_packets[s * HL_TEXT_N + t];
            p[1] = 0x70000000u | HL_TEXT;
            p[2] = xy(HL_TEXT_X0(panel_x[s]) + HL_TEXT_DX * t, HL_TEXT_Y);
            link_packet(7, p, 2);
        }
    }
}

void hudlist_setup_gpu(void)
{
    GP1 = 0x00000000u; /* reset */
    GP1 = 0x01000000u; /* reset the command buffer */
    GP1 = 0x08000001u; /* 320 x 240, NTSC, 15-bit */
    GP1 = 0x05000000u; /* display start at VRAM (0, 0) */
    GP1 = 0x06C60260u; /* horizontal display range */
    GP1 = 0x07042018u; /* vertical display range */
    GP1 = 0x03000000u; /* display on */
    GP1 = 0x04000002u; /* DMA direction: CPU to GP0 */
    DPCR |= 0x00000800u; /* channel 2 on */
}

/* The drawing mode and area, set for every frame as a game sets them for
   the buffer it draws into next. */
static void set_draw_area(void)
{
    gp0_command(0xE1000400u);
    gp0_command(0xE3000000u);
    gp0_command(0xE4000000u | (uint32_t)(HL_HEIGHT - 1) << 10 | (uint32_t)(HL_WIDTH - 1));
    gp0_command(0xE5000000u);
}

static uint32_t send_frame(volatile uint32_t *result, void (*land)(volatile uint32_t *, uint32_t))
{
    set_draw_area();
    clear_table();
    build_frame(result, land != 0);
    BARRIER();
    DMA_MADR(2) = (uint32_t)&ot[0];
    DMA_BCR(2) = 0;
    if (land)
        land(&hud.landing[HL_STALE_WORDS - 2], HL_STALE_WORDS);
    DMA_CHCR(2) = 0x01000401u;
    const uint32_t timed_out = wait_channel(2);
    BARRIER();
    return timed_out;
}

uint32_t hudlist_draw_frame(volatile uint32_t *result)
{
    return send_frame(result, 0);
}

uint32_t hudlist_draw_stale_frame(volatile uint32_t *result, void (*land)(volatile uint32_t *top, uint32_t words))
{
    const uint32_t timed_out = send_frame(result, land);
    return timed_out | (*(volatile uint32_t *)&NOP_WORD != 0);
}
