// Software rasterizer display output: a VRAM rectangle, or its counterpart
// in the internal-resolution surface, as 0xAARRGGBB rows for presenters,
// screenshots and the debug server. Also the wide-surface slots.
#include "sw_internal.h"

#include <cstdint>
#include <cstring>

namespace {

// Each 5-bit channel c becomes (c << 3) | (c >> 2); the mask bit is dropped.
inline uint32_t argb(uint16_t p)
{
    const uint32_t r = p & 31u, g = (p >> 5) & 31u, b = (p >> 10) & 31u;
    return 0xFF000000u | (((r << 3) | (r >> 2)) << 16) | (((g << 3) | (g >> 2)) << 8) | ((b << 3) | (b >> 2));
}

// Row i of the output, stride bytes apart. A stride need not be a multiple
// of four, so rows are addressed, and pixels stored, as bytes.
uint8_t *out_row(uint32_t *out, int stride, int64_t i)
{
    return reinterpret_cast<uint8_t *>(out) + i * stride;
}

// Pixels (x + j, y + i) of a surface, each axis wrapping at its size.
void convert_wrapped(const uint16_t *src, int src_w, int src_h, uint32_t *out, int stride, int64_t x, int64_t y,
                     int64_t w, int64_t h)
{
    const int64_t x0 = ((x % src_w) + src_w) % src_w, y0 = ((y % src_h) + src_h) % src_h;
    for (int64_t i = 0; i < h; ++i) {
        const uint16_t *row = src + ((y0 + i) % src_h) * src_w;
        uint8_t *dst = out_row(out, stride, i);
        int64_t col = x0;
        for (int64_t j = 0; j < w; ++j) {
            const uint32_t pixel = argb(row[col]);
            std::memcpy(dst + 4 * j, &pixel, sizeof pixel);
            if (++col == src_w)
                col = 0;
        }
    }
}

} // namespace

extern "C" {

int sw_render_display(uint32_t *out, int stride, int x, int y, int w, int h)
{
    if (w <= 0 || h <= 0 || !out || !g_sw.vram)
        return 0;
    convert_wrapped(g_sw.vram, 1024, 512, out, stride, x, y, w, h);
    return w * h;
}

int sw_render_display_hires(uint32_t *out, int stride, int x, int y, int w, int h)
{
    const int s = g_sw.hr.scale;
    if (!g_sw.hr.pixels || s <= 1)
        return sw_render_display(out, stride, x, y, w, h);
    if (w <= 0 || h <= 0 || !out)
        return 0;
    convert_wrapped(g_sw.hr.pixels, g_sw.hr.width, g_sw.hr.height, out, stride, int64_t(x) * s, int64_t(y) * s,
                    int64_t(w) * s, int64_t(h) * s);
    return w * h * s * s;
}

// ---- Wide surfaces ----
// Native-wide pictures belong to the widescreen layer's native-wide mode,
// which this build does not run: the widescreen mode stays off, no wide
// surface is ever made, there is never a wide target (so draws have no
// wide pass), and the read-out slots deliver nothing, which tells callers
// to present the 4:3 picture.
void sw_wide_configure(int, int) {}
void sw_wide_set_view(int, int, int, int) {}
void sw_wide_set_target(int) {}
void sw_wide_disable_target(void) {}
void sw_wide_clear(int, int, int, uint16_t) {}
void sw_wide_clear_margins(int, int, int, uint16_t, int) {}

int sw_render_wide_display(uint32_t *, int, int, int, int)
{
    return 0;
}

int sw_wide_dump_full(uint32_t *, int, int *, int *, int)
{
    return 0;
}

void sw_wide_feedback_rect(int, int, int, int, int, int, int, int, int, int, int, int) {}
}
