// The OpenGL backend's primitives as batch vertices: untextured triangles,
// rectangles and lines, textured triangles and rectangles with the texel
// limits that reproduce the console's sampling at edges, and triangles
// projected by the host. Nothing outside the render unit includes this
// except its tests.
#pragma once
#include <cstdint>

// ---- Attribute planes ----

// The values at the three integer vertices of the plane the console steps
// an attribute over (gradients of 12 fractional bits truncated toward zero,
// based at the first vertex, plus one half for rounding): interpolating
// them linearly and taking the floor gives the console's value at every
// pixel. A triangle without area gives a + 0.5 at every vertex.
void gl_console_plane(const int xs[3], const int ys[3], const int a[3], float out[3]);

// The colours (0x00BBGGRR) of a triangle's vertices as attributes, rgb[vertex]
// [channel]: each vertex's own colour when `own` (the colours are exact per
// vertex), else the console's plane through them.
void gl_vertex_colours(const int xs[3], const int ys[3], const uint32_t colours[3], int own, float rgb[3][3]);

// An 8-bit colour channel as a vertex attribute (the programs floor c * 255).
inline float gl_colour_attr(uint32_t colour, int shift)
{
    return (static_cast<float>((colour >> shift) & 0xFFu) + 0.5f) / 255.0f;
}

// ---- Untextured ----

// The six corners (two triangles) of a line drawn as a quad one pixel wide
// around its integer endpoints (pixels sample their top-left corner), both
// endpoints included; even entries take colour 0, odd ones colour 1, the
// colours extended to the quad's ends.
void gl_line_quad(int x0, int y0, int x1, int y1, float out[6][2]);

// One untextured primitive into the flat batch: 3 vertices (a triangle) or
// 2 (a line). Colours are 0x00BBGGRR, 8 bits per channel; semi -1 is
// opaque, else the blend mode; shaded marks a Gouraud-shaded primitive.
void gpu_geometry(int count, const int xs[3], const int ys[3], const uint32_t colours[3], int semi, int shaded);

// ---- Textured ----

// Inclusive texel limits per axis (index 0 u, 1 v) and the one-texel shift
// of the coordinates on an axis whose texture runs backwards.
struct GlTexLimits {
    int lo[2], hi[2];
    int shift[2];
};

// Limits of a triangle from its integer vertices and texel coordinates; with
// perspective weights the plain extent and no shift.
GlTexLimits gl_tex_triangle_limits(const int xs[3], const int ys[3], const int us[3], const int vs[3], int perspective);
// Limits of a rectangle stretching texel a to texel b per axis.
GlTexLimits gl_tex_rect_limits(int u0, int v0, int u1, int v1);

// One textured triangle into the textured batch. Colours are 0x00BBGGRR;
// limits (lo u, lo v, hi u, hi v) given for rectangles and projected
// triangles, null to compute them; rect marks a rectangle's half.
void gpu_textured_triangle(const int xs[3], const int ys[3], const int us[3], const int vs[3],
                           const uint32_t colours[3], int page, int clut_x, int clut_y, int raw, int semi,
                           const int *limits, int rect);
// A rectangle as two triangles stretching texels (u0, v0)-(u1, v1) over it.
void gpu_textured_rect(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int clut_x, int clut_y, int page,
                       int semi);

// ---- Projected triangles ----

// A vertex in homogeneous VRAM coordinates: x, y, w, u, v, r, g, b.
struct GlHomVertex {
    double c[8];
};

// Clips a polygon against w >= 1 and the planes x >= l w, x <= r w,
// y >= t w, y <= b w, in that order (Sutherland-Hodgman, all components
// interpolated). Returns the vertex count left (at most 9).
int gl_clip_homogeneous(const GlHomVertex in[3], double l, double r, double t, double b, GlHomVertex out[9]);

// ---- HD replacement cache ----

// The byte budget of the GPU cache of HD replacement textures for a
// PSX_HD_GL_CACHE_MIB value (negative: unset): 64 to 16,384 MiB, 2 GiB
// when unset.
uint64_t hd_gl_cache_budget_from(int64_t mib);
// The budget from PSX_HD_GL_CACHE_MIB, read once.
uint64_t hd_gl_cache_budget(void);
