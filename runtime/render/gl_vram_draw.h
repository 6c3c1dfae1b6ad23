// Drawing of VRAM operations on the internal-resolution surface: the copy
// program with its two mask passes, fills of wrap-free segments, the copy
// through the scratch texture. Nothing outside the render unit includes
// this except its tests.
#pragma once
#include "gl_api.h"

// One pass of the copy program: the stencil function and reference (tested
// against the mask stencil, bit 0) and the operation where it passes.
struct GlStencilPass {
    GLenum func;
    GLint ref;
    GLenum zpass;
};

// Binds fbo (viewport w x h) with the copy program reading src_tex on unit
// 0 at texel fragment / div + (off_x, off_y); blending off, scissor and
// stencil test on, stencil write mask 1.
void gl_blit_begin(GLuint fbo, int w, int h, GLuint src_tex, int div, int off_x, int off_y, int maskset);
// The same with the tile/wide copy program: VRAM column x lands at
// (x + xoff) / xhalf - 1 in clip space, with the output scale's shift.
void gl_blit_hi_begin(GLuint fbo, int w, int h, GLuint src_tex, int div, int off_x, int off_y, int maskset,
                      int xoff, float xhalf);
// The source offset of the copy program begun last.
void gl_blit_set_offset(int x, int y);
// The stencil passes of a copy under the mask flags: pass 0 draws source
// pixels without the mask bit, pass 1 those with it; with checking, only
// over destination pixels whose mask bit is clear.
void gl_copy_mask_passes(GlStencilPass out[2]);
// The quad (x0, y0)-(x1, y1) in VRAM pixels, drawn twice: pass 0 for source
// pixels without the mask bit, pass 1 for those with it.
void gl_blit_mask_passes(int x0, int y0, int x1, int y1, const GlStencilPass passes[2]);
// Leaves GL clean: tests off, nothing bound.
void gl_blit_end(void);

// Clears a wrap-free segment to (r, g, b, 0) with a clear mask stencil and
// records it as drawn.
void fill_segment(int x, int y, int w, int h, float r, float g, float b);
// The copy on the GPU: wrapping at the VRAM edges, overlapping rows in the
// order of the console; mask flags from the backend state. false when the
// scratch texture cannot grow.
bool gl_copy_vram(int sx, int sy, int dx, int dy, int w, int h);
