// GPU ports: GP0/GPUREAD at 0x1F801810, GP1/GPUSTAT at 0x1F801814, the
// GPU's power-on and reset, VRAM access for host code, and the display side.
#pragma once
#include "gpu_display.h"

#include <stdint.h>

extern "C" {
// ---- Lifetime ----
// Power-on: statistics cleared, reset with VRAM cleared, then the power-on
// video standard.
// Runs after gr_set_backend, since the reset lends VRAM to the backend.
void gpu_init(void);
void gpu_reset_state(int clear_vram);
// The video standard chosen at start-up (nonzero: PAL), applied at once.
void gpu_set_power_on_video_mode(int pal);

// ---- Ports ----
uint32_t gpu_read_gpustat(void);
uint32_t gpu_read_gpuread(void);
// Names the guest address (or packet key) of the next GP0 word.
void gpu_set_gp0_source(uint32_t source);
void gpu_write_gp0(uint32_t word);
void gpu_write_gp1(uint32_t word);
// Words of a GP0 command: -1 for polylines (open-ended), 0 for undefined
// opcodes (0xF0-0xFE).
int gp0_command_word_count(uint32_t opcode);
int gpu_gp0_command_word_count(int opcode);

// ---- VRAM for host code ----
const uint8_t *gpu_get_vram(void);
uint16_t *gpu_get_vram_ptr(void);
uint32_t gpu_get_vram_bytes(void);
// The pixel through the active backend; 0 outside VRAM.
uint16_t gpu_vram_peek(uint32_t x, uint32_t y);

// ---- Status for diagnostics ----
// left, top, right, bottom, offset X, offset Y
void gpu_get_draw_area(int32_t out[6]);
uint32_t gpu_get_opcode_count(uint32_t opcode);
uint64_t gpu_get_gp0_count(void);
void gpu_get_gp0_stats(uint64_t *nop, uint64_t *fill, uint64_t *draw, uint64_t *env, uint64_t *copy);
// Clears the native-wide margins beside each of the last four display
// origins, over the whole VRAM height.
void gpu_clear_frame_buffer_wide_margins(void);
// x is the VRAM X of one of the last four display origins programmed.
int gpu_is_frame_buffer_base(int x);
// The first of those origins B with B <= x < B + width, else -1.
int gpu_frame_buffer_base_containing(int x, int width);
}
