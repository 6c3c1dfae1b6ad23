// Textured primitives as textured-batch vertices: the texel limits and the
// one-texel shift that make sampling at pixel centres pick the texels the
// console picks, the filter word, the blend class, and host-projected
// triangles clipped in homogeneous coordinates.
#include "gl_prims.h"

#include "gl_backend_state.h"
#include "gl_batch.h"
#include "gl_coherence.h"
#include "gl_hd_cache.h"
#include "gl_internal.h"
#include "gl_rth.h"
#include "gl_mod_hooks.h"
#include "gl_pgxp_depth.h"
#include "gl_texture_banks.h"
#include "gl_wide.h"
#include "gpu/gpu_host_hooks.h"

#include <algorithm>
#include <cstring>
#include <cmath>

namespace {

// Projected texture coordinates of the next triangle (precise u, v).
struct GlProjected {
    float u[3], v[3];
};

// Filled by gl_renderer_draw_projected_triangle before each call to gpu_textured_triangle, which
// reads it only when limits are given and projected_uv_valid is set. The integer us and vs of such
// a call are zeros and carry nothing.
GlProjected s_projected;

// The page-wrapped extent: ends that differ above bit 7 span the page.
void wrap_to_page(int lo, int hi, int *out_lo, int *out_hi)
{
    // The xor reaches 256 when the ends lie in different 256-texel blocks: 250 and 260 give 510,
    // so the range becomes 0..255. Ends in the same block, such as 256 and 300, are kept as they
    // are.
    if ((lo ^ hi) >= 256) {
        *out_lo = 0;
        *out_hi = 255;
    } else {
        *out_lo = lo;
        *out_hi = hi;
    }
}

// Sign of the coordinate's screen gradient when it varies along exactly one
// screen axis, positive when increasing along it; 0 otherwise.
int gradient_sign(const int c[3], const int xs[3], const int ys[3])
{
    // Twice the signed area, its sign giving the winding. The products are widened to 64 bits
    // before they are multiplied.
    const long long area = static_cast<long long>(xs[1] - xs[0]) * (ys[2] - ys[0]) -
                           static_cast<long long>(xs[2] - xs[0]) * (ys[1] - ys[0]);
    if (area == 0)
        return 0;
    // gx and gy are the gradients multiplied by the area, so no division is needed to learn their
    // signs. Corners (0,0), (10,0), (0,10) with values 0, 10, 0 give area 100, gx 100 and gy 0:
    // the result is 1.
    const long long gx = static_cast<long long>(c[0]) * (ys[1] - ys[2]) +
                         static_cast<long long>(c[1]) * (ys[2] - ys[0]) + static_cast<long long>(c[2]) * (ys[0] - ys[1]);
    const long long gy = static_cast<long long>(c[0]) * (xs[2] - xs[1]) +
                         static_cast<long long>(c[1]) * (xs[0] - xs[2]) + static_cast<long long>(c[2]) * (xs[1] - xs[0]);
    // Stays 0 when both gradients are nonzero, as on a rotated texture, so the caller neither
    // trims nor shifts that axis.
    long long g = 0;
    if (gx == 0)
        g = gy;
    else if (gy == 0)
        g = gx;
    // The gradients were scaled by the area, so a negative area has flipped their sign; without
    // this the result would depend on the vertex order.
    if (area < 0)
        g = -g;
    return g > 0 ? 1 : (g < 0 ? -1 : 0);
}

// The filter word's flag for coordinates that follow the console's planes
// exactly (no sampling bias, no clamp).
constexpr int kFilterExactPlanes = 32;

// A rectangle's halves, which have limits but no projected coordinates, count as affine even with
// precise positions valid. Other triangles do so only when neither precise positions nor
// perspective weights are in use.
bool affine_triangle(const int *limits)
{
    const GlBackendState &b = g_glb;
    if (limits && !b.projected_uv_valid)
        return true;
    return !b.pc_valid && !b.pq_valid;
}

int filter_word(bool affine)
{
    // Filter mode 2 applies only to triangles that are not affine, and the LOD setting adds 16 for
    // those alone. Mode 2 with LOD on gives 18 for a perspective triangle and 0 for an affine one.
    int f = g_glb.tex_filter;
    if (f == 2 && affine)
        f = 0;
    if (g_glr.settings.tex_lod && !affine)
        f += 16;
    return f;
}

// The vertex attributes in the order of the textured vertex array.
struct TexVertexOut {
    float pos[2], uv[2], col[4], tpage[2], clut[2], depth, raw, limits[4], semi, q, twin, hd_source[4], hd_mode,
        filter;
};
// The vertices are handed to gl_tex_append as a plain float pointer, so the struct must hold
// exactly the floats of one vertex, in order and without padding.
static_assert(sizeof(TexVertexOut) == kGlTexVertexFloats * sizeof(float));

} // namespace

// For u from 0 to 16 over 16 pixels the centres sample 0.5 to 15.5, so the limits are 0..15.
// Mirrored, from 16 to 0, the first centre would give 15.5 and pick texel 15 instead of 16; the
// shift makes the run 17 to 1, whose centres give 16.5 down to 1.5, and the limits become 1..16.
GlTexLimits gl_tex_triangle_limits(const int xs[3], const int ys[3], const int us[3], const int vs[3], int perspective)
{
    GlTexLimits l{};
    const int *axes[2] = {us, vs};
    for (int a = 0; a < 2; ++a) {
        const int *c = axes[a];
        int lo = std::min({c[0], c[1], c[2]}), hi = std::max({c[0], c[1], c[2]});
        if (!perspective) {
            const int g = gradient_sign(c, xs, ys);
            if (g > 0 && lo < hi)
                --hi;
            if (g < 0 && lo < hi)
                ++lo;
            l.shift[a] = g < 0 ? 1 : 0;
        }
        wrap_to_page(lo, hi, &l.lo[a], &l.hi[a]);
    }
    return l;
}

GlTexLimits gl_tex_rect_limits(int u0, int v0, int u1, int v1)
{
    GlTexLimits l{};
    const int a0[2] = {u0, v0}, a1[2] = {u1, v1};
    for (int a = 0; a < 2; ++a) {
        int lo = std::min(a0[a], a1[a]), hi = std::max(a0[a], a1[a]);
        // The end texel is exclusive in either direction, so the limit at the a1 end moves inward
        // by one. With equal ends nothing moves: 5 to 5 gives limits 5..5 and no shift, a single
        // texel stretched over the axis.
        if (a1[a] > a0[a])
            --hi;
        if (a1[a] < a0[a] && lo < hi)
            ++lo;
        l.shift[a] = a1[a] < a0[a] ? 1 : 0;
        wrap_to_page(lo, hi, &l.lo[a], &l.hi[a]);
    }
    return l;
}

namespace {

// A depth triangle's vertices carry their SZ in the colour's alpha, and grow
// outward by the seam width when seams are on: UVs follow the perspective
// weights pq when given, colours 1 / SZ with perspective colour on.
void with_precise_depth(TexVertexOut v[3], const float sz[3], const float *pq)
{
    // The negative sign sets these vertices apart from ordinary ones, whose alpha is 1. Capping SZ
    // at 65535 keeps it below the 65536 added for perspective colour, so both can be told from one
    // number: an SZ of 1200.7 becomes -1200, or -66736 with perspective colour.
    const bool persp = g_pgxp.cpersp;
    for (int i = 0; i < 3; ++i)
        v[i].col[3] = -(std::floor(std::fmin(sz[i], 65535.0f)) + (persp ? 65536.0f : 0.0f));
    const float d = pgxp_seam_distance(g_pgxp.seam, g_glr.out_scale);
    float x[3] = {v[0].pos[0], v[1].pos[0], v[2].pos[0]}, y[3] = {v[0].pos[1], v[1].pos[1], v[2].pos[1]}, w[9];
    // Without an expansion the vertices keep their positions and attributes, but the SZ written to
    // alpha above stays.
    if (!seam_expand(x, y, d, w))
        return;
    // Counted in floats: seam_attr gets a pointer into the first vertex and needs this step to
    // reach the same attribute of the next two.
    constexpr int stride = static_cast<int>(sizeof(TexVertexOut) / sizeof(float));
    const float inv_sz[3] = {1.0f / sz[0], 1.0f / sz[1], 1.0f / sz[2]};
    seam_attr(w, v[0].uv, stride, 2, pq);
    if (persp)
        seam_attr(w, v[0].col, stride, 3, pq ? pq : inv_sz);
    else
        seam_attr(w, v[0].col, stride, 3, nullptr);
    for (int i = 0; i < 3; ++i) {
        v[i].pos[0] = x[i];
        v[i].pos[1] = y[i];
    }
}

// The replacement a textured draw takes: its GPU texture, the native texel
// area the image covers and its kind; all zero without one.
struct GlHdDraw {
    GLuint tex;
    float source[4];
    int mode;
};

// A null lim marks a triangle on the console's planes, for which the texel extent is computed
// here. After a successful acquire every path goes through hd_release_image, also when the cache
// yields no texture.
GlHdDraw hd_replacement(int page, int clut_x, int clut_y, const int *lim, const int xs[3], const int ys[3],
                        const int us[3], const int vs[3], int semi)
{
    GpuHdUvRect rect{};
    if (lim) {
        rect = GpuHdUvRect{lim[0], lim[1], lim[2], lim[3]};
    } else {
        // A draw on the console's planes samples the texels its corners span.
        const GlTexLimits l = gl_tex_triangle_limits(xs, ys, us, vs, 0);
        rect = GpuHdUvRect{l.lo[0], l.lo[1], l.hi[0], l.hi[1]};
    }
    const GlBackendState &b = g_glb;
    // Four fields at five-bit steps, packed as in the batch key's twin. Masks 3 and 1 with offsets
    // 2 and 0 give 3 + 32 + 2048 = 2083.
    const uint32_t window = static_cast<uint32_t>(b.tw_mask_x | b.tw_mask_y << 5 | b.tw_off_x << 10 | b.tw_off_y << 15);
    GpuHdTextureImage im{};
    if (!g_gpu_host.hd_acquire_gl_draw(static_cast<uint16_t>(page), static_cast<uint16_t>(clut_x),
                                       static_cast<uint16_t>(clut_y), &rect, window, semi >= 0 ? 1 : 0, &im))
        return GlHdDraw{};
    // Points at the pixels held by im, so the image must not be released before
    // hd_gl_cache_texture has returned.
    const GlHdImage image{im.pixels,
                          static_cast<int32_t>(im.width),
                          static_cast<int32_t>(im.height),
                          static_cast<int32_t>(im.stride),
                          static_cast<int32_t>(im.texel_width),
                          static_cast<int32_t>(im.texel_height),
                          im.key,
                          im.generation};
    // The miss counter is compared before and after the lookup, as the returned texture name alone
    // doesn't tell whether the cache already had it.
    const uint64_t made = g_glhd.misses;
    const GLuint tex = hd_gl_cache_texture(image, hd_gl_cache_budget());
    GlHdDraw d{};
    if (tex) {
        if (g_glhd.misses != made)
            g_gpu_host.hd_note_gl_cache(0);
        g_gpu_host.hd_note_applied();
        d = GlHdDraw{tex,
                     {static_cast<float>(im.u), static_cast<float>(im.v), static_cast<float>(im.texel_width),
                      static_cast<float>(im.texel_height)},
                     static_cast<int>(im.kind)};
    }
    g_gpu_host.hd_release_image(&im);
    return d;
}

} // namespace

void gpu_textured_triangle(const int xs[3], const int ys[3], const int us[3], const int vs[3],
                           const uint32_t colours[3], int page, int clut_x, int clut_y, int raw, int semi,
                           const int *limits, int rect)
{
    const GlBackendState &b = g_glb;
    const GlTextureBanks &bank = g_glbank;
    const bool affine = affine_triangle(limits);
    // A bank's texels are sampled as they stand.
    int filter = bank.selected ? 0 : filter_word(affine);
    // Nearest sampling of an integer triangle steps u and v over the
    // console's planes, so every pixel takes the console's texel.
    const bool exact = !limits && filter == 0 && !b.pc_valid && !b.pq_valid;
    // The whole page, which stays in force for exact triangles: they need no clamp.
    int lim[4] = {0, 0, 255, 255};
    int shift[2] = {0, 0};
    float plane_u[3], plane_v[3];
    if (exact) {
        filter = kFilterExactPlanes;
        gl_console_plane(xs, ys, us, plane_u);
        gl_console_plane(xs, ys, vs, plane_v);
    } else if (limits) {
        std::copy_n(limits, 4, lim);
    } else {
        // Perspective weights turn off the trimming and the shift, because the gradient sign is
        // worked out for an affine mapping.
        const GlTexLimits l = gl_tex_triangle_limits(xs, ys, us, vs, b.pq_valid);
        lim[0] = l.lo[0];
        lim[1] = l.lo[1];
        lim[2] = l.hi[0];
        lim[3] = l.hi[1];
        const long long area = static_cast<long long>(xs[1] - xs[0]) * (ys[2] - ys[0]) -
                               static_cast<long long>(xs[2] - xs[0]) * (ys[1] - ys[0]);
        if (area != 0) {
            shift[0] = l.shift[0];
            shift[1] = l.shift[1];
        }
    }
    // Bits 0 to 3 select the column in steps of 64, bit 4 the row 0 or 256, bits 7 and 8 the
    // depth, where 3 is treated as 2. Page 0x9A gives x 640, y 256 and depth 1.
    const int page_x = (page & 15) * 64, page_y = ((page >> 4) & 1) * 256;
    const int depth = std::min((page >> 7) & 3, 2);
    ++g_glbt.scene_prims_tex;

    // Texels written by the CPU must be uploaded before this triangle samples them. The pack check
    // follows for the page and CLUT it reads; with a bank selected, the page column is passed as
    // -1 and the check is made only for a live CLUT.
    flush_cpu_upload();
    // A bank holds its own texels: only a live CLUT is read from VRAM.
    if (!bank.selected)
        flush_pack_if_sampling(page_x, page_y, depth, clut_x, clut_y);
    else if (bank.selected_live_clut)
        flush_pack_if_sampling(-1, page_y, depth, clut_x, clut_y);
    const GlHdDraw hd = !bank.selected && g_glc.hd_native_authority
                            ? hd_replacement(page, clut_x, clut_y, exact ? nullptr : lim, xs, ys, us, vs, semi)
                            : GlHdDraw{};
    mark_prim_dirty(xs, ys, 3);
    batch_site_note(1, GL_SITE_TEX_BEFORE);
    // Untextured primitives still waiting in the flat batch were issued earlier, so they are drawn
    // first to keep the order of overlapping primitives.
    flush_flat_batch_impl();

    const int batchable = g_gl_mod_hooks.texture_bank_batchable(bank.selected != 0, b.mask_check, semi);
    const GlBatchClass bc = gl_batch_classify(semi, b.mask_check, batchable);
    GlTexKeys keys{};
    keys.bank_tex = bank.selected;
    keys.bank_live_clut = bank.selected ? bank.selected_live_clut : 0;
    keys.cls = bc.cls;
    // Opaque primitives drawn with mask checking set the stencil from their
    // texels in a second pass; a later primitive of the same batch would
    // miss mask bits set by an earlier one, so each is drawn by itself.
    keys.alone = bc.alone || (bc.cls < 0 && b.mask_check);
    keys.mask_set = b.mask_set;
    keys.filter = filter;
    keys.twin = b.tw_mask_x | b.tw_mask_y << 5 | b.tw_off_x << 10 | b.tw_off_y << 15;
    keys.hd_tex = hd.tex;

    // Needs both the setting and the primitive's own dither bit; raw texels and rectangles are
    // excluded.
    const bool dither = g_glr.settings.dither_mode && b.dither_bit && !raw && !rect;
    float rgb[3][3];
    gl_vertex_colours(xs, ys, colours, b.pc_valid, rgb);
    const bool projected = limits && b.projected_uv_valid;
    TexVertexOut v[3];
    for (int i = 0; i < 3; ++i) {
        TexVertexOut &o = v[i];
        // Precise positions replace only the vertex position. The integer corners still serve the
        // planes, the limits and the dirty marking.
        o.pos[0] = b.pc_valid ? b.pc_x[i] : static_cast<float>(xs[i]);
        o.pos[1] = b.pc_valid ? b.pc_y[i] : static_cast<float>(ys[i]);
        if (exact) {
            o.uv[0] = plane_u[i];
            o.uv[1] = plane_v[i];
        } else {
            o.uv[0] = projected ? s_projected.u[i] : static_cast<float>(us[i] + shift[0]);
            o.uv[1] = projected ? s_projected.v[i] : static_cast<float>(vs[i] + shift[1]);
        }
        for (int k = 0; k < 3; ++k)
            o.col[k] = rgb[i][k];
        o.col[3] = 1.0f;
        o.tpage[0] = static_cast<float>(page_x);
        o.tpage[1] = static_cast<float>(page_y);
        o.clut[0] = static_cast<float>(clut_x);
        o.clut[1] = static_cast<float>(clut_y);
        o.depth = static_cast<float>(depth);
        o.raw = raw ? 1.0f : 0.0f;
        for (int k = 0; k < 4; ++k)
            o.limits[k] = static_cast<float>(lim[k]);
        // 0 is opaque, 1 to 4 are blend modes 0 to 3, and 8 is added for dithering. Mode 2 with
        // dithering gives 3 + 8 = 11, an opaque dithered triangle 8.
        o.semi = static_cast<float>((semi >= 0 ? semi + 1 : 0) + (dither ? 8 : 0));
        o.q = b.pq_valid ? b.pq[i] : 0.0f;
        // With five bits per field the word has 20 bits and survives the conversion, since a float
        // holds integers exactly up to 2^24.
        o.twin = static_cast<float>(keys.twin);
        std::copy_n(hd.source, 4, o.hd_source);
        o.hd_mode = static_cast<float>(hd.mode);
        o.filter = static_cast<float>(filter);
    }
    // Must come after the vertex loop, which sets alpha to 1 and would overwrite the SZ. A depth
    // clear, when asked for, is issued before this triangle is appended so that it doesn't wipe
    // the triangle's own depth.
    if (!rect && pgxp_depth_eligible(semi >= 0, b.pc_valid, b.pz_valid, b.pz)) {
        if (pgxp_depth_before_tri(b.pz))
            pgxp_depth_clear_draw();
        with_precise_depth(v, b.pz, b.pq_valid ? b.pq : nullptr);
        keys.depth = keys.b3d = 1;
    }
    gl_tex_append(keys, &v[0].pos[0]);
}

void gpu_textured_rect(int x, int y, int w, int h, int u0, int v0, int u1, int v1, int clut_x, int clut_y, int page,
                       int semi)
{
    if (w <= 0 || h <= 0)
        return;
    const GlBackendState &b = g_glb;
    const GlTexLimits l = gl_tex_rect_limits(u0, v0, u1, v1);
    const int limits[4] = {l.lo[0], l.lo[1], l.hi[0], l.hi[1]};
    // The shift is applied here because gpu_textured_triangle adds none when it is given limits.
    // For u from 16 to 0 the corners become 17 and 1 with limits 1..16.
    const int su0 = u0 + l.shift[0], su1 = u1 + l.shift[0], sv0 = v0 + l.shift[1], sv1 = v1 + l.shift[1];
    const uint32_t c = static_cast<uint32_t>(b.mod_r & 0xFF) | static_cast<uint32_t>(b.mod_g & 0xFF) << 8 |
                       static_cast<uint32_t>(b.mod_b & 0xFF) << 16;
    const uint32_t colours[3] = {c, c, c};
    // The halves share the diagonal from the top right to the bottom left corner. Both get the
    // limits of the whole rectangle, so they clamp alike along it.
    const int xa[3] = {x, x + w, x}, ya[3] = {y, y, y + h}, ua[3] = {su0, su1, su0}, va[3] = {sv0, sv0, sv1};
    const int xb[3] = {x + w, x, x + w}, yb[3] = {y, y + h, y + h}, ub[3] = {su1, su0, su1}, vb[3] = {sv0, sv1, sv1};
    gpu_textured_triangle(xa, ya, ua, va, colours, page, clut_x, clut_y, b.mod_raw, semi, limits, 1);
    gpu_textured_triangle(xb, yb, ub, vb, colours, page, clut_x, clut_y, b.mod_raw, semi, limits, 1);
}

// ---- Homogeneous clipping ----

namespace {

// Signed distance of a vertex to plane p: 0 w >= 1, 1 x >= l w, 2 x <= r w,
// 3 y >= t w, 4 y <= b w.
double plane_distance(const GlHomVertex &v, int p, const double k[4])
{
    // The bounds are multiplied by w instead of dividing x and y by it, so a vertex with zero or
    // negative w can be tested too.
    const double x = v.c[0], y = v.c[1], w = v.c[2];
    switch (p) {
    case 0:
        return w - 1.0;
    case 1:
        return x - k[0] * w;
    case 2:
        return k[1] * w - x;
    case 3:
        return y - k[2] * w;
    default:
        return k[3] * w - y;
    }
}

// Clipping a convex polygon by one plane adds at most one vertex, so three vertices and five
// planes give at most 8, within the arrays of 9. A vertex exactly on the plane whose neighbour is
// outside is emitted twice, which later yields a fan triangle without area.
int clip_plane(const GlHomVertex *in, int n, int p, const double k[4], GlHomVertex *out)
{
    int m = 0;
    for (int i = 0; i < n; ++i) {
        const GlHomVertex &a = in[i], &b = in[(i + 1) % n];
        const double da = plane_distance(a, p, k), db = plane_distance(b, p, k);
        if (da >= 0.0)
            out[m++] = a;
        if ((da >= 0.0) != (db >= 0.0)) {
            // The two distances lie on different sides, so their difference is never zero.
            // Distances 3 and -1 give t = 3 / 4, three quarters of the way from a to b.
            const double t = da / (da - db);
            GlHomVertex v;
            for (int c = 0; c < 8; ++c)
                v.c[c] = a.c[c] + t * (b.c[c] - a.c[c]);
            out[m++] = v;
        }
    }
    return m;
}

} // namespace

int gl_clip_homogeneous(const GlHomVertex in[3], double l, double r, double t, double b, GlHomVertex out[9])
{
    const double k[4] = {l, r, t, b};
    GlHomVertex a[9], c[9];
    std::copy_n(in, 3, a);
    int n = 3;
    // The w plane goes first: once w is at least 1, x >= l w means the same as x / w >= l, and the
    // callers can divide by w. Each pass writes to a second array because clip_plane still reads
    // its input while it emits vertices.
    for (int p = 0; p < 5 && n > 0; ++p) {
        n = clip_plane(a, n, p, k, c);
        std::copy_n(c, n, a);
    }
    std::copy_n(a, n, out);
    return n;
}

extern "C" {

int gl_renderer_projective_supported(void)
{
    // Inside an active pass a usable rasteriser is enough. Outside one, a current wide surface is
    // also needed and the CPU copy must not be the authoritative one.
    if (g_glc.pass_active)
        return gl_raster_usable() ? 1 : 0;
    return gl_raster_usable() && g_glw.cur && !gl_cpu_copy_authoritative() ? 1 : 0;
}

void gl_renderer_draw_projected_triangle(const double vertices[24], int page, int clut_x, int clut_y, int raw,
                                         int semi, int perspective)
{
    if (rth_record_mode()) {
        if (void *p = rt_cmd_begin(RTH_PROJECTED_TRI, 0, kRthProjectedBytes)) {
            // Stored right after the 192 bytes of vertices. Page and CLUT are cut to 16 bits,
            // while semi is kept whole because -1 stands for opaque.
            const int32_t args[6] = {page & 0xFFFF, clut_x & 0xFFFF, clut_y & 0xFFFF, raw, semi, perspective};
            std::memcpy(p, vertices, 24 * sizeof(double));
            std::memcpy(static_cast<uint8_t *>(p) + 24 * sizeof(double), args, sizeof args);
            rt_cmd_commit();
            return;
        }
        // Reached when no room for the command was given: the triangle is then drawn directly
        // below instead of being recorded.
        gl_rth_acquire("projected_oversize");
    }
    GL_RTH_SYNC("draw_projected_triangle");
    if (!gl_raster_usable())
        return;
    GlHomVertex in[3];
    for (int i = 0; i < 3; ++i)
        std::copy_n(vertices + 8 * i, 8, in[i].c);
    const GlBackendState &b = g_glb;
    // One pixel of margin on each side. Horizontally the range covers at least the 1024 VRAM
    // columns, so an area of 0..319 gives -1 to 1025 and this clip doesn't cut at its right edge.
    const double l = std::min(b.area_x1, 0) - 1.0, r = std::max(b.area_x2 + 1, 1024) + 1.0;
    GlHomVertex poly[9];
    const int n = gl_clip_homogeneous(in, l, r, b.area_y1 - 1.0, b.area_y2 + 1.0, poly);
    if (n < 3)
        return;
    // Taken from the unclipped vertices, so every triangle of the fan clamps to the same texels
    // however the polygon was cut. The inverted start lets the first vertex set both ends: u of
    // 10.2, 20 and 40.7 gives 10..41.
    int lim[4] = {255, 255, 0, 0};
    for (int i = 0; i < 3; ++i) {
        lim[0] = std::min(lim[0], static_cast<int>(std::floor(in[i].c[3])));
        lim[1] = std::min(lim[1], static_cast<int>(std::floor(in[i].c[4])));
        lim[2] = std::max(lim[2], static_cast<int>(std::ceil(in[i].c[3])));
        lim[3] = std::max(lim[3], static_cast<int>(std::ceil(in[i].c[4])));
    }
    GlBackendState &st = g_glb;
    // A fan around vertex 0, valid because a clipped triangle stays convex. Five vertices give
    // (0,1,2), (0,2,3) and (0,3,4).
    for (int f = 1; f + 1 < n; ++f) {
        const GlHomVertex *tri[3] = {&poly[0], &poly[f], &poly[f + 1]};
        int xs[3], ys[3], us[3] = {}, vs[3] = {};
        uint32_t colours[3];
        for (int i = 0; i < 3; ++i) {
            const double *c = tri[i]->c;
            // The clip has left w at 1 or more, so neither these divisions nor the weight 1 / w
            // can meet a zero.
            st.pc_x[i] = static_cast<float>(c[0] / c[2]);
            st.pc_y[i] = static_cast<float>(c[1] / c[2]);
            st.pq[i] = static_cast<float>(1.0 / c[2]);
            s_projected.u[i] = static_cast<float>(c[3]);
            s_projected.v[i] = static_cast<float>(c[4]);
            xs[i] = static_cast<int>(std::floor(c[0] / c[2]));
            ys[i] = static_cast<int>(std::floor(c[1] / c[2]));
            // Clamped before scaling so that a channel can't spill into its neighbour; the added
            // half rounds, so 0.5 becomes 128.
            auto ch = [](double v) { return static_cast<uint32_t>(std::clamp(v, 0.0, 1.0) * 255.0 + 0.5); };
            colours[i] = ch(c[5]) | ch(c[6]) << 8 | ch(c[7]) << 16;
        }
        st.pc_valid = 1;
        st.pq_valid = perspective ? 1 : 0;
        st.projected_uv_valid = 1;
        gpu_textured_triangle(xs, ys, us, vs, colours, page, clut_x, clut_y, raw, semi, lim, 0);
        // The flags describe this triangle only. Left set, they would make the next ordinary
        // primitive use these positions, weights or texture coordinates.
        st.pc_valid = st.pq_valid = st.pz_valid = st.projected_uv_valid = 0;
    }
}
}
