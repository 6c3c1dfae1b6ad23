// Reprojected generated frames: an in-between frame is made by warping the
// image of a real frame, kept at its present, by the depth and class of
// every pixel (the depth-and-class images of gl_fg_rp.cpp) with the camera
// change the fit found, instead of drawing the scene again. A grid of one
// cell per native pixel is moved corner by corner (each grid point warped
// once into a map, each cell judged once); cells that are not static world
// of one view, or that tear, are dropped, and a resolve pass
// puts back the unwarped pixels of sprites, overlays and display elements.
// The real frame nearer in time is warped first and the other fills its
// holes. The driver's cost is per triangle, so triangles that would draw
// nothing are sent beyond the far plane in the vertex stage, where the
// clipper drops them: those of dropped cells, and in the second pass those
// of cells whose warped bounds reach no block of the target that the first
// pass left with a hole. Render thread only, GL context current.
#include "gl_fg_internal.h"

#include "gl_backend_state.h"
#include "gl_batch.h"
#include "gl_coherence.h"
#include "gl_fg.h"
#include "gl_hiw.h"
#include "gl_internal.h"
#include "gl_rth.h"
#include "gl_wide.h"
#include "present/fg/fg_hud_view.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr int kSlots = 2;
constexpr int kViews = 4;
constexpr int kVramH = 512;
constexpr double kStill = 0.001;   // a phase this near the older frame shows it as it is
constexpr double kNearNew = 0.999; // this near the newer frame the older one adds nothing
constexpr int kHoleBlock = 8;      // target pixels per side of a block of the hole image (as in the shaders)

// One real frame's image at full internal resolution.
struct Snapshot {
    int li = -1; // frame record shown, -1 none
    GLuint fbo = 0, tex = 0;
    int S = 0, w = 0, h = 0;
};

// An image of the warp: texture, framebuffer and size.
struct Target {
    GLuint tex = 0, fbo = 0;
    int w = 0, h = 0;
};

struct GlRpWarp {
    int ready = 0;
    GLuint mprog = 0, cprog = 0, lprog = 0, wprog = 0, rprog = 0, bprog = 0, evao = 0, ibo = 0;
    int grid_w = 0, grid_h = 0; // cells the index buffer holds
    Target map, cell, live;     // per grid point, per cell, per grid point (one of its cells is kept)
    Target holes, blocks;       // the first pass's stencil per target pixel, its holes per block
    GLuint pbo = 0;             // the stencil on its way into holes
    int cull = 1;               // 0 draws every triangle of the grid (a reference for the culled draw)
    struct {
        GLint z, zsize, zs, ox, view, M, dbias;
    } mu{};
    struct {
        GLint map, holes, use_holes, S;
    } cu{};
    GLint bu_full = -1, lu_cell = -1;
    struct {
        GLint map, cell, live, src, grid, size, srcorg, S, dbg, cull;
    } wu{};
    struct {
        GLint src, z, zsize, org, srcorg, S, dbg, prev, has_prev;
    } ru{};
    int dbg = 0, noprev = 0;
    Snapshot ls[kSlots];
    uint64_t frames = 0, fallback = 0, older_frames = 0;
    double t_z = 0.0, t_w = 0.0; // ms
    const char *why = "";
};

GlRpWarp s_w;

// One full-screen triangle from the vertex index.
const char *kFullScreenVertex = R"(#version 330
void main() {
    vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
    gl_Position = vec4(p, 0.0, 1.0);
}
)";

// The warp map, one texel per grid point: where the point lands with its
// depth (x, y, depth) and its view + 1, or 0 when it is not warped (not
// static world or far geometry, no depth).
const char *kMapFragment = R"(#version 330
uniform sampler2D u_z;
uniform ivec2 u_zsize;
uniform float u_zs;
uniform vec2 u_ox;
uniform vec4 u_view[4];
uniform vec4 u_M[12];
uniform float u_dbias;
out vec4 frag;
void main() {
    vec2 q = floor(gl_FragCoord.xy);
    vec4 z = texelFetch(u_z, clamp(ivec2(q * u_zs), ivec2(0), u_zsize - 1), 0);
    bool warped = (abs(z.g - 1.0) < 0.5 || abs(z.g - 4.0) < 0.5) && z.r > 0.0;
    if (!warped) {
        frag = vec4(q, 0.0, 0.0);
        return;
    }
    int k = int(z.b + 0.5);
    vec4 V = u_view[k];
    float Z = 1.0 / z.r;
    vec2 rel = q - u_ox;
    vec4 P = vec4((rel.x - V.x) * Z / V.z, (rel.y - V.y) * Z / V.z, Z, 1.0);
    vec3 Pt = vec3(dot(u_M[3 * k], P), dot(u_M[3 * k + 1], P), dot(u_M[3 * k + 2], P));
    Pt.z = max(Pt.z, max(16.0, 0.25 * Z));
    vec2 at = vec2(V.z * Pt.x / Pt.z + V.x, V.z * Pt.y / Pt.z + V.y) + u_ox;
    frag = vec4(at, clamp(Pt.z * (1.0 + u_dbias) / 262144.0, 0.0, 0.99999), float(k + 1));
}
)";

// Per cell: 1 when its four corners are warped in one view and no edge of
// the warped cell is longer than 1.5 grid units (it does not tear), and,
// when the hole blocks are given, its warped bounds (a pixel of margin
// each way) reach a block that still has a hole: a cell that reaches none
// would draw only where the stencil test fails.
const char *kCellFragment = R"(#version 330
uniform sampler2D u_map;
uniform sampler2D u_holes;
uniform int u_use_holes;
uniform float u_S;
out vec4 frag;
bool reaches_hole(vec2 lo, vec2 hi) {
    ivec2 b0 = max(ivec2(floor((lo * u_S - 1.0) / 8.0)), ivec2(0));
    ivec2 b1 = min(ivec2(floor((hi * u_S + 1.0) / 8.0)), textureSize(u_holes, 0) - 1);
    for (int y = b0.y; y <= b1.y; ++y)
        for (int x = b0.x; x <= b1.x; ++x)
            if (texelFetch(u_holes, ivec2(x, y), 0).r > 0.5)
                return true;
    return false;
}
void main() {
    ivec2 c = ivec2(gl_FragCoord.xy);
    vec4 a = texelFetch(u_map, c, 0), b = texelFetch(u_map, c + ivec2(1, 0), 0);
    vec4 d = texelFetch(u_map, c + ivec2(0, 1), 0), e = texelFetch(u_map, c + ivec2(1, 1), 0);
    bool good = a.w > 0.5 && a.w == b.w && a.w == d.w && a.w == e.w && distance(a.xy, b.xy) <= 1.5 &&
                distance(a.xy, d.xy) <= 1.5 && distance(b.xy, e.xy) <= 1.5 && distance(d.xy, e.xy) <= 1.5;
    if (good && u_use_holes == 1)
        good = reaches_hole(min(min(a.xy, b.xy), min(d.xy, e.xy)), max(max(a.xy, b.xy), max(d.xy, e.xy)));
    frag = vec4(good ? 1.0 : 0.0, 0.0, 0.0, 1.0);
}
)";

// Per grid point: 1 when one of its four cells is kept.
const char *kLiveFragment = R"(#version 330
uniform sampler2D u_cell;
out vec4 frag;
bool kept(ivec2 c) {
    return all(greaterThanEqual(c, ivec2(0))) && all(lessThan(c, textureSize(u_cell, 0))) &&
           texelFetch(u_cell, c, 0).r > 0.5;
}
void main() {
    ivec2 g = ivec2(gl_FragCoord.xy);
    bool live = kept(g) || kept(g - ivec2(1, 0)) || kept(g - ivec2(0, 1)) || kept(g - ivec2(1, 1));
    frag = vec4(live ? 1.0 : 0.0, 0.0, 0.0, 1.0);
}
)";

// One texel per 8 x 8 block of the stencil bytes of the first pass: 1 when
// any of them is 0 (a hole).
const char *kBlockFragment = R"(#version 330
uniform sampler2D u_full;
out vec4 frag;
void main() {
    ivec2 n = textureSize(u_full, 0), o = ivec2(gl_FragCoord.xy) * 8;
    float m = 0.0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            ivec2 p = o + ivec2(x, y);
            if (p.x < n.x && p.y < n.y)
                m = max(m, texelFetch(u_full, p, 0).r == 0.0 ? 1.0 : 0.0);
        }
    frag = vec4(m, 0.0, 0.0, 1.0);
}
)";

// The grid, one vertex per point (indexed: two triangles per cell whose
// last vertex is the cell's corner (0, 1), so the flat cell is the cell's
// own); bad cells are discarded. A point none of whose four cells is kept
// goes beyond the far plane: a triangle of such points only is clipped
// away before it is set up, one that has some is cut and still discarded.
const char *kWarpVertex = R"(#version 330
uniform sampler2D u_map;
uniform sampler2D u_live;
uniform vec2 u_grid;
uniform vec2 u_size;
uniform int u_cull;
out vec2 v_src;
flat out ivec2 v_cell;
void main() {
    int gw = int(u_grid.x);
    ivec2 g = ivec2(gl_VertexID % gw, gl_VertexID / gw);
    vec4 m = texelFetch(u_map, g, 0);
    v_src = vec2(g);
    v_cell = g - ivec2(0, 1);
    bool live = u_cull == 0 || texelFetch(u_live, g, 0).r > 0.5;
    gl_Position = vec4(m.x / u_size.x * 2.0 - 1.0, m.y / u_size.y * 2.0 - 1.0, live ? m.z * 2.0 - 1.0 : 2.0, 1.0);
}
)";

const char *kWarpFragment = R"(#version 330
uniform sampler2D u_src;
uniform sampler2D u_cell;
uniform vec2 u_srcorg;
uniform float u_S;
uniform int u_dbg;
in vec2 v_src;
flat in ivec2 v_cell;
out vec4 frag;
void main() {
    if (texelFetch(u_cell, v_cell, 0).r < 0.5)
        discard;
    ivec2 at = clamp(ivec2((u_srcorg + v_src) * u_S), ivec2(0), textureSize(u_src, 0) - 1);
    frag = texelFetch(u_src, at, 0);
    if (u_dbg == 1)
        frag = vec4(fract(v_src / 32.0), 0.5, 1.0);
}
)";

const char *kResolveFragment = R"(#version 330
uniform sampler2D u_src;
uniform sampler2D u_z;
uniform sampler2D u_prev;
uniform ivec2 u_zsize;
uniform vec2 u_org;
uniform vec2 u_srcorg;
uniform float u_S;
uniform int u_dbg;
uniform int u_has_prev;
out vec4 frag;
void main() {
    vec2 p = (gl_FragCoord.xy - u_org) / u_S;
    vec4 z = texelFetch(u_z, clamp(ivec2(p * 2.0), ivec2(0), u_zsize - 1), 0);
    ivec2 t = clamp(ivec2(gl_FragCoord.xy - u_org + u_srcorg * u_S), ivec2(0), textureSize(u_src, 0) - 1);
    float c = z.g;
    if (u_dbg == 2) {
        if (abs(c - 1.0) < 0.5)
            frag = vec4(0.0, 0.0, 0.0, 1.0);
        else if (abs(c - 2.0) < 0.5)
            frag = vec4(1.0, 1.0, 0.0, 1.0);
        else if (abs(c - 3.0) < 0.5)
            frag = vec4(1.0, 0.0, 1.0, 1.0);
        else if (c < 0.5)
            frag = vec4(1.0, 0.0, 0.5, 1.0);
        else
            frag = vec4(1.0, 0.0, 0.0, 1.0);
        return;
    }
    if (abs(c - 3.0) < 0.5) {
        frag = u_has_prev == 1 ? texelFetch(u_prev, t, 0) : texelFetch(u_src, t, 0);
        return;
    }
    if (c > 0.5)
        discard;
    frag = texelFetch(u_src, t, 0);
}
)";

bool env_on(const char *name)
{
    const char *v = std::getenv(name);
    return v && v[0] && v[0] != '0';
}

GLint uniform(GLuint prog, const char *name)
{
    return g_glep.p_glGetUniformLocation(prog, name);
}

void delete_program(GLuint &prog)
{
    if (prog && g_glep.p_glDeleteProgram)
        g_glep.p_glDeleteProgram(prog);
    prog = 0;
}

void delete_snapshot(Snapshot &s)
{
    GLuint rb = 0;
    gl_delete_surface(&s.tex, &rb, &s.fbo);
    s = Snapshot{};
}

int record_index(const GlFgRecord *e)
{
    if (!e || e < g_fgr.l || e >= g_fgr.l + kFgRecords)
        return -1;
    return static_cast<int>(e - g_fgr.l);
}

Snapshot *slot_of(int li)
{
    if (li < 0)
        return nullptr;
    for (Snapshot &s : s_w.ls)
        if (s.li == li && s.fbo)
            return &s;
    return nullptr;
}

// Room for a w x h image in the slot; a new texture makes the cost
// estimator skip its next samples.
bool ensure_snapshot(Snapshot &s, int w, int h)
{
    if (s.fbo && s.w == w && s.h == h)
        return true;
    delete_snapshot(s);
    fg_planner &p = *gl_fg_planner();
    if (!p.cost_ready) {
        fg_cost_init(&p.cost, 2.0, 16.0);
        p.cost_ready = 1;
    }
    fg_cost_cold(&p.cost, 3);
    s.tex = make_tex(GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE);
    glBindTexture(GL_TEXTURE_2D, 0);
    if (!s.tex || !make_fbo(&s.fbo, s.tex, 0)) {
        delete_snapshot(s);
        return false;
    }
    s.w = w;
    s.h = h;
    return true;
}

double ms_since(uint64_t start_ns)
{
    return static_cast<double>(host_now_ns_rthf() - start_ns) * 1e-6;
}

void bind_texture(int unit, GLuint tex)
{
    g_glep.p_glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, tex);
}

// One image's part of a warp: its depth-and-class texture, its snapshot
// and its camera rows.
struct Layer {
    GLuint z;
    const Snapshot *src;
    const float *M;
};

struct Frame {
    int w, h, S;
    float ox;
    const float *views;
};

void delete_target(Target &t)
{
    GLuint rb = 0;
    gl_delete_surface(&t.tex, &rb, &t.fbo);
    t = Target{};
}

// (Re)makes an image of the warp of w x h; false (nothing left) when the
// driver cannot.
bool ensure_target(Target &t, GLenum format, GLenum layout, GLenum type, int w, int h)
{
    if (t.fbo && t.w == w && t.h == h)
        return true;
    delete_target(t);
    t.tex = make_tex(format, w, h, layout, type);
    glBindTexture(GL_TEXTURE_2D, 0);
    if (!t.tex || !make_fbo(&t.fbo, t.tex, 0)) {
        delete_target(t);
        return false;
    }
    t.w = w;
    t.h = h;
    return true;
}

// The stencil image of a W x H target, its buffer on the way and its
// blocks; false when the driver cannot make them.
bool ensure_holes(int W, int H)
{
    const bool same = s_w.pbo && s_w.holes.fbo && s_w.holes.w == W && s_w.holes.h == H;
    if (!ensure_target(s_w.holes, GL_R8, GL_RED, GL_UNSIGNED_BYTE, W, H) ||
        !ensure_target(s_w.blocks, GL_R8, GL_RED, GL_UNSIGNED_BYTE, (W + kHoleBlock - 1) / kHoleBlock,
                       (H + kHoleBlock - 1) / kHoleBlock))
        return false;
    if (same)
        return true;
    if (!s_w.pbo)
        g_glep.p_glGenBuffers(1, &s_w.pbo);
    gl_drain_errors(); // what is left is someone else's
    g_glep.p_glBindBuffer(GL_PIXEL_PACK_BUFFER, s_w.pbo);
    g_glep.p_glBufferData(GL_PIXEL_PACK_BUFFER, static_cast<GLsizeiptr>(W) * H, nullptr, GL_STREAM_COPY);
    g_glep.p_glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    if (glGetError() != GL_NO_ERROR) {
        delete_target(s_w.holes); // asks for the buffer again next time
        return false;
    }
    return true;
}

// The grid's triangles, two per cell, in the empty vertex array's index
// buffer.
bool ensure_grid(int w, int h)
{
    if (s_w.ibo && s_w.grid_w == w && s_w.grid_h == h)
        return true;
    std::vector<uint32_t> idx;
    try {
        idx.resize(static_cast<size_t>(w) * h * 6);
    } catch (const std::bad_alloc &) {
        return false;
    }
    const uint32_t gw = static_cast<uint32_t>(w) + 1;
    size_t n = 0;
    for (uint32_t y = 0; y < static_cast<uint32_t>(h); ++y)
        for (uint32_t x = 0; x < static_cast<uint32_t>(w); ++x) {
            const uint32_t c00 = y * gw + x, c10 = c00 + 1, c01 = c00 + gw, c11 = c01 + 1;
            const uint32_t cell[6] = {c00, c10, c01, c10, c11, c01};
            std::memcpy(&idx[n], cell, sizeof cell);
            n += 6;
        }
    if (!s_w.ibo)
        g_glep.p_glGenBuffers(1, &s_w.ibo);
    g_glep.p_glBindVertexArray(s_w.evao);
    g_glep.p_glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, s_w.ibo);
    g_glep.p_glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(idx.size() * sizeof(uint32_t)), idx.data(),
                          GL_STATIC_DRAW);
    s_w.grid_w = w;
    s_w.grid_h = h;
    return true;
}

// Draws the full-screen triangle into an image of the warp.
void fill(const Target &t)
{
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    glViewport(0, 0, t.w, t.h);
    glDrawArrays(GL_TRIANGLES, 0, 3);
}

// Where every grid point of the layer lands, which cells hold (and, with
// the hole blocks, reach a hole) and which points have a cell that holds.
void build_maps(const Frame &f, const Layer &l, bool use_holes)
{
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    g_glep.p_glBindVertexArray(s_w.evao);
    const auto &u = s_w.mu;
    g_glep.p_glUseProgram(s_w.mprog);
    bind_texture(1, l.z);
    g_glep.p_glUniform1i(u.z, 1);
    g_glep.p_glUniform2i(u.zsize, 2 * f.w, 2 * f.h);
    g_glep.p_glUniform1f(u.zs, 2.0f);
    g_glep.p_glUniform2f(u.ox, f.ox, 0.0f);
    g_glep.p_glUniform4fv(u.view, kViews, f.views);
    g_glep.p_glUniform4fv(u.M, 3 * kViews, l.M);
    g_glep.p_glUniform1f(u.dbias, 0.0f);
    fill(s_w.map);
    g_glep.p_glUseProgram(s_w.cprog);
    bind_texture(3, s_w.map.tex);
    bind_texture(4, use_holes ? s_w.blocks.tex : 0);
    g_glep.p_glUniform1i(s_w.cu.map, 3);
    g_glep.p_glUniform1i(s_w.cu.holes, 4);
    g_glep.p_glUniform1i(s_w.cu.use_holes, use_holes ? 1 : 0);
    g_glep.p_glUniform1f(s_w.cu.S, static_cast<float>(f.S));
    fill(s_w.cell);
    g_glep.p_glUseProgram(s_w.lprog);
    bind_texture(4, s_w.cell.tex);
    g_glep.p_glUniform1i(s_w.lu_cell, 4);
    fill(s_w.live);
}

// The blocks of the display rectangle of dst whose stencil is still 0
// somewhere after the first pass: the stencil bytes go through a pixel
// buffer into an image (never through the client) and are reduced per
// block.
void mark_holes(const Frame &f, GLuint dst, int dst_x, int dst_y)
{
    const int W = f.w * f.S, H = f.h * f.S;
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    GLint pack = 4, unpack = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &pack);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpack);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    g_glep.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, dst);
    g_glep.p_glBindBuffer(GL_PIXEL_PACK_BUFFER, s_w.pbo);
    glReadPixels(dst_x * f.S, dst_y * f.S, W, H, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, nullptr);
    g_glep.p_glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    g_glep.p_glBindBuffer(GL_PIXEL_UNPACK_BUFFER, s_w.pbo);
    bind_texture(4, s_w.holes.tex);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, W, H, GL_RED, GL_UNSIGNED_BYTE, nullptr);
    g_glep.p_glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, pack);
    glPixelStorei(GL_UNPACK_ALIGNMENT, unpack);
    g_glep.p_glBindVertexArray(s_w.evao);
    g_glep.p_glUseProgram(s_w.bprog);
    g_glep.p_glUniform1i(s_w.bu_full, 4);
    fill(s_w.blocks);
    bind_texture(4, 0);
}

// Binds the display rectangle of dst for drawing.
void target(const Frame &f, GLuint dst, int dst_x, int dst_y)
{
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, dst);
    glViewport(dst_x * f.S, dst_y * f.S, f.w * f.S, f.h * f.S);
    glScissor(dst_x * f.S, dst_y * f.S, f.w * f.S, f.h * f.S);
    glEnable(GL_SCISSOR_TEST);
}

// The good cells of the layer at their warped places, nearest first.
void draw_grid(const Frame &f, const Layer &l)
{
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glEnable(GL_STENCIL_TEST);
    const auto &u = s_w.wu;
    g_glep.p_glUseProgram(s_w.wprog);
    bind_texture(0, l.src->tex);
    bind_texture(3, s_w.map.tex);
    bind_texture(4, s_w.cell.tex);
    bind_texture(2, s_w.live.tex);
    g_glep.p_glUniform1i(u.src, 0);
    g_glep.p_glUniform1i(u.map, 3);
    g_glep.p_glUniform1i(u.cell, 4);
    g_glep.p_glUniform1i(u.live, 2);
    g_glep.p_glUniform1i(u.cull, s_w.cull);
    g_glep.p_glUniform2f(u.grid, static_cast<float>(f.w + 1), static_cast<float>(f.h + 1));
    g_glep.p_glUniform2f(u.size, static_cast<float>(f.w), static_cast<float>(f.h));
    g_glep.p_glUniform2f(u.srcorg, 0.0f, 0.0f);
    g_glep.p_glUniform1f(u.S, static_cast<float>(f.S));
    g_glep.p_glUniform1i(u.dbg, s_w.dbg);
    g_glep.p_glBindVertexArray(s_w.evao);
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(f.w) * f.h * 6, GL_UNSIGNED_INT, nullptr);
}

// The two warp passes: the primary image where it lands, the other one in
// the holes it left (stencil still 0). Neither runs this near the older
// frame when its image exists: the pre-filled older snapshot stands.
void warp(const Frame &f, const Layer &primary, const Layer *other, double t, GLuint dst, int dst_x, int dst_y)
{
    target(f, dst, dst_x, dst_y);
    glDepthMask(GL_TRUE);
    glStencilMask(0xFF);
    glClearDepth(1.0);
    glClearStencil(0);
    glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    if (!(t <= kStill && other)) {
        build_maps(f, primary, false);
        target(f, dst, dst_x, dst_y);
        glStencilFunc(GL_ALWAYS, 1, 0xFF);
        glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
        draw_grid(f, primary);
    }
    if (t > kStill && other) {
        const bool use_holes = s_w.cull != 0;
        if (use_holes)
            mark_holes(f, dst, dst_x, dst_y);
        build_maps(f, *other, use_holes);
        target(f, dst, dst_x, dst_y);
        glClear(GL_DEPTH_BUFFER_BIT);
        glStencilFunc(GL_EQUAL, 0, 0xFF);
        glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
        draw_grid(f, *other);
    }
}

// Unwarped classes back from the primary source (display elements from
// the older frame when it may serve).
void resolve(const Frame &f, const Layer &primary, const Snapshot &prev, bool has_prev, int dst_x, int dst_y)
{
    glStencilFunc(GL_ALWAYS, 0, 0xFF);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    glDisable(GL_STENCIL_TEST);
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_DEPTH_TEST);
    glClear(GL_DEPTH_BUFFER_BIT);
    const auto &u = s_w.ru;
    g_glep.p_glUseProgram(s_w.rprog);
    bind_texture(0, primary.src->tex);
    bind_texture(1, primary.z);
    bind_texture(2, prev.tex);
    g_glep.p_glUniform1i(u.src, 0);
    g_glep.p_glUniform1i(u.z, 1);
    g_glep.p_glUniform1i(u.prev, 2);
    g_glep.p_glUniform2i(u.zsize, 2 * f.w, 2 * f.h);
    g_glep.p_glUniform2f(u.org, static_cast<float>(dst_x * f.S), static_cast<float>(dst_y * f.S));
    g_glep.p_glUniform2f(u.srcorg, 0.0f, 0.0f);
    g_glep.p_glUniform1f(u.S, static_cast<float>(f.S));
    g_glep.p_glUniform1i(u.dbg, s_w.dbg);
    g_glep.p_glUniform1i(u.has_prev, has_prev ? 1 : 0);
    g_glep.p_glBindVertexArray(s_w.evao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
}

// Rows 3k..3k+2 of a view's transform at phase t: three rotation terms and
// the translation; views without one keep zero rows.
void camera_rows(const fg_fit *fit, double t, bool older, float M[4 * 3 * kViews])
{
    std::fill(M, M + 4 * 3 * kViews, 0.0f);
    const int n = fit ? static_cast<int>(std::min<uint32_t>(fit->views, kViews)) : 0;
    for (int k = 0; k < n; ++k) {
        float m[9], o[3];
        const int ok = older ? fg_view_affine_older(fit, k, t, m, o) : fg_view_affine(fit, k, t, m, o);
        if (!ok)
            continue;
        for (int r = 0; r < 3; ++r) {
            float *row = M + 4 * (3 * k + r);
            row[0] = m[3 * r], row[1] = m[3 * r + 1], row[2] = m[3 * r + 2], row[3] = o[r];
        }
    }
}

// Steps 5 to 12 of one reprojection; null when done, else why not.
const char *reproject(const GlFgRecord *newer, const GlFgRecord *older, const GlRpInputs *in, double t, GLuint dst,
                      int dst_x, int dst_y, const Frame &f)
{
    const int S = f.S;
    const int li = record_index(newer);
    const Snapshot *ns = slot_of(li);
    if (!ns || ns->S != S || ns->w != f.w * S || ns->h != f.h * S)
        return "no snapshot of the newer frame";
    const uint64_t key = gl_fg_planner()->flips * 4096 + static_cast<uint64_t>(li) * 1024 + static_cast<uint64_t>(f.w);
    const int oli = older ? record_index(older) : -1;
    const Snapshot *os = slot_of(oli);
    if (os && (os->w != f.w * S || os->h != f.h * S))
        os = nullptr;
    bool primary_older = t < 0.5;
    const Snapshot &prefill = os && primary_older ? *os : *ns;
    fg_blit2(prefill.fbo, dst, 0, 0, dst_x * S, dst_y * S, f.w * S, f.h * S);
    const int zw = 2 * f.w, zh = 2 * f.h;
    const uint64_t z0 = host_now_ns_rthf();
    const bool cached = rp_newer_cached(key, zw, zh);
    if (!rp_newer_image(newer, older, in, f.ox, zw, zh, key))
        return "no depth-and-class image";
    if (!cached)
        s_w.t_z = ms_since(z0);
    bool has_older = false;
    if (older && t < kNearNew && os && older->valid && older->wide_off == newer->wide_off) {
        const uint64_t key2 = key * 8 + static_cast<uint64_t>(oli) + 1;
        has_older = rp_older_image(newer, older, in, f.ox, zw, zh, rp_largest_view(in ? in->fit : nullptr), key2);
    }
    primary_older = primary_older && has_older;
    const fg_fit *fit = in ? in->fit : nullptr;
    float Mn[4 * 3 * kViews], Mo[4 * 3 * kViews];
    camera_rows(fit, t, false, Mn);
    if (has_older) {
        camera_rows(fit, t, true, Mo);
        ++s_w.older_frames;
    }
    const uint64_t w0 = host_now_ns_rthf();
    if (!ensure_target(s_w.map, GL_RGBA32F, GL_RGBA, GL_FLOAT, f.w + 1, f.h + 1) ||
        !ensure_target(s_w.cell, GL_R8, GL_RED, GL_UNSIGNED_BYTE, f.w, f.h) ||
        !ensure_target(s_w.live, GL_R8, GL_RED, GL_UNSIGNED_BYTE, f.w + 1, f.h + 1) || !ensure_grid(f.w, f.h))
        return "no warp grid";
    if (has_older && !ensure_holes(f.w * S, f.h * S))
        return "no warp grid";
    const Layer newer_layer{rp_newer_tex(), ns, Mn};
    const Layer older_layer{rp_older_tex(), os, Mo};
    const Layer &primary = primary_older ? older_layer : newer_layer;
    const Layer *other = has_older ? (primary_older ? &newer_layer : &older_layer) : nullptr;
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    warp(f, primary, other, t, dst, dst_x, dst_y);
    const bool has_prev = !primary_older && os && !s_w.noprev;
    resolve(f, primary, os ? *os : *ns, has_prev, dst_x, dst_y);
    s_w.t_w = ms_since(w0);
    return nullptr;
}

} // namespace

extern "C" {

uint64_t host_now_ns_rthf(void)
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

int rp_warp_resources(void)
{
    if (s_w.ready)
        return 1;
    s_w.dbg = 0;
    if (const char *d = std::getenv("PSX_RP_DEBUG"))
        s_w.dbg = std::atoi(d);
    s_w.noprev = env_on("PSX_RP_NOPREV") ? 1 : 0;
    s_w.mprog = build_program_ex(kFullScreenVertex, kMapFragment, 0);
    s_w.cprog = s_w.mprog ? build_program_ex(kFullScreenVertex, kCellFragment, 0) : 0;
    s_w.wprog = s_w.cprog ? build_program_ex(kWarpVertex, kWarpFragment, 0) : 0;
    s_w.rprog = s_w.wprog ? build_program_ex(kFullScreenVertex, kResolveFragment, 0) : 0;
    s_w.bprog = s_w.rprog ? build_program_ex(kFullScreenVertex, kBlockFragment, 0) : 0;
    s_w.lprog = s_w.bprog ? build_program_ex(kFullScreenVertex, kLiveFragment, 0) : 0;
    if (!s_w.lprog) {
        for (GLuint *prog : {&s_w.mprog, &s_w.cprog, &s_w.wprog, &s_w.rprog, &s_w.bprog})
            delete_program(*prog);
        return 0;
    }
    const GLuint m = s_w.mprog, w = s_w.wprog, r = s_w.rprog;
    s_w.mu = {uniform(m, "u_z"),    uniform(m, "u_zsize"), uniform(m, "u_zs"),   uniform(m, "u_ox"),
              uniform(m, "u_view"), uniform(m, "u_M"),     uniform(m, "u_dbias")};
    const GLuint c = s_w.cprog;
    s_w.cu = {uniform(c, "u_map"), uniform(c, "u_holes"), uniform(c, "u_use_holes"), uniform(c, "u_S")};
    s_w.bu_full = uniform(s_w.bprog, "u_full");
    s_w.lu_cell = uniform(s_w.lprog, "u_cell");
    s_w.wu = {uniform(w, "u_map"),    uniform(w, "u_cell"), uniform(w, "u_live"),
              uniform(w, "u_src"),    uniform(w, "u_grid"), uniform(w, "u_size"),
              uniform(w, "u_srcorg"), uniform(w, "u_S"),    uniform(w, "u_dbg"),
              uniform(w, "u_cull")};
    s_w.ru = {uniform(r, "u_src"),    uniform(r, "u_z"), uniform(r, "u_zsize"), uniform(r, "u_org"),
              uniform(r, "u_srcorg"), uniform(r, "u_S"), uniform(r, "u_dbg"),   uniform(r, "u_prev"),
              uniform(r, "u_has_prev")};
    g_glep.p_glGenVertexArrays(1, &s_w.evao);
    s_w.ready = 1;
    return 1;
}

void rp_warp_free(void)
{
    if (g_glr.ctx) {
        for (GLuint *prog : {&s_w.mprog, &s_w.cprog, &s_w.lprog, &s_w.wprog, &s_w.rprog, &s_w.bprog})
            delete_program(*prog);
        if (s_w.pbo)
            g_glep.p_glDeleteBuffers(1, &s_w.pbo);
        if (s_w.evao)
            g_glep.p_glDeleteVertexArrays(1, &s_w.evao);
        if (s_w.ibo)
            g_glep.p_glDeleteBuffers(1, &s_w.ibo);
        for (Target *t : {&s_w.map, &s_w.cell, &s_w.live, &s_w.holes, &s_w.blocks})
            delete_target(*t);
        for (Snapshot &s : s_w.ls)
            delete_snapshot(s);
    }
    s_w.mprog = s_w.cprog = s_w.lprog = s_w.wprog = s_w.rprog = s_w.bprog = s_w.evao = s_w.ibo = s_w.pbo = 0;
    s_w.grid_w = s_w.grid_h = 0;
    s_w.map = s_w.cell = s_w.live = s_w.holes = s_w.blocks = Target{};
    for (Snapshot &s : s_w.ls)
        s = Snapshot{};
    s_w.ready = 0;
}

void rp_snapshot_real(int origin_x, int origin_y)
{
    const GlFgRecords &r = g_fgr;
    const GlRenderer &gr = g_glr;
    for (Snapshot &s : s_w.ls) // a record that is neither of the last two shows something else now
        if (s.li >= 0 && s.li != r.newer && s.li != r.older)
            s.li = -1;
    if (r.newer < 0 || !gr.hr_fbo)
        return;
    const GlFgRecord &e = r.l[r.newer];
    const int y0 = std::max(e.y, 0), rows = std::min(e.y + e.h, kVramH) - y0;
    if (!e.valid || e.x != origin_x || e.y != origin_y || e.w <= 0 || rows <= 0)
        return; // not the frame this present shows
    // A widescreen frame is its whole widescreen surface's rows (at the
    // output scale); in the high-resolution window a frame is the columns of
    // the tile its present reads, at the window scale.
    GLuint from = gr.hr_fbo;
    int x0 = e.x, w = e.w, S = gr.hr_scale;
    if (e.wide) {
        from = 0;
        for (const GlWideSlot &ws : g_wide_slots)
            if (ws.fbo && ws.base == e.x)
                from = ws.fbo;
        if (!from || g_wide_w != e.wide_w)
            return;
        x0 = 0;
        w = e.wide_w;
        S = gr.out_scale;
    } else if (const hiw_tile *t = gr.hiw ? hiw_ensure(e.x, e.x + e.w) : nullptr) {
        from = t->fbo;
        x0 = e.x - t->x0;
        S = gr.out_scale;
    }
    Snapshot *slot = slot_of(r.newer);
    for (int i = 0; i < kSlots && !slot; ++i)
        if (s_w.ls[i].li != r.older)
            slot = &s_w.ls[i];
    if (!slot)
        slot = &s_w.ls[0];
    slot->li = -1;
    if (!ensure_snapshot(*slot, w * S, rows * S))
        return;
    // The frame's last draws are still batched.
    flush_line_batch();
    flush_flat_batch_impl();
    flush_tex_batch_impl();
    flush_cpu_upload();
    hiw_flush_queue();
    pack_flush();
    if (e.wide)
        wide_blit_center(from, e.x); // the native display into its middle, as the present puts it
    fg_blit2(from, slot->fbo, x0 * S, y0 * S, 0, 0, w * S, rows * S);
    slot->li = r.newer;
    slot->S = S;
}

int rp_has_snapshot(int li)
{
    return slot_of(li) != nullptr;
}

int fg_reproject(const GlFgRecord *newer, const GlFgRecord *older, const GlRpInputs *in, double t, GLuint dst,
                 int dst_x, int dst_y, int w, int h, float ox, int S)
{
    if (!newer || w < 1 || h < 1 || S < 1 || !rp_resources())
        return 0;
    float views[4 * kViews];
    rp_view_estimates(newer, in, views);
    const Frame f{w, h, S, ox, views};
    const char *why;
    {
        const GlFgSavedState saved;
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_BLEND);
        glDisable(GL_STENCIL_TEST);
        why = reproject(newer, older, in, t, dst, dst_x, dst_y, f);
    }
    if (why) {
        rp_note_fallback(why);
        return 0;
    }
    ++s_w.frames;
    return 1;
}

void rp_note_fallback(const char *reason)
{
    ++s_w.fallback;
    s_w.why = reason ? reason : "";
}

void rp_stats(GlRpStats *out)
{
    out->frames = s_w.frames;
    out->fallback = s_w.fallback;
    out->older_frames = s_w.older_frames;
    out->zn = rp_last_vertices();
    out->t_z_ms = s_w.t_z;
    out->t_w_ms = s_w.t_w;
    out->pz_scale = rp_last_pz_scale();
    out->why = s_w.why;
}

void rp_warp_set_culling(int on)
{
    s_w.cull = on ? 1 : 0;
}

void rp_stats_reset(void)
{
    s_w.cull = 1;
    s_w.frames = s_w.fallback = s_w.older_frames = 0;
    s_w.t_z = s_w.t_w = 0.0;
    s_w.why = "";
}
}
