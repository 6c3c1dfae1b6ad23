// Generated frames on the render thread: the planning sequence at a real
// present, which holds the composed real frame back in a surface of its
// own, and the tick that then presents the plan's generated frames at the
// display's rate, each drawn by replaying the recorded draws into the
// generation surfaces and composed to the window, before it shows the held
// real frame. The tick borrows the renderer's targets and draw state for
// one generated frame and puts everything back before it returns.
#include "gl_fg_internal.h"

#include "gl_backend.h"
#include "gl_backend_state.h"
#include "gl_batch.h"
#include "gl_coherence.h"
#include "gl_fg.h"
#include "gl_hiw.h"
#include "gl_internal.h"
#include "gl_post_effects.h"
#include "gl_postfx.h"
#include "gl_present_internal.h"
#include "gl_rth.h"
#include "gl_swap.h"
#include "gl_vram.h"
#include "gl_wide.h"
#include "gpu/gpu_host_hooks.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

namespace {

constexpr int kW = 1024, kH = 512; // VRAM in native pixels
constexpr int kQueries = 4;
constexpr uint64_t kRecentGenNs = 500000000ull;
constexpr double kDefaultMaxUnplaced = 0.02;

struct GlFgTick {
    // Placement records of the plan's source list and the test placement.
    fg_vert *verts = nullptr;
    float *px = nullptr, *py = nullptr;
    uint32_t cap = 0;     // primitives the three arrays hold
    uint32_t verts_n = 0; // primitives of the source list they describe
    float margin[4 * FG_MAX_VIEWS] = {};
    // GPU timing of generated frames.
    int qok = -1;
    GLuint q[kQueries] = {};
    uint64_t qh = 0, qt = 0;
    uint64_t q_cpu[kQueries] = {};
    bool q_gpu[kQueries] = {}; // the slot's query ran (else its CPU time stands alone)
    uint64_t end_ahead = 0, end_bp = 0, end_phase = 0, skip_unplaced = 0, skip_image_write = 0;
    double max_unplaced = -1.0;
    int force = 0; // the plan was forced: the emulation thread's lead never ends it
    int reprojected_now = 0; // the frame being composed was reprojected
    // The held present's on-screen images, shown by its generated frames.
    GlRthOverlay ov{};
    std::vector<uint32_t> ov_px[4];
};

GlFgTick s_t;

bool ensure_room(uint32_t prims)
{
    GlFgTick &t = s_t;
    if (prims <= t.cap)
        return true;
    uint32_t c = t.cap ? t.cap : 1024;
    while (c < prims)
        c *= 2;
    auto *v = static_cast<fg_vert *>(std::realloc(t.verts, sizeof(fg_vert) * 3 * c));
    if (!v)
        return false;
    t.verts = v;
    auto *x = static_cast<float *>(std::realloc(t.px, sizeof(float) * 3 * c));
    if (!x)
        return false;
    t.px = x;
    auto *y = static_cast<float *>(std::realloc(t.py, sizeof(float) * 3 * c));
    if (!y)
        return false;
    t.py = y;
    t.cap = c;
    return true;
}

fg_record_info info_of(int index)
{
    fg_record_info i{};
    if (index < 0)
        return i;
    const GlFgRecord &e = g_fgr.l[index];
    i.valid = e.valid;
    i.x = e.x, i.y = e.y, i.w = e.w, i.h = e.h;
    i.wide_w = e.wide_w;
    i.scale = static_cast<float>(e.scale);
    return i;
}

// ---- GPU timing ----
bool queries_ready()
{
    GlFgTick &t = s_t;
    if (t.qok < 0) {
        const bool there = g_glep.p_glGenQueries && g_glep.p_glBeginQuery && g_glep.p_glEndQuery &&
                           g_glep.p_glGetQueryObjectui64v && g_glep.p_glGetQueryObjectiv;
        t.qok = there ? 1 : 0;
        if (there)
            g_glep.p_glGenQueries(kQueries, t.q);
    }
    return t.qok == 1;
}

// Finished timings of earlier generated frames, oldest first.
uint32_t collect_samples(fg_gen_sample out[kQueries])
{
    GlFgTick &t = s_t;
    uint32_t n = 0;
    while (t.qt < t.qh) {
        const GLuint q = t.q[t.qt % kQueries];
        GLuint64 gpu = 0;
        if (t.q_gpu[t.qt % kQueries]) {
            GLint available = 0;
            g_glep.p_glGetQueryObjectiv(q, GL_QUERY_RESULT_AVAILABLE, &available);
            if (!available)
                break;
            g_glep.p_glGetQueryObjectui64v(q, GL_QUERY_RESULT, &gpu);
        }
        out[n++] = {static_cast<double>(gpu) * 1e-9, static_cast<double>(t.q_cpu[t.qt % kQueries]) * 1e-9};
        ++t.qt;
    }
    return n;
}

double max_unplaced()
{
    if (s_t.max_unplaced < 0) {
        const char *v = std::getenv("PSX_FG_MAX_UNPLACED");
        s_t.max_unplaced = v && v[0] ? std::atof(v) : kDefaultMaxUnplaced;
    }
    return s_t.max_unplaced;
}

// Reprojection with a usable fit: the share of the largest view that the
// newer frame's unplaceable geometry covers is above PSX_FG_MAX_UNPLACED.
bool too_unplaced(const GlFgRecord &e)
{
    const fg_fit &fit = *gl_fg_fit();
    if (!gl_renderer_frame_generation_method() || !fit.ok)
        return false;
    double view_area = 0.0;
    for (uint32_t v = 0; v < fit.views && v < FG_MAX_VIEWS; ++v) {
        const float *r = fit.view[v].rect;
        view_area = std::max(view_area, static_cast<double>(r[2] - r[0]) * static_cast<double>(r[3] - r[1]));
    }
    if (view_area <= 0.0)
        return false;
    bool placed_seen = false;
    double unplaced = 0.0;
    for (uint32_t i = 0; i < e.count && e.cmd_prim; ++i) {
        const int32_t pi = e.cmd_prim[i];
        if (pi < 0 || static_cast<uint32_t>(pi) >= e.prims.count)
            continue;
        const fg_prim &p = e.prims.items[pi];
        if (p.src[0] || p.src[1] || p.src[2]) {
            placed_seen = true;
            continue;
        }
        if (!placed_seen || (p.depth[0] >= 1 && p.depth[1] >= 1 && p.depth[2] >= 1))
            continue;
        const float w = std::max({p.sx[0], p.sx[1], p.sx[2]}) - std::min({p.sx[0], p.sx[1], p.sx[2]});
        const float h = std::max({p.sy[0], p.sy[1], p.sy[2]}) - std::min({p.sy[0], p.sy[1], p.sy[2]});
        if (w <= 160 && h <= 120 && (w < 24 || h < 24))
            continue; // a small sliver: text, a sprite
        unplaced += std::fabs((p.sx[1] - p.sx[0]) * (p.sy[2] - p.sy[0]) - (p.sx[2] - p.sx[0]) * (p.sy[1] - p.sy[0])) / 2;
    }
    return unplaced / view_area > max_unplaced();
}

// ---- The renderer's state a generated frame borrows ----
struct Borrowed {
    GLuint hr_fbo, hr_tex, hr_rb;
    int hr_alloc;
    int slot = -1;
    GlWideSlot wide{};
    int32_t state[kFgStateWords];
    GLuint wide_cur;
    int depth_used, depth_need_clear, depth_need_reason;
    vram_dirty_rect pack_dirty, cpu_dirty, stencil_stale;
    int32_t gpu_dirty;
    vram_dirty_rect up_rects[kGlUploadSlots];
    int32_t up_nrects;
    uint64_t present_dirty[kGlPresentDirtyWords];
    // The high-resolution window's tiles while the generation tile stands
    // in for them, and the real tile of the newer frame's columns.
    bool tiled = false;
    hiw_tile real_tile{};
    hiw_tile tiles[kGlHiwTiles];
    int tiles_n = 0;
};

void borrow(Borrowed &b)
{
    const GlRenderer &r = g_glr;
    b.hr_fbo = r.hr_fbo, b.hr_tex = r.hr_tex, b.hr_rb = r.hr_rb, b.hr_alloc = r.hr_alloc;
    fg_state_capture(b.state);
    b.wide_cur = g_glw.cur;
    const GlBackendState &s = g_glb;
    b.depth_used = s.depth_used, b.depth_need_clear = s.depth_need_clear, b.depth_need_reason = s.depth_need_reason;
    const GlCoherence &c = g_glc;
    b.pack_dirty = c.pack_dirty, b.cpu_dirty = c.cpu_dirty, b.stencil_stale = c.stencil_stale;
    b.gpu_dirty = c.gpu_dirty;
    std::copy(std::begin(c.up_rects), std::end(c.up_rects), b.up_rects);
    b.up_nrects = c.up_nrects;
    std::copy(std::begin(c.present_dirty), std::end(c.present_dirty), b.present_dirty);
}

// Targets, draw state, depth and dirty records back as they were; the
// software renderer is told the restored draw state.
void give_back(const Borrowed &b)
{
    GlRenderer &r = g_glr;
    r.hr_fbo = b.hr_fbo, r.hr_tex = b.hr_tex, r.hr_rb = b.hr_rb, r.hr_alloc = b.hr_alloc;
    if (b.slot >= 0)
        g_wide_slots[b.slot] = b.wide;
    if (b.tiled) {
        std::copy(std::begin(b.tiles), std::end(b.tiles), g_glh.t);
        g_glh.n = b.tiles_n;
    }
    const GLuint wide_target = b.wide_cur;
    fg_state_apply(b.state, wide_target);
    const GlBackendState &s = g_glb;
    const GrBackend &be = *gl_backend_get();
    be.set_semi_transparency(s.semi_en, s.semi_mode);
    be.set_mask_bits(s.mask_set, s.mask_check);
    be.set_texture_window(static_cast<uint32_t>(s.tw_mask_x | s.tw_mask_y << 5 | s.tw_off_x << 10 | s.tw_off_y << 15));
    be.set_color_modulation(s.mod_r, s.mod_g, s.mod_b, s.mod_raw);
    be.set_draw_area(s.area_x1, s.area_y1, s.area_x2, s.area_y2);
    be.set_draw_offset(s.off_x, s.off_y);
    fg_state_apply(b.state, wide_target); // the setters may have touched the one-shot extras
    GlBackendState &w = g_glb;
    w.depth_used = b.depth_used, w.depth_need_clear = b.depth_need_clear, w.depth_need_reason = b.depth_need_reason;
    GlCoherence &c = g_glc;
    c.pack_dirty = b.pack_dirty, c.cpu_dirty = b.cpu_dirty, c.stencil_stale = b.stencil_stale;
    c.gpu_dirty = b.gpu_dirty;
    std::copy(std::begin(b.up_rects), std::end(b.up_rects), c.up_rects);
    c.up_nrects = b.up_nrects;
    std::copy(std::begin(b.present_dirty), std::end(b.present_dirty), c.present_dirty);
    c.fg_drawing = 0;
}

void flush_all()
{
    flush_line_batch();
    flush_flat_batch_impl();
    flush_tex_batch_impl();
    flush_cpu_upload();
    hiw_flush_queue();
    pack_flush();
}

int wide_slot_at(int base)
{
    for (int i = 0; i < kGlWideSlots; ++i)
        if (g_wide_slots[i].fbo && g_wide_slots[i].base == base)
            return i;
    return -1;
}

// The plan's two records, when generation between them can be drawn.
bool preconditions(const GlFgRecord *&older, const GlFgRecord *&newer)
{
    const GlFgRecords &r = g_fgr;
    if (r.pa < 0 || r.pb < 0 || !r.l[r.pa].valid || !r.l[r.pb].valid)
        return false;
    older = &r.l[r.pa];
    newer = &r.l[r.pb];
    if (!newer->wide)
        return true;
    return g_wide_w == newer->wide_w && wide_slot_at(newer->x) >= 0;
}

// The high-resolution window's tile holding the newer frame's columns (the
// one its present read at the window scale); null when that display
// presents at 1x or the mode is off.
const hiw_tile *real_tile_of(const GlFgRecord &newer)
{
    return g_glr.hiw ? hiw_tile_containing(newer.x, std::min(newer.x + newer.w, kW)) : nullptr;
}

// The generation tile takes the place of every tile, so that the replayed
// draws reach it and leave the real tiles as they are.
bool borrow_tiles(Borrowed &b, const GlFgRecord &newer)
{
    const hiw_tile *real = real_tile_of(newer);
    if (!real)
        return true;
    if (!fg_tile_ensure(real->x0, real->x1))
        return false;
    b.tiled = true;
    b.real_tile = *real;
    std::copy(std::begin(g_glh.t), std::end(g_glh.t), b.tiles);
    b.tiles_n = g_glh.n;
    std::fill(std::begin(g_glh.t), std::end(g_glh.t), hiw_tile{});
    g_glh.t[0] = hiw_tile{b.real_tile.x0, b.real_tile.x1, g_fgr.t_tex, g_fgr.t_fbo, g_fgr.t_rb};
    g_glh.n = 1;
    return true;
}

// Columns [x, x + w), rows sy.. of the real tile into rows dy.. of the
// generation tile; nothing without a real tile.
void copy_tile(const hiw_tile *real, int x, int w, int sy, int dy, int rows)
{
    if (!real)
        return;
    const int S = g_fgr.t_S;
    const int x0 = std::max(x, real->x0), x1 = std::min(x + w, real->x1);
    if (x1 <= x0 || rows <= 0)
        return;
    const int cx = (x0 - real->x0) * S;
    fg_blit2(real->fbo, g_fgr.t_fbo, cx, sy * S, cx, dy * S, (x1 - x0) * S, rows * S);
}

GlFgRealSurfaces real_surfaces(const Borrowed &b)
{
    return {b.hr_fbo, b.tiled ? &b.real_tile : nullptr, b.slot >= 0 ? b.wide.fbo : 0};
}

// Copies the newer frame's display rows of the real surfaces (dst_y0 rows
// shifted by the difference of the display origins) into the generation
// surfaces.
void copy_real(const Borrowed &b, const GlFgRecord &newer, int y0, int rows, int dst_y0)
{
    const int S = g_fgr.hr_S;
    fg_blit2(b.hr_fbo, g_fgr.hr_fbo, newer.x * S, y0 * S, newer.x * S, dst_y0 * S, newer.w * S, rows * S);
    copy_tile(real_surfaces(b).tile, newer.x, newer.w, y0, dst_y0, rows);
    const int WS = g_fgr.w_S;
    if (newer.wide && b.slot >= 0)
        fg_blit2(b.wide.fbo, g_fgr.w_fbo, 0, y0 * WS, 0, dst_y0 * WS, newer.wide_w * WS, rows * WS);
}

// With the reprojection method: null when the frame can be reprojected
// from src, else why it is replayed instead.
const char *why_not_reprojected(const GlFgRecord *src, const GlFgRecord *newer)
{
    if (src != newer)
        return "source is the older frame";
    if (!gl_fg_fit()->ok)
        return "no usable camera fit";
    if (!rp_has_snapshot(g_fgr.pb))
        return "no snapshot of the newer frame";
    return nullptr;
}

// Draws one generated frame at phase into the generation surfaces and
// composes it to the window; false when it was skipped.
bool draw_generated(double phase)
{
    GlFgRecords &r = g_fgr;
    const fg_planner &p = *gl_fg_planner();
    const GlFgRecord *older = nullptr, *newer = nullptr;
    if (!preconditions(older, newer))
        return false;
    if (g_glb.image_write_open) { // VRAM is between an image write's start and its pixels
        s_t.skip_image_write += 1;
        return false;
    }
    if (too_unplaced(*newer)) {
        s_t.skip_unplaced += 1;
        return false;
    }
    flush_all();
    if (!fg_surfaces_ensure(newer->wide))
        return false;
    const bool reproject = gl_renderer_frame_generation_method() && rp_resources();
    const GlFgRecord *src = p.src_older ? older : newer;
    const GlFgRecord *other = p.src_older ? newer : older;
    const double t = p.src_older ? 1.0 - phase : phase;
    const int ny0 = std::max(newer->y, 0), ny1 = std::min(newer->y + newer->h, kH);
    const int sy0 = std::max(src->y, 0), sy1 = std::min(src->y + src->h, kH);
    if (src->x != newer->x || src->w != newer->w || ny1 - ny0 != sy1 - sy0 || ny1 <= ny0)
        return false;
    Borrowed b;
    borrow(b);
    g_glb.depth_need_clear = 0;
    g_glb.depth_used = 0;
    if (newer->wide) {
        b.slot = wide_slot_at(newer->x);
        b.wide = g_wide_slots[b.slot];
    }
    if (!borrow_tiles(b, *newer)) {
        give_back(b);
        return false;
    }
    const char *why_not = reproject ? why_not_reprojected(src, newer) : "";
    if (why_not)
        copy_real(b, *newer, ny0, ny1 - ny0, sy0);
    if (reproject && why_not)
        rp_note_fallback(why_not);
    GlRenderer &gr = g_glr;
    gr.hr_fbo = r.hr_fbo, gr.hr_tex = r.hr_tex, gr.hr_rb = r.hr_rb, gr.hr_alloc = r.hr_S;
    if (b.slot >= 0) {
        GlWideSlot &w = g_wide_slots[b.slot];
        w.fbo = r.w_fbo, w.tex = r.w_tex, w.rb = r.w_rb, w.alloc_scale = r.w_S;
    }
    rect_add(&g_glc.stencil_stale, src->x, sy0, src->x + src->w - 1, sy1 - 1);
    g_glc.fg_drawing = 1;
    int objects_only = 0;
    if (!why_not) {
        flush_all();
        const GlRpInputs in{gl_fg_fit(), s_t.verts, s_t.verts_n};
        const bool wide = b.slot >= 0;
        const float ox = wide ? static_cast<float>(src->wide_off) : 0.0f;
        // Into the surface the frame is composed from, at its scale.
        GLuint dst = r.hr_fbo;
        int dst_x = src->x, S = r.hr_S;
        if (wide)
            dst = r.w_fbo, dst_x = 0, S = r.w_S;
        else if (b.tiled)
            dst = r.t_fbo, dst_x = src->x - r.t_x0, S = r.t_S;
        objects_only = fg_reproject(src, other, &in, t, dst, dst_x, sy0, wide ? src->wide_w : src->w, sy1 - sy0, ox, S);
        if (!objects_only)
            copy_real(b, *newer, ny0, ny1 - ny0, sy0);
    }
    g_gpu_host.hd_suppress_dumps(1);
    const GlFgPlacement place{gl_fg_fit(), s_t.verts, s_t.verts_n, s_t.px, s_t.py, s_t.cap, s_t.margin};
    fg_replay_placement(&place);
    fg_replay(other, src, t, b.slot >= 0 ? r.w_fbo : 0, objects_only);
    fg_replay_placement(nullptr);
    g_gpu_host.hd_suppress_dumps(0);
    flush_all();
    fg_copy_margins(real_surfaces(b), *src, s_t.margin, sy0, sy1, ny0 - sy0);
    s_t.reprojected_now = objects_only;
    fg_compose(src, b.slot >= 0 ? r.w_fbo : 0, b.slot >= 0 ? r.w_tex : 0, newer->linear, newer->force_4_3);
    s_t.reprojected_now = 0;
    give_back(b);
    return true;
}

void end_plan()
{
    fg_present_real();
}

// Copies the on-screen images of the present just run (its record goes
// away after it) for the generated frames shown before it.
void keep_overlay()
{
    GlFgTick &t = s_t;
    const GlRthOverlay &ov = g_rth.ov;
    t.ov = GlRthOverlay{};
    t.ov.osd_needs_present = ov.osd_needs_present;
    t.ov.slide = ov.slide;
    for (int k = 0; k < 4; ++k) {
        if (!ov.pixels[k] || ov.w[k] <= 0 || ov.h[k] <= 0)
            continue;
        try {
            t.ov_px[k].assign(ov.pixels[k], ov.pixels[k] + static_cast<size_t>(ov.w[k]) * ov.h[k]);
        } catch (const std::bad_alloc &) {
            continue; // that image is left out of the generated frames
        }
        t.ov.pixels[k] = t.ov_px[k].data();
        t.ov.w[k] = ov.w[k];
        t.ov.h[k] = ov.h[k];
    }
}

void present_generated()
{
    g_rth.ov = s_t.ov;
    g_rth.ov.active = 1;
    g_fgr.presenting = 1;
    gl_swap_with_osd();
    g_fgr.presenting = 0;
    g_rth.ov = GlRthOverlay{};
}

} // namespace

void fg_copy_margins(const GlFgRealSurfaces &real, const GlFgRecord &src, const float *margins, int y0, int y1,
                     int dy)
{
    const fg_fit &fit = *gl_fg_fit();
    const int S = g_fgr.hr_S, WS = g_fgr.w_S;
    // A widescreen picture is its widescreen surface, whose columns begin
    // the display offset left of the display.
    const bool wide = src.wide && real.wide_fbo && g_fgr.w_fbo;
    const int left = wide ? -src.wide_off : 0, right = wide ? src.wide_w - src.wide_off : src.w;
    for (uint32_t v = 0; v < fit.views && v < FG_MAX_VIEWS; ++v) {
        const float *rect = fit.view[v].rect;
        const float *m = margins + 4 * v;
        for (int side = 0; side < 4; ++side) {
            if (!(m[side] > 0))
                continue;
            const int strip = static_cast<int>(std::ceil(m[side])) + 1;
            int x0 = static_cast<int>(rect[0]), x1 = static_cast<int>(rect[2]) + 1;
            int r0 = static_cast<int>(rect[1]), r1 = static_cast<int>(rect[3]) + 1;
            if (side == 0)
                x1 = x0 + strip;
            else if (side == 2)
                x0 = x1 - strip;
            else if (side == 1)
                r1 = r0 + strip;
            else
                r0 = r1 - strip;
            x0 = std::max(x0, left), x1 = std::min(x1, right);
            r0 = std::max(r0 + src.y, y0), r1 = std::min(r1 + src.y, y1);
            if (x1 <= x0 || r1 <= r0)
                continue;
            if (wide) {
                const int wx = (src.wide_off + x0) * WS;
                fg_blit2(real.wide_fbo, g_fgr.w_fbo, wx, (r0 + dy) * WS, wx, r0 * WS, (x1 - x0) * WS, (r1 - r0) * WS);
            }
            // The display's own columns also in the internal surfaces, which
            // the composition puts into the widescreen picture's middle.
            const int c0 = std::max(x0, 0), c1 = std::min(x1, src.w);
            if (c1 <= c0)
                continue;
            fg_blit2(real.hr_fbo, g_fgr.hr_fbo, (src.x + c0) * S, (r0 + dy) * S, (src.x + c0) * S, r0 * S, (c1 - c0) * S,
                     (r1 - r0) * S);
            copy_tile(real.tile, src.x + c0, c1 - c0, r0 + dy, r0, r1 - r0);
        }
    }
}

extern "C" {

void fg_tick_release_queries(void)
{
    GlFgTick &t = s_t;
    if (t.qok == 1 && g_glr.ctx && g_glep.p_glDeleteQueries)
        g_glep.p_glDeleteQueries(kQueries, t.q);
    t.qok = -1;
    t.qh = t.qt = 0;
}

void fg_tick_reset(void)
{
    GlFgTick &t = s_t;
    fg_tick_release_queries();
    std::free(t.verts);
    std::free(t.px);
    std::free(t.py);
    for (std::vector<uint32_t> &px : t.ov_px)
        std::vector<uint32_t>().swap(px);
    t.verts = nullptr;
    t.px = t.py = nullptr;
    t.cap = t.verts_n = 0;
    t.end_ahead = t.end_bp = t.end_phase = t.skip_unplaced = t.skip_image_write = 0;
    t.max_unplaced = -1.0;
    t.force = 0;
    t.ov = GlRthOverlay{};
}

void fg_tick_counts(uint64_t out[5])
{
    out[0] = s_t.end_ahead;
    out[1] = s_t.end_bp;
    out[2] = s_t.end_phase;
    out[3] = s_t.skip_unplaced;
    out[4] = s_t.skip_image_write;
}

void fg_plan_present(int origin_x, int origin_y)
{
    GlFgRecords &r = g_fgr;
    fg_planner &p = *gl_fg_planner();
    fg_present_in in{};
    gl_fg_present_inputs(&in);
    fg_gen_sample samples[kQueries];
    in.samples = samples;
    in.sample_count = collect_samples(samples);
    in.older = info_of(r.older);
    in.newer = info_of(r.newer);
    const GlFgRecord *a = r.older >= 0 ? &r.l[r.older] : nullptr;
    const GlFgRecord *b = r.newer >= 0 ? &r.l[r.newer] : nullptr;
    // The present closes the record of the buffer it shows; a newer
    // record of another buffer is not the frame this present shows.
    in.newer_other_buffer = b && (b->x != origin_x || b->y != origin_y) ? 1 : 0;
    in.wide = b ? b->wide : 0;
    in.wide_offset = b ? static_cast<float>(b->wide_off) : 0.0f;
    in.older_prims = a ? &a->prims : nullptr;
    in.newer_prims = b ? &b->prims : nullptr;
    const uint32_t most = std::max(a ? a->prims.count : 0u, b ? b->prims.count : 0u);
    const bool room = ensure_room(most);
    in.verts = room ? s_t.verts : nullptr;
    in.place_x = room ? s_t.px : nullptr;
    in.place_y = room ? s_t.py : nullptr;
    int armed = FG_PLAN_NONE;
    if (a && b && room)
        armed = fg_present_plan(&p, &in);
    else
        p.noplan_why = !a ? "older list invalid" : !b ? "newer list invalid" : "no room";
    gl_fg_publish_costs();
    if (armed != FG_PLAN_ARMED)
        return;
    r.pa = r.older;
    r.pb = r.newer;
    r.pending = 1;
    r.capture_real = 1;
    s_t.force = in.force;
    s_t.verts_n = p.src_older ? a->prims.count : b->prims.count;
}

void fg_after_present(void)
{
    GlFgRecords &r = g_fgr;
    if (!r.capture_real)
        return;
    r.capture_real = 0;
    if (!r.real_kept) { // the present drew nothing to hold: no plan
        r.pending = 0;
        gl_fg_planner()->pending = 0;
        return;
    }
    keep_overlay();
    const uint64_t next = fg_tick(nullptr, rt_now_ns());
    if (next)
        rt_tick_at(next);
}

int fg_keep_real_frame(int w, int h)
{
    GlFgRecords &r = g_fgr;
    if (!r.capture_real || w <= 0 || h <= 0)
        return 0;
    if (!r.real_fbo || r.real_w != w || r.real_h != h) {
        if (r.real_fbo)
            g_glep.p_glDeleteFramebuffers(1, &r.real_fbo);
        if (r.real_tex)
            glDeleteTextures(1, &r.real_tex);
        r.real_fbo = r.real_w = r.real_h = 0;
        r.real_tex = make_tex(GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE);
        glBindTexture(GL_TEXTURE_2D, 0);
        if (!r.real_tex || !make_fbo(&r.real_fbo, r.real_tex, 0)) {
            if (r.real_fbo)
                g_glep.p_glDeleteFramebuffers(1, &r.real_fbo);
            if (r.real_tex)
                glDeleteTextures(1, &r.real_tex);
            r.real_fbo = r.real_tex = 0;
            return 0;
        }
        r.real_w = w;
        r.real_h = h;
    }
    g_glep.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    g_glep.p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, r.real_fbo);
    glDisable(GL_SCISSOR_TEST);
    g_glep.p_glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    r.real_kept = 1;
    return 1;
}

void fg_compose(const GlFgRecord *e, GLuint wide_fbo, GLuint wide_tex, int linear, int force_4_3)
{
    int W = 0, H = 0;
    gl_window_pixels(&W, &H);
    if (W <= 0 || H <= 0)
        return;
    const bool wide = e->wide && wide_fbo && wide_tex;
    if (wide && !s_t.reprojected_now) // a reprojected widescreen frame warped its middle too
        wide_blit_center(wide_fbo, e->x);
    const GlRect pic = gl_display_fit(wide ? 0 : force_4_3, W, H);
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, W, H);
    if (!(pic.x == 0 && pic.y == 0 && pic.w == W && pic.h == H)) {
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // Read where the real present reads: in the high-resolution window the
    // tile of the display's columns at the window scale (the generation
    // tile while a generated frame is drawn), else the internal surface.
    const GlRenderer &r = g_glr;
    const int scale = e->scale > 0 ? e->scale : 1;
    GLuint tex = r.hr_tex, fbo = r.hr_fbo;
    int tex_w = kW, sx = e->x, vram_scale = scale;
    if (r.hiw) {
        const hiw_tile *t = hiw_tile_containing(e->x, std::min(e->x + e->w, kW));
        if (t)
            tex = t->tex, fbo = t->fbo, tex_w = t->x1 - t->x0, sx = e->x - t->x0, vram_scale = r.out_scale;
        else
            vram_scale = r.hr_scale; // that display presents at 1x
    }
    if (wide) {
        present_target_quad(wide_tex, static_cast<float>(e->wide_w), kH, 0, e->y, e->wide_w, e->h, linear, pic.x,
                            pic.y, pic.w, pic.h, 1, 1, scale);
        postfx_note_source(wide_fbo, wide_tex, e->wide_w, kH, 0, e->y, e->wide_w, e->h);
    } else {
        present_bezel(W, H, pic.x, pic.y, pic.w, pic.h);
        present_target_quad(tex, static_cast<float>(tex_w), kH, sx, e->y, e->w, e->h, linear, pic.x, pic.y, pic.w,
                            pic.h, 1, 1, vram_scale);
        postfx_note_source(fbo, tex, tex_w, kH, sx, e->y, e->w, e->h);
    }
    for (int stage = 0; stage < 4; ++stage)
        if (pfx_stage_active(stage, 0)) {
            postfx_present(0, 0, pic.x, pic.y, pic.w, pic.h);
            break;
        }
}

uint64_t fg_tick(void *, uint64_t now)
{
    fg_planner &p = *gl_fg_planner();
    if (!p.pending)
        return 0;
    const uint64_t bp = rt_backpressure_events();
    const int64_t ahead = rt_frames_ahead();
    const bool new_bp = bp != p.bp_seen;
    if (!s_t.force && (ahead >= 1 || new_bp)) {
        const bool recent = p.last_gen_ns != 0 && now >= p.last_gen_ns && now - p.last_gen_ns < kRecentGenNs;
        if (!new_bp && ahead >= 2 && recent) {
            p.trip_behind += 1;
            if (!p.ceiling_ready) {
                fg_ceiling_init(&p.ceiling, 15, 2.0);
                p.ceiling_ready = 1;
            }
            fg_ceiling_trip(&p.ceiling, p.n, static_cast<double>(now) * 1e-9);
        }
        if (p.k <= p.n) {
            new_bp ? ++s_t.end_bp : ++s_t.end_ahead;
            p.flushed += 1;
        }
        p.bp_seen = bp;
        end_plan();
        return 0;
    }
    if (now < p.due)
        return p.due;
    if (p.k > p.n) {
        end_plan();
        return 0;
    }
    const double phase = fg_clock_phase(now - p.t0, p.step_ns, p.flip_ns);
    if (phase == 0.0) {
        p.flushed += 1;
        s_t.end_phase += 1;
        end_plan();
        return 0;
    }
    const bool real_query = gl_rth_measure_pause(1) != 0;
    const bool timed = s_t.qh - s_t.qt < kQueries;
    const bool gpu = timed && !real_query && queries_ready();
    if (gpu)
        g_glep.p_glBeginQuery(GL_TIME_ELAPSED, s_t.q[s_t.qh % kQueries]);
    const uint64_t cpu0 = rt_now_ns();
    const uint64_t swap0 = __atomic_load_n(&g_rth.swap_ns, __ATOMIC_RELAXED);
    const bool drawn = draw_generated(phase);
    if (timed) {
        if (gpu)
            g_glep.p_glEndQuery(GL_TIME_ELAPSED);
        s_t.q_gpu[s_t.qh % kQueries] = gpu;
        const uint64_t swapped = __atomic_load_n(&g_rth.swap_ns, __ATOMIC_RELAXED) - swap0;
        const uint64_t spent = rt_now_ns() - cpu0;
        s_t.q_cpu[s_t.qh % kQueries] = spent > swapped ? spent - swapped : 0;
        ++s_t.qh;
    }
    if (drawn) {
        present_generated();
        gl_fg_count_generated();
        p.last_gen_ns = now;
    }
    gl_rth_measure_pause(0);
    p.k += 1;
    p.due = fg_next_due(p.due, now, p.step_ns);
    return p.due;
}
}
