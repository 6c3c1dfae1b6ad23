// Untextured primitives as flat-batch vertices: flat and Gouraud-shaded
// triangles, and lines as quads one pixel wide that include both endpoints,
// as the console draws them.
#include "gl_prims.h"

#include "gl_backend_state.h"
#include "gl_batch.h"
#include "gl_coherence.h"
#include "gl_internal.h"
#include "gl_pgxp_depth.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Turns untextured primitives into vertices for the flat batch. gpu_geometry first flushes the
// other pending work so that drawing order holds, then builds an attribute word and hands over to
// append_line or append_triangle, both of which end in gl_flat_append. Triangles may use precise
// positions and depth from g_glb, and then also carry depth in the attribute word; lines use the
// integer coordinates alone.
constexpr float kDitherCode = 131072.0f;
constexpr float kPerspectiveCode = 65536.0f;

GlFlatVertex flat_vertex(float x, float y, const float rgb[3], float a)
{
    return {x, y, rgb[0], rgb[1], rgb[2], a};
}

void colour_attrs(uint32_t c, float out[3])
{
    for (int k = 0; k < 3; ++k)
        out[k] = gl_colour_attr(c, 8 * k);
}

// The packed attribute word without depth: the mask bit and the dither code.
float attribute_word(int shaded)
{
    // The mask bit is the lowest bit and everything else is doubled to sit above it: SZ in 16
    // bits, then the perspective code, then the dither code. With all three set and an SZ of 1000
    // the word is 1 + 2 * (131072 + 65536 + 1000) = 395217. The largest value stays below 2^24, so
    // a float holds it exactly.
    const GlBackendState &b = g_glb;
    const bool dither = shaded && b.dither_bit && g_glr.settings.dither_mode != 0;
    return static_cast<float>(b.mask_set) + 2.0f * (dither ? kDitherCode : 0.0f);
}

// The colours at the quad's ends, half a pixel beyond the endpoints along
// the major axis, so that each endpoint gets its own colour.
void line_end_colours(const int xs[3], const int ys[3], const uint32_t colours[3], float ca[3], float cb[3])
{
    colour_attrs(colours[0], ca);
    colour_attrs(colours[1], cb);
    const int k = std::max(std::abs(xs[1] - xs[0]), std::abs(ys[1] - ys[0]));
    if (k == 0)
        return;
    const float f = 0.5f / static_cast<float>(k);
    for (int i = 0; i < 3; ++i) {
        const float d = cb[i] - ca[i];
        ca[i] -= d * f;
        cb[i] += d * f;
    }
}

void append_line(const int xs[3], const int ys[3], const uint32_t colours[3], int semi, float a)
{
    float q[6][2];
    gl_line_quad(xs[0], ys[0], xs[1], ys[1], q);
    float ends[2][3];
    line_end_colours(xs, ys, colours, ends[0], ends[1]);
    GlFlatVertex v[6];
    // The quad's even corners lie at the line's start and its odd ones at the end, so the low bit
    // picks the colour; this depends on the corner order in gl_line_quad.
    for (int i = 0; i < 6; ++i)
        v[i] = flat_vertex(q[i][0], q[i][1], ends[i & 1], a);
    gl_flat_append(GlFlatKeys{0, semi, g_glb.mask_set, 0, 0, 0}, v, 6);
}

// A depth triangle's vertices carry their SZ in the attribute word, and
// grow outward by the seam width when seams are on.
void with_precise_depth(GlFlatVertex v[3], const float sz[3])
{
    const float persp = g_pgxp.cpersp ? kPerspectiveCode : 0.0f;
    for (int i = 0; i < 3; ++i)
        v[i].a += 2.0f * (std::floor(std::fmin(sz[i], 65535.0f)) + persp);
    const float d = pgxp_seam_distance(g_pgxp.seam, g_glr.out_scale);
    float x[3] = {v[0].x, v[1].x, v[2].x}, y[3] = {v[0].y, v[1].y, v[2].y}, w[9];
    if (!seam_expand(x, y, d, w))
        return;
    const float inv_sz[3] = {1.0f / sz[0], 1.0f / sz[1], 1.0f / sz[2]};
    // Works out the colours again at the moved corners, weighted by 1/SZ in perspective mode. The
    // stride of 6 is the number of floats in GlFlatVertex and has to follow its layout. The
    // attribute word is not among the 3 values, so the depth stays as set.
    seam_attr(w, &v[0].r, 6, 3, g_pgxp.cpersp ? inv_sz : nullptr);
    for (int i = 0; i < 3; ++i) {
        v[i].x = x[i];
        v[i].y = y[i];
    }
}

void append_triangle(const int xs[3], const int ys[3], const uint32_t colours[3], int semi, float a)
{
    const GlBackendState &b = g_glb;
    float rgb[3][3];
    gl_vertex_colours(xs, ys, colours, b.pc_valid, rgb);
    GlFlatVertex v[3];
    for (int i = 0; i < 3; ++i) {
        const float x = b.pc_valid ? b.pc_x[i] : static_cast<float>(xs[i]);
        const float y = b.pc_valid ? b.pc_y[i] : static_cast<float>(ys[i]);
        v[i] = flat_vertex(x, y, rgb[i], a);
    }
    const int depth = pgxp_depth_eligible(semi >= 0, b.pc_valid, b.pz_valid, b.pz) ? 1 : 0;
    if (depth) {
        // A clear that is due has to come ahead of this triangle in drawing order.
        if (pgxp_depth_before_tri(b.pz))
            pgxp_depth_clear_draw();
        with_precise_depth(v, b.pz);
    }
    gl_flat_append(GlFlatKeys{0, semi, b.mask_set, 0, depth, depth}, v, 3);
}

} // namespace

// Steps a value from the first vertex with gradients in 1/4096 units, truncated by the integer
// division. For (0,0), (3,0), (0,3) with values 0, 10, 0, dx is 13653 and the second vertex gets
// (2048 + 40959) / 4096, about 10.4998. The 2048 adds one half. A triangle without area has no
// gradients, so all its vertices get the first value plus one half.
void gl_console_plane(const int xs[3], const int ys[3], const int a[3], float out[3])
{
    const int64_t x1 = xs[1] - xs[0], y1 = ys[1] - ys[0], x2 = xs[2] - xs[0], y2 = ys[2] - ys[0];
    const int64_t d = x1 * y2 - x2 * y1;
    const int64_t a1 = a[1] - a[0], a2 = a[2] - a[0];
    const int64_t dx = d ? (a1 * y2 - a2 * y1) * 4096 / d : 0;
    const int64_t dy = d ? (x1 * a2 - x2 * a1) * 4096 / d : 0;
    const int64_t base = int64_t{a[0]} * 4096 + 2048;
    const int64_t rel[3][2] = {{0, 0}, {x1, y1}, {x2, y2}};
    for (int i = 0; i < 3; ++i)
        out[i] = static_cast<float>(static_cast<double>(base + rel[i][0] * dx + rel[i][1] * dy) / 4096.0);
}

// The plane is computed on integer coordinates, so vertices at precise positions take their own
// colours instead, with the same half added.
void gl_vertex_colours(const int xs[3], const int ys[3], const uint32_t colours[3], int own, float rgb[3][3])
{
    for (int k = 0; k < 3; ++k) {
        const int c[3] = {static_cast<int>((colours[0] >> (8 * k)) & 0xFF),
                          static_cast<int>((colours[1] >> (8 * k)) & 0xFF),
                          static_cast<int>((colours[2] >> (8 * k)) & 0xFF)};
        float plane[3];
        gl_console_plane(xs, ys, c, plane);
        for (int i = 0; i < 3; ++i)
            rgb[i][k] = (own ? static_cast<float>(c[i]) + 0.5f : plane[i]) / 255.0f;
    }
}

void gl_line_quad(int x0, int y0, int x1, int y1, float out[6][2])
{
    const float p0x = static_cast<float>(x0), p0y = static_cast<float>(y0);
    const float dx = static_cast<float>(x1 - x0), dy = static_cast<float>(y1 - y0);
    float ex, ey, nx, ny;
    // The quad is stretched along the longer axis and widened across the other, ties going to x.
    // From (0,0) to (4,2) the ends move to (-0.5,-0.25) and (4.5,2.25), with 0.5 above and below.
    // A single point becomes a 1x1 square, and in the other branch dy cannot be 0.
    if (std::fabs(dy) <= std::fabs(dx)) {
        const float s = dx >= 0.0f ? 0.5f : -0.5f;
        ex = s;
        ey = dx != 0.0f ? dy * s / dx : 0.0f;
        nx = 0.0f;
        ny = 0.5f;
    } else {
        const float s = dy >= 0.0f ? 0.5f : -0.5f;
        ex = dx * s / dy;
        ey = s;
        nx = 0.5f;
        ny = 0.0f;
    }
    const float ax = p0x - ex, ay = p0y - ey;           // start, half a pixel back
    const float bx = p0x + dx + ex, by = p0y + dy + ey; // end, half a pixel on
    const float corners[6][2] = {{ax - nx, ay - ny}, {bx - nx, by - ny}, {ax + nx, ay + ny},
                                 {bx - nx, by - ny}, {ax + nx, ay + ny}, {bx + nx, by + ny}};
    for (int i = 0; i < 6; ++i) {
        out[i][0] = corners[i][0];
        out[i][1] = corners[i][1];
    }
}

void gpu_geometry(int count, const int xs[3], const int ys[3], const uint32_t colours[3], int semi, int shaded)
{
    batch_site_note(0, GL_SITE_GEO_BEFORE);
    // Textured primitives and uploads that came earlier must reach VRAM before this primitive
    // does.
    flush_tex_batch_impl();
    flush_cpu_upload();
    mark_prim_dirty(xs, ys, count);
    const float a = attribute_word(shaded);
    // Any count other than 2 is drawn as a triangle and needs three valid entries; a line uses the
    // first two.
    if (count == 2)
        append_line(xs, ys, colours, semi, a);
    else
        append_triangle(xs, ys, colours, semi, a);
}
