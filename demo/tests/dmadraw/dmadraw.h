/*
 * The scene dmadraw.c draws, and the layout of the words it leaves in the
 * result area. Shared with the host test that checks the picture, so that the
 * two agree on where everything is; how the picture should look is worked out
 * by the test on its own.
 *
 * Primitive coordinates are relative to the drawing offset; the fill and the
 * texture upload are in plain VRAM coordinates.
 */
#ifndef VELMORANT_DMADRAW_H
#define VELMORANT_DMADRAW_H

/* ---- Result area ---- */
#define DMADRAW_RESULT_ADDRESS 0x801F0000u
#define DMADRAW_MAGIC 0x444D4144u /* "DMAD" read as a big-endian number */
#define DMADRAW_DONE 0x600DC0DEu

/* Word indexes. The cleared table is copied from word DMADRAW_R_OT_COPY on,
 * DMADRAW_OT_ENTRIES words. */
#define DMADRAW_R_MAGIC 0
#define DMADRAW_R_DONE 1      /* written last */
#define DMADRAW_R_OT_BASE 2   /* KSEG0 address of entry 0 */
#define DMADRAW_R_OT_COUNT 3
#define DMADRAW_R_CHCR6 4     /* channel 6 control after the wait */
#define DMADRAW_R_CHCR2 5     /* channel 2 control after the wait */
#define DMADRAW_R_MADR2 6     /* channel 2 address after the walk */
#define DMADRAW_R_TIMEOUTS 7  /* bit 0: the clear never ended, bit 1: the list */
#define DMADRAW_R_GPUSTAT 8
#define DMADRAW_R_DPCR 9
#define DMADRAW_R_OT_COPY 16

#define DMADRAW_OT_ENTRIES 8

/* ---- Display and drawing environment ---- */
#define DMADRAW_SCREEN_W 320
#define DMADRAW_SCREEN_H 240
#define DMADRAW_AREA_LEFT 8
#define DMADRAW_AREA_TOP 4
#define DMADRAW_AREA_RIGHT 311  /* inclusive */
#define DMADRAW_AREA_BOTTOM 235 /* inclusive */
#define DMADRAW_OFFSET_X 8
#define DMADRAW_OFFSET_Y 4

/* Colours as the GPU takes them: 0x00BBGGRR. */
#define DMADRAW_FILL_RGB 0x00806040u

/* Flat triangle A, wholly inside the area. */
#define DMADRAW_TRI_A_RGB 0x002010F8u
#define DMADRAW_TRI_A_X0 20
#define DMADRAW_TRI_A_Y0 10
#define DMADRAW_TRI_A_X1 100
#define DMADRAW_TRI_A_Y1 30
#define DMADRAW_TRI_A_X2 40
#define DMADRAW_TRI_A_Y2 90

/* Flat triangle B, reaching past the top-left corner of the area. */
#define DMADRAW_TRI_B_RGB 0x00F88080u
#define DMADRAW_TRI_B_X0 (-20)
#define DMADRAW_TRI_B_Y0 (-10)
#define DMADRAW_TRI_B_X1 30
#define DMADRAW_TRI_B_Y1 (-10)
#define DMADRAW_TRI_B_X2 (-20)
#define DMADRAW_TRI_B_Y2 40

/* Gouraud triangle: a right angle at vertex 0, blue the same everywhere. */
#define DMADRAW_GOURAUD_X0 120
#define DMADRAW_GOURAUD_Y0 10
#define DMADRAW_GOURAUD_X1 200
#define DMADRAW_GOURAUD_Y1 10
#define DMADRAW_GOURAUD_X2 120
#define DMADRAW_GOURAUD_Y2 90
#define DMADRAW_GOURAUD_C0 0x008000F8u
#define DMADRAW_GOURAUD_C1 0x0080F800u
#define DMADRAW_GOURAUD_C2 0x00800000u

/* Flat rectangle over part of triangle A, drawn after it. */
#define DMADRAW_RECT_RGB 0x0020F820u
#define DMADRAW_RECT_X 60
#define DMADRAW_RECT_Y 60
#define DMADRAW_RECT_W 50
#define DMADRAW_RECT_H 30

/* Flat rectangle cut by the right and bottom edges of the area. */
#define DMADRAW_CLIPPED_RGB 0x0000F8F8u
#define DMADRAW_CLIPPED_X 280
#define DMADRAW_CLIPPED_Y 200
#define DMADRAW_CLIPPED_W 40
#define DMADRAW_CLIPPED_H 40

/* An 8 x 8 15-bit texture uploaded to (TEX_X, TEX_Y), texture page 8, drawn
 * unmodulated by a textured rectangle. */
#define DMADRAW_TEX_X 512
#define DMADRAW_TEX_Y 0
#define DMADRAW_TEX_W 8
#define DMADRAW_TEX_H 8
#define DMADRAW_TEXRECT_X 230
#define DMADRAW_TEXRECT_Y 100

/* Texel (u, v): never 0 (which would be transparent), mask bit clear. */
#define DMADRAW_TEXEL(u, v) \
    ((((u) * 4 + 1) & 31) | ((((v) * 4 + 2) & 31) << 5) | ((((u) + (v) + 3) & 31) << 10))

#endif
