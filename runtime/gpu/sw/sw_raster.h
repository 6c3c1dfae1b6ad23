// The software rasterizer: the render-target record every draw pass
// addresses, and the entry points used outside the backend table (its
// module state is in sw_internal.h).
//
// Every draw lands in the 1x VRAM (the console's picture) and, at internal
// scales 2-4, also in a host-side copy of VRAM at that scale. Texels are
// always read from the 1x VRAM. Colours are interpolated and modulated in
// 8 bits per channel and cut to 5 when a pixel is written, dithered where
// the console dithers.
#pragma once
#include <stdint.h>

// One surface a draw pass writes into. Every pixel write requires
// 0 <= x < width, 0 <= y < height and the point inside the clip rectangle.
struct SwRasterTarget {
    uint16_t *pixels; // first pixel, rows of `width` pixels
    int32_t width, height;
    int32_t scale; // surface pixels per VRAM pixel
    int32_t clip_x1, clip_y1, clip_x2, clip_y2; // inclusive, surface pixels
    int32_t marks_dirty; // rows written are marked in the GPU's dirty-row bitmap
};

extern "C" {
// ---- Entry points outside the backend table ----
// Points the rasterizer at another VRAM copy; nothing is copied.
void sw_renderer_rebind_vram(uint16_t *vram);
// Faithful authority: the 1x VRAM as the console computes it (no bilinear
// filter, no precise vertices, no perspective). Returns the effective filter.
int sw_set_faithful_authority(int on);
int sw_faithful_authority(void);
// Triangles that arrived with valid perspective weights, faithful or not.
uint32_t sw_perspective_triangle_count(void);
// The player's dithering setting: 0 turns dithering off whatever GP0 E1
// asks; any other value lets E1 bit 9 decide.
void sw_set_dithering(int setting);
// Sharing of the wide surfaces' middle with the 4:3 picture (on by
// default): off, every primitive is drawn into all of the wide surface, as
// the picture sharing gives must be; turning it off settles every share.
void sw_wide_set_sharing(int on);

// ---- Slots (SW_BACKEND) ----
void sw_renderer_init(uint16_t *vram);
void sw_renderer_set_scale(int scale);
int sw_renderer_scale(void);

void sw_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour);
void sw_draw_gouraud_triangle(int x0, int y0, int c0, int x1, int y1, int c1, int x2, int y2, int c2);
void sw_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2,
                               int u2, int v2, uint16_t clut_x, uint16_t clut_y, uint16_t texpage);
void sw_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, int c0, int x1, int y1, int u1, int v1, int c1,
                                      int x2, int y2, int u2, int v2, int c2, uint16_t clut_x, uint16_t clut_y,
                                      uint16_t texpage, int raw);
void sw_draw_flat_rect(int x, int y, int w, int h, uint16_t colour);
void sw_draw_textured_rect(int x, int y, int w, int h, int u, int v, uint16_t clut_x, uint16_t clut_y,
                           uint16_t texpage);
void sw_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, uint16_t clut_x,
                                  uint16_t clut_y, uint16_t texpage);
void sw_draw_line(int x0, int y0, int x1, int y1, uint16_t colour);
void sw_draw_shaded_line(int x0, int y0, int c0, int x1, int y1, int c1);

int sw_render_display(uint32_t *out, int stride, int x, int y, int w, int h);
int sw_render_display_hires(uint32_t *out, int stride, int x, int y, int w, int h);

void sw_wide_configure(int width, int offset);
void sw_wide_set_view(int enabled, int shift, int pad_left, int pad_right);
void sw_wide_set_target(int base);
void sw_wide_disable_target(void);
void sw_wide_clear(int base, int y, int h, uint16_t colour);
void sw_wide_clear_margins(int base, int y, int h, uint16_t colour, int sides);
int sw_render_wide_display(uint32_t *out, int stride, int base, int y, int h);
int sw_wide_dump_full(uint32_t *out, int capacity, int *width, int *height, int base);
void sw_wide_feedback_rect(int src_base, int sx, int sy, int dx, int dy, int w, int h, int r, int g, int b, int raw,
                           int semi_mode);

// ---- Pixel rules (sw_pixel.cpp) ----
// Texel at integer page coordinates 0-255, texture window applied.
uint16_t sw_texel_fetch(int u, int v, uint16_t texpage, uint16_t clut_x, uint16_t clut_y);
// Filtered texel at float page coordinates (callers add the bias); 0 when
// the texel under the sample point is transparent.
uint16_t sw_texel_fetch_bilinear(float u, float v, uint16_t texpage, uint16_t clut_x, uint16_t clut_y);
uint16_t sw_blend_pixels(uint16_t background, uint16_t foreground, int mode);
// One textured pixel with the caller's 8-bit modulation colour (128 leaves
// the texel) and raw flag; never dithered.
void sw_put_textured(const SwRasterTarget *target, int x, int y, uint16_t texel, int mod_r, int mod_g, int mod_b,
                     int raw);
// UV limits of the bilinear clamp from a triangle's 1x vertices.
void sw_tri_uv_limits(const int xs[3], const int ys[3], const int us[3], const int vs[3]);
// UV limits from a rectangle's texture range per axis (end exclusive when past the start).
void sw_rect_uv_limits(int u_a, int u_b, int v_a, int v_b);
}

// ---- Draw passes (sw_backend.cpp) ----
// The 1x VRAM clipped to the drawing area.
SwRasterTarget sw_vram_target(void);
// The internal-resolution surface with the drawing area scaled; false when
// there is none.
bool sw_hr_target(SwRasterTarget *out);
// The current native-wide surface: its columns clipped to the view's pads
// (not to the drawing area), its rows to the drawing area's, scaled; *shift
// is the X shift O (VRAM columns) of every primitive into it. False when
// there is no current target.
bool sw_wide_target(SwRasterTarget *out, int *shift);
// The backdrop stretch of the wide pass for the primitive being drawn,
// asked of the widescreen layer once per primitive: X becomes
// (X - centre) * factor + centre before the shift. False when the
// primitive is not stretched or the margins leave no 4:3 picture.
struct SwWideStretch {
    float factor, centre;
};
bool sw_wide_backdrop_stretch(SwWideStretch *out);
// Rounded half away from zero.
int sw_wide_stretch_x(const SwWideStretch &s, int x);

// ---- The wide surfaces' shared middle (sw_wide_share.cpp) ----
// A wide surface's middle columns are the 4:3 picture while every
// primitive drawn into the surface is drawn there as into the 4:3 picture,
// only shifted: the wide pass then leaves them out, and they are copied
// from the 4:3 picture (the share is settled) before anything would make
// the two differ or reads the surface.

// What a primitive's VRAM pass may write, in VRAM pixels [x0, x1) x
// [y0, y1) inside the drawing area, and how its wide pass relates to it.
struct SwPrimitiveWrites {
    int x0, y0, x1, y1;
    bool twin;    // the wide pass draws what the VRAM-side pass draws, shifted
    bool dithers; // its colours follow the dither matrix of the target's columns
};
// A primitive whose VRAM pass stays inside [x0, x1) x [y0, y1): that box
// inside the drawing area, a twin that does not dither.
SwPrimitiveWrites sw_primitive_writes(int64_t x0, int64_t y0, int64_t x1, int64_t y1);
// The pixels of the current wide surface its wide pass leaves out; empty
// when x0 >= x1.
struct SwWideCut {
    int32_t x0, x1, y0, y1;
};
// Before a primitive's passes: settles every share its passes would break,
// and returns the current target's share when the primitive keeps it.
SwWideCut sw_wide_begin_primitive(const SwPrimitiveWrites &p);
// The target without the cut: up to four targets whose clips together
// cover the target's clip but the cut, those of them that meet the
// primitive's box [x0, x1) x [y0, y1) (target pixels); returns their number.
int sw_wide_pieces(const SwRasterTarget &t, const SwWideCut &cut, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
                   SwRasterTarget out[4]);
// VRAM pixels [x, x + w) x [y, y + h), wrapping at its edges, are about to
// change other than by a draw: settles the shares above them.
void sw_wide_vram_changing(int x, int y, int w, int h);
// VRAM is about to change where this rasterizer does not see it.
void sw_wide_settle_all(void);
// The surface is about to be read, or written other than by a wide pass,
// in its pixels [x0, x1) x [y0, y1): settles its share when they meet it.
void sw_wide_touch(const uint16_t *surf, int64_t x0, int64_t x1, int64_t y0, int64_t y1);
void sw_wide_settle(const uint16_t *surf);
// Rows [first, end) of the surface of `base` were just cleared to
// `colour`: where the mirror holds that colour in the 4:3 columns, they
// become (or extend) its share.
void sw_wide_share_cleared(const uint16_t *surf, int base, int64_t first, int64_t end, uint16_t colour);
