// The post-effect runtime's inputs taken from the presented surfaces: the
// notes of what was presented (the surface, and the internal-resolution
// centre of a native-wide frame), the bloom-source mask read from their
// stencil bit 1, and the depth map read from their PGXP depth.
#include "gl_postfx_internal.h"

#include "gl_backend_state.h"
#include "gl_hiw.h"
#include "gl_internal.h"
#include "gl_post_effects.h"
#include "gl_postfx.h"
#include "gl_shaders.h"

#include <cmath>
#include <initializer_list>

namespace {

// Builds the bloom-source mask and the depth map that post-effect chains read. While presenting,
// postfx_note_source and then postfx_note_center record which surfaces were shown and where.
// pfx_prepare_mask and pfx_prepare_depth later copy the stencil mark or depth of each noted
// surface into a private texture and draw it into a map of the presented size. Notes last for one
// present, while the maps stay in s_cap, so a frame without a new capture can use the previous
// one.
constexpr int kSurfaces = 2; // 0 the presented surface, 1 the native centre

// What the presenter noted of one surface for the next postfx_present.
struct Note {
    bool valid;
    // rb is the surface's depth-stencil renderbuffer, found by surface_rb.
    GLuint fbo, rb;
    // rect holds left, top, right and bottom in texels, right and bottom exclusive.
    int tw, th, rect[4];  // texture size and presented texel rectangle
    double fx0, fx1;      // centre: its share of the presented width
};

// Private copies of one surface's stencil mark (R8, through a framebuffer
// sharing the surface's depth-stencil renderbuffer) and of its depth.
struct SurfCopy {
    // mark_rb, like depth_rb below, is not owned: it remembers which renderbuffer the copy was
    // made for, so that another surface or size makes it anew.
    GLuint mark_tex, mark_fbo, mark_rb;
    int mark_w, mark_h;
    GLuint depth_tex, depth_fbo, depth_rb;
    int depth_w, depth_h;
};

// A presented-size target with its validity.
struct Map {
    GLuint tex, fbo;
    int w, h;
    // True once the map holds a picture at this size; a texture that was just allocated does not
    // count.
    bool ok;
};

struct Capture {
    Note notes[kSurfaces];
    SurfCopy surf[kSurfaces];
    Map mask, depth;
    GLuint fill_prog, map_prog, depth_prog;
    GLint u_v, map_s, map_src, map_dst, depth_s, depth_src, depth_dst;
};

Capture s_cap;

// Draws one constant value; pfx_surf_mask uses it with 0 and then 1.
const char k_fill_fs[] = "#version 330\nuniform float u_v; out vec4 o;\nvoid main() { o = vec4(u_v); }\n";
// Output pixel f fetches the texel of the noted rectangle it covers (rows
// flipped: the surfaces are stored top-down).
#define PFX_MAP_HEAD                                                                                                   \
    "#version 330\nuniform sampler2D u_s; uniform vec4 u_src; uniform vec4 u_dst; out vec4 o;\n"                     \
    "float fetch() {\n"                                                                                                \
    "    vec2 f = gl_FragCoord.xy;\n"                                                                                  \
    "    float x = u_src.x + floor((f.x - u_dst.x) * (u_src.z - u_src.x) / u_dst.y);\n"                                \
    "    float y = u_src.y + floor((u_dst.z - f.y) * (u_src.w - u_src.y) / u_dst.z);\n"                                \
    "    return texelFetch(u_s, ivec2(x, y), 0).r;\n"                                                                  \
    "}\n"
// With a source of 320 by 240 texels on a target of 640 by 480, the pixel centre 10.5, 0.5 reads
// column floor(10.5 * 320 / 640) = 5 and row floor(479.5 * 240 / 480) = 239, so the bottom pixel
// row gets the last texel row.
const char k_map_fs[] = PFX_MAP_HEAD "void main() { o = vec4(fetch()); }\n";
// Window depth back to GTE depth (the inverse of the vertex programs'
// mapping); cleared and 2D pixels give 0.
const char k_depth_fs[] = PFX_MAP_HEAD
    "void main() {\n"
    "    float d = fetch();\n"
    "    float sz = (d >= 0.999999 || abs(d - 0.5) < 0.000001) ? 0.0 : 256.0 / max(1.0 - d, 0.000001) - 256.0;\n"
    "    o = vec4(sz);\n"
    "}\n";
#undef PFX_MAP_HEAD

// The depth-stencil renderbuffer of a surface the presenter may note: the
// internal-resolution surface, a window tile or a native-wide surface.
GLuint surface_rb(GLuint fbo)
{
    if (fbo == g_glr.hr_fbo)
        return g_glr.hr_rb;
    for (int i = 0; i < g_glh.n; ++i)
        if (g_glh.t[i].fbo == fbo)
            return g_glh.t[i].rb;
    // The extra test of s.fbo keeps an empty slot from matching.
    for (const GlWideSlot &s : g_wide_slots)
        if (s.fbo && s.fbo == fbo)
            return s.rb;
    return 0;
}

bool note(Note &n, GLuint fbo, GLuint texture, int extent_x, int extent_y, int x, int y, int w, int h)
{
    // Cleared first and set at the very end, so an early return leaves the note unusable.
    n.valid = false;
    // When neither the mask nor the depth map is wanted, this returns before any GL call.
    if ((!pfx_bcls_on() && !pfx_depth_on()) || extent_x <= 0 || extent_y <= 0 || !texture || !fbo)
        return false;
    n.fbo = fbo;
    n.rb = surface_rb(fbo);
    if (!n.rb)
        return false;
    GLint tw = 0, th = 0;
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &tw);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &th);
    glBindTexture(GL_TEXTURE_2D, 0);
    const auto texel = [](int v, int size, int extent) {
        // Converts rectangle units to texels: 320 of an extent of 1024 on a 4096 texel texture is
        // 1280. The right and bottom edges are converted from x + w and y + h, so rectangles that
        // touch still share an edge after rounding.
        return static_cast<int>(std::lround(static_cast<double>(v) * size / extent));
    };
    n.tw = tw;
    n.th = th;
    n.rect[0] = texel(x, tw, extent_x);
    n.rect[1] = texel(y, th, extent_y);
    n.rect[2] = texel(x + w, tw, extent_x);
    n.rect[3] = texel(y + h, th, extent_y);
    n.valid = true;
    return true;
}

GLuint program(GLuint *prog, const char *fs)
{
    // Built on first use and kept; after a failure the name stays 0 and the next call tries again.
    if (!*prog)
        *prog = build_program_ex(kGlFullscreenVs, fs, 0);
    return *prog;
}

bool mask_programs()
{
    Capture &c = s_cap;
    if (!program(&c.fill_prog, k_fill_fs) || !program(&c.map_prog, k_map_fs))
        return false;
    c.u_v = g_glep.p_glGetUniformLocation(c.fill_prog, "u_v");
    c.map_s = g_glep.p_glGetUniformLocation(c.map_prog, "u_s");
    c.map_src = g_glep.p_glGetUniformLocation(c.map_prog, "u_src");
    c.map_dst = g_glep.p_glGetUniformLocation(c.map_prog, "u_dst");
    return true;
}

bool depth_program()
{
    Capture &c = s_cap;
    if (!program(&c.depth_prog, k_depth_fs))
        return false;
    c.depth_s = g_glep.p_glGetUniformLocation(c.depth_prog, "u_s");
    c.depth_src = g_glep.p_glGetUniformLocation(c.depth_prog, "u_src");
    c.depth_dst = g_glep.p_glGetUniformLocation(c.depth_prog, "u_dst");
    return true;
}

void set_filter(GLuint tex, GLint filter)
{
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
}

// The map at the presented size; a new size invalidates it.
bool size_map(Map &m, int w, int h, int code)
{
    // True means the texture exists at this size, not that it has been filled; ok tells that.
    if (m.tex && m.w == w && m.h == h)
        return true;
    // Set before the allocation, which deletes the old texture, so a failure cannot leave ok
    // claiming a picture.
    m.ok = false;
    if (!pfx_tex_alloc(&m.tex, &m.fbo, w, h, code, 1))
        return false;
    m.w = w;
    m.h = h;
    return true;
}

// Fills surface i's private R8 texture with 0 over the noted rectangle and
// 1 where the surface's stencil has bit 1.
bool pfx_surf_mask(int i, GLuint rb, int w, int h, const int *rect)
{
    Capture &c = s_cap;
    SurfCopy &s = c.surf[i];
    if (s.mark_rb != rb || s.mark_w != w || s.mark_h != h || !s.mark_fbo) {
        pfx_delete_tex_fbo(&s.mark_tex, &s.mark_fbo);
        s.mark_tex = make_tex(GL_R8, w, h, GL_RED, GL_UNSIGNED_BYTE);
        // Attaching the surface's own renderbuffer lets the stencil test read the marks in place,
        // without copying them.
        if (!s.mark_tex || !make_fbo(&s.mark_fbo, s.mark_tex, rb)) {
            pfx_delete_tex_fbo(&s.mark_tex, &s.mark_fbo);
            return false;
        }
        s.mark_rb = rb;
        s.mark_w = w;
        s.mark_h = h;
    }
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, s.mark_fbo);
    glViewport(0, 0, w, h);
    glEnable(GL_SCISSOR_TEST);
    // Limits both draws to the presented part of the surface; texels outside it are not read by
    // the map.
    glScissor(rect[0], rect[1], rect[2] - rect[0], rect[3] - rect[1]);
    g_glep.p_glUseProgram(c.fill_prog);
    g_glep.p_glUniform1f(c.u_v, 0.0f);
    pfx_draw_full();
    glEnable(GL_STENCIL_TEST);
    // The stencil belongs to the surface, so writes to it are blocked. Its depth stays intact too,
    // because postfx_present has turned the depth test off and GL then writes no depth.
    glStencilMask(0);
    // Compares bit 1 alone: a stencil of 2 or 3 passes, 0 or 1 does not.
    glStencilFunc(GL_EQUAL, 2, 2);
    g_glep.p_glUniform1f(c.u_v, 1.0f);
    pfx_draw_full();
    // The write mask is global GL state; left at 0 it would block later stencil writes and clears.
    glStencilMask(0xFF);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_SCISSOR_TEST);
    return true;
}

// Blits the depth of surface i's framebuffer into its private depth
// texture.
bool pfx_surf_depth(int i, GLuint fbo, GLuint rb, int w, int h)
{
    SurfCopy &s = s_cap.surf[i];
    if (s.depth_rb != rb || s.depth_w != w || s.depth_h != h || !s.depth_fbo) {
        pfx_delete_tex_fbo(&s.depth_tex, &s.depth_fbo);
        // A depth blit needs the same depth and stencil format on both sides.
        s.depth_tex = make_tex(GL_DEPTH24_STENCIL8, w, h, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8);
        if (!s.depth_tex)
            return false;
        g_glep.p_glGenFramebuffers(1, &s.depth_fbo);
        g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, s.depth_fbo);
        g_glep.p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, s.depth_tex, 0);
        // This framebuffer has no colour attachment, so drawing and reading colour are switched
        // off for it to be complete.
        glDrawBuffer(GL_NONE);
        glReadBuffer(GL_NONE);
        const GLenum status = g_glep.p_glCheckFramebufferStatus(GL_FRAMEBUFFER);
        g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
        if (status != GL_FRAMEBUFFER_COMPLETE) {
            pfx_delete_tex_fbo(&s.depth_tex, &s.depth_fbo);
            return false;
        }
        s.depth_rb = rb;
        s.depth_w = w;
        s.depth_h = h;
    }
    g_glep.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    g_glep.p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s.depth_fbo);
    // A renderbuffer cannot be sampled, hence the copy. It covers the whole surface one to one,
    // and the noted rectangle is applied when the map is drawn. Depth blits accept GL_NEAREST
    // alone.
    g_glep.p_glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_DEPTH_BUFFER_BIT, GL_NEAREST);
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return true;
}

// Draws the texture of surface i through a map program into columns x0..x1
// of the target (its height h).
void map_columns(GLuint prog, GLint u_s, GLint u_src, GLint u_dst, GLuint tex, const int *rect, int x0, int x1,
                 int h)
{
    // The caller has bound the target framebuffer. The viewport confines the draw to the columns,
    // leaving the rest of the map as it was.
    glViewport(x0, 0, x1 - x0, h);
    g_glep.p_glUseProgram(prog);
    g_glep.p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, tex);
    g_glep.p_glUniform1i(u_s, 0);
    g_glep.p_glUniform4f(u_src, static_cast<float>(rect[0]), static_cast<float>(rect[1]),
                         static_cast<float>(rect[2]), static_cast<float>(rect[3]));
    // gl_FragCoord counts from the left edge of the target, not of the viewport, so the program
    // needs x0 to subtract it.
    g_glep.p_glUniform4f(u_dst, static_cast<float>(x0), static_cast<float>(x1 - x0), static_cast<float>(h), 0.0f);
    pfx_draw_full();
    glBindTexture(GL_TEXTURE_2D, 0);
    g_glep.p_glUseProgram(0);
}

// The columns of the presented width w that surface i covers.
void columns(int i, int w, int *x0, int *x1)
{
    // The presented surface spans the full width. A centre with offset 107, width 640 and total
    // 854 covers, on 1280 columns, 0.1253 to 0.8747 of them, which rounds to 160 and 1120.
    const Note &n = s_cap.notes[i];
    *x0 = i == 0 ? 0 : static_cast<int>(std::lround(n.fx0 * w));
    *x1 = i == 0 ? w : static_cast<int>(std::lround(n.fx1 * w));
}

// Converts surface i's depth copy into the depth map over its columns.
void pfx_depth_map(int i, const int *rect, int x0, int x1, int h)
{
    const Capture &c = s_cap;
    map_columns(c.depth_prog, c.depth_s, c.depth_src, c.depth_dst, c.surf[i].depth_tex, rect, x0, x1, h);
}

} // namespace

void pfx_delete_tex_fbo(GLuint *tex, GLuint *fbo)
{
    if (*fbo)
        g_glep.p_glDeleteFramebuffers(1, fbo);
    if (*tex)
        glDeleteTextures(1, tex);
    *tex = *fbo = 0;
}

bool pfx_tex_alloc(GLuint *tex, GLuint *fbo, int w, int h, int code, int nearest)
{
    // Whatever the pair held is deleted first, so the call serves for resizing, and after a
    // failure both names are 0.
    pfx_delete_tex_fbo(tex, fbo);
    // Code 1 is the half-float format a pass can ask for, -1 serves the mask and -2 the depth map,
    // whose values go far beyond 1 and need a float texture.
    switch (code) {
    case 1: *tex = make_tex(GL_RGBA16F, w, h, GL_RGBA, GL_FLOAT); break;
    case -1: *tex = make_tex(GL_R8, w, h, GL_RED, GL_UNSIGNED_BYTE); break;
    case -2: *tex = make_tex(GL_R32F, w, h, GL_RED, GL_FLOAT); break;
    default: *tex = make_tex(GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE); break;
    }
    if (!*tex)
        return false;
    set_filter(*tex, nearest ? GL_NEAREST : GL_LINEAR);
    if (make_fbo(fbo, *tex, 0))
        return true;
    pfx_delete_tex_fbo(tex, fbo);
    return false;
}

void pfx_draw_full(void)
{
    // The draw uses no vertex buffers, but a core profile still requires a vertex array to be
    // bound. Program, target and viewport are up to the caller.
    g_glep.p_glBindVertexArray(g_glr.empty_vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    g_glep.p_glBindVertexArray(0);
}

bool pfx_prepare_mask(int capture, int w, int h)
{
    Capture &c = s_cap;
    if (!mask_programs() || !size_map(c.mask, w, h, -1))
        return false;
    // Without fresh notes the earlier map is used, if there is one at this size. A noted centre
    // alone is not enough; the presented surface must be noted too.
    if (!capture || !c.notes[0].valid)
        return c.mask.ok;
    bool any = false;
    // The presented surface goes first over the full width, then the centre replaces its own
    // columns with its finer marks.
    for (int i = 0; i < kSurfaces; ++i) {
        const Note &n = c.notes[i];
        int x0 = 0, x1 = 0;
        columns(i, w, &x0, &x1);
        // Columns that round to nothing are skipped, as is a surface whose copy cannot be made.
        if (!n.valid || x0 >= x1 || !pfx_surf_mask(i, n.rb, n.tw, n.th, n.rect))
            continue;
        // Bound here and not before the loop, because pfx_surf_mask leaves its own framebuffer
        // bound.
        g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, c.mask.fbo);
        map_columns(c.map_prog, c.map_s, c.map_src, c.map_dst, c.surf[i].mark_tex, n.rect, x0, x1, h);
        any = true;
    }
    // When no surface could be drawn, a picture from an earlier frame stays usable.
    c.mask.ok = c.mask.ok || any;
    return c.mask.ok;
}

bool pfx_prepare_depth(int capture, int w, int h)
{
    Capture &c = s_cap;
    // Follows the same steps as pfx_prepare_mask, with a map of its own, so either can be ready
    // without the other.
    if (!depth_program() || !size_map(c.depth, w, h, -2))
        return false;
    if (!capture || !c.notes[0].valid)
        return c.depth.ok;
    bool any = false;
    for (int i = 0; i < kSurfaces; ++i) {
        const Note &n = c.notes[i];
        int x0 = 0, x1 = 0;
        columns(i, w, &x0, &x1);
        if (!n.valid || x0 >= x1 || !pfx_surf_depth(i, n.fbo, n.rb, n.tw, n.th))
            continue;
        // pfx_surf_depth ends with the window bound, so the map has to be bound again for each
        // surface.
        g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, c.depth.fbo);
        pfx_depth_map(i, n.rect, x0, x1, h);
        any = true;
    }
    c.depth.ok = c.depth.ok || any;
    return c.depth.ok;
}

GLuint pfx_mask_texture(void) { return s_cap.mask.tex; }
GLuint pfx_depth_texture(void) { return s_cap.depth.tex; }

void pfx_clear_notes(void)
{
    s_cap.notes[0].valid = s_cap.notes[1].valid = false;
}

void pfx_capture_release(void)
{
    Capture &c = s_cap;
    // The names can be deleted only with a context; without one they are just forgotten by the
    // reset below.
    if (g_glr.ctx) {
        pfx_delete_tex_fbo(&c.mask.tex, &c.mask.fbo);
        pfx_delete_tex_fbo(&c.depth.tex, &c.depth.fbo);
        for (SurfCopy &s : c.surf) {
            pfx_delete_tex_fbo(&s.mark_tex, &s.mark_fbo);
            pfx_delete_tex_fbo(&s.depth_tex, &s.depth_fbo);
        }
        for (GLuint prog : {c.fill_prog, c.map_prog, c.depth_prog})
            if (prog && g_glep.p_glDeleteProgram)
                g_glep.p_glDeleteProgram(prog);
    }
    s_cap = Capture{};
}

void postfx_note_source(unsigned fbo, unsigned texture, int extent_x, int extent_y, int x, int y, int w, int h)
{
    // Drops the centre of an earlier present as well, so the presented surface has to be noted
    // before its centre.
    pfx_clear_notes();
    note(s_cap.notes[0], fbo, texture, extent_x, extent_y, x, y, w, h);
}

void postfx_note_center(unsigned fbo, unsigned texture, int extent_x, int extent_y, int x, int y, int w, int h,
                        int offset, int total)
{
    Note &n = s_cap.notes[1];
    if (total <= 0 || !note(n, fbo, texture, extent_x, extent_y, x, y, w, h))
        return;
    // Kept as fractions because the presented width in pixels is not known until the maps are
    // prepared.
    n.fx0 = static_cast<double>(offset) / total;
    n.fx1 = static_cast<double>(offset + w) / total;
}
