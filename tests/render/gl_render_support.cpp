// Drawing with the renderer's programs in tests.
#include "gl_render_support.h"

#include "scoped_env.h"

#include "render/gl_backend_state.h"
#include "render/gl_present_internal.h"
#include "render/gl_renderer.h"

namespace gl_test {

// Builds quads, puts pixels into the renderer's textures, draws with its programs and reads the
// results back. Everything here works on the GL objects held in g_glr, so a test can use it only
// between SetUp, which initialises the renderer, and TearDown, which shuts it down. The drawing
// helpers bind their target through begin_hr and finish in end_draw, which unbinds what they
// bound, so calls do not depend on each other's bindings. Raw-texture coordinates are VRAM pixels,
// while surface reads and writes use internal pixels, larger by hr_scale.
std::vector<TexVertex> tex_quad(const TexVertex &base, float x, float y, float w, float h, float u, float v)
{
    // The two triangles share the (1, 0)-(0, 1) diagonal but wind in opposite directions, so face
    // culling would drop half of the quad.
    const float corners[6][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 0}, {0, 1}, {1, 1}};
    std::vector<TexVertex> out(6, base);
    for (int i = 0; i < 6; ++i) {
        out[i].pos[0] = x + corners[i][0] * w;
        out[i].pos[1] = y + corners[i][1] * h;
        // One texel per VRAM pixel: with u = 16 and w = 8 the right edge gets 24, one past the
        // last texel, 23.
        out[i].uv[0] = u + corners[i][0] * w;
        out[i].uv[1] = v + corners[i][1] * h;
    }
    return out;
}

std::vector<GeoVertex> geo_quad(float x, float y, float w, float h, const float rgba[4])
{
    const float corners[6][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 0}, {0, 1}, {1, 1}};
    std::vector<GeoVertex> out;
    for (const auto &c : corners)
        out.push_back({x + c[0] * w, y + c[1] * h, rgba[0], rgba[1], rgba[2], rgba[3]});
    return out;
}

void GlRendererTest::SetUp()
{
    GlTest::SetUp();
    // A skip in the base SetUp returns only from that function, so it has to be tested here before
    // the window is used.
    if (IsSkipped())
        return;
    g_glr.settings.req_scale = scale();
    const test_support::ScopedEnv verbose("PSX_VERBOSE", "1"); // the renderer's reports
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int ready = gl_renderer_init_context(window());
    // Both captures end before the assertion, so a failed start returns with neither left open and
    // can print what was reported.
    init_output_ = testing::internal::GetCapturedStdout();
    init_output_ += testing::internal::GetCapturedStderr();
    ASSERT_EQ(ready, 1) << init_output_;
}

void GlRendererTest::TearDown()
{
    gl_renderer_shutdown();
    g_glr.settings = GlRendererSettings{};
}

void put_vram(int x, int y, int w, int h, const uint16_t *words)
{
    glBindTexture(GL_TEXTURE_2D, g_glr.raw_tex);
    // Rows are tightly packed 16-bit words: with w = 3 a row is 6 bytes, and the default alignment
    // of 4 would step 8.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
    glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, words);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
}

void put_hr(int x, int y, int w, int h, const uint8_t *rgba)
{
    glBindTexture(GL_TEXTURE_2D, g_glr.hr_tex);
    glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    glBindTexture(GL_TEXTURE_2D, 0);
}

void clear_hr(float r, float g, float b, float a)
{
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, g_glr.hr_fbo);
    glClearColor(r, g, b, a);
    glClear(GL_COLOR_BUFFER_BIT);
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

namespace {

void begin_hr()
{
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, g_glr.hr_fbo);
    // Vertices stay in VRAM pixels at any scale; at hr_scale 4 the viewport is 4096 x 2048.
    glViewport(0, 0, 1024 * g_glr.hr_scale, 512 * g_glr.hr_scale);
}

void bind_texture(GLenum unit, GLuint tex)
{
    g_glep.p_glActiveTexture(unit);
    glBindTexture(GL_TEXTURE_2D, tex);
}

void end_draw()
{
    glDisable(GL_BLEND);
    // Unbinding in descending order leaves unit 0 active, the unit GL starts with.
    bind_texture(GL_TEXTURE2, 0);
    bind_texture(GL_TEXTURE1, 0);
    bind_texture(GL_TEXTURE0, 0);
    g_glep.p_glBindVertexArray(0);
    g_glep.p_glBindBuffer(GL_ARRAY_BUFFER, 0);
    g_glep.p_glUseProgram(0);
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

} // namespace

void draw_tex(const std::vector<TexVertex> &vertices, const TexDraw &state)
{
    const GlTexUniforms &u = g_glu.tex;
    begin_hr();
    g_glep.p_glUseProgram(g_glr.tex_prog);
    g_glep.p_glUniform1i(u.u_vram, 0);
    g_glep.p_glUniform1i(u.u_palette, 1);
    g_glep.p_glUniform1i(u.u_hd_texture, 2);
    g_glep.p_glUniform1i(u.u_semipass, state.semipass);
    g_glep.p_glUniform1i(u.u_semimode, state.semimode);
    g_glep.p_glUniform1i(u.u_maskset, state.maskset);
    g_glep.p_glUniform1i(u.u_bcls, state.bcls);
    bind_texture(GL_TEXTURE0, g_glr.raw_tex);
    // Texels and palettes both live in VRAM, so the two samplers read the same texture.
    bind_texture(GL_TEXTURE1, g_glr.raw_tex);
    bind_texture(GL_TEXTURE2, g_glr.up_tex);
    if (state.dual_source_blend) {
        glEnable(GL_BLEND);
        g_glep.p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
        // Colour becomes source + destination * second source alpha: 0.25 over 0.5 with a factor
        // of 0.5 gives 0.5. Alpha is simply replaced.
        g_glep.p_glBlendFuncSeparate(GL_ONE, GL_SRC1_ALPHA, GL_ONE, GL_ZERO);
    }
    g_glep.p_glBindVertexArray(g_glr.tex_vao);
    g_glep.p_glBindBuffer(GL_ARRAY_BUFFER, g_glr.tex_vbo);
    g_glep.p_glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(TexVertex)),
                          vertices.data(), GL_STREAM_DRAW);
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(vertices.size()));
    end_draw();
}

void draw_geo(const std::vector<GeoVertex> &vertices)
{
    draw_geo_with(g_glr.geo_prog, vertices);
}

void draw_geo_with(GLuint program, const std::vector<GeoVertex> &vertices)
{
    // No uniforms are set here; a program that needs them must have been given them beforehand.
    begin_hr();
    g_glep.p_glUseProgram(program);
    g_glep.p_glBindVertexArray(g_glr.geo_vao);
    g_glep.p_glBindBuffer(GL_ARRAY_BUFFER, g_glr.geo_vbo);
    g_glep.p_glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(GeoVertex)),
                          vertices.data(), GL_STREAM_DRAW);
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(vertices.size()));
    end_draw();
}

std::array<int, 4> hr_pixel(int x, int y)
{
    uint8_t px[4] = {};
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, g_glr.hr_fbo);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return {px[0], px[1], px[2], px[3]};
}

std::vector<uint8_t> whole_window(int *w, int *h)
{
    // The size must be known first, as the buffer is allocated from it.
    gl_window_pixels(w, h);
    std::vector<uint8_t> px(static_cast<size_t>(*w) * *h * 4);
    g_glep.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadPixels(0, 0, *w, *h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    return px;
}

std::vector<uint16_t> pack_rect(int x, int y, int w, int h)
{
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, g_glr.raw_fbo);
    // The pass covers all of VRAM whatever rectangle is asked for, so words put there earlier with
    // put_vram are overwritten.
    glViewport(0, 0, 1024, 512);
    g_glep.p_glUseProgram(g_glr.pack_prog);
    g_glep.p_glUniform1i(g_glu.pack.u_hr, 0);
    g_glep.p_glUniform1i(g_glu.pack.u_scale, g_glr.hr_scale);
    bind_texture(GL_TEXTURE0, g_glr.hr_tex);
    g_glep.p_glBindVertexArray(g_glr.empty_vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    std::vector<uint16_t> words(static_cast<size_t>(w) * h);
    glPixelStorei(GL_PACK_ALIGNMENT, 2);
    glReadPixels(x, y, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, words.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // Comes after the read, because it unbinds the framebuffer that glReadPixels reads from.
    end_draw();
    return words;
}

GLuint real_wide_fbo()
{
    for (const GlWideSlot &ws : g_wide_slots)
        if (ws.fbo && ws.base == 0)
            return ws.fbo;
    return 0;
}

} // namespace gl_test
