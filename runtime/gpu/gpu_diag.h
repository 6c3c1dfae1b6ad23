// The GPU's diagnostic and control entry points beside the ports: the
// primitive census and its CSV, the transfer histories, the shaded-quad
// capture, the texture-correction and native-wide projection switches, the
// projective scope of mod render passes, and the GP0 ring, which is not
// kept (its queries answer as an empty ring). The debug server, the mod
// runtime and the geometry coprocessor call them on the emulation thread.
#pragma once
#include "gp0_decode.h"

#include <stdint.h>
#include <stdio.h>

extern "C" {
// ---- Census ----
void gpu_ws_census_set(int on);
uint64_t gpu_ws_census_seq(void);
// The records of frames first..last as CSV: the rows written, 0 without a
// census ring, -1 when the file cannot be written (the old one is kept).
int gpu_ws_census_dump(uint32_t first_frame, uint32_t last_frame, const char *path);
// The same CSV onto an open stream: the rows written, -1 (and nothing
// written) without a census ring.
int gpu_ws_census_write(uint32_t first_frame, uint32_t last_frame, FILE *file);

// ---- Transfer histories: 0 and nothing written for an index out of range
// (null outputs are skipped) ----
int gpu_get_a0_count(void);
int gpu_get_a0_history(int i, int *x, int *y, int *w, int *h, int *word0, int *word1, int *words);
int gpu_get_a0_extra(int i, int *func, int *sp, int *ra, int *reg17, uint32_t stack[10]);
int gpu_get_a0_src(int i, int *reg18, int *a0, int *a1, int *frame);
uint64_t gpu_get_c0_total(void);
uint64_t gpu_get_c0_count(void);
// Index 0 is the oldest download kept.
int gpu_get_c0_history(int i, int *x, int *y, int *w, int *h, int *func, int *sp, int *reg17, int *word0,
                       int *word1, int *reads);
int gpu_get_c0_frame(int i);

// ---- Shaded-quad capture ----
void gpu_arm_shaded_quad_capture(void);
// Disarms; the records captured since the arm, and their number.
uint32_t gpu_get_shaded_quad_capture(const SqCapRecord **out);

// ---- Texture correction and projection switches ----
void gpu_texture_correction_set(int on);
int gpu_texture_correction_enabled(void);
// Triangles the software rasterizer drew perspective-correct.
int gpu_texture_correction_hits(void);
void gpu_texture_correction_stats(uint64_t *c0, uint64_t *c1, uint64_t *c2, uint64_t *c3, uint64_t *c4);
void psx_mod_set_render_projective(int on);
void psx_mod_set_native_wide_projection_correction(int on);
int gpu_ws_native_wide_projection_correction(uint64_t *vertices);
// No near-clip setting exists: accepted and ignored.
void psx_mod_set_native_wide_near_clip(void);

// ---- Projective scope of mod render passes ----
// 1 when the scope is open or not wanted; 0 when precision geometry cannot
// be had for it.
int gpu_render_projective_begin(void);
void gpu_render_projective_end(void);
// Projective drawing requested, a scope open and a mod render pass active.
int gpu_render_projective_enabled(void);
int psx_mod_texture_banks_supported(void);

// ---- GP0 ring (not kept) ----
// One command as the ring would keep it.
typedef struct GpuGp0RingEntry {
    uint32_t frame, seq, source, pc, func, ra;
    uint8_t op, words, ot;
    uint32_t word[12];
    uint32_t copy_words[6]; // a VRAM-to-VRAM copy's build words
    uint32_t copy_sp;
} GpuGp0RingEntry;

void gpu_gp0_ring_set_frozen(int frozen);
int gpu_gp0_ring_frozen(void);
uint64_t gpu_gp0_ring_total(void);
uint32_t gpu_gp0_ring_capacity(void);
// The entries of one frame, at most max: none.
int gpu_gp0_ring_dump_frame(uint32_t frame, GpuGp0RingEntry *entries, int max);
uint32_t gpu_gp0_ring_max_words(void);
// The oldest and newest frame held: 0 and 0.
void gpu_gp0_ring_frame_span(uint32_t *first, uint32_t *last);
}
