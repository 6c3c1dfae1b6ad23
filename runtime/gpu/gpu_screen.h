// What presenters, thumbnails, rewind and the debug server read of the
// displayed picture: the 24-bit band of VRAM converted to ARGB rows, any
// displayed pixel as RGB, and the screen colour model 15-bit pixels pass
// through. Emulation thread only.
#pragma once
#include "color_lut.h"
#include "gpu_display.h"

#include <stdint.h>

extern "C" {
// ---- 24-bit display path ----
int gpu_display_is_depth24(void);
// A state load drops any running present hold.
void gpu_depth24_on_savestate_loaded(void);
// Forgets the right edge of the wide uploads into the 24-bit frame.
void gpu_depth24_upload_span_reset(void);
// How many 24-bit pixels of a row starting at VRAM column x may be shown,
// at most limit: those the frame's wide uploads have reached.
uint32_t gpu_depth24_rgb_limit(uint32_t x, uint32_t limit);
// Converts the display's 24-bit band into frame_height rows of width ARGB
// pixels (the rest opaque black; with trailing_margin, the last columns of
// the picture blanked); the picture rows written.
int gpu_depth24_stage_scanout(const GpuDisplayInfo *info, uint32_t *out, uint32_t width, uint32_t trailing_margin);
// One 24-bit display row (VRAM row info->y + row) into count ARGB pixels.
void gpu_depth24_present_row(const GpuDisplayInfo *info, uint32_t row, uint32_t *out, uint32_t count);

// ---- Displayed pixels ----
// Pixel (x, y) of the display whose origin and depth info gives, read from
// the given VRAM image; 15-bit pixels go through the screen colour model.
void gpu_display_pixel_rgb_in(const uint16_t *vram_image, const GpuDisplayInfo *info, uint32_t x, uint32_t y,
                              uint8_t *r, uint8_t *g, uint8_t *b);
void gpu_display_pixel_rgb(const GpuDisplayInfo *info, uint32_t x, uint32_t y, uint8_t *r, uint8_t *g, uint8_t *b);
// 0xFF000000 | r << 16 | g << 8 | b.
uint32_t gpu_display_pixel_argb(const GpuDisplayInfo *info, uint32_t x, uint32_t y);

// ---- Screen colour model ----
// The configured screen kind (4 and above: raw); PSX_SCREEN, when it names
// a kind, overrides it at the next table build.
void gpu_set_screen_kind(uint32_t kind);
}
