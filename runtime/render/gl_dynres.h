// Scale steps of the OpenGL renderer: dynamic resolution (levels between 1
// and a ceiling) and live changes of the internal scale both end in one
// step that reallocates the internal-resolution surface and the native-wide
// surfaces and carries their content over: all of VRAM at 1x, the display
// and drawing areas at their old detail, resampled. Nothing outside the
// render unit includes this except its tests.
#pragma once
#include "gl_api.h"
#include "gl_renderer.h"

#include <atomic>
#include <cstdint>

struct GlDynres {
    int on = 0;           // dynamic resolution switched on
    uint32_t pending = 0; // a level asked for and not applied yet; 0: none
    // The display (disabled, x, y, width, height) of the step the render
    // thread is applying, published for the length of that step.
    uint8_t rth_disp_valid = 0;
    int32_t rth_disp[5] = {};
    int timing = -1;      // PSX_DYNRES_TIMING, -1 until read

    // Step resources, made once.
    GLuint tl_tex = 0, tl_fbo = 0;
    GLuint tl_prog = 0, seed_prog = 0, rs_prog = 0;
    GLint tl_uHr = -1, tl_uS = -1;
    GLint seed_uSrc = -1, seed_uS = -1;
    GLint rs_uSrc = -1, rs_uOld = -1, rs_uNew = -1, rs_uOff = -1, rs_uSrcOff = -1;

    GlDynresStats stats{};
    std::atomic<uint8_t> stats_lock{0};
    GlHostLedger ledger{};
};

extern GlDynres g_gld;

// Forgets the step resources and statistics of the last context; the
// switch survives (start-up sets it before a context exists).
void dyn_reset_for_context(void);
// Builds the three step programs and the 1x surface on first need; 1 when
// all exist.
int dyn_resources(void);
// 1 when the render thread takes the step (recorded, or the level it has
// already); 0 when the caller applies it itself, with exclusive access
// taken when the thread runs and the step could not be recorded.
int dyn_record_step(int level);
// The render thread's side of a recorded step (level, display disabled,
// x, y, width, height).
void dyn_run_recorded_step(const int32_t *words);
// Applies a level now: 1 when the scale is the level afterwards.
int dyn_apply(int level);
// Draws rectangle (x, y, w, h) in native pixels of dst_fbo at new_scale
// from src_tex at old_scale, its origin at (src_x, src_y) in source pixels.
void dyn_rescale_rect(GLuint src_tex, int src_x, int src_y, int old_scale, GLuint dst_fbo, int x, int y, int w, int h,
                      int new_scale);
// A native-wide surface whose allocation holds the new scale rescaled where
// it stands, rows [y0, y1): through the scratch in bands of 64 rows, the
// top band first when shrinking and the bottom band first when growing, so
// that no band is overwritten before it is read. Steps use it when a new
// surface cannot be had.
struct GlWideSlot;
void dyn_rescale_wide_in_place(GlWideSlot &slot, int y0, int y1, int old_scale, int new_scale);
// After a present: a pending level applied.
void dyn_after_present(void);
// Start-up's allocation of the step resources when dynamic resolution was
// switched on before the context existed.
void dyn_context_ready(void);
