// The software backend: the rasterizer's state, its state-setting slots,
// the internal-resolution surface, the operations that move pixels without
// rasterizing (fill, copy, single pixels, block transfers) and the table.
// Primitives are in sw_triangle.cpp and sw_rect_line.cpp, display output
// and the wide slots in sw_display.cpp.
#include "sw_internal.h"
#include "sw_span.h"
#include "gpu/gpu_diag.h"
#include "gpu/gpu_state.h"
#include "gpu/gpu_vram_dirty.h"
#include "gpu/gr_backend.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

SwState g_sw = sw_power_on_state();
SwStats g_sw_stats;

namespace {

constexpr int kW = GPU_VRAM_WIDTH, kH = GPU_VRAM_HEIGHT;
constexpr int kMaxScale = 4;

// Row buffers of a copy: one VRAM row and its internal-resolution rows.
uint16_t s_copy_row[kW];
uint16_t s_copy_hr[kW * kMaxScale * kMaxScale];

// Whether the span loops' AVX2 forms can run here: built, and the CPU
// (with the system's support for its registers) has AVX2.
bool cpu_avx2()
{
#if SW_AVX2
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
#else
    return false;
#endif
}

bool tracking()
{
    return g_psx_vram_dirty_tracking != 0;
}

void mark_row(int y)
{
    if (tracking())
        gpu_vram_dirty_mark_row_impl(static_cast<uint32_t>(y));
}

uint16_t *vram_row(int y)
{
    return g_sw.vram + ((y & (kH - 1)) << 10);
}

uint16_t *hr_row(int y)
{
    return g_sw.hr.pixels + static_cast<int64_t>(y) * g_sw.hr.width;
}

int clamp_int(int v, int lo, int hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// Columns [x, x + n) of one row, wrapping at `width`; x in [0, width).
void fill_wrapped(uint16_t *row, int width, int x, int n, uint16_t colour)
{
    n = std::min(n, width);
    const int first = std::min(n, width - x);
    sw_fill_pixels(row + x, first, colour);
    sw_fill_pixels(row, n - first, colour);
}

// The s x s block of VRAM pixel (x, y) in the internal-resolution surface.
void hr_fill_block(int x, int y, uint16_t value)
{
    const int s = g_sw.hr.scale;
    for (int l = 0; l < s; ++l)
        std::fill_n(hr_row(y * s + l) + x * s, s, value);
}

void free_hr()
{
    std::free(g_sw.hr.pixels);
    g_sw.hr.pixels = nullptr;
    g_sw.hr.width = kW;
    g_sw.hr.height = kH;
}

// ---- Copy ----
void copy_read_row(int sx, int srow, int w)
{
    const uint16_t *src = vram_row(srow);
    for (int j = 0; j < w; ++j)
        s_copy_row[j] = src[(sx + j) & (kW - 1)];
    if (!g_sw.hr.pixels)
        return;
    const int s = g_sw.hr.scale;
    for (int l = 0; l < s; ++l) {
        const uint16_t *hsrc = hr_row(srow * s + l);
        uint16_t *out = s_copy_hr + l * w * s;
        for (int j = 0; j < w; ++j)
            std::memcpy(out + j * s, hsrc + ((sx + j) & (kW - 1)) * s, sizeof(uint16_t) * s);
    }
}

void copy_hr_block(int j, int w, int dcol, int drow, uint16_t set)
{
    const int s = g_sw.hr.scale;
    for (int l = 0; l < s; ++l) {
        const uint16_t *src = s_copy_hr + (l * w + j) * s;
        uint16_t *dst = hr_row(drow * s + l) + dcol * s;
        for (int k = 0; k < s; ++k)
            dst[k] = static_cast<uint16_t>(src[k] | set);
    }
}

void copy_write_row(int dx, int drow, int w)
{
    uint16_t *dst = vram_row(drow);
    const uint16_t set = g_sw.draw.mask_set_bit ? 0x8000u : 0u;
    const bool check = g_sw.draw.mask_check_bit != 0;
    for (int j = 0; j < w; ++j) {
        const int col = (dx + j) & (kW - 1);
        if (check && (dst[col] & 0x8000u))
            continue;
        dst[col] = static_cast<uint16_t>(s_copy_row[j] | set);
        if (g_sw.hr.pixels)
            copy_hr_block(j, w, col, drow, set);
    }
}

// ---- Transfer in ----
void expand_vram_to_hr()
{
    const int s = g_sw.hr.scale;
    for (int y = 0; y < kH; ++y) {
        const uint16_t *src = vram_row(y);
        uint16_t *dst = hr_row(y * s);
        for (int x = 0; x < kW; ++x)
            std::fill_n(dst + x * s, s, src[x]);
        for (int l = 1; l < s; ++l)
            std::memcpy(hr_row(y * s + l), dst, sizeof(uint16_t) * g_sw.hr.width);
    }
}

void transfer_in_whole(const uint16_t *src)
{
    std::memcpy(g_sw.vram, src, GPU_VRAM_BYTES);
    gpu_vram_dirty_mark_all();
    if (g_sw.hr.pixels && g_sw.hr.scale >= 2)
        expand_vram_to_hr();
}

void transfer_in_rows(int x, int y, int w, int h, const uint16_t *src)
{
    for (int i = 0; i < h; ++i, src += w) {
        const int row = (y + i) & (kH - 1);
        uint16_t *dst = vram_row(row);
        for (int j = 0; j < w; ++j) {
            const int col = (x + j) & (kW - 1);
            dst[col] = src[j];
            if (g_sw.hr.pixels)
                hr_fill_block(col, row, src[j]);
        }
        mark_row(row);
    }
}

} // namespace

// ---- Draw passes ----
SwRasterTarget sw_vram_target(void)
{
    SwRasterTarget t;
    t.pixels = g_sw.vram;
    t.width = kW;
    t.height = kH;
    t.scale = 1;
    t.clip_x1 = g_sw.draw.clip_x1;
    t.clip_y1 = g_sw.draw.clip_y1;
    t.clip_x2 = g_sw.draw.clip_x2;
    t.clip_y2 = g_sw.draw.clip_y2;
    t.marks_dirty = tracking() ? 1 : 0;
    return t;
}

bool sw_hr_target(SwRasterTarget *out)
{
    if (!g_sw.hr.pixels)
        return false;
    const int s = g_sw.hr.scale;
    out->pixels = g_sw.hr.pixels;
    out->width = g_sw.hr.width;
    out->height = g_sw.hr.height;
    out->scale = s;
    out->clip_x1 = s * g_sw.draw.clip_x1;
    out->clip_y1 = s * g_sw.draw.clip_y1;
    out->clip_x2 = s * g_sw.draw.clip_x2 + s - 1;
    out->clip_y2 = s * g_sw.draw.clip_y2 + s - 1;
    out->marks_dirty = 0;
    return true;
}

extern "C" {

// ---- Entry points outside the table ----
void sw_renderer_rebind_vram(uint16_t *vram_pixels)
{
    sw_wide_settle_all();
    g_sw.vram = vram_pixels;
}

int sw_set_faithful_authority(int on)
{
    g_sw.faithful_authority = on != 0;
    g_sw.draw.texture_filter = on ? 0 : g_sw.draw.texture_filter_req;
    if (on) {
        g_sw.tri.precise_valid = 0;
        g_sw.tri.perspective_valid = 0;
    }
    return g_sw.draw.texture_filter;
}

int sw_faithful_authority(void)
{
    return g_sw.faithful_authority;
}

uint32_t sw_perspective_triangle_count(void)
{
    return g_sw_stats.perspective_triangles;
}

// The GPU's texture-correction diagnostics report this rasterizer's count.
int gpu_texture_correction_hits(void)
{
    return static_cast<int>(g_sw_stats.perspective_triangles);
}

void sw_set_dithering(int setting)
{
    g_sw.dithering = setting != 0;
}

// ---- State slots ----
void sw_renderer_init(uint16_t *vram_pixels)
{
    sw_wide_settle_all();
    g_sw.vram = vram_pixels;
    g_sw.draw = sw_draw_power_on_state();
    g_sw.tri = sw_power_on_state().tri;
    g_sw.clut.valid = 0;
    g_sw.avx2 = cpu_avx2();
}

// Scale changes free the surface and the wide surfaces (their width and
// offset stay); the new surface starts black.
void sw_renderer_set_scale(int scale)
{
    free_hr();
    sw_wide_free_surfaces();
    g_sw.hr.scale = clamp_int(scale, 1, kMaxScale);
    if (g_sw.hr.scale < 2)
        return;
    const int w = kW * g_sw.hr.scale, h = kH * g_sw.hr.scale;
    g_sw.hr.pixels = static_cast<uint16_t *>(std::calloc(static_cast<size_t>(w) * h, sizeof(uint16_t)));
    if (!g_sw.hr.pixels) {
        g_sw.hr.scale = 1;
        return;
    }
    g_sw.hr.width = w;
    g_sw.hr.height = h;
}

int sw_renderer_scale(void)
{
    return g_sw.hr.scale;
}

} // extern "C"

namespace {

void sw_set_texture_filter(int filter)
{
    g_sw.draw.texture_filter_req = filter != 0;
    g_sw.draw.texture_filter = filter != 0 && !g_sw.faithful_authority;
}

int sw_texture_filter()
{
    return g_sw.draw.texture_filter;
}

void sw_set_semi_transparency(int enabled, int mode)
{
    g_sw.draw.semi_enabled = enabled;
    g_sw.draw.semi_mode = mode & 3;
}

void sw_set_mask_bits(int set_on_draw, int check_before_draw)
{
    g_sw.draw.mask_set_bit = set_on_draw;
    g_sw.draw.mask_check_bit = check_before_draw;
}

void sw_set_texture_window(uint32_t word)
{
    g_sw.draw.tw_mask_x = static_cast<int32_t>(word & 31);
    g_sw.draw.tw_mask_y = static_cast<int32_t>((word >> 5) & 31);
    g_sw.draw.tw_off_x = static_cast<int32_t>((word >> 10) & 31);
    g_sw.draw.tw_off_y = static_cast<int32_t>((word >> 15) & 31);
}

// The command's full 8-bit colour: textures are modulated at that precision.
void sw_set_color_modulation(int r, int g, int b, int raw)
{
    g_sw.draw.mod_r = r & 0xFF;
    g_sw.draw.mod_g = g & 0xFF;
    g_sw.draw.mod_b = b & 0xFF;
    g_sw.draw.raw_texture = raw;
}

// GP0 E1 bit 9: Gouraud-shaded and texture-modulated polygons and lines
// dither; rectangles never do.
void sw_set_dither(int on)
{
    g_sw.draw.dither = on != 0;
}

void sw_set_precise_triangle(int valid, int x0, int y0, int x1, int y1, int x2, int y2)
{
    g_sw.tri.precise_valid = valid && !g_sw.faithful_authority;
    g_sw.tri.precise_x16[0] = x0;
    g_sw.tri.precise_y16[0] = y0;
    g_sw.tri.precise_x16[1] = x1;
    g_sw.tri.precise_y16[1] = y1;
    g_sw.tri.precise_x16[2] = x2;
    g_sw.tri.precise_y16[2] = y2;
}

void sw_set_perspective_triangle(int valid, float q0, float q1, float q2)
{
    const bool ok = valid && q0 > 0.0f && q1 > 0.0f && q2 > 0.0f;
    g_sw.tri.perspective_valid = ok && !g_sw.faithful_authority;
    g_sw.tri.perspective_q[0] = q0;
    g_sw.tri.perspective_q[1] = q1;
    g_sw.tri.perspective_q[2] = q2;
    if (ok)
        ++g_sw_stats.perspective_triangles;
}

void sw_set_draw_area(int x1, int y1, int x2, int y2)
{
    g_sw.draw.clip_x1 = clamp_int(x1, 0, kW - 1);
    g_sw.draw.clip_y1 = clamp_int(y1, 0, kH - 1);
    g_sw.draw.clip_x2 = clamp_int(x2, 0, kW - 1);
    g_sw.draw.clip_y2 = clamp_int(y2, 0, kH - 1);
}

void sw_get_draw_area(int *x1, int *y1, int *x2, int *y2)
{
    *x1 = g_sw.draw.clip_x1;
    *y1 = g_sw.draw.clip_y1;
    *x2 = g_sw.draw.clip_x2;
    *y2 = g_sw.draw.clip_y2;
}

// Vertices arrive with the drawing offset applied.
void sw_set_draw_offset(int, int) {}

// ---- VRAM operations ----
// Wraps at the VRAM edges; ignores the drawing area, the mask bits and
// semi-transparency. The wide surfaces are cleared by the GPU side.
void sw_fill_rect(int x, int y, int w, int h, uint16_t colour)
{
    if (w <= 0 || h <= 0 || !g_sw.vram)
        return;
    sw_wide_vram_changing(x, y, w, h);
    x &= kW - 1;
    y &= kH - 1;
    for (int i = 0; i < std::min(h, kH); ++i)
        fill_wrapped(vram_row(y + i), kW, x, w, colour);
    gpu_vram_dirty_mark_rect(x, y, w, h);
    if (!g_sw.hr.pixels)
        return;
    const int s = g_sw.hr.scale;
    const int64_t rows = std::min<int64_t>(static_cast<int64_t>(h) * s, g_sw.hr.height);
    const int cols = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(w) * s, g_sw.hr.width));
    for (int64_t i = 0; i < rows; ++i)
        fill_wrapped(hr_row(static_cast<int>((y * s + i) % g_sw.hr.height)), g_sw.hr.width, x * s, cols, colour);
}

// Rows go from first to last, each read into a buffer before it is
// written, so a copy downwards over itself reads rows it already wrote.
// Copies and transfers into VRAM invalidate the palette cache; fills and
// drawing do not.
void sw_copy_rect(int sx, int sy, int dx, int dy, int w, int h)
{
    if (w <= 0 || h <= 0 || !g_sw.vram)
        return;
    g_sw.clut.valid = 0;
    w = std::min(w, kW);
    h = std::min(h, kH);
    sw_wide_vram_changing(dx, dy, w, h);
    for (int i = 0; i < h; ++i) {
        const int drow = (dy + i) & (kH - 1);
        copy_read_row(sx, (sy + i) & (kH - 1), w);
        copy_write_row(dx, drow, w);
        mark_row(drow);
    }
}

// As given: no mask test, no mask set.
void sw_vram_write(int x, int y, uint16_t value)
{
    x &= kW - 1;
    y &= kH - 1;
    sw_wide_vram_changing(x, y, 1, 1);
    g_sw.clut.valid = 0;
    vram_row(y)[x] = value;
    mark_row(y);
    if (g_sw.hr.pixels)
        hr_fill_block(x, y, value);
}

uint16_t sw_vram_read(int x, int y)
{
    return vram_row(y)[x & (kW - 1)];
}

// Values go in as they are, bit 15 included; the mask bits do not apply.
void sw_vram_transfer_in(int x, int y, int w, int h, const uint16_t *src)
{
    if (w <= 0 || h <= 0 || !src || !g_sw.vram)
        return;
    sw_wide_vram_changing(x, y, w, h);
    g_sw.clut.valid = 0;
    if (x == 0 && y == 0 && w == kW && h == kH) {
        transfer_in_whole(src);
        return;
    }
    const int x0 = x & (kW - 1), y0 = y & (kH - 1);
    if (g_sw.hr.pixels || y0 + h > kH || x0 + w > kW) {
        transfer_in_rows(x, y, w, h, src);
        return;
    }
    for (int i = 0; i < h; ++i)
        std::memcpy(vram_row(y0 + i) + x0, src + static_cast<int64_t>(i) * w, sizeof(uint16_t) * w);
    gpu_vram_dirty_mark_rect(x0, y0, w, h);
}

// Upload pixels land in VRAM as they arrive, unseen here: opening an
// upload settles the wide surfaces' shares. An upload closed without its
// commit (a reset mid-transfer) may have written over the cached palette,
// and no transfer follows to invalidate it, so closing does.
void sw_vram_upload_open(int open)
{
    if (open)
        sw_wide_settle_all();
    else
        g_sw.clut.valid = 0;
}

// Reads the 1x VRAM only.
void sw_vram_transfer_out(int x, int y, int w, int h, uint16_t *dst)
{
    if (w <= 0 || h <= 0 || !dst)
        return;
    if (x == 0 && y == 0 && w == kW && h == kH) {
        std::memcpy(dst, g_sw.vram, GPU_VRAM_BYTES);
        return;
    }
    for (int i = 0; i < h; ++i) {
        const uint16_t *src = vram_row(y + i);
        for (int j = 0; j < w; ++j)
            *dst++ = src[(x + j) & (kW - 1)];
    }
}

} // namespace

extern "C" const GrBackend SW_BACKEND = {
    "software",
    sw_renderer_init,
    sw_renderer_set_scale,
    sw_renderer_scale,
    sw_set_texture_filter,
    sw_texture_filter,
    sw_set_semi_transparency,
    sw_set_mask_bits,
    sw_set_texture_window,
    sw_set_color_modulation,
    sw_set_precise_triangle,
    sw_set_perspective_triangle,
    sw_set_dither,
    sw_fill_rect,
    sw_copy_rect,
    sw_draw_flat_triangle,
    sw_draw_gouraud_triangle,
    sw_draw_textured_triangle,
    sw_draw_shaded_textured_triangle,
    sw_draw_flat_rect,
    sw_draw_textured_rect,
    sw_draw_textured_rect_scaled,
    sw_draw_line,
    sw_draw_shaded_line,
    sw_render_display,
    sw_render_display_hires,
    sw_vram_write,
    sw_vram_read,
    sw_vram_transfer_in,
    sw_vram_transfer_out,
    sw_set_draw_area,
    sw_get_draw_area,
    sw_set_draw_offset,
    sw_wide_configure,
    sw_wide_set_view,
    sw_wide_set_target,
    sw_wide_disable_target,
    sw_wide_clear,
    sw_wide_clear_margins,
    sw_render_wide_display,
    sw_wide_dump_full,
    nullptr, // set_depth_triangle: no depth
    nullptr, // hd_texture_note: the dispatcher calls the replacement services itself
    sw_vram_upload_open,
    sw_wide_feedback_rect,
};
