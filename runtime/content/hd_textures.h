// runtime/content: content replacement: HD texture sessions and packs (the
// numeric-PNG format and the other pack format with its dumper), the
// replacement image decoder, HD movie packs and the text translation layer.
//
// Texture-replacement session as the renderer dispatcher sees it: what a
// draw, fill, copy or upload changed in VRAM, and the textures drawn while
// dumping. No replacement packs are loaded yet: no session ever exists.
#pragma once
#include "gpu/gr_backend.h"

#include <stdint.h>

extern "C" {
// Nonzero when a session exists with replacements or dumping enabled.
int gpu_hd_textures_active(void);
// Nonzero when a session exists and texture dumping is on.
int gpu_hd_textures_dump_enabled(void);
void gpu_hd_textures_set_vram(const uint16_t *vram);
void gpu_hd_textures_invalidate(int x, int y, int w, int h);
void gpu_hd_textures_begin_upload(int x, int y, int w, int h);
void gpu_hd_textures_track_upload(int x, int y, int w, int h);
void gpu_hd_textures_begin_copy(int sx, int sy, int dx, int dy, int w, int h);
void gpu_hd_textures_end_copy(void);
void gpu_hd_textures_observe_draw(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const GpuHdUvRect *rect,
                                  uint32_t texture_window, int semi);
}
