// VRAM dirty rows: one bit per 1,024-pixel VRAM row, marked by every VRAM
// writer while tracking is on, read and cleared by the save-state mirror.
// While tracking is off every row counts as dirty.
#pragma once
#include <stdint.h>

extern "C" {
// Nonzero while tracking is on; writers test it before marking, so marking
// costs nothing while tracking is off.
extern int32_t g_psx_vram_dirty_tracking;

void gpu_vram_dirty_set_tracking(int on);
int gpu_vram_dirty_tracking(void);
// Sets the bit of row & 511 without testing the switch.
void gpu_vram_dirty_mark_row_impl(uint32_t row);
void gpu_vram_dirty_mark_rows(uint32_t first, uint32_t count);
void gpu_vram_dirty_mark_rect(int x, int y, int w, int h);
void gpu_vram_dirty_mark_all(void);
void gpu_vram_dirty_clear(void);
int gpu_vram_dirty_any(void);
uint32_t gpu_vram_dirty_row_count(void);
const uint64_t *gpu_vram_dirty_mask(void);
// PSX_NET_VRAM_DIRTY_VERIFY: compare incremental copies with a full one.
int gpu_vram_dirty_verify_enabled(void);
}
