/*
 * The HUD-list test program's frame (hudlist.c), shared with the host test
 * that checks its picture: an ordering table sent by DMA channel 2 with a
 * full-screen backdrop at the back (its X stored by one SH, the site a
 * title's game.toml names), a world of triangles over the middle
 * depths and, at the front, two HUD panels near the screen edges with text
 * tiles on them. Colours as the GPU takes them, 0x00BBGGRR.
 */
#ifndef VELMORANT_HUDLIST_PROGRAM_H
#define VELMORANT_HUDLIST_PROGRAM_H

#define HL_RESULT_ADDRESS 0x801F0000u
#define HL_DONE 0x600D1157u
#define HL_R_DONE 0     /* written last */
#define HL_R_TIMEOUTS 1 /* nonzero: the list never finished */
#define HL_R_SITE 2     /* address of the SH that stores the backdrop's X */
#define HL_R_LEFT 3     /* the backdrop's left X as stored */
#define HL_R_RIGHT 4    /* its right X */
#define HL_R_FRAMES 5   /* the title's frames drawn so far */
#define HL_R_STALE 6    /* the title's stale frame, asked for and answered */
#define HL_RESULT_WORDS 7

/* The stale frame, drawn by the title once a test leaves HL_STALE_ASK in
   HL_R_STALE: while channel 2 sends the table, a CD-ROM transfer started
   right before it lands HL_STALE_WORDS zero words from the disc's first
   sector, backwards, the last on a NOP word after the first-drawn panel's
   quad (1 until then). A node of HL_PAD_WORDS NOP words behind the world
   holds the HUD back until the transfer is over. The title answers with
   HL_STALE_DRAWN (the NOP overwritten) or HL_STALE_FAILED and draws no
   more frames. */
#define HL_STALE_ASK 0x57A1E0A5u
#define HL_STALE_DRAWN 0x57A1E000u
#define HL_STALE_FAILED 0x57A1EBADu
#define HL_STALE_WORDS 128
#define HL_PAD_WORDS 255

#define HL_OT_ENTRIES 8 /* depth 0 at the back, 7 the front-most */
#define HL_WIDTH 320
#define HL_HEIGHT 240

#define HL_BACKDROP 0x00302010u
#define HL_WORLD 0x00207020u
#define HL_PANEL 0x00600000u
#define HL_TEXT 0x00F0F0F0u

/* Panels on depth 6: [x, x + w) x [y, y + h). */
#define HL_PANEL_Y 8
#define HL_PANEL_H 24
#define HL_LEFT_X 8
#define HL_RIGHT_X 256
#define HL_PANEL_W 56
/* Text tiles (8 x 8) on depth 7, HL_TEXT_N on each panel, 12 apart. */
#define HL_TEXT_Y 16
#define HL_TEXT_N 4
#define HL_TEXT_DX 12
#define HL_TEXT_X0(panel_x) ((panel_x) + 6)

/* World triangles on depths 2-5, one each, wide and low in the picture:
   the base [x, x + HL_WORLD_W) on row HL_WORLD_BASE, x = HL_WORLD_X0 +
   HL_WORLD_DX * i, the apex above its middle on row HL_WORLD_TOP. */
#define HL_WORLD_N 4
#define HL_WORLD_X0 20
#define HL_WORLD_DX 70
#define HL_WORLD_W 60
#define HL_WORLD_TOP 120
#define HL_WORLD_BASE 200

#ifndef __cplusplus
#include <stdint.h>
/* Resets the GPU for the 320 x 240 display and turns channel 2 on. */
void hudlist_setup_gpu(void);
/* Sets the drawing area, builds the table and sends it; 1 when the
   channel never finished. */
uint32_t hudlist_draw_frame(volatile uint32_t *result);
/* The stale frame: `land(top, words)` starts the transfer of `words` words
   backwards from `top` right before channel 2 starts; 1 when the channel
   never finished or the NOP word was not overwritten. */
uint32_t hudlist_draw_stale_frame(volatile uint32_t *result, void (*land)(volatile uint32_t *top, uint32_t words));
#endif

#endif
