// Software rasterizer triangles: flat, Gouraud-shaded, textured and
// shaded-textured, each drawn into the 1x VRAM and, at internal scales,
// into the internal-resolution surface.
//
// All four share one scan conversion with 32.32 fixed-point edges, so a
// triangle covers the same pixels whatever it carries: a pixel is covered
// when its centre (integer coordinates) lies on or right of the left edge
// and strictly left of the right edge, on rows from the top vertex down to,
// not including, the bottom vertex. Triangles sharing an edge neither
// overlap nor leave gaps.
//
// Colours, U and V are stepped as the console's GPU steps them: over a
// plane through the three vertex values, based at the first vertex, with
// gradients of 12 fractional bits truncated toward zero; colours stay at 8
// bits until the pixel is written. Perspective-correct and filtered
// texture coordinates (enhancements, never in faithful mode) are
// interpolated in single precision instead.
#include "sw_pixel.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kMaxAttr = 8;
// Far beyond anything the GP0 decode produces; keeps the 32.32 edge
// arithmetic inside 64 bits.
constexpr int64_t kCoordLimit = int64_t(1) << 28;
constexpr int64_t kOne32 = int64_t(1) << 32;
// Puts X(y) on the first pixel centre at or right of the exact edge, with a
// tolerance of 2^-21 pixel.
constexpr int64_t kEdgeRound = 0xFFFFF800LL;

// Float attribute slots: u, v, then q*u, q*v and q when perspective
// weights are valid.
enum { kU = 0, kV = 1 };
// Stepped attributes: u, v and the three 8-bit colour channels.
enum { kPlaneU = 0, kPlaneV, kPlaneR, kPlaneG, kPlaneB, kPlanes };

struct TriVertex {
    int64_t x, y;
    float a[kMaxAttr];
    int32_t plane[kPlanes];
};

struct Edge {
    int64_t y0;
    int64_t slope; // 32.32, magnitude rounded up
    int64_t start; // x at y0 in 32.32 plus the rounding offset
    const float *a0, *a1; // attributes at the upper and lower end
};

int64_t clamp_coord(int64_t v)
{
    return std::clamp(v, -kCoordLimit, kCoordLimit);
}

// ---- Stepped attributes ----

// value(x, y) = ((A0 << 12) + 0x800 + (x - x0) dx + (y - y0) dy) >> 12.
// The sums wrap as unsigned, so that absurd coordinates stay defined.
struct Plane {
    uint64_t at0;
    uint64_t dx, dy;
};

struct Planes {
    int64_t x0, y0; // the first vertex
    Plane p[kPlanes];
};

// dAdx = trunc(((A1 - A0)(y2 - y0) - (A2 - A0)(y1 - y0)) << 12 / D) and
// dAdy = trunc(((x1 - x0)(A2 - A0) - (x2 - x0)(A1 - A0)) << 12 / D), with
// D = (x1 - x0)(y2 - y0) - (x2 - x0)(y1 - y0); flat when D is 0. On a
// target of scale s each pixel samples at its centre's VRAM position,
// (s - 1) / 2 target pixels before its corner, so that the scaled picture
// lines up with the 1x one.
Planes make_planes(const TriVertex v[3], int first, int count, int scale)
{
    Planes ps{};
    ps.x0 = v[0].x;
    ps.y0 = v[0].y;
    const int64_t x1 = v[1].x - v[0].x, y1 = v[1].y - v[0].y, x2 = v[2].x - v[0].x, y2 = v[2].y - v[0].y;
    const int64_t d = x1 * y2 - x2 * y1;
    for (int i = first; i < first + count; ++i) {
        const int64_t a1 = v[1].plane[i] - v[0].plane[i], a2 = v[2].plane[i] - v[0].plane[i];
        Plane &p = ps.p[i];
        p.at0 = static_cast<uint64_t>(int64_t(v[0].plane[i]) * 4096 + 0x800);
        const int64_t dx = d ? (a1 * y2 - a2 * y1) * 4096 / d : 0;
        const int64_t dy = d ? (x1 * a2 - x2 * a1) * 4096 / d : 0;
        p.dx = static_cast<uint64_t>(dx);
        p.dy = static_cast<uint64_t>(dy);
        p.at0 += static_cast<uint64_t>((1 - scale) * (dx + dy) / 2);
    }
    return ps;
}

// The 12-bit fixed-point sum of attribute i at (x, y).
inline uint64_t plane_at(const Planes &ps, int i, int64_t x, int64_t y)
{
    const Plane &p = ps.p[i];
    return p.at0 + p.dx * static_cast<uint64_t>(x - ps.x0) + p.dy * static_cast<uint64_t>(y - ps.y0);
}

inline int plane_value(uint64_t sum)
{
    return static_cast<int>(static_cast<int64_t>(sum) >> 12);
}

inline int clamp8(int c)
{
    return c < 0 ? 0 : (c > 255 ? 255 : c);
}

// The three colour channels stepped along one row.
struct RowColour {
    uint64_t r, g, b;
    uint64_t dr, dg, db;

    RowColour(const Planes &ps, int64_t x, int64_t y)
        : r(plane_at(ps, kPlaneR, x, y)), g(plane_at(ps, kPlaneG, x, y)), b(plane_at(ps, kPlaneB, x, y)),
          dr(ps.p[kPlaneR].dx), dg(ps.p[kPlaneG].dx), db(ps.p[kPlaneB].dx)
    {
    }
    int red() const { return clamp8(plane_value(r)); }
    int green() const { return clamp8(plane_value(g)); }
    int blue() const { return clamp8(plane_value(b)); }
    void step()
    {
        r += dr;
        g += dg;
        b += db;
    }
};

// The dither offset of a target pixel: the matrix follows VRAM pixels, so
// at an internal scale each s x s block shares one entry.
inline int dither_at(bool dither, int x, int64_t y, int scale)
{
    return dither ? sw_dither_offset(x / scale, static_cast<int>(y / scale)) : 0;
}

// ---- Scan conversion ----
Edge make_edge(const TriVertex &a, const TriVertex &c)
{
    Edge e;
    e.y0 = a.y;
    e.slope = 0;
    const int64_t h = c.y - a.y, d = c.x - a.x;
    if (h > 0) {
        int64_t num = d * kOne32;
        if (d > 0)
            num += h - 1;
        else if (d < 0)
            num -= h - 1;
        e.slope = num / h;
    }
    e.start = a.x * kOne32 + kEdgeRound;
    e.a0 = a.a;
    e.a1 = c.a;
    return e;
}

inline int32_t edge_x(const Edge &e, int64_t y)
{
    return static_cast<int32_t>((e.slope * (y - e.y0) + e.start) >> 32);
}

// Float attributes on an edge at parameter t: a + t (b - a).
template <int N>
inline void edge_attrs(const Edge &e, float t, float *out)
{
    for (int i = 0; i < N; ++i)
        out[i] = e.a0[i] + t * (e.a1[i] - e.a0[i]);
}

// Sorts three vertices by y, keeping the given order among equal rows.
void sort_by_y(const TriVertex *v[3])
{
    if (v[1]->y < v[0]->y)
        std::swap(v[0], v[1]);
    if (v[2]->y < v[1]->y)
        std::swap(v[1], v[2]);
    if (v[1]->y < v[0]->y)
        std::swap(v[0], v[1]);
}

// What a row of a triangle gets: its y, the unclipped edges, the
// candidates [x0, x1) and the float attributes of the left and right edges.
struct Row {
    uint16_t *line;
    int64_t y;
    int left, right;
    int x0, x1;
    const float *l, *r;
};

// Walks the covered rows of a triangle (vertices already clamped);
// row(const Row &) draws one and says whether it wrote a pixel. N float
// attributes are interpolated along the edges.
template <int N, class RowFn>
void scan_triangle(const SwRasterTarget &t, const TriVertex v[3], RowFn &&row)
{
    const TriVertex *p[3] = {&v[0], &v[1], &v[2]};
    sort_by_y(p);
    const TriVertex &top = *p[0], &mid = *p[1], &bot = *p[2];
    if (bot.y - top.y <= 0)
        return;
    const Edge long_edge = make_edge(top, bot), upper = make_edge(top, mid), lower = make_edge(mid, bot);
    const int64_t y_first = std::max<int64_t>({top.y, t.clip_y1, 0});
    const int64_t y_last = std::min<int64_t>({bot.y - 1, t.clip_y2, t.height - 1});
    const float long_h = static_cast<float>(bot.y - top.y);
    const float upper_h = static_cast<float>(std::max<int64_t>(mid.y - top.y, 1));
    const float lower_h = static_cast<float>(std::max<int64_t>(bot.y - mid.y, 1));
    for (int64_t y = y_first; y <= y_last; ++y) {
        const bool in_upper = y < mid.y;
        const Edge &short_edge = in_upper ? upper : lower;
        const int32_t xl = edge_x(long_edge, y), xs = edge_x(short_edge, y);
        Row r;
        r.left = std::min(xl, xs);
        r.right = std::max(xl, xs);
        r.x0 = std::max({r.left, t.clip_x1, 0});
        r.x1 = std::min({r.right, t.clip_x2 + 1, t.width});
        if (r.x0 >= r.x1)
            continue;
        float a_long[N > 0 ? N : 1], a_short[N > 0 ? N : 1];
        if constexpr (N > 0) {
            const float tl = static_cast<float>(y - top.y) / long_h;
            const float ts = in_upper ? static_cast<float>(y - top.y) / upper_h
                                      : static_cast<float>(y - mid.y) / lower_h;
            edge_attrs<N>(long_edge, tl, a_long);
            edge_attrs<N>(short_edge, ts, a_short);
        }
        const bool short_left = xs < xl;
        r.l = short_left ? a_short : a_long;
        r.r = short_left ? a_long : a_short;
        r.line = t.pixels + y * t.width;
        r.y = y;
        if (row(r))
            sw_mark_row(t, static_cast<int>(y));
    }
}

// ---- Row loops ----

// Each channel stepped in 8 bits and cut to 5 (dithered or not).
template <bool Semi, bool Check>
bool gouraud_row(const Row &row, const Planes &ps, const SwWrite &w, bool dither, int scale)
{
    RowColour c(ps, row.x0, row.y);
    bool any = false;
    for (int x = row.x0; x < row.x1; ++x, c.step()) {
        const int offset = dither_at(dither, x, row.y, scale);
        any |= sw_put_plain<Semi, Check>(row.line + x, sw_rgb15(c.red(), c.green(), c.blue(), offset), w);
    }
    return any;
}

// What a textured row needs besides its edges.
struct TexRow {
    SwTexture tex;
    SwWrite w;
    int mod_r, mod_g, mod_b; // the command's 8-bit colour (textured triangles)
    int persp;               // index of q*u when weights are valid, else 0
    int filter;
    bool dither;
    float bias;
    int scale;
};

// Texture coordinates of one pixel from the float edges at row parameter
// t, perspective-correct when the weights are valid and q is usable.
inline void float_uv(const float *l, const float *r, float t, int persp, float *u, float *v)
{
    *u = l[kU] + t * (r[kU] - l[kU]);
    *v = l[kV] + t * (r[kV] - l[kV]);
    if (!persp)
        return;
    const float q = l[persp + 2] + t * (r[persp + 2] - l[persp + 2]);
    if (q > 1e-12f) {
        *u = (l[persp] + t * (r[persp] - l[persp])) / q;
        *v = (l[persp + 1] + t * (r[persp + 1] - l[persp + 1])) / q;
    }
}

// U and V of a row's pixels: stepped over their planes, or from the float
// edges when the row is perspective-correct or filtered.
struct RowUv {
    const Row &row;
    const TexRow &c;
    bool stepped;
    uint64_t u, v, du, dv;

    RowUv(const Row &rw, const TexRow &tc, const Planes &ps)
        : row(rw), c(tc), stepped(!tc.persp && !tc.filter), u(plane_at(ps, kPlaneU, rw.x0, rw.y)),
          v(plane_at(ps, kPlaneV, rw.x0, rw.y)), du(ps.p[kPlaneU].dx), dv(ps.p[kPlaneV].dx)
    {
    }

    // The texel of pixel x, then one step right.
    template <int Depth>
    uint16_t texel(int x)
    {
        if (stepped) {
            const uint16_t t = sw_texel<Depth>(c.tex, plane_value(u) & 255, plane_value(v) & 255);
            u += du;
            v += dv;
            return t;
        }
        float fu, fv;
        const float span = static_cast<float>(row.right - row.left);
        float_uv(row.l, row.r, static_cast<float>(x - row.left) / span, c.persp, &fu, &fv);
        if (c.filter)
            return sw_bilinear(c.tex, fu + c.bias, fv + c.bias);
        return sw_texel<Depth>(c.tex, static_cast<int>(fu) & 255, static_cast<int>(fv) & 255);
    }
};

template <int Depth, bool Modulate>
bool textured_row(const Row &row, const Planes &ps, const TexRow &c)
{
    RowUv uv(row, c, ps);
    bool any = false;
    for (int x = row.x0; x < row.x1; ++x) {
        const uint16_t texel = uv.texel<Depth>(x);
        const int offset = Modulate ? dither_at(c.dither, x, row.y, c.scale) : 0;
        any |= sw_put_texel<Modulate>(row.line + x, texel, c.mod_r, c.mod_g, c.mod_b, c.w, offset);
    }
    return any;
}

// The colour of each pixel stepped over its planes in 8 bits.
template <int Depth, bool Modulate>
bool shaded_textured_row(const Row &row, const Planes &ps, const TexRow &c)
{
    RowUv uv(row, c, ps);
    RowColour colour(ps, row.x0, row.y);
    bool any = false;
    for (int x = row.x0; x < row.x1; ++x, colour.step()) {
        const uint16_t texel = uv.texel<Depth>(x);
        const int offset = Modulate ? dither_at(c.dither, x, row.y, c.scale) : 0;
        any |= sw_put_texel<Modulate>(row.line + x, texel, colour.red(), colour.green(), colour.blue(), c.w,
                                      offset);
    }
    return any;
}

// ---- Passes ----
// round(s * p / 65536), halves away from zero.
int64_t scale_precise(int s, int32_t p16)
{
    const int64_t p = static_cast<int64_t>(s) * p16;
    return p >= 0 ? (p + 32768) >> 16 : -((32768 - p) >> 16);
}

// Vertices of the internal-resolution pass: precise positions when valid,
// else the integer vertices times s.
void map_hr_vertices(TriVertex v[3], int s)
{
    for (int i = 0; i < 3; ++i) {
        if (g_sw.tri.precise_valid) {
            v[i].x = scale_precise(s, g_sw.tri.precise_x16[i]);
            v[i].y = scale_precise(s, g_sw.tri.precise_y16[i]);
        } else {
            v[i].x *= s;
            v[i].y *= s;
        }
    }
}

// Runs pass(target, vertices) on VRAM, then on the internal-resolution
// surface, then consumes the precise and perspective state.
template <class PassFn>
void run_passes(const TriVertex in[3], PassFn &&pass)
{
    TriVertex v[3] = {in[0], in[1], in[2]};
    for (TriVertex &p : v) {
        p.x = clamp_coord(p.x);
        p.y = clamp_coord(p.y);
    }
    pass(sw_vram_target(), v);
    SwRasterTarget hr;
    if (sw_hr_target(&hr)) {
        TriVertex h[3] = {in[0], in[1], in[2]};
        map_hr_vertices(h, hr.scale);
        for (TriVertex &p : h) {
            p.x = clamp_coord(p.x);
            p.y = clamp_coord(p.y);
        }
        pass(hr, h);
    }
    g_sw.tri.precise_valid = 0;
    g_sw.tri.perspective_valid = 0;
}

void set_vertex(TriVertex *v, int x, int y)
{
    v->x = x;
    v->y = y;
    std::fill(v->a, v->a + kMaxAttr, 0.0f);
    std::fill(v->plane, v->plane + kPlanes, 0);
}

void set_colour24(TriVertex *v, uint32_t c)
{
    v->plane[kPlaneR] = static_cast<int32_t>(c & 0xFF);
    v->plane[kPlaneG] = static_cast<int32_t>((c >> 8) & 0xFF);
    v->plane[kPlaneB] = static_cast<int32_t>((c >> 16) & 0xFF);
}

// u, v and, with valid weights, q*u, q*v, q at slot `persp`.
void set_texcoords(TriVertex *v, int u, int vv, int persp, float q)
{
    v->plane[kPlaneU] = u;
    v->plane[kPlaneV] = vv;
    v->a[kU] = static_cast<float>(u);
    v->a[kV] = static_cast<float>(vv);
    if (persp) {
        v->a[persp] = q * static_cast<float>(u);
        v->a[persp + 1] = q * static_cast<float>(vv);
        v->a[persp + 2] = q;
    }
}

bool collinear(int x0, int y0, int x1, int y1, int x2, int y2)
{
    const int64_t ax = int64_t(x1) - x0, ay = int64_t(y1) - y0, bx = int64_t(x2) - x0, by = int64_t(y2) - y0;
    return ax * by == bx * ay;
}

// Weights that are all equal leave the mapping affine.
bool perspective_bends()
{
    const float *q = g_sw.tri.perspective_q;
    return g_sw.tri.perspective_valid && !(q[0] == q[1] && q[1] == q[2]);
}

TexRow tex_row_state(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, int persp)
{
    TexRow c;
    c.tex = sw_texture(texpage, clut_x, clut_y);
    c.w = sw_write_state();
    c.mod_r = g_sw.draw.mod_r;
    c.mod_g = g_sw.draw.mod_g;
    c.mod_b = g_sw.draw.mod_b;
    c.persp = perspective_bends() ? persp : 0;
    c.filter = g_sw.draw.texture_filter;
    c.dither = sw_dithering();
    c.bias = 0.0f;
    c.scale = 1;
    return c;
}

template <bool Shaded, int Depth, bool Modulate>
bool tex_row(const Row &row, const Planes &ps, const TexRow &c)
{
    if constexpr (Shaded)
        return shaded_textured_row<Depth, Modulate>(row, ps, c);
    else
        return textured_row<Depth, Modulate>(row, ps, c);
}

// Both passes of a textured triangle; the filter bias and the dither
// matrix follow each target's scale.
template <bool Shaded>
void textured_passes(const TriVertex v[3], TexRow c, bool modulate)
{
    constexpr int kAttrs = 5;
    run_passes(v, [&](const SwRasterTarget &t, const TriVertex *pv) {
        c.bias = sw_filter_bias(t.scale);
        c.scale = t.scale;
        const Planes ps = make_planes(pv, kPlaneU, Shaded ? kPlanes : 2, t.scale);
        sw_with_texture_mode(c.tex.depth, modulate, [&](auto depth, auto mod) {
            scan_triangle<kAttrs>(t, pv, [&](const Row &row) {
                return tex_row<Shaded, decltype(depth)::value, decltype(mod)::value>(row, ps, c);
            });
        });
    });
}

// A textured triangle without area draws nothing; with the filter on its
// 1x vertices set the UV limits.
bool textured_setup(const int xs[3], const int ys[3], const int us[3], const int vs[3])
{
    if (collinear(xs[0], ys[0], xs[1], ys[1], xs[2], ys[2])) {
        g_sw.tri.precise_valid = 0;
        g_sw.tri.perspective_valid = 0;
        return false;
    }
    if (g_sw.draw.texture_filter)
        sw_tri_uv_limits(xs, ys, us, vs);
    return true;
}

} // namespace

extern "C" {

void sw_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour)
{
    TriVertex v[3];
    set_vertex(&v[0], x0, y0);
    set_vertex(&v[1], x1, y1);
    set_vertex(&v[2], x2, y2);
    const SwWrite w = sw_write_state();
    const uint16_t c = static_cast<uint16_t>(colour & 0x7FFFu);
    run_passes(v, [&](const SwRasterTarget &t, const TriVertex *pv) {
        sw_with_write_mode(w, [&](auto semi, auto check) {
            scan_triangle<0>(t, pv, [&](const Row &row) {
                return sw_plain_span<decltype(semi)::value, decltype(check)::value>(row.line, row.x0, row.x1, c,
                                                                                    w);
            });
        });
    });
}

// The colours are the 5-bit ones of the slot, or the GPU's 8-bit colours
// of the same primitive when it handed them over.
void sw_draw_gouraud_triangle(int x0, int y0, int c0, int x1, int y1, int c1, int x2, int y2, int c2)
{
    const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2}, cs[3] = {c0, c1, c2};
    TriVertex v[3];
    for (int i = 0; i < 3; ++i) {
        set_vertex(&v[i], xs[i], ys[i]);
        set_colour24(&v[i], gpu_prim_colour24(i, static_cast<uint16_t>(cs[i])));
    }
    const SwWrite w = sw_write_state();
    const bool dither = sw_dithering();
    run_passes(v, [&](const SwRasterTarget &t, const TriVertex *pv) {
        const Planes ps = make_planes(pv, kPlaneR, 3, t.scale);
        sw_with_write_mode(w, [&](auto semi, auto check) {
            scan_triangle<0>(t, pv, [&](const Row &row) {
                return gouraud_row<decltype(semi)::value, decltype(check)::value>(row, ps, w, dither, t.scale);
            });
        });
    });
}

void sw_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2,
                               int u2, int v2, uint16_t clut_x, uint16_t clut_y, uint16_t texpage)
{
    const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2}, us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
    if (!textured_setup(xs, ys, us, vs))
        return;
    const TexRow c = tex_row_state(texpage, clut_x, clut_y, 2);
    TriVertex v[3];
    for (int i = 0; i < 3; ++i) {
        set_vertex(&v[i], xs[i], ys[i]);
        set_texcoords(&v[i], us[i], vs[i], c.persp, g_sw.tri.perspective_q[i]);
    }
    // A neutral colour changes a texel only through dithering.
    const bool neutral = c.mod_r == 128 && c.mod_g == 128 && c.mod_b == 128;
    textured_passes<false>(v, c, !g_sw.draw.raw_texture && (!neutral || c.dither));
}

void sw_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, int c0, int x1, int y1, int u1, int v1, int c1,
                                      int x2, int y2, int u2, int v2, int c2, uint16_t clut_x, uint16_t clut_y,
                                      uint16_t texpage, int raw)
{
    const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2}, us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
    if (!textured_setup(xs, ys, us, vs))
        return;
    const TexRow c = tex_row_state(texpage, clut_x, clut_y, 2);
    const int cs[3] = {c0, c1, c2};
    TriVertex v[3];
    for (int i = 0; i < 3; ++i) {
        set_vertex(&v[i], xs[i], ys[i]);
        set_texcoords(&v[i], us[i], vs[i], c.persp, g_sw.tri.perspective_q[i]);
        set_colour24(&v[i], static_cast<uint32_t>(cs[i]));
    }
    textured_passes<true>(v, c, !raw);
}
}
