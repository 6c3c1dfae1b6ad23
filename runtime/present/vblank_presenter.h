// The per-vblank presenter installed as the GPU's vblank callback: host
// events, and the guest's display area shown in the window by the software
// presenter (scaled into the display aspect, letterboxed).
#pragma once

struct SDL_Renderer;

extern "C" {
// Runs once per guest vblank: handles the window's events (closing it ends
// the run with exit code 0) and presents the frame when a window exists.
void sdl_vblank_present(void);
}

// The software presenter on renderer, for a display of aspect num:den;
// false when its texture cannot be made.
bool sw_presenter_init(SDL_Renderer *renderer, int num, int den);
void sw_presenter_shutdown();
// Frames presented so far.
unsigned long long sw_presenter_frames();
