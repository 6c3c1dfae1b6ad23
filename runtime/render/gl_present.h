// Presentation of the OpenGL renderer: one finished guest frame becomes one
// picture in the window. The vblank presenter calls one present operation
// per displayed frame (the VRAM display rectangle, a native-wide surface, a
// CPU-composed image or a black frame); each fits the picture at the display
// aspect, draws it with the present program, records the present, draws the
// on-screen images over it, takes requested shots and swaps. VRAM and wide
// presents of an unchanged rectangle are skipped without swapping.
//
// What presentation needs of the subsystems above the renderer (on-screen
// images, shot requests, pacing, telemetry) it reaches through
// g_gl_present_hooks, which start-up fills.
#pragma once
#include "gpu/fmv_hd_frame.h"

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

extern "C" {

// One on-screen image: pixels 0xAARRGGBB, rows top first.
typedef struct GlOsdImage {
    const uint32_t *pixels;
    int width, height;
} GlOsdImage;

enum GlOsdKind { GL_OSD_MESSAGE = 0, GL_OSD_VOLUME = 1, GL_OSD_REWIND = 2, GL_OSD_MENU = 3 };

typedef struct GlPresentHooks {
    // The on-screen display: whether it needs a present, the image of a
    // kind (1 with it; the rewind strip also gives its slide 0..1), and the
    // present that showed them is done.
    int (*osd_needs_present)(void);
    int (*osd_image)(int kind, GlOsdImage *out, float *slide);
    void (*osd_present_done)(void);
    // The mods' HUD and overlay drawing over the composed frame.
    void (*hud_draw)(int win_w, int win_h);
    void (*overlay_draw)(int win_w, int win_h);
    // The vsync pacer wants every present drawn.
    int (*vsync_owns_cadence)(void);
    // Shots: the pending request's full path (1) or none (0), the result,
    // and the file of a path (null when refused).
    int (*shot_take)(char *path, int size);
    void (*shot_done)(int ok);
    FILE *(*shot_create)(const char *path);
    // Video telemetry and the GPU timeline.
    void (*telemetry_compose)(int kind, int scale, int src_w, int src_h, int out_w, int out_h, int view_w,
                              int view_h);
    void (*telemetry_present)(int result);
    void (*timeline_note)(int kind, int source, int value);
    // HD movie packs: the HD frame for a 24-bit movie frame (1 with it),
    // that no movie frame is shown, and the pack's shutdown.
    int (*fmv_hd_lookup)(const uint32_t *pixels, int width, int height, int active_width,
                         const FmvHdTimeline *timeline, FmvHdFrame *out);
    void (*fmv_hd_reset_tracking)(void);
    void (*fmv_hd_shutdown)(void);
    // Publication of the geometry's projection, which post effects read:
    // the switch, and the last published H, OFX, OFY (1 with them).
    void (*postfx_projection_enable)(int on);
    int (*postfx_projection_read)(uint32_t *h, int32_t *ofx, int32_t *ofy);
    // Temporal blending's clock: the performance counter, its frequency
    // (0 without one) and the precise wait until a deadline, never longer
    // than max_span ticks (the ticks waited).
    uint64_t (*perf_counter)(void);
    uint64_t (*perf_frequency)(void);
    uint64_t (*wait_until)(uint64_t deadline, uint64_t freq, uint64_t max_span);
    // Its guest-frame flip tracker and present schedule, which the host
    // keeps: both reset; one vblank (1 when it shows a new guest frame, with
    // the part of the guest frame it covers); the vblanks per flip; a source
    // interval begun (0 refused); its next present slot (0 none left); the
    // interval's start and end ticks.
    void (*blend_reset)(void);
    int (*blend_vblank)(int changed, int no_capture, int area_written, int origin_x, int origin_y, int prev_x,
                        int prev_y, double *phase_lo, double *phase_hi);
    int (*blend_vblanks_per_flip)(void);
    int (*blend_interval_begin)(uint64_t now, uint64_t freq, double source_hz, double target_hz, double phase_lo,
                                double phase_hi);
    int (*blend_slot_next)(uint64_t now, uint64_t *tick, float *alpha);
    void (*blend_interval_span)(uint64_t *start, uint64_t *end);
    // A present slot due by now and by limit (its tick; missed ones are
    // skipped), and that slot used. May be null.
    int (*blend_slot_due)(uint64_t now, double limit, uint64_t *tick);
    void (*blend_slot_consume)(void);
    // Whether an OpenXR session is active; the latency ring's marks of a
    // present (2 just before its swap, 3 just after).
    int (*xr_session_active)(void);
    void (*latency_mark)(int stage);
    // A debug image file name written into the dump folder folder; 1 when
    // written.
    int (*dump_write)(const char *folder, const char *name, const void *bytes, size_t size);
    // The present image ring: the width of a 120-row thumbnail of a w x h
    // picture while the ring would keep one (0: none), and the thumbnail
    // (4-byte red, green, blue, unused pixels, bottom row first when
    // bottom_up).
    int (*present_image_width)(int w, int h);
    void (*present_image_push)(uint32_t frame, const uint8_t *rgba, int width, int stride_bytes, int bottom_up);
} GlPresentHooks;

extern GlPresentHooks g_gl_present_hooks;
// Takes over the non-null entries of hooks; null restores the defaults.
void gl_present_hooks_install(const GlPresentHooks *hooks);

// One present, as tools read it.
typedef struct GlPresRecord {
    uint32_t frame;
    uint32_t ticks;
    uint8_t path; // 0 VRAM, 1 wide, 2 CPU image, 3 black, 4 interpolated, 5 pair
    uint8_t probe_rgb[3];
    uint16_t gl_error;
    int16_t src_x, src_y, src_w, src_h;
    int16_t vx, vy, vw, vh;
    uint8_t internal_rgb[3];
    uint8_t internal_probed;
} GlPresRecord;

// ---- Present operations ----
// The VRAM rectangle (x, y, w, h) from the internal-resolution surface;
// smooth asks for bilinear filtering, force_4_3 fits 4:3. 1 when it
// presented or skipped, 0 without a ready renderer (no surfaces to draw
// from: the caller presents another way).
int gl_renderer_present_vram(int x, int y, int w, int h, int smooth, int force_4_3);
// The native-wide surface of base column base_x, lines y..y+h-1; 1 when it
// presented or skipped, 0 without such a surface or a ready renderer.
int gl_renderer_present_wide_fbo(unsigned base_x, int y, int h, int smooth);
// Draws the last VRAM or wide present again, with today's on-screen images
// over it (a paused session's frozen frame); 0 when there is none to show.
int gl_renderer_present_again(void);
// A CPU image of 0xAARRGGBB pixels, rows top first; a 24-bit movie frame
// when is_24bit. 0 < crop_w < width shows the first crop_w columns. The
// last seven values place the frame on the movie's playback timeline
// (FmvHdTimeline); while the display is 24-bit, an HD movie pack that
// recognises the frame shows its HD frame instead.
void gl_renderer_present(const uint32_t *argb, int width, int height, int is_24bit, int force_4_3, int crop_w,
                         uint64_t guest_cycle, uint64_t guest_frame, uint64_t epoch, uint64_t stream_generation,
                         int stream_lba, int delivered_lba, int decode_serial);
void gl_renderer_present_blank(void);

// ---- Bezel ----
// RGBA rows top first; a null image or non-positive size removes the bezel
// (1). 0 without a ready renderer or when no texture could be made.
int gl_renderer_set_bezel(const uint8_t *rgba, int width, int height);
int gl_renderer_has_bezel(void);

// ---- Settings (take effect at the next present) ----
int gl_renderer_set_display_aspect(int num, int den);
int gl_renderer_fit_wide_aspect(unsigned base_w, int *num, int *den);
int gl_renderer_set_scanlines(int on, float strength);
int gl_renderer_get_scanlines(float *strength);
void gl_renderer_set_post_gamma(float gamma);
float gl_renderer_get_post_gamma(void);
void gl_renderer_set_fmv_filter(unsigned f);
int gl_renderer_set_fmv_chroma_smoothing(int on);
int gl_renderer_fmv_chroma_smoothing(void);
uint64_t gl_renderer_fmv_chroma_frames(void);
int gl_renderer_note_present_depth24(int on);
// The next 8 presents draw, whatever changed.
void gl_renderer_invalidate_present(void);
void gl_renderer_present_probe_reset(void);
void gl_renderer_present_probe_take(uint64_t *skips, uint64_t *swaps, uint64_t *dirty_marks, int *force_remaining);
int gl_renderer_present_rect_dirty(int x, int y, int w, int h);

// ---- Present records ----
uint64_t gl_renderer_pres_total(void);
// Record n while the ring holds it (1), else 0.
int gl_renderer_pres_get(uint64_t n, GlPresRecord *out);

// ---- On-screen images and the swap ----
void gl_swap_with_osd(void);
void gl_draw_osd_image(const uint32_t *bgra, int tw, int th, int dw, int dh, int dx, int dy, int win_w, int win_h);
void gl_swap_now(void);
void gl_window_swap(void);
void gl_renderer_swap_timing_json(char *buf, int size);
}
