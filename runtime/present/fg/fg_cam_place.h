// Placement of a source frame's primitives at a phase between the two
// frames of a camera fit: camera vertices follow their view's interpolated
// motion, object vertices move straight towards their partner, neighbour
// vertices borrow the motion of the placed geometry around them, and
// vertices shared by several primitives are welded so that no cracks open.
// No state between calls.
#pragma once
#include "fg_cam_fit.h"

extern "C" {
// Screen positions at phase t (0 = the fit's first frame, 1 = its second,
// the source frame) into out_x/out_y, three per primitive; sets the fit's
// clamped and guessed counts. margins (may be null; four per view: left,
// top, right, bottom) get how far the moved geometry left each view edge
// uncovered.
void fg_cam_place(const fg_prims *prims, fg_fit *fit, const fg_vert *verts, double t, float *out_x, float *out_y,
                  float *margins);
}
