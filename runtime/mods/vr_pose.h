// Headset-style poses in the console's camera conventions: a quaternion
// orientation (x, y, z, w), a position in metres and four field-of-view
// angles (left, right, up, down, radians) become the rotation, view offset
// and projection of a render pose, as stereo plugins need for each eye. The
// headset's axes (y up, z towards the viewer) are turned into the console's
// (y down, z into the screen) by flipping y and z. Pure computation: every
// helper writes its outputs only when it answers 1.
#pragma once
#include "render_pose.h"

#include <stdint.h>

extern "C" {
// The rotation matrix (row-major) of a quaternion x, y, z, w whose
// components are finite and whose squared length is within 0.5..1.5; the
// quaternion is normalised first. 0 for any other quaternion.
int vr_quat_to_matrix(const double q[4], double m[9]);

// The eye's pose relative to the reference pose as a render pose: the
// rotation in 4.12, the view offset (metres times scale, units of the
// console's translation) and the projection of a width x height view with
// the eye's field of view (focal lengths and centre offset in 16.16), with
// the double copy. 0 (pose untouched) unless both quaternions convert,
// width is 1..1024, height 1..512, scale is within 1..65536, positions are
// finite, each angle's magnitude is below 1.56, both tangent spans exceed
// 0.05, each offset's magnitude is at most 65536 and each projection
// value's at most 32767.
int vr_pose_to_view(const double ref_orientation[4], const double ref_position[3], const double eye_orientation[4],
                    const double eye_position[3], const double fov_lrud[4], double scale, uint32_t width,
                    uint32_t height, PSXModRenderPose *pose);

// The same relative transform in doubles (the first pose relative to the
// second): a row-major 3x3 rotation and a 3-vector. 0 (outputs untouched)
// unless both outputs are given, both quaternions convert, scale is within
// 1..65536, positions are finite and each translation component's
// magnitude is at most 65536.
int vr_pose_to_transform(const double orientation[4], const double position[3], const double ref_orientation[4],
                         const double ref_position[3], double scale, double matrix[9], double translation[3]);
}
