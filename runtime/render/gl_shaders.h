// GLSL 330 sources of the renderer's eight core programs.
//
// VRAM programs take positions in native VRAM pixels and place them on the
// target surface themselves: clip x = (x' + u_shift + u_xoff) / u_xhalf - 1
// (x' after the widescreen stretch of u_xscale and u_xcenter), clip y =
// (y + u_shift) / 256 - 1, so VRAM row y lands on framebuffer row y. Colour
// channels are written in the basis k * 8 / 255 (u_accurate) or k / 31 of
// the 5-bit value k; alpha >= 0.5 is the mask bit.
#pragma once

// Full-screen triangle from gl_VertexID with v_uv over u_uv_rect, flipped
// vertically (present and interpolation).
extern const char *const kGlPresentVs;
// Present resolve: plain, sharp bilinear, bicubic or area; movie chroma
// smoothing, scanlines and gamma.
extern const char *const kGlPresentFs;
// Blend of the previous and the current frame, then scanlines and gamma.
extern const char *const kGlInterpFs;
// Untextured vertices: position, colour, mask bit and PGXP codes in alpha.
extern const char *const kGlGeoVs;
// Flat or Gouraud colour, dithering, bloom marking.
extern const char *const kGlGeoFs;
// No colour at all: with the untextured vertex stage, the depth pass of an
// untextured batch, whose fragments only write their depth.
extern const char *const kGlDepthOnlyFs;
// With the untextured vertex stage, the bloom source mark pass of an
// untextured batch.
extern const char *const kGlGeoMarkFs;
// Textured vertices (the 14 attributes of the textured batch).
extern const char *const kGlTexVs;
// VRAM texture sampling, replacement images, filters, modulation,
// semi-transparency passes and the dual-source blend factor.
extern const char *const kGlTexFs;
// The textured program for batches of nearest VRAM texels only (no
// filters, no level of detail, no replacement images).
extern const char *const kGlTexFsNearest;
// Native-position quad over 1024 x 512.
extern const char *const kGlBlitVs;
// Native-position quad with u_xoff and u_xhalf (wide targets).
extern const char *const kGlBlitHiVs;
// Exact texel copy with mask-bit pass selection.
extern const char *const kGlBlitFs;
// Full-screen triangle without texture coordinates (pack, stencil).
extern const char *const kGlFullscreenVs;
// Packs a colour surface into 16-bit VRAM words.
extern const char *const kGlPackFs;
// Discards where alpha < 0.5 (mask stencil rebuild).
extern const char *const kGlStencilFs;
// Copy of a wide surface's rectangle into another (a game's screen copy in
// the wide frame): a quad over u_rect, source texels truncated to 5 bits,
// the transparent word left out, modulated unless raw.
extern const char *const kGlWideFeedbackVs;
extern const char *const kGlWideFeedbackFs;
// Scale steps: the 1x image of a surface (top-left internal pixel of each
// block), its nearest enlargement, and one rectangle's blocks resampled from
// the old scale to the new by nearest sub-pixel.
extern const char *const kGlDynTopLeftFs;
extern const char *const kGlDynSeedFs;
extern const char *const kGlDynRescaleFs;
