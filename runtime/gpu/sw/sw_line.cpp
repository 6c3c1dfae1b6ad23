// Software rasterizer lines, stepped as the console's GPU steps them: k =
// max(|dx|, |dy|) steps and k + 1 points including both ends, positions in
// 32.32 fixed point with steps rounded away from zero, x starting 1/4M of
// a pixel short of the half so that an exact half rounds x down and y up.
// Gouraud colours step in 8 bits with a 12-bit fraction; every line
// dithers when dithering is on. Each point goes into the 1x VRAM (inside
// VRAM and the drawing area, no wrap) and, at internal scales, as an s x s
// block into the internal-resolution surface.
#include "sw_pixel.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr int64_t kOne32 = int64_t(1) << 32;
constexpr int64_t kHalf32 = int64_t(1) << 31;
constexpr int64_t kXBias = 1024;
// Keeps the 32.32 positions inside 64 bits.
constexpr int64_t kCoordLimit = int64_t(1) << 28;

struct LineWalk {
    int64_t steps;          // k
    int64_t x, y;           // 32.32 position of point 0
    int64_t step_x, step_y; // per point
};

// (d << 32) / k, rounded away from zero.
int64_t position_step(int64_t d, int64_t k)
{
    if (k == 0)
        return 0;
    const int64_t num = d * kOne32;
    const int64_t q = num / k;
    return num % k ? q + (num > 0 ? 1 : -1) : q;
}

LineWalk line_start(int x0, int y0, int x1, int y1)
{
    const int64_t ax = std::clamp<int64_t>(x0, -kCoordLimit, kCoordLimit);
    const int64_t ay = std::clamp<int64_t>(y0, -kCoordLimit, kCoordLimit);
    const int64_t dx = std::clamp<int64_t>(x1, -kCoordLimit, kCoordLimit) - ax;
    const int64_t dy = std::clamp<int64_t>(y1, -kCoordLimit, kCoordLimit) - ay;
    LineWalk l;
    l.steps = std::max(std::llabs(dx), std::llabs(dy));
    l.x = ax * kOne32 + kHalf32 - kXBias;
    l.y = ay * kOne32 + kHalf32;
    l.step_x = position_step(dx, l.steps);
    l.step_y = position_step(dy, l.steps);
    return l;
}

int64_t point_x(const LineWalk &l, int64_t i)
{
    return (l.x + i * l.step_x) >> 32;
}

int64_t point_y(const LineWalk &l, int64_t i)
{
    return (l.y + i * l.step_y) >> 32;
}

bool inside(const SwRasterTarget &t, int64_t x, int64_t y)
{
    return x >= 0 && y >= 0 && x < t.width && y < t.height && x >= t.clip_x1 && x <= t.clip_x2 &&
           y >= t.clip_y1 && y <= t.clip_y2;
}

void put_point(const SwRasterTarget &t, int64_t x, int64_t y, uint16_t colour, const SwWrite &w)
{
    if (inside(t, x, y) && sw_put_plain_any(t.pixels + y * t.width + x, colour, w))
        sw_mark_row(t, static_cast<int>(y));
}

// The s x s block of VRAM point (x, y), each pixel tested on its own.
void hr_put_block(const SwRasterTarget &t, int64_t x, int64_t y, uint16_t colour, const SwWrite &w)
{
    const int s = t.scale;
    for (int l = 0; l < s; ++l)
        for (int k = 0; k < s; ++k)
            put_point(t, x * s + k, y * s + l, colour, w);
}

// One channel of point i: ((c0 << 12) + 0x800 + i trunc(((c1 - c0) << 12) / k)) >> 12.
int shade_channel(int c0, int c1, int64_t i, int64_t k)
{
    const int64_t step = k ? (int64_t(c1 - c0) * 4096) / k : 0;
    return static_cast<int>((int64_t(c0) * 4096 + 0x800 + i * step) >> 12);
}

// The 15-bit colour of an 8-bit colour c at point (x, y), dithered or not.
uint16_t point_colour(uint32_t c, int64_t x, int64_t y, bool dither)
{
    const int offset = dither ? sw_dither_offset(static_cast<int>(x), static_cast<int>(y)) : 0;
    return sw_rgb15(static_cast<int16_t>(c & 0xFF), static_cast<int16_t>((c >> 8) & 0xFF),
                    static_cast<int16_t>((c >> 16) & 0xFF), static_cast<int16_t>(offset));
}

// The points i in [first, last] of a line, the others out (empty when
// first > last).
struct PointRun {
    int64_t first, last;
};

// The first i in [0, k + 1] at which pred holds, for a pred that is false
// up to some i and true from there.
template <class Pred>
int64_t first_true(int64_t k, Pred &&pred)
{
    int64_t a = 0, b = k + 1;
    while (a < b) {
        const int64_t m = a + (b - a) / 2;
        if (pred(m))
            b = m;
        else
            a = m + 1;
    }
    return a;
}

// The points of one axis, (p0 + i step) >> 32 for i in [0, k], that lie in
// [lo, hi]: the coordinate moves one way only, so they are one run.
PointRun axis_run(int64_t p0, int64_t step, int64_t k, int64_t lo, int64_t hi)
{
    const auto at = [p0, step](int64_t i) { return (p0 + i * step) >> 32; };
    if (step >= 0)
        return {first_true(k, [&](int64_t i) { return at(i) >= lo; }),
                first_true(k, [&](int64_t i) { return at(i) > hi; }) - 1};
    return {first_true(k, [&](int64_t i) { return at(i) <= hi; }),
            first_true(k, [&](int64_t i) { return at(i) < lo; }) - 1};
}

// The run of the line's points that `inside` keeps in t.
PointRun inside_run(const SwRasterTarget &t, const LineWalk &l)
{
    const PointRun x = axis_run(l.x, l.step_x, l.steps, std::max(0, t.clip_x1), std::min(t.width - 1, t.clip_x2));
    const PointRun y = axis_run(l.y, l.step_y, l.steps, std::max(0, t.clip_y1), std::min(t.height - 1, t.clip_y2));
    return {std::max(x.first, y.first), std::min(x.last, y.last)};
}

// The VRAM points alone: only the run inside the target is stepped, each
// point written without the bounds tests. What put_point leaves out, the
// points outside the run, draws nothing, and a colour has no effects.
template <class ColourFn>
void draw_vram_points(const SwRasterTarget &t, const LineWalk &l, const SwWrite &w, ColourFn &&colour)
{
    const PointRun r = inside_run(t, l);
    int64_t px = l.x + r.first * l.step_x, py = l.y + r.first * l.step_y;
    for (int64_t i = r.first; i <= r.last; ++i, px += l.step_x, py += l.step_y) {
        const int64_t x = px >> 32, y = py >> 32;
        if (sw_put_plain_any(t.pixels + y * t.width + x, colour(i, x, y), w))
            sw_mark_row(t, static_cast<int>(y));
    }
}

// Draws the k + 1 points, colour(i, x, y) giving point i at (x, y) its
// 15-bit colour; the VRAM point, then its block in the internal-resolution
// surface and in the wide surface (shifted into it; in the pieces of it a
// shared middle leaves) whether or not the VRAM point was drawn. Each
// block has the VRAM point's colour, so the wide pass is the VRAM-side
// pass shifted, dithered or not.
template <class ColourFn>
void draw_line(int x0, int y0, int x1, int y1, ColourFn &&colour)
{
    const SwRasterTarget vt = sw_vram_target();
    SwRasterTarget hr;
    const bool has_hr = sw_hr_target(&hr);
    SwRasterTarget wide;
    int shift = 0;
    const bool has_wide = sw_wide_target(&wide, &shift);
    const SwWideCut cut = sw_wide_begin_primitive(
        sw_primitive_writes(std::min(x0, x1), std::min(y0, y1), int64_t(std::max(x0, x1)) + 1,
                            int64_t(std::max(y0, y1)) + 1));
    SwRasterTarget pieces[4];
    const int64_t s = has_wide ? wide.scale : 1;
    const int n = has_wide ? sw_wide_pieces(wide, cut, s * (std::min(x0, x1) + int64_t(shift)), s * std::min(y0, y1),
                                            s * (std::max(x0, x1) + int64_t(shift) + 1), s * (std::max(y0, y1) + 1),
                                            pieces)
                           : 0;
    const SwWrite w = sw_write_state();
    const LineWalk l = line_start(x0, y0, x1, y1);
    if (!has_hr && n == 0) {
        draw_vram_points(vt, l, w, colour);
        return;
    }
    for (int64_t i = 0; i <= l.steps; ++i) {
        const int64_t x = point_x(l, i), y = point_y(l, i);
        const uint16_t c15 = colour(i, x, y);
        put_point(vt, x, y, c15, w);
        if (has_hr)
            hr_put_block(hr, x, y, c15, w);
        for (int k = 0; k < n; ++k)
            hr_put_block(pieces[k], x + shift, y, c15, w);
    }
}

} // namespace

extern "C" {

// The colour is the slot's 5-bit one, or the GPU's 8-bit colour of the
// same line when it handed it over.
// One colour: its 15-bit form at each place of the dither matrix, found
// once per line.
void sw_draw_line(int x0, int y0, int x1, int y1, uint16_t colour)
{
    const uint32_t c = gpu_prim_colour24(0, colour);
    const bool dither = sw_dithering();
    uint16_t c15[4][4];
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            c15[y][x] = point_colour(c, x, y, dither);
    draw_line(x0, y0, x1, y1, [&c15](int64_t, int64_t x, int64_t y) { return c15[y & 3][x & 3]; });
}

void sw_draw_shaded_line(int x0, int y0, int c0, int x1, int y1, int c1)
{
    const uint32_t a = gpu_prim_colour24(0, static_cast<uint16_t>(c0));
    const uint32_t b = gpu_prim_colour24(1, static_cast<uint16_t>(c1));
    const int64_t k = line_start(x0, y0, x1, y1).steps;
    const bool dither = sw_dithering();
    draw_line(x0, y0, x1, y1, [a, b, k, dither](int64_t i, int64_t x, int64_t y) {
        uint32_t c = 0;
        for (int shift = 0; shift < 24; shift += 8) {
            const int v = shade_channel(static_cast<int>((a >> shift) & 0xFF), static_cast<int>((b >> shift) & 0xFF),
                                        i, k);
            c |= static_cast<uint32_t>(std::clamp(v, 0, 255)) << shift;
        }
        return point_colour(c, x, y, dither);
    });
}
}
