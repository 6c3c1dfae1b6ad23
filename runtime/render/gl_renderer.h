// The OpenGL renderer's context on the game window: start-up creates it once
// (after the window exists and the backend's init has lent it VRAM) and
// falls back to the software rasterizer when that fails; shutdown releases
// everything at the end of the run.
//
// The window must have been created with SDL_WINDOW_OPENGL after the SDL GL
// attributes for a 3.3 core profile, double buffering and an 8-bit stencil
// were set.
#pragma once
#include <stdint.h>

struct SDL_Window;

extern "C" {
// Creates and makes current the context, loads the GL entry points and
// builds every surface, vertex layout and program. 1 when the renderer is
// ready; 0 when it cannot run (the context is destroyed again). While a
// context exists a second call changes nothing and answers whether the
// renderer is ready.
int gl_renderer_init_context(SDL_Window *window);
// Releases the context and everything made with it; safe without one.
void gl_renderer_shutdown(void);

// Stores the swap interval (1 vsync, 0 immediate, negative adaptive) and
// applies it when a context exists; an adaptive interval the driver refuses
// becomes 1.
void gl_renderer_set_swap_interval(int interval);
// The context's swap interval; -2 without a context.
int gl_renderer_get_swap_interval(void);
// 1 while the internal scale can change without a relaunch: the renderer
// is ready, with a context, outside the high-resolution window and dual
// rasterisation.
int gl_renderer_internal_scale_live_capable(void);
// Changes the internal scale in the running session, keeping what is on
// screen; the scale granted (the surface limits may lower it), or 0 when it
// cannot change live (the old scale stays).
int gl_renderer_set_internal_scale_live(int scale);
// The dynamic-resolution statistics: the scale drawn at (0 without a
// usable raster path), the ceiling (0 while dynamic resolution is off), the
// pending level, and the counters and timings of the steps taken.
typedef struct GlDynresStats {
    int32_t level, ceiling, pending;
    uint64_t steps, deferred, refused;
    int32_t last_from, last_to;
    double last_ms, last_prep_ms, last_seed_ms, last_rects_ms, last_wide_ms;
    int32_t last_rects;
    uint64_t hr_reallocs, wide_reallocs;
} GlDynresStats;
void gl_renderer_dynres_stats(GlDynresStats *out);
// Time and counts of host work while dynamic resolution is on (ticks of the
// performance counter): paced waits of interpolated presents, render
// passes, interpolated-present work, buffer swaps; interpolated presents
// and swaps.
typedef struct GlHostLedger {
    uint64_t pace_wait_ticks, pass_ticks, interp_work_ticks, swap_ticks, interp_presents, swaps;
} GlHostLedger;
void gl_renderer_host_ledger(GlHostLedger *out);
// Switches dynamic resolution; the ceiling (0 when unavailable), or the
// flag without a context.
int gl_renderer_set_dynamic_resolution(int on);
// The ceiling while switched on, else 0.
int gl_renderer_dynamic_resolution_ceiling(void);
// Asks for a level, applied after the next present; 0 when unavailable.
int gl_renderer_request_internal_scale(int level);
// Steps the internal scale to level at once (clamped to 1..ceiling); 1 when
// the scale now equals it, 0 without a ceiling.
int gl_renderer_step_internal_scale_now(int level);
// 1 when the driver's vendor string names NVIDIA.
int gl_renderer_vendor_is_nvidia(void);

// Level-of-detail sampling of 3D triangles, anisotropy clamped to 1..16.
void gl_renderer_set_texture_lod(int on, int anisotropy);
int gl_renderer_texture_lod(void);
int gl_renderer_anisotropy(void);
// Colours in the basis k * 8 / 255 of the 5-bit value k (on) or k / 31.
void gl_renderer_set_accurate_blending(int on);
int gl_renderer_accurate_blending(void);
// 0 off, 1 by native VRAM pixel, 2 by output pixel; other values are 0.
void gl_renderer_set_dithering(int mode);
int gl_renderer_dithering(void);

// Triangles projected by the host in homogeneous VRAM coordinates: three
// vertices of {x, y, w, u, v, r, g, b} (colours 0..1), clipped and drawn
// textured; whether such draws are possible now.
void gl_renderer_draw_projected_triangle(const double vertices[24], int page, int clut_x, int clut_y, int raw,
                                         int semi, int perspective);
int gl_renderer_projective_supported(void);

// HD replacement textures: the cache of those made (deleted, after drawing
// what may sample them), whether one of two keys is cached (its size), and
// the switch of HD-native texture authority, under which the CPU copy of
// VRAM is authoritative and textured draws take replacements (switching on
// while a render-thread VRAM upload is open waits for its close).
void gl_renderer_clear_hd_texture_cache(void);
int gl_renderer_hd_texture_cached(uint64_t first_key, uint64_t second_key, int32_t *width, int32_t *height);
void gl_renderer_set_hd_texture_mode(int on);
}
