// Primitive batching of the OpenGL renderer: the flat batch (untextured
// triangles and lines) and the textured batch, the rules that decide
// whether a primitive joins the current batch, the flushes with their draw
// passes for blending and the mask bit, and the flush diagnostics. At most
// one batch holds vertices at a time, so primitives reach the surface in
// the guest's order. Nothing outside the render unit includes this except
// its tests.
#pragma once
#include "gl_api.h"

#include <cstdint>

constexpr int kGlFlatBatchVertices = 8190;
constexpr int kGlTexBatchVertices = 8190;
constexpr int kGlTexVertexFloats = 27;
constexpr int kGlBatchSiteSlots = 128;
constexpr int kGlBatchReasons = 8;

// Why a textured primitive started a new batch.
enum GlBatchReason {
    GL_BATCH_REASON_BINDING = 0, // texture binding or per-primitive policy
    GL_BATCH_REASON_CLASS = 1,
    GL_BATCH_REASON_MASK_SET = 2,
    GL_BATCH_REASON_FILTER = 3,
    GL_BATCH_REASON_GATE = 4,
    GL_BATCH_REASON_WINDOW = 5,
    GL_BATCH_REASON_FULL = 6,
    GL_BATCH_REASON_DEPTH = 7,
};

// Flush sites of the primitive paths (the coherence paths use 1-7).
enum GlBatchSite {
    GL_SITE_GEO_BEFORE = 20,     // untextured primitive: textured batch out first
    GL_SITE_TEX_BEFORE = 21,     // textured primitive: flat batch out first
    GL_SITE_FLAT_KEYS = 22,      // flat batch: keys differ
    GL_SITE_FLAT_FULL = 23,      // flat batch: full
    GL_SITE_TEX_KEYS = 24,       // textured batch: keys differ
    GL_SITE_TEX_FULL = 25,       // textured batch: full
    GL_SITE_TEX_ALONE = 26,      // textured primitive drawn by itself
    GL_SITE_SETTINGS = 27,       // a texture or colour setting changed
    GL_SITE_LINE = 28,           // lines out before a backdrop rectangle
    GL_SITE_BACKDROP = 29,       // full-width backdrop rectangle
    GL_SITE_HD_EVICT = 30,       // an HD texture is about to be deleted
    GL_SITE_STENCIL_REBUILD = 31, // the mask stencil is rebuilt from alpha
    GL_SITE_WIDE = 32,            // a native-wide operation
    GL_SITE_DYN_FLAT = 33,        // a scale step: the flat batch
    GL_SITE_DYN_TEX = 34,         // a scale step: the textured batch
    GL_SITE_TEXTURE_BANK = 35,    // texture banks are about to be deleted
};

// A textured primitive's blend class (-1 opaque, 0-3 a blend mode drawn in
// two passes, 4 the one dual-source pass) and whether it is drawn alone.
struct GlBatchClass {
    int cls;
    int alone;
};

// The keys a textured primitive brings to its batch.
struct GlTexKeys {
    uintptr_t bank_tex;
    int bank_live_clut;
    GLuint hd_tex;
    int alone; // the primitive's draw-alone flag
    int cls;
    int mask_set;
    int filter;
    int gate;
    int twin; // the texture window word (E2 bits 0-19)
    int depth;
    int b3d;
};

// The keys a flat primitive brings to its batch.
struct GlFlatKeys {
    int mode; // 0 triangles, 1 lines
    int semi; // -1 opaque, else the blend mode
    int mask_set;
    int gate;
    int depth;
    int b3d;
};

// One untextured vertex: position, colour and the packed attribute word.
struct GlFlatVertex {
    float x, y, r, g, b, a;
};

struct GlBatchSiteEntry {
    uint32_t site;
    uint64_t count;
};

struct GlBatches {
    // ---- Flat batch ----
    GlFlatVertex fb[kGlFlatBatchVertices];
    int fb_n;
    GlFlatKeys fb_keys;

    // ---- Textured batch ----
    float tb[kGlTexBatchVertices * kGlTexVertexFloats];
    int tb_n;
    GlTexKeys tb_keys;
    int tb_paths; // a vertex samples a replacement image (1) or filters (2)

    // ---- Diagnostics ----
    GlBatchSiteEntry sites[2][kGlBatchSiteSlots]; // 0 textured, 1 flat
    uint64_t batch_total;
    uint64_t batch_reason[kGlBatchReasons];
    uint64_t cw_batches;
    double cw_flush_ms;
    int cw_flush_depth;
    uint64_t wide_triangle_recovery_count;
    // Primitives of the scene: every one that marks VRAM dirty, and the
    // textured ones.
    uint64_t scene_prims, scene_prims_tex;

    // The mask stencil no longer mirrors the surface's alpha everywhere.
    int stencil_stale;
    // The bloom-class mark is kept (stencil bit 1).
    int bcls_on;
};

extern GlBatches g_glbt;

// ---- Classification and merging (no GL) ----
GlBatchClass gl_batch_policy_lle(int semi, int check, int batchable);
GlBatchClass gl_batch_policy_hle(int semi, int check, int batchable);
GlBatchClass gl_batch_classify(int semi, int mask_check, int bank_batchable);
const char *gl_batch_policy_name(void);
// The reason a textured primitive with keys k cannot join a batch with
// keys b, or -1 when it can.
int gl_tex_join_reason(const GlTexKeys &b, const GlTexKeys &k, int mask_check, int twin_batching, int bcls_on);
// Whether a flat primitive of n vertices (3 triangle, 2 GL line, 6 line
// quad) with keys k can join a batch of count vertices with keys b.
bool gl_flat_can_join(const GlFlatKeys &b, int count, const GlFlatKeys &k, int n);

// Notes a flush at a site: which 0 textured table, 1 flat table; counted
// only while that batch holds vertices.
void batch_site_note(int which, int site);

// Draws a queued batch into the bound surface with its own keys and mask
// flags, without stencil tracking; placement uniforms, viewport and
// scissor are the caller's.
struct hiw_entry;
void gl_batch_replay(const hiw_entry &e, const float *verts);

// Empties both batches without drawing and clears the diagnostics and
// flags (context start, tests).
void gl_batches_reset(void);

// ---- Appending (flushing first when the rules ask) ----
// A flat primitive of n vertices.
void gl_flat_append(const GlFlatKeys &keys, const GlFlatVertex *v, int n);
// One textured triangle (3 vertices of kGlTexVertexFloats floats); a
// draw-alone primitive is flushed at once.
void gl_tex_append(const GlTexKeys &keys, const float *v);

// ---- Flushes ----
void flush_flat_batch_impl(void);
void flush_tex_batch_impl(void);
void flush_line_batch(void);

// The colour passes of a textured batch of count vertices under its blend
// class and mask flags (the program and textures already bound), then the
// bloom-class passes; track_stencil notes where the mask stencil goes stale.
void tex_draw_passes_ex(int count, int cls, int mask_set, int mask_check, int track_stencil, int b3d);

// Milliseconds of the host's performance counter.
double gl_now_ms(void);

// ---- GL state shared with the immediate draws ----
// Binds the internal-resolution surface with the scissor on (the drawing
// area when clip is set).
void hr_begin(int clip);
// Blend state of a blend mode (-1 off).
void gl_apply_blend(int semi);
// The mask stencil state of a draw that writes mask bit set.
void gl_apply_mask_state(int set, int check);
// Leaves GL clean: blending, stencil and scissor off, nothing bound.
void gl_draw_state_reset(void);
// Rebuilds the mask stencil from the surface's alpha when it was left stale.
void rebuild_mask_stencils(void);
