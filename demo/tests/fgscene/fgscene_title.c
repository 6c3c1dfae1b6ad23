/*
 * The frame-generation scene (fgscene.h) as a title the BIOS boots from its
 * disc: every frame turns the camera a step, projects the pillars and the
 * sliding box with RTPT, draws them as textured triangles into the buffer
 * not shown, waits a vertical blank, shows that buffer and waits another,
 * with interrupts masked.
 */
#include <stdint.h>

#include "fgscene.h"
#include "guest_gpu.h"
#include "guest_gte.h"

#define I_STAT IO(0x1F801070u)
#define I_MASK IO(0x1F801074u)
#define IRQ_VBLANK 1u

#define CTC2(value, reg) __asm__ volatile("ctc2 %0, $" #reg "\n\tnop" : : "r"(value))
#define MTC2(value, reg) __asm__ volatile("mtc2 %0, $" #reg "\n\tnop" : : "r"(value))
#define MFC2(reg) ({ uint32_t v_; __asm__ volatile("mfc2 %0, $" #reg "\n\tnop" : "=r"(v_)); v_; })
#define COP2(word) __asm__ volatile("nop\n\tnop\n\tcop2 " #word)

/* sin and cos (4.12) of the camera's yaw, 0.35 rad at most. */
static const int16_t yaw_sin[FGSCENE_YAW_STEPS] = {
    0,     279,   547,   791,   1003,  1175,  1302,  1379,  1405,  1379,  1302,  1175,  1003,  791,   547,   279,
    0,     -279,  -547,  -791,  -1003, -1175, -1302, -1379, -1405, -1379, -1302, -1175, -1003, -791,  -547,  -279};
static const int16_t yaw_cos[FGSCENE_YAW_STEPS] = {
    4096, 4086, 4059, 4019, 3971, 3924, 3884, 3857, 3848, 3857, 3884, 3924, 3971, 4019, 4059, 4086,
    4096, 4086, 4059, 4019, 3971, 3924, 3884, 3857, 3848, 3857, 3884, 3924, 3971, 4019, 4059, 4086};

/* Pillar centres (x, z), far ones first; each 300 wide and 400 tall. */
static const int16_t pillars[FGSCENE_PILLARS][2] = {
    {0, 2600}, {-250, 2200}, {700, 2000}, {-700, 1800}, {250, 1600}};

static void wait_vblank(void)
{
    I_STAT = ~IRQ_VBLANK;
    while (!(I_STAT & IRQ_VBLANK))
        ;
}

static void upload_texture(void)
{
    gp0_command(0xA0000000u);
    gp0_command(xy(FGSCENE_TEX_X, 0));
    gp0_command(xy(FGSCENE_TEX_SIZE, FGSCENE_TEX_SIZE));
    for (int y = 0; y < FGSCENE_TEX_SIZE; ++y)
        for (int x = 0; x < FGSCENE_TEX_SIZE; x += 2) {
            const uint32_t a = ((x >> 3) ^ (y >> 3)) & 1 ? 0x7FFFu : 0x001Fu;
            gp0_command(a | a << 16);
        }
}

static void setup(void)
{
    GP1 = 0x00000000u; /* reset */
    GP1 = 0x08000001u; /* 320 x 240, NTSC, 15-bit */
    GP1 = 0x05000000u; /* display buffer A */
    GP1 = 0x03000000u; /* display on */
    gp0_command(0xE1000000u | 0x108u); /* texture page: column 512, 15-bit */
    gp0_command(0xE3000000u);
    gp0_command(0xE4000000u | 1023u << 10 | 511u);
    upload_texture();
    gte_mark_usable();
    CTC2(0u, 5); /* TRX */
    CTC2(0u, 6); /* TRY */
    CTC2(0u, 7); /* TRZ */
    CTC2((uint32_t)(FGSCENE_W / 2) << 16, 24);
    CTC2((uint32_t)(FGSCENE_H / 2) << 16, 25);
    CTC2((uint32_t)FGSCENE_PROJECTION, 26);
}

/* The camera's yaw: view = R world. */
static void set_yaw(int step)
{
    const uint32_t s = (uint16_t)yaw_sin[step], ns = (uint16_t)(-yaw_sin[step]), c = (uint16_t)yaw_cos[step];
    CTC2(c | 0u << 16, 0);  /* R11 = c, R12 = 0 */
    CTC2(ns | 0u << 16, 1); /* R13 = -s, R21 = 0 */
    CTC2(4096u | 0u << 16, 2); /* R22 = 1, R23 = 0 */
    CTC2(s | 0u << 16, 3);  /* R31 = s, R32 = 0 */
    CTC2(c, 4);             /* R33 = c */
}

static uint32_t vxy(int x, int y)
{
    return ((uint32_t)y & 0xFFFFu) << 16 | ((uint32_t)x & 0xFFFFu);
}

/* One textured triangle of world points a, b, c (x, y, z) with texel
   corners ua, ub, uc (u | v << 8). */
static void triangle(const int *a, const int *b, const int *c, uint32_t ua, uint32_t ub, uint32_t uc)
{
    MTC2(vxy(a[0], a[1]), 0);
    MTC2((uint32_t)a[2], 1);
    MTC2(vxy(b[0], b[1]), 2);
    MTC2((uint32_t)b[2], 3);
    MTC2(vxy(c[0], c[1]), 4);
    MTC2((uint32_t)c[2], 5);
    COP2(0x0280030); /* RTPT */
    const uint32_t s0 = MFC2(12), s1 = MFC2(13), s2 = MFC2(14);
    gp0_command(0x24808080u); /* textured, opaque, neutral modulation */
    gp0_command(s0);
    gp0_command(ua);
    gp0_command(s1);
    gp0_command(0x108u << 16 | ub);
    gp0_command(s2);
    gp0_command(uc);
}

/* A quad facing the camera, centred on (x, y, z), w x h. */
static void quad(int x, int y, int z, int w, int h)
{
    const int tl[3] = {x - w / 2, y - h / 2, z}, tr[3] = {x + w / 2, y - h / 2, z};
    const int bl[3] = {x - w / 2, y + h / 2, z}, br[3] = {x + w / 2, y + h / 2, z};
    const uint32_t m = FGSCENE_TEX_SIZE - 1;
    triangle(tl, tr, bl, 0u, m, m << 8);
    triangle(tr, br, bl, m, m | m << 8, m << 8);
}

/* A function of its own, never inlined, so that a plugin can draw the
   frame again out of band (tests/cdboot). */
__attribute__((noinline)) void draw_frame(uint32_t frame, int by)
{
    gp0_command(0xE3000000u | (uint32_t)by << 10);
    gp0_command(0xE4000000u | (uint32_t)(by + FGSCENE_H - 1) << 10 | (FGSCENE_W - 1));
    gp0_command(0xE5000000u | (uint32_t)by << 11);
    gp0_command(0x02301010u); /* dark blue background */
    gp0_command(xy(0, by));
    gp0_command(xy(FGSCENE_W, FGSCENE_H));
    set_yaw((int)(frame % FGSCENE_YAW_STEPS));
    for (int i = 0; i < FGSCENE_PILLARS; ++i)
        quad(pillars[i][0], 0, pillars[i][1], 300, 400);
    quad(-400 + (int)(frame % 64u) * 12, 120, 1400, 100, 100); /* the sliding box */
}

int main(void)
{
    volatile uint32_t *result = (volatile uint32_t *)FGSCENE_RESULT_ADDRESS;
    I_MASK = 0;
    setup();
    for (uint32_t frame = 1;; ++frame) {
        const int by = frame & 1u ? FGSCENE_BUFFER_B_Y : 0;
        result[FGSCENE_T_BEGIN] = frame;
        BARRIER();
        draw_frame(frame, by);
        wait_vblank();
        GP1 = 0x05000000u | (uint32_t)by << 10; /* show it */
        result[FGSCENE_T_END] = frame;
        for (int v = 1; v < FGSCENE_VBLANKS_PER_FRAME; ++v)
            wait_vblank();
    }
}
