// GPU timeline: notes of vblanks, display and draw area changes and fills.
#pragma once

extern "C" {
// Kinds: 1 vblank (a = field), 2 display area (a = X, b = Y), 3 draw area
// (a = left, b = top), 8 display capture (a = y << 16 | x), 9 fill
// (a = x | y << 16, b = w | h << 16).
void gpu_timeline_note(int kind, int a, int b);
// Freezes (1) or thaws (0) the timeline: nothing is noted while frozen.
void gpu_timeline_set_frozen(int frozen);
int gpu_timeline_frozen(void);
}
