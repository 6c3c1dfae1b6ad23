// High-resolution window tiles of the OpenGL renderer and the replay queue.
// When the full VRAM surface cannot take the wanted scale, VRAM stays at 1x
// and only the displayed columns are drawn at the window scale, in up to
// four tiles (vertical strips of VRAM, 64-column aligned, all 512 rows).
// Every batch drawn into VRAM is queued and replayed into the tiles it
// touches; batches repeated into a native-wide target ride the same queue
// and are replayed into it. Uploads, fills and copies are repeated into the
// tiles directly. Nothing outside the render unit includes this except its
// tests.
#pragma once
#include "gl_api.h"
#include "gl_batch.h"

#include <cstdint>

constexpr int kGlHiwTiles = 4;

struct hiw_tile {
    int x0 = 0, x1 = 0; // VRAM columns, x1 exclusive
    GLuint tex = 0, fbo = 0, rb = 0;
};

// One queued batch. Textured entries keep the batch's keys (texture
// bindings, class, set-mask flag) and its program paths.
struct hiw_entry {
    int kind;       // 1 textured (108-byte vertices), 2 untextured (24-byte vertices)
    GlTexKeys tex;  // textured
    int paths;      // textured: replacement image / filter paths
    GlFlatKeys flat; // untextured
    int mask_set, mask_check;
    int area_x1, area_y1, area_x2, area_y2; // drawing area when queued, inclusive
    int64_t first; // index of the first float in the vertex array
    int count;
    GLuint wide_fbo; // 0: no wide target
    int wide_xoff;
    float xscale, xcenter;
    int wide_sx, wide_sy, wide_sw, wide_sh; // wide-local native pixels
};

struct GlHiw {
    hiw_tile t[kGlHiwTiles];
    int n = 0;
    uint64_t grows = 0;
    int last_x0 = 0, last_x1 = 0; // columns presentation asked for last
    int refused_logged = 0;

    hiw_entry *q = nullptr;
    int q_n = 0, q_cap = 0;
    float *v = nullptr;
    int64_t v_n = 0, v_cap = 0;
    uint64_t cmds = 0, flushes = 0;

    int wide_queue = -1; // PSX_GL_WIDE_QUEUE, -1 until read
};

extern GlHiw g_glh;

// Tiles are in use: the mode is on and at least one tile exists.
bool hiw_active(void);
// The tile covering VRAM columns [x0, x1), created or grown; null when the
// mode is off or no tile can be had (that display presents at 1x).
hiw_tile *hiw_ensure(int x0, int x1);
// A tile for [x0, x1) replacing the tiles whose bits are set in
// replace_mask; null when refused or failed.
hiw_tile *hiw_alloc_tile(int x0, int x1, uint32_t replace_mask);
// The first tile whose columns contain [x0, x1), or null.
const hiw_tile *hiw_tile_containing(int x0, int x1);
// Bytes a tile of w columns takes at scale s (colour and depth-stencil).
uint64_t hiw_tile_bytes(int w, int s);
// Whether a surface of that many more bytes fits the memory budget beside
// the tiles in use and frame generation's tile.
bool hiw_budget_allows(uint64_t bytes);

// Queues a batch; null when the queue cannot grow (nothing queued). The
// caller fills the keys.
hiw_entry *hiw_enqueue(int kind, const float *verts, int count, int floats_per_vertex);
// An entry of the current drawing state, not queued (first float 0).
hiw_entry hiw_entry_for(int kind, int count);
// Draws an entry at once into the tiles and its wide target, as the queue
// would (verts: its first vertex).
void hiw_draw_now(const hiw_entry &e, const float *verts);
// Attaches the current wide target; stretch 0 none, 1 backdrop, 2 textured
// edge.
void hiw_wide_set(hiw_entry *e, int stretch);
// Whether triangle batches repeated into a wide target are queued while no
// tiles are in use (PSX_GL_WIDE_QUEUE, on unless it begins with "0").
bool hiw_wide_queue_on(void);
// Draws the queue into the tiles, then into the wide targets, and empties
// it.
void hiw_flush_queue(void);
void hiw_flush_tail(void);

// Clears a VRAM rectangle in every tile (alpha 0, stencil 0); the last tile
// stays bound with the scissor on.
void hiw_clear_rect(int x, int y, int w, int h, float r, float g, float b);
// The upload texture drawn over the rectangles (inclusive) in every tile.
struct vram_dirty_rect;
void hiw_draw_uploads(const vram_dirty_rect *rects, int n);
// One band of a VRAM copy (wrapping, no row of the band read after it is
// written) repeated into the tiles; run before the internal surface's copy
// of the band.
void hiw_copy_band(int sx, int sy, int dx, int dy, int w, int h);
// The tiles' mask stencils rebuilt from their colour alpha.
void hiw_rebuild_stencils(void);

// Releases every tile and the queue (shutdown), or forgets them (a new
// context).
void hiw_free_all(void);
void hiw_reset_for_context(void);
