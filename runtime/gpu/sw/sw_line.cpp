// Software rasterizer lines: Bresenham's walk from the first end point to
// the second, both drawn. Each point goes into the 1x VRAM (inside VRAM and
// the drawing area, no wrap) and, at internal scales, as an s x s block
// into the internal-resolution surface.
#include "sw_pixel.h"

#include <cstdlib>

namespace {

struct LineWalk {
    int64_t x, y, x1, y1;
    int64_t dx, dy, step_x, step_y, err;
};

LineWalk line_start(int x0, int y0, int x1, int y1)
{
    LineWalk l;
    l.x = x0;
    l.y = y0;
    l.x1 = x1;
    l.y1 = y1;
    l.dx = std::llabs(int64_t(x1) - x0);
    l.dy = std::llabs(int64_t(y1) - y0);
    l.step_x = x0 < x1 ? 1 : -1;
    l.step_y = y0 < y1 ? 1 : -1;
    l.err = l.dx - l.dy;
    return l;
}

// Moves to the next point; false once the end point has been plotted.
bool line_step(LineWalk *l)
{
    if (l->x == l->x1 && l->y == l->y1)
        return false;
    const int64_t e2 = 2 * l->err;
    if (e2 >= -l->dy) {
        l->err -= l->dy;
        l->x += l->step_x;
    }
    if (e2 <= l->dx) {
        l->err += l->dx;
        l->y += l->step_y;
    }
    return true;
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

// The VRAM point, then its block in the internal-resolution surface,
// whether or not the VRAM point was drawn.
void plot(const SwRasterTarget &vt, const SwRasterTarget *hr, int64_t x, int64_t y, uint16_t colour,
          const SwWrite &w)
{
    put_point(vt, x, y, colour, w);
    if (hr)
        hr_put_block(*hr, x, y, colour, w);
}

// Channel of the k-th point of n: c0 + trunc(k (c1 - c0) / n).
int shade_channel(int c0, int c1, int64_t k, int64_t n)
{
    return c0 + static_cast<int>(k * (c1 - c0) / n);
}

uint16_t shade(int c0, int c1, int64_t k, int64_t n)
{
    const int r = shade_channel(c0 & 31, c1 & 31, k, n);
    const int g = shade_channel((c0 >> 5) & 31, (c1 >> 5) & 31, k, n);
    const int b = shade_channel((c0 >> 10) & 31, (c1 >> 10) & 31, k, n);
    return static_cast<uint16_t>(r | (g << 5) | (b << 10));
}

} // namespace

extern "C" {

void sw_draw_line(int x0, int y0, int x1, int y1, uint16_t colour)
{
    const SwRasterTarget vt = sw_vram_target();
    SwRasterTarget hr;
    const SwRasterTarget *hp = sw_hr_target(&hr) ? &hr : nullptr;
    const SwWrite w = sw_write_state();
    const uint16_t c = static_cast<uint16_t>(colour & 0x7FFFu);
    LineWalk l = line_start(x0, y0, x1, y1);
    do
        plot(vt, hp, l.x, l.y, c, w);
    while (line_step(&l));
}

void sw_draw_shaded_line(int x0, int y0, int c0, int x1, int y1, int c1)
{
    const SwRasterTarget vt = sw_vram_target();
    SwRasterTarget hr;
    const SwRasterTarget *hp = sw_hr_target(&hr) ? &hr : nullptr;
    const SwWrite w = sw_write_state();
    LineWalk l = line_start(x0, y0, x1, y1);
    int64_t n = l.dx > l.dy ? l.dx : l.dy;
    if (n == 0)
        n = 1;
    int64_t k = 0;
    do
        plot(vt, hp, l.x, l.y, shade(c0, c1, k++, n), w);
    while (line_step(&l));
}
}
