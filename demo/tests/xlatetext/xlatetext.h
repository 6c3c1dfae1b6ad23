/*
 * The text the xlatetext program (xlatetext.c) shows, the label and message
 * buffers it keeps, the glyph it uploads, and the layout of the words it
 * leaves in the result area. Shared with the host tests, which give the
 * program a translations folder for these texts and read back what its
 * text-printing function received.
 */
#ifndef VELMORANT_XLATETEXT_H
#define VELMORANT_XLATETEXT_H

#include <stdint.h>

/* ---- Result area ---- */
#define XLATE_RESULT_ADDRESS 0x801F0000u
#define XLATE_MAGIC 0x584C4154u /* "XLAT" read as a big-endian number */
#define XLATE_DONE 0x600DC0DEu

/* Word indexes. Each print records the pointer it received and up to
   XLATE_TEXT_BYTES bytes of its text (to its terminator, which it keeps). */
#define XLATE_R_MAGIC 0
#define XLATE_R_DONE 1       /* written last */
#define XLATE_R_SP 2         /* the caller's stack pointer at the prints */
#define XLATE_R_LABEL 3      /* where the label buffer lies */
#define XLATE_R_MESSAGE 4    /* where the message buffer lies */
#define XLATE_R_ROUNDS 5     /* rounds of the calls loop */
#define XLATE_R_PTR 8        /* one word per print */
#define XLATE_R_TEXT 16      /* XLATE_TEXT_WORDS words per print */
#define XLATE_TEXT_BYTES 32
#define XLATE_TEXT_WORDS (XLATE_TEXT_BYTES / 4)
#define XLATE_PRINTS 2       /* the greeting, then the farewell */

/* Calls the program makes after its prints, so that the translation
   layer's in-place passes (every 512 calls) run again. */
#define XLATE_LOOP_CALLS 1100

/* ---- The texts, Shift-JIS ---- */
/* konnichiwa, which the tests' tables translate */
#define XLATE_GREETING "\x82\xb1\x82\xf1\x82\xc9\x82\xbf\x82\xcd"
/* sayounara, which they leave */
#define XLATE_FAREWELL "\x82\xb3\x82\xe6\x82\xa4\x82\xc8\x82\xe7"

/* The label: four 16-bit codes (a i u e in hiragana), low byte first. */
#define XLATE_LABEL_CODES {0x82A0u, 0x82A2u, 0x82A4u, 0x82A6u}
#define XLATE_LABEL_BYTES 8
/* The message: three codes (nihongo) and the 0xFFFF that ends it. */
#define XLATE_MESSAGE_CODES {0x93FAu, 0x967Bu, 0x8CEAu, 0xFFFFu}
#define XLATE_MESSAGE_BYTES 8

/* ---- The glyph, uploaded by the CPU ---- */
#define XLATE_GLYPH_X 512
#define XLATE_GLYPH_Y 256
#define XLATE_GLYPH_W 4
#define XLATE_GLYPH_H 2
#define XLATE_GLYPH_PIXELS {0x7FFFu, 0x0000u, 0x0000u, 0x7FFFu, 0x0000u, 0x7FFFu, 0x7FFFu, 0x0000u}

/* The program's work; main of the test program and every frame of the
   title. */
void xlatetext_run(void);

#endif
