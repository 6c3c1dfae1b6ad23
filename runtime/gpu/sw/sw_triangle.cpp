// Software rasterizer triangles: flat, Gouraud-shaded, textured and
// shaded-textured, each drawn into the 1x VRAM and, at internal scales,
// into the internal-resolution surface.
//
// All four share one scan conversion with 32.32 fixed-point edges, so a
// triangle covers the same pixels whatever it carries: a pixel is covered
// when its centre (integer coordinates) lies on or right of the left edge
// and strictly left of the right edge, on rows from the top vertex down to,
// not including, the bottom vertex. Triangles sharing an edge neither
// overlap nor leave gaps. Attributes are interpolated in single precision.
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

// Attribute slots: u, v, then the colour factors of a shaded-textured
// triangle, then q*u, q*v and q when perspective weights are valid.
enum { kU = 0, kV = 1 };

struct TriVertex {
    int64_t x, y;
    float a[kMaxAttr];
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

// Attributes on an edge at parameter t: a + t (b - a), or for Gouraud
// colours a + trunc(t (b - a)).
template <int N, bool TruncEdges>
inline void edge_attrs(const Edge &e, float t, float *out)
{
    for (int i = 0; i < N; ++i) {
        const float step = t * (e.a1[i] - e.a0[i]);
        out[i] = e.a0[i] + (TruncEdges ? std::trunc(step) : step);
    }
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

// Walks the covered rows of a triangle; row(line, left, right, x0, x1, L, R)
// draws candidates [x0, x1) of one row, with left and right the unclipped
// edges and L, R their attributes, and says whether it wrote a pixel.
template <int N, bool TruncEdges, class RowFn>
void scan_triangle(const SwRasterTarget &t, TriVertex v[3], RowFn &&row)
{
    for (int i = 0; i < 3; ++i) {
        v[i].x = clamp_coord(v[i].x);
        v[i].y = clamp_coord(v[i].y);
    }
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
        const int32_t left = std::min(xl, xs), right = std::max(xl, xs);
        const int x0 = std::max({left, t.clip_x1, 0});
        const int x1 = std::min({right, t.clip_x2 + 1, t.width});
        if (x0 >= x1)
            continue;
        float a_long[N > 0 ? N : 1], a_short[N > 0 ? N : 1];
        if constexpr (N > 0) {
            const float tl = static_cast<float>(y - top.y) / long_h;
            const float ts = in_upper ? static_cast<float>(y - top.y) / upper_h
                                      : static_cast<float>(y - mid.y) / lower_h;
            edge_attrs<N, TruncEdges>(long_edge, tl, a_long);
            edge_attrs<N, TruncEdges>(short_edge, ts, a_short);
        }
        const bool short_left = xs < xl;
        uint16_t *line = t.pixels + y * t.width;
        if (row(line, left, right, x0, x1, short_left ? a_short : a_long, short_left ? a_long : a_short))
            sw_mark_row(t, static_cast<int>(y));
    }
}

// ---- Row loops ----
inline int clamp5(int c)
{
    return c < 0 ? 0 : (c > 31 ? 31 : c);
}

// Colours are integers at the edges; each pixel channel is
// c_left + trunc(t (c_right - c_left)), clamped to 0-31.
template <bool Semi, bool Check>
bool gouraud_row(uint16_t *line, int left, int right, int x0, int x1, const float *l, const float *r,
                 const SwWrite &w)
{
    const float span = static_cast<float>(right - left);
    const int lr = static_cast<int>(l[0]), lg = static_cast<int>(l[1]), lb = static_cast<int>(l[2]);
    const float dr = r[0] - l[0], dg = r[1] - l[1], db = r[2] - l[2];
    bool any = false;
    for (int x = x0; x < x1; ++x) {
        const float t = static_cast<float>(x - left) / span;
        const int cr = clamp5(lr + static_cast<int>(t * dr));
        const int cg = clamp5(lg + static_cast<int>(t * dg));
        const int cb = clamp5(lb + static_cast<int>(t * db));
        any |= sw_put_plain<Semi, Check>(line + x, static_cast<uint16_t>(cr | (cg << 5) | (cb << 10)), w);
    }
    return any;
}

// What a textured row needs besides its edges.
struct TexRow {
    SwTexture tex;
    SwWrite w;
    int mod_r, mod_g, mod_b; // flat modulation (textured triangles)
    int persp;               // index of q*u when weights are valid, else 0
    int filter;
    float bias;
};

// Texture coordinates of one pixel at row parameter t, perspective-correct
// when the weights are valid and q is usable.
inline void pixel_uv(const float *l, const float *r, float t, int persp, float *u, float *v)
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

inline uint16_t row_texel_filtered(const TexRow &c, float u, float v)
{
    return sw_bilinear(c.tex, u + c.bias, v + c.bias);
}

template <int Depth>
inline uint16_t row_texel(const TexRow &c, float u, float v)
{
    if (c.filter)
        return row_texel_filtered(c, u, v);
    return sw_texel<Depth>(c.tex, static_cast<int>(u) & 255, static_cast<int>(v) & 255);
}

template <int Depth, bool Modulate>
bool textured_row(uint16_t *line, int left, int right, int x0, int x1, const float *l, const float *r,
                  const TexRow &c)
{
    const float span = static_cast<float>(right - left);
    bool any = false;
    for (int x = x0; x < x1; ++x) {
        float u, v;
        pixel_uv(l, r, static_cast<float>(x - left) / span, c.persp, &u, &v);
        any |= sw_put_texel<Modulate>(line + x, row_texel<Depth>(c, u, v), c.mod_r, c.mod_g, c.mod_b, c.w);
    }
    return any;
}

// Colour factors at slots 2-4 stay floats at the edges; each pixel's factor
// is trunc(c_left + t (c_right - c_left)), clamped to 0-31.
template <int Depth, bool Modulate>
bool shaded_textured_row(uint16_t *line, int left, int right, int x0, int x1, const float *l, const float *r,
                         const TexRow &c)
{
    const float span = static_cast<float>(right - left);
    const float dr = r[2] - l[2], dg = r[3] - l[3], db = r[4] - l[4];
    bool any = false;
    for (int x = x0; x < x1; ++x) {
        const float t = static_cast<float>(x - left) / span;
        float u, v;
        pixel_uv(l, r, t, c.persp, &u, &v);
        const uint16_t texel = row_texel<Depth>(c, u, v);
        if (texel == 0)
            continue;
        const int fr = clamp5(static_cast<int>(l[2] + t * dr));
        const int fg = clamp5(static_cast<int>(l[3] + t * dg));
        const int fb = clamp5(static_cast<int>(l[4] + t * db));
        any |= sw_put_texel<Modulate>(line + x, texel, fr, fg, fb, c.w);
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
    pass(sw_vram_target(), v);
    SwRasterTarget hr;
    if (sw_hr_target(&hr)) {
        TriVertex h[3] = {in[0], in[1], in[2]};
        map_hr_vertices(h, hr.scale);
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
}

void set_colour15(TriVertex *v, int c)
{
    v->a[0] = static_cast<float>(c & 31);
    v->a[1] = static_cast<float>((c >> 5) & 31);
    v->a[2] = static_cast<float>((c >> 10) & 31);
}

// u, v and, with valid weights, q*u, q*v, q at slot `persp`.
void set_texcoords(TriVertex *v, int u, int vv, int persp, float q)
{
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

TexRow tex_row_state(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, int persp)
{
    TexRow c;
    c.tex = sw_texture(texpage, clut_x, clut_y);
    c.w = sw_write_state();
    c.mod_r = g_sw.draw.mod_r;
    c.mod_g = g_sw.draw.mod_g;
    c.mod_b = g_sw.draw.mod_b;
    c.persp = g_sw.tri.perspective_valid ? persp : 0;
    c.filter = g_sw.draw.texture_filter;
    c.bias = 0.0f;
    return c;
}

template <bool Shaded, int Depth, bool Modulate>
bool tex_row(uint16_t *line, int left, int right, int x0, int x1, const float *l, const float *r, const TexRow &c)
{
    if constexpr (Shaded)
        return shaded_textured_row<Depth, Modulate>(line, left, right, x0, x1, l, r, c);
    else
        return textured_row<Depth, Modulate>(line, left, right, x0, x1, l, r, c);
}

// Both passes of a textured triangle; the filter bias follows each
// target's scale.
template <bool Shaded>
void textured_passes(const TriVertex v[3], TexRow c, bool modulate)
{
    constexpr int kAttrs = Shaded ? 8 : 5;
    run_passes(v, [&](const SwRasterTarget &t, TriVertex *pv) {
        c.bias = sw_filter_bias(t.scale);
        sw_with_texture_mode(c.tex.depth, modulate, [&](auto depth, auto mod) {
            scan_triangle<kAttrs, false>(t, pv, [&](uint16_t *line, int l, int r, int a, int b, const float *la,
                                                    const float *ra) {
                return tex_row<Shaded, decltype(depth)::value, decltype(mod)::value>(line, l, r, a, b, la, ra, c);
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
    run_passes(v, [&](const SwRasterTarget &t, TriVertex *pv) {
        sw_with_write_mode(w, [&](auto semi, auto check) {
            scan_triangle<0, false>(t, pv, [&](uint16_t *line, int, int, int a, int b, const float *, const float *) {
                return sw_plain_span<decltype(semi)::value, decltype(check)::value>(line, a, b, c, w);
            });
        });
    });
}

void sw_draw_gouraud_triangle(int x0, int y0, int c0, int x1, int y1, int c1, int x2, int y2, int c2)
{
    TriVertex v[3];
    set_vertex(&v[0], x0, y0);
    set_vertex(&v[1], x1, y1);
    set_vertex(&v[2], x2, y2);
    set_colour15(&v[0], c0);
    set_colour15(&v[1], c1);
    set_colour15(&v[2], c2);
    const SwWrite w = sw_write_state();
    run_passes(v, [&](const SwRasterTarget &t, TriVertex *pv) {
        sw_with_write_mode(w, [&](auto semi, auto check) {
            scan_triangle<3, true>(t, pv, [&](uint16_t *line, int l, int r, int a, int b, const float *la,
                                              const float *ra) {
                return gouraud_row<decltype(semi)::value, decltype(check)::value>(line, l, r, a, b, la, ra, w);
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
    const bool neutral = c.mod_r == 16 && c.mod_g == 16 && c.mod_b == 16;
    textured_passes<false>(v, c, !g_sw.draw.raw_texture && !neutral);
}

void sw_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, int c0, int x1, int y1, int u1, int v1, int c1,
                                      int x2, int y2, int u2, int v2, int c2, uint16_t clut_x, uint16_t clut_y,
                                      uint16_t texpage, int raw)
{
    const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2}, us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
    if (!textured_setup(xs, ys, us, vs))
        return;
    const TexRow c = tex_row_state(texpage, clut_x, clut_y, 5);
    const int cs[3] = {c0, c1, c2};
    TriVertex v[3];
    for (int i = 0; i < 3; ++i) {
        set_vertex(&v[i], xs[i], ys[i]);
        set_texcoords(&v[i], us[i], vs[i], c.persp, g_sw.tri.perspective_q[i]);
        v[i].a[2] = static_cast<float>((cs[i] >> 3) & 31);
        v[i].a[3] = static_cast<float>((cs[i] >> 11) & 31);
        v[i].a[4] = static_cast<float>((cs[i] >> 19) & 31);
    }
    textured_passes<true>(v, c, !raw);
}
}
