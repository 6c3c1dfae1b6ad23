/*
 * Shows text as a game of the hosted kind does: it calls a text-printing
 * function with Shift-JIS strings, keeps a label of 16-bit codes and a
 * message in RAM, and uploads a glyph image to VRAM through the GPU's data
 * port. The printing function records the pointer and the bytes it
 * received, so the host sees what a translation layer changed; no BIOS
 * calls.
 */
#include "xlatetext.h"

#include "guest_gpu.h"

#define RESULT ((volatile uint32_t *)XLATE_RESULT_ADDRESS)

/* Each string with a NUL before it, as strings follow one another in a
   game's data: both start a string. */
static const char texts[] = "\0" XLATE_GREETING "\0" XLATE_FAREWELL;
#define GREETING (texts + 1)
#define FAREWELL (texts + 2 + sizeof XLATE_GREETING - 1)

uint16_t xlate_label[XLATE_LABEL_BYTES / 2] = XLATE_LABEL_CODES;
uint16_t xlate_message[XLATE_MESSAGE_BYTES / 2] = XLATE_MESSAGE_CODES;
static const uint16_t glyph[XLATE_GLYPH_W * XLATE_GLYPH_H] = XLATE_GLYPH_PIXELS;

/* The game's text printer: records what it was given. */
void __attribute__((noinline)) xlate_print(uint32_t slot, const char *text)
{
    volatile uint8_t *out = (volatile uint8_t *)&RESULT[XLATE_R_TEXT + slot * XLATE_TEXT_WORDS];
    RESULT[XLATE_R_PTR + slot] = (uint32_t)text;
    for (uint32_t i = 0; i < XLATE_TEXT_BYTES; ++i) {
        out[i] = (uint8_t)text[i];
        if (text[i] == 0 || ((uint8_t)text[i] == 0xFF && i > 0 && (uint8_t)text[i - 1] == 0xFF))
            break;
    }
}

/* A call that does nothing but be dispatched. */
uint32_t __attribute__((noinline)) xlate_tick(uint32_t n)
{
    return n + 1;
}

static void upload_glyph(void)
{
    gp0_command(0xA0000000u);
    gp0_command(xy(XLATE_GLYPH_X, XLATE_GLYPH_Y));
    gp0_command(xy(XLATE_GLYPH_W, XLATE_GLYPH_H));
    for (uint32_t i = 0; i < XLATE_GLYPH_W * XLATE_GLYPH_H; i += 2)
        GP0 = (uint32_t)glyph[i + 1] << 16 | glyph[i];
}

void xlatetext_run(void)
{
    uint32_t sp;
    __asm__ volatile("move %0, $sp" : "=r"(sp));
    RESULT[XLATE_R_MAGIC] = XLATE_MAGIC;
    RESULT[XLATE_R_SP] = sp;
    RESULT[XLATE_R_LABEL] = (uint32_t)xlate_label;
    RESULT[XLATE_R_MESSAGE] = (uint32_t)xlate_message;
    upload_glyph();
    xlate_print(0, GREETING);
    xlate_print(1, FAREWELL);
    uint32_t n = 0;
    for (uint32_t i = 0; i < XLATE_LOOP_CALLS; ++i)
        n = xlate_tick(n);
    RESULT[XLATE_R_ROUNDS] = n;
    RESULT[XLATE_R_DONE] = XLATE_DONE;
}
