/*
 * The bundled demo: what it draws and what it leaves in RAM, shared by the
 * program and the host tests that check a booted demo.
 *
 * The demo draws one 320x240 frame at VRAM (0, 0): a sky, a field, a house
 * with a roof, a sun, a Gouraud-shaded triangle and a white frame around the
 * screen. Then it writes its result words, reads the memory card in slot 1
 * (its header and first directory frame) and writes the card's write-test
 * frame back with the header's bytes, starts the BIOS's controller reads,
 * and from then on, at every vertical blank, notes the pad, lets the sun
 * (its corners projected by the geometry coprocessor) drift and moves a white square with the d-pad (drawn magenta while Cross
 * is held), until the run ends (the
 * window is closed; a headless run ends after the frames its game.toml
 * gives).
 *
 * Result area at 0x801F0000 (DEMO_RESULT_ADDRESS), one word each:
 *   0  DEMO_MAGIC, written first
 *   1  GP0 drawing commands sent (fill, rectangles, polygons, lines)
 *   2  GPUSTAT once the frame is drawn
 *   3  vertical blanks waited for after the display was switched on
 *   4  DEMO_MARKER, written once the frame is complete
 *   5  vertical blanks counted since (grows while the demo idles)
 *   6  first word of the card's header frame ("MC" on a formatted card)
 *   7  first word of the card's first directory frame (0xA0: free)
 *   8  1 when the write-test frame was written and read back as written
 *   9  how the header read ended: DEMO_CARD_* below
 *  10  port 1's pad as the BIOS last read it: status byte (0 a pad
 *      answered, 0xFF none), identity, the two button bytes (active low)
 *  11  DEMO_IO_MARKER, written once the card is done and the pad is read
 *  12  1 once the tone was uploaded to sound RAM and its voice keyed on
 *
 * Right after the frame is drawn the demo plays a tone on the SPU
 * (demo_tone.c): a 393.75 Hz sine on voice 0 that fades out by itself
 * within about a second.
 */
#ifndef VELMORANT_DEMO_H
#define VELMORANT_DEMO_H

#define DEMO_RESULT_ADDRESS 0x801F0000u
#define DEMO_MAGIC          0x4F4D4544u /* the bytes "DEMO" */
#define DEMO_MARKER         0xD15C600Du
#define DEMO_R_MAGIC        0
#define DEMO_R_COMMANDS     1
#define DEMO_R_GPUSTAT      2
#define DEMO_R_VBLANKS      3
#define DEMO_R_MARKER       4
#define DEMO_R_FRAMES       5
#define DEMO_R_CARD_HEADER  6
#define DEMO_R_CARD_DIR     7
#define DEMO_R_CARD_WRITE   8
#define DEMO_R_CARD_EVENT   9
#define DEMO_R_PAD          10
#define DEMO_R_IO_MARKER    11
#define DEMO_IO_MARKER      0xCA4D9AD5u
#define DEMO_R_TONE         12
#define DEMO_R_CURSOR       13 /* the pad-driven square: x << 16 | y */

/* How a card call ended: the event the BIOS delivered. */
#define DEMO_CARD_NONE      0
#define DEMO_CARD_DONE      1
#define DEMO_CARD_ERROR     2
#define DEMO_CARD_NO_CARD   3
#define DEMO_CARD_NEW       4

#define DEMO_VBLANK_WAITS   2
#define DEMO_COMMANDS       10

/* The tone: one 28-sample period per ADPCM block at 11,025 Hz (pitch
   0x400), a fast linear attack and an exponential decrease at rate 52. */
#define DEMO_TONE_VOICE     0
#define DEMO_TONE_ADDRESS   0x1000u /* byte address in sound RAM */
#define DEMO_TONE_PITCH     0x0400u
#define DEMO_TONE_VOLUME    0x3FFFu
#define DEMO_TONE_ADSR_LO   0x180Fu /* attack rate 24, sustain level 15 */
#define DEMO_TONE_ADSR_HI   0xCD0Au /* exponential decreasing sustain at rate 52 */
#define DEMO_TONE_PERIOD    112     /* output frames per period at 44.1 kHz */

/* The screen. */
#define DEMO_WIDTH          320
#define DEMO_HEIGHT         240

/* Colours as GP0 takes them: 0xBBGGRR. */
#define DEMO_RGB(r, g, b)   ((unsigned)(r) | (unsigned)(g) << 8 | (unsigned)(b) << 16)
#define DEMO_SKY            DEMO_RGB(0x10, 0x20, 0x60)
#define DEMO_FIELD          DEMO_RGB(0x20, 0xA0, 0x20)
#define DEMO_WALL           DEMO_RGB(0xC0, 0x30, 0x30)
#define DEMO_ROOF           DEMO_RGB(0x90, 0x50, 0x20)
#define DEMO_SUN            DEMO_RGB(0xF0, 0xD0, 0x20)
#define DEMO_FRAME          DEMO_RGB(0xFF, 0xFF, 0xFF)

/* Where things are (x, y, width, height; triangles by their corners). */
#define DEMO_FIELD_Y        160
#define DEMO_WALL_X         60
#define DEMO_WALL_Y         110
#define DEMO_WALL_W         80
#define DEMO_WALL_H         60
#define DEMO_ROOF_LEFT      50  /* base at y = DEMO_WALL_Y */
#define DEMO_ROOF_RIGHT     150
#define DEMO_ROOF_TOP_X     100
#define DEMO_ROOF_TOP_Y     70
#define DEMO_SUN_X          240 /* a square drawn as a four-point polygon */
#define DEMO_SUN_Y          30
#define DEMO_SUN_SIZE       40
/* The sun's corners are projected by the geometry coprocessor: points
   (x - 160, y - 120, 0) moved DEMO_SUN_DEPTH ahead of the camera and seen
   with the projection distance H = DEMO_SUN_DEPTH, so that a unit is a
   pixel and the corners land where they are given (unless the presenter's
   widescreen squash or field-of-view scale changes the projection). */
#define DEMO_SUN_DEPTH      1000
#define DEMO_SHADE_X0       170 /* red corner */
#define DEMO_SHADE_Y0       220
#define DEMO_SHADE_X1       300 /* green corner */
#define DEMO_SHADE_Y1       220
#define DEMO_SHADE_X2       235 /* blue corner */
#define DEMO_SHADE_Y2       100

/* The sun drifts left and right of DEMO_SUN_X by up to DEMO_SUN_SWING
   pixels, one pixel per two frames. */
#define DEMO_SUN_SWING      30
/* The square the pad moves (d-pad, DEMO_CURSOR_STEP pixels per frame)
   within the field left of the shaded triangle. */
#define DEMO_CURSOR         DEMO_RGB(0xFF, 0xFF, 0xFF)
#define DEMO_CURSOR_CROSS   DEMO_RGB(0xF0, 0x20, 0xF0) /* while Cross is held */
#define DEMO_CURSOR_SIZE    8
#define DEMO_CURSOR_X       20
#define DEMO_CURSOR_Y       200
#define DEMO_CURSOR_MIN_X   4
#define DEMO_CURSOR_MAX_X   132
#define DEMO_CURSOR_MIN_Y   176
#define DEMO_CURSOR_MAX_Y   228
#define DEMO_CURSOR_STEP    2

#endif
