/*
 * The widescreen test program: widescreen_frame(frame) draws one frame
 * (widescreen.h) with no BIOS calls, as a game would draw its title, a
 * gameplay frame and a movie frame. The game frame's quads are projected by
 * the geometry coprocessor into their packets, culled by code copied into
 * RAM and sent by DMA, its HUD sprites built there too and sent the same
 * way; the result area receives the frame drawn, the points projected, the
 * quads drawn and, last, the completion marker.
 */

#include <stdint.h>

#include "guest_gpu.h"
#include "guest_gte.h"
#include "widescreen.h"

#define CTC2(value, reg) __asm__ volatile("ctc2 %0, $" #reg "\n\tnop" : : "r"(value))
#define MTC2(value, reg) __asm__ volatile("mtc2 %0, $" #reg "\n\tnop" : : "r"(value))
#define MFC2(reg) ({ uint32_t v_; __asm__ volatile("mfc2 %0, $" #reg "\n\tnop" : "=r"(v_)); v_; })
#define RTPS() __asm__ volatile("nop\n\tnop\n\tcop2 0x0180001")

extern const uint32_t ws_code_begin[], ws_code_end[];

static volatile uint32_t *const result = (volatile uint32_t *)WS_RESULT_ADDRESS;


static void display(uint32_t mode)
{
    GP1 = 0x08000000u | mode; /* 320 x 240, NTSC */
    GP1 = 0x05000000u;        /* from VRAM (0, 0) */
    GP1 = 0x03000000u;        /* on */
}

/* The drawing area over the display; the widescreen layer follows it. */
static void draw_area(void)
{
    gp0_command(0xE1000400u | WS_TEX_PAGE);
    gp0_command(0xE3000000u);
    gp0_command(0xE4000000u | (uint32_t)(WS_HEIGHT - 1) << 10 | (uint32_t)(WS_WIDTH - 1));
    gp0_command(0xE5000000u);
}

static void fill(uint32_t colour, int x, int y, int w, int h)
{
    gp0_command(0x02000000u | colour);
    GP0 = xy(x, y);
    GP0 = xy(w, h);
}

static void rectangle(uint32_t colour, int x, int y, int w, int h)
{
    gp0_command(0x60000000u | colour);
    GP0 = xy(x, y);
    GP0 = xy(w, h);
}

static void title(void)
{
    display(0x01u);
    draw_area();
    fill(WS_TITLE_BACKGROUND, 0, 0, WS_WIDTH, WS_HEIGHT);
    rectangle(WS_TITLE_BANNER, 60, 90, 200, 60);
}

/* ---- Game frame ---- */
static void load_texture(void)
{
    gp0_command(0xA0000000u);
    GP0 = xy(WS_TEX_X, 0);
    GP0 = xy(8 * WS_QUADS, 8);
    for (int y = 0; y < 8; y++)
        for (int q = 0; q < WS_QUADS; q++)
            for (int x = 0; x < 8; x += 2)
                GP0 = (uint32_t)WS_TEXEL(q) << 16 | WS_TEXEL(q);
    gp0_command(0xA0000000u);
    GP0 = xy(WS_TEX_X + WS_HUD_U, 0);
    GP0 = xy(WS_HUD_W, WS_HUD_H);
    for (int i = 0; i < WS_HUD_W * WS_HUD_H / 2; i++)
        GP0 = (uint32_t)WS_HUD_TEXEL << 16 | WS_HUD_TEXEL;
}

/* The RAM code, copied afresh as an overlay would be loaded. */
static void load_code(void)
{
    volatile uint32_t *to = (volatile uint32_t *)WS_CODE_ADDRESS;
    for (const uint32_t *from = ws_code_begin; from < ws_code_end; from++)
        *to++ = *from;
}

static void load_camera(void)
{
    gte_mark_usable();
    CTC2(0x00001000u, 0); /* R11 = 1, R12 = 0 */
    CTC2(0x00000000u, 1); /* R13, R21 */
    CTC2(0x00001000u, 2); /* R22 = 1, R23 = 0 */
    CTC2(0x00000000u, 3); /* R31, R32 */
    CTC2(0x00001000u, 4); /* R33 = 1 */
    CTC2(0u, 5);
    CTC2(0u, 6);
    CTC2(0u, 7);
    CTC2(160u << 16, 24); /* OFX */
    CTC2(120u << 16, 25); /* OFY */
    CTC2((uint32_t)WS_PLANE, 26);
}

/* The screen position of world point (x, y) at WS_DEPTH. */
static uint32_t project(int x, int y)
{
    MTC2(xy(x, y), 0);
    MTC2((uint32_t)WS_DEPTH, 1);
    RTPS();
    result[WS_R_PROJECTED]++;
    return MFC2(14);
}

/* The packet of a raw textured quad of its tile, sent as a shaded one (the
   raw texture ignores the colours) as 3D games draw their world: it ends
   the frame's background phase, so that what is drawn after it is no
   backdrop. Word 0 is the list link; the corners, projected straight into
   the packet, are words 2, 5, 8 and 11. */
#define WS_QUAD_WORDS 13
#define WS_CORNER(i) (2 + 3 * (i))

static void quad_packet(int q, uint32_t *packet)
{
    const uint32_t u = 8u * (uint32_t)q;
    const uint32_t uv[4] = {u, WS_TEX_PAGE << 16 | (u + 7u), 7u << 8 | u, 7u << 8 | (u + 7u)};
    packet[1] = 0x3D808080u;
    for (int i = 0; i < 4; i++) {
        if (i)
            packet[WS_CORNER(i) - 1] = 0x00808080u;
        packet[WS_CORNER(i) + 1] = uv[i];
    }
}

static int screen_x(uint32_t sxy)
{
    return (int16_t)(sxy & 0xFFFFu);
}

/* Sends a linked list of packets from the first by GPU DMA. */
static void send_list(const uint32_t *first)
{
    BARRIER(); /* the links are in RAM before the transfer starts */
    GP1 = 0x04000002u; /* DMA to GP0 */
    DPCR |= 0x00000800u;
    DMA_MADR(2) = (uint32_t)first & 0x00FFFFFFu;
    DMA_BCR(2) = 0;
    DMA_CHCR(2) = 0x01000401u;
    wait_channel(2);
}

/* The list link of a packet of words payload words before next (null: the
   list ends). */
static uint32_t list_link(uint32_t words, const uint32_t *next)
{
    return words << 24 | (next ? (uint32_t)next & 0x00FFFFFFu : 0x00FFFFFFu);
}

/* The HUD: each packet made by the RAM builder with its anchor in the
   anchor word, linked in drawing order and sent by GPU DMA. */
static void hud(void)
{
    static uint32_t packets[WS_HUDS][5];
    void (*build)(uint32_t *, uint32_t) = (void (*)(uint32_t *, uint32_t))WS_SPRITE_ADDRESS;
    volatile uint32_t *anchor = (volatile uint32_t *)WS_ANCHOR_ADDRESS;
    for (int i = 0; i < WS_HUDS; i++) {
        *anchor = (uint32_t)WS_HUD_ANCHOR(i);
        build(packets[i], xy(WS_HUD_X(i), WS_HUD_Y));
        packets[i][0] = list_link(4u, i + 1 < WS_HUDS ? packets[i + 1] : 0);
    }
    send_list(packets[0]);
}

/* The world is projected first, then drawn: by the time the drawing area
   is set, the frame has projections and counts as a frame of the world.
   The quads the RAM cull keeps are linked in order and sent by GPU DMA,
   their corners the words the coprocessor gave, so that precise geometry
   finds them in RAM; those it finds off the screen are not drawn. */
static void game(void)
{
    static uint32_t packets[WS_QUADS][WS_QUAD_WORDS];
    int (*visible)(int, int) = (int (*)(int, int))WS_CULL_ADDRESS;
    display(0x01u);
    load_code();
    load_texture();
    load_camera();
    for (int q = 0; q < WS_QUADS; q++) {
        quad_packet(q, packets[q]);
        packets[q][WS_CORNER(0)] = project(WS_QUAD_X0(q), WS_QUAD_Y0);
        packets[q][WS_CORNER(1)] = project(WS_QUAD_X1(q), WS_QUAD_Y0);
        packets[q][WS_CORNER(2)] = project(WS_QUAD_X0(q), WS_QUAD_Y1);
        packets[q][WS_CORNER(3)] = project(WS_QUAD_X1(q), WS_QUAD_Y1);
    }
    draw_area();
    fill(WS_SKY, 0, 0, WS_WIDTH, WS_HEIGHT);
    uint32_t *first = 0, *last = 0;
    for (int q = 0; q < WS_QUADS; q++) {
        if (!visible(screen_x(packets[q][WS_CORNER(0)]), screen_x(packets[q][WS_CORNER(1)])))
            continue;
        if (last)
            last[0] = list_link(WS_QUAD_WORDS - 1u, packets[q]);
        else
            first = packets[q];
        last = packets[q];
        result[WS_R_QUADS]++;
    }
    if (last) {
        last[0] = list_link(WS_QUAD_WORDS - 1u, 0);
        send_list(first);
    }
    hud();
}

/* A movie frame: the display in 24-bit colour. */
static void depth24(void)
{
    display(0x11u);
    draw_area();
    fill(WS_TITLE_BACKGROUND, 0, 0, 480, WS_HEIGHT);
}

int widescreen_frame(int frame)
{
    result[WS_R_DONE] = 0;
    result[WS_R_PROJECTED] = 0;
    result[WS_R_QUADS] = 0;
    if (frame == WS_FRAME_TITLE)
        title();
    else if (frame == WS_FRAME_GAME)
        game();
    else
        depth24();
    result[WS_R_FRAME] = (uint32_t)frame;
    result[WS_R_DONE] = WS_DONE;
    return 0;
}
