/*
 * The scene subpixel.c draws, shared with the host test that checks where
 * its vertices reach the GPU: a flat triangle moved by a fraction of a pixel
 * per step, projected by the GTE (identity rotation, the camera SUBPIXEL_TZ
 * in front of it) and drawn once per step. The host computes the same
 * projections unrounded from these numbers.
 */
#ifndef VELMORANT_SUBPIXEL_H
#define VELMORANT_SUBPIXEL_H

#include <stdint.h>

#define SUBPIXEL_RESULT_ADDRESS 0x801F0000u
#define SUBPIXEL_DONE 0x5B91C0DEu
#define SUBPIXEL_R_DONE 0 /* written last */
#define SUBPIXEL_R_DRAWN 1
#define SUBPIXEL_R_TIMEOUTS 2
#define SUBPIXEL_R_PACKET 3 /* the packet's address: link word, command, three vertices */

/* The title (subpixel_title.c) shows step (frame / SUBPIXEL_TITLE_HOLD)
   mod SUBPIXEL_STEPS in each frame, on black, for ever; it writes the frame's
   number before it draws and again once the frame is drawn. */
#define SUBPIXEL_T_BEGIN 4
#define SUBPIXEL_T_END 5
#define SUBPIXEL_TITLE_HOLD 8

#define SUBPIXEL_STEPS 12
#define SUBPIXEL_H 300       /* projection plane distance */
#define SUBPIXEL_TZ 1000     /* the camera's distance: SZ3 of every vertex */
#define SUBPIXEL_OFX 160     /* screen centre */
#define SUBPIXEL_OFY 120
#define SUBPIXEL_RGB 0x3080E0u

/* Model X and Y of vertex k (0-2) at step s: one unit is 0.3 pixels. */
static inline int32_t subpixel_vx(int s, int k)
{
    static const int16_t x[3] = {-120, 110, -30};
    return x[k] + s;
}

static inline int32_t subpixel_vy(int s, int k)
{
    static const int16_t y[3] = {-70, -40, 90};
    return y[k] + s / 2;
}

#endif
