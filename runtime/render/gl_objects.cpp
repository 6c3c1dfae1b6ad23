// The renderer's GL objects: textures, framebuffers, programs, the
// full-VRAM surfaces and the vertex layouts.
#include "gl_internal.h"
#include "gl_scale.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace {

// The log buffer holds 1023 characters and a terminator; GL cuts a longer compile or link log to
// fit.
constexpr int kInfoLogBytes = 1024;
// The scratch surface stops growing with the scale above 2x.
constexpr int kScratchLargeScale = 3;
constexpr int kScratchMaxSide = 2048;

// Returns 0 when the source does not compile, after printing the log and deleting the shader, so a
// caller only has to clean up non-zero names.
GLuint compile_shader(GLenum kind, const char *source)
{
    GLuint shader = g_glep.p_glCreateShader(kind);
    g_glep.p_glShaderSource(shader, 1, &source, nullptr);
    g_glep.p_glCompileShader(shader);
    GLint ok = 0;
    g_glep.p_glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok)
        return shader;
    char log[kInfoLogBytes] = {};
    g_glep.p_glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    std::printf("velmorant: GL shader compile failed: %s\n", log);
    g_glep.p_glDeleteShader(shader);
    return 0;
}

// One float attribute at a byte offset of the vertex.
void float_attribute(GLuint location, GLint count, int stride, int offset)
{
    // With a buffer bound to GL_ARRAY_BUFFER, GL reads the pointer argument as a byte offset into
    // it, hence the cast. The call records that buffer in the bound vertex array, so both must be
    // bound beforehand.
    g_glep.p_glVertexAttribPointer(location, count, GL_FLOAT, GL_FALSE, stride,
                                   reinterpret_cast<const void *>(static_cast<uintptr_t>(offset)));
    g_glep.p_glEnableVertexAttribArray(location);
}

// Leaves the new array and buffer bound on purpose: the float_attribute calls that follow act on
// them.
void make_vertex_array(GLuint *vao, GLuint *vbo)
{
    g_glep.p_glGenVertexArrays(1, vao);
    g_glep.p_glBindVertexArray(*vao);
    g_glep.p_glGenBuffers(1, vbo);
    g_glep.p_glBindBuffer(GL_ARRAY_BUFFER, *vbo);
}

// One attempt at scale s. A failure may leave the surface or scratch names set in g_glr, and the
// caller must release them before trying again. The size and budget test is skipped at 1x, the
// last scale that can be tried.
bool try_hr_surfaces(int s)
{
    GlRenderer &r = g_glr;
    // Errors left by earlier calls would otherwise be read below as a failed allocation.
    gl_drain_errors();
    if (s >= 2 && !gl_full_surface_fits(s, r.gl_max_dim, r.vram_budget))
        return false;
    // The scratch is 1024x512 at 1x and 2048x1024 at 2x. At 3x the width stays at 2048 while the
    // height is 1536, and from 4x on it is 2048x2048.
    r.scratch_w = s < kScratchLargeScale ? 1024 * s : kScratchMaxSide;
    r.scratch_h = s < kScratchLargeScale ? 512 * s : std::min(512 * s, kScratchMaxSide);
    if (!hr_alloc_surface(s, &r.hr_tex, &r.hr_rb, &r.hr_fbo))
        return false;
    r.scratch_tex = make_tex(GL_RGBA8, r.scratch_w, r.scratch_h, GL_RGBA, GL_UNSIGNED_BYTE);
    glBindTexture(GL_TEXTURE_2D, 0);
    // A texture that ran out of memory still has a non-zero name, so only the error flag shows the
    // failure.
    if (glGetError() != GL_NO_ERROR)
        return false;
    return make_fbo(&r.scratch_fbo, r.scratch_tex, 0) && glGetError() == GL_NO_ERROR;
}

} // namespace

// Storage is allocated without data, so the texels are undefined until written. The texture stays
// bound, and errors are left for the caller to read.
GLuint make_tex(GLenum internal_format, int width, int height, GLenum format, GLenum type)
{
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    // The default minifying filter expects mipmaps; with level 0 alone the texture would be
    // incomplete and could not be sampled.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internal_format), width, height, 0, format, type, nullptr);
    return tex;
}

// An rb of 0 makes a colour-only framebuffer. On failure the name stays in *out for the caller to
// delete. Either way framebuffer 0 is bound afterwards, not the one bound before.
int make_fbo(GLuint *out, GLuint tex, GLuint rb)
{
    g_glep.p_glGenFramebuffers(1, out);
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, *out);
    g_glep.p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
    if (rb)
        g_glep.p_glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, rb);
    g_glr.last_fbo_status = g_glep.p_glCheckFramebufferStatus(GL_FRAMEBUFFER);
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (g_glr.last_fbo_status == GL_FRAMEBUFFER_COMPLETE)
        return 1;
    std::printf("velmorant: GL FBO incomplete (0x%X)\n", g_glr.last_fbo_status);
    return 0;
}

GLuint build_program_ex(const char *vertex_source, const char *fragment_source, int dual_source)
{
    const GLuint vs = compile_shader(GL_VERTEX_SHADER, vertex_source);
    const GLuint fs = compile_shader(GL_FRAGMENT_SHADER, fragment_source);
    // Both stages are compiled before this test, so one run prints the errors of both.
    if (!vs || !fs) {
        if (vs)
            g_glep.p_glDeleteShader(vs);
        if (fs)
            g_glep.p_glDeleteShader(fs);
        return 0;
    }
    const GLuint prog = g_glep.p_glCreateProgram();
    g_glep.p_glAttachShader(prog, vs);
    g_glep.p_glAttachShader(prog, fs);
    // Output locations take effect at the next link, so they must be bound before it. Both outputs
    // go to colour 0, index 0 as the source colour and index 1 as the second blend input.
    if (dual_source) {
        g_glep.p_glBindFragDataLocationIndexed(prog, 0, 0, "frag");
        g_glep.p_glBindFragDataLocationIndexed(prog, 0, 1, "blend_factor");
    }
    g_glep.p_glLinkProgram(prog);
    // A shader attached to a program is only marked for deletion here and goes away with the
    // program.
    g_glep.p_glDeleteShader(vs);
    g_glep.p_glDeleteShader(fs);
    GLint ok = 0;
    g_glep.p_glGetProgramiv(prog, GL_LINK_STATUS, &ok);
    if (ok)
        return prog;
    char log[kInfoLogBytes] = {};
    g_glep.p_glGetProgramInfoLog(prog, sizeof log, nullptr, log);
    std::printf("velmorant: GL program link failed: %s\n", log);
    if (g_glep.p_glDeleteProgram)
        g_glep.p_glDeleteProgram(prog);
    return 0;
}

// Returns the oldest pending error and discards up to 16 more. The bound keeps a context that
// reports errors endlessly from hanging the loop.
GLenum gl_drain_errors(void)
{
    const GLenum first = glGetError();
    for (int i = 0; first != GL_NO_ERROR && i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
    return first;
}

// Skips zero names, so it can clear a half-built surface, and zeroes all three so that a second
// call does nothing.
void gl_delete_surface(GLuint *tex, GLuint *rb, GLuint *fbo)
{
    if (*fbo)
        g_glep.p_glDeleteFramebuffers(1, fbo);
    if (*rb)
        g_glep.p_glDeleteRenderbuffers(1, rb);
    if (*tex)
        glDeleteTextures(1, tex);
    *tex = *rb = *fbo = 0;
}

// The three names must be 0 on entry: old ones are overwritten without being deleted, and an early
// failure deletes whatever *fbo held. On failure all three are 0 again.
int gl_alloc_drawing_surface(int w, int h, GLuint *tex, GLuint *rb, GLuint *fbo)
{
    gl_drain_errors();
    *tex = make_tex(GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE);
    glBindTexture(GL_TEXTURE_2D, 0);
    g_glep.p_glGenRenderbuffers(1, rb);
    g_glep.p_glBindRenderbuffer(GL_RENDERBUFFER, *rb);
    g_glep.p_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
    g_glep.p_glBindRenderbuffer(GL_RENDERBUFFER, 0);
    bool ok = glGetError() == GL_NO_ERROR && make_fbo(fbo, *tex, *rb);
    if (ok) {
        g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, *fbo);
        // Clears obey the scissor box and the stencil write mask, so a leftover of either would
        // leave part of the buffer uncleared. Neither setting is restored afterwards.
        glDisable(GL_SCISSOR_TEST);
        glStencilMask(0xFF);
        glClearStencil(0);
        glClearDepth(1.0);
        glClear(GL_STENCIL_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
        ok = glGetError() == GL_NO_ERROR;
    }
    if (!ok)
        gl_delete_surface(tex, rb, fbo);
    return ok ? 1 : 0;
}

int hr_alloc_surface(int n, GLuint *tex, GLuint *rb, GLuint *fbo)
{
    return gl_alloc_drawing_surface(1024 * n, 512 * n, tex, rb, fbo);
}

void gl_release_hr_surfaces(void)
{
    GlRenderer &r = g_glr;
    if (r.hr_fbo)
        g_glep.p_glDeleteFramebuffers(1, &r.hr_fbo);
    if (r.scratch_fbo)
        g_glep.p_glDeleteFramebuffers(1, &r.scratch_fbo);
    if (r.hr_rb)
        g_glep.p_glDeleteRenderbuffers(1, &r.hr_rb);
    if (r.hr_tex)
        glDeleteTextures(1, &r.hr_tex);
    if (r.scratch_tex)
        glDeleteTextures(1, &r.scratch_tex);
    // Zeroed names make a repeated release harmless; hr_scale and out_scale are left alone.
    r.hr_fbo = r.scratch_fbo = r.hr_rb = r.hr_tex = r.scratch_tex = 0;
    r.scratch_w = r.scratch_h = 0;
    r.hr_alloc = 0;
}

// Steps down one scale per failure until a set fits. If 4x fails and 3x succeeds, hr_scale,
// out_scale and hr_alloc are all 3 and one retry is counted. Returns 0 only when 1x fails too,
// with nothing allocated.
int gl_alloc_hr_surfaces(int s)
{
    GlRenderer &r = g_glr;
    gl_release_hr_surfaces();
    while (!try_hr_surfaces(s)) {
        gl_release_hr_surfaces();
        if (s < 2)
            return 0;
        std::printf("velmorant: GL hr surface %dx%d (%dx) failed to allocate; retrying at %dx\n", 1024 * s, 512 * s,
                    s, s - 1);
        --s;
        // Both scales follow the reduced size, so they match the surface that is finally
        // allocated.
        r.hr_scale = r.out_scale = s;
        ++r.scale_alloc_retries;
    }
    r.hr_alloc = s;
    return 1;
}

void gl_create_vertex_arrays(void)
{
    GlRenderer &r = g_glr;
    make_vertex_array(&r.geo_vao, &r.geo_vbo);
    float_attribute(0, 2, kGlGeoVertexBytes, 0); // a_pos
    float_attribute(1, 4, kGlGeoVertexBytes, 8); // a_col

    // The textured vertex: location, float count, byte offset.
    static const int kTexAttributes[][3] = {
        {0, 2, 0},    // a_pos
        {1, 2, 8},    // a_uv
        {2, 4, 16},   // a_col
        {3, 2, 32},   // a_tpage
        {4, 2, 40},   // a_clut
        {5, 1, 48},   // a_depth
        {6, 1, 52},   // a_raw
        {7, 4, 56},   // a_limits
        {8, 1, 72},   // a_semi
        {9, 1, 76},   // a_q
        {10, 1, 80},  // a_twin
        {11, 4, 84},  // a_hd_source
        {12, 1, 100}, // a_hd_mode
        {13, 1, 104}, // a_filter
    };
    make_vertex_array(&r.tex_vao, &r.tex_vbo);
    // The table is packed without gaps: each offset is the previous one plus 4 bytes per float, as
    // a_limits at 56 with 4 floats puts a_semi at 72. The last attribute ends at byte 108, so the
    // stride must not be smaller, and any change must also be made in the vertex writer and the
    // shader locations.
    for (const auto &a : kTexAttributes)
        float_attribute(static_cast<GLuint>(a[0]), a[1], kGlTexVertexBytes, a[2]);

    make_vertex_array(&r.blit_vao, &r.blit_vbo);
    float_attribute(0, 2, kGlBlitVertexBytes, 0); // a_pos

    // Has no attributes set up; a core profile needs some vertex array bound even for draws that
    // read none.
    g_glep.p_glGenVertexArrays(1, &r.empty_vao);
    // The blit array is still bound here, and later attribute calls would otherwise change it.
    g_glep.p_glBindVertexArray(0);
    g_glep.p_glBindBuffer(GL_ARRAY_BUFFER, 0);
}
