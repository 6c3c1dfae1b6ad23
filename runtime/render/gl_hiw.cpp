// High-resolution window tiles: finding, growing and creating them within
// the GPU limit and the budget, the replay queue into the tiles and the wide
// targets, and the uploads, fills and copies repeated into the tiles.
#include "gl_hiw.h"
#include "gl_render_pass.h"

#include "gl_backend_state.h"
#include "gl_coherence.h"
#include "gl_fg_internal.h"
#include "gl_internal.h"
#include "gl_vram_draw.h"
#include "gl_wide.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Keeps copies of column ranges of VRAM, called tiles, at the output scale, and repeats into them
// what is drawn to the 1x surface. Draws are queued with their vertices and a snapshot of their
// state, then replayed into the tiles they touch and into their wide target. Clears and uploads
// replay the queue before they write, so the order of operations holds. Tiles change only through
// hiw_alloc_tile, which seeds a new one from the old ones before it deletes them. All of this
// shares g_glh, and pointers to tiles or queue entries last only until the next change to their
// array.
GlHiw g_glh;

namespace {

// Both must stay powers of two: wrapped coordinates are masked with kW - 1 and kH - 1.
constexpr int kW = 1024, kH = 512;
// First capacities, in entries here and in floats below; grow_array doubles from them.
constexpr int kQueueStart = 256;
constexpr int64_t kVertexStart = 65536;

int scale()
{
    return g_glr.out_scale;
}

int tile_w(const hiw_tile &t)
{
    // Counts VRAM columns, not pixels; x1 is exclusive.
    return t.x1 - t.x0;
}

const char *plural(int n)
{
    return n == 1 ? "" : "s";
}

uint32_t all_tiles_mask()
{
    // One bit per tile index: three tiles give 7, none gives 0.
    return (1u << g_glh.n) - 1u;
}

// Calls f(program, placement uniforms) for the VRAM drawing programs (the
// untextured depth and bloom mark passes' with them).
template <typename F> void each_vram_program(F &&f)
{
    const GlRenderer &r = g_glr;
    f(r.geo_prog, g_glu.geo.pos);
    f(r.geo_depth_prog, g_glu.geo_depth);
    f(r.geo_mark_prog, g_glu.geo_mark.pos);
    f(r.tex_prog, g_glu.tex.pos);
    f(r.tex_nearest_prog, g_glu.tex_nearest.pos);
}

// Placement of the VRAM drawing programs: shift, x offset, half width.
void set_placement(float shift, float xoff, float xhalf)
{
    // Uniforms belong to a program, so a value set in one does not reach the others and each has
    // to be made current in turn. The last of them stays in use afterwards.
    each_vram_program([&](GLuint prog, const GlPositionUniforms &u) {
        g_glep.p_glUseProgram(prog);
        g_glep.p_glUniform1f(u.u_shift, shift);
        g_glep.p_glUniform1f(u.u_xoff, xoff);
        g_glep.p_glUniform1f(u.u_xhalf, xhalf);
    });
}

void set_stretch(float xscale, float xcenter)
{
    each_vram_program([&](GLuint prog, const GlPositionUniforms &u) {
        g_glep.p_glUseProgram(prog);
        g_glep.p_glUniform1f(u.u_xscale, xscale);
        g_glep.p_glUniform1f(u.u_xcenter, xcenter);
    });
}

// Binds a tile for drawing in VRAM coordinates.
void bind_tile(const hiw_tile &t)
{
    // A tile [256, 768) at scale 4 gets a viewport of 2048 by 2048, an x offset of -256 and a half
    // width of 256.
    const int S = scale();
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    glViewport(0, 0, tile_w(t) * S, kH * S);
    glEnable(GL_SCISSOR_TEST);
    set_placement(g_glr.shift_hi, static_cast<float>(-t.x0), static_cast<float>(tile_w(t)) / 2.0f);
}

void blit_columns(GLuint from, int fx0, int fy0, int fx1, int fy1, GLuint to, int tx0, int ty0, int tx1, int ty1)
{
    // Takes pixel coordinates and copies colour only, so a target's stencil has to be made
    // separately. Blits are clipped by the scissor of the draw framebuffer, which is why callers
    // switch the scissor test off first.
    g_glep.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, from);
    g_glep.p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, to);
    g_glep.p_glBlitFramebuffer(fx0, fy0, fx1, fy1, tx0, ty0, tx1, ty1, GL_COLOR_BUFFER_BIT, GL_NEAREST);
}

// The new tile takes the 1x surface's columns enlarged, then the columns it
// shares with existing tiles at their full detail.
void seed_tile(const hiw_tile &t)
{
    const GlRenderer &r = g_glr;
    const int S = scale(), hs = r.hr_scale;
    glDisable(GL_SCISSOR_TEST);
    // The coarse copy goes first and covers the whole tile; the detailed columns below then
    // overwrite their part of it. In the other order the detail would be lost.
    blit_columns(r.hr_fbo, t.x0 * hs, 0, t.x1 * hs, kH * hs, t.fbo, 0, 0, tile_w(t) * S, kH * S);
    for (int i = 0; i < g_glh.n; ++i) {
        const hiw_tile &o = g_glh.t[i];
        // An old tile [0, 256) and a new one [0, 640) share columns 0 to 255; when c0 reaches c1
        // they share none.
        const int c0 = std::max(o.x0, t.x0), c1 = std::min(o.x1, t.x1);
        if (c0 < c1)
            blit_columns(o.fbo, (c0 - o.x0) * S, 0, (c1 - o.x0) * S, kH * S, t.fbo, (c0 - t.x0) * S, 0,
                         (c1 - t.x0) * S, kH * S);
    }
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Removes the tiles of mask (deleting them) and appends t.
hiw_tile *install_tile(const hiw_tile &t, uint32_t mask)
{
    GlHiw &h = g_glh;
    int kept = 0;
    // Bits of mask refer to indices before the compaction. The kept tiles keep their order, and
    // kept never passes i, so no tile is overwritten before it is read.
    for (int i = 0; i < h.n; ++i) {
        if (mask & (1u << i)) {
            gl_delete_surface(&h.t[i].tex, &h.t[i].rb, &h.t[i].fbo);
            continue;
        }
        h.t[kept++] = h.t[i];
    }
    // Wipes the tail, where moved tiles would otherwise leave a second copy of their GL names.
    for (int i = kept; i < kGlHiwTiles; ++i)
        h.t[i] = hiw_tile{};
    // There is room here because tile_allowed refuses a tile when the kept ones already fill the
    // array.
    h.t[kept] = t;
    h.n = kept + 1;
    ++h.grows;
    return &h.t[kept];
}

// The bytes of the tiles not in mask, and their number in kept.
uint64_t kept_tile_bytes(uint32_t mask, int *kept)
{
    uint64_t total = 0;
    *kept = 0;
    for (int i = 0; i < g_glh.n; ++i)
        if (!(mask & (1u << i))) {
            ++*kept;
            total += hiw_tile_bytes(tile_w(g_glh.t[i]), scale());
        }
    return total;
}

// Whether the budget, the GPU limit and the tile count allow a tile of
// [x0, x1) beside the tiles not in mask and extra bytes of other surfaces.
bool tile_allowed(int x0, int x1, uint32_t mask, uint64_t extra)
{
    const GlRenderer &r = g_glr;
    const int S = scale();
    int kept = 0;
    const uint64_t total = hiw_tile_bytes(x1 - x0, S) + extra + kept_tile_bytes(mask, &kept);
    // At most kGlHiwTiles - 1 tiles may remain, which leaves one place for the new tile.
    if (kept > kGlHiwTiles - 1)
        return false;
    // A limit below 1 counts as unknown and passes; likewise a budget of 0 below means no budget.
    if (r.gl_max_dim >= 1 && (r.gl_max_dim < (x1 - x0) * S || r.gl_max_dim < kH * S))
        return false;
    return r.vram_budget == 0 || total <= r.vram_budget;
}

bool grow_array(void **p, int64_t *cap, int64_t need, int64_t start, size_t item)
{
    if (need <= *cap)
        return true;
    // From a start of 256, a need of 1000 goes through 512 to 1024.
    int64_t n = *cap > 0 ? *cap : start;
    while (n < need)
        n *= 2;
    // When realloc fails the old block stays valid, and neither the pointer nor the capacity has
    // changed, so the caller keeps its data.
    void *q = std::realloc(*p, static_cast<size_t>(n) * item);
    if (!q)
        return false;
    *p = q;
    *cap = n;
    return true;
}

// The entry's columns inside a tile and its rows; false when empty.
bool entry_in_tile(const hiw_entry &e, const hiw_tile &t, int *c0, int *c1, int *r0, int *r1)
{
    *c0 = std::max(e.area_x1, t.x0);
    *c1 = std::min(e.area_x2 + 1, t.x1);
    *r0 = std::max(e.area_y1, 0);
    *r1 = std::min(e.area_y2, kH - 1);
    // The entry's area is inclusive while a tile's x1 is not, hence the + 1. An area of columns
    // 100 to 419 in a tile [256, 768) gives c0 = 256 and c1 = 420. The row bound r1 stays
    // inclusive.
    return *c0 < *c1 && *r0 <= *r1;
}

// Entries drawn into one tile, each within its drawing area.
void replay_into_tile(const hiw_tile &t, const hiw_entry *q, int n, const float *v)
{
    const int S = scale();
    bool bound = false;
    for (int i = 0; i < n; ++i) {
        const hiw_entry &e = q[i];
        int c0, c1, r0, r1;
        if (!entry_in_tile(e, t, &c0, &c1, &r0, &r1))
            continue;
        // The tile is bound at the first entry that meets it, so a tile none of them touches costs
        // no state change.
        if (!bound) {
            bind_tile(t);
            bound = true;
        }
        // Scissor coordinates start at the tile's left edge. For columns 256 to 419 in a tile
        // [256, 768) the box starts at 0 and is 164 columns wide, times the scale.
        glScissor((c0 - t.x0) * S, r0 * S, (c1 - c0) * S, (r1 - r0 + 1) * S);
        gl_batch_replay(e, v + e.first);
    }
}

// Entries with a wide target drawn into it; then the canonical placement
// and clean GL state.
void replay_into_wide(const hiw_entry *q, int n, const float *v)
{
    const int S = scale();
    const hiw_entry *last = nullptr; // the entry whose target and placement are set
    for (int i = 0; i < n; ++i) {
        const hiw_entry &e = q[i];
        if (!e.wide_fbo)
            continue;
        // State is set only where it differs from the last entry drawn; entries without a wide
        // target do not count as last.
        if (!last || e.wide_fbo != last->wide_fbo) {
            g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, e.wide_fbo);
            glViewport(0, 0, S * g_wide_w, S * kH);
            glEnable(GL_SCISSOR_TEST);
        }
        if (!last || e.wide_xoff != last->wide_xoff)
            set_placement(g_glr.shift_hi, static_cast<float>(e.wide_xoff), static_cast<float>(g_wide_w) / 2.0f);
        if (!last || e.xscale != last->xscale || e.xcenter != last->xcenter)
            set_stretch(e.xscale, e.xcenter);
        last = &e;
        glScissor(e.wide_sx * S, e.wide_sy * S, e.wide_sw * S, e.wide_sh * S);
        gl_batch_replay(e, v + e.first);
    }
    // Runs even when no entry had a wide target. replay_into_tile leaves the placement of its tile
    // in the programs, and this is what undoes it, so the wide replay has to come after the tiles.
    gl_set_scale_uniforms(); // canonical placement and no stretch again
    gl_draw_state_reset();
}

// A VRAM rectangle's pixels (wrapping) at the output scale into the tile
// copy scratch at its origin: the 1x surface enlarged, then every tile's
// columns at full detail.
void gather_scaled(int sx, int sy, int w, int h)
{
    const GlRenderer &r = g_glr;
    const int S = scale(), hs = r.hr_scale;
    // A scissor box left from drawing would clip the blits.
    glDisable(GL_SCISSOR_TEST);
    GlVramSegment seg[4];
    // A rectangle that wraps in both directions splits into up to four segments, the size of the
    // array.
    const int n = gl_vram_segments(sx, sy, w, h, seg);
    for (int i = 0; i < n; ++i) {
        const GlVramSegment &s = seg[i];
        // Masking turns the wrapped difference into a position in the scratch. With sx = 1000 and
        // w = 100, the segment that starts at column 0 gets ox = 24, right after columns 1000 to
        // 1023.
        const int ox = (s.x - sx) & (kW - 1), oy = (s.y - sy) & (kH - 1);
        blit_columns(r.hr_fbo, s.x * hs, s.y * hs, (s.x + s.w) * hs, (s.y + s.h) * hs, r.hiw_scratch_fbo, ox * S,
                     oy * S, (ox + s.w) * S, (oy + s.h) * S);
        for (int k = 0; k < g_glh.n; ++k) {
            const hiw_tile &t = g_glh.t[k];
            const int c0 = std::max(s.x, t.x0), c1 = std::min(s.x + s.w, t.x1);
            if (c0 >= c1)
                continue;
            // The scratch column where the part shared with this tile begins.
            const int at = ox + c0 - s.x;
            blit_columns(t.fbo, (c0 - t.x0) * S, s.y * S, (c1 - t.x0) * S, (s.y + s.h) * S, r.hiw_scratch_fbo,
                         at * S, oy * S, (at + c1 - c0) * S, (oy + s.h) * S);
        }
    }
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// The gathered scratch drawn over the destination rectangle (wrapping) in
// every tile that covers some of its columns.
void draw_scaled(int dx, int dy, int w, int h)
{
    const int S = scale();
    GlStencilPass passes[2];
    gl_copy_mask_passes(passes);
    GlVramSegment seg[4];
    const int n = gl_vram_segments(dx, dy, w, h, seg);
    for (int k = 0; k < g_glh.n; ++k) {
        const hiw_tile &t = g_glh.t[k];
        bool bound = false;
        for (int i = 0; i < n; ++i) {
            const GlVramSegment &s = seg[i];
            const int c0 = std::max(s.x, t.x0), c1 = std::min(s.x + s.w, t.x1);
            if (c0 >= c1)
                continue;
            if (!bound) {
                gl_blit_hi_begin(t.fbo, tile_w(t) * S, kH * S, g_glr.hiw_scratch_tex, 1, 0, 0, g_glb.mask_set,
                                 -t.x0, static_cast<float>(tile_w(t)) / 2.0f);
                bound = true;
            }
            // Finds the segment's place in the scratch the same way gather_scaled did, so both
            // must be given the same width and height.
            const int ox = (s.x - dx) & (kW - 1), oy = (s.y - dy) & (kH - 1);
            // The offset takes a tile pixel to its scratch pixel. With t.x0 = 256, s.x = 300 and
            // ox = 0, column 300 lies at 44 in the tile, and an offset of -44 brings it to 0, all
            // times the scale.
            gl_blit_set_offset((ox - s.x + t.x0) * S, (oy - s.y) * S);
            glScissor((c0 - t.x0) * S, s.y * S, (c1 - c0) * S, s.h * S);
            gl_blit_mask_passes(c0, s.y, c1, s.y + s.h, passes);
        }
        if (bound)
            gl_blit_end();
    }
}

} // namespace

bool hiw_active(void)
{
    return g_glr.hiw && g_glh.n > 0;
}

uint64_t hiw_tile_bytes(int w, int s)
{
    const uint64_t g = static_cast<uint64_t>(std::max(s, 1));
    // The arithmetic is 64-bit so that large scales do not overflow. A tile 512 columns wide at
    // scale 4 counts as 512 * 4096 * 16 bytes, or 32 MiB. Scales below 1 count as 1.
    return static_cast<uint64_t>(w) * 4096u * g * g;
}

bool hiw_budget_allows(uint64_t bytes)
{
    int kept = 0;
    // A mask of 0 counts all present tiles, on top of frame generation's tile and the bytes asked
    // for.
    const uint64_t total = bytes + fg_tile_bytes() + kept_tile_bytes(0, &kept);
    return g_glr.vram_budget == 0 || total <= g_glr.vram_budget;
}

const hiw_tile *hiw_tile_containing(int x0, int x1)
{
    // One tile must hold the whole range; a range spread over two tiles finds none.
    for (int i = 0; i < g_glh.n; ++i)
        if (g_glh.t[i].x0 <= x0 && x1 <= g_glh.t[i].x1)
            return &g_glh.t[i];
    return nullptr;
}

hiw_tile *hiw_alloc_tile(int x0, int x1, uint32_t replace_mask)
{
    GlHiw &h = g_glh;
    const int S = scale();
    const uint64_t gen = fg_tile_bytes();
    if (!tile_allowed(x0, x1, replace_mask, gen)) {
        // The displayed columns come before frame generation's copy of
        // them: its tile goes when only it stands in the way.
        if (!gen || !tile_allowed(x0, x1, replace_mask, 0))
            return nullptr;
        fg_tile_free();
    }
    hiw_tile t;
    t.x0 = x0;
    t.x1 = x1;
    const int w = (x1 - x0) * S, ht = kH * S;
    // The new surface is made while the replaced tiles still exist, since seeding reads from them.
    // If this fails, the existing tiles stay as they were.
    if (!gl_alloc_drawing_surface(w, ht, &t.tex, &t.rb, &t.fbo)) {
        if (!h.refused_logged) {
            h.refused_logged = 1;
            std::printf("velmorant: GL high-resolution window %dx%d failed to allocate; that display presents at 1x\n",
                        w, ht);
        }
        return nullptr;
    }
    // The order matters: seeding reads the tiles that install_tile then deletes. The stencil is
    // rebuilt last because the blits bring colour only.
    seed_tile(t);
    hiw_tile *placed = install_tile(t, replace_mask);
    rebuild_target_stencil_tiled(placed->fbo, w, ht, 0, 0, w, ht);
    const unsigned long long mib = hiw_tile_bytes(x1 - x0, S) >> 20;
    std::printf("velmorant: GL high-resolution window x=[%d,%d) at %dx: %dx%d (%llu MiB; %d tile%s)\n", x0, x1, S, w,
                ht, mib, h.n, plural(h.n));
    return placed;
}

hiw_tile *hiw_ensure(int x0, int x1)
{
    GlHiw &h = g_glh;
    if (!g_glr.hiw || !gl_raster_usable())
        return nullptr;
    x0 = std::max(x0, 0);
    x1 = std::min(x1, kW);
    if (x0 >= x1)
        return nullptr;
    // Queued draws must reach the present tiles before any of them is copied into a new one and
    // deleted; the copy would miss them.
    hiw_flush_queue();
    for (int i = 0; i < h.n; ++i)
        if (h.t[i].x0 <= x0 && h.t[i].x1 >= x1)
            return &h.t[i];
    // Widens the range to multiples of 64, so small shifts of the window do not each need a new
    // tile: [100, 420) becomes [64, 448).
    const int c = x0 & ~63, d = (x1 + 63) & ~63;
    int lo = c, hi = d;
    // The first choice is one tile spanning everything held and asked for. With tiles [0, 320) and
    // [640, 960) and a request of [256, 448), that is [0, 960).
    for (int i = 0; i < h.n; ++i)
        lo = std::min(lo, h.t[i].x0), hi = std::max(hi, h.t[i].x1);
    if (hiw_tile *t = hiw_alloc_tile(lo, hi, all_tiles_mask()))
        return t;
    // The second choice merges only the tiles the request overlaps, in the same example [0, 320)
    // into [0, 448), and leaves the rest alone. When all tiles overlap, this would repeat the
    // first attempt, so it is skipped.
    uint32_t overlap = 0;
    int olo = c, ohi = d;
    for (int i = 0; i < h.n; ++i)
        if (h.t[i].x0 < d && h.t[i].x1 > c) {
            overlap |= 1u << i;
            olo = std::min(olo, h.t[i].x0), ohi = std::max(ohi, h.t[i].x1);
        }
    if (overlap && overlap != all_tiles_mask())
        if (hiw_tile *t = hiw_alloc_tile(olo, ohi, overlap))
            return t;
    // The last choice is a tile of just the requested columns beside the others, whose columns it
    // may repeat. With no tiles yet, the first attempt already tried this range.
    if (h.n > 0)
        if (hiw_tile *t = hiw_alloc_tile(c, d, 0))
            return t;
    // The flag is shared with the allocation failure in hiw_alloc_tile, so only the first refusal
    // of either kind is printed.
    if (!h.refused_logged) {
        h.refused_logged = 1;
        const GlRenderer &r = g_glr;
        std::printf("velmorant: GL high-resolution window [%d,%d) at %dx does not fit beside %d tile%s (GPU limit %d, "
                    "%llu MiB budget); that display presents at 1x\n",
                    c, d, scale(), h.n, plural(h.n), r.gl_max_dim,
                    static_cast<unsigned long long>(r.vram_budget >> 20));
    }
    return nullptr;
}

// ---- Queue ----

bool hiw_wide_queue_on(void)
{
    GlHiw &h = g_glh;
    // A negative value means the environment has not been read yet. A value starting with 0 turns
    // the queue off; anything else, or no variable, leaves it on.
    if (h.wide_queue < 0) {
        const char *v = std::getenv("PSX_GL_WIDE_QUEUE");
        h.wide_queue = v && v[0] == '0' ? 0 : 1;
    }
    return h.wide_queue == 1;
}

hiw_entry *hiw_enqueue(int kind, const float *verts, int count, int floats_per_vertex)
{
    GlHiw &h = g_glh;
    // grow_array works on a 64-bit capacity and the field is narrower, so it goes through a local.
    // Both arrays are grown before anything is stored; when either fails, null is returned and
    // nothing has been queued.
    int64_t q_cap = h.q_cap;
    const int64_t floats = static_cast<int64_t>(count) * floats_per_vertex;
    if (!grow_array(reinterpret_cast<void **>(&h.q), &q_cap, h.q_n + 1, kQueueStart, sizeof(hiw_entry)))
        return nullptr;
    h.q_cap = static_cast<int>(q_cap);
    if (!grow_array(reinterpret_cast<void **>(&h.v), &h.v_cap, h.v_n + floats, kVertexStart, sizeof(float)))
        return nullptr;
    std::memcpy(h.v + h.v_n, verts, static_cast<size_t>(floats) * sizeof(float));
    hiw_entry &e = h.q[h.q_n++];
    e = hiw_entry_for(kind, count);
    // An offset in floats rather than a pointer, because growing may move the array. After one
    // entry of 3 vertices with 6 floats each, the next starts at 18. The returned entry itself may
    // move at the next enqueue.
    e.first = h.v_n;
    h.v_n += floats;
    ++h.cmds;
    return &e;
}

hiw_entry hiw_entry_for(int kind, int count)
{
    // Copies the drawing area and mask check as they are now, so a later replay does not depend on
    // what the state has become. The stretch starts neutral.
    hiw_entry e{};
    const GlBackendState &b = g_glb;
    e.kind = kind;
    e.count = count;
    e.mask_check = b.mask_check;
    e.area_x1 = b.area_x1, e.area_y1 = b.area_y1, e.area_x2 = b.area_x2, e.area_y2 = b.area_y2;
    e.xscale = 1.0f;
    return e;
}

void hiw_wide_set(hiw_entry *e, int stretch)
{
    const GlWide &w = g_glw;
    e->wide_fbo = w.cur;
    e->wide_xoff = g_wide_off + w.view_shift - w.cur_base;
    // Backdrop and textured-edge stretches come with the backdrop gate of
    // the batch, which this build keeps closed: every repeat is unstretched.
    (void)stretch;
    e->xscale = 1.0f;
    e->xcenter = 0.0f;
    int y0 = std::clamp(e->area_y1, 0, kH - 1), y1 = std::clamp(e->area_y2, 0, kH - 1);
    if (pass_is_active()) { // a render pass's backup holds only its rows
        int px = 0, py = 0, pw = 0, ph = 0;
        pass_rect(&px, &py, &pw, &ph);
        y0 = std::max(y0, py);
        // With area rows 0 to 239 and a pass that starts at row 16 and is 200 high, rows 16 to 215
        // remain.
        y1 = std::min(y1, py + ph - 1);
    }
    const int x0 = g_glr.hiw ? 0 : w.view_pad_left, x1 = g_glr.hiw ? g_wide_w : g_wide_w - w.view_pad_right;
    e->wide_sx = x0;
    // The area and the pass may not meet, and GL rejects a negative scissor size, so width and
    // height stop at 0. These values are unscaled; the replay multiplies them.
    e->wide_sw = std::max(x1 - x0, 0);
    e->wide_sy = y0;
    e->wide_sh = std::max(y1 - y0 + 1, 0);
}

void hiw_flush_queue(void)
{
    GlHiw &h = g_glh;
    if (h.q_n == 0)
        return;
    ++h.flushes;
    // Only the tile replay depends on the tiles; the tail runs regardless, since entries may still
    // have a wide target.
    if (hiw_active())
        for (int i = 0; i < h.n; ++i)
            replay_into_tile(h.t[i], h.q, h.q_n, h.v);
    hiw_flush_tail();
}

void hiw_flush_tail(void)
{
    GlHiw &h = g_glh;
    // Draws the wide repeats and then drops the queue without touching the tiles, so the tiles
    // must have had their entries by now. The arrays keep their capacity for the next round.
    replay_into_wide(h.q, h.q_n, h.v);
    h.q_n = 0;
    h.v_n = 0;
}

void hiw_draw_now(const hiw_entry &e, const float *verts)
{
    if (hiw_active())
        for (int i = 0; i < g_glh.n; ++i)
            replay_into_tile(g_glh.t[i], &e, 1, verts - e.first);
    // Replay adds e.first to the pointer it is given; subtracting it here makes the two cancel, so
    // verts points at the entry's own vertices. The queue is left alone, and anything waiting in
    // it is drawn after this.
    replay_into_wide(&e, 1, verts - e.first);
}

// ---- Repeats of VRAM operations ----

void hiw_clear_rect(int x, int y, int w, int h, float r, float g, float b)
{
    if (w <= 0 || h <= 0 || !hiw_active())
        return;
    // Draws queued earlier would otherwise be replayed over the cleared area.
    hiw_flush_queue();
    const int S = scale();
    for (int i = 0; i < g_glh.n; ++i) {
        const hiw_tile &t = g_glh.t[i];
        const int c0 = std::max(x, t.x0), c1 = std::min(x + w, t.x1);
        if (c0 >= c1)
            continue;
        g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
        glViewport(0, 0, tile_w(t) * S, kH * S);
        glEnable(GL_SCISSOR_TEST);
        glScissor((c0 - t.x0) * S, y * S, (c1 - c0) * S, h * S);
        glClearColor(r, g, b, 0.0f);
        glClearStencil(0);
        // glClear obeys the stencil write mask, so a narrower one left from drawing would keep old
        // stencil bits.
        glStencilMask(0xFF);
        glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    }
}

void hiw_draw_uploads(const vram_dirty_rect *rects, int n)
{
    if (!hiw_active())
        return;
    hiw_flush_queue();
    const int S = scale();
    // Both passes ignore what the stencil holds and replace it, the first with 0 and the second
    // with 1.
    static const GlStencilPass kPasses[2] = {{GL_ALWAYS, 0, GL_REPLACE}, {GL_ALWAYS, 1, GL_REPLACE}};
    for (int k = 0; k < g_glh.n; ++k) {
        const hiw_tile &t = g_glh.t[k];
        bool bound = false;
        for (int i = 0; i < n; ++i) {
            const vram_dirty_rect &r = rects[i];
            // Upload rectangles include their last column and row, hence the + 1 here and in the
            // heights below.
            const int c0 = std::max(r.x0, t.x0), c1 = std::min(r.x1 + 1, t.x1);
            if (c0 >= c1)
                continue;
            if (!bound) {
                gl_blit_hi_begin(t.fbo, tile_w(t) * S, kH * S, g_glr.up_tex, S, t.x0, 0, 0, -t.x0,
                                 static_cast<float>(tile_w(t)) / 2.0f);
                bound = true;
            }
            glScissor((c0 - t.x0) * S, r.y0 * S, (c1 - c0) * S, (r.y1 - r.y0 + 1) * S);
            gl_blit_mask_passes(c0, r.y0, c1, r.y1 + 1, kPasses);
        }
        if (bound)
            gl_blit_end();
    }
}

void hiw_copy_band(int sx, int sy, int dx, int dy, int w, int h)
{
    if (!hiw_active() || w <= 0 || h <= 0)
        return;
    GlRenderer &r = g_glr;
    const int S = scale();
    // Only the destination counts here. A source outside the tiles is fine, because gather_scaled
    // takes those columns from the 1x surface.
    bool meets = false;
    GlVramSegment seg[4];
    const int n = gl_vram_segments(dx, dy, w, h, seg);
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < g_glh.n; ++k)
            meets = meets || (seg[i].x < g_glh.t[k].x1 && seg[i].x + seg[i].w > g_glh.t[k].x0);
    if (!meets || !r.hiw_scratch_fbo)
        return;
    // Columns in chunks the scratch can hold; right to left when the copy
    // moves right, so no chunk's source is overwritten before it is read.
    const int chunk = r.gl_max_dim > 0 ? std::max(1, r.gl_max_dim / S) : w;
    // Rounds up. With a limit of 4096 and scale 8 a chunk holds 512 columns, so 700 columns need
    // two, of 512 and 188. In reverse the 188 starting at k0 = 512 go first.
    const int chunks = (w + chunk - 1) / chunk;
    const bool reverse = dx > sx;
    for (int c = 0; c < chunks; ++c) {
        const int k0 = (reverse ? chunks - 1 - c : c) * chunk, cw = std::min(chunk, w - k0);
        if (!stage_tex_grow(r.hiw_scratch_tex, &r.hiw_scratch_w, &r.hiw_scratch_h, cw * S, h * S,
                            "high-resolution copy scratch", &g_glb.scratch_logged))
            return;
        // The whole chunk is read into the scratch before any of it is written, so source and
        // destination may overlap within a chunk.
        gather_scaled((sx + k0) & (kW - 1), sy, cw, h);
        draw_scaled((dx + k0) & (kW - 1), dy, cw, h);
    }
}

void hiw_rebuild_stencils(void)
{
    const int S = scale();
    for (int i = 0; i < g_glh.n; ++i) {
        const hiw_tile &t = g_glh.t[i];
        rebuild_target_stencil_tiled(t.fbo, tile_w(t) * S, kH * S, 0, 0, tile_w(t) * S, kH * S);
    }
}

// ---- Lifecycle ----

void hiw_free_all(void)
{
    GlHiw &h = g_glh;
    // Without a context the GL names cannot be deleted, but the reset still frees the queue and
    // forgets the tiles.
    if (g_glr.ctx)
        for (int i = 0; i < h.n; ++i)
            gl_delete_surface(&h.t[i].tex, &h.t[i].rb, &h.t[i].fbo);
    hiw_reset_for_context();
}

void hiw_reset_for_context(void)
{
    GlHiw &h = g_glh;
    // Frees only memory on the CPU side. Tiles still listed are dropped without deleting their
    // surfaces, which is why hiw_free_all deletes them before it calls this.
    std::free(h.q);
    std::free(h.v);
    const int wide_queue = h.wide_queue;
    h = GlHiw{};
    // The choice read from the environment outlives the context, while everything else returns to
    // its initial value.
    h.wide_queue = wide_queue;
}
