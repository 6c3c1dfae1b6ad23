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
#include "sw_span.h"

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

// A pass's planes with the lane offsets of their steps in Acc, which every
// row's chunks share, and each plane's sum at (0, 0) and its step down a
// row: plane_at(x, y) is origin + x dx + y dy, all wrapping alike, so that
// a row's start costs two products a plane. Acc keeps the low bits of
// every sum as the 64-bit sums have them.
template <class Acc>
struct PassPlanes {
    SwLanes<Acc> lanes[kPlanes];
    Acc origin[kPlanes], dy[kPlanes];

    PassPlanes(const Planes &p, int first, int count) : lanes{}, origin{}, dy{}
    {
        for (int i = first; i < first + count; ++i) {
            lanes[i] = sw_lanes(static_cast<Acc>(p.p[i].dx));
            origin[i] = static_cast<Acc>(plane_at(p, i, 0, 0));
            dy[i] = static_cast<Acc>(p.p[i].dy);
        }
    }
};

// Attribute i stepped along the row from (x, y), in Acc.
template <class Acc>
SwStep<Acc> row_step(const PassPlanes<Acc> &pp, int i, int64_t x, int64_t y)
{
    const Acc start = pp.origin[i] + pp.lanes[i].step * static_cast<Acc>(x) + pp.dy[i] * static_cast<Acc>(y);
    return SwStep<Acc>(start, pp.lanes[i].lane, pp.lanes[i].step);
}

// The box of pixels a pass can visit: its rows, and the columns of the
// vertices (one more each side) inside the target's clip.
struct PassBox {
    int64_t x0, x1, y0, y1; // inclusive
};

// The least and the greatest exact sum of attribute i over a box whose
// columns run `extra` further right: the planes are linear, so their
// extremes over the box are at its corners, where the column's term and
// the row's term each take their own extreme.
struct PlaneRange {
    __int128 lo, hi;
};

PlaneRange plane_range(const Planes &ps, int i, const PassBox &box, int extra)
{
    const Plane &p = ps.p[i];
    const int64_t at0 = static_cast<int64_t>(p.at0), dx = static_cast<int64_t>(p.dx), dy = static_cast<int64_t>(p.dy);
    const int64_t x0 = box.x0 - ps.x0, x1 = box.x1 + extra - ps.x0, y0 = box.y0 - ps.y0, y1 = box.y1 - ps.y0;
    // The box and the vertices lie within 2^29 of one another, so steps
    // below 2^31 keep each term below 2^61 and the sums inside 64 bits.
    constexpr int64_t kStep = int64_t(1) << 31, kBase = int64_t(1) << 61;
    if (dx > -kStep && dx < kStep && dy > -kStep && dy < kStep && at0 > -kBase && at0 < kBase) {
        const int64_t xa = dx * x0, xb = dx * x1, ya = dy * y0, yb = dy * y1;
        return PlaneRange{at0 + std::min(xa, xb) + std::min(ya, yb), at0 + std::max(xa, xb) + std::max(ya, yb)};
    }
    const __int128 xa = __int128(dx) * x0, xb = __int128(dx) * x1, ya = __int128(dy) * y0, yb = __int128(dy) * y1;
    return PlaneRange{at0 + std::min(xa, xb) + std::min(ya, yb), at0 + std::max(xa, xb) + std::max(ya, yb)};
}

// Whether attributes [first, first + count) stay within 32 signed bits
// over a box, so that the rows can step them in 32 bits.
bool planes_narrow(const Planes &ps, int first, int count, const PassBox &box)
{
    constexpr __int128 kLimit = __int128(1) << 31;
    for (int i = first; i < first + count; ++i) {
        const PlaneRange r = plane_range(ps, i, box, 0);
        if (r.lo < -kLimit || r.hi >= kLimit)
            return false;
    }
    return true;
}

// Calls fn(acc) with uint32_t when the box keeps the attributes narrow,
// else with uint64_t.
template <class Fn>
void with_accumulator(bool narrow, Fn &&fn)
{
    if (narrow)
        fn(uint32_t{});
    else
        fn(uint64_t{});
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

// An edge followed row by row from row y on: its 32.32 X at the current
// row, one slope added a row, which gives each row what
// (slope (y - y0) + start) >> 32 gives it.
struct EdgeWalk {
    int64_t sum, slope;

    int32_t x() const { return static_cast<int32_t>(sum >> 32); }
    void next() { sum += slope; }
};

inline EdgeWalk edge_walk(const Edge &e, int64_t y)
{
    return EdgeWalk{e.slope * (y - e.y0) + e.start, e.slope};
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

// The box of a pass over vertices already clamped.
PassBox pass_box(const SwRasterTarget &t, const TriVertex v[3])
{
    PassBox b;
    b.x0 = std::max<int64_t>({std::min({v[0].x, v[1].x, v[2].x}) - 1, t.clip_x1, 0});
    b.x1 = std::min<int64_t>({std::max({v[0].x, v[1].x, v[2].x}) + 1, t.clip_x2, t.width - 1});
    b.y0 = std::max<int64_t>({std::min({v[0].y, v[1].y, v[2].y}), t.clip_y1, 0});
    b.y1 = std::min<int64_t>({std::max({v[0].y, v[1].y, v[2].y}), t.clip_y2, t.height - 1});
    return b;
}

// What a row of a triangle gets: its y, the unclipped edges, the
// candidates [x0, x1) and the float attributes of the left and right edges.
struct Row {
    uint16_t *line;
    int width; // of the target's lines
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
    const int clip_x0 = std::max(t.clip_x1, 0), clip_x1 = std::min(t.clip_x2 + 1, t.width);
    EdgeWalk long_walk = edge_walk(long_edge, y_first), upper_walk = edge_walk(upper, y_first),
             lower_walk = edge_walk(lower, std::max(y_first, mid.y));
    for (int64_t y = y_first; y <= y_last; ++y) {
        const bool in_upper = y < mid.y;
        const Edge &short_edge = in_upper ? upper : lower;
        EdgeWalk &short_walk = in_upper ? upper_walk : lower_walk;
        const int32_t xl = long_walk.x(), xs = short_walk.x();
        long_walk.next();
        short_walk.next();
        Row r;
        r.left = std::min(xl, xs);
        r.right = std::max(xl, xs);
        r.x0 = std::max(r.left, clip_x0);
        r.x1 = std::min(r.right, clip_x1);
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
        r.width = t.width;
        r.y = y;
        if (row(r))
            sw_mark_row(t, static_cast<int>(y));
    }
}

// scan_triangle of a pass without float attributes; the AVX2 form is
// built for AVX2 with the rows and everything they call inlined into it,
// and takes its own copy of the row function, whose captured values can
// then stay in registers across the rows' stores.
template <class RowFn>
void scan_rows(SwFlag<false>, const SwRasterTarget &t, const TriVertex v[3], RowFn &&row)
{
    scan_triangle<0>(t, v, row);
}

#if SW_AVX2
template <class RowFn>
[[gnu::target("avx2"), gnu::flatten]] void scan_rows(SwFlag<true>, const SwRasterTarget &t, const TriVertex v[3],
                                                     RowFn row)
{
    scan_triangle<0>(t, v, row);
}
#endif

// ---- Row loops ----

// The 8-bit value of a stepped colour channel at lane j, clamped to 0-255.
// A row whose values all lie there (InRange) needs no clamp, and its
// arithmetic can stay in 16 bits.
template <bool InRange, class Acc>
inline int16_t colour8(const SwStep<Acc> &s, int j)
{
    return static_cast<int16_t>(InRange ? s.value(j) : sw_clamp8(s.value(j)));
}

// Whether a channel's values over a row of n pixels all lie in 0-255:
// stepped in 32 bits without wrapping, they run straight from the first
// to the last.
inline bool in_range(const SwStep<uint32_t> &s, int n)
{
    return static_cast<unsigned>(s.value_at(0)) <= 255 && static_cast<unsigned>(s.value_at(n - 1)) <= 255;
}

// Calls fn(SwFlag<in range>) for a row's colour channels; only 32-bit
// steps can be in range.
template <class Acc, class Fn>
void with_colour_range(const SwStep<Acc> (&c)[3], int n, Fn &&fn)
{
    if constexpr (std::is_same_v<Acc, uint32_t>)
        sw_with_flag(in_range(c[0], n) && in_range(c[1], n) && in_range(c[2], n), fn);
    else
        fn(SwFlag<false>{});
}

// Three colour channels to the chunk at pixel k, written out: as a loop
// the compiler keeps the sums in memory, and each chunk's first read of
// them waits for the stores.
template <class Acc>
[[gnu::always_inline]] inline void seek3(SwStep<Acc> (&c)[3], int k)
{
    c[0].seek(k);
    c[1].seek(k);
    c[2].seek(k);
}

#if SW_AVX2
// 16-bit lanes clamped to 0-255.
[[gnu::target("avx2")]] inline __m256i clamp8_avx2(__m256i v)
{
    return _mm256_min_epi16(_mm256_max_epi16(v, _mm256_setzero_si256()), _mm256_set1_epi16(255));
}

// The colours of the current chunk of three channels stepped in 32 bits
// (sw_rgb15 of colour8, lane for lane), eight at once: the channels cut to
// 16 bits with saturation, which keeps what the clamps make of them.
template <bool InRange, bool Dither>
[[gnu::target("avx2")]] void gouraud_colours_avx2(const SwStep<uint32_t> (&c)[3], const int16_t *offset, uint16_t *out)
{
    const __m256i zero = _mm256_setzero_si256();
    // red in the low half, green in the high; blue in both
    __m256i rg = _mm256_packs_epi32(sw_step_values_avx2(c[0].base, c[0].lane), sw_step_values_avx2(c[1].base, c[1].lane));
    __m256i b = _mm256_packs_epi32(sw_step_values_avx2(c[2].base, c[2].lane), zero);
    rg = _mm256_permute4x64_epi64(rg, 0xD8);
    b = _mm256_permute4x64_epi64(b, 0xD8);
    if constexpr (!InRange) {
        rg = clamp8_avx2(rg);
        b = clamp8_avx2(b);
    }
    if constexpr (Dither) {
        const __m256i o = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(offset)));
        rg = clamp8_avx2(_mm256_add_epi16(rg, o));
        b = clamp8_avx2(_mm256_add_epi16(b, o));
    }
    rg = _mm256_srli_epi16(rg, 3);
    b = _mm256_srli_epi16(b, 3);
    const __m128i colour = _mm_or_si128(_mm_or_si128(_mm256_castsi256_si128(rg), _mm_slli_epi16(_mm256_extracti128_si256(rg, 1), 5)),
                                        _mm_slli_epi16(_mm256_castsi256_si128(b), 10));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), colour);
}

// The values of a channel stepped in 32 bits at the sixteen lanes of the
// wide chunk at pixel k (SwStep::value, lane for lane), cut to 16 bits
// with saturation, which keeps what the clamps make of them.
[[gnu::target("avx2")]] inline __m256i channel16_avx2(const SwStep<uint32_t> &s, int k)
{
    const uint32_t base = s.start + static_cast<uint32_t>(k) * s.step;
    const __m256i lo = sw_step_values_avx2(base, s.lane);
    const __m256i hi = sw_step_values_avx2(base + kSwChunk * s.step, s.lane);
    return _mm256_permute4x64_epi64(_mm256_packs_epi32(lo, hi), 0xD8);
}

// A channel of the wide chunk at pixel k clamped, dithered with offsets o
// and cut to 5 bits (sw_to5 of colour8, lane for lane).
template <bool InRange, bool Dither>
[[gnu::target("avx2")]] inline __m256i channel5_avx2(const SwStep<uint32_t> &s, int k, __m256i o)
{
    __m256i v = channel16_avx2(s, k);
    if constexpr (!InRange)
        v = clamp8_avx2(v);
    if constexpr (Dither)
        v = clamp8_avx2(_mm256_add_epi16(v, o));
    return _mm256_srli_epi16(v, 3);
}

// A chunk of a Gouraud row at pixel k, its channels stepped in 32 bits:
// sixteen pixels at once (gouraud_colours_avx2 and sw_store_plain, lane
// for lane), with Part the lanes in `past` left as they were.
template <bool InRange, bool Dither, bool Semi, bool Check, bool Part>
[[gnu::target("avx2")]] bool gouraud_chunk16_avx2(const Row &row, int k, const SwStep<uint32_t> (&c)[3],
                                                  const int16_t *pattern, const SwDither &d, const SwWrite &w,
                                                  __m256i past)
{
    const __m256i o =
        Dither ? _mm256_loadu_si256(reinterpret_cast<const __m256i *>(sw_dither_chunk(d, pattern, row.x0 + k)))
               : _mm256_setzero_si256();
    const __m256i r = channel5_avx2<InRange, Dither>(c[0], k, o), g = channel5_avx2<InRange, Dither>(c[1], k, o),
                  b = channel5_avx2<InRange, Dither>(c[2], k, o);
    const __m256i colour = _mm256_or_si256(r, _mm256_or_si256(_mm256_slli_epi16(g, 5), _mm256_slli_epi16(b, 10)));
    if constexpr (Semi)
        return sw_store_plain_blended16_avx2<Check>(row.line + row.x0 + k, colour, w, past);
    else
        return sw_store_plain16_avx2<Check, Part>(row.line + row.x0 + k, colour, w, past);
}

// The wide chunk at pixel k of a blended Gouraud row, the lanes from
// `lanes` on left as they were.
template <bool InRange, bool Dither, bool Check>
[[gnu::target("avx2")]] bool blended_gouraud_chunk16_avx2(const Row &row, int k, int lanes,
                                                          const SwStep<uint32_t> (&c)[3], const int16_t *pattern,
                                                          const SwDither &d, const SwWrite &w)
{
    return gouraud_chunk16_avx2<InRange, Dither, true, Check, true>(row, k, c, pattern, d, w,
                                                                    sw_lanes_past16_avx2(lanes));
}

// An opaque Gouraud row of more than a chunk, its channels stepped in 32
// bits: a wide chunk at a time, or as one worked as a whole when shorter.
template <bool InRange, bool Dither, bool Check>
[[gnu::target("avx2")]] bool wide_gouraud_row_avx2(const Row &row, const SwStep<uint32_t> (&c)[3],
                                                   const int16_t *pattern, const SwDither &d, const SwWrite &w)
{
    const int n = row.x1 - row.x0;
    if (n < kSwWideChunk)
        return gouraud_chunk16_avx2<InRange, Dither, false, Check, true>(row, 0, c, pattern, d, w,
                                                                         sw_lanes_past16_avx2(n));
    bool any = false;
    for (int k = 0; k < n; k = sw_next_wide_chunk(k, n))
        any |= gouraud_chunk16_avx2<InRange, Dither, false, Check, false>(row, k, c, pattern, d, w,
                                                                          _mm256_setzero_si256());
    return any;
}
#endif

// Whether a row whose writes may go twice over a pixel goes a wide chunk
// at a time: it has a wide chunk's pixels, or more than a chunk's where
// its line has room for a wide one.
inline bool wide_row(const Row &row)
{
    const int n = row.x1 - row.x0;
    return n >= kSwWideChunk || (n > kSwChunk && row.width - row.x0 >= kSwWideChunk);
}

// Each channel stepped in 8 bits and cut to 5 (dithered or not); in the
// AVX2 form a row long enough goes a wide chunk at a time.
template <class Acc, bool Dither, bool Semi, bool Check, bool Avx2>
bool gouraud_row(const Row &row, const PassPlanes<Acc> &ps, const SwWrite &w, const SwDither &d)
{
    SwStep<Acc> c[3] = {row_step<Acc>(ps, kPlaneR, row.x0, row.y), row_step<Acc>(ps, kPlaneG, row.x0, row.y),
                        row_step<Acc>(ps, kPlaneB, row.x0, row.y)};
    const int16_t *pattern = sw_dither_pattern(d, row.y);
    uint16_t *dst = row.line + row.x0;
    const int n = row.x1 - row.x0, room = row.width - row.x0;
    bool any = false;
    with_colour_range(c, n, [&](auto in_range) {
        constexpr bool kInRange = decltype(in_range)::value;
        const auto chunk = [&](int k, auto count) {
            seek3(c, k);
            const int16_t *offset = sw_dither_chunk(d, pattern, row.x0 + k);
            uint16_t colour[kSwChunk];
#if SW_AVX2
            if constexpr (Avx2 && std::is_same_v<Acc, uint32_t>) {
                gouraud_colours_avx2<kInRange, Dither>(c, offset, colour);
                any |= sw_store_plain<Semi, Check>(dst + k, colour, count, w);
                return;
            }
#endif
            for (int j = 0; j < kSwChunk; ++j)
                colour[j] = sw_rgb15(colour8<kInRange>(c[0], j), colour8<kInRange>(c[1], j),
                                     colour8<kInRange>(c[2], j), Dither ? offset[j] : int16_t(0));
            any |= sw_store_plain<Semi, Check>(dst + k, colour, count, w);
        };
#if SW_AVX2
        if constexpr (Avx2 && std::is_same_v<Acc, uint32_t>) {
            if (Semi && n > kSwChunk) {
                sw_wide_disjoint_chunks(
                    n, room,
                    [&](int k, int lanes) {
                        any |= blended_gouraud_chunk16_avx2<kInRange, Dither, Check>(row, k, lanes, c, pattern, d, w);
                    },
                    chunk);
                return;
            }
            if (!Semi && wide_row(row)) {
                any = wide_gouraud_row_avx2<kInRange, Dither, Check>(row, c, pattern, d, w);
                return;
            }
        }
#endif
        sw_chunks(n, sw_plain_order(Semi), room, chunk);
    });
    return any;
}

// What a textured row needs besides its edges.
struct TexRow {
    SwTexture tex;
    SwWrite w;
    const SwRasterTarget *target; // of the pass
    bool clear_of_page;           // no row of the pass reads texels it writes
    int mod_r, mod_g, mod_b; // the command's 8-bit colour (textured triangles)
    SwFlatColour flat;       // the same in every lane
    SwClutBytes clut_bytes;  // a 4-bit palette's bytes
    SwWideLanes lanes;       // for the wide chunks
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

// Whether the texels of a row [x0, x1) whose U steps one texel a pixel
// from u0 lie one after another in its page row's memory for every chunk,
// the lanes past the row's end included (a chunk may start at its last
// pixel): no texture window on U, no wrap at the page's or the VRAM's
// right edge, and room for a 4-bit chunk's load of four words.
template <int Depth>
bool texels_follow(const SwTexture &t, int u0, int n)
{
    const int last = u0 + n - 1 + kSwChunk - 1; // the last texel of a chunk at the row's last pixel
    const int loaded = Depth == 0 ? ((u0 + n - 1) & ~3) + 15 : last; // ... and of its load
    return t.and_u == 255 && t.or_u == 0 && u0 >= 0 && last <= 255 &&
           t.base_x + (loaded >> (2 - Depth)) < GPU_VRAM_WIDTH;
}

#if SW_AVX2
// The texels of the current chunk of U and V stepped in 32 bits, eight at
// once; RowV: every lane on the page row at row_word.
template <int Depth, bool RowV>
[[gnu::target("avx2")]] __m128i stepped_texels_avx2(const SwTexture &t, const SwClutBytes &clut,
                                                    const SwStep<uint32_t> &u, const SwStep<uint32_t> &v, int row_word)
{
    __m256i row = _mm256_set1_epi32(row_word);
    if constexpr (!RowV) {
        __m256i vv = sw_step_values_avx2(v.base, v.lane);
        vv = _mm256_or_si256(_mm256_and_si256(vv, _mm256_set1_epi32(t.and_v)), _mm256_set1_epi32(t.or_v));
        row = _mm256_slli_epi32(
            _mm256_and_si256(_mm256_add_epi32(vv, _mm256_set1_epi32(t.page_y)), _mm256_set1_epi32(511)), 10);
    }
    return sw_gather_texels_avx2<Depth>(t, clut, sw_texel_lanes_avx2<Depth>(t, sw_step_values_avx2(u.base, u.lane), row));
}

// Whether every chunk of a row on one page row of a pass that allows it
// (texels_may_be_near) finds its texels in eight pairs of words that
// follow one another (sw_near_texels_avx2): U inside the page along the
// row (the lanes past its end included) without a wrap at the VRAM's right
// edge, and the pairs inside VRAM. U is stepped in 32 bits without
// wrapping, so it runs straight along the row.
template <int Depth>
bool texels_near(const SwTexture &t, const SwStep<uint32_t> &u, int n, int row_word)
{
    const int a = u.value_at(0), b = u.value_at(n - 1 + kSwChunk - 1);
    const int lo = std::min(a, b), hi = std::max(a, b);
    const int last = t.base_x + (hi >> (2 - Depth)); // the row's last word
    return lo >= 0 && hi <= 255 && last < GPU_VRAM_WIDTH && row_word + last + 16 <= GPU_VRAM_PIXELS;
}

// Whether texels_near holds for every row of a pass over vertices v: U
// over its box, the lanes past a row's end included, inside the page
// without a wrap at the VRAM's right edge, with room for a load from the
// last word of any page row. No row starts left of the leftmost vertex
// (the edges' X rounds toward the inside there), so the box's column
// before it is left out. The greatest U over the box when it holds, else
// -1.
template <int Depth>
int texels_near_over_box(const SwTexture &t, const Planes &ps, PassBox box, const TriVertex v[3])
{
    box.x0 = std::max(box.x0, std::min({v[0].x, v[1].x, v[2].x}));
    const PlaneRange r = plane_range(ps, kPlaneU, box, kSwChunk - 1);
    if (r.lo < 0 || r.hi >= __int128(256) << 12)
        return -1;
    const int hi = static_cast<int>(r.hi >> 12);
    return t.base_x + (hi >> (2 - Depth)) + 16 <= GPU_VRAM_WIDTH ? hi : -1;
}

// What texels_near asks of a pass rather than of a row: no window on U,
// and a chunk's U, stepped by `step`, spanning few enough columns.
template <int Depth>
bool texels_may_be_near(const SwTexture &t, uint32_t step)
{
    constexpr int kPairShift = 3 - Depth;
    const int64_t columns = ((kSwChunk - 1) * std::abs(int64_t(static_cast<int32_t>(step))) + 4095) >> 12; // between a chunk's first and last lane
    return t.and_u == 255 && t.or_u == 0 && ((columns + (1 << kPairShift) - 1) >> kPairShift) < 8;
}

// The texels of the current chunk of such a row.
template <int Depth>
[[gnu::target("avx2")]] __m128i near_texels_avx2(const SwTexture &t, const SwClutBytes &clut, const SwStep<uint32_t> &u,
                                                 int row_word)
{
    const int from = std::min(u.value(0), u.value(kSwChunk - 1));
    return sw_near_texels_avx2<Depth>(t, clut, sw_step_values_avx2(u.base, u.lane), row_word, from);
}

// Whether a wide chunk of a near row of a 4-bit pass, U stepped by
// `step`, finds its sixteen texels in sixteen bytes
// (sw_near_texels16_4bit_avx2): its first and last lanes at most 30
// columns apart.
template <int Depth>
bool texels16_near(uint32_t step)
{
    return Depth == 0 && ((kSwWideChunk - 1) * std::abs(int64_t(static_cast<int32_t>(step))) + 4095) >> 12 <= 30;
}

// Whether a wide chunk of a near row of a 15-bit pass, U stepped by
// `step` and at most `hi` over the pass (texels_near_over_box), finds its
// sixteen texels in the 32 words from its least U on
// (sw_near_texels16_15bit_avx2): its first and last lanes at most 31
// columns apart, and the 32 words inside the page row's VRAM row.
template <int Depth>
bool texels16_near_words(const SwTexture &t, uint32_t step, int hi)
{
    return Depth == 2 && hi >= 0 && ((kSwWideChunk - 1) * std::abs(int64_t(static_cast<int32_t>(step))) + 4095) >> 12 <= 31 &&
           t.base_x + hi + 32 <= GPU_VRAM_WIDTH;
}

// The texels of a row whose chunks find theirs near one another
// (texels_near); wide16: a wide chunk's from one load of bytes
// (texels16_near, 4-bit) or four loads of words (texels16_near_words,
// 15-bit).
template <int Depth>
struct NearTexels {
    SwStep<uint32_t> u;
    int row_word;
    bool wide16;

    [[gnu::target("avx2")]] __m128i fetch8(const TexRow &c, int k)
    {
        u.seek(k);
        return near_texels_avx2<Depth>(c.tex, c.clut_bytes, u, row_word);
    }

    template <class Count>
    [[gnu::always_inline]] void fetch(const TexRow &c, int k, Count, uint16_t *out)
    {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), fetch8(c, k));
    }

    // The texels of the wide chunk at pixel k.
    [[gnu::target("avx2"), gnu::always_inline]] __m256i fetch16(const TexRow &c, int k)
    {
        if constexpr (Depth != 1)
            if (wide16) {
                u.seek(k);
                const uint32_t second = u.base + kSwChunk * u.step;
                const __m256i lanes = _mm256_permute4x64_epi64(
                    _mm256_packs_epi32(sw_step_values_avx2(u.base, u.lane), sw_step_values_avx2(second, u.lane)), 0xD8);
                const int from = std::min(u.value(0), SwStep<uint32_t>::value_of(second + (kSwChunk - 1) * u.step));
                if constexpr (Depth == 0)
                    return sw_near_texels16_4bit_avx2(c.tex, c.clut_bytes, c.lanes, lanes, row_word, from);
                else
                    return sw_near_texels16_15bit_avx2(c.tex, c.lanes, lanes, row_word, from);
            }
        const __m128i lo = fetch8(c, k);
        return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), fetch8(c, k + kSwChunk), 1);
    }
};
#endif

// The texels of a row from U and V stepped over their planes. On a pass
// whose V does not step along the rows (RowV: its step is 0, as on a
// texture lying square to the screen) every pixel of a row reads the same
// page row, found once per row. Avx2: 32-bit steps read their chunks
// eight texels at once.
template <int Depth, class Acc, bool RowV, bool Avx2>
struct SteppedTexels {
    SwStep<Acc> u, v;
    int row_word; // RowV: where the row's page row starts

    SteppedTexels(const Row &row, const PassPlanes<Acc> &ps, const SwTexture &tex)
        : u(row_step<Acc>(ps, kPlaneU, row.x0, row.y)), v(row_step<Acc>(ps, kPlaneV, row.x0, row.y)),
          row_word(RowV ? sw_texel_row(tex, v.value_at(0)) : 0)
    {
    }

    // Whether the chunks of a RowV row may read their texels in one load:
    // U steps one texel a pixel (so that U of pixel k is exactly the first
    // pixel's plus k) and the texels follow one another.
    bool runs(const Row &row, const SwTexture &tex) const
    {
        return u.step == 4096 && texels_follow<Depth>(tex, u.value_at(0), row.x1 - row.x0);
    }

    // The texels of the chunk at pixel k of the row: their addresses
    // (vector arithmetic), then the reads.
    template <class Count>
    [[gnu::always_inline]] void fetch(const TexRow &c, int k, Count, uint16_t *out)
    {
        u.seek(k);
        if constexpr (!RowV)
            v.seek(k);
        if constexpr (std::is_same_v<Acc, uint32_t>) {
#if SW_AVX2
            if constexpr (Avx2) {
                _mm_storeu_si128(reinterpret_cast<__m128i *>(out),
                                 stepped_texels_avx2<Depth, RowV>(c.tex, c.clut_bytes, u, v, row_word));
                return;
            }
#endif
            // Held in vectors, so that the reads take each lane's address
            // from a register rather than from memory just written.
            SwLanes32 word[2], shift[2];
            for (int h = 0; h < 2; ++h) {
                const SwTexelColumnOf<SwLanes32> col = sw_texel_column<Depth>(c.tex, sw_step_values(u, h));
                word[h] = col.word + (RowV ? SwLanes32{} + row_word : sw_texel_row(c.tex, sw_step_values(v, h)));
                shift[h] = col.shift;
            }
            sw_gather(out, [&](int j) { return sw_texel_at<Depth>(c.tex, word[j / 4][j % 4], shift[j / 4][j % 4]); });
        } else {
            int word[kSwChunk], shift[kSwChunk];
            for (int j = 0; j < kSwChunk; ++j) {
                const SwTexelColumn col = sw_texel_column<Depth>(c.tex, u.value(j));
                word[j] = (RowV ? row_word : sw_texel_row(c.tex, v.value(j))) + col.word;
                shift[j] = col.shift;
            }
            sw_gather(out, [&](int j) { return sw_texel_at<Depth>(c.tex, word[j], shift[j]); });
        }
    }

#if SW_AVX2
    // The texels of the wide chunk at pixel k of the row.
    [[gnu::target("avx2"), gnu::always_inline]] __m256i fetch16(const TexRow &c, int k)
        requires(Avx2 && std::is_same_v<Acc, uint32_t>)
    {
        const __m128i lo = fetch8(c, k);
        return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), fetch8(c, k + kSwChunk), 1);
    }

    // The texels of the chunk at pixel k of the row, eight at once.
    [[gnu::target("avx2")]] __m128i fetch8(const TexRow &c, int k)
        requires(Avx2 && std::is_same_v<Acc, uint32_t>)
    {
        u.seek(k);
        if constexpr (!RowV)
            v.seek(k);
        return stepped_texels_avx2<Depth, RowV>(c.tex, c.clut_bytes, u, v, row_word);
    }
#endif
};

// The texels of a row whose chunks read their eight texels in one load
// (SteppedTexels::runs): U of pixel k is u0 + k on the page row at
// row_word.
template <int Depth>
struct RunTexels {
    int row_word, u0;

    template <class Count>
    [[gnu::always_inline]] void fetch(const TexRow &c, int k, Count, uint16_t *out) const
    {
        const SwTexelColumn col = sw_texel_column<Depth>(c.tex, u0 + k);
        sw_run_texels<Depth>(c.tex, row_word + col.word, col.shift, out);
    }
};

// The texels of a row from the float edges: perspective-correct or
// filtered rows. Lanes past the pixels of a shorter chunk get 0.
struct FloatTexels {
    const Row &row;

    template <class Count>
    void fetch(const TexRow &c, int k, Count count, uint16_t *out)
    {
        const float span = static_cast<float>(row.right - row.left);
        for (int j = 0; j < count; ++j) {
            float fu, fv;
            float_uv(row.l, row.r, static_cast<float>(row.x0 + k + j - row.left) / span, c.persp, &fu, &fv);
            out[j] = c.filter ? sw_bilinear(c.tex, fu + c.bias, fv + c.bias)
                              : sw_texel_any(c.tex, static_cast<int>(fu) & 255, static_cast<int>(fv) & 255);
        }
        for (int j = count; j < kSwChunk; ++j)
            out[j] = 0;
    }
};

#if SW_AVX2
// What the rows of a pass whose rows are all near and on one page row each
// need to find their texels (SteppedTexels and NearTexels, for rows whose
// U does not step one texel a pixel), held by value so that the row loop
// keeps it in registers instead of reading it again through references
// after every chunk's store.
struct NearRowStarts {
    uint32_t u_origin, u_step, u_dy, v_origin, v_dy;
    const uint32_t *u_lane;
    SwTexture tex;
    bool wide16;

    // A template only so that the 64-bit passes, which never take it,
    // compile.
    template <class Acc>
    NearRowStarts(const PassPlanes<Acc> &pp, const SwTexture &t, bool w16)
        requires std::is_same_v<Acc, uint32_t>
        : u_origin(pp.origin[kPlaneU]), u_step(pp.lanes[kPlaneU].step), u_dy(pp.dy[kPlaneU]),
          v_origin(pp.origin[kPlaneV]), v_dy(pp.dy[kPlaneV]), u_lane(pp.lanes[kPlaneU].lane), tex(t), wide16(w16)
    {
    }

    // The texels of a row, as row_step and SteppedTexels find them.
    template <int Depth>
    NearTexels<Depth> texels_of(const Row &row) const
    {
        const uint32_t x = static_cast<uint32_t>(row.x0), y = static_cast<uint32_t>(row.y);
        const uint32_t v = v_origin + v_dy * y; // V does not step along the row
        const SwStep<uint32_t> u(u_origin + u_step * x + u_dy * y, u_lane, u_step);
        return NearTexels<Depth>{u, sw_texel_row(tex, SwStep<uint32_t>::value_of(v)), wide16};
    }
};

// A textured row of more than a chunk whose writes may go twice over a
// pixel (SwOrder::kOverlap), its texels modulated by the command's colour:
// a wide chunk at a time, or as one worked as a whole when shorter.
template <bool Modulate, bool Dither, class Texels>
[[gnu::target("avx2")]] bool wide_textured_row_avx2(const Row &row, const TexRow &c, const SwDither &d,
                                                    const int16_t *pattern, Texels &texels)
{
    uint16_t *dst = row.line + row.x0;
    const int n = row.x1 - row.x0;
    bool any = false;
    const __m256i past = n < kSwWideChunk ? sw_lanes_past16_avx2(n) : _mm256_setzero_si256();
    for (int k = 0; k < n; k = n < kSwWideChunk ? n : sw_next_wide_chunk(k, n)) {
        const __m256i texel = texels.fetch16(c, k);
        const __m256i colour =
            sw_texel_colours16_avx2<Modulate, Dither>(texel, sw_dither_chunk(d, pattern, row.x0 + k), c.lanes);
        any |= sw_store_texels16_avx2(dst + k, texel, colour, c.lanes, past);
    }
    return any;
}

// The wide chunk at pixel k of a blended textured row, its texels modulated
// by the command's colour, the lanes from `lanes` on left as they were.
template <bool Modulate, bool Dither, class Texels>
[[gnu::target("avx2")]] bool blended_textured_chunk16_avx2(const Row &row, const TexRow &c, const SwDither &d,
                                                           const int16_t *pattern, Texels &texels, int k, int lanes)
{
    const __m256i texel = texels.fetch16(c, k);
    const __m256i colour =
        sw_texel_colours16_avx2<Modulate, Dither>(texel, sw_dither_chunk(d, pattern, row.x0 + k), c.lanes);
    return sw_store_texels_blended16_avx2(row.line + row.x0 + k, texel, colour, c.lanes, c.w,
                                          sw_lanes_past16_avx2(lanes));
}
#endif

// A textured row: the texels modulated by the command's colour (the same
// in every lane), or by the colour of each pixel stepped over its planes
// in 8 bits when Shaded. Rows whose texels come sixteen at a time in the
// AVX2 form and that are long enough go a wide chunk at a time.
template <class Acc, bool Shaded, bool Modulate, bool Dither, class Texels>
bool textured_row(const Row &row, const PassPlanes<Acc> &ps, const TexRow &c, const SwDither &d, Texels texels)
{
    SwStep<Acc> r{}, g{}, b{};
    if constexpr (Shaded) {
        r = row_step<Acc>(ps, kPlaneR, row.x0, row.y);
        g = row_step<Acc>(ps, kPlaneG, row.x0, row.y);
        b = row_step<Acc>(ps, kPlaneB, row.x0, row.y);
    }
    const int16_t *pattern = sw_dither_pattern(d, row.y);
    uint16_t *dst = row.line + row.x0;
    bool any = false;
    const SwOrder order = c.clear_of_page ? sw_plain_order(c.w.semi)
                                          : sw_texel_order(c.tex, c.w, *c.target, row.y, row.x0, row.x1);
    const auto chunk = [&](int k, auto count) {
        uint16_t texel[kSwChunk], colour[kSwChunk];
        texels.fetch(c, k, count, texel);
        const int16_t *offset = sw_dither_chunk(d, pattern, row.x0 + k);
        if constexpr (Shaded) {
            r.seek(k);
            g.seek(k);
            b.seek(k);
            sw_texel_colours<Modulate, Dither>(texel, offset,
                                               [&](int j, int16_t *cr, int16_t *cg, int16_t *cb) {
                                                   *cr = colour8<false>(r, j);
                                                   *cg = colour8<false>(g, j);
                                                   *cb = colour8<false>(b, j);
                                               },
                                               colour);
        } else {
            sw_texel_colours_flat<Modulate, Dither>(texel, offset, c.flat, colour);
        }
        any |= sw_store_texels(dst + k, texel, colour, count, c.w);
    };
    const int n = row.x1 - row.x0, room = row.width - row.x0;
#if SW_AVX2
    if constexpr (!Shaded && requires { texels.fetch16(c, 0); }) {
        if (order == SwOrder::kOverlap && wide_row(row))
            return wide_textured_row_avx2<Modulate, Dither>(row, c, d, pattern, texels);
        if (order == SwOrder::kDisjoint && n > kSwChunk) { // a blended row
            sw_wide_disjoint_chunks(
                n, room,
                [&](int k, int lanes) {
                    any |= blended_textured_chunk16_avx2<Modulate, Dither>(row, c, d, pattern, texels, k, lanes);
                },
                chunk);
            return any;
        }
    }
#endif
    sw_chunks(n, order, room, chunk);
    return any;
}

// ---- Passes ----
// round(s * p / 65536), halves away from zero.
int64_t scale_precise(int s, int32_t p16)
{
    const int64_t p = static_cast<int64_t>(s) * p16;
    return p >= 0 ? (p + 32768) >> 16 : -((32768 - p) >> 16);
}

// Vertices of a scaled pass shifted by `shift` VRAM columns: precise
// positions when valid, else the integer vertices times s.
void map_scaled_vertices(TriVertex v[3], int s, int shift)
{
    for (int i = 0; i < 3; ++i) {
        if (g_sw.tri.precise_valid) {
            v[i].x = scale_precise(s, g_sw.tri.precise_x16[i]) + int64_t(s) * shift;
            v[i].y = scale_precise(s, g_sw.tri.precise_y16[i]);
        } else {
            v[i].x = (v[i].x + shift) * s;
            v[i].y *= s;
        }
        v[i].x = clamp_coord(v[i].x);
        v[i].y = clamp_coord(v[i].y);
    }
}

// What the wide surfaces' shares need to know of a triangle besides its
// vertices: whether it dithers, and the texture it reads (null: none).
struct TriReads {
    bool dithers;
    const SwTexture *tex;
};

// The VRAM-side writes of a triangle (vertices clamped): inside the box of
// its vertices, or, with precise vertices, which the scaled passes use,
// anywhere in the drawing area. Its wide pass is its VRAM-side pass
// shifted unless it is stretched, the VRAM pass draws integer vertices
// where the wide pass draws precise ones, or it reads texels where it draws.
SwPrimitiveWrites triangle_writes(const TriVertex v[3], const TriReads &r, bool stretched)
{
    const bool precise = g_sw.tri.precise_valid != 0;
    SwPrimitiveWrites p = precise ? sw_primitive_writes(0, 0, GPU_VRAM_WIDTH, GPU_VRAM_HEIGHT)
                                  : sw_primitive_writes(std::min({v[0].x, v[1].x, v[2].x}),
                                                        std::min({v[0].y, v[1].y, v[2].y}),
                                                        std::max({v[0].x, v[1].x, v[2].x}) + 1,
                                                        std::max({v[0].y, v[1].y, v[2].y}));
    p.twin = !stretched && !(precise && g_sw.hr.scale == 1) && !(r.tex && sw_texture_meets(*r.tex, p.x0, p.y0, p.x1, p.y1));
    p.dithers = r.dithers;
    return p;
}

// Runs pass(target, vertices) on VRAM, then on the internal-resolution
// surface, then on the current wide surface (on the pieces of it a shared
// middle leaves), then consumes the precise and perspective state.
template <class PassFn>
void run_passes(const TriVertex in[3], const TriReads &r, PassFn &&pass)
{
    TriVertex v[3] = {in[0], in[1], in[2]};
    for (TriVertex &p : v) {
        p.x = clamp_coord(p.x);
        p.y = clamp_coord(p.y);
    }
    SwRasterTarget wide;
    int shift = 0;
    const bool has_wide = sw_wide_target(&wide, &shift);
    SwWideStretch s{};
    const bool stretched = has_wide && !g_sw.tri.precise_valid && sw_wide_backdrop_stretch(&s);
    const SwWideCut cut = sw_wide_begin_primitive(triangle_writes(v, r, stretched));
    pass(sw_vram_target(), v);
    SwRasterTarget t;
    if (sw_hr_target(&t)) {
        TriVertex h[3] = {in[0], in[1], in[2]};
        map_scaled_vertices(h, t.scale, 0);
        pass(t, h);
    }
    if (has_wide) {
        TriVertex w[3] = {in[0], in[1], in[2]};
        if (stretched)
            for (TriVertex &p : w)
                p.x = sw_wide_stretch_x(s, static_cast<int>(p.x));
        map_scaled_vertices(w, wide.scale, shift);
        SwRasterTarget pieces[4];
        const int n = sw_wide_pieces(wide, cut, std::min({w[0].x, w[1].x, w[2].x}), std::min({w[0].y, w[1].y, w[2].y}),
                                     std::max({w[0].x, w[1].x, w[2].x}) + 1, std::max({w[0].y, w[1].y, w[2].y}) + 1,
                                     pieces);
        for (int i = 0; i < n; ++i)
            pass(pieces[i], w);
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
    c.flat = sw_flat_colour(c.mod_r, c.mod_g, c.mod_b);
    c.clut_bytes = sw_clut_bytes(c.tex);
    sw_wide_lanes(&c.lanes, c.mod_r, c.mod_g, c.mod_b, c.w);
    c.persp = perspective_bends() ? persp : 0;
    c.filter = g_sw.draw.texture_filter;
    c.dither = sw_dithering();
    c.target = nullptr;
    c.clear_of_page = false;
    c.bias = 0.0f;
    c.scale = 1;
    return c;
}

// Calls fn(SwFlag<modulate>, SwFlag<dither>); only a modulated row dithers.
template <class Fn>
void with_modulation(bool modulate, bool dither, Fn &&fn)
{
    if (!modulate)
        fn(SwFlag<false>{}, SwFlag<false>{});
    else if (dither)
        fn(SwFlag<true>{}, SwFlag<true>{});
    else
        fn(SwFlag<true>{}, SwFlag<false>{});
}

// Whether no row of a pass can read texels it writes (sw_texel_order gives
// the plain order to every row): the target is not the texture's VRAM, or
// the pass's box or the columns of the target's clip keep clear of the page.
bool clear_of_page(const SwTexture &t, const SwRasterTarget &target, const PassBox &box)
{
    if (target.pixels != t.vram || !sw_texture_meets(t, static_cast<int>(box.x0), static_cast<int>(box.y0),
                                                     static_cast<int>(box.x1) + 1, static_cast<int>(box.y1) + 1))
        return true;
    const int x0 = std::max(target.clip_x1, 0), x1 = std::min(target.clip_x2 + 1, target.width);
    const int from = (x0 - t.base_x) & 1023; // as sw_texel_order, for the widest row
    return x0 >= x1 || (from >= (64 << t.depth) && from + (x1 - x0) <= 1024);
}

// Both passes of a textured triangle; the filter bias and the dither
// matrix follow each target's scale. Rows with float coordinates
// (perspective or filter) step their colours in 64 bits.
template <bool Shaded>
void textured_passes(const TriVertex v[3], TexRow &c, bool modulate)
{
    constexpr int kAttrs = 5;
    constexpr int kStepped = Shaded ? kPlanes : 2;
    run_passes(v, TriReads{modulate && c.dither, &c.tex}, [&](const SwRasterTarget &t, const TriVertex *pv) {
        c.bias = sw_filter_bias(t.scale);
        c.scale = t.scale;
        c.target = &t;
        const PassBox box = pass_box(t, pv);
        c.clear_of_page = clear_of_page(c.tex, t, box);
        const Planes ps = make_planes(pv, kPlaneU, kStepped, t.scale);
        const SwDither &d = sw_dither_rows(t.scale);
        with_modulation(modulate, c.dither, [&](auto mod, auto dith) {
            constexpr bool kMod = decltype(mod)::value, kDither = decltype(dith)::value;
            if (c.persp || c.filter) {
                const PassPlanes<uint64_t> pp(ps, kPlaneU, kStepped);
                scan_triangle<kAttrs>(t, pv, [&](const Row &row) {
                    return textured_row<uint64_t, Shaded, kMod, kDither>(row, pp, c, d, FloatTexels{row});
                });
                return;
            }
            with_accumulator(planes_narrow(ps, kPlaneU, kStepped, box), [&](auto acc) {
                using Acc = decltype(acc);
                const PassPlanes<Acc> pp(ps, kPlaneU, kStepped);
                sw_with_depth(c.tex.depth, [&](auto depth) {
                    constexpr int kDepth = decltype(depth)::value;
#if SW_AVX2
                    const uint32_t u_step = static_cast<uint32_t>(pp.lanes[kPlaneU].step);
                    const bool may_be_near = texels_may_be_near<kDepth>(c.tex, u_step);
                    const int box_hi = may_be_near ? texels_near_over_box<kDepth>(c.tex, ps, box, pv) : -1;
                    const bool near_everywhere = box_hi >= 0;
                    // Only the rows of a pass near everywhere take the 15-bit wide
                    // chunks, whose loads the box's U keeps inside VRAM.
                    const bool bytes16 = texels16_near<kDepth>(u_step);
                    const bool near16 = bytes16 || texels16_near_words<kDepth>(c.tex, u_step, box_hi);
#endif
                    sw_with_flag(pp.lanes[kPlaneV].step == 0, [&](auto row_v) {
                        sw_with_avx2([&](auto avx2) {
                            constexpr bool kRowV = decltype(row_v)::value, kAvx2 = decltype(avx2)::value;
                            const auto any_row = [&](const Row &row) {
                                const SteppedTexels<kDepth, Acc, kRowV, kAvx2> texels(row, pp, c.tex);
                                if constexpr (kRowV) {
                                    if (texels.runs(row, c.tex))
                                        return textured_row<Acc, Shaded, kMod, kDither>(
                                            row, pp, c, d, RunTexels<kDepth>{texels.row_word, texels.u.value_at(0)});
#if SW_AVX2
                                    if constexpr (kAvx2 && std::is_same_v<Acc, uint32_t>)
                                        if (near_everywhere ||
                                            (may_be_near && texels_near<kDepth>(c.tex, texels.u, row.x1 - row.x0,
                                                                                texels.row_word)))
                                            return textured_row<Acc, Shaded, kMod, kDither>(
                                                row, pp, c, d,
                                                NearTexels<kDepth>{texels.u, texels.row_word,
                                                                   near_everywhere ? near16 : bytes16});
#endif
                                }
                                return textured_row<Acc, Shaded, kMod, kDither>(row, pp, c, d, texels);
                            };
#if SW_AVX2
                            // The accumulator's test comes alone and first: it is known
                            // when the lambdas around this one are made, and clang checks
                            // the rest of a branch it cannot discard yet.
                            if constexpr (std::is_same_v<Acc, uint32_t>) {
                                if constexpr (kRowV && kAvx2 && !Shaded)
                                    if (near_everywhere && pp.lanes[kPlaneU].step != 4096 && c.clear_of_page &&
                                        !c.w.semi) {
                                        scan_rows(avx2, t, pv,
                                                  [&, rows = NearRowStarts{pp, c.tex, near16}](const Row &row) {
                                                      NearTexels<kDepth> texels =
                                                          rows.template texels_of<kDepth>(row);
                                                      if (!wide_row(row))
                                                          return textured_row<Acc, false, kMod, kDither>(
                                                              row, pp, c, d, texels);
                                                      return wide_textured_row_avx2<kMod, kDither>(
                                                          row, c, d, sw_dither_pattern(d, row.y), texels);
                                                  });
                                        return;
                                    }
                            }
#endif
                            scan_rows(avx2, t, pv, any_row);
                        });
                    });
                });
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
    run_passes(v, TriReads{false, nullptr}, [&](const SwRasterTarget &t, const TriVertex *pv) {
        sw_with_write_mode(w, [&](auto semi, auto check) {
            sw_with_avx2([&](auto avx2) {
                scan_rows(avx2, t, pv, [&](const Row &row) {
                    return sw_plain_span<decltype(semi)::value, decltype(check)::value>(row.line, row.x0, row.x1,
                                                                                        row.width, c, w);
                });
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
    run_passes(v, TriReads{dither, nullptr}, [&](const SwRasterTarget &t, const TriVertex *pv) {
        const Planes ps = make_planes(pv, kPlaneR, 3, t.scale);
        const SwDither &d = sw_dither_rows(t.scale);
        with_accumulator(planes_narrow(ps, kPlaneR, 3, pass_box(t, pv)), [&](auto acc) {
            const PassPlanes<decltype(acc)> pp(ps, kPlaneR, 3);
            sw_with_flag(dither, [&](auto dith) {
                sw_with_write_mode(w, [&](auto semi, auto check) {
                    sw_with_avx2([&](auto avx2) {
                        scan_rows(avx2, t, pv, [&](const Row &row) {
                            return gouraud_row<decltype(acc), decltype(dith)::value, decltype(semi)::value,
                                               decltype(check)::value, decltype(avx2)::value>(row, pp, w, d);
                        });
                    });
                });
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
    TexRow c = tex_row_state(texpage, clut_x, clut_y, 2);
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
    TexRow c = tex_row_state(texpage, clut_x, clut_y, 2);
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
