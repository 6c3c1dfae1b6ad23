// The software road of the present: the guest's display area of VRAM drawn
// into the window through an SDL streaming texture, scaled into the display
// aspect and letterboxed.
#pragma once

struct SDL_Renderer;

// The software presenter on renderer, for a display of aspect num:den;
// false when its texture cannot be made.
bool sw_presenter_init(SDL_Renderer *renderer, int num, int den);
void sw_presenter_shutdown();
// Draws the current display and presents it; nothing without a renderer.
void sw_presenter_frame();
// Frames presented so far.
unsigned long long sw_presenter_frames();
