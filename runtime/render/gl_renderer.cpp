// The renderer's context lifetime: initialisation in its fixed order, the
// failure exit that leaves the software rasterizer in charge, shutdown, and
// the swap interval.
#include "gl_renderer.h"
#include "gl_postfx.h"

#include "gl_batch.h"
#include "gl_coherence.h"
#include "gl_dynres.h"
#include "gl_fg.h"
#include "gl_hd_cache.h"
#include "gl_texture_banks.h"
#include "gl_hiw.h"
#include "gl_internal.h"
#include "gl_render_pass.h"
#include "gl_render_thread.h"
#include "gl_rth.h"
#include "gl_present_internal.h"
#include "gl_scale.h"
#include "gl_shaders.h"
#include "gl_backend_state.h"
#include "gl_present.h"
#include "gl_present_thread.h"
#include "gl_vram.h"
#include "gl_wide.h"
#include "core/base/psx_env.h"
#include "core/base/verbose.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Default value of g_gl_proc_lookup. SDL resolves names for the current context, so the lookup
// belongs after create_context has made one current.
void *sdl_proc_address(const char *name)
{
    return SDL_GL_GetProcAddress(name);
}

} // namespace

// State shared by the renderer's functions. A null ctx means no context exists, a zero object name
// means that object was not made, and raster_ok turns true only when the whole start-up has
// succeeded. forget_context_objects puts it back to its initial values except for the settings.
GlRenderer g_glr;
GlUniforms g_glu;
// Held in a variable rather than called directly, so gl_renderer_init_context loads the entry
// points through whatever function is set here at that moment.
GlProcLookup g_gl_proc_lookup = sdl_proc_address;

namespace {

// Bounds the loop that fills r.interp_tex, so it must not exceed the length of that array.
constexpr int kInterpFrames = 3;
constexpr int kHiwScratchSide = 64;
// Half of the 1024-pixel width of VRAM, given to u_xhalf when the whole width is drawn.
constexpr float kCanonicalXHalf = 512.0f;
// The textured batching policy in force.
constexpr const char *kBatchPolicy = "HLE";

// glGetString answers null on an error. The "?" keeps that null out of the format strings and out
// of the strstr on the vendor name.
const char *gl_text(GLenum name)
{
    const GLubyte *text = glGetString(name);
    return text ? reinterpret_cast<const char *>(text) : "?";
}

// Answers -1 when the linked program has no active uniform of that name. GL ignores a glUniform
// call on location -1, so a program may lack a uniform without its callers testing for it.
GLint uniform(GLuint prog, const char *name)
{
    return g_glep.p_glGetUniformLocation(prog, name);
}

// Lets the functions that set uniforms put back whichever program was in use before them.
GLint current_program()
{
    GLint prog = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &prog);
    return prog;
}

// An interval the context refuses is kept unless it is adaptive: then vsync.
void apply_swap_interval()
{
    // A reference into the settings, so the fallback is stored as well as applied: with -1
    // requested and refused, SDL is asked for 1 and the setting reads 1 from then on.
    int &interval = g_glr.settings.swap_interval;
    if (SDL_GL_SetSwapInterval(interval) != 0 && interval < 0) {
        SDL_GL_SetSwapInterval(1);
        interval = 1;
    }
}

// On both failures ctx ends up null, so a later gl_renderer_init_context can try again with a
// fresh context.
bool create_context(SDL_Window *window)
{
    GlRenderer &r = g_glr;
    r.win = window;
    r.present_w = r.present_h = 0;
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    r.ctx = SDL_GL_CreateContext(window);
    if (!r.ctx) {
        std::printf("velmorant: GL context creation failed (%s)\n", SDL_GetError());
        return false;
    }
    if (SDL_GL_MakeCurrent(window, r.ctx) != 0) {
        std::printf("velmorant: MakeCurrent failed (%s)\n", SDL_GetError());
        // ctx must not keep the deleted handle: gl_renderer_init_context takes a non-null ctx as
        // proof that a context exists.
        SDL_GL_DeleteContext(r.ctx);
        r.ctx = nullptr;
        return false;
    }
    return true;
}

// Everything made with a context dies with it: only the names are
// forgotten, and the conversion buffer freed.
void forget_context_objects()
{
    // Has to come before the assignment to g_glr, which overwrites the only pointer to the buffer.
    // When start-up failed before the buffer was allocated the pointer is null, and free does
    // nothing.
    std::free(g_glr.conv);
    // The settings are the user's choices and not tied to a context, so they are carried over to
    // the next one.
    const GlRendererSettings settings = g_glr.settings;
    g_glr = GlRenderer{};
    g_glr.settings = settings;
    g_glu = GlUniforms{};
    // These modules keep state outside g_glr and g_glu, which the assignments above do not reach.
    wide_reset_for_context();
    hiw_reset_for_context();
    dyn_reset_for_context();
}

// Deleting the context also disposes of whatever had been built, so the build steps can return
// false halfway without cleaning up. The constant 0 is the result gl_renderer_init_context passes
// on, and ctx is null afterwards.
int failure_exit()
{
    std::printf("velmorant: GL pipeline init failed \xE2\x80\x94 falling back to software renderer\n");
    std::fflush(stdout);
    SDL_GL_DeleteContext(g_glr.ctx);
    forget_context_objects();
    return 0;
}

// Makes a name with its wrap modes only: no storage is allocated here and the filters stay at GL's
// defaults. Texture 0 is bound on return.
GLuint clamped_texture()
{
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    return tex;
}

// The braces fill the structures by position. All values are GLint, so a name out of step with the
// field order compiles without complaint and sends values to the wrong uniform.
void lookup_present_uniforms()
{
    const GLuint p = g_glr.present_prog, i = g_glr.interp_prog;
    g_glu.present = {uniform(p, "u_tex"),
                     uniform(p, "u_uv_rect"),
                     uniform(p, "u_tex_size"),
                     uniform(p, "u_sharp_scale"),
                     uniform(p, "u_sharp"),
                     uniform(p, "u_gamma"),
                     uniform(p, "u_chroma"),
                     uniform(p, "u_scanline"),
                     uniform(p, "u_scanline_strength"),
                     uniform(p, "u_scanline_lines"),
                     uniform(p, "u_scanline_scale")};
    g_glu.interp = {uniform(i, "u_scanline"),
                    uniform(i, "u_scanline_strength"),
                    uniform(i, "u_scanline_lines"),
                    uniform(i, "u_scanline_scale"),
                    uniform(i, "u_prev"),
                    uniform(i, "u_curr"),
                    uniform(i, "u_alpha"),
                    uniform(i, "u_uv_rect"),
                    uniform(i, "u_blend_mode"),
                    uniform(i, "u_gamma"),
                    uniform(i, "u_widen")};
}

// The present surface, the present and interpolation programs.
bool build_present_objects()
{
    GlRenderer &r = g_glr;
    r.present_tex = clamped_texture();
    r.present_prog = build_program_ex(kGlPresentVs, kGlPresentFs, 0);
    r.interp_prog = build_program_ex(kGlPresentVs, kGlInterpFs, 0);
    // A program name of 0 means the build failed. The check stands before lookup_present_uniforms,
    // which needs both programs linked.
    if (!r.present_prog || !r.interp_prog)
        return false;
    // A core profile context refuses to draw without a vertex array object bound.
    g_glep.p_glGenVertexArrays(1, &r.present_vao);
    lookup_present_uniforms();
    for (int i = 0; i < kInterpFrames; ++i)
        r.interp_tex[i] = clamped_texture();
    return true;
}

// The surface limit, the budget and the scale decision, with the
// high-resolution window state of the last context forgotten.
void choose_scale()
{
    GlRenderer &r = g_glr;
    // Four entries because GL_MAX_VIEWPORT_DIMS writes two integers, width and height: the queries
    // fill [0], [1], and then [2] and [3] together.
    int limits[4] = {};
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limits[0]);
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &limits[1]);
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, &limits[2]);
    // Clears error flags raised so far, so that a later error check does not blame its own call
    // for them.
    gl_drain_errors();
    r.gl_max_dim = gl_max_dim_from_limits(limits, psx_env_text("PSX_GL_MAX_DIM"));
    r.vram_budget = gl_vram_budget_from_env(psx_env_text("PSX_GL_VRAM_BUDGET_MB"));
    const int requested = r.settings.req_scale;
    // The scale granted can differ from the one requested. The request stays unchanged in the
    // settings, while the rest of start-up works from hr_scale, out_scale and hiw stored below.
    const GlScaleChoice c = gl_choose_scales(requested, r.gl_max_dim, r.vram_budget,
                                             gl_hires_window_policy(psx_env_text("PSX_GL_HIRES_WINDOW")));
    r.hr_scale = c.hr_scale;
    r.out_scale = c.out_scale;
    r.scale_clamp_reason = c.clamp_reason;
    r.hiw = c.windowed;
    // create_hiw_scratch fills these in windowed mode only; zero names and sizes mean there is no
    // scratch.
    r.hiw_scratch_tex = r.hiw_scratch_fbo = 0;
    r.hiw_scratch_w = r.hiw_scratch_h = 0;
    hiw_reset_for_context();
    std::fputs(gl_scale_report(requested, r.gl_max_dim, r.vram_budget, c).c_str(), stdout);
}

// The VRAM programs and the conversion buffer.
bool build_vram_programs()
{
    GlRenderer &r = g_glr;
    r.scale_alloc_retries = 0;
    r.geo_prog = build_program_ex(kGlGeoVs, kGlGeoFs, 0);
    r.geo_depth_prog = build_program_ex(kGlGeoVs, kGlDepthOnlyFs, 0);
    r.geo_mark_prog = build_program_ex(kGlGeoVs, kGlGeoMarkFs, 0);
    r.tex_prog = build_program_ex(kGlTexVs, kGlTexFs, 1);
    r.tex_nearest_prog = build_program_ex(kGlTexVs, kGlTexFsNearest, 1);
    r.blit_prog = build_program_ex(kGlBlitVs, kGlBlitFs, 0);
    r.blit_hi_prog = build_program_ex(kGlBlitHiVs, kGlBlitFs, 0);
    r.pack_prog = build_program_ex(kGlFullscreenVs, kGlPackFs, 0);
    r.stencil_prog = build_program_ex(kGlFullscreenVs, kGlStencilFs, 0);
    // All nine programs are built first and checked together. A program added above must be listed
    // here too, or its failed build goes unnoticed.
    const GLuint built[] = {r.geo_prog,  r.geo_depth_prog, r.geo_mark_prog, r.tex_prog,    r.tex_nearest_prog,
                            r.blit_prog, r.blit_hi_prog,   r.pack_prog,     r.stencil_prog};
    if (std::find(std::begin(built), std::end(built), 0u) != std::end(built))
        return false;
    // Owned by g_glr and freed in forget_context_objects. A failed allocation counts as a failed
    // start-up.
    r.conv = static_cast<uint8_t *>(std::malloc(kGlConvBytes));
    return r.conv != nullptr;
}

// The 1x upload texture and the raw VRAM-word texture.
void create_vram_textures()
{
    // glTexSubImage2D writes to the bound texture, so each upload relies on make_tex leaving its
    // new texture bound.
    GlRenderer &r = g_glr;
    const uint8_t zero_colour[4] = {};
    const uint16_t zero_word = 0;
    r.up_tex = make_tex(GL_RGBA8, 1024, 512, GL_RGBA, GL_UNSIGNED_BYTE);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, zero_colour);
    r.raw_tex = make_tex(GL_R16UI, 1024, 512, GL_RED_INTEGER, GL_UNSIGNED_SHORT);
    // A row of one 16-bit word is 2 bytes long, which is no multiple of GL's default row alignment
    // of 4. The default is put back afterwards for uploads that count on it.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RED_INTEGER, GL_UNSIGNED_SHORT, &zero_word);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
    // Returns only when GL has carried out everything issued so far, including both texture
    // creations.
    glFinish();
}

// The tile scratch of the high-resolution window; the mode runs on
// without it when its framebuffer is incomplete.
void create_hiw_scratch()
{
    GlRenderer &r = g_glr;
    r.hiw_scratch_tex = make_tex(GL_RGBA8, kHiwScratchSide, kHiwScratchSide, GL_RGBA, GL_UNSIGNED_BYTE);
    glBindTexture(GL_TEXTURE_2D, 0);
    if (make_fbo(&r.hiw_scratch_fbo, r.hiw_scratch_tex, 0)) {
        // The size is stored only on success. On the other path it keeps the 0 from choose_scale,
        // and both names are zeroed after deletion so that no stale name remains.
        r.hiw_scratch_w = r.hiw_scratch_h = kHiwScratchSide;
        return;
    }
    g_glep.p_glDeleteFramebuffers(1, &r.hiw_scratch_fbo);
    glDeleteTextures(1, &r.hiw_scratch_tex);
    r.hiw_scratch_tex = r.hiw_scratch_fbo = 0;
}

// Filled by position, like the present uniforms; the order must follow the fields of
// GlPositionUniforms.
GlPositionUniforms position_uniforms(GLuint p)
{
    return {uniform(p, "u_xoff"), uniform(p, "u_xhalf"), uniform(p, "u_xscale"),
            uniform(p, "u_xcenter"), uniform(p, "u_shift"), uniform(p, "u_zbias")};
}

// Used for both blit programs. A name that one of them does not declare yields -1 and is ignored
// when set.
GlBlitUniforms blit_uniforms(GLuint p)
{
    return {uniform(p, "u_src"),     uniform(p, "u_stp_pass"), uniform(p, "u_maskset"), uniform(p, "u_src_div"),
            uniform(p, "u_src_off"), uniform(p, "u_shift"),    uniform(p, "u_xoff"),    uniform(p, "u_xhalf")};
}

// glUniform1i acts on the program in use, hence the switch and the way back. g_glu.tex must
// already hold the locations of tex_prog, so lookup_vram_uniforms calls this after filling it.
void apply_anisotropy()
{
    const GLint previous = current_program();
    g_glep.p_glUseProgram(g_glr.tex_prog);
    g_glep.p_glUniform1i(g_glu.tex.u_aniso, g_glr.settings.tex_aniso);
    g_glep.p_glUseProgram(static_cast<GLuint>(previous));
}

// Leaves u_accurate and u_dither unfilled; set_drawing_uniform finds those two on demand.
GlTexUniforms tex_uniforms(GLuint p)
{
    GlTexUniforms t;
    t.pos = position_uniforms(p);
    t.u_vram = uniform(p, "u_vram");
    t.u_palette = uniform(p, "u_palette");
    t.u_semipass = uniform(p, "u_semipass");
    t.u_semimode = uniform(p, "u_semimode");
    t.u_maskset = uniform(p, "u_maskset");
    t.u_hd_texture = uniform(p, "u_hd_texture");
    t.u_bcls = uniform(p, "u_bcls");
    t.u_aniso = uniform(p, "u_aniso");
    return t;
}

// Uniform locations of the VRAM programs, and the texture settings applied.
void lookup_vram_uniforms()
{
    const GlRenderer &r = g_glr;
    GlTexUniforms &t = g_glu.tex;
    t = tex_uniforms(r.tex_prog);
    g_glu.tex_nearest = tex_uniforms(r.tex_nearest_prog);
    apply_anisotropy();
    // -1 makes set_drawing_uniform look the locations up in the current programs. It must follow
    // the tex_uniforms assignments, which overwrite both structures whole, and precede
    // accurate_apply_uniforms.
    t.u_accurate = g_glu.tex_nearest.u_accurate = g_glu.geo.u_accurate = -1;
    accurate_apply_uniforms();
    g_glu.geo.u_bcls = uniform(r.geo_prog, "u_bcls");
    g_glu.geo.u_semimode = uniform(r.geo_prog, "u_semimode");
    g_glu.blit = blit_uniforms(r.blit_prog);
    g_glu.pack = {uniform(r.pack_prog, "u_hr"), uniform(r.pack_prog, "u_scale")};
    g_glu.stencil = {uniform(r.stencil_prog, "u_src"), uniform(r.stencil_prog, "u_off")};
    g_glu.blit_hi = blit_uniforms(r.blit_hi_prog);
    g_glu.geo.pos = position_uniforms(r.geo_prog);
    g_glu.geo_depth = position_uniforms(r.geo_depth_prog);
    g_glu.geo_mark = {position_uniforms(r.geo_mark_prog), uniform(r.geo_mark_prog, "u_badd")};
    // The same preparation for the dither setting, before its first use on the next line.
    t.u_dither = g_glu.tex_nearest.u_dither = g_glu.geo.u_dither = -1;
    dither_apply_uniforms();
}

// Leaves prog in use, so the caller has to unbind at the end. u_zbias is not touched.
void set_canonical_position(GLuint prog, const GlPositionUniforms &u, float shift)
{
    g_glep.p_glUseProgram(prog);
    g_glep.p_glUniform1f(u.u_xscale, 1.0f);
    g_glep.p_glUniform1f(u.u_xcenter, 0.0f);
    g_glep.p_glUniform1f(u.u_shift, shift);
    g_glep.p_glUniform1f(u.u_xoff, 0.0f);
    g_glep.p_glUniform1f(u.u_xhalf, kCanonicalXHalf);
}

// Canonical placement: no stretch, no offset, the full-VRAM surface's shift.
} // namespace

// Needs the scales from choose_scale and the locations from lookup_vram_uniforms. Ends with no
// program in use.
void gl_set_scale_uniforms(void)
{
    GlRenderer &r = g_glr;
    // Two shifts are kept because hr_scale and out_scale can differ. The programs set here draw
    // with the hr_scale one.
    r.shift_hr = gl_vertex_shift(r.hr_scale);
    r.shift_hi = gl_vertex_shift(r.out_scale);
    set_canonical_position(r.geo_prog, g_glu.geo.pos, r.shift_hr);
    set_canonical_position(r.geo_depth_prog, g_glu.geo_depth, r.shift_hr);
    set_canonical_position(r.geo_mark_prog, g_glu.geo_mark.pos, r.shift_hr);
    set_canonical_position(r.tex_prog, g_glu.tex.pos, r.shift_hr);
    set_canonical_position(r.tex_nearest_prog, g_glu.tex_nearest.pos, r.shift_hr);
    g_glep.p_glUseProgram(r.blit_prog);
    g_glep.p_glUniform1f(g_glu.blit.u_shift, r.shift_hr);
    g_glep.p_glUseProgram(0);
}

namespace {

// The internal-resolution surface starts transparent black with a clear stencil.
void clear_hr_surface()
{
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, g_glr.hr_fbo);
    // glClear respects both the scissor rectangle and the stencil write mask. Without this line
    // and the 0xFF mask below, part of the surface or some stencil bits could keep undefined
    // contents.
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClearStencil(0);
    glStencilMask(0xFF);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void report_ready()
{
    psx_verbose_printf("velmorant: GL GPU pipeline ready (internal scale %dx%s, mask-bit stencil, texture window, "
                       "GPU copy/upload)\n",
                       g_glr.out_scale, g_glr.hiw ? " windowed" : "");
    psx_verbose_printf("velmorant: GL textured batching = %s\n", kBatchPolicy);
    std::fflush(stdout);
}

void set_program_uniform(GLuint prog, GLint location, int value)
{
    g_glep.p_glUseProgram(prog);
    g_glep.p_glUniform1i(location, value);
}

// Sets one setting's uniform `name` in the two textured programs and the
// untextured one (locations found once), keeping the current program.
void set_drawing_uniform(const char *name, GLint &tex, GLint &tex_nearest, GLint &geo, int value)
{
    // The locations are references into g_glu, so a value found once is kept for the next call. A
    // uniform the program lacks stays at -1: it is looked up again on each call and setting it has
    // no effect. The three programs must have been built.
    GlRenderer &r = g_glr;
    if (tex < 0)
        tex = uniform(r.tex_prog, name);
    if (tex_nearest < 0)
        tex_nearest = uniform(r.tex_nearest_prog, name);
    if (geo < 0)
        geo = uniform(r.geo_prog, name);
    const GLint previous = current_program();
    set_program_uniform(r.tex_prog, tex, value);
    set_program_uniform(r.tex_nearest_prog, tex_nearest, value);
    set_program_uniform(r.geo_prog, geo, value);
    g_glep.p_glUseProgram(static_cast<GLuint>(previous));
}

} // namespace

void accurate_apply_uniforms(void)
{
    set_drawing_uniform("u_accurate", g_glu.tex.u_accurate, g_glu.tex_nearest.u_accurate, g_glu.geo.u_accurate,
                        g_glr.settings.accurate_blend);
}

void dither_apply_uniforms(void)
{
    set_drawing_uniform("u_dither", g_glu.tex.u_dither, g_glu.tex_nearest.u_dither, g_glu.geo.u_dither,
                        g_glr.settings.dither_mode);
}

extern "C" {

// Runs in dependency order: context, entry points, present objects, scale, VRAM programs, textures
// and framebuffers, uniforms, then the resets of the other modules. Any required step that fails
// leaves through failure_exit; only the scratch of the high-resolution window is optional.
int gl_renderer_init_context(SDL_Window *window)
{
    GlRenderer &r = g_glr;
    if (r.ctx)
        return r.raster_ok ? 1 : 0;
    if (!create_context(window))
        return 0;
    // An interval set before the context existed was only stored, and takes effect here.
    apply_swap_interval();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    psx_verbose_printf("velmorant: OpenGL context created (%s; %s)\n", gl_text(GL_VERSION), gl_text(GL_RENDERER));
    r.vendor_nvidia = std::strstr(gl_text(GL_VENDOR), "NVIDIA") != nullptr;
    // The order of the two operands matters: build_present_objects calls through g_glep, and the
    // short circuit keeps it from running when the entry points did not load.
    if (gl_load_entry_points(g_gl_proc_lookup) != 0 || !build_present_objects())
        return failure_exit();
    choose_scale();
    if (!build_vram_programs())
        return failure_exit();
    create_vram_textures();
    if (!gl_alloc_hr_surfaces(r.hr_scale))
        return failure_exit();
    if (!make_fbo(&r.raw_fbo, r.raw_tex, 0))
        return failure_exit();
    if (r.hiw)
        create_hiw_scratch();
    // The locations must be known before gl_set_scale_uniforms writes to them.
    lookup_vram_uniforms();
    gl_set_scale_uniforms();
    gl_create_vertex_arrays();
    clear_hr_surface();
    // Set only after the last step that can fail, so a true value implies programs, textures and
    // framebuffers exist. The resets below run with it already true.
    r.raster_ok = true;
    gl_coherence_reset_for_context();
    gl_present_reset_for_context();
    gl_batches_reset();
    wide_reset_for_context();
    gl_render_pass_reset_for_context();
    gl_stereo_reset_for_context();
    dyn_reset_for_context();
    dyn_context_ready();
    hd_gl_cache_forget();
    gl_texture_banks_forget();
    report_ready();
    return 1;
}

void gl_renderer_shutdown(void)
{
    // Must come first: it brings the context back to this thread, and the releases below delete GL
    // objects through it.
    gl_renderer_render_thread_stop();
    g_gl_present_hooks.fmv_hd_shutdown();
    gl_texture_banks_release();
    postfx_release_all();
    wide_free_all();
    hiw_free_all();
    gl_render_pass_release();
    gl_stereo_release();
    gl_present_release();
    gl_fg_release_context_objects();
    // The context goes only after the releases that need it, and g_glr is cleared last because ctx
    // is read here.
    if (g_glr.ctx)
        SDL_GL_DeleteContext(g_glr.ctx);
    forget_context_objects();
}

void gl_renderer_set_swap_interval(int interval)
{
    // Exclusive access comes before the write, since the setting is shared with the render
    // thread's side.
    GL_RTH_SYNC("set_swap_interval");
    g_glr.settings.swap_interval = interval;
    gl_pt_publish_interval(interval);
    if (g_glr.ctx)
        apply_swap_interval();
}

int gl_renderer_get_swap_interval(void)
{
    // -2 cannot be mistaken for the adaptive interval -1.
    if (!g_glr.ctx)
        return -2;
    // The present thread's context owns the setting while it runs.
    return g_glpt.on ? g_glr.settings.swap_interval : SDL_GL_GetSwapInterval();
}

// Read once from the vendor string at start-up. It is 0 before the first context and again after
// shutdown, when g_glr is cleared.
int gl_renderer_vendor_is_nvidia(void)
{
    return g_glr.vendor_nvidia;
}
}
