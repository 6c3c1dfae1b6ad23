// Frame generation inside the renderer: the frame records the render
// thread fills from the commands it executes, the raw per-draw records of
// triangle draws, the known display buffers, and the generation surfaces.
// Render thread only. Nothing outside the render unit includes this except
// its tests.
#pragma once
#include "gl_api.h"
#include "present/fg/fg_plan.h"

#include <cstdint>

constexpr int kFgRecords = 4;
constexpr int kFgStateWords = 27;

// One recorded frame. Commands lie back to back: u16 kind, u16 ring flags,
// u32 argument bytes, the arguments padded to 4 bytes.
struct GlFgRecord {
    uint8_t *bytes = nullptr;
    uint64_t used = 0, cap = 0;
    uint32_t *offsets = nullptr;
    uint32_t count = 0, off_cap = 0;
    fg_prims prims{};
    int32_t *cmd_prim = nullptr;
    uint32_t cmd_prim_cap = 0;
    int32_t start[kFgStateWords] = {};
    int32_t valid = 0, wide = 0;
    int32_t x = 0, y = 0, w = 0, h = 0; // display rectangle, native VRAM units
    int32_t wide_w = 0, wide_off = 0, scale = 0, linear = 0, force_4_3 = 0;
};

// A triangle draw as recorded for the camera fit (120 bytes).
struct GlFgRaw {
    int32_t draw;  // command index in the record
    uint32_t hash; // identity: the draw's kind and non-position words
    uint32_t src[3];
    int32_t sx[3], sy[3];
    int32_t pos[9];
    int32_t h[3];
    float depth[3];
    int32_t area[4];
};
static_assert(sizeof(GlFgRaw) == 120);

struct GlFgRecords {
    GlFgRecord l[kFgRecords];
    int cur = 0, newer = -1, older = -1, pa = -1, pb = -1;
    int pending = 0; // generated frames are planned on pa and pb
    int partial = 0; // the current frame lost a command
    int flipped = 0; // a present was seen since the records restarted
    int32_t buf[4][4] = {};
    int nbuf = 0, cur_buf = -1;
    GlFgRaw *raw = nullptr;
    uint32_t nraw = 0, rawcap = 0;
    // The one-shot extras of the next triangle as the executor saw them.
    int precise_valid = 0;
    int32_t precise[6] = {};
    int depth_valid = 0;
    float depth[3] = {};
    // Generation surfaces and the held real frame.
    GLuint hr_fbo = 0, hr_tex = 0, hr_rb = 0;
    int hr_S = 0;
    GLuint w_fbo = 0, w_tex = 0, w_rb = 0;
    int w_S = 0, w_w = 0;
    // In the high-resolution window: a tile of the columns the newer frame
    // is presented from, at the window scale.
    GLuint t_fbo = 0, t_tex = 0, t_rb = 0;
    int t_x0 = 0, t_x1 = 0, t_S = 0;
    GLuint real_fbo = 0, real_tex = 0;
    int real_w = 0, real_h = 0, real_kept = 0;
    int capture_real = 0; // the present being run keeps its composed frame
    int presenting = 0;   // the present being swapped shows a generated frame
    uint64_t dropped = 0;
};

extern GlFgRecords g_fgr;

// A geometry-source record as the ring carries it (command 38).
struct GlFgSource {
    uint32_t ids[3];
    int32_t xy[6]; // x0, y0, x1, y1, x2, y2
    int32_t pos[9];
    int32_t h[3];
};
static_assert(sizeof(GlFgSource) == 84);

extern "C" {
fg_planner *gl_fg_planner(void);
// One real frame presented by frame generation.
void gl_fg_count_real_present(void);
// One generated frame presented.
void gl_fg_count_generated(void);
// The camera fit the planner made at the latest real present.
fg_fit *gl_fg_fit(void);
// Fills the planner's inputs that the switches, rates, holds and smoothed
// times give: method, forcing, rates, the late flag and the hold reason
// (both taken and cleared), the hold time and the smoothed times.
void gl_fg_present_inputs(fg_present_in *in);
// Publishes the planner's cost estimate and its sample pair.
void gl_fg_publish_costs(void);
// A swap on the render thread took this many seconds.
void gl_fg_note_swap(double seconds);
// A measured real frame's render-thread cost (one vblank's work, seconds),
// smoothed for planning; measured while dynamic resolution asks for it or
// frame generation runs.
void gl_fg_note_real(double cpu_s, double gpu_s);
// At an emulation-thread frame boundary: notes whether the guest frame
// came late.
void gl_fg_pace_note(void);
// Records one executed command while generation is on; src is the pending
// geometry-source record, or null.
void fg_record_command(uint16_t kind, uint16_t flags, uint32_t bytes, const void *payload, const GlFgSource *src);
// All records lose their frames; the current one starts over from the
// current draw state.
void fg_records_restart(void);
// Frees the records' memory, the surfaces and the held real frame.
void fg_records_free(void);
void fg_rotate(void);
void fg_present_real(void);
void fg_trip(const char *reason);
int fg_surfaces_ensure(int wide);
// The generation tile for VRAM columns [x0, x1) at the window scale, as
// the high-resolution window's tile of those columns is; 1 ready.
// Refused (0) when it would not fit the mode's memory budget beside the
// tiles in use.
int fg_tile_ensure(int x0, int x1);
// Bytes of the generation tile while it stands apart from the tiles: 0
// without one, and while a generated frame has it in their place.
uint64_t fg_tile_bytes(void);
// Releases the generation tile; the next generated frame makes it again.
void fg_tile_free(void);
void fg_surface_warm(GLuint fbo);
void fg_blit2(GLuint src, GLuint dst, int sx, int sy, int dx, int dy, int w, int h);
void fg_surfaces_free(void);
// The renderer's draw state in the records' 27-word order.
void fg_state_capture(int32_t out[kFgStateWords]);
// Puts a captured draw state back, with wide_target (a framebuffer, 0 none)
// as the widescreen target, and clears the next triangle's precision
// extras. The caller flushes pending batches first.
void fg_state_apply(const int32_t state[kFgStateWords], GLuint wide_target);

// ---- The held real present and generated frames (gl_fg_tick.cpp) ----
// The swap path's keep step: while the present being run is held back,
// copies the composed window into the held-frame surface; 1 when it did
// (the caller then does not swap).
int fg_keep_real_frame(int win_w, int win_h);
// The planning sequence at a real present whose flip step found a new
// frame: when a plan is armed, the present that follows is held back.
void fg_plan_present(int origin_x, int origin_y);
// After the executor ran a present record: a held frame starts the plan's
// tick, a present that kept nothing cancels the plan.
void fg_after_present(void);
// The render thread's tick callback: presents the plan's next generated
// frame or the held real frame; the next due time in ns, 0 for none.
uint64_t fg_tick(void *ctx, uint64_t now_ns);
// Presents a generated image from the renderer's current surfaces (the
// generation surfaces while a generated frame is drawn) to the window.
void fg_compose(const GlFgRecord *e, GLuint wide_fbo, GLuint wide_tex, int linear, int force_4_3);
// Frees the tick's placement arrays and timer queries; counters to zero.
void fg_tick_reset(void);
// Deletes the timer queries only; made again when next needed.
void fg_tick_release_queries(void);
// Counters of the tick for the statistics: ends ahead, by back-pressure, by
// phase, frames skipped for unplaced geometry and frames skipped while an
// image write to VRAM was open.
void fg_tick_counts(uint64_t out[5]);

// ---- Replay (gl_fg_replay.cpp) ----
// Redraws newer's recorded commands into the renderer's current surfaces
// with every triangle placed at phase t between older (0, may be null) and
// newer (1); objects_only redraws only independently moving textured
// objects and matched display elements.
void fg_replay(const GlFgRecord *older, const GlFgRecord *newer, double t, GLuint wide_target, int objects_only);
// The placement inputs replay reads: the fit, three vertex records per
// primitive of the source list and their count, room for three placed
// positions per primitive, and the per-view margins it fills.
struct GlFgPlacement {
    fg_fit *fit;
    const fg_vert *verts;
    uint32_t verts_n; // primitives the vertex records describe
    float *px, *py;
    uint32_t cap; // primitives px and py hold
    float *margin; // four per view
};
void fg_replay_placement(const GlFgPlacement *p);
// Whether primitive prim of list (the fit's source list, with its vertex
// records) moved independently of its views' cameras: all three vertices
// are objects whose position carried to the older frame misses its
// partner by more than 0.04 x (|z| + 1).
int rp_is_car(const fg_fit *fit, const fg_prims *list, const fg_vert *verts, uint32_t prim);

// ---- Depth-and-class images (gl_fg_rp.cpp) ----
// Texel: R = inverse view depth (0 none), G = class, B = view index.
enum {
    RP_CLASS_FLAT = 0,   // unwarped source pixel
    RP_CLASS_WORLD = 1,  // static world, warped by depth
    RP_CLASS_KEEP = 2,   // geometry that cannot be warped
    RP_CLASS_HUD = 3,    // display element present in both frames
    RP_CLASS_FAR = 4,    // big unwarpable geometry, warped as if far away
};
// What the classification reads besides the records: the camera fit, the
// vertex records of the newer frame's primitives and their count.
struct GlRpInputs {
    const fg_fit *fit;
    const fg_vert *verts;
    uint32_t verts_n;
};
// Builds the Z program and vertex objects once; 1 ready, 0 failed.
int rp_resources(void);
// The median of view-space Z over depth across the frame's sourced
// vertices; 1.0 with fewer than 16 samples.
float rp_pz_scale(const GlFgRecord *e);
// Appends two class-0 triangles covering (x0, y0)-(x1, y1) to the vertex
// array; 0 when it cannot grow.
int rp_push_quad(uint32_t *n, float x0, float y0, float x1, float y1);
// Per-view projection estimates (cx, cy, H, valid) from the camera
// vertices of the newer frame, four views.
void rp_view_estimates(const GlFgRecord *newer, const GlRpInputs *in, float out[16]);
// The newer frame's depth-and-class image of zw x zh (twice the display),
// with ox the display's offset in a widescreen surface; 1 done.
int rp_build_newer(const GlFgRecord *newer, const GlFgRecord *older, const GlRpInputs *in, float ox, int zw, int zh);
// The older frame's image from the same inputs and A, the largest view
// area; 1 done.
int rp_build_older(const GlFgRecord *newer, const GlFgRecord *older, const GlRpInputs *in, float ox, int zw, int zh,
                   float A);
// The same images kept for a real frame pair: rebuilt only when key (what
// the pair is; 0 never reused) or the size differs from the last build's.
int rp_newer_image(const GlFgRecord *newer, const GlFgRecord *older, const GlRpInputs *in, float ox, int zw, int zh,
                   uint64_t key);
int rp_older_image(const GlFgRecord *newer, const GlFgRecord *older, const GlRpInputs *in, float ox, int zw, int zh,
                   float A, uint64_t key2);
// The two images' framebuffers (0 while absent) and the vertex count of
// the last build.
GLuint rp_newer_fbo(void);
GLuint rp_older_fbo(void);
GLuint rp_newer_tex(void);
GLuint rp_older_tex(void);
uint32_t rp_last_vertices(void);
// Whether the newer image of key and size is the one kept.
int rp_newer_cached(uint64_t key, int zw, int zh);
// The depth scale of the last newer image built.
float rp_last_pz_scale(void);
// The display-element match bytes of the last newer image (one per
// primitive of its frame) and their count; null when none.
const uint8_t *rp_needle(uint32_t *count);
// The largest screen-rectangle area among the fit's views.
float rp_largest_view(const fg_fit *fit);
int rp_float_cmp(const void *a, const void *b);
int rp_vm_cmp(const void *a, const void *b);

// ---- Reprojection (gl_fg_reproject.cpp) ----
// The warp and resolve programs and their empty vertex array, and the
// PSX_RP_DEBUG and PSX_RP_NOPREV switches; 1 ready, 0 failed.
int rp_warp_resources(void);
// Deletes the programs, the vertex array and the real-frame snapshots.
void rp_warp_free(void);
// At a real present of the buffer at origin with the reprojection method:
// keeps the image of the newest frame record, when it is the frame being
// presented, at full internal resolution in one of the two snapshot slots
// (the other keeps the older record's); a widescreen frame keeps its rows
// of the widescreen surface.
void rp_snapshot_real(int origin_x, int origin_y);
// Whether a snapshot slot holds frame record li.
int rp_has_snapshot(int li);
// The in-between image at phase t (0 older, 1 newer; older may be null)
// warped from the two real frames' snapshots into dst over the display
// rectangle (dst_x, dst_y, w, h native pixels; ox the display's offset in
// a widescreen surface; S the output scale): 1 done; 0 to fall back, with
// the reason kept (a failure after the arguments were accepted is counted).
int fg_reproject(const GlFgRecord *newer, const GlFgRecord *older, const GlRpInputs *in, double t, GLuint dst,
                 int dst_x, int dst_y, int w, int h, float ox, int S);
// A generated frame of the reprojection method that was replayed instead,
// for the reason given (counted like a failed reprojection).
void rp_note_fallback(const char *reason);
// Performance counter in nanoseconds.
uint64_t host_now_ns_rthf(void);
struct GlRpStats {
    uint64_t frames, fallback, older_frames;
    uint32_t zn;
    double t_z_ms, t_w_ms;
    float pz_scale;
    const char *why; // reason of the last fallback, "" none
};
void rp_stats(GlRpStats *out);
// Counters and switches back to their start (the GL objects go with rp_free).
void rp_stats_reset(void);
// 0 makes the warp draw every triangle of its grid, a reference for the
// draw that drops triangles which would leave no pixel; 1 (the start) drops
// them.
void rp_warp_set_culling(int on);
}

// ---- Margins of a generated frame (gl_fg_tick.cpp) ----
struct hiw_tile;
// The real frame's surfaces a generated frame copies from: the internal
// surface, the high-resolution window's tile of the display columns (null
// none) and the frame's widescreen surface (0 none).
struct GlFgRealSurfaces {
    GLuint hr_fbo;
    const hiw_tile *tile;
    GLuint wide_fbo;
};
// Copies the strips along the fit's view edges that the moved geometry left
// uncovered (margins: left, top, right, bottom per view) from the real
// frame's surfaces into the generation surfaces, within src's rows y0..y1
// and display area (its widescreen picture's for a widescreen frame); the
// real rows are read dy rows lower.
void fg_copy_margins(const GlFgRealSurfaces &real, const GlFgRecord &src, const float *margins, int y0, int y1,
                     int dy);

// The GL bindings and switches the depth-and-class build and the
// reprojection change, put back as they were when it leaves scope: the
// renderer keeps its own program, vertex array, buffer and targets bound.
struct GlFgSavedState {
    static constexpr int kUnits = 5; // texture units a reprojection binds
    GLint prog = 0, vao = 0, buf = 0, draw_fbo = 0, read_fbo = 0, active = 0, tex[kUnits] = {};
    GLint viewport[4] = {}, scissor_box[4] = {};
    GLint depth_func = 0, stencil_func = 0, stencil_ref = 0, stencil_vmask = 0, stencil_wmask = 0;
    GLint sfail = 0, dfail = 0, dpass = 0;
    GLboolean scissor = 0, blend = 0, stencil = 0, depth = 0, depth_mask = 0, color_mask[4] = {};
    GLfloat clear_depth = 1.0f, clear[4] = {};
    GLint clear_stencil = 0;
    GlFgSavedState()
    {
        glGetIntegerv(GL_CURRENT_PROGRAM, &prog);
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao);
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &buf);
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_fbo);
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_fbo);
        glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
        for (int u = 0; u < kUnits; ++u) {
            g_glep.p_glActiveTexture(GL_TEXTURE0 + u);
            glGetIntegerv(GL_TEXTURE_BINDING_2D, &tex[u]);
        }
        g_glep.p_glActiveTexture(static_cast<GLenum>(active));
        glGetIntegerv(GL_VIEWPORT, viewport);
        glGetIntegerv(GL_SCISSOR_BOX, scissor_box);
        glGetIntegerv(GL_DEPTH_FUNC, &depth_func);
        glGetIntegerv(GL_STENCIL_FUNC, &stencil_func);
        glGetIntegerv(GL_STENCIL_REF, &stencil_ref);
        glGetIntegerv(GL_STENCIL_VALUE_MASK, &stencil_vmask);
        glGetIntegerv(GL_STENCIL_WRITEMASK, &stencil_wmask);
        glGetIntegerv(GL_STENCIL_FAIL, &sfail);
        glGetIntegerv(GL_STENCIL_PASS_DEPTH_FAIL, &dfail);
        glGetIntegerv(GL_STENCIL_PASS_DEPTH_PASS, &dpass);
        glGetFloatv(GL_DEPTH_CLEAR_VALUE, &clear_depth);
        glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
        glGetIntegerv(GL_STENCIL_CLEAR_VALUE, &clear_stencil);
        glGetBooleanv(GL_DEPTH_WRITEMASK, &depth_mask);
        glGetBooleanv(GL_COLOR_WRITEMASK, color_mask);
        scissor = glIsEnabled(GL_SCISSOR_TEST);
        blend = glIsEnabled(GL_BLEND);
        stencil = glIsEnabled(GL_STENCIL_TEST);
        depth = glIsEnabled(GL_DEPTH_TEST);
    }
    ~GlFgSavedState()
    {
        for (int u = 0; u < kUnits; ++u) {
            g_glep.p_glActiveTexture(GL_TEXTURE0 + u);
            glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(tex[u]));
        }
        g_glep.p_glActiveTexture(static_cast<GLenum>(active));
        g_glep.p_glUseProgram(static_cast<GLuint>(prog));
        g_glep.p_glBindVertexArray(static_cast<GLuint>(vao));
        g_glep.p_glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(buf));
        g_glep.p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw_fbo));
        g_glep.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read_fbo));
        glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
        glScissor(scissor_box[0], scissor_box[1], scissor_box[2], scissor_box[3]);
        glDepthFunc(static_cast<GLenum>(depth_func));
        glDepthMask(depth_mask);
        glColorMask(color_mask[0], color_mask[1], color_mask[2], color_mask[3]);
        glStencilFunc(static_cast<GLenum>(stencil_func), stencil_ref, static_cast<GLuint>(stencil_vmask));
        glStencilMask(static_cast<GLuint>(stencil_wmask));
        glStencilOp(static_cast<GLenum>(sfail), static_cast<GLenum>(dfail), static_cast<GLenum>(dpass));
        glClearDepth(clear_depth);
        glClearColor(clear[0], clear[1], clear[2], clear[3]);
        glClearStencil(clear_stencil);
        enable(GL_SCISSOR_TEST, scissor);
        enable(GL_BLEND, blend);
        enable(GL_STENCIL_TEST, stencil);
        enable(GL_DEPTH_TEST, depth);
    }
    static void enable(GLenum cap, GLboolean on)
    {
        if (on)
            glEnable(cap);
        else
            glDisable(cap);
    }
};
