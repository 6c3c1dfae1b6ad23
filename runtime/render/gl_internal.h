// The OpenGL renderer's shared state: the context on the game window, the
// scale decision, and every surface, vertex layout and program the
// renderer's modules draw with. Fields carry the renderer's state names
// without their "s_" prefix. Nothing outside the render unit includes this
// except its tests.
#pragma once
#include "gl_api.h"

#include <SDL2/SDL_video.h>

#include <cstdint>

// Settings that outlive a context: start-up pushes them before one exists.
struct GlRendererSettings {
    int swap_interval = 1;
    int req_scale = 1;            // requested internal scale, 1..32
    int tex_lod = 0;              // level-of-detail sampling of 3D triangles
    int tex_aniso = 1;            // level-of-detail probes, 1..16
    int accurate_blend = 1;       // colours in the basis k * 8 / 255
    int dither_mode = 1;          // 0 off, 1 by native pixel, 2 by output pixel
};

struct GlRenderer {
    GlRendererSettings settings;

    // ---- Context and window ----
    SDL_Window *win = nullptr;
    SDL_GLContext ctx = nullptr;
    bool raster_ok = false;
    int vendor_nvidia = 0;
    int present_w = 0, present_h = 0;

    // ---- Internal scale and limits ----
    int hr_scale = 1;  // scale of the full-VRAM surface
    int out_scale = 1; // scale of the displayed area
    int hr_alloc = 0;  // scale the full-VRAM surface was allocated at; 0: none
    int gl_max_dim = 0;
    uint64_t vram_budget = 0; // bytes; 0: unlimited
    int scale_clamp_reason = 0;
    int scale_alloc_retries = 0;
    bool hiw = false;   // high-resolution window: VRAM at 1x, display at out_scale
    int alloc_scale = 0; // dynamic-resolution ceiling; 0: unavailable
    float shift_hr = 0.0f, shift_hi = 0.0f;

    // ---- Core surfaces ----
    GLuint hr_tex = 0, hr_rb = 0, hr_fbo = 0;
    GLuint scratch_tex = 0, scratch_fbo = 0;
    int scratch_w = 0, scratch_h = 0;
    GLuint up_tex = 0;
    GLuint raw_tex = 0, raw_fbo = 0;
    GLuint hiw_scratch_tex = 0, hiw_scratch_fbo = 0;
    int hiw_scratch_w = 0, hiw_scratch_h = 0;
    GLuint present_tex = 0;
    GLuint fmvhd_tex = 0; // the HD movie frame, made on first use
    int fmvhd_w = 0, fmvhd_h = 0;
    uint64_t fmvhd_serial = 0;
    GLuint interp_tex[3] = {};
    uint8_t *conv = nullptr; // 1024 x 512 x 4 bytes
    GLenum last_fbo_status = 0;

    // ---- Vertex arrays and buffers ----
    GLuint geo_vao = 0, geo_vbo = 0;
    GLuint tex_vao = 0, tex_vbo = 0;
    GLuint blit_vao = 0, blit_vbo = 0;
    GLuint present_vao = 0, empty_vao = 0;

    // ---- Programs ----
    GLuint present_prog = 0, interp_prog = 0, geo_prog = 0, tex_prog = 0;
    GLuint geo_depth_prog = 0; // geo_prog's vertex stage without colour: untextured depth passes
    GLuint geo_mark_prog = 0;  // geo_prog's vertex stage with the bloom source mark pass
    GLuint tex_nearest_prog = 0; // tex_prog without filters or replacement images
    GLuint blit_prog = 0, blit_hi_prog = 0, pack_prog = 0, stencil_prog = 0;
};

extern GlRenderer g_glr;

// How initialisation finds GL functions: SDL_GL_GetProcAddress.
extern GlProcLookup g_gl_proc_lookup;

// Uniform locations, looked up once after linking; -1 when absent (GL
// ignores it). Fields carry the GLSL names.
struct GlPresentUniforms {
    GLint u_tex = -1, u_uv_rect = -1, u_tex_size = -1, u_sharp_scale = -1, u_sharp = -1, u_gamma = -1;
    GLint u_chroma = -1, u_scanline = -1, u_scanline_strength = -1, u_scanline_lines = -1, u_scanline_scale = -1;
};

struct GlInterpUniforms {
    GLint u_scanline = -1, u_scanline_strength = -1, u_scanline_lines = -1, u_scanline_scale = -1;
    GLint u_prev = -1, u_curr = -1, u_alpha = -1, u_uv_rect = -1, u_blend_mode = -1, u_gamma = -1;
    GLint u_widen = -1;
};

// The placement uniforms both VRAM drawing programs share.
struct GlPositionUniforms {
    GLint u_xoff = -1, u_xhalf = -1, u_xscale = -1, u_xcenter = -1, u_shift = -1, u_zbias = -1;
};

struct GlGeoUniforms {
    GlPositionUniforms pos;
    GLint u_bcls = -1, u_accurate = -1, u_dither = -1, u_semimode = -1;
};

// The untextured bloom source mark program's.
struct GlGeoMarkUniforms {
    GlPositionUniforms pos;
    GLint u_badd = -1;
};

struct GlTexUniforms {
    GlPositionUniforms pos;
    GLint u_vram = -1, u_palette = -1, u_semipass = -1, u_semimode = -1, u_maskset = -1, u_hd_texture = -1;
    GLint u_bcls = -1, u_aniso = -1, u_accurate = -1, u_dither = -1;
};

struct GlBlitUniforms {
    GLint u_src = -1, u_stp_pass = -1, u_maskset = -1, u_src_div = -1, u_src_off = -1, u_shift = -1;
    GLint u_xoff = -1, u_xhalf = -1; // the wide blit only
};

struct GlPackUniforms {
    GLint u_hr = -1, u_scale = -1;
};

struct GlStencilUniforms {
    GLint u_src = -1, u_off = -1;
};

struct GlUniforms {
    GlPresentUniforms present;
    GlInterpUniforms interp;
    GlGeoUniforms geo;
    GlPositionUniforms geo_depth;
    GlGeoMarkUniforms geo_mark;
    GlTexUniforms tex, tex_nearest;
    GlBlitUniforms blit, blit_hi;
    GlPackUniforms pack;
    GlStencilUniforms stencil;
};

extern GlUniforms g_glu;

// Vertex sizes of the batch layouts.
constexpr int kGlGeoVertexBytes = 24;
constexpr int kGlTexVertexBytes = 108;
constexpr int kGlBlitVertexBytes = 8;
constexpr int kGlConvBytes = 1024 * 512 * 4;

// ---- GL objects ----

// A 2D texture with nearest filtering, clamp to edge, no mipmaps and an
// uninitialised level 0; left bound.
GLuint make_tex(GLenum internal_format, int width, int height, GLenum format, GLenum type);
// A framebuffer with tex as colour attachment 0 and rb (when nonzero) as
// depth-stencil attachment; 1 when complete, else 0 after the incomplete
// line (the framebuffer is left for the caller to delete).
int make_fbo(GLuint *out, GLuint tex, GLuint rb);
// Clears the errors GL has recorded (at most 16, in case a lost context
// keeps reporting one) and returns the first, GL_NO_ERROR for none; called
// before a call whose own error must be told apart from earlier ones.
GLenum gl_drain_errors(void);
// Compiles and links a program; fragment outputs "frag" and "blend_factor"
// are bound to colour 0 indices 0 and 1 when dual_source is set. 0 on
// failure, after the driver's log.
GLuint build_program_ex(const char *vertex_source, const char *fragment_source, int dual_source);

// The full-VRAM surfaces (colour, depth-stencil, scratch and their
// framebuffers) at scale s in place of any held, retried one scale lower after each failure down
// to 1x. Surfaces above 1x that exceed the surface limit or the budget are
// not asked of the driver and count as failed. 1 on success (hr_alloc is
// the scale reached); 0 when even 1x fails.
int gl_alloc_hr_surfaces(int s);
// Deletes a surface's framebuffer, renderbuffer and texture (any may be 0)
// and zeroes the names.
void gl_delete_surface(GLuint *tex, GLuint *rb, GLuint *fbo);
// A drawing surface of w x h: colour texture, depth-stencil renderbuffer
// and framebuffer, stencil and depth cleared (colour left undefined). 1 on
// success; on failure nothing is left and the names are 0.
int gl_alloc_drawing_surface(int w, int h, GLuint *tex, GLuint *rb, GLuint *fbo);
// An internal-resolution surface of (1024 n) x (512 n): colour texture,
// depth-stencil renderbuffer and framebuffer, stencil and depth cleared
// (colour left undefined). 1 on success; on failure nothing is left and the
// names are 0.
int hr_alloc_surface(int n, GLuint *tex, GLuint *rb, GLuint *fbo);
// Sets the sub-pixel shifts for the current scales and the placement
// uniforms of the VRAM programs to their canonical values.
void gl_set_scale_uniforms(void);
// Deletes the full-VRAM surfaces and zeroes their fields.
void gl_release_hr_surfaces(void);

// The vertex arrays of the three batch layouts and the attribute-less one.
void gl_create_vertex_arrays(void);

// Sets u_accurate of the untextured and textured programs from the
// accurate-blending setting, and u_dither from the dithering mode (locations
// looked up on first use); the current program is kept.
void accurate_apply_uniforms(void);
void dither_apply_uniforms(void);
