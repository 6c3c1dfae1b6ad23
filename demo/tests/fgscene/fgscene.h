/*
 * The scene of the frame-generation title (fgscene_title.c): textured
 * pillars projected by the GTE while the camera turns from side to side,
 * and one small textured box that slides on its own, drawn double-buffered
 * at 30 frames a second (a new frame every second vertical blank) into
 * buffers A (VRAM rows 0-239) and B (rows 256-495). The host tests read the
 * frame marks and reuse these numbers.
 */
#ifndef VELMORANT_FGSCENE_H
#define VELMORANT_FGSCENE_H

#define FGSCENE_RESULT_ADDRESS 0x801F0000u
#define FGSCENE_T_BEGIN 0 /* the frame's number, written before it draws */
#define FGSCENE_T_END 1   /* and again once it is drawn and shown */

#define FGSCENE_W 320
#define FGSCENE_H 240
#define FGSCENE_BUFFER_B_Y 256
#define FGSCENE_VBLANKS_PER_FRAME 2
#define FGSCENE_PROJECTION 300 /* projection plane distance */
#define FGSCENE_TEX_X 512      /* a 64 x 64 15-bit checker texture */
#define FGSCENE_TEX_SIZE 64
#define FGSCENE_PILLARS 5
#define FGSCENE_YAW_STEPS 32 /* the camera's swing repeats every this many frames */

#endif
