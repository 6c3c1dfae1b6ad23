// The OpenGL backend's drawing environment, as the GP0 environment commands
// set it through the backend table, and the one-shot extras of the next
// triangle. Fields carry the renderer's state names without "s_". Nothing
// outside the render unit includes this except its tests.
#pragma once
#include "gl_api.h"

#include <cstdint>

struct GlBackendState {
    uint16_t *vram = nullptr; // the CPU copy the backend works on
    int tex_filter = 0;       // 0 nearest, 1 bilinear, 2 stable, 3 edge-directed
    int semi_en = 0, semi_mode = 0;
    int dither_bit = 0;
    int mask_set = 0, mask_check = 0;
    int tw_mask_x = 0, tw_mask_y = 0, tw_off_x = 0, tw_off_y = 0; // units of 8 texels
    int mod_r = 128, mod_g = 128, mod_b = 128, mod_raw = 0;

    // One-shot extras of the next triangle.
    int pc_valid = 0;
    float pc_x[3] = {}, pc_y[3] = {};
    int pq_valid = 0;
    float pq[3] = {};
    int pz_valid = 0;
    float pz[3] = {};
    int projected_uv_valid = 0;

    // Drawing area (inclusive) and offset.
    int area_x1 = 0, area_y1 = 0, area_x2 = 1023, area_y2 = 511;
    int off_x = 0, off_y = 0;

    // PGXP depth bookkeeping the drawing-area changes and fills update.
    int depth_used = 0;
    int depth_need_clear = 0;
    int depth_need_reason = 0;

    // Once-only messages of refused scratch growth.
    int scratch_logged = 0;

    // A CPU-to-VRAM image write is open: its pixels come with its commit.
    int image_write_open = 0;
};

extern GlBackendState g_glb;

// A growable RGBA8 scratch texture: success when it covers need_w x
// need_h, growing it when allowed by the surface limit.
bool stage_tex_grow(GLuint tex, int *w, int *h, int need_w, int need_h, const char *label, int *logged);

// A 5-bit colour channel in the surfaces' basis: k * 8 / 255 with
// accurate blending, else k / 31.
float gl_colour_channel(int c);

// One native-wide surface; the read-backs look in the first slot whose
// framebuffer exists and whose base column matches.
struct GlWideSlot {
    GLuint fbo = 0;      // 0: the slot is free
    int base = -1;       // the display buffer's first VRAM column
    GLuint tex = 0;      // the surface's colour texture
    int alloc_scale = 0; // the scale it was allocated at; 0: the output scale
    GLuint rb = 0;       // depth-stencil renderbuffer
    int dyn_y0 = 0, dyn_y1 = 0; // rows presented from it, for scale steps
    // Stale-stencil rectangle in wide-local native pixels, x1 and y1
    // exclusive; empty when x0 >= x1 or y0 >= y1.
    int wst_x0 = 0, wst_y0 = 0, wst_x1 = 0, wst_y1 = 0;
};
constexpr int kGlWideSlots = 4;
extern int g_wide_w; // width of the native-wide surfaces in VRAM pixels; 0: none
extern GlWideSlot g_wide_slots[kGlWideSlots];

extern "C" {
// ---- Slots of GL_BACKEND (the executor of a render thread calls them too) ----
void glb_init(uint16_t *vram);
void glb_set_scale(int scale);
int glb_scale(void);
void glb_set_texture_filter(int mode);
int glb_texture_filter(void);
void glb_set_semi_transparency(int enable, int mode);
void glb_set_dither(int on);
void glb_set_mask_bits(int set, int check);
void glb_set_texture_window(uint32_t word);
void glb_set_color_modulation(int r, int g, int b, int raw);
void glb_set_precise_triangle(int valid, int x0, int y0, int x1, int y1, int x2, int y2);
void glb_set_perspective_triangle(int valid, float w0, float w1, float w2);
void glb_set_depth_triangle(int valid, float z0, float z1, float z2);
void glb_set_draw_area(int x1, int y1, int x2, int y2);
void glb_get_draw_area(int *x1, int *y1, int *x2, int *y2);
void glb_set_draw_offset(int x, int y);
void glb_fill_rect(int x, int y, int w, int h, uint16_t colour15);
void glb_copy_rect(int sx, int sy, int dx, int dy, int w, int h);
void glb_vram_write(int x, int y, uint16_t pixel);
void glb_vram_transfer_in(int x, int y, int w, int h, const uint16_t *src);
uint16_t glb_vram_read(int x, int y);
void glb_vram_transfer_out(int x, int y, int w, int h, uint16_t *dst);
int glb_render_display(uint32_t *out, int stride, int x, int y, int w, int h);
int glb_render_display_hires(uint32_t *out, int stride, int x, int y, int w, int h);

// Native-wide read-backs (ARGB rows); pixel counts, 0 without a surface.
int glb_render_wide_display(uint32_t *out, int stride_bytes, int base, int y, int h);
int glb_wide_dump_full(uint32_t *out, int max_pixels, int *out_w, int *out_h, int base);
}
