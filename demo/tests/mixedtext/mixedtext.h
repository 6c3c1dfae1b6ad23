/*
 * Result words of the hand-written program mixedtext.S, shared with the
 * host test that reads them back from RAM. Word MIXED_R_DONE holds the
 * completion marker, written last, before the program spins on `b self`.
 * The header is read by the assembler too: #defines only.
 */
#ifndef VELMORANT_MIXEDTEXT_H
#define VELMORANT_MIXEDTEXT_H

#define MIXED_RESULT_ADDRESS 0x801F0000
#define MIXED_DONE 0x600DC0DE
/* The program's stack top, below nothing it uses. */
#define MIXED_STACK 0x801FFF00

#define MIXED_R_DONE 0         /* MIXED_DONE */
#define MIXED_R_STRLEN 1       /* length of the message after `b self` */
#define MIXED_R_FONT_SUM 2     /* sum of the font's words */
#define MIXED_R_POOL 3         /* sum of two literal-pool words */
#define MIXED_R_CLASSIFY 4     /* five words: the checked table for 0..4 */
#define MIXED_R_STEP 9         /* three words: the unchecked table for 0..2 */
#define MIXED_R_FNPTR 12       /* two words: routines called through a table in data */
#define MIXED_R_SCALED 14      /* a routine called through a register set long before */
#define MIXED_R_TAIL 15        /* MIXED_TAIL, written after a jump to a constant address */
#define MIXED_R_WORDS 16

#define MIXED_TAIL 0x7A11

/* What the program computes (the test checks the words against these). */
#define MIXED_MESSAGE_LENGTH 34
#define MIXED_POOL_SUM 0xEA5BAEFC
#define MIXED_STEP_INPUT 21

#endif /* VELMORANT_MIXEDTEXT_H */
