// Pieces of the swap step that tools and tests reach without a frame: the
// placement of on-screen images, the burst length setting, the swap count
// and the gap histogram.
#pragma once
#include <cstdint>

// An on-screen image's window rectangle: top-left corner (x, y) measured
// from the window's top-left, and its size.
struct GlOsdPlacement {
    int x, y, w, h;
};

// Where an on-screen image of kind (GL_OSD_*) and size w x h goes in a
// win_w x win_h window: scaled by the window height in steps of 480 lines
// (1 to 8 times), 8 pixels of margin per step; the rewind strip rises from
// the bottom edge as slide goes from 0 to 1; the menu fills the window.
GlOsdPlacement gl_osd_place(int kind, int w, int h, int win_w, int win_h, float slide);
// The burst length of a PSX_PRESENT_SHOT_BURST value: 0 (single shots) to 240.
int gl_shot_burst_length(const char *text);
// Swaps made so far.
uint64_t gl_swaps_total(void);
// Counts one swap gap in the histogram (the last counter holds every gap
// of 63 ms or more).
void gl_swap_note_gap_ms(uint64_t gap_ms);
// The shot and timing settings are read again at the next present; a burst
// in progress is dropped and the histogram zeroed.
void gl_swap_reset_settings(void);
