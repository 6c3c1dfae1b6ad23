// The extra camera pose a plugin hands the host for the geometry of a
// render pass or one eye of a stereo pair (176 bytes, size first). The
// pose builder of the headset path fills it; the render-pass side
// validates it and installs it as the GTE's render pose.
#pragma once
#include <stddef.h>
#include <stdint.h>

extern "C" {
typedef struct PSXModRenderPose {
    uint32_t struct_size;   // at least 176
    int32_t rotation[9];    // row-major, 4.12 fixed point, -4096..4096
    int32_t view_offset[3]; // X, Y, Z, -65536..65536
    uint32_t projective;    // 0 or 1
    uint32_t reference_h;   // 0..65535; the pose builder writes 0
    int32_t focal_x, focal_y;   // 16.16, both > 0 when projective
    int32_t centre_x, centre_y; // 16.16
    uint32_t precise;       // 0 or 1: the double copy below is valid
    double precise_rotation[9];    // finite, magnitude at most 1.001
    double precise_view_offset[3]; // finite, magnitude at most 65536
} PSXModRenderPose;
}

constexpr uint32_t kPsxModRenderPoseSize = 176;
static_assert(sizeof(PSXModRenderPose) == kPsxModRenderPoseSize, "the pose record is 176 bytes");
static_assert(offsetof(PSXModRenderPose, precise_rotation) == 80, "the double copy follows the fixed-point pose");
