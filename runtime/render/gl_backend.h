// The OpenGL renderer's backend tables, as the dispatcher asks for them, and
// the settings start-up gives it before a context exists.
#pragma once
#include "gpu/gr_backend.h"

extern "C" {
// The direct OpenGL table. Until a context is ready it keeps VRAM through
// the software rasterizer alone.
extern const GrBackend GL_BACKEND;

// The recording table while the render thread runs, the direct table
// otherwise.
const GrBackend *gl_backend_get(void);

// Textured primitives with different texture windows may share a batch
// (while mask checking is off). Stores on != 0 and returns it.
int gl_renderer_set_texture_window_batching(int on);
int gl_renderer_get_texture_window_batching(void);

// Batch diagnostics: out[0] the textured flushes, out[1..8] the counts of
// each reason a textured primitive started a new batch.
void gl_renderer_batch_diag(uint64_t out[9]);
// The counted flush sites of the flat (flat != 0) or the textured batch in
// table order, at most max; the number copied.
int gl_renderer_batch_sites(int flat, uint32_t *sites_out, uint64_t *counts_out, int max);
void gl_renderer_note_wide_triangle_recovery(int flag);
uint64_t gl_renderer_wide_triangle_recovery_count(void);
// The precise-depth switch; the triangles drawn with precise depth, the
// depth clears and the expanded triangles; the five clear-reason counters
// (config, area, fill, threshold, present). Null outputs are skipped.
int gl_renderer_get_pgxp_depth(void);
void gl_renderer_pgxp_render_stats(uint64_t *depth_tris, uint64_t *depth_clears, uint64_t *seam_tris);
void gl_renderer_pgxp_depth_clear_reasons(uint64_t reasons[5]);
// The native-widescreen fast path: batches inside the canonical area are
// not repeated into the wide surface. Stores on != 0 and returns it.
int gl_renderer_set_wide_fast(int on);
int gl_renderer_get_wide_fast(void);
// The native-wide ablation debug switch: 0 draws normally, 1 leaves the
// wide clears out, 2 the repeats of batches, 3 the binding of the wide
// target for repeats; any other mode stores 0. Returns the stored mode.
int gl_renderer_set_ws_ablate(uint32_t mode);
int gl_renderer_get_ws_ablate(void);

// The frame-cost aggregate over all frames (filter -1), wide 16:9 frames
// (1) or 4:3 frames (0), in this order.
typedef struct GlPerfAggregate {
    double n, total_ms_avg, total_ms_max, emu_cpu_ms_avg, present_wall_ms_avg, scene_gpu_ms_avg, scene_gpu_ms_max,
        present_gpu_ms_avg, present_gpu_ms_max, prims_avg, mirror_gpu_ms_avg, mirror_gpu_ms_max, mirror_passes_avg,
        cpu_flush_ms_avg, cpu_wide_ms_avg, batches_avg, wide_sets_avg, fbo_creates_avg;
} GlPerfAggregate;
// No frame costs are sampled in this build: the record is zeroed and the
// sample count is 0.
int gl_renderer_perf_aggregate(int filter, GlPerfAggregate *out);
// The scene primitives counted and, through tex_frac, their textured share
// (0 when none).
uint64_t gl_renderer_perf_prim_split(double *tex_frac);
// All and textured primitives counted for the scene; either may be null.
void gl_renderer_scene_prim_counts(uint64_t *all, uint64_t *textured);
// The CPU-upload diagnostics (upload flushes, rectangles, pixels, and the
// ticks spent converting, in the texture uploads and drawing them),
// counted while PSX_RUNTIME_PERF_DIAG is on; nothing for null.
void gl_renderer_runtime_diag(uint64_t out[6]);
// The host performance counter and its frequency.
uint64_t gl_renderer_perf_ticks(void);
uint64_t gl_renderer_perf_frequency(void);
}
