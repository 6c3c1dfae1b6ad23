// Headset poses in the console's camera conventions (see vr_pose.h).
#include "vr_pose.h"

#include <cmath>
#include <cstring>

namespace {

constexpr double kMinQuatLength2 = 0.5, kMaxQuatLength2 = 1.5;
constexpr double kMinScale = 1.0, kMaxScale = 65536.0;
constexpr double kMaxOffset = 65536.0;
constexpr double kMaxAngle = 1.56; // radians, exclusive
constexpr double kMinTangentSpan = 0.05; // exclusive
constexpr double kMaxProjection = 32767.0;
constexpr uint32_t kMaxWidth = 1024, kMaxHeight = 512;
constexpr double kRotationOne = 4096.0, kProjectionOne = 65536.0;
// The headset's y and z axes point the other way from the console's.
constexpr double kFlip[3] = {1.0, -1.0, -1.0};

// Half away from zero, for values already checked to fit: truncation and
// the exact remainder, without a library call per element.
int32_t round_fixed(double v)
{
    const int64_t whole = static_cast<int64_t>(v);
    const double rest = v - static_cast<double>(whole);
    return static_cast<int32_t>(whole + (rest >= 0.5) - (rest <= -0.5));
}

bool finite3(const double *v)
{
    return v && std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

bool scale_ok(double scale)
{
    return std::isfinite(scale) && scale >= kMinScale && scale <= kMaxScale;
}

// X = S (Rr^T Re) S and t = S Rr^T (pe - pr) scale, S flipping y and z.
bool relative_pose(const double *ref_q, const double *ref_p, const double *eye_q, const double *eye_p, double scale,
                   double x[9], double t[3])
{
    double rr[9], re[9];
    if (!vr_quat_to_matrix(ref_q, rr) || !vr_quat_to_matrix(eye_q, re) || !finite3(ref_p) || !finite3(eye_p) ||
        !scale_ok(scale))
        return false;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            x[i * 3 + j] = kFlip[i] * kFlip[j] *
                           (rr[i] * re[j] + rr[3 + i] * re[3 + j] + rr[6 + i] * re[6 + j]);
    const double d[3] = {eye_p[0] - ref_p[0], eye_p[1] - ref_p[1], eye_p[2] - ref_p[2]};
    for (int i = 0; i < 3; ++i) {
        t[i] = kFlip[i] * (rr[i] * d[0] + rr[3 + i] * d[1] + rr[6 + i] * d[2]) * scale;
        if (!(std::fabs(t[i]) <= kMaxOffset))
            return false;
    }
    return true;
}

// The tangents of the last two fields of view used on this thread: an
// eye's field of view changes rarely, and a stereo plugin alternates two.
struct FovTangents {
    double angles[4];
    double tangents[4];
    bool valid;
};
thread_local FovTangents s_fov_cache[2];
thread_local unsigned s_fov_next;

// The tangents of the four angles, each finite with magnitude below 1.56.
bool fov_tangents(const double *fov, double tangents[4])
{
    if (!fov)
        return false;
    for (int i = 0; i < 4; ++i)
        if (!(std::fabs(fov[i]) < kMaxAngle)) // also refuses NaN
            return false;
    for (const FovTangents &kept : s_fov_cache)
        if (kept.valid && std::memcmp(kept.angles, fov, sizeof kept.angles) == 0) {
            std::memcpy(tangents, kept.tangents, sizeof kept.tangents);
            return true;
        }
    FovTangents &fresh = s_fov_cache[s_fov_next++ & 1];
    for (int i = 0; i < 4; ++i) {
        fresh.angles[i] = fov[i];
        fresh.tangents[i] = tangents[i] = std::tan(fov[i]);
    }
    fresh.valid = true;
    return true;
}

bool projection_ok(const double p[4])
{
    for (int i = 0; i < 4; ++i)
        if (!(std::fabs(p[i]) <= kMaxProjection))
            return false;
    return true;
}

} // namespace

extern "C" {

int vr_quat_to_matrix(const double q[4], double m[9])
{
    if (!q || !m)
        return 0;
    const double length2 = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
    if (!(length2 >= kMinQuatLength2 && length2 <= kMaxQuatLength2)) // also refuses NaN and infinities
        return 0;
    const double n = 1.0 / std::sqrt(length2);
    const double x = q[0] * n, y = q[1] * n, z = q[2] * n, w = q[3] * n;
    m[0] = 1 - 2 * (y * y + z * z);
    m[1] = 2 * (x * y - z * w);
    m[2] = 2 * (x * z + y * w);
    m[3] = 2 * (x * y + z * w);
    m[4] = 1 - 2 * (x * x + z * z);
    m[5] = 2 * (y * z - w * x);
    m[6] = 2 * (x * z - w * y);
    m[7] = 2 * (y * z + w * x);
    m[8] = 1 - 2 * (x * x + y * y);
    return 1;
}

int vr_pose_to_view(const double ref_orientation[4], const double ref_position[3], const double eye_orientation[4],
                    const double eye_position[3], const double fov_lrud[4], double scale, uint32_t width,
                    uint32_t height, PSXModRenderPose *pose)
{
    double tan_lrud[4];
    if (!pose || width < 1 || width > kMaxWidth || height < 1 || height > kMaxHeight ||
        !fov_tangents(fov_lrud, tan_lrud))
        return 0;
    const double span_x = tan_lrud[1] - tan_lrud[0], span_y = tan_lrud[2] - tan_lrud[3];
    if (!(span_x > kMinTangentSpan && span_y > kMinTangentSpan))
        return 0;
    double x[9], t[3];
    if (!relative_pose(ref_orientation, ref_position, eye_orientation, eye_position, scale, x, t))
        return 0;
    const double fx = width / span_x, fy = height / span_y;
    const double projection[4] = {fx, fy, -tan_lrud[0] * fx - width / 2.0, tan_lrud[2] * fy - height / 2.0};
    if (!projection_ok(projection))
        return 0;

    // Every field written in place: the checks are behind us.
    pose->struct_size = kPsxModRenderPoseSize;
    for (int i = 0; i < 9; ++i) {
        pose->rotation[i] = round_fixed(x[i] * kRotationOne);
        pose->precise_rotation[i] = x[i];
    }
    for (int i = 0; i < 3; ++i) {
        pose->view_offset[i] = round_fixed(t[i]);
        pose->precise_view_offset[i] = t[i];
    }
    pose->projective = 1;
    pose->reference_h = 0;
    pose->focal_x = round_fixed(projection[0] * kProjectionOne);
    pose->focal_y = round_fixed(projection[1] * kProjectionOne);
    pose->centre_x = round_fixed(projection[2] * kProjectionOne);
    pose->centre_y = round_fixed(projection[3] * kProjectionOne);
    pose->precise = 1;
    return 1;
}

int vr_pose_to_transform(const double orientation[4], const double position[3], const double ref_orientation[4],
                         const double ref_position[3], double scale, double matrix[9], double translation[3])
{
    double x[9], t[3];
    if (!matrix || !translation || !relative_pose(ref_orientation, ref_position, orientation, position, scale, x, t))
        return 0;
    for (int i = 0; i < 9; ++i)
        matrix[i] = x[i];
    for (int i = 0; i < 3; ++i)
        translation[i] = t[i];
    return 1;
}
}
