// Temporal frame blending and the frame hold of the OpenGL renderer.
//
// Blending shows more presents per second than the guest draws: each new
// guest frame is captured into one of two textures, and between two guest
// frames the window is presented at the target rate with a mix of the
// previous and the current capture (linear, change-adaptive, or the current
// one alone in hold mode). While it runs it owns the present cadence: a
// guest frame's present returns at the end of its source interval. A mod
// render pass's in-between image for a moment takes precedence over the
// blend.
//
// The hold keeps the last shown picture (a copy of the window taken before
// every swap, or the blending capture) so that a paused or waiting session
// can present it again, letterboxed into the current window.
//
// The clock, the precise waits, the present schedule and the flip tracker
// belong to the host's timing; the renderer reaches them through
// g_gl_present_hooks.
#pragma once
#include "gl_api.h"

#include <stdint.h>

extern "C" {
// ---- Configuration (exclusive GL access taken while the render thread runs) ----
// Configures blending: mode 0 linear, 1 change-adaptive, 2 hold. The target
// is target_presents_hz when positive, else host_hz, and never below
// guest_hz; blending stays off unless 1 <= guest_hz <= 1000 and the target
// is at most 1000. Prints the enabled or the disabled line.
void gl_renderer_set_interpolation(int enabled, double host_hz, double target_presents_hz, double guest_hz, int mode);
// 1 change-adaptive, 2 hold, anything else linear.
void gl_renderer_set_interpolation_blend(int blend);
// 1 follows guest frame flips, 0 takes every vblank as a new frame.
void gl_renderer_set_interpolation_source(int source);
// Suspends (nonzero) or resumes blending; recorded for the render thread
// while calls are being recorded.
void gl_renderer_set_interpolation_suspended(int suspended);
// 1 while blending paces the presents: it is on, not suspended, no OpenXR
// session runs and it holds a captured frame.
int gl_renderer_interpolation_owns_cadence(void);
// Whether blending is on and suspended, the captures it holds (0..2), the
// host and target rates and the blended swaps; the source (0 every vblank,
// 1 guest frame flips), the vblanks per flip and the captured and
// duplicated frames. Null pointers are skipped.
void gl_renderer_interpolation_diag(uint32_t *enabled, uint32_t *suspended, int32_t *history, double *host_hz,
                                    double *target_hz, uint64_t *swaps);
void gl_renderer_interpolation_source_diag(int32_t *source, int32_t *flip_period, uint64_t *captures,
                                           uint64_t *duplicates);

// Presents the held picture again and swaps: 1 when a frame was swapped, 0
// without a context, a window, a held picture or a window of positive size.
int gl_renderer_present_hold_last(void);
}

// ---- Inside the render unit ----

// A render-pass generation slot: images of one guest frame rendered at
// known phase positions by a mod's render pass, the base image at phase 0.
constexpr int kGlPassGenSlots = 3;
constexpr int kGlPassGenImages = 17;
struct GlPassGenSlot {
    int valid = 0, active = 0; // active: promoted and being presented (closed)
    uint64_t seq = 0, cycle = 0; // order stamp, guest cycle at creation
    int32_t origin_x = 0, origin_y = 0, width = 0, height = 0, source_path = 0;
    int32_t display[4] = {}, pass[4] = {}; // display and pass rectangles, VRAM pixels
    uint32_t count = 0;                      // images held
    uint32_t phase[kGlPassGenImages] = {};   // positions in 1/65536 of the frame, ascending
    GLuint tex[kGlPassGenImages] = {};
    uint32_t span = 1;                       // guest frames the generation covers
    int flip = 0;                            // rendered for the frame after a flip
    double start = 0.0, duration = 0.0;      // ticks on the present schedule
    int alloc_n = 0, alloc_w = 0, alloc_h = 0; // textures allocated and their size
};

struct GlPassGen {
    GlPassGenSlot slot[kGlPassGenSlots];
    int promote = -1, cur = -1, write = 0;
    uint64_t order = 0;
    uint64_t unmatched = 0, promotions = 0;
    uint64_t presents = 0, blends = 0, expired = 0, early = 0, late = 0;
    int flip_shown = 0;
    uint64_t dump_gen = 0;
};

extern GlPassGen g_pgen;

// One present of the interpolation schedule at tick from the current
// render-pass slot; 1 when it showed one.
int pass_gen_present(uint64_t tick);
// Copies the slot's display area into a texture of its capture size.
void pass_capture_into(GLuint tex, const GlPassGenSlot &record);
// Empties the three slots and cancels a pending promotion (a step of the
// internal scale: the images no longer match the surfaces).
void pass_gen_forget_all(void);
// Images a generation of w x h may hold: 256 MiB of RGBA8 shared by the
// three slots, at most 17.
int pass_image_budget(int w, int h);
// 1 when the slot holds at least count textures of w x h (made when missing).
int pass_gen_reserve(int slot, int count, int w, int h);
// At a render-pass begin: opens a generation with its base image (capture)
// or checks that the open one continues over the pass rectangle. The
// refusal's reason, or null.
const char *pass_gen_open(int capture, int intervals, const int display[4], const int pass[4], int capture_w,
                          int capture_h, int wide);
// At a render-pass end: the pass's image added at phase (non-zero) to the
// open generation, in phase order.
void pass_gen_add_phase(uint32_t phase);

// The one reset of the blending history: no captures, no sizes, no source,
// schedule and flip tracker reset, no origins, phase [0, 1], no render-pass
// slot valid, active or chosen.
void interp_reset_history(void);
// Whether blending would take a presenter's frame now (on, not suspended,
// no OpenXR session): the presenters' cheap test before they capture.
int interp_wants_frames(void);
// Captures a presenter's frame (GL framebuffer src, rectangle x, y, w, h in
// native units, the display origin and whether the display area was
// written): 0 not handled (present normally), 1 the same guest frame, 2 a
// new frame captured.
int interp_capture(GLuint src, int x, int y, int w, int h, int linear, int force_4_3, int source_path, int origin_x,
                   int origin_y, int area_written);
// Presents the in-between frames of this vblank interval and waits to its end.
void interp_present_source_interval(void);
// One blended present of prev and curr at alpha; 1 when shown.
int interp_present_pair(GLuint prev, GLuint curr, float alpha, int blend_mode);
// The size a picture of src_w x src_h is captured at: the window-fitted
// size (4:3 with force_4_3, else num:den) when it holds fewer pixels and
// both its sides are positive, else the source size.
void interp_capture_size(int src_w, int src_h, int win_w, int win_h, int force_4_3, int num, int den, int *out_w,
                         int *out_h);
// The newest capture texture and the capture size; 0 when none is held.
int interp_newest_capture(GLuint *tex, int *w, int *h);
// The source path and capture size of the held captures, and hold mode.
void interp_capture_info(int *source_path, int *w, int *h, int *hold);
// Whether tex holds a copy of a VRAM surface made by blending or the hold
// (its channels are in the surfaces' basis).
int interp_texture_is_capture(GLuint tex);
// The size a presenter's picture of src_w x src_h is copied at: fitted to
// the window in the high-resolution window path, else the source size.
void interp_window_size(int src_w, int src_h, int force_4_3, int *out_w, int *out_h);
// What planning render passes reads of blending: the ticks spent idle and
// presenting since the last call (both then cleared), the present cost's
// average, the guest and target rates and the capture size.
struct GlInterpPlanInputs {
    uint64_t idle_ticks, present_ticks;
    double present_cost, source_hz, target_hz;
    int width, height;
};
void interp_pass_plan_inputs(GlInterpPlanInputs *out);
// A guest interval began (counted for the next pass plan).
void pass_plan_note_interval(void);
// The guest frame rate blending follows (0 while off).
double interp_source_hz(void);
// The blend mode of the blended presents (1 change-adaptive, else 0).
int interp_blend_mode(void);
// 1 when blending is on, not suspended, follows guest frame flips (the
// source render passes feed) at a positive rate; valid gets the captures held.
int interp_pass_source_ready(int *valid);
// The render-thread replay of a recorded suspend.
void interp_apply_suspended(int suspended);

// The match step at a new flip-aware frame and the promote step at the
// start of an interval (schedule start and end ticks).
void pass_gen_match(int origin_x, int origin_y, int source_path, int width, int height);
void pass_gen_promote(uint64_t start, uint64_t end);

// Makes the hold texture exactly max(w, 1) x max(h, 1).
void hold_ensure_tex(int w, int h);
// Copies the window drawable into the hold (right before a swap).
void hold_capture_drawable(void);
// Publishes a presenter's frame as the held game image.
void hold_publish_interpolated(int capture_result, GLuint src, int x, int y, int w, int h, int force_4_3,
                               int linear);
// Forgets the held picture (state load, gamma change).
void hold_forget(void);
// Where a held window copy of tw x th goes in a win_w x win_h window: its
// own aspect, centred.
void hold_fit_copy(int win_w, int win_h, int tw, int th, int *x, int *y, int *w, int *h);
// What the hold keeps: 0 nothing, 1 a window copy, 2 a game image; and its size.
int hold_kind(int *w, int *h);
GLuint hold_image(void);

// Context lifetime: every name forgotten, or the objects deleted; the
// hold's own, which the blending's call.
void gl_interp_reset_for_context(void);
void gl_interp_release(void);
void gl_interp_hold_reset_for_context(void);
void gl_interp_hold_release(void);
// Every setting and counter back to its start (tests).
void gl_interp_reset(void);
