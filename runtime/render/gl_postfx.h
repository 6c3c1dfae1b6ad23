// The post-effect runtime: runs the active stages (bloom, the player's
// preset, FXAA, high-quality FXAA) over the presented rectangle of the
// window, each pass a program made from its fragment body, drawing into a
// texture of its own or, for the last pass, back into the window.
#pragma once

// Runs the active stages over the window rectangle (window pixels, origin
// bottom-left); real_frame 0 on a generated in-between frame, which runs no
// FXAA and reuses the passes marked "generated reuse". capture 1 when the
// frame's mask and depth may be taken from its surfaces (this build takes
// neither: stages reading the mask or depth are skipped).
void postfx_present(int capture, int real_frame, int x, int y, int width, int height);
// Releases a stage's programs, textures and framebuffers.
void postfx_release_stage(int stage);
// Releases every stage's objects and the window copy (context shutdown).
void postfx_release_all(void);
