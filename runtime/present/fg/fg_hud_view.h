// Two services for the producers of generated frames. Sourceless screen
// primitives (HUD sprites, text, 2D overlays) that are drawn again in the
// next frame with the same state and have slid a little are interpolated
// between their two screen positions. And a view's camera motion from a fit
// becomes a 3x3 matrix (row-major) and an offset that carry a camera-space
// point to its place at any phase.
#pragma once
#include "fg_cam_fit.h"

extern "C" {
// For 0 < t < 1: the interpolated screen positions (three per primitive of
// a) of a's sourceless primitives matched in b that moved at most tol per
// coordinate; every other entry is left as it is.
void fg_hud_lerp(const fg_prims *a, const fg_prims *b, double t, float *out_x, float *out_y, float tol);
// One flag byte per primitive of a: 1 for a small (at most 48 x 48 pixels)
// sourceless primitive that slides between a and b, else 0.
void fg_hud_match(const fg_prims *a, const fg_prims *b, float tol, uint8_t *flags);
// The transform taking a point of the fit's second (source) frame to phase
// t: 1, or 0 with m and o untouched for no fit or a view out of range.
int fg_view_affine(const fg_fit *fit, int view, double t, float m[9], float o[3]);
// The same from the fit's first frame.
int fg_view_affine_older(const fg_fit *fit, int view, double t, float m[9], float o[3]);
}
