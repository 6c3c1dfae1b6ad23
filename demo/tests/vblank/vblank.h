/*
 * The vertical-blank title (vblank_title.c): the words it leaves for the
 * test that runs it through the program.
 */
#ifndef VELMORANT_VBLANK_TITLE_H
#define VELMORANT_VBLANK_TITLE_H

#define VB_RESULT_ADDRESS 0x801F0000u
#define VB_READY 0x600DF1A3u
#define VB_R_READY 0   /* VB_READY once interrupts are on */
#define VB_R_HANDLED 1 /* vertical blanks the event handler saw */
#define VB_R_FRAMES 2  /* frames the loop waited for */

#endif
