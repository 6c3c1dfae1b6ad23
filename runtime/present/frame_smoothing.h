// CPU post-steps on the composed frame of the software road, and the mod
// frame hooks. 60 FPS smoothing presents the average of the old and the new
// picture when a new picture follows a repeated one, so games that draw
// every second vblank move in two half steps; the frame blend (an opt-in
// switch) always averages the current and the previous frame. Both work on
// ARGB words and never run while OpenGL or Vulkan presents. Main thread
// only.
#pragma once
#include <stdint.h>

extern "C" {
// Sets the smoothing switch; returns the new value.
int psx_smooth_60fps_set(int on);
// Appends a hook that runs once per vblank in registration order; null is
// ignored, hooks are kept until mod_frame_hooks_reset.
void mod_register_frame_hook(void (*fn)(void));
}

// Applies smoothing in place when enabled and the switch is on.
void smooth_60_present(uint32_t *pixels, uint32_t width, uint32_t height, bool enabled);
// Forgets the stored picture (keeping its storage).
void smooth_60_reset();
// Whether a picture is stored.
bool smooth_60_valid();

// Whether the frame blend switch (PSX_FRAME_BLEND) is on.
bool frame_blend_enabled();
// The frame blend over n composed pixels (callers check the conditions).
void frame_blend_apply(uint32_t *pixels, uint64_t n);
// Forgets the previous frame (keeping its storage): the next one is kept
// unchanged.
void frame_blend_reset();

// The per-channel floor average of two ARGB pixels, alpha 0xFF.
constexpr uint32_t floor_average(uint32_t a, uint32_t b)
{
    return 0xFF000000u | ((a & b & 0xFFFFFFu) + (((a ^ b) & 0xFEFEFEu) >> 1));
}

// Runs the registered hooks in order.
void mod_frame_hooks_run();
// Forgets every registered hook.
void mod_frame_hooks_reset();
