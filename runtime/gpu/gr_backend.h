/*
 * The renderer backend table: the only seam between the emulated GPU and a
 * renderer. A name, then 44 operations in a fixed slot order that every
 * table keeps. Slots 9-11 and 32-43 may be null; the gr_* layer then does
 * nothing and answers 0. Every other slot is required.
 *
 * Coordinates are VRAM pixels (x 0-1023, y 0-511) as signed ints, with the
 * drawing offset already added; primitives may reach outside VRAM and the
 * drawing area, and backends clip. c15 colours are VRAM pixels without the
 * mask bit; c24 colours are 0x00BBGGRR words. texpage is the 9-bit page
 * attribute of the GP0 command, clut_x the palette X in pixels and clut_y
 * its line. ARGB output is 0xAARRGGBB per pixel.
 */
#ifndef GPU_GR_BACKEND_H
#define GPU_GR_BACKEND_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define GR_BACKEND_SLOT_COUNT 44

typedef struct GrBackend {
    const char *name; /* "software" or "opengl" */

    /* 0-8: lifetime, scale, filtering and draw state */
    void (*init)(uint16_t *vram);
    void (*set_scale)(int scale);
    int (*scale)(void);
    void (*set_texture_filter)(int filter);
    int (*texture_filter)(void);
    void (*set_semi_transparency)(int enabled, int mode);
    void (*set_mask_bits)(int set_on_draw, int check_before_draw);
    void (*set_texture_window)(uint32_t word);
    void (*set_color_modulation)(int r, int g, int b, int raw);

    /* 9-11: optional per-triangle extras (positions in 16.16) and dither */
    void (*set_precise_triangle)(int valid, int x0, int y0, int x1, int y1, int x2, int y2);
    void (*set_perspective_triangle)(int valid, float q0, float q1, float q2);
    void (*set_dither)(int on);

    /* 12-22: VRAM fills and copies, primitives */
    void (*fill_rect)(int x, int y, int w, int h, uint16_t colour);
    void (*copy_rect)(int sx, int sy, int dx, int dy, int w, int h);
    void (*draw_flat_triangle)(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour);
    void (*draw_gouraud_triangle)(int x0, int y0, int c0, int x1, int y1, int c1, int x2, int y2, int c2);
    void (*draw_textured_triangle)(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2,
                                   int u2, int v2, uint16_t clut_x, uint16_t clut_y, uint16_t texpage);
    void (*draw_shaded_textured_triangle)(int x0, int y0, int u0, int v0, int c0, int x1, int y1, int u1, int v1,
                                          int c1, int x2, int y2, int u2, int v2, int c2, uint16_t clut_x,
                                          uint16_t clut_y, uint16_t texpage, int raw);
    void (*draw_flat_rect)(int x, int y, int w, int h, uint16_t colour);
    void (*draw_textured_rect)(int x, int y, int w, int h, int u, int v, uint16_t clut_x, uint16_t clut_y,
                               uint16_t texpage);
    void (*draw_textured_rect_scaled)(int x, int y, int w, int h, int u0, int v0, int u1, int v1,
                                      uint16_t clut_x, uint16_t clut_y, uint16_t texpage);
    void (*draw_line)(int x0, int y0, int x1, int y1, uint16_t colour);
    void (*draw_shaded_line)(int x0, int y0, int c0, int x1, int y1, int c1);

    /* 23-31: display output, VRAM access, drawing area and offset */
    int (*render_display)(uint32_t *out, int stride, int x, int y, int w, int h);
    int (*render_display_hires)(uint32_t *out, int stride, int x, int y, int w, int h);
    void (*vram_write)(int x, int y, uint16_t value);
    uint16_t (*vram_read)(int x, int y);
    void (*vram_transfer_in)(int x, int y, int w, int h, const uint16_t *src);
    void (*vram_transfer_out)(int x, int y, int w, int h, uint16_t *dst);
    void (*set_draw_area)(int x1, int y1, int x2, int y2);
    void (*get_draw_area)(int *x1, int *y1, int *x2, int *y2);
    void (*set_draw_offset)(int x, int y);

    /* 32-43: optional wide surfaces, depth, replacement notes, uploads */
    void (*wide_configure)(int width, int offset);
    void (*wide_set_view)(int enabled, int shift, int pad_left, int pad_right);
    void (*wide_set_target)(int base);
    void (*wide_disable_target)(void);
    void (*wide_clear)(int base, int y, int h, uint16_t colour);
    void (*wide_clear_margins)(int base, int y, int h, uint16_t colour, int sides);
    int (*render_wide_display)(uint32_t *out, int stride, int base, int y, int h);
    int (*wide_dump_full)(uint32_t *out, int capacity, int *width, int *height, int base);
    void (*set_depth_triangle)(int valid, float z0, float z1, float z2);
    void (*hd_texture_note)(int kind, int a, int b, int c, int d, int e, int f);
    void (*vram_upload_open)(int open);
    void (*wide_feedback_rect)(int src_base, int sx, int sy, int dx, int dy, int w, int h, int r, int g, int b,
                               int raw, int semi_mode);
} GrBackend;

/* The texture rectangle handed to the replacement dump hook, inclusive. */
typedef struct GpuHdUvRect {
    int32_t u_min, v_min, u_max, v_max;
} GpuHdUvRect;

/* The software rasterizer's table; active from program start. */
extern const GrBackend SW_BACKEND;

#ifdef __cplusplus
}
#endif

#endif /* GPU_GR_BACKEND_H */
