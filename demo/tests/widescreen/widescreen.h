/*
 * The widescreen test program's frames (widescreen.c), shared with the host
 * test that checks their pictures at 4:3 and wider: a 4:3 title screen, a
 * game frame whose row of textured quads the geometry coprocessor projects
 * past both 320-pixel edges with HUD sprites in the outer thirds, and a
 * 24-bit frame. Colours as the GPU takes them, 0x00BBGGRR; texels 15-bit.
 */
#ifndef VELMORANT_WIDESCREEN_PROGRAM_H
#define VELMORANT_WIDESCREEN_PROGRAM_H

#define WS_RESULT_ADDRESS 0x801F0000u
#define WS_DONE 0x600DF1A3u
#define WS_R_DONE 0      /* written last */
#define WS_R_FRAME 1     /* the frame drawn */
#define WS_R_PROJECTED 2 /* points the coprocessor projected */
#define WS_R_QUADS 3     /* quads the cull kept and drew */

/* main(frame) draws one of these. */
#define WS_FRAME_TITLE 0
#define WS_FRAME_GAME 1
#define WS_FRAME_DEPTH24 2

#define WS_WIDTH 320
#define WS_HEIGHT 240

#define WS_TITLE_BACKGROUND 0x00402010u
#define WS_TITLE_BANNER 0x0000C0F0u /* x 60-259, y 90-149 */
#define WS_SKY 0x00905020u
#define WS_HUD 0x0000F0F0u

/* The projection: no rotation or translation, the screen centre at
   (160, 120) and a projection-plane distance of half the depth, so that a
   point (X, Y) at depth WS_DEPTH lands at (160 + X / 2, 120 + Y / 2). */
#define WS_DEPTH 512
#define WS_PLANE 256
#define WS_SCREEN_X(wx) (160 + (wx) / 2)
#define WS_SCREEN_Y(wy) (120 + (wy) / 2)

/* Ten quads in a row, 80 units wide with 8 between: quad 0 covers screen
   columns -60 to -21, quad 9 columns 336 to 375; rows 80 to 159. */
#define WS_QUADS 10
#define WS_QUAD_X0(q) (-440 + 88 * (q))
#define WS_QUAD_X1(q) (WS_QUAD_X0(q) + 80)
#define WS_QUAD_Y0 (-80)
#define WS_QUAD_Y1 80

/* The texture: a strip of 8 x 8 tiles at VRAM (640, 0), one colour per
   quad, drawn raw (unmodulated). */
#define WS_TEX_X 640
#define WS_TEX_PAGE ((2u << 7) | (WS_TEX_X / 64)) /* 15-bit page at X 640 */
#define WS_TEXEL(q) ((uint16_t)(((3u * (q) + 4u) & 31u) | ((31u - 2u * (q)) << 5) | ((8u + 2u * (q)) << 10)))

/* HUD sprites in the outer thirds: raw textured 24 x 16 rectangles at
   (WS_HUD_X(i), 12) of one colour, their texels at U 128 of the same page,
   anchored to the nearer screen edge (X 0 or 320). Each packet is made by
   the sprite builder in RAM (below) and the four are sent by GPU DMA as one
   linked list. */
#define WS_HUDS 4
#define WS_HUD_X(i) ((i) < 2 ? 8 + 40 * (i) : 248 + 40 * ((i) - 2))
#define WS_HUD_ANCHOR(i) ((i) < 2 ? 0 : 320)
#define WS_HUD_Y 12
#define WS_HUD_W 24
#define WS_HUD_H 16
#define WS_HUD_U 128
#define WS_HUD_TEXEL ((uint16_t)(30u | 30u << 5)) /* WS_HUD as a 15-bit texel */

/* Code the program copies into RAM before each game frame, as games load
   overlays, so that the interpreter runs it wherever the rest runs: the
   quad cull (visible when the right edge is not left of the screen and the
   left edge is left of column 320) and the HUD sprite builder. Its sites are
   what the title's game.toml lists. The word at WS_ANCHOR_ADDRESS is the
   anchor X of the sprite being built. */
#define WS_CODE_ADDRESS 0x801E0000u
#define WS_CULL_ADDRESS WS_CODE_ADDRESS
#define WS_CULL_BLTZ_SITE (WS_CULL_ADDRESS + 0u) /* BLTZ right edge */
#define WS_CULL_SLTI_SITE (WS_CULL_ADDRESS + 8u) /* SLTI left edge, 320 */
#define WS_SPRITE_ADDRESS (WS_CODE_ADDRESS + 0x40u)
#define WS_ANCHOR_ADDRESS 0x801F0100u

/* The title built from the same frames (widescreen_title.c) draws at each
   vertical blank the frame this word names. */
#define WS_SCENE_ADDRESS 0x801F0104u

#ifndef __cplusplus
int widescreen_frame(int frame);
#endif

#endif
