// Replay of a recorded frame for a generated frame: the frame's backend
// commands run again into the renderer's current surfaces (the generation
// surfaces), every triangle moved to where the fitted camera puts it at the
// phase and display elements interpolated between the two frames. In the
// objects-only mode only independently moving textured objects are drawn
// again over a scene already in place.
#include "gl_fg_internal.h"

#include "gl_backend.h"
#include "gl_backend_state.h"
#include "gl_batch.h"
#include "gl_hiw.h"
#include "gl_rth.h"
#include "gl_wide.h"
#include "present/fg/fg_cam_place.h"
#include "present/fg/fg_hud_view.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr float kHudTolerance = 24.0f;
constexpr float kObjectMaxW = 96.0f, kObjectMaxH = 64.0f;
// Also a bit number in Pass::seen, so it has to stay below the width of an unsigned int.
constexpr int kNoView = FG_MAX_VIEWS; // triangles of no view share one slot

// A plain copy of what fg_replay_placement was given: the arrays behind its pointers belong to the
// caller and must live through fg_replay. Positions in px and py are indexed by 3 * primitive +
// vertex.
GlFgPlacement s_place{};

// State of one replay, built in fg_replay. older may be null, newer may not; placed and display
// are never both set, as place picks one by the mode.
struct Pass {
    const GlFgRecord *older, *newer;
    double t;
    GLuint wide_target;
    int objects_only;
    bool placed = false;  // px and py hold the placed positions
    bool display = false; // objects only: px and py hold display-element positions
    bool drawn = false;
    unsigned seen = 0; // objects only: views whose camera geometry began
};

const GrBackend &gl()
{
    return *gl_backend_get();
}

// The range test relies on the kinds from RTH_FLAT_TRI to RTH_SHADED_TEX_TRI being consecutive;
// the projected kind is tested by itself.
bool triangle_kind(uint16_t k)
{
    return (k >= RTH_FLAT_TRI && k <= RTH_SHADED_TEX_TRI) || k == RTH_PROJECTED_TRI;
}

bool textured_kind(uint16_t k)
{
    return k == RTH_TEX_TRI || k == RTH_SHADED_TEX_TRI || k == RTH_PROJECTED_TRI;
}

// Distance in 32-bit words from one vertex to the next in the recorded arguments, with x and y in
// the first two words of each vertex.
int vertex_words(uint16_t k)
{
    return k == RTH_FLAT_TRI ? 2 : k == RTH_GOURAUD_TRI ? 3 : k == RTH_TEX_TRI ? 4 : 5;
}

// x2 and y2 are inclusive. With e.x = 0 and e.w = 320, a box starting at x = 319 overlaps and one
// starting at 320 does not.
bool overlaps(const GlFgRecord &e, int x1, int y1, int x2, int y2)
{
    return x2 >= e.x && x1 < e.x + e.w && y2 >= e.y && y1 < e.y + e.h;
}

// Tests the backend's current draw area, not the bounds of the primitive, so the recorded state
// commands must have run in order before it is asked.
bool area_visible(const GlFgRecord &e)
{
    const GlBackendState &b = g_glb;
    return overlaps(e, b.area_x1, b.area_y1, b.area_x2, b.area_y2);
}

// These flags describe one triangle only. Every way out of run_triangle, skipped triangles
// included, comes through here, or the next triangle would take over the values of this one.
void clear_extras()
{
    GlBackendState &b = g_glb;
    b.pc_valid = b.pq_valid = b.pz_valid = b.projected_uv_valid = 0;
}

// Draws a recorded triangle at positions x, y relative to the display
// origin: fractional positions (or a depth triangle) go as precise
// coordinates, the integer ones in the recorded words.
void draw_triangle(Pass &ps, uint16_t kind, const uint8_t *args, uint32_t bytes, const float x[3], const float y[3])
{
    const GlFgRecord &e = *ps.newer;
    double ax[3], ay[3];
    int ix[3], iy[3];
    bool fractional = false;
    for (int i = 0; i < 3; ++i) {
        ax[i] = static_cast<double>(x[i]) + e.x;
        ay[i] = static_cast<double>(y[i]) + e.y;
        // Rounds halves upwards for negative values too (-2.5 gives -2), so neighbouring triangles
        // round alike on both sides of zero.
        ix[i] = static_cast<int>(std::floor(ax[i] + 0.5));
        iy[i] = static_cast<int>(std::floor(ay[i] + 0.5));
        fractional = fractional || ax[i] != ix[i] || ay[i] != iy[i];
    }
    // The arguments are 24 doubles, eight per vertex with x and y first, so the moved position
    // goes in unrounded. The zeroed block covers a record shorter than the full size.
    if (kind == RTH_PROJECTED_TRI) {
        uint8_t block[kRthProjectedBytes] = {};
        std::memcpy(block, args, std::min<uint32_t>(bytes, sizeof block));
        double v[24];
        std::memcpy(v, block, sizeof v);
        for (int i = 0; i < 3; ++i) {
            v[8 * i] = ax[i];
            v[8 * i + 1] = ay[i];
        }
        std::memcpy(block, v, sizeof v);
        gl_rth_run(kind, block, sizeof block);
    } else {
        // Precise coordinates are 16.16 fixed point: 10.5 becomes 688128. They have to be set
        // before gl_rth_run draws the triangle.
        if (fractional || g_glb.pz_valid) {
            int32_t f[6];
            for (int i = 0; i < 3; ++i) {
                f[2 * i] = static_cast<int32_t>(std::lround(ax[i] * 65536.0));
                f[2 * i + 1] = static_cast<int32_t>(std::lround(ay[i] * 65536.0));
            }
            gl().set_precise_triangle(1, f[0], f[1], f[2], f[3], f[4], f[5]);
        }
        int32_t w[32] = {};
        std::memcpy(w, args, std::min<uint32_t>(bytes, sizeof w));
        const int step = vertex_words(kind);
        // Only the position words are replaced; a Gouraud triangle (step 3) changes words 0, 1, 3,
        // 4, 6 and 7 and keeps the rest as recorded.
        for (int i = 0; i < 3; ++i) {
            w[step * i] = ix[i];
            w[step * i + 1] = iy[i];
        }
        gl_rth_run(kind, w, bytes);
    }
    clear_extras();
    ps.drawn = true;
}

// An object triangle moved in view space from its partner towards its
// own position; false when a vertex comes too near.
bool move_object(const fg_prim &p, const fg_vert *v, double t, float x[3], float y[3])
{
    for (int k = 0; k < 3; ++k) {
        const double Z0 = v[k].target[2], Z = p.pos[k][2];
        const double Zt = Z0 + (Z - Z0) * t;
        // Both depths are divisors below. Z0 itself may be smaller, as only the interpolated depth
        // is used.
        if (Z < 1.0 || Zt < 1.0)
            return false;
        const double Xt = v[k].target[0] + (p.pos[k][0] - v[k].target[0]) * t;
        const double Yt = v[k].target[1] + (p.pos[k][1] - v[k].target[1]) * t;
        // Adds the projected shift to the recorded screen position, so t = 1 gives back exactly
        // that position. With h = 256, Z = 200 at both ends, and X going from 80 to 100, t = 0.5
        // gives 256 * (90 / 200 - 100 / 200) = -12.8 pixels.
        x[k] = static_cast<float>(p.sx[k] + p.h[k] * (Xt / Zt - p.pos[k][0] / Z));
        y[k] = static_cast<float>(p.sy[k] + p.h[k] * (Yt / Zt - p.pos[k][1] / Z));
    }
    return true;
}

// Measured on the recorded positions, before any movement; a box exactly at the limits still
// passes.
bool small_box(const fg_prim &p)
{
    const float w = std::max({p.sx[0], p.sx[1], p.sx[2]}) - std::min({p.sx[0], p.sx[1], p.sx[2]});
    const float h = std::max({p.sy[0], p.sy[1], p.sy[2]}) - std::min({p.sy[0], p.sy[1], p.sy[2]});
    return w <= kObjectMaxW && h <= kObjectMaxH;
}

// Objects only: what of a triangle is drawn again, into x, y.
bool object_positions(Pass &ps, uint16_t kind, uint32_t pi, float x[3], float y[3])
{
    const fg_prim &p = ps.newer->prims.items[pi];
    if (ps.display) { // a display element the reprojection matched, at its interpolated place
        uint32_t n = 0;
        const uint8_t *needle = rp_needle(&n);
        if (needle && pi < n && needle[pi]) {
            for (int k = 0; k < 3; ++k) {
                x[k] = s_place.px[3 * pi + k];
                y[k] = s_place.py[3 * pi + k];
            }
            return true;
        }
    }
    // The vertex records can only be indexed by primitive when they were made for a list of the
    // same length.
    if (!s_place.verts || s_place.verts_n != ps.newer->prims.count)
        return false;
    const fg_vert *v = s_place.verts + 3 * pi;
    int view = kNoView;
    // The first vertex that has a view decides for the whole triangle.
    for (int k = 0; k < 3 && view == kNoView; ++k)
        if (v[k].view >= 0)
            view = std::min<int>(v[k].view, kNoView);
    // Nothing of a view is drawn until one of its triangles with a camera vertex has come by. That
    // triangle only sets the bit and is not drawn itself, so the result depends on the recorded
    // order.
    if (!(ps.seen & (1u << view))) {
        for (int k = 0; k < 3; ++k)
            if (v[k].kind == FG_VERT_CAMERA)
                ps.seen |= 1u << view;
        return false;
    }
    if (!textured_kind(kind) || !rp_is_car(s_place.fit, &ps.newer->prims, s_place.verts, pi) || !small_box(p))
        return false;
    return move_object(p, v, ps.t, x, y);
}

void run_triangle(Pass &ps, uint16_t kind, uint32_t cmd, const uint8_t *args, uint32_t bytes)
{
    const GlFgRecord &e = *ps.newer;
    const int32_t pi = cmd < e.count && e.cmd_prim ? e.cmd_prim[cmd] : -1;
    // A triangle command without a primitive in the list has no position to be moved from and is
    // left out.
    if (pi < 0 || static_cast<uint32_t>(pi) >= e.prims.count) {
        clear_extras();
        return;
    }
    const fg_prim &p = e.prims.items[pi];
    float x[3], y[3];
    if (ps.objects_only) {
        if (!object_positions(ps, kind, static_cast<uint32_t>(pi), x, y)) {
            clear_extras();
            return;
        }
    } else if (ps.placed) {
        for (int k = 0; k < 3; ++k) {
            x[k] = s_place.px[3 * pi + k];
            y[k] = s_place.py[3 * pi + k];
            // A NaN x in one vertex marks the triangle as not to be drawn.
            if (std::isnan(x[k])) {
                clear_extras();
                return;
            }
        }
    } else {
        // Without a placement the triangle is drawn where the newer frame had it.
        std::copy(p.sx, p.sx + 3, x);
        std::copy(p.sy, p.sy + 3, y);
    }
    draw_triangle(ps, kind, args, bytes, x, y);
}

// Batched triangles must reach the target they were queued for, so this runs before the target
// changes.
void flush_batches()
{
    flush_flat_batch_impl();
    flush_tex_batch_impl();
}

void run_command(Pass &ps, uint32_t cmd)
{
    const GlFgRecord &e = *ps.newer;
    // A command is an 8-byte header (kind, flags, argument size) followed by its arguments. The
    // fields are copied out because the stream need not be aligned.
    const uint8_t *at = e.bytes + e.offsets[cmd];
    uint16_t kind, flags;
    uint32_t bytes;
    std::memcpy(&kind, at, 2);
    std::memcpy(&flags, at + 2, 2);
    std::memcpy(&bytes, at + 4, 4);
    const uint8_t *args = at + 8;
    int32_t w0 = 0;
    std::memcpy(&w0, args, std::min<uint32_t>(bytes, 4));
    GlRth &t = g_rth;
    // Flags of 11 (binary 1011) give x_prim 1, x_tagged 1 and x_backdrop 2.
    t.x_prim = flags & 1;
    t.x_tagged = (flags >> 1) & 1;
    t.x_backdrop = (flags >> 2) & 3;
    const bool full = !ps.objects_only;
    if (triangle_kind(kind))
        return run_triangle(ps, kind, cmd, args, bytes);
    switch (kind) {
    case RTH_FILL: {
        int32_t f[4];
        std::memcpy(f, args, sizeof f);
        // Fills ahead of the first draw are skipped, so what the target holds stays until then.
        // The - 1 turns the size into inclusive corners.
        if (full && ps.drawn && overlaps(e, f[0], f[1], f[0] + f[2] - 1, f[1] + f[3] - 1))
            gl_rth_run(kind, args, bytes);
        return;
    }
    case RTH_FLAT_RECT:
    case RTH_TEX_RECT:
    case RTH_TEX_RECT_SCALED:
    case RTH_LINE:
    case RTH_SHADED_LINE:
        if (full && area_visible(e)) {
            gl_rth_run(kind, args, bytes);
            ps.drawn = true;
        }
        return;
    case RTH_WIDE_TARGET:
        flush_batches();
        // Only the wide surface based at the display origin of this frame is redirected to the
        // caller's target; another base selects none.
        g_glw.cur = w0 == e.x ? ps.wide_target : 0;
        g_glw.cur_base = w0;
        return;
    case RTH_WIDE_DISABLE:
        flush_batches();
        g_glw.cur = 0;
        return;
    case RTH_WIDE_CLEAR:
    case RTH_WIDE_CLEAR_MARGINS:
        if (full && w0 == e.x && ps.wide_target)
            gl_rth_run(kind, args, bytes);
        return;
    case RTH_PRECISE:
        return; // worked out anew for every triangle drawn
    // State runs in both modes, even when the draws around it are skipped, since later triangles
    // depend on it.
    case RTH_SEMI:
    case RTH_MASK:
    case RTH_TEXWIN:
    case RTH_MODULATION:
    case RTH_PERSPECTIVE:
    case RTH_DRAW_AREA:
    case RTH_DRAW_OFFSET:
    case RTH_WIDE_VIEW:
    case RTH_WS_STATE:
    case RTH_DEPTH_TRI:
    case RTH_DITHER:
        return gl_rth_run(kind, args, bytes);
    default:
        return;
    }
}

// The positions of the source list at the phase, when the placement
// records describe it.
void place(Pass &ps)
{
    const fg_prims &list = ps.newer->prims;
    // cap counts primitives, not vertices.
    const bool room = s_place.px && s_place.py && s_place.cap >= list.count;
    if (ps.objects_only) {
        uint32_t n = 0;
        if (!ps.older || !rp_needle(&n) || n != list.count || !room)
            return;
        for (uint32_t i = 0; i < list.count; ++i)
            for (int k = 0; k < 3; ++k) {
                // Nothing else fills the arrays in this mode, so they start from the recorded
                // positions before the interpolation changes some.
                s_place.px[3 * i + k] = list.items[i].sx[k];
                s_place.py[3 * i + k] = list.items[i].sy[k];
            }
        // The list passed first is the newer one, so the phase is counted back from it: t = 0.25
        // becomes 0.75.
        fg_hud_lerp(&list, &ps.older->prims, 1.0 - ps.t, s_place.px, s_place.py, kHudTolerance);
        ps.display = true;
        return;
    }
    if (!room || !s_place.fit || !s_place.verts || s_place.verts_n != list.count)
        return;
    // The camera placement comes first because the display elements are then written over it in
    // the same arrays.
    fg_cam_place(&list, s_place.fit, s_place.verts, ps.t, s_place.px, s_place.py, s_place.margin);
    if (ps.older)
        fg_hud_lerp(&list, &ps.older->prims, 1.0 - ps.t, s_place.px, s_place.py, kHudTolerance);
    ps.placed = true;
}

} // namespace

extern "C" {

void fg_replay_placement(const GlFgPlacement *p)
{
    s_place = p ? *p : GlFgPlacement{};
}

void fg_replay(const GlFgRecord *older, const GlFgRecord *newer, double t, GLuint wide_target, int objects_only)
{
    // Cleared before the null check, so margins of an earlier replay do not remain when there is
    // nothing to replay.
    if (s_place.margin)
        std::fill(s_place.margin, s_place.margin + 4 * FG_MAX_VIEWS, 0.0f);
    if (!newer)
        return;
    Pass ps{older, newer, t, wide_target, objects_only};
    place(ps);
    // Work queued before the replay has to be drawn under its own state, before fg_state_apply
    // replaces it.
    flush_batches();
    const bool wide_start = newer->start[18] && newer->start[19] == newer->x;
    fg_state_apply(newer->start, wide_start ? wide_target : 0);
    for (uint32_t i = 0; i < newer->count; ++i)
        run_command(ps, i);
    // Keeps the flag of the last command from sticking to draws made after the replay.
    g_rth.x_prim = 0;
    flush_flat_batch_impl();
    if (g_glbt.tb_n > 0)
        flush_tex_batch_impl();
    hiw_flush_queue();
}
}
