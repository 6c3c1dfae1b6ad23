// Precise-geometry drawing in the OpenGL renderer: the switches for the
// depth buffer built from each vertex's precise screen depth (SZ),
// perspective-correct colour and seam expansion; the depth epochs and the
// reasons a depth clear is asked for; the outward growth of precise
// triangles so that shared edges overlap; and the operator's triangle log.
#pragma once
#include <stdint.h>
#include <stdio.h>

enum {
    PGXP_CLEAR_CONFIG = 0,
    PGXP_CLEAR_AREA = 1,
    PGXP_CLEAR_FILL = 2,
    PGXP_CLEAR_JUMP = 3,
    PGXP_CLEAR_PRESENT = 4,
    PGXP_CLEAR_REASONS = 5,
};

struct GlPgxpDepth {
    bool depth = false;
    bool cpersp = false;
    int seam = 0; // 0 off, 1 fine, 2 coarse
    float threshold = 4096.0f;
    bool render_wanted = false;
    // The previous depth triangle's average SZ; the rest of the epoch
    // (depth used, cleared, pending reason) is in the backend state.
    float last_avg = 0.0f;
    uint64_t depth_tris = 0, depth_clears = 0, seam_tris = 0;
    uint64_t clear_reason[PGXP_CLEAR_REASONS] = {};
};
extern GlPgxpDepth g_pgxp;

// Tuning read once from the environment: the colour pass's depth bias
// (PSX_PGXP_DEPTH_TOL, 0..0.5), the near limit below which triangles take
// no depth (PSX_PGXP_DEPTH_NEAR) and the fine seam width in output pixels
// (PSX_PGXP_SEAM_PX).
float pgxp_depth_tol(void);
float pgxp_depth_near(void);
float pgxp_seam_fine_px(void);

// Asks for a depth clear for reason; areas, fills and presents ask only
// once precise depth has been used.
void pgxp_request_clear(int reason);
// The flag the emulated GPU asks per triangle, derived again.
void pgxp_update_wanted(void);
// Whether a triangle with these properties is drawn with precise depth.
bool pgxp_depth_eligible(bool semi, bool coords_valid, bool depth_valid, const float sz[3]);
// Before a triangle with precise depths sz is batched: 1 when the depth
// buffer must be cleared over the drawing area first (the clear is counted
// with its reason), else 0.
int pgxp_depth_before_tri(const float sz[3]);
// The seam growth in native pixels for the output scale (0: none).
float pgxp_seam_distance(int mode, int out_scale);
// Grows the triangle (x, y in native pixels) outward by d along the miters
// of its corners; out receives each new vertex's weights over the old
// ones. 1 when expanded; 0 for d <= 0 and degenerate triangles.
int seam_expand(float x[3], float y[3], float d, float out[9]);
// Rewrites n components (2 or 3) of the three vertices' attributes at
// block + i * stride from the weights, perspective-weighted by w when given.
void seam_attr(const float w9[9], float *block, int stride, int n, const float *w);
// GL depth state for a batch of depth mode 0 (none), 1 (tested colour pass)
// or 2 (depth written only, the clear), textured or not; the restore of
// mode 1 draws the batch's count vertices again to write their depth.
void depth_apply_ex(int mode, int textured);
void depth_restore_ex(int mode, int textured, int count);
// Flushes both batches and resets depth over the drawing area (widened by
// 1024 pixels each side in x) to the far plane.
void pgxp_depth_clear_draw(void);
// The triangle log while PSX_PGXP_TRI_LOG's path + ".on" exists, or null.
FILE *pgxp_tri_log(void);
// One line: kind letter, two caller values, the vertices (x, y, SZ at
// block + i * stride floats) and the drawing area.
void pgxp_tri_log_tri(char kind, int a, int b, const float *block, int stride, const int area[4]);
// Writes "C" for a depth clear when the log is open.
void pgxp_tri_log_clear(void);
// The switches, epoch and counters as at start; the log closed (tests).
void pgxp_depth_reset(void);

extern "C" {
int gl_renderer_set_pgxp_depth(int on);
int gl_renderer_set_pgxp_color_perspective(int on);
int gl_renderer_get_pgxp_color_perspective(void);
int gl_renderer_set_pgxp_seam(int mode);
int gl_renderer_get_pgxp_seam(void);
void gl_renderer_set_pgxp_depth_threshold(float threshold);
int gl_renderer_pgxp_render_wanted(void);
}
