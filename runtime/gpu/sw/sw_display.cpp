// Software rasterizer display output: a VRAM rectangle, or its counterpart
// in the internal-resolution surface, as 0xAARRGGBB rows for presenters,
// screenshots and the debug server; the native-wide surfaces, their slots
// and the wide pass's target.
#include "sw_internal.h"
#include "sw_span.h"

#include "gpu/gp0_hooks.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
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

// n pixels of one row as ARGB.
void convert_row(const uint16_t *src, uint8_t *dst, int64_t n)
{
    for (int64_t j = 0; j < n; ++j) {
        const uint32_t pixel = argb(src[j]);
        std::memcpy(dst + 4 * j, &pixel, sizeof pixel);
    }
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
} // extern "C"

namespace {

constexpr int kWideRows = 512;
// The rasterizer's row buffers hold at most this many columns.
constexpr int64_t kWideMaxColumns = 1024 * 4;

int wide_scale()
{
    return g_sw.hr.scale;
}

int64_t wide_rows()
{
    return int64_t(kWideRows) * wide_scale();
}

uint16_t *wide_row(uint16_t *surf, int64_t y)
{
    return surf + y * sw_wide_columns();
}

// The surface of a base, or null (no allocation).
uint16_t *wide_find(int base)
{
    if (g_sw.wide.width <= 0)
        return nullptr;
    for (int i = 0; i < kSwWideSurfaces; ++i)
        if (g_sw.wide.surf[i] && g_sw.wide.base[i] == base)
            return g_sw.wide.surf[i];
    return nullptr;
}

// The surface of a base, made zero-filled in the first free slot when
// missing. None when all four slots are taken (no eviction), when the
// allocation fails, or when the picture is wider than the rasterizer's row
// buffers: callers then keep the 4:3 picture.
uint16_t *wide_surf_for(int base)
{
    if (uint16_t *found = wide_find(base))
        return found;
    if (g_sw.wide.width <= 0 || sw_wide_columns() > kWideMaxColumns)
        return nullptr;
    for (int i = 0; i < kSwWideSurfaces; ++i) {
        if (g_sw.wide.surf[i])
            continue;
        const size_t n = static_cast<size_t>(sw_wide_columns() * wide_rows());
        g_sw.wide.surf[i] = static_cast<uint16_t *>(std::calloc(n, sizeof(uint16_t)));
        if (!g_sw.wide.surf[i])
            return nullptr;
        g_sw.wide.base[i] = base;
        return g_sw.wide.surf[i];
    }
    return nullptr;
}

// Rows [s*y, s*(y + h)) clamped to the surface.
void wide_rows_of(int y, int h, int64_t *first, int64_t *end)
{
    const int64_t s = wide_scale();
    *first = std::max<int64_t>(s * y, 0);
    *end = std::min<int64_t>(s * (int64_t(y) + h), wide_rows());
}

void wide_fill(uint16_t *surf, int y, int h, int64_t col, int64_t n, uint16_t colour)
{
    int64_t first = 0, end = 0;
    wide_rows_of(y, h, &first, &end);
    for (int64_t r = first; r < end; ++r)
        sw_fill_pixels(wide_row(surf, r) + col, static_cast<int>(n), colour);
}

// Whether a feedback copy can run now.
bool feedback_ready(const uint16_t *src, int w, int h)
{
    return g_sw.wide.width > 0 && src && g_sw.wide.cur && src != g_sw.wide.cur && w > 0 && h > 0;
}

} // namespace

void sw_wide_free_surfaces(void)
{
    for (int i = 0; i < kSwWideSurfaces; ++i) {
        std::free(g_sw.wide.surf[i]);
        g_sw.wide.surf[i] = nullptr;
        g_sw.wide.base[i] = -1;
        g_sw.wide.share[i] = SwWideShare{};
    }
    g_sw.wide.cur = nullptr;
}

bool sw_wide_target(SwRasterTarget *out, int *shift)
{
    const SwWide &w = g_sw.wide;
    if (!w.cur || w.width <= 0)
        return false;
    const int s = wide_scale();
    out->pixels = w.cur;
    out->width = static_cast<int32_t>(sw_wide_columns());
    out->height = static_cast<int32_t>(wide_rows());
    out->scale = s;
    out->clip_x1 = s * w.pad_left;
    out->clip_x2 = s * (w.width - w.pad_right) - 1;
    out->clip_y1 = s * g_sw.draw.clip_y1;
    out->clip_y2 = s * g_sw.draw.clip_y2 + s - 1;
    out->marks_dirty = 0;
    *shift = w.view_shift + w.offset - w.cur_base;
    return true;
}

bool sw_wide_backdrop_stretch(SwWideStretch *out)
{
    const SwWide &w = g_sw.wide;
    const int inner = w.width - 2 * w.offset;
    int pct = 0;
    if (!w.cur || w.width <= 0 || inner <= 0 || !g_gp0_ws->backdrop_stretch(&pct))
        return false;
    out->factor = pct > 0 ? static_cast<float>(pct) / 100.0f : static_cast<float>(w.width) / static_cast<float>(inner);
    out->centre = static_cast<float>(w.cur_base) + static_cast<float>(inner) * 0.5f;
    return true;
}

int sw_wide_stretch_x(const SwWideStretch &s, int x)
{
    const float v = (static_cast<float>(x) - s.centre) * s.factor + s.centre;
    return static_cast<int>(v + (v < 0.0f ? -0.5f : 0.5f));
}

extern "C" {

void sw_wide_configure(int width, int offset)
{
    if (width > 0 && width == g_sw.wide.width) {
        g_sw.wide.offset = offset;
        return;
    }
    sw_wide_free_surfaces();
    g_sw.wide.width = width > 0 ? width : 0;
    g_sw.wide.offset = width > 0 ? offset : 0;
}

void sw_wide_set_view(int enabled, int shift, int pad_left, int pad_right)
{
    SwWide &w = g_sw.wide;
    w.view_enabled = enabled != 0;
    w.view_shift = enabled ? shift : 0;
    w.pad_left = enabled ? pad_left : 0;
    w.pad_right = enabled ? pad_right : 0;
}

void sw_wide_set_target(int base)
{
    g_sw.wide.cur = wide_surf_for(base);
    g_sw.wide.cur_base = base;
}

void sw_wide_disable_target(void)
{
    g_sw.wide.cur = nullptr;
}

// Cleared rows whose 4:3 columns hold the colour in the mirror too (a
// frame-buffer fill and its wide clear) start a share.
void sw_wide_clear(int base, int y, int h, uint16_t colour)
{
    uint16_t *surf = wide_surf_for(base);
    if (!surf)
        return;
    wide_fill(surf, y, h, 0, sw_wide_columns(), colour);
    int64_t first = 0, end = 0;
    wide_rows_of(y, h, &first, &end);
    sw_wide_share_cleared(surf, base, first, end, colour);
}

void sw_wide_clear_margins(int base, int y, int h, uint16_t colour, int sides)
{
    uint16_t *surf = wide_surf_for(base);
    const int64_t o = int64_t(wide_scale()) * g_sw.wide.offset, ww = sw_wide_columns();
    if (!surf || o <= 0 || 2 * o >= ww)
        return;
    int64_t first = 0, end = 0;
    wide_rows_of(y, h, &first, &end);
    if (sides & 1)
        sw_wide_touch(surf, 0, o, first, end);
    if (sides & 2)
        sw_wide_touch(surf, ww - o, ww, first, end);
    if (sides & 1)
        wide_fill(surf, y, h, 0, o, colour);
    if (sides & 2)
        wide_fill(surf, y, h, ww - o, o, colour);
}

int sw_render_wide_display(uint32_t *out, int stride, int base, int y, int h)
{
    const uint16_t *surf = wide_find(base);
    if (!surf || !out || h <= 0)
        return 0;
    sw_wide_settle(surf);
    const int64_t s = wide_scale(), cols = sw_wide_columns(), rows = s * h;
    for (int64_t i = 0; i < rows; ++i) {
        const int64_t src = std::clamp<int64_t>(s * y + i, 0, wide_rows() - 1);
        convert_row(surf + src * cols, out_row(out, stride, i), cols);
    }
    return static_cast<int>(cols * rows);
}

int sw_wide_dump_full(uint32_t *out, int capacity, int *width, int *height, int base)
{
    const uint16_t *surf = wide_find(base);
    const int64_t cols = sw_wide_columns(), rows = wide_rows();
    if (!surf || !out || capacity < cols * rows)
        return 0;
    sw_wide_settle(surf);
    for (int64_t i = 0; i < rows; ++i)
        convert_row(surf + i * cols, out_row(out, static_cast<int>(cols * 4), i), cols);
    if (width)
        *width = static_cast<int>(cols);
    if (height)
        *height = static_cast<int>(rows);
    return static_cast<int>(cols * rows);
}

// Copies a rectangle of another display buffer's wide picture, margins
// included, into the current target as textured pixels: bit 15 forced on,
// blended when semi_mode >= 0, source pixels of 0 skipped.
void sw_wide_feedback_rect(int src_base, int sx, int sy, int dx, int dy, int w, int h, int r, int g, int b, int raw,
                           int semi_mode)
{
    const uint16_t *src = wide_find(src_base);
    SwRasterTarget t;
    int shift = 0;
    if (!feedback_ready(src, w, h) || !sw_wide_target(&t, &shift))
        return;
    sw_wide_settle(src);
    sw_wide_settle(g_sw.wide.cur);
    const int32_t saved_enabled = g_sw.draw.semi_enabled, saved_mode = g_sw.draw.semi_mode;
    g_sw.draw.semi_enabled = semi_mode >= 0;
    g_sw.draw.semi_mode = semi_mode >= 0 ? (semi_mode & 3) : saved_mode;
    const int64_t s = wide_scale(), cols = sw_wide_columns();
    const int64_t src_x = s * (int64_t(sx) - src_base + g_sw.wide.offset + g_sw.wide.view_shift);
    const int64_t dst_x = s * (int64_t(dx) - g_sw.wide.cur_base + g_sw.wide.view_shift + g_sw.wide.offset);
    for (int64_t i = 0; i < s * h; ++i) {
        const int64_t row = s * sy + i;
        if (row < 0 || row >= wide_rows())
            continue;
        const uint16_t *line = src + row * cols;
        for (int64_t k = 0; k < s * w; ++k) {
            const int64_t col = src_x + k;
            if (col < 0 || col >= cols || line[col] == 0)
                continue;
            sw_put_textured(&t, static_cast<int>(dst_x + k), static_cast<int>(s * dy + i),
                            static_cast<uint16_t>(line[col] | 0x8000u), r & 0xFF, g & 0xFF, b & 0xFF, raw);
        }
    }
    g_sw.draw.semi_enabled = saved_enabled;
    g_sw.draw.semi_mode = saved_mode;
}
}
