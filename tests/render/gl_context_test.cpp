// The renderer's context on llvmpipe: every surface, vertex array and
// program built, the scale decision applied, the allocation retry, the
// failure exit, shutdown and the swap interval.
#include "gl_render_support.h"
#include "scoped_env.h"
#include "render/gl_present_thread.h"
#include "render/gl_renderer.h"
#include "render/gl_scale.h"
#include "render/gl_shaders.h"

#include <SDL2/SDL.h>

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

using gl_test::GlRendererTest;
using test_support::GlTest;
using test_support::ScopedEnv;

bool has(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

// Asks the driver for the size of level 0 rather than trusting the renderer's fields. Leaves no
// texture bound on the active unit.
std::array<int, 2> texture_size(GLuint tex)
{
    std::array<int, 2> size{};
    glBindTexture(GL_TEXTURE_2D, tex);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &size[0]);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &size[1]);
    glBindTexture(GL_TEXTURE_2D, 0);
    return size;
}

// Binds through the renderer's table, so the redirect is exercised too, and leaves the default
// framebuffer bound.
GLenum framebuffer_status(GLuint fbo)
{
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    const GLenum status = g_glep.p_glCheckFramebufferStatus(GL_FRAMEBUFFER);
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return status;
}

// Starts the renderer outside the per-test fixture (for environment and
// scale set-ups); the output of initialisation (standard output, then
// standard error) lands in out.
int start(SDL_Window *window, int scale, std::string *out)
{
    // The requested scale must be in the settings before initialisation, which chooses the surface
    // sizes from it.
    g_glr.settings.req_scale = scale;
    const ScopedEnv verbose("PSX_VERBOSE", "1"); // the renderer's reports
    // GoogleTest allows one capture per stream at a time, so both are ended before returning,
    // whether or not the start succeeded.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int ready = gl_renderer_init_context(window);
    *out = testing::internal::GetCapturedStdout();
    *out += testing::internal::GetCapturedStderr();
    return ready;
}

// Starts no renderer itself; each test does so under its own conditions. Shutdown keeps the
// settings, so they are reset here separately, and the lookup function goes back to SDL's in case
// a test replaced it.
class GlContextTest : public GlTest {
protected:
    void TearDown() override
    {
        gl_renderer_shutdown();
        g_glr.settings = GlRendererSettings{};
        g_gl_proc_lookup = SDL_GL_GetProcAddress;
    }
};

// Runs the started-renderer fixture with a requested scale of 4.
class GlScaleFourTest : public GlRendererTest {
protected:
    int scale() const override { return 4; }
};

// ---- Initialisation ----

TEST_F(GlRendererTest, StartsWithEverySurfaceVertexArrayAndProgram)
{
    const GlRenderer &r = g_glr;
    // Read first, so that an error here comes from the set-up and not from the queries below.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_TRUE(r.raster_ok);
    EXPECT_TRUE(has(init_output_, "velmorant: OpenGL context created (")) << init_output_;
    EXPECT_TRUE(has(init_output_, "velmorant: GL GPU pipeline ready (internal scale 1x, mask-bit stencil, texture "
                                  "window, GPU copy/upload)\nvelmorant: GL textured batching = HLE\n"))
        << init_output_;
    // glIsTexture is true only once a generated name has been bound, so this shows more than a
    // non-zero name would.
    for (GLuint tex : {r.hr_tex, r.scratch_tex, r.up_tex, r.raw_tex, r.present_tex, r.interp_tex[0], r.interp_tex[1],
                       r.interp_tex[2]})
        EXPECT_TRUE(glIsTexture(tex)) << tex;
    EXPECT_EQ(texture_size(r.hr_tex), (std::array<int, 2>{1024, 512}));
    EXPECT_EQ(texture_size(r.scratch_tex), (std::array<int, 2>{1024, 512}));
    EXPECT_EQ(texture_size(r.up_tex), (std::array<int, 2>{1024, 512}));
    EXPECT_EQ(texture_size(r.raw_tex), (std::array<int, 2>{1024, 512}));
    for (GLuint fbo : {r.hr_fbo, r.scratch_fbo, r.raw_fbo})
        EXPECT_EQ(framebuffer_status(fbo), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE)) << fbo;
    // A set drops repeated names, so a size of 5 without a 0 proves five separate vertex arrays.
    // The programs are checked the same way below.
    const std::set<GLuint> vaos = {r.geo_vao, r.tex_vao, r.blit_vao, r.present_vao, r.empty_vao};
    EXPECT_EQ(vaos.size(), 5u);
    EXPECT_EQ(vaos.count(0), 0u);
    const std::set<GLuint> programs = {r.present_prog,  r.interp_prog, r.geo_prog,     r.geo_depth_prog,
                                       r.geo_mark_prog, r.tex_prog,    r.blit_prog,    r.blit_hi_prog,
                                       r.pack_prog,     r.stencil_prog};
    EXPECT_EQ(programs.size(), 10u);
    EXPECT_EQ(programs.count(0), 0u);
    EXPECT_NE(r.conv, nullptr);
    EXPECT_EQ(r.hr_scale, 1);
    EXPECT_EQ(r.out_scale, 1);
    EXPECT_EQ(r.hr_alloc, 1);
    EXPECT_FALSE(r.hiw);
    // The window scratch exists only in the high-resolution window mode, which a 1x start does not
    // use.
    EXPECT_EQ(r.hiw_scratch_tex, 0u);
    EXPECT_EQ(r.gl_max_dim, 16384) << "llvmpipe's limits";
    EXPECT_EQ(r.vram_budget, 2048 * kMiB);
    EXPECT_EQ(gl_renderer_vendor_is_nvidia(), 0);
    EXPECT_EQ(gl_test::hr_pixel(0, 0), (std::array<int, 4>{0, 0, 0, 0})) << "the surface starts cleared";
}

TEST_F(GlRendererTest, LoadsEveryEntryPointAndRoutesFramebufferBinding)
{
// The entry-point lists are macros that apply their argument to each name, so a function added to
// a list is checked here with no change to the test.
#define EXPECT_LOADED(type, name) EXPECT_NE(g_glep.p_##name, nullptr) << #name;
    GL_REQUIRED_ENTRY_POINTS(EXPECT_LOADED)
    GL_OPTIONAL_ENTRY_POINTS(EXPECT_LOADED)
#undef EXPECT_LOADED
    EXPECT_EQ(g_glep.p_glBindFramebuffer, gl_bind_fb_redirect);
    // The public slot holds the redirect and this one the driver's own function. The redirect
    // needs it to do the actual binding.
    EXPECT_NE(g_glep.p_glBindFramebuffer_raw, nullptr);
    GLint bound = -1;
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, g_glr.scratch_fbo);
    // Asks the driver for its binding, since the table could look right while the call never got
    // through.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    EXPECT_EQ(bound, static_cast<GLint>(g_glr.scratch_fbo)) << "the redirect reaches the driver";
}

TEST_F(GlRendererTest, LooksUpTheUniformsEachProgramUses)
{
    const GlUniforms &u = g_glu;
    // GL gives location -1 for a name that is not active in a program, and setting a uniform at -1
    // is ignored silently. A misspelt or optimised-out uniform would therefore show only as wrong
    // drawing; this check catches it at once.
    const GLint used[] = {u.present.u_tex,      u.present.u_uv_rect,    u.present.u_sharp,   u.present.u_gamma,
                          u.present.u_scanline, u.interp.u_prev,        u.interp.u_curr,     u.interp.u_alpha,
                          u.geo.u_bcls,         u.geo_mark.u_badd,      u.geo.u_dither,      u.geo.u_accurate,
                          u.geo.pos.u_shift,    u.geo.pos.u_xhalf,      u.geo.pos.u_zbias,   u.tex.u_vram,
                          u.tex.u_palette,      u.tex.u_hd_texture,     u.tex.u_semipass,    u.tex.u_semimode,
                          u.tex.u_maskset,      u.tex.u_bcls,           u.tex.u_aniso,       u.tex.u_accurate,
                          u.tex.u_dither,       u.tex.pos.u_xscale,     u.tex.pos.u_shift,   u.blit.u_src,
                          u.blit.u_stp_pass,    u.blit.u_src_div,       u.blit.u_src_off,    u.blit.u_shift,
                          u.blit_hi.u_xoff,     u.blit_hi.u_xhalf,      u.pack.u_hr,         u.pack.u_scale,
                          u.stencil.u_src,      u.stencil.u_off,        u.geo_mark.pos.u_shift,
                          u.geo_mark.pos.u_xhalf, u.geo_mark.pos.u_zbias};
    for (size_t i = 0; i < std::size(used); ++i)
        EXPECT_GE(used[i], 0) << "uniform " << i;
    // The offset is looked up for both blits but belongs only to the wide one, so here the
    // expected answer is the -1 of an absent name.
    EXPECT_EQ(u.blit.u_xoff, -1) << "the plain blit has no wide offset";
}

TEST_F(GlRendererTest, VertexArraysDescribeTheBatchLayouts)
{
    // Fetched through SDL, as these queries serve only the test.
    const auto attrib_iv = reinterpret_cast<PFNGLGETVERTEXATTRIBIVPROC>(SDL_GL_GetProcAddress("glGetVertexAttribiv"));
    const auto attrib_pointer =
        reinterpret_cast<PFNGLGETVERTEXATTRIBPOINTERVPROC>(SDL_GL_GetProcAddress("glGetVertexAttribPointerv"));
    ASSERT_NE(attrib_iv, nullptr);
    ASSERT_NE(attrib_pointer, nullptr);
    // Offsets and strides are in bytes and each component is a 4-byte float. The untextured vertex
    // has 2 + 4 floats, so 24 bytes; the textured one has 27, and its last attribute starts at 104
    // and ends at 108, the stride. Changing a batch's vertex layout means changing this table with
    // it.
    struct Layout {
        const char *name;
        GLuint vao;
        int stride;
        std::vector<std::array<int, 2>> attributes; // float count, byte offset, by location
    } layouts[] = {
        {"untextured", g_glr.geo_vao, 24, {{2, 0}, {4, 8}}},
        {"textured",
         g_glr.tex_vao,
         108,
         {{2, 0}, {2, 8}, {4, 16}, {2, 32}, {2, 40}, {1, 48}, {1, 52}, {4, 56}, {1, 72}, {1, 76}, {1, 80}, {4, 84},
          {1, 100}, {1, 104}}},
        {"blit", g_glr.blit_vao, 8, {{2, 0}}},
        {"present", g_glr.present_vao, 0, {}},
        {"empty", g_glr.empty_vao, 0, {}},
    };
    for (const Layout &l : layouts) {
        g_glep.p_glBindVertexArray(l.vao);
        // Goes past the listed attributes up to 16, the number of locations GL guarantees, so that
        // an array left enabled by mistake is found as well.
        for (GLuint loc = 0; loc < 16; ++loc) {
            // The normalised flag starts at the wrong value, so a query that fails to write it is
            // noticed.
            GLint enabled = 0, size = 0, type = 0, stride = 0, normalised = 1;
            void *offset = nullptr;
            attrib_iv(loc, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
            if (loc >= l.attributes.size()) {
                EXPECT_EQ(enabled, 0) << l.name << " location " << loc;
                continue;
            }
            attrib_iv(loc, GL_VERTEX_ATTRIB_ARRAY_SIZE, &size);
            attrib_iv(loc, GL_VERTEX_ATTRIB_ARRAY_TYPE, &type);
            attrib_iv(loc, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &stride);
            attrib_iv(loc, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED, &normalised);
            attrib_pointer(loc, GL_VERTEX_ATTRIB_ARRAY_POINTER, &offset);
            EXPECT_EQ(enabled, 1) << l.name << " location " << loc;
            EXPECT_EQ(size, l.attributes[loc][0]) << l.name << " location " << loc;
            EXPECT_EQ(type, GL_FLOAT) << l.name << " location " << loc;
            EXPECT_EQ(normalised, 0) << l.name << " location " << loc;
            EXPECT_EQ(stride, l.stride) << l.name << " location " << loc;
            // With a buffer bound, GL keeps the attribute pointer as a byte offset into that
            // buffer, hence the cast to an integer.
            EXPECT_EQ(reinterpret_cast<uintptr_t>(offset), static_cast<uintptr_t>(l.attributes[loc][1]))
                << l.name << " location " << loc;
        }
    }
    g_glep.p_glBindVertexArray(0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GlRendererTest, DualSourceOutputsOfTheTexturedProgram)
{
    const auto frag_index =
        reinterpret_cast<PFNGLGETFRAGDATAINDEXPROC>(SDL_GL_GetProcAddress("glGetFragDataIndex"));
    ASSERT_NE(frag_index, nullptr);
    // Dual-source blending reads index 0 as the colour and index 1 as the second source of the
    // blend function. Swapped indices would still link, but would blend with the wrong values.
    EXPECT_EQ(frag_index(g_glr.tex_prog, "frag"), 0);
    EXPECT_EQ(frag_index(g_glr.tex_prog, "blend_factor"), 1);
}

TEST_F(GlScaleFourTest, SurfacesAtTheRequestedScale)
{
    const GlRenderer &r = g_glr;
    EXPECT_EQ(r.hr_scale, 4);
    EXPECT_EQ(r.out_scale, 4);
    EXPECT_EQ(r.hr_alloc, 4);
    EXPECT_EQ(texture_size(r.hr_tex), (std::array<int, 2>{4096, 2048}));
    // The scratch width stops at 2x, 2048, while its height still spans the whole surface. Work
    // over the full width at this scale therefore needs more than one tile.
    EXPECT_EQ(texture_size(r.scratch_tex), (std::array<int, 2>{2048, 2048}));
    EXPECT_EQ(texture_size(r.raw_tex), (std::array<int, 2>{1024, 512})) << "raw words stay at 1x";
    EXPECT_FLOAT_EQ(r.shift_hr, 0.109375f);
    // Equal to the VRAM shift because the output scale and the VRAM scale are both 4 here; they
    // part only in window mode.
    EXPECT_FLOAT_EQ(r.shift_hi, 0.109375f);
    EXPECT_TRUE(has(init_output_, "internal scale 4x, mask-bit stencil")) << init_output_;
    EXPECT_FALSE(has(init_output_, "clamped")) << init_output_;
}

// The limits choose the full-VRAM scale, or the high-resolution window:
// VRAM at 1x with the tile scratch, the displayed area at the window scale.
TEST_F(GlContextTest, EnvironmentLimitsChooseTheScale)
{
    // A null entry stands for a variable that is not set. A texture limit of 2048 allows 2048 /
    // 1024 = 2x; 99999 is cut to the driver's 16384, and the unusable "512MB" falls back to 2048
    // MiB. The window setting "0" forbids the window, so the scale is clamped; "1" takes it even
    // though 2x would fit; unset takes it only when the full surface cannot reach the requested
    // scale.
    struct Case {
        const char *max_dim, *budget, *hires;
        int requested, hr, out;
        bool windowed;
        const char *line;
    } cases[] = {
        {"2048", nullptr, "0", 4, 2, 2, false,
         "velmorant: GL internal scale 4x clamped to 2x (texture limit ; GPU max texture 2048, budget 2048 MiB)\n"},
        {"99999", "8", "0", 4, 1, 1, false,
         "velmorant: GL internal scale 4x clamped to 1x (memory budget ; GPU max texture 16384, budget 8 MiB)\n"},
        {"2048", nullptr, nullptr, 4, 1, 4, true,
         "velmorant: GL internal scale 4x: the full-VRAM surface stops at 2x here (GPU max texture 2048, budget 2048 "
         "MiB); keeping VRAM at 1x and the displayed area at 4x (high-resolution window)\n"},
        {nullptr, "512MB", "1", 2, 1, 2, true,
         "velmorant: GL internal scale 2x: the full-VRAM surface stops at 2x here (GPU max texture 16384, budget 2048 "
         "MiB); keeping VRAM at 1x and the displayed area at 2x (high-resolution window)\n"},
        {nullptr, "0", nullptr, 3, 3, 3, false, "velmorant: GL GPU pipeline ready (internal scale 3x, mask"},
    };
    for (const Case &c : cases) {
        // Made anew for each case, so no limit carries over to the next one. The variables must be
        // in place before the start, which reads them.
        ScopedEnv env;
        env.set("PSX_GL_MAX_DIM", c.max_dim).set("PSX_GL_VRAM_BUDGET_MB", c.budget).set("PSX_GL_HIRES_WINDOW", c.hires);
        std::string out;
        ASSERT_EQ(start(window(), c.requested, &out), 1) << out;
        EXPECT_EQ(g_glr.hr_scale, c.hr) << c.line;
        EXPECT_EQ(g_glr.out_scale, c.out) << c.line;
        EXPECT_EQ(g_glr.hr_alloc, c.hr) << c.line;
        EXPECT_EQ(g_glr.hiw, c.windowed) << c.line;
        // The tile scratch must exist exactly when the window is used.
        EXPECT_EQ(g_glr.hiw_scratch_tex != 0, c.windowed) << c.line;
        // The two shifts follow different scales: VRAM drawing uses the scale of the full surface,
        // the displayed area the output scale. In the third case these are 1 and 4.
        EXPECT_FLOAT_EQ(g_glr.shift_hr, gl_vertex_shift(c.hr)) << c.line;
        EXPECT_FLOAT_EQ(g_glr.shift_hi, gl_vertex_shift(c.out)) << c.line;
        EXPECT_TRUE(has(out, c.line)) << out;
        // The ready line names the output scale, so the third case reports 4x windowed although
        // VRAM itself is at 1x.
        EXPECT_TRUE(has(out, "(internal scale " + std::to_string(c.out) + "x" + (c.windowed ? " windowed" : "") +
                                 ", mask-bit stencil"))
            << out;
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        // A start with a running context keeps it and returns, so without this the next case would
        // be checked against the old surfaces.
        gl_renderer_shutdown();
    }
}

// ---- The allocation retry ----

TEST_F(GlRendererTest, AllocationRetriesOneScaleLowerPerFailure)
{
    // From 4x with a limit of 2048, widths of 4096 and 3072 fail and 2048 fits, which takes two
    // retries; from 8x with a limit of 1024 it takes seven. A budget of 0 sets no limit, as the 3x
    // case shows by succeeding at once.
    struct Case {
        int from, max_dim;
        uint64_t budget;
        int reached;
    } cases[] = {
        {4, 2048, 0, 2},
        {4, 16384, 16 * kMiB, 2},
        {8, 1024, 0, 1},
        {3, 16384, 0, 3},
    };
    for (const Case &c : cases) {
        const GLuint previous = g_glr.hr_tex;
        g_glr.gl_max_dim = c.max_dim;
        g_glr.vram_budget = c.budget;
        // The counter adds up over calls, so it starts from zero for each case.
        g_glr.scale_alloc_retries = 0;
        g_glr.hr_scale = g_glr.out_scale = c.from;
        std::string expected;
        // One message per failed scale. From 4 to 2 these are 4096x2048 retrying at 3x, then
        // 3072x1536 retrying at 2x; the scale that succeeds prints nothing.
        for (int s = c.from; s > c.reached; --s)
            expected += "velmorant: GL hr surface " + std::to_string(1024 * s) + "x" + std::to_string(512 * s) +
                        " (" + std::to_string(s) + "x) failed to allocate; retrying at " + std::to_string(s - 1) +
                        "x\n";
        testing::internal::CaptureStdout();
        EXPECT_EQ(gl_alloc_hr_surfaces(c.from), 1) << c.from;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), expected) << c.from;
        // GL may hand out a deleted name again, so the old name can be a live texture without any
        // leak. The check counts only when neither new surface carries that name.
        const bool name_reused = previous == g_glr.hr_tex || previous == g_glr.scratch_tex;
        EXPECT_TRUE(!glIsTexture(previous) || name_reused) << "the surfaces held before are released";
        EXPECT_EQ(g_glr.hr_alloc, c.reached) << c.from;
        EXPECT_EQ(g_glr.hr_scale, c.reached) << c.from;
        // In this mode the output scale has to drop together with the VRAM scale, or presentation
        // would expect a larger surface than there is.
        EXPECT_EQ(g_glr.out_scale, c.reached) << c.from;
        EXPECT_EQ(g_glr.scale_alloc_retries, c.from - c.reached) << c.from;
        EXPECT_EQ(texture_size(g_glr.hr_tex), (std::array<int, 2>{1024 * c.reached, 512 * c.reached})) << c.from;
        EXPECT_EQ(framebuffer_status(g_glr.hr_fbo), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE)) << c.from;
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << c.from;
    }
}

// ---- Failures ----

TEST_F(GlContextTest, NoContextWithoutAWindow)
{
    std::string out;
    // SDL cannot create a context without a window, so the start fails before any surface or
    // program is built.
    EXPECT_EQ(start(nullptr, 1, &out), 0);
    EXPECT_TRUE(has(out, "velmorant: GL context creation failed (")) << out;
    EXPECT_EQ(g_glr.ctx, nullptr);
    EXPECT_FALSE(g_glr.raster_ok);
    // Shutdown must also be harmless when nothing was started; the swap interval query then
    // answers -2, its value for no context.
    gl_renderer_shutdown();
    EXPECT_EQ(gl_renderer_get_swap_interval(), -2);
}

// Withholds one required function and passes the other names on to SDL, so the context itself is
// created and the failure comes later, in the pipeline set-up.
void *lookup_without_blit(const char *name)
{
    return std::strcmp(name, "glBlitFramebuffer") == 0 ? nullptr : SDL_GL_GetProcAddress(name);
}

TEST_F(GlContextTest, MissingEntryPointTakesTheFailureExitAndAllowsANewStart)
{
    g_gl_proc_lookup = lookup_without_blit;
    std::string out;
    EXPECT_EQ(start(window(), 2, &out), 0);
    // Both lines are expected: the context had been created, so the failure exit has a real
    // context to take down again.
    EXPECT_TRUE(has(out, "velmorant: OpenGL context created (")) << out;
    EXPECT_TRUE(has(out, "velmorant: GL pipeline init failed \xE2\x80\x94 falling back to software renderer\n")) << out;
    EXPECT_EQ(g_glr.ctx, nullptr);
    EXPECT_FALSE(g_glr.raster_ok);
    EXPECT_EQ(g_glr.conv, nullptr);
    EXPECT_EQ(g_glr.present_prog, 0u) << "names of the destroyed context are forgotten";
    g_gl_proc_lookup = SDL_GL_GetProcAddress;
    // The second start shows that the failed one left nothing behind that blocks or confuses a new
    // context.
    EXPECT_EQ(start(window(), 2, &out), 1) << out;
    EXPECT_EQ(g_glr.hr_scale, 2);
}

TEST_F(GlRendererTest, SecondStartKeepsTheRunningContext)
{
    const SDL_GLContext ctx = g_glr.ctx;
    const GLuint hr = g_glr.hr_tex;
    // Returns success without rebuilding. A rebuild would replace the surface and lose the VRAM
    // content held in it.
    EXPECT_EQ(gl_renderer_init_context(window()), 1);
    EXPECT_EQ(g_glr.ctx, ctx);
    EXPECT_EQ(g_glr.hr_tex, hr);
}

TEST_F(GlRendererTest, IncompleteFramebufferIsReported)
{
    GLuint fbo = 0;
    testing::internal::CaptureStdout();
    // With neither texture nor renderbuffer attached, GL reports a missing attachment, 0x8CD7,
    // which is printed and also stored for later inspection.
    EXPECT_EQ(make_fbo(&fbo, 0, 0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "velmorant: GL FBO incomplete (0x8CD7)\n");
    EXPECT_EQ(g_glr.last_fbo_status, static_cast<GLenum>(GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT));
    EXPECT_NE(fbo, 0u) << "left for the caller to delete";
    // A failed make_fbo still hands over the generated name, so the caller owns it and has to
    // delete it.
    g_glep.p_glDeleteFramebuffers(1, &fbo);
}

TEST_F(GlRendererTest, ProgramErrorsPrintTheDriverLog)
{
    // The undeclared name stops the compiler. The fragment shader below compiles, but has no main
    // and so fails only at the link. Each is paired with a working shader, so just one stage can
    // fail.
    const char *const bad_vs = "#version 330 core\nvoid main() { gl_Position = undeclared; }\n";
    const char *const fs_without_main = "#version 330 core\nout vec4 frag;\nvoid helper() { frag = vec4(1.0); }\n";
    struct Case {
        const char *vs, *fs, *prefix;
    } cases[] = {
        {bad_vs, kGlBlitFs, "velmorant: GL shader compile failed: "},
        {kGlBlitVs, fs_without_main, "velmorant: GL program link failed: "},
    };
    for (const Case &c : cases) {
        testing::internal::CaptureStdout();
        const GLuint prog = build_program_ex(c.vs, c.fs, 0);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(prog, 0u) << c.prefix;
        // rfind with position 0 looks only at the start of the text, so this is a test for the
        // prefix.
        EXPECT_EQ(out.rfind(c.prefix, 0), 0u) << out;
        // The one extra character allows for the line break; anything beyond that is text from the
        // driver.
        EXPECT_GT(out.size(), std::strlen(c.prefix) + 1) << "the driver's log follows";
        EXPECT_LE(out.size(), std::strlen(c.prefix) + 1024) << "at most 1,024 bytes of it";
    }
    // A failed compile or link sets no GL error by itself, so an error here would come from a
    // wrong call while reporting or cleaning up.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// ---- Shutdown and the swap interval ----

TEST_F(GlRendererTest, ShutdownReleasesEverythingAndIsSafeTwice)
{
    // Changes a setting from its start value, so the check after shutdown can tell a kept setting
    // from a reset one.
    gl_renderer_set_swap_interval(0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    gl_renderer_shutdown();
    const GlRenderer &r = g_glr;
    EXPECT_EQ(r.ctx, nullptr);
    EXPECT_EQ(SDL_GL_GetCurrentContext(), nullptr) << "the context itself is destroyed";
    EXPECT_FALSE(r.raster_ok);
    EXPECT_EQ(r.conv, nullptr);
    // Names belong to the destroyed context. Kept, they could match unrelated objects in the next
    // context, so they go back to 0 and the uniform locations to -1.
    EXPECT_EQ(r.hr_tex, 0u);
    EXPECT_EQ(r.tex_prog, 0u);
    EXPECT_EQ(r.geo_vao, 0u);
    EXPECT_EQ(r.hr_alloc, 0);
    EXPECT_EQ(g_glu.tex.u_vram, -1);
    EXPECT_EQ(r.settings.swap_interval, 0) << "settings outlive the context";
    EXPECT_EQ(gl_renderer_get_swap_interval(), -2);
    // The second call finds no context and has nothing to release; the start after it must still
    // succeed.
    gl_renderer_shutdown();
    EXPECT_EQ(gl_renderer_init_context(window()), 1) << "a new start after shutdown";
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GlContextTest, SwapIntervalIsStoredWithoutAContextAndAppliedWithOne)
{
    EXPECT_EQ(gl_renderer_get_swap_interval(), -2);
    // The upper 32 bits of the word count the changes and the lower 32 hold the interval, so one
    // atomic load gives a matching pair. The test compares with the count found here, because
    // earlier tests may have raised it.
    const uint64_t generation = g_glpt.interval_word.load() >> 32;
    gl_renderer_set_swap_interval(0);
    EXPECT_EQ(g_glr.settings.swap_interval, 0);
    // An interval of 0 leaves the lower half empty, so the whole word is just the raised count.
    EXPECT_EQ(g_glpt.interval_word.load(), (generation + 1) << 32) << "the present thread's copy";
    std::string out;
    ASSERT_EQ(start(window(), 1, &out), 1) << out;
    EXPECT_EQ(g_glr.settings.swap_interval, 0) << "applied at initialisation";
    // With a context the query reports what the driver uses, which need not be the stored value.
    EXPECT_EQ(gl_renderer_get_swap_interval(), SDL_GL_GetSwapInterval());

    // An adaptive interval this driver refuses becomes vsync.
    const bool adaptive_refused = SDL_GL_SetSwapInterval(-1) != 0;
    gl_renderer_set_swap_interval(-1);
    // The stored setting follows what the driver accepted: -1 if it takes adaptive sync, otherwise
    // 1.
    EXPECT_EQ(g_glr.settings.swap_interval, adaptive_refused ? 1 : -1);
    // Only the two explicit calls raise the count; applying the setting during initialisation does
    // not.
    EXPECT_EQ(g_glpt.interval_word.load() >> 32, generation + 2);
    // The word carries the interval as requested, -1, even where the setting became 1. The cast
    // takes the lower half back as a signed number; the check before it shows that the sign did
    // not spill into the count.
    EXPECT_EQ(static_cast<int32_t>(g_glpt.interval_word.load()), -1);
}

// ---- The entry-point table ----

std::set<std::string> g_looked_up;
// The one name fake_lookup refuses; empty means that none is refused.
std::string g_withheld;

// Notes each name asked for and returns the address of a dummy byte. That is enough to pass as a
// found function, but nothing loaded this way may be called.
void *fake_lookup(const char *name)
{
    g_looked_up.insert(name);
    static char token;
    return g_withheld == name ? nullptr : &token;
}

TEST(GlEntryPoints, RequiredAndOptionalSets)
{
    const std::string required[] = {"glCreateShader", "glBindFragDataLocationIndexed", "glFramebufferRenderbuffer",
                                    "glBlendColor"};
    const std::string optional[] = {"glGenQueries", "glDeleteProgram", "glMapBuffer", "glDeleteSync"};
    g_withheld.clear();
    g_looked_up.clear();
    EXPECT_EQ(gl_load_entry_points(fake_lookup), 0);
    // The set counts each name once: 47 required and 13 optional functions.
    EXPECT_EQ(g_looked_up.size(), 47u + 13u);
    // Withholds one name at a time; a single missing required function makes the load return 1,
    // while a missing optional one leaves it at 0.
    for (const std::string &name : required) {
        g_withheld = name;
        EXPECT_EQ(gl_load_entry_points(fake_lookup), 1) << name;
    }
    for (const std::string &name : optional) {
        g_withheld = name;
        EXPECT_EQ(gl_load_entry_points(fake_lookup), 0) << name;
    }
    g_withheld = "glBindFramebuffer";
    EXPECT_EQ(gl_load_entry_points(fake_lookup), 1);
    // The redirect calls the driver's function, so installing it without one would turn a
    // detectable null into a call through a null pointer.
    EXPECT_EQ(g_glep.p_glBindFramebuffer, nullptr) << "no redirect without the driver's function";
    g_withheld.clear();
    // A complete load after the failed one must fill both slots again.
    gl_load_entry_points(fake_lookup);
    EXPECT_EQ(g_glep.p_glBindFramebuffer, gl_bind_fb_redirect);
    EXPECT_NE(g_glep.p_glBindFramebuffer_raw, nullptr);
    // The table is global and now holds dummy addresses; clearing it keeps later tests from
    // calling them.
    g_glep = GlEntryPoints{};
}

} // namespace
