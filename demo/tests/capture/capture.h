/* The overlay capture program's disc layout, marks and results, shared
 * with its test. */
#ifndef VELMORANT_CAPTURE_H
#define VELMORANT_CAPTURE_H

/* A byte store here marks a point of the run (the register is unused, so a
 * store changes nothing). */
#define CAPTURE_MARK_PORT 0xBF802080u
#define CAPTURE_MARK_B_LOADED 2u
#define CAPTURE_MARK_DONE 3u

/* Overlays A and B are PS-X EXEs on the disc from sector 22, each a header
 * sector and then their code, linked to run at CAPTURE_OVERLAY_ADDRESS; the
 * program loads them there by CD-ROM DMA, A first, then B over it. */
#define CAPTURE_FIRST_LBA 22u
#define CAPTURE_OVERLAY_ADDRESS 0x80100000u
/* Where the program reads the overlays' header sectors. */
#define CAPTURE_HEADER_ADDRESS 0x80140000u
/* Overlay C is part of the program and copied here by the CPU. */
#define CAPTURE_C_ADDRESS 0x80120000u
#define CAPTURE_C_CALLS 200u

/* Result words: A's answer, B's, C's (after its last call), then
 * CAPTURE_DONE; CAPTURE_FAILED in the last word when a read failed. */
#define CAPTURE_RESULT_ADDRESS 0x801F0000u
#define CAPTURE_RESULT_WORDS 3u
#define CAPTURE_DONE 0x600DC0DEu
#define CAPTURE_FAILED 0xBADC0DEu

#endif /* VELMORANT_CAPTURE_H */
