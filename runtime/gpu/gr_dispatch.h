// The gr_* layer: plain functions that forward to the active GrBackend and
// keep the texture-replacement session told about every VRAM change.
#pragma once
#include "gr_backend.h"

#include <stdint.h>

extern "C" {
// Backend numbers.
enum { GR_SOFTWARE = 0, GR_OPENGL = 1, GR_VULKAN = 2 };

// ---- Choice and lifetime ----
// A renderer's table, or null while it cannot draw.
typedef const GrBackend *(*GrBackendProvider)(void);
// Registers the provider of backend 1 (OpenGL) or 2 (Vulkan); start-up does
// this for the renderers the program carries, null forgets one.
void gr_register_provider(int n, GrBackendProvider provider);
// 1 OpenGL, 2 Vulkan; a backend without a provider or table falls back to
// software with a message. Any other number selects software silently.
void gr_set_backend(int n);
int gr_backend(void);
// Re-reads the OpenGL provider while OpenGL is chosen (render thread start
// and stop swap between its direct and recording tables).
void gr_refresh_backend(void);
// Makes `table` active as backend number `effective`; null restores the
// software table. Tests drive recording tables through it.
void gr_install(const GrBackend *table, int effective);
const GrBackend *gr_active_table(void);
void gr_init(uint16_t *vram);
// Whether the backend draws native-wide surfaces and reads them out; without
// them a native-wide frame is drawn and presented at 4:3.
int gr_wide_supported(void);

// ---- Plain forwards ----
void gr_set_scale(int scale);
int gr_scale(void);
void gr_set_texture_filter(int filter);
int gr_texture_filter(void);
void gr_set_mask_bits(int set_on_draw, int check_before_draw);
void gr_set_color_modulation(int r, int g, int b, int raw);
int gr_render_display(uint32_t *out, int stride, int x, int y, int w, int h);
int gr_render_display_hires(uint32_t *out, int stride, int x, int y, int w, int h);
uint16_t gr_vram_read(int x, int y);
void gr_vram_transfer_out(int x, int y, int w, int h, uint16_t *dst);
void gr_set_draw_area(int x1, int y1, int x2, int y2);
void gr_get_draw_area(int *x1, int *y1, int *x2, int *y2);
void gr_set_draw_offset(int x, int y);
void gr_set_precise_triangle(int valid, int x0, int y0, int x1, int y1, int x2, int y2);
void gr_set_dither(int on);
void gr_set_depth_triangle(int valid, float z0, float z1, float z2);
void gr_wide_configure(int width, int offset);
void gr_wide_set_view(int enabled, int shift, int pad_left, int pad_right);
void gr_wide_set_target(int base);
void gr_wide_disable_target(void);
void gr_wide_clear(int base, int y, int h, uint16_t colour);
void gr_wide_clear_margins(int base, int y, int h, uint16_t colour, int sides);
void gr_wide_feedback_rect(int src_base, int sx, int sy, int dx, int dy, int w, int h, int r, int g, int b, int raw,
                           int semi_mode);
int gr_render_wide_display(uint32_t *out, int stride, int base, int y, int h);
int gr_wide_dump_full(uint32_t *out, int capacity, int *width, int *height, int base);

// ---- Forwards that remember state ----
void gr_set_semi_transparency(int enabled, int mode);
void gr_set_texture_window(uint32_t word);
void gr_set_perspective_triangle(int valid, float q0, float q1, float q2);

// ---- Drawing ----
void gr_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour);
void gr_draw_gouraud_triangle(int x0, int y0, int c0, int x1, int y1, int c1, int x2, int y2, int c2);
void gr_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2, int u2,
                               int v2, uint16_t clut_x, uint16_t clut_y, uint16_t texpage);
void gr_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, int c0, int x1, int y1, int u1, int v1, int c1,
                                      int x2, int y2, int u2, int v2, int c2, uint16_t clut_x, uint16_t clut_y,
                                      uint16_t texpage, int raw);
void gr_draw_flat_rect(int x, int y, int w, int h, uint16_t colour);
void gr_draw_textured_rect(int x, int y, int w, int h, int u, int v, uint16_t clut_x, uint16_t clut_y,
                           uint16_t texpage);
void gr_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, uint16_t clut_x,
                                  uint16_t clut_y, uint16_t texpage);
void gr_draw_line(int x0, int y0, int x1, int y1, uint16_t colour);
void gr_draw_shaded_line(int x0, int y0, int c0, int x1, int y1, int c1);

// ---- VRAM changes ----
void gr_fill_rect(int x, int y, int w, int h, uint16_t colour);
void gr_copy_rect(int sx, int sy, int dx, int dy, int w, int h);
void gr_vram_upload_begin(int x, int y, int w, int h);
void gr_vram_upload_commit(int x, int y, int w, int h, const uint16_t *src);
void gr_vram_transfer_in(int x, int y, int w, int h, const uint16_t *src);
void gr_vram_upload_set_open(int open);
// GP0(01h): the palette cache is reloaded before the next palette-textured
// primitive.
void gr_clear_texture_cache(void);
void gr_vram_write(int x, int y, uint16_t value);
// Hands a texture-replacement note (kind 0 invalidate x, y, w, h; 1 track
// upload; 2 begin upload; 3 begin copy dx, dy, w, h, sx, sy; 4 end copy)
// to the session: what the table's hd_texture_note slot does when it runs
// the note, on the thread that owns the renderer.
void gr_hd_note_run(int kind, int a, int b, int c, int d, int e, int f);

// ---- Texture extent of a draw (shared with the rasterizer's clamp) ----
// One axis of a triangle: c0..c2 the texel coordinates at the vertices,
// (x, y) the vertex positions; perspective says the weights are valid.
void gr_uv_extent_triangle(int c0, int c1, int c2, const int x[3], const int y[3], int perspective, int *lo,
                           int *hi);
// One axis of a rectangle from start a to end b (exclusive when b > a).
void gr_uv_extent_rect(int a, int b, int *lo, int *hi);
}
