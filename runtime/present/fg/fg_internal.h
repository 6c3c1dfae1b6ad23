// What the frame-generation files share among themselves.
#pragma once
#include "fg_cam_fit.h"

// The rotation matrix of a unit quaternion (w, x, y, z).
void fg_quat_matrix(const double q[4], double r[3][3]);
// A view's motion carried to phase t, in double precision: from the fit's
// second frame (m = R(t) R^T, o = t T - m T), or from its first frame
// (m = R(t), o = t T) when older is set. R(t) turns by t times the angle.
void fg_view_motion(const fg_fit_view *v, double t, int older, double m[3][3], double o[3]);
