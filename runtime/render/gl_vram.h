// What the rest of the program asks of the OpenGL renderer's VRAM: bringing
// the CPU copy up to date, re-uploading it after a state load, dual
// rasterisation, comparisons of the GPU surface with the CPU copy, the
// coherence journal, the displayed area read at internal resolution, and
// the scale report. All of them run on the thread that owns GL and answer 0
// while the renderer cannot draw.
#pragma once
#include <stdint.h>

extern "C" {
// One coherence journal entry; rectangles are inclusive VRAM coordinates.
typedef struct gl_coh_event {
    uint32_t frame; // low 32 bits of the host frame counter
    uint8_t kind;   // 1 flush .. 11 diff
    uint8_t reserved0;
    uint16_t x0, y0, x1, y1;
    uint8_t reserved1[2];
} gl_coh_event;

// The renderer's scale and surface limits, for the debug server.
typedef struct GlRendererScaleInfo {
    int32_t requested_scale;
    int32_t effective_scale;
    int32_t gl_max_scale;
    int32_t gl_max_dim;
    int32_t gl_clamp_reason;
    int32_t gl_alloc_retries;
    int32_t gl_budget_mib;
    int32_t fbo_w, fbo_h;
    int32_t drawable_w, drawable_h;
    int32_t hr_scale;
    int32_t windowed;
    int32_t hires_window_x, hires_window_w, hires_fbo_w, hires_fbo_h;
    int32_t hires_window_grows, hires_window_tiles, hires_window_mib;
    int32_t alloc_scale;
} GlRendererScaleInfo;

// ---- Coherence ----
// Reads GPU drawing the CPU copy lacks back into it.
void gl_renderer_sync_cpu(void);
// Pushes queued CPU writes to the GPU now.
void gl_renderer_flush_cpu_uploads(void);
// Re-uploads all of VRAM from the CPU copy (after a state load or a rewind
// step); 1 when the CPU copy stays authoritative for drawing, else 0.
int gl_renderer_restage_vram_after_savestate(void);
// Dual rasterisation: every primitive also drawn into the CPU copy, which is
// then authoritative. Returns the stored value.
int gl_renderer_set_cpu_auth_dual(int on);
int gl_renderer_cpu_auth_dual(void);
// The packed GPU words of a VRAM rectangle (w x h words, rows tight); 1 on
// success.
int gl_renderer_fbo_peek(int x, int y, int w, int h, uint16_t *out);
int gl_renderer_fbo_peek_deferred(int x, int y, int w, int h, uint16_t *out);
// Compares the packed GPU surface with the CPU copy word by word: the count
// of differing words, their bounding box (x0, y0, x1, y1) and up to eight
// samples ((x, y) pairs and (GPU, CPU) word pairs). Returns samples + 1, or 0.
int gl_renderer_vram_diff(uint32_t *count, int32_t bbox[4], int32_t samples_xy[16], uint16_t samples_words[16]);
// The coherence state: the GPU-dirty flag; the pending CPU upload
// rectangles as their count and the bounds of their union (all 0 when none
// is queued); the region marked for read-back as a valid flag and its
// bounds. Null pointers are skipped.
void gl_renderer_diag(int32_t *gpu_dirty, int32_t pending[5], int32_t pack[5]);
uint64_t gl_renderer_coh_total(void);
// 1 and the entry when index is among the last 65,536 written, else 0.
int gl_renderer_coh_get(uint64_t index, gl_coh_event *out);

// ---- Display readback ----
// VRAM rectangle (x, y, w, h) at the internal scale s into dst as 0xAARRGGBB
// with alpha 255: (w s) x (h s) pixels, rows pitch bytes apart, top line
// first; cap is dst's capacity in pixels. Pixels written (sizes through the
// non-null out pointers), or 0.
int gl_read_display_argb(int x, int y, int w, int h, uint32_t *dst, int pitch, int cap, int *out_w, int *out_h);
// The same with rows w s pixels apart.
int gl_renderer_read_display_hires(int x, int y, int w, int h, uint32_t *dst, int cap, int *out_w, int *out_h);
// From the GPU when it can, else the software rasterizer's rendering of the
// CPU copy; pixels written or 0.
int gl_renderer_capture_display_hires(uint32_t *dst, int pitch, int x, int y, int w, int h);
// Fills the record; 0 for null, else whether the renderer is ready.
int gl_renderer_scale_info(GlRendererScaleInfo *out);
}
