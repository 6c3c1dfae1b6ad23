// The software rasterizer's module state, shared by the sw_*.cpp files:
// what the backend's slots set, the next triangle's extras, the
// internal-resolution surface, and its one counter. Nothing outside the
// rasterizer includes this except its tests.
#pragma once
#include "sw_raster.h"
#include "gpu/gpu_state.h"

#include <stdint.h>

// What the state-setting slots set; sw_renderer_init puts it back.
struct SwDrawState {
    int32_t clip_x1, clip_y1, clip_x2, clip_y2; // drawing area, inclusive
    int32_t semi_enabled, semi_mode;
    int32_t mask_set_bit, mask_check_bit;
    int32_t tw_mask_x, tw_mask_y, tw_off_x, tw_off_y; // units of 8 texels
    int32_t mod_r, mod_g, mod_b;                      // the command's 8-bit colour, 128 neutral
    int32_t raw_texture;
    int32_t texture_filter_req, texture_filter;
    int32_t dither; // GP0 E1 bit 9
};

// The palette cache of 4-bit and 8-bit texturing: loaded from VRAM before
// a primitive draws when it is invalid, when the primitive's palette
// position differs, or when an 8-bit primitive follows a 4-bit load. Fills
// and drawing leave it alone; transfers into VRAM, copies and an upload
// closed without its commit invalidate it.
struct SwClutCache {
    int32_t valid;
    int32_t x, y;    // palette position of the load
    int32_t entries; // 16 or 256 loaded
    uint16_t colour[256];
};

// Extras of the next triangle; precise and perspective are cleared after
// every triangle and by sw_renderer_init.
struct SwTriangleExtras {
    int32_t precise_valid;
    int32_t precise_x16[3], precise_y16[3];
    int32_t perspective_valid;
    float perspective_q[3];
    int32_t uv_lim[4]; // u_min, v_min, u_max, v_max
};

// The internal-resolution surface: null at scale 1.
struct SwSurface {
    int32_t scale; // 1-4
    uint16_t *pixels;
    int32_t width, height;
};

// The native-wide surfaces: up to four pictures, one per display buffer
// (found by the buffer's VRAM X, its base), each (width x scale) x (512 x
// scale) pixels in VRAM layout. VRAM pixel (x, y) of the buffer with base
// k lands at column x - k + offset + view shift, row y, times the scale.
constexpr int kSwWideSurfaces = 4;

// The part of a wide surface that is the 4:3 picture: columns [x0, x1) of
// rows [y0, y1) (surface pixels) hold what the mirror holds at column
// x - shift, the mirror being the surface the 4:3 picture is drawn into at
// the wide scale (VRAM at scale 1, the internal-resolution surface above).
// The surface's own pixels there are stale until the share is settled by a
// copy from the mirror.
struct SwWideShare {
    int32_t on;
    int32_t x0, x1, y0, y1;
    int32_t shift;
};

struct SwWide {
    int32_t width;  // columns of the wide picture; 0: native-wide off
    int32_t offset; // extra columns on each side of the 4:3 picture
    int32_t view_enabled, view_shift, pad_left, pad_right;
    uint16_t *surf[kSwWideSurfaces];
    int32_t base[kSwWideSurfaces]; // -1 when the slot is free
    uint16_t *cur;                 // the current target, null: no wide pass
    int32_t cur_base;
    SwWideShare share[kSwWideSurfaces];
    int32_t unshared; // surfaces never share their middle (every pixel drawn)
};

struct SwState {
    uint16_t *vram; // 1024 x 512, lent by the GPU
    SwDrawState draw;
    int32_t faithful_authority;
    SwTriangleExtras tri;
    SwSurface hr;
    SwClutCache clut;
    SwWide wide;
    int32_t dithering; // the player's setting: 0 turns dithering off whatever E1 says
    int32_t avx2;      // the span loops take their AVX2 forms (set from the CPU by sw_renderer_init)
};

// Triangles that arrived with valid perspective weights, faithful or not.
struct SwStats {
    uint32_t perspective_triangles;
};

// The whole drawing area, no blending, no mask bits, no texture window,
// neutral modulation, no filter, no dithering.
constexpr SwDrawState sw_draw_power_on_state()
{
    SwDrawState d{};
    d.clip_x2 = GPU_VRAM_WIDTH - 1;
    d.clip_y2 = GPU_VRAM_HEIGHT - 1;
    d.mod_r = d.mod_g = d.mod_b = 128;
    return d;
}

// No VRAM lent yet, scale 1 without a surface, the whole page as UV limits.
constexpr SwState sw_power_on_state()
{
    SwState s{};
    s.draw = sw_draw_power_on_state();
    s.tri.uv_lim[2] = 255;
    s.tri.uv_lim[3] = 255;
    s.hr.scale = 1;
    s.hr.width = GPU_VRAM_WIDTH;
    s.hr.height = GPU_VRAM_HEIGHT;
    for (int32_t &b : s.wide.base)
        b = -1;
    s.dithering = 1;
    return s;
}

// Frees every wide surface and forgets their bases and the current target;
// the width and offset stay (a scale change calls it).
void sw_wide_free_surfaces(void);

extern SwState g_sw;
extern SwStats g_sw_stats;

// Columns of a wide surface at the current scale.
inline int64_t sw_wide_columns()
{
    return int64_t(g_sw.wide.width) * g_sw.hr.scale;
}
