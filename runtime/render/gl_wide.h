// Native-wide surfaces of the OpenGL renderer: one colour and depth-stencil
// surface per display buffer being drawn (by its base column), g_wide_w
// native columns wide with g_wide_off columns of margin on the left, at the
// output scale; the backend's wide operations, the drawing set-up of batch
// repeats, the native centre copy, and the mask stencils of the wide
// surfaces rebuilt from colour alpha where they fell out of step. Nothing
// outside the render unit includes this except its tests.
#pragma once
#include "gl_api.h"

#include <cstdint>

// Everything of the native-wide surfaces besides g_wide_w, g_wide_off and
// the slots (gl_backend_state.h).
struct GlWide {
    GLuint cur = 0;   // framebuffer of the current wide target; 0: none
    int cur_base = 0; // its base column

    // The extra view: a shift of everything drawn and untouched pads.
    int view_enabled = 0, view_shift = 0, view_pad_left = 0, view_pad_right = 0;

    // Feedback program and its uniforms.
    GLuint fb_prog = 0;
    GLint fb_uRect = -1, fb_uSize = -1, fb_uSrc = -1, fb_uDstScale = -1, fb_uSrcDelta = -1, fb_uMod = -1,
          fb_uRaw = -1, fb_uAccurate = -1;

    // Diagnostics.
    uint64_t cw_fbo_creates = 0, cw_wide_cfgs = 0, cw_wide_sets = 0, cw_wide_clears = 0;
    double cw_wide_ms = 0.0;
    uint64_t wst_rebuilds = 0, wst_px = 0, wst_deferred = 0;
    int refused_logged = 0;

    int stencil_full = -1; // PSX_GL_WIDE_STENCIL_FULL, -1 until read
};

extern int g_wide_off;
extern GlWide g_glw;

extern "C" {
// ---- Slots of GL_BACKEND ----
void glb_wide_configure(int width, int left_margin);
void glb_wide_set_view(int enabled, int shift, int pad_left, int pad_right);
void glb_wide_set_target(int base);
void glb_wide_disable_target(void);
void glb_wide_clear(int base, int y, int h, uint16_t colour);
void glb_wide_clear_margins(int base, int y, int h, uint16_t colour, int sides);
void glb_wide_feedback_rect(int src_base, int src_x, int src_y, int dst_x, int dst_y, int w, int h, int mod_r,
                            int mod_g, int mod_b, int raw, int blend);
}

// Forgets every surface and setting of the last context (a new context or
// none).
void wide_reset_for_context(void);

// The surface for a base, found or allocated; 0 when native-wide is off or
// the surface is refused.
GLuint wide_fbo_for(int base);
// A cleared colour and depth-stencil surface of (scale x g_wide_w) by
// (scale x 512); 1 on success, else 0 with nothing left behind.
int wide_alloc_surface(int scale, GLuint *tex, GLuint *rb, GLuint *fbo);
void wide_free_all(void);
// The slot holding fbo, or -1.
int wide_slot_of(GLuint fbo);

// Whether a batch of x extent [xmin, xmax] is repeated into the current
// wide target: one is current, and outside the fast path's canonical area.
bool wide_repeat_wanted(float xmin, float xmax);
// The fast path is in force (margins on both sides, no split view, no full
// composite, no extra view): the centre comes from the internal surface.
bool wide_fast_path(void);
// Binds the current target for a repeat with the program's placement
// uniforms (u_xoff = xoff, u_xhalf = g_wide_w / 2) and the scissor; the
// matching end puts the uniforms back.
void wide_target_begin(int xoff, GLint loc_xoff, GLint loc_xhalf);
void wide_target_end(GLint loc_xoff, GLint loc_xhalf);
// The x offset of a repeat into the current target.
int wide_repeat_xoff(void);

// Copies the native centre of the display at base into a wide surface
// under the fast path.
void wide_blit_center(GLuint fbo, int base);

// ---- Mask stencils ----
void wst_note_draw(GLuint fbo, const float *verts, int n, int stride, int xoff, float xscale, float xcenter,
                   int skip);
void wst_add(int slot, int x0, int y0, int x1, int y1);
// Before each batch draws: the current target's stale stencil rebuilt when
// mask checking needs it.
void wide_stencil_ready(void);
void wst_rebuild(int slot, int split);
// Whether wide stencil rebuilds may leave the centre for later.
bool wst_split_allowed(void);
// Every wide surface's stencil brought in step (after the internal surface's
// own rebuild): whole surfaces at 1x, stale rectangles above.
void wide_rebuild_all_stencils(void);
// Stencil bit 0 of a rectangle of fbo's surface (W x H pixels) set from its
// colour alpha, in tiles of at most 2,048 pixels; bit 1 is kept.
void rebuild_target_stencil_tiled(GLuint fbo, int W, int H, int x, int y, int w, int h);
void rebuild_target_stencil(GLuint fbo, int W, int H);
