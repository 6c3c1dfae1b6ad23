// Shared pieces of the post-effect runtime: GL object helpers and the
// capture of the presented surface's bloom-source mask and PGXP depth.
// Only gl_postfx*.cpp include this.
#pragma once
#include "gl_api.h"

// Deletes a texture and its framebuffer, zeroing both.
void pfx_delete_tex_fbo(GLuint *tex, GLuint *fbo);
// A texture of the format code (1 RGBA16F, 0 RGBA8, -1 R8, -2 R32F), clamp
// to edge, nearest or linear, with a framebuffer having it as colour 0; true
// when complete.
bool pfx_tex_alloc(GLuint *tex, GLuint *fbo, int w, int h, int code, int nearest);
// The full-screen triangle of the fullscreen vertex stage.
void pfx_draw_full(void);

// The mask (R8) and depth map (R32F, GTE depth) at the presented size w x h,
// rebuilt from the noted surfaces when capture is set; true while a valid
// one exists (an earlier frame's is reused when nothing was noted).
bool pfx_prepare_mask(int capture, int w, int h);
bool pfx_prepare_depth(int capture, int w, int h);
GLuint pfx_mask_texture(void);
GLuint pfx_depth_texture(void);
// Forgets both notes (after a present, or a refused one).
void pfx_clear_notes(void);
// Deletes every capture object (context shutdown).
void pfx_capture_release(void);
