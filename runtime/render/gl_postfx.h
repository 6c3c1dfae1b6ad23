// The post-effect runtime: runs the active stages (bloom, the player's
// preset, FXAA, high-quality FXAA) over the presented rectangle of the
// window, each pass a program made from its fragment body, drawing into a
// texture of its own or, for the last pass, back into the window.
#pragma once

// Runs the active stages over the window rectangle (window pixels, origin
// bottom-left); real_frame 0 on a generated in-between frame, which runs no
// FXAA and reuses the passes marked "generated reuse". capture 1 when the
// frame's mask and depth map may be rebuilt from the noted surfaces; stages
// reading either run once one was built (an earlier frame's is reused).
void postfx_present(int capture, int real_frame, int x, int y, int width, int height);
// Notes the presented surface for the next postfx_present: its framebuffer
// and colour texture, the extent in the units of the rectangle, and the
// rectangle presented. The internal-resolution surface, the window tiles
// and the native-wide surfaces are read; any other is not.
void postfx_note_source(unsigned fbo, unsigned texture, int extent_x, int extent_y, int x, int y, int w, int h);
// Notes the surface whose rectangle is the centre of a native-wide frame;
// offset and total (units of w) place it within the presented width.
void postfx_note_center(unsigned fbo, unsigned texture, int extent_x, int extent_y, int x, int y, int w, int h,
                        int offset, int total);
// Releases a stage's programs, textures and framebuffers.
void postfx_release_stage(int stage);
// Releases every stage's objects and the window copy (context shutdown).
void postfx_release_all(void);
