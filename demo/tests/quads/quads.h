/*
 * The Gouraud-shaded quadrilaterals quads.c draws, shared with the host test
 * that reads them back from the GPU's shaded-quad capture. Vertices are
 * relative to the drawing offset; colours as the GPU takes them, 0x00BBGGRR.
 */
#ifndef VELMORANT_QUADS_H
#define VELMORANT_QUADS_H

#define QUADS_RESULT_ADDRESS 0x801F0000u
#define QUADS_DONE 0x600DC0DEu
#define QUADS_R_DONE 0 /* written last */
#define QUADS_R_DRAWN 1

#define QUADS_OFFSET_X 16
#define QUADS_OFFSET_Y 8

#define QUADS_COUNT 3

/* Vertex k of quad q as x, y, and its colour. */
#define QUADS_X(q, k) (20 + 90 * (q) + ((k) & 1) * 60 + ((q) == 2 && (k) == 3 ? 7 : 0))
#define QUADS_Y(q, k) (30 + 10 * (q) + ((k) >> 1) * 50)
#define QUADS_RGB(q, k) ((0x10u + 0x40u * (uint32_t)(k)) | (0x20u * (uint32_t)(q)) << 8 | (0xF0u - 0x30u * (uint32_t)(k)) << 16)

#endif
