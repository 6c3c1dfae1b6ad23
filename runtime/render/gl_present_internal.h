// Presentation state shared by the renderer's present, settings, CPU-image
// and swap modules. Fields carry the renderer's state names without "s_".
#pragma once
#include "gl_api.h"
#include "gl_present.h"

#include <cstdint>

constexpr int kGlPresRingSize = 4096;

// Path codes of the last present.
enum GlPresentPath {
    GL_PATH_NONE = -1,
    GL_PATH_VRAM = 0,
    GL_PATH_WIDE = 1,
    GL_PATH_CPU = 2,
    GL_PATH_BLANK = 3,
    GL_PATH_INTERP = 4,
    GL_PATH_PAIR = 5,
};

// Settings that outlive a context.
struct GlPresentSettings {
    int aspect_num = 4, aspect_den = 3;
    int scanline_on = 0;
    float scanline_strength = 0.5f;
    float present_gamma = 1.0f;
    int fmv_filter_cfg = 0; // 0 nearest, 1 bilinear, 2 sharp bilinear, 3 bicubic
    int fmv_chroma = 0;
    uint64_t fmv_chroma_frames = 0;
    int present_d24 = 0;
    int stereo_present_mode = 0; // 2: local pair, the picture shown twice side by side
};

// A picture rectangle in window pixels, GL origin at the bottom left.
struct GlRect {
    int x, y, w, h;
};

// Per-context state of the presents.
struct GlPresent {
    int last_present_path = GL_PATH_NONE;
    int last_dx = 0, last_dy = 0, last_dw = 0, last_dh = 0;
    int force_present_remaining = 0;
    // Whether the last drawn frame carried on-screen images: the next present
    // draws so that they go away when they close.
    int last_had_osd = 0;
    // The picture rectangle and filtering of the last VRAM or wide present:
    // a present that would place or filter the picture differently draws.
    GlRect last_pic{0, 0, 0, 0};
    int last_smooth = -1;
    int last_force_4_3 = 0; // the last VRAM present's 4:3 choice, for showing it again
    uint64_t probe_skip = 0, probe_swap = 0;
    int present_crop_dx = 0, present_crop_dy = 0, present_crop_w = 0, present_crop_h = 0;
    GLuint bezel_tex = 0;
    GLuint local_shared_tex = 0;
    int local_shared_w = 0, local_shared_h = 0;
    GLuint osd_tex = 0;
    GLint u_widen = -1; // the present program's widening switch
    int osd_tw = 0, osd_th = 0;
    uint64_t pres_seq = 0;
    GlPresRecord pres_ring[kGlPresRingSize];
};

extern GlPresentSettings g_gl_present_settings;
extern GlPresent g_glp;

// Whether probing (PSX_GL_PRESENT_PROBE beginning with "1") is on; read once.
bool gl_present_probe_on(void);

// ---- Steps shared by the present operations ----
// The picture rectangle of a win_w x win_h window at num:den, centred.
GlRect gl_picture_rect(int win_w, int win_h, int num, int den);
// The picture rectangle of a win_w x win_h window at 4:3 (force_4_3) or at
// the display aspect.
GlRect gl_display_fit(int force_4_3, int win_w, int win_h);
// The window's size in pixels (0, 0 without one).
void gl_window_pixels(int *w, int *h);
// Draws a source rectangle of a texture into a window rectangle.
void present_target_quad(GLuint tex, float tex_w, float tex_h, int src_x, int src_y, int src_w, int src_h, int smooth,
                         int vx, int vy, int vw, int vh, int top_down, int apply_gamma, int scale);
void present_bezel(int win_w, int win_h, int vx, int vy, int vw, int vh);
void local_pair_present_shared(int *vx, int *vy, int *vw, int *vh);
void pres_record(int path, int src_x, int src_y, int src_w, int src_h, int vx, int vy, int vw, int vh);
void gl_perf_present_enter(void);
// The common end of every drawn present: on-screen images, shots, swap.
void gl_present_finish(void);
// Sets (set != 0) or clears the present-dirty bits of an inclusive rectangle.
void present_dirty_rect(int x0, int y0, int x1, int y1, int set);
// Whether any present-dirty tile of the clipped rectangle is set.
bool present_tiles_dirty(int x, int y, int w, int h);
// Clears the window to opaque black over all of it.
void gl_clear_window(void);
// The temporal-blending history, which a CPU-image or blank present and an
// invalidation reset.
void gl_present_reset_interpolation(void);

// Context lifetime: a fresh present history, and the objects forgotten.
void gl_present_reset_for_context(void);
void gl_present_release(void);
// Hands a thumbnail of the window's picture (win_w x win_h, about to be
// swapped) to the present image ring while it would keep one; the release
// frees its GL objects.
void gl_present_image_capture(int win_w, int win_h);
void gl_present_image_release(void);
