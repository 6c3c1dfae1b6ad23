// Before a primitive reaches the backend: size rejection, the draw-area
// test (widened for native-wide targets), and the per-triangle extras that
// GP0 words cannot carry (precise positions, depth, perspective weights,
// the projective path). Everything reads the current command from
// gp0_cmd_buf and gp0_cmd_source_addr.
#pragma once
#include <stdint.h>

extern "C" {
// 1 when the triangle (a, 1, b) of the raw vertices is too large to draw.
int gpu_triangle_rejected(const int *xs, const int *ys, int a, int b);
// 1 when the box of the first n final vertices misses the wide clip span.
int draw_area_out_bbox(const int *xs, const int *ys, int n);
// 1 when the final rectangle [x, x + w) x [y, y + h) misses the span.
int gp0_rect_out_of_span(int x, int y, int w, int h);
// 1 when the final point lies outside the span.
int gp0_point_out_of_span(int x, int y);
// Extra columns on each side of a native-wide draw area, else 0.
int draw_area_wide_x_margin(void);
// A local viewport with a positive width is in force, the display has a
// positive height and the draw area overlaps the viewport: 1 with its X.
int gp0_local_viewport_target(int *vx);
// The local viewport's width, else the display width, else 320.
int gp0_screen_width(void);
// The horizontal range [*left, *right] a primitive may draw into.
void gp0_wide_clip_span(int *left, int *right);

// i0..i2: indices in gp0_cmd_buf of the triangle's vertex words; xs, ys
// its three final coordinates. Leaves the backend's precise, perspective
// and depth state defined for the next triangle.
void prepare_precise_triangle(int i0, int i1, int i2, const int *xs, const int *ys);
void prepare_texture_triangle(int i0, int i1, int i2);
// 1 when it drew the current textured polygon itself.
int native_wide_projective_draw(void);

// Raw X extent of the current primitive.
void prim_sx_extent(uint32_t opcode, int *min_x, int *max_x);
// After every draw-area change: which halves of the display were drawn.
void split_trace_note_draw_area(void);
}
