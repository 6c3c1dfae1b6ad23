/*
 * The bundled demo: booted from its disc by the BIOS, it sets up the
 * display, draws one frame through GP0 (see demo.h for the scene and the
 * result words) and says so on the TTY through the BIOS's printf. The
 * vertical-blank interrupt is on: the BIOS delivers it as the event of root
 * counter 3, whose handler counts it, and the demo waits by watching that
 * count. Then it reads and writes a memory-card sector, starts the
 * controller reads through the BIOS, and animates the picture at each
 * vertical blank for as long as the run goes on.
 */
#include <stdint.h>

#include "demo.h"

#define GP0         (*(volatile uint32_t *)0x1F801810u)
#define GP1         (*(volatile uint32_t *)0x1F801814u)
#define GPUSTAT     (*(volatile uint32_t *)0x1F801814u)
#define I_MASK      (*(volatile uint32_t *)0x1F801074u)

#define GPUSTAT_READY_FOR_COMMAND (1u << 26)
#define IRQ_VBLANK  1u

/* Events of the vertical blank and of the memory-card sector calls. */
#define EV_CLASS_VBLANK     0xF2000003u /* root counter 3 */
#define EV_DESC_INT         0x0002u
#define EV_CLASS_HWCARD     0xF0000011u
#define EV_MODE_MARK        0x2000u
#define EV_MODE_CALL        0x1000u     /* the event calls a handler */
#define CARD_SLOT1          0x00u
#define CARD_WRITE_TEST     63u         /* the frame a card's check writes */
#define PAD_BUFFER          34u

extern int bios_printf(const char *format, ...);
extern uint32_t bios_OpenEvent(uint32_t class_id, uint32_t descriptor, uint32_t mode, void *handler);
extern int bios_TestEvent(uint32_t handle);
extern int bios_EnableEvent(uint32_t handle);
extern int bios_InitPad(uint8_t *buf1, uint32_t size1, uint8_t *buf2, uint32_t size2);
extern int bios_StartPad(void);
extern void bios_InitCard(uint32_t pad_enable);
extern int bios_StartCard(void);
extern int bios_card_write(uint32_t port, uint32_t sector, const uint8_t *src);
extern int bios_card_read(uint32_t port, uint32_t sector, uint8_t *dst);
extern void bios_exit_critical_section(void);
extern void demo_play_tone(void);

static volatile uint32_t *const result = (volatile uint32_t *)DEMO_RESULT_ADDRESS;
static uint32_t commands;
static volatile uint32_t vblank_count;

static void gp0(uint32_t word)
{
    while (!(GPUSTAT & GPUSTAT_READY_FOR_COMMAND))
        ;
    GP0 = word;
}

static uint32_t xy(int x, int y)
{
    return (uint32_t)(y & 0xFFFF) << 16 | (uint32_t)(x & 0xFFFF);
}

static void fill(uint32_t colour, int x, int y, int w, int h)
{
    gp0(0x02000000u | colour);
    gp0(xy(x, y));
    gp0(xy(w, h));
    commands++;
}

static void rectangle(uint32_t colour, int x, int y, int w, int h)
{
    gp0(0x60000000u | colour);
    gp0(xy(x, y));
    gp0(xy(w, h));
    commands++;
}

static void triangle(uint32_t colour, int x0, int y0, int x1, int y1, int x2, int y2)
{
    gp0(0x20000000u | colour);
    gp0(xy(x0, y0));
    gp0(xy(x1, y1));
    gp0(xy(x2, y2));
    commands++;
}

/* ---- Geometry coprocessor ---- */
#define CTC2(value, reg) __asm__ volatile("ctc2 %0, $" #reg "\n\tnop" : : "r"(value))
#define MTC2(value, reg) __asm__ volatile("mtc2 %0, $" #reg "\n\tnop" : : "r"(value))
#define MFC2(reg) ({ uint32_t v_; __asm__ volatile("mfc2 %0, $" #reg "\n\tnop" : "=r"(v_)); v_; })
#define COP2(word) __asm__ volatile("nop\n\tnop\n\tcop2 " #word)

/* Turns the coprocessor on (status register bit 30) and sets up the sun's
   camera: no rotation, the sun DEMO_SUN_DEPTH ahead, H = DEMO_SUN_DEPTH and
   the screen centre as the offset. */
static void set_up_gte(void)
{
    uint32_t sr;
    __asm__ volatile("mfc0 %0, $12\n\tnop" : "=r"(sr));
    sr |= 0x40000000u;
    __asm__ volatile("mtc0 %0, $12\n\tnop\n\tnop" : : "r"(sr));
    CTC2(0x00001000u, 0);                        /* R11 R12 */
    CTC2(0x00000000u, 1);                        /* R13 R21 */
    CTC2(0x00001000u, 2);                        /* R22 R23 */
    CTC2(0x00000000u, 3);                        /* R31 R32 */
    CTC2(0x00001000u, 4);                        /* R33 */
    CTC2(0x00000000u, 5);                        /* TRX */
    CTC2(0x00000000u, 6);                        /* TRY */
    CTC2((uint32_t)DEMO_SUN_DEPTH, 7);           /* TRZ */
    CTC2((uint32_t)(DEMO_WIDTH / 2) << 16, 24);  /* OFX */
    CTC2((uint32_t)(DEMO_HEIGHT / 2) << 16, 25); /* OFY */
    CTC2((uint32_t)DEMO_SUN_DEPTH, 26);          /* H */
}

/* A screen point as a point in front of the camera (VXY, VZ = 0). */
static uint32_t camera_xy(int x, int y)
{
    return xy(x - DEMO_WIDTH / 2, y - DEMO_HEIGHT / 2);
}

/* The four corners of a square, projected: top left, top right, bottom
   left, bottom right, as screen words. */
static void project_square(int x, int y, int size, uint32_t *corners)
{
    MTC2(camera_xy(x, y), 0);
    MTC2(0, 1);
    MTC2(camera_xy(x + size, y), 2);
    MTC2(0, 3);
    MTC2(camera_xy(x, y + size), 4);
    MTC2(0, 5);
    COP2(0x0280030);                            /* RTPT */
    corners[0] = MFC2(12);
    corners[1] = MFC2(13);
    corners[2] = MFC2(14);
    MTC2(camera_xy(x + size, y + size), 0);
    MTC2(0, 1);
    COP2(0x0180001);                            /* RTPS */
    corners[3] = MFC2(14);
}

/* The sun as a four-point polygon over its projected corners. A widescreen
   layer that widens frames the coprocessor has projected in treats the
   demo's frames as gameplay. */
static void draw_sun(int x)
{
    uint32_t corners[4];
    project_square(x, DEMO_SUN_Y, DEMO_SUN_SIZE, corners);
    gp0(0x28000000u | DEMO_SUN);
    for (int i = 0; i < 4; i++)
        gp0(corners[i]);
    commands++;
}

static void shaded_triangle(void)
{
    gp0(0x30000000u | DEMO_RGB(0xFF, 0, 0));
    gp0(xy(DEMO_SHADE_X0, DEMO_SHADE_Y0));
    gp0(DEMO_RGB(0, 0xFF, 0));
    gp0(xy(DEMO_SHADE_X1, DEMO_SHADE_Y1));
    gp0(DEMO_RGB(0, 0, 0xFF));
    gp0(xy(DEMO_SHADE_X2, DEMO_SHADE_Y2));
    commands++;
}

static void line(uint32_t colour, int x0, int y0, int x1, int y1)
{
    gp0(0x40000000u | colour);
    gp0(xy(x0, y0));
    gp0(xy(x1, y1));
    commands++;
}

/* The vertical-blank event's handler, called from the BIOS's interrupt
   service. */
static void on_vblank(void)
{
    vblank_count++;
}

static void start_vblank_interrupts(void)
{
    const uint32_t event = bios_OpenEvent(EV_CLASS_VBLANK, EV_DESC_INT, EV_MODE_CALL, (void *)on_vblank);
    bios_EnableEvent(event);
    I_MASK = IRQ_VBLANK;
    bios_exit_critical_section();
}

/* Waits for the next vertical blank; 1 when it came. The wait only reads
   RAM, so the runtime can see it as an idle loop. */
static int wait_vblank(void)
{
    const uint32_t seen = vblank_count;
    while (vblank_count == seen)
        ;
    return 1;
}

static void set_up_display(void)
{
    GP1 = 0x00000000u;                          /* reset */
    GP1 = 0x08000001u;                          /* 320x240, NTSC, 15-bit */
    GP1 = 0x05000000u;                          /* display from VRAM (0, 0) */
    GP1 = 0x06000000u | (0x260u + 320 * 8) << 12 | 0x260u; /* horizontal range */
    GP1 = 0x07000000u | (16u + 240) << 10 | 16u;           /* vertical range */

    gp0(0xE1000400u);                           /* draw mode: onto the displayed area */
    gp0(0xE3000000u);                           /* drawing area from (0, 0) */
    gp0(0xE4000000u | (DEMO_HEIGHT - 1) << 10 | (DEMO_WIDTH - 1));
    gp0(0xE5000000u);                           /* no drawing offset */
    gp0(0xE6000000u);                           /* no mask bit */
}

/* What moves: the sun, and the square once the pads are read. */
static int sun_x = DEMO_SUN_X;
static int cursor_x = DEMO_CURSOR_X, cursor_y = DEMO_CURSOR_Y;
static uint32_t cursor_colour = DEMO_CURSOR;

/* The whole picture, drawn anew each frame as a game draws its frames, so
   that a renderer that keeps more than VRAM (a wider picture) gets all of it
   from every frame. */
static void draw_scene(void)
{
    fill(DEMO_SKY, 0, 0, DEMO_WIDTH, DEMO_HEIGHT);
    rectangle(DEMO_FIELD, 0, DEMO_FIELD_Y, DEMO_WIDTH, DEMO_HEIGHT - DEMO_FIELD_Y);
    rectangle(DEMO_WALL, DEMO_WALL_X, DEMO_WALL_Y, DEMO_WALL_W, DEMO_WALL_H);
    triangle(DEMO_ROOF, DEMO_ROOF_LEFT, DEMO_WALL_Y, DEMO_ROOF_RIGHT, DEMO_WALL_Y, DEMO_ROOF_TOP_X, DEMO_ROOF_TOP_Y);
    draw_sun(sun_x);
    shaded_triangle();
    line(DEMO_FRAME, 0, 0, DEMO_WIDTH - 1, 0);
    line(DEMO_FRAME, DEMO_WIDTH - 1, 0, DEMO_WIDTH - 1, DEMO_HEIGHT - 1);
    line(DEMO_FRAME, DEMO_WIDTH - 1, DEMO_HEIGHT - 1, 0, DEMO_HEIGHT - 1);
    line(DEMO_FRAME, 0, DEMO_HEIGHT - 1, 0, 0);
}

/* ---- Memory card ---- */
static const uint32_t card_descriptors[4] = {0x0004, 0x8000, 0x0100, 0x2000}; /* DEMO_CARD_* order */
static uint32_t card_events[4];

/* The DEMO_CARD_* of the event the last card call delivered. */
static uint32_t card_outcome(void)
{
    uint32_t outcome = DEMO_CARD_NONE;
    for (uint32_t i = 0; i < 4; i++)
        if (bios_TestEvent(card_events[i]))
            outcome = i + 1;
    return outcome;
}

static uint32_t first_word(const uint8_t *frame)
{
    return (uint32_t)frame[0] | (uint32_t)frame[1] << 8 | (uint32_t)frame[2] << 16 | (uint32_t)frame[3] << 24;
}

/* The pads' receive buffers, which the kernel fills at each vertical blank
   once the pads are started; word-aligned, so that the frame loop reads
   the first four bytes (status, identity, the two button bytes) as one
   word. */
static uint8_t pad1[PAD_BUFFER] __attribute__((aligned(4)));
static uint8_t pad2[PAD_BUFFER] __attribute__((aligned(4)));

static uint32_t pad_word(const uint8_t *pad)
{
    return *(const volatile uint32_t *)pad;
}

static int same_frame(const uint8_t *a, const uint8_t *b)
{
    for (uint32_t i = 0; i < 128; i++)
        if (a[i] != b[i])
            return 0;
    return 1;
}

/* Reads the header and the first directory frame of the card in slot 1;
   on a formatted card writes the write-test frame with the header's own
   bytes (what a formatted card holds there) and reads it back. */
static void use_memory_card(void)
{
    static uint8_t header[128], frame[128];
    for (uint32_t i = 0; i < 4; i++) {
        card_events[i] = bios_OpenEvent(EV_CLASS_HWCARD, card_descriptors[i], EV_MODE_MARK, 0);
        bios_EnableEvent(card_events[i]);
    }
    bios_InitCard(1);
    bios_StartCard();

    bios_card_read(CARD_SLOT1, 0, header);
    const uint32_t outcome = card_outcome();
    result[DEMO_R_CARD_EVENT] = outcome;
    if (outcome != DEMO_CARD_DONE) {
        bios_printf("demo: no memory card in slot 1\n");
        return;
    }
    result[DEMO_R_CARD_HEADER] = first_word(header);
    bios_card_read(CARD_SLOT1, 1, frame);
    if (card_outcome() == DEMO_CARD_DONE)
        result[DEMO_R_CARD_DIR] = first_word(frame);
    if (header[0] != 'M' || header[1] != 'C') {
        bios_printf("demo: the memory card in slot 1 is not formatted\n");
        return;
    }
    bios_card_write(CARD_SLOT1, CARD_WRITE_TEST, header);
    const uint32_t written = card_outcome();
    bios_card_read(CARD_SLOT1, CARD_WRITE_TEST, frame);
    result[DEMO_R_CARD_WRITE] = written == DEMO_CARD_DONE && card_outcome() == DEMO_CARD_DONE &&
                                same_frame(frame, header);
    bios_printf("demo: memory card 1 read and written\n");
}

/* ---- Animation ---- */
/* The sun's place in a frame: a triangle wave around its start, starting
   there and moving right. */
static int sun_x_at(uint32_t frame)
{
    const int phase = (int)((frame / 2 + DEMO_SUN_SWING) % (4 * DEMO_SUN_SWING));
    const int offset = phase < 2 * DEMO_SUN_SWING ? phase - DEMO_SUN_SWING : 3 * DEMO_SUN_SWING - phase;
    return DEMO_SUN_X + offset;
}

static int clamp(int v, int lo, int hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

/* Moves the square by the d-pad of the pad the kernel read (buttons active
   low: up 0x10, right 0x20, down 0x40, left 0x80), and colours it while
   Cross (0x4000) is held; the next frame draws it there. */
static void move_cursor(const uint8_t *pad)
{
    if (pad[0] != 0 || pad[1] == 0)
        return; /* no pad answered, or the kernel has not read one yet */
    const uint32_t held = ~((uint32_t)pad[2] | (uint32_t)pad[3] << 8) & 0xFFFFu;
    int x = cursor_x, y = cursor_y;
    if (held & 0x0010u)
        y -= DEMO_CURSOR_STEP;
    if (held & 0x0040u)
        y += DEMO_CURSOR_STEP;
    if (held & 0x0080u)
        x -= DEMO_CURSOR_STEP;
    if (held & 0x0020u)
        x += DEMO_CURSOR_STEP;
    x = clamp(x, DEMO_CURSOR_MIN_X, DEMO_CURSOR_MAX_X);
    y = clamp(y, DEMO_CURSOR_MIN_Y, DEMO_CURSOR_MAX_Y);
    const uint32_t colour = (held & 0x4000u) ? DEMO_CURSOR_CROSS : DEMO_CURSOR;
    cursor_x = x;
    cursor_y = y;
    cursor_colour = colour;
}

int main(void)
{
    result[DEMO_R_MAGIC] = DEMO_MAGIC;
    for (uint32_t i = DEMO_R_CARD_HEADER; i <= DEMO_R_CURSOR; i++)
        result[i] = 0;
    I_MASK = 0;

    set_up_display();
    set_up_gte();
    draw_scene();
    GP1 = 0x03000000u;                          /* display on */
    demo_play_tone();
    start_vblank_interrupts();

    uint32_t vblanks = 0;
    for (int i = 0; i < DEMO_VBLANK_WAITS; i++)
        vblanks += (uint32_t)wait_vblank();

    result[DEMO_R_COMMANDS] = commands;
    result[DEMO_R_GPUSTAT] = GPUSTAT;
    result[DEMO_R_VBLANKS] = vblanks;
    result[DEMO_R_FRAMES] = 0;
    bios_printf("demo: drew %d commands, %d vertical blanks\n", (int)commands, (int)vblanks);
    result[DEMO_R_MARKER] = DEMO_MARKER;

    use_memory_card();

    /* The kernel reads the pads at each vertical blank from here on. */
    bios_InitPad(pad1, sizeof pad1, pad2, sizeof pad2);
    bios_StartPad();
    result[DEMO_R_IO_MARKER] = DEMO_IO_MARKER;

    rectangle(DEMO_CURSOR, cursor_x, cursor_y, DEMO_CURSOR_SIZE, DEMO_CURSOR_SIZE);
    for (uint32_t frames = 1;; frames++) {
        wait_vblank();
        result[DEMO_R_FRAMES] = frames;
        result[DEMO_R_PAD] = pad_word(pad1);
        sun_x = sun_x_at(frames);
        move_cursor(pad1);
        draw_scene();
        rectangle(cursor_colour, cursor_x, cursor_y, DEMO_CURSOR_SIZE, DEMO_CURSOR_SIZE);
        result[DEMO_R_CURSOR] = (uint32_t)cursor_x << 16 | (uint32_t)cursor_y;
    }
}
