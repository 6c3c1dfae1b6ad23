// Untextured primitives as flat-batch vertices: flat and Gouraud-shaded
// triangles, and lines as quads one pixel wide that include both endpoints,
// as the console draws them.
#include "gl_prims.h"

#include "gl_backend_state.h"
#include "gl_batch.h"
#include "gl_coherence.h"
#include "gl_internal.h"

#include <cmath>
#include <cstdlib>

namespace {

constexpr float kDitherCode = 131072.0f;

float channel8(uint32_t c, int shift)
{
    return static_cast<float>((c >> shift) & 0xFFu) / 255.0f;
}

GlFlatVertex flat_vertex(float x, float y, uint32_t colour, float a)
{
    return {x, y, channel8(colour, 0), channel8(colour, 8), channel8(colour, 16), a};
}

// The packed attribute word without depth: the mask bit and the dither code.
float attribute_word(int shaded)
{
    const GlBackendState &b = g_glb;
    const bool dither = shaded && b.dither_bit && g_glr.settings.dither_mode != 0;
    return static_cast<float>(b.mask_set) + 2.0f * (dither ? kDitherCode : 0.0f);
}

void append_line(const int xs[3], const int ys[3], const uint32_t colours[3], int semi, float a)
{
    float q[6][2];
    gl_line_quad(xs[0], ys[0], xs[1], ys[1], q);
    GlFlatVertex v[6];
    for (int i = 0; i < 6; ++i)
        v[i] = flat_vertex(q[i][0], q[i][1], colours[i & 1], a);
    gl_flat_append(GlFlatKeys{0, semi, g_glb.mask_set, 0, 0, 0}, v, 6);
}

void append_triangle(const int xs[3], const int ys[3], const uint32_t colours[3], int semi, float a)
{
    const GlBackendState &b = g_glb;
    GlFlatVertex v[3];
    for (int i = 0; i < 3; ++i) {
        const float x = b.pc_valid ? b.pc_x[i] : static_cast<float>(xs[i]);
        const float y = b.pc_valid ? b.pc_y[i] : static_cast<float>(ys[i]);
        v[i] = flat_vertex(x, y, colours[i], a);
    }
    // PGXP depth and seams stay off until precision geometry reaches the
    // renderer: no depth mode, no 3D flag, no backdrop gate without wide
    // surfaces.
    gl_flat_append(GlFlatKeys{0, semi, b.mask_set, 0, 0, 0}, v, 3);
}

} // namespace

void gl_line_quad(int x0, int y0, int x1, int y1, float out[6][2])
{
    const float p0x = static_cast<float>(x0) + 0.5f, p0y = static_cast<float>(y0) + 0.5f;
    const float dx = static_cast<float>(x1 - x0), dy = static_cast<float>(y1 - y0);
    float ex, ey, nx, ny;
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
    flush_tex_batch_impl();
    flush_cpu_upload();
    mark_prim_dirty(xs, ys, count);
    const float a = attribute_word(shaded);
    if (count == 2)
        append_line(xs, ys, colours, semi, a);
    else
        append_triangle(xs, ys, colours, semi, a);
}
