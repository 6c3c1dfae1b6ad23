// The software backend. Its VRAM operations (fill, copy, single pixels and
// rectangle transfers) work on the CPU copy of VRAM directly. The rasterizer
// is not here yet: the primitive slots (triangles, rectangles, lines) draw
// nothing, display output writes no pixels and the optional wide-surface
// slots stay empty; the rasterizer replaces them.
#include "gpu/gr_backend.h"

#include "gpu/gpu_state.h"
#include "gpu/gpu_vram_dirty.h"

#include <cstddef>
#include <vector>

namespace {

struct SwState {
    uint16_t *vram = nullptr;
    int texture_filter = 0;
    int semi_enabled = 0, semi_mode = 0;
    int set_mask = 0, check_mask = 0;
    uint32_t texture_window = 0;
    int mod_r = 128, mod_g = 128, mod_b = 128, mod_raw = 0;
    int area_x1 = 0, area_y1 = 0, area_x2 = 0, area_y2 = 0;
    int offset_x = 0, offset_y = 0;
};

SwState s_sw;

uint16_t &pixel(int x, int y)
{
    return s_sw.vram[(y & (GPU_VRAM_HEIGHT - 1)) * GPU_VRAM_WIDTH + (x & (GPU_VRAM_WIDTH - 1))];
}

// A masked write: pixels with bit 15 set survive while the check is on.
void write_masked(int x, int y, uint16_t value)
{
    uint16_t &p = pixel(x, y);
    if (s_sw.check_mask && (p & 0x8000u))
        return;
    p = s_sw.set_mask ? static_cast<uint16_t>(value | 0x8000u) : value;
}

// ---- State ----
void sw_init(uint16_t *vram_pixels)
{
    s_sw = SwState{};
    s_sw.vram = vram_pixels;
}

void sw_set_scale(int) {}

int sw_scale()
{
    return 1;
}

void sw_set_texture_filter(int filter)
{
    s_sw.texture_filter = filter != 0;
}

int sw_texture_filter()
{
    return s_sw.texture_filter;
}

void sw_set_semi_transparency(int enabled, int mode)
{
    s_sw.semi_enabled = enabled;
    s_sw.semi_mode = mode & 3;
}

void sw_set_mask_bits(int set_on_draw, int check_before_draw)
{
    s_sw.set_mask = set_on_draw != 0;
    s_sw.check_mask = check_before_draw != 0;
}

void sw_set_texture_window(uint32_t word)
{
    s_sw.texture_window = word & 0xFFFFFu;
}

void sw_set_color_modulation(int r, int g, int b, int raw)
{
    s_sw.mod_r = r;
    s_sw.mod_g = g;
    s_sw.mod_b = b;
    s_sw.mod_raw = raw;
}

void sw_set_precise_triangle(int, int, int, int, int, int, int) {}
void sw_set_perspective_triangle(int, float, float, float) {}

void sw_set_draw_area(int x1, int y1, int x2, int y2)
{
    s_sw.area_x1 = x1;
    s_sw.area_y1 = y1;
    s_sw.area_x2 = x2;
    s_sw.area_y2 = y2;
}

void sw_get_draw_area(int *x1, int *y1, int *x2, int *y2)
{
    *x1 = s_sw.area_x1;
    *y1 = s_sw.area_y1;
    *x2 = s_sw.area_x2;
    *y2 = s_sw.area_y2;
}

void sw_set_draw_offset(int x, int y)
{
    s_sw.offset_x = x;
    s_sw.offset_y = y;
}

// ---- VRAM operations ----
// Fills wrap at the VRAM edges and ignore the mask bits.
void sw_fill_rect(int x, int y, int w, int h, uint16_t colour)
{
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col)
            pixel(x + col, y + row) = colour;
    gpu_vram_dirty_mark_rect(x, y, w, h);
}

// Reads the whole source first, so overlapping rectangles copy as if
// through a buffer; writes honour the mask bits.
void sw_copy_rect(int sx, int sy, int dx, int dy, int w, int h)
{
    if (w <= 0 || h <= 0)
        return;
    std::vector<uint16_t> source(static_cast<std::size_t>(w) * h);
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col)
            source[static_cast<std::size_t>(row) * w + col] = pixel(sx + col, sy + row);
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col)
            write_masked(dx + col, dy + row, source[static_cast<std::size_t>(row) * w + col]);
    gpu_vram_dirty_mark_rect(dx, dy, w, h);
}

void sw_vram_write(int x, int y, uint16_t value)
{
    pixel(x, y) = value;
    gpu_vram_dirty_mark_rect(x, y, 1, 1);
}

uint16_t sw_vram_read(int x, int y)
{
    return pixel(x, y);
}

void sw_vram_transfer_in(int x, int y, int w, int h, const uint16_t *src)
{
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col)
            pixel(x + col, y + row) = *src++;
    gpu_vram_dirty_mark_rect(x, y, w, h);
}

void sw_vram_transfer_out(int x, int y, int w, int h, uint16_t *dst)
{
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col)
            *dst++ = pixel(x + col, y + row);
}

// ---- Rasterizer slots: draw nothing until the rasterizer replaces them ----
void sw_draw_flat_triangle(int, int, int, int, int, int, uint16_t) {}
void sw_draw_gouraud_triangle(int, int, int, int, int, int, int, int, int) {}
void sw_draw_textured_triangle(int, int, int, int, int, int, int, int, int, int, int, int, uint16_t, uint16_t,
                               uint16_t)
{
}
void sw_draw_shaded_textured_triangle(int, int, int, int, int, int, int, int, int, int, int, int, int, int, int,
                                      uint16_t, uint16_t, uint16_t, int)
{
}
void sw_draw_flat_rect(int, int, int, int, uint16_t) {}
void sw_draw_textured_rect(int, int, int, int, int, int, uint16_t, uint16_t, uint16_t) {}
void sw_draw_textured_rect_scaled(int, int, int, int, int, int, int, int, uint16_t, uint16_t, uint16_t) {}
void sw_draw_line(int, int, int, int, uint16_t) {}
void sw_draw_shaded_line(int, int, int, int, int, int) {}

int sw_render_display(uint32_t *, int, int, int, int, int)
{
    return 0;
}

} // namespace

extern "C" const GrBackend SW_BACKEND = {
    "software",
    sw_init,
    sw_set_scale,
    sw_scale,
    sw_set_texture_filter,
    sw_texture_filter,
    sw_set_semi_transparency,
    sw_set_mask_bits,
    sw_set_texture_window,
    sw_set_color_modulation,
    sw_set_precise_triangle,
    sw_set_perspective_triangle,
    nullptr, // set_dither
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
    sw_render_display, // render_display_hires: the software backend has no internal scale
    sw_vram_write,
    sw_vram_read,
    sw_vram_transfer_in,
    sw_vram_transfer_out,
    sw_set_draw_area,
    sw_get_draw_area,
    sw_set_draw_offset,
    nullptr, // wide_configure: wide surfaces come with the rasterizer
    nullptr, // wide_set_view
    nullptr, // wide_set_target
    nullptr, // wide_disable_target
    nullptr, // wide_clear
    nullptr, // wide_clear_margins
    nullptr, // render_wide_display
    nullptr, // wide_dump_full
    nullptr, // set_depth_triangle
    nullptr, // hd_texture_note
    nullptr, // vram_upload_open
    nullptr, // wide_feedback_rect
};
