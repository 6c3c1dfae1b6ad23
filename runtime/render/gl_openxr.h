// The renderer's side of the OpenXR layer for mods and the debug server:
// guarded entries that forward to the layer's state holders (reached
// through the mod hooks), the frame bracket around a stereo pair, the
// desktop mirror mode and the copy callbacks a headset runtime would call.
// This build's layer has no runtime behind it ("not_compiled"): frames
// never begin, the copies are never asked for and the mirror never shows.
// The records are the layer's own (their first word is their size).
#pragma once
#include <stdint.h>

extern "C" {
// 1 for flag 0 (switched off); 0 when enabling, or refused while a render
// pass is open or a headset frame is.
int psx_mod_openxr_enable(int flag);
// The new recentre generation.
uint64_t psx_mod_openxr_recenter(void);
int psx_mod_openxr_quad(void);
int psx_mod_openxr_surface(const void *surface);
// Refused while a pass or frame is open, while the layer is not compiled
// or for arguments out of range; 1 when accepted (distance 0: off).
int psx_mod_openxr_native_surface(double distance_m, double width_m, double units_per_meter);
// Refused while the native surface is on or a pass open, without stereo
// passes, or for a width of 0 or above 1024 or a height of 0 or above 512.
int psx_mod_openxr_begin(uint32_t width, uint32_t height, double units_per_meter);
int psx_mod_openxr_view(void);
// Refused during a render pass, the record untouched.
int psx_mod_openxr_input(void *record);
int psx_mod_openxr_hands(void *record);
int psx_mod_openxr_end(int submit);

// The desktop mirror mode of a PSX_VR_DESKTOP_MIRROR value: unset or empty
// 1 (left eye), "0..." 0 (off), "sbs", "both" or "2" 2 (side by side),
// "right", "r" or "3" 3 (right eye), anything else 1.
int xr_mirror_mode_of(const char *value);
// PSX_VR_DESKTOP_MIRROR's mode, read once.
int xr_mirror_mode(void);
// The mirror shows: a mode other than 0 and a running session.
int xr_mirror_active(void);

// Copy callbacks of the frame end: an eye image, or the native surface,
// into a swapchain texture w x h; 1 on success.
int openxr_copy_eye(void *ctx, int eye, uint32_t target, int w, int h);
int openxr_copy_native(void *ctx, uint32_t target, int w, int h);

// The native surface parameters and the mirror cache back to their start
// (tests).
void gl_openxr_reset(void);
}
