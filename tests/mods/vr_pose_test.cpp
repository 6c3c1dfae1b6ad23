// Headset poses in the console's camera conventions: quaternions become
// rotations only near unit length and are normalised, the headset's y and z
// axes are flipped, a pose relative to a reference turns with the
// reference, the projection follows the field of view, fixed point rounds
// half away from zero, every out-of-range input is refused with the pose
// untouched, and the double transform agrees with the render pose.
#include "mods/vr_pose.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>

namespace {

// Its tangent is 1, which keeps the expected focal lengths plain: a 512 wide view spanning -1 to 1
// has a focal length of 512 / 2 = 256.
constexpr double kQuarterTurn = M_PI / 4; // 45 degrees
// One in 16.16 fixed point, the format of the focal lengths and the centre.
constexpr int32_t kOne16 = 65536;

// The defaults are accepted as they stand, so a test changes one member and can put the result
// down to that change. Quaternions are in x, y, z, w order.
struct PoseInput {
    double ref_q[4] = {0, 0, 0, 1}, ref_p[3] = {0, 0, 0};
    double eye_q[4] = {0, 0, 0, 1}, eye_p[3] = {0, 0, 0};
    // Left, right, up and down angles from the viewing axis, in radians; left and down are
    // negative in the usual case.
    double fov[4] = {-kQuarterTurn, kQuarterTurn, kQuarterTurn, -kQuarterTurn};
    // Console units per unit of headset position: at 1000, an eye 0.032 to the right gives an
    // offset of 32.
    double scale = 1000.0;
    uint32_t width = 512, height = 240;

    int view(PSXModRenderPose *pose) const
    {
        return vr_pose_to_view(ref_q, ref_p, eye_q, eye_p, fov, scale, width, height, pose);
    }
};

// A rotation of angle radians about a unit axis.
void axis_angle(double q[4], double x, double y, double z, double angle)
{
    // A quaternion holds the half angle. A quarter turn about y becomes (0, 0.7071, 0, 0.7071).
    const double s = std::sin(angle / 2);
    q[0] = x * s;
    q[1] = y * s;
    q[2] = z * s;
    q[3] = std::cos(angle / 2);
}

// v turned by the unit quaternion q (x, y, z, w), as q v q*, or by its
// inverse: a model of the turns independent of the matrices.
void turn(const double q[4], bool inverse, const double v[3], double out[3])
{
    // Negating x, y and z gives the conjugate, which is the inverse turn for a unit quaternion
    // alone; callers normalise first.
    const double k = inverse ? -1.0 : 1.0;
    const double x = k * q[0], y = k * q[1], z = k * q[2], w = q[3];
    // t = 2 (u x v); out = v + w t + u x t, u = (x, y, z).
    const double t[3] = {2 * (y * v[2] - z * v[1]), 2 * (z * v[0] - x * v[2]), 2 * (x * v[1] - y * v[0])};
    out[0] = v[0] + w * t[0] + (y * t[2] - z * t[1]);
    out[1] = v[1] + w * t[1] + (z * t[0] - x * t[2]);
    out[2] = v[2] + w * t[2] + (x * t[1] - y * t[0]);
}

// Divides by the length, so q must not be all zero. The quaternions passed in come from axis_angle
// and have a length near 1.
void normalised(const double q[4], double out[4])
{
    const double n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    for (int i = 0; i < 4; ++i)
        out[i] = q[i] / n;
}

// Uses EXPECT because ASSERT cannot return from a function with a result. If the input is refused,
// the failure is recorded and the caller goes on with a zeroed pose.
PSXModRenderPose built(const PoseInput &in)
{
    PSXModRenderPose pose{};
    EXPECT_EQ(in.view(&pose), 1);
    return pose;
}

TEST(VrPose, IdenticalPosesGiveTheIdentityAndTheFieldOfViewsProjection)
{
    const PSXModRenderPose pose = built(PoseInput{});
    EXPECT_EQ(pose.struct_size, 176u);
    // 4096 is one in the fixed-point rotation; the precise copy holds the same matrix in doubles,
    // where one is 1.0.
    const int32_t identity[9] = {4096, 0, 0, 0, 4096, 0, 0, 0, 4096};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(pose.rotation[i], identity[i]) << i;
        EXPECT_EQ(pose.precise_rotation[i], identity[i] / 4096.0) << i;
    }
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(pose.view_offset[i], 0) << i;
        EXPECT_EQ(pose.precise_view_offset[i], 0.0) << i;
    }
    EXPECT_EQ(pose.projective, 1u);
    EXPECT_EQ(pose.reference_h, 0u);
    EXPECT_EQ(pose.precise, 1u);
    // The tangents run from -1 to 1 both ways, so the focal lengths are 512 / 2 and 240 / 2. Equal
    // angles on both sides put the axis in the middle, at centre 0.
    EXPECT_EQ(pose.focal_x, 256 * kOne16);
    EXPECT_EQ(pose.focal_y, 120 * kOne16);
    EXPECT_EQ(pose.centre_x, 0);
    EXPECT_EQ(pose.centre_y, 0);
}

TEST(VrPose, TheProjectionFollowsTheFieldOfViewAndTheViewSize)
{
    // The focal length is the view size over the span of the tangents, and the centre is the
    // axis's distance from the middle of the view. With nothing to the right the span is 1: the
    // focal length is 512 and the axis sits on the right edge, 256 from the middle. With nothing
    // below, the axis is on the bottom edge, at +120 since y points down.
    const struct {
        const char *what;
        double fov[4];
        uint32_t width, height;
        int32_t fx, fy, cx, cy; // 16.16
    } cases[] = {
        {"an odd width keeps the centre", {-kQuarterTurn, kQuarterTurn, kQuarterTurn, -kQuarterTurn}, 511, 240,
         511 * kOne16 / 2, 120 * kOne16, 0, 0},
        {"nothing right of the axis", {-kQuarterTurn, 0, kQuarterTurn, -kQuarterTurn}, 512, 240, 512 * kOne16,
         120 * kOne16, 256 * kOne16, 0},
        {"nothing below the axis", {-kQuarterTurn, kQuarterTurn, kQuarterTurn, 0}, 512, 240, 256 * kOne16,
         240 * kOne16, 0, 120 * kOne16},
        {"the largest view", {-kQuarterTurn, kQuarterTurn, kQuarterTurn, -kQuarterTurn}, 1024, 512, 512 * kOne16,
         256 * kOne16, 0, 0},
        {"the smallest view", {-kQuarterTurn, kQuarterTurn, kQuarterTurn, -kQuarterTurn}, 1, 1, kOne16 / 2,
         kOne16 / 2, 0, 0},
    };
    // Three rounds, so that every field of view comes back after others.
    for (int round = 0; round < 3; ++round) {
        for (const auto &c : cases) {
            PoseInput in;
            std::memcpy(in.fov, c.fov, sizeof in.fov);
            in.width = c.width;
            in.height = c.height;
            const PSXModRenderPose pose = built(in);
            EXPECT_EQ(pose.focal_x, c.fx) << c.what;
            EXPECT_EQ(pose.focal_y, c.fy) << c.what;
            EXPECT_EQ(pose.centre_x, c.cx) << c.what;
            EXPECT_EQ(pose.centre_y, c.cy) << c.what;
        }
    }
}

TEST(VrPose, AnEyeTurnedAboutTheVerticalAxisTurnsInTheConsolesAxes)
{
    // A quarter turn about the headset's y (up) axis takes x to -z and z to
    // x; with y and z flipped, the console's x goes to z and z to -x.
    PoseInput in;
    axis_angle(in.eye_q, 0, 1, 0, M_PI / 2);
    const PSXModRenderPose pose = built(in);
    // Rows follow one another, so column j is where console axis j goes. Column 0 is (0, 0, 4096),
    // x to z, and column 2 is (-4096, 0, 0), z to -x.
    const int32_t expected[9] = {0, 0, -4096, 0, 4096, 0, 4096, 0, 0};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(pose.rotation[i], expected[i]) << i;

    // Turning the reference the same way leaves no relative turn.
    axis_angle(in.ref_q, 0, 1, 0, M_PI / 2);
    const PSXModRenderPose same = built(in);
    // i % 4 == 0 picks entries 0, 4 and 8, the diagonal of the 3x3 matrix.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(same.rotation[i], i % 4 == 0 ? 4096 : 0) << i;
}

TEST(VrPose, OffsetsAreInTheReferencesFrameWithYDownAndZAhead)
{
    // The difference between the positions is turned back by the reference, scaled by 1000, and
    // its y and z are negated. A reference turned left looks along -x, so an eye at +x is behind
    // it and gets z = -1000.
    const struct {
        const char *what;
        bool turned_reference; // a quarter turn left about y
        double eye_p[3];
        int32_t offset[3];
    } cases[] = {
        {"to the right", false, {0.032, 0, 0}, {32, 0, 0}},
        {"up", false, {0, 0.1, 0}, {0, -100, 0}},
        {"ahead", false, {0, 0, -0.25}, {0, 0, 250}},
        {"along x behind a turned reference", true, {1.0, 0, 0}, {0, 0, -1000}},
        {"along -z right of a turned reference", true, {0, 0, -1.0}, {1000, 0, 0}},
    };
    for (const auto &c : cases) {
        PoseInput in;
        if (c.turned_reference) {
            axis_angle(in.ref_q, 0, 1, 0, M_PI / 2);
            // The eye gets the reference's turn, so the two differ in position alone.
            std::memcpy(in.eye_q, in.ref_q, sizeof in.eye_q);
        }
        for (int i = 0; i < 3; ++i) {
            // Adding 5.0 makes the differences slightly inexact in doubles (5.032 - 5.0 is not
            // quite 0.032); rounding to whole units absorbs that.
            in.ref_p[i] = 5.0; // only the difference counts
            in.eye_p[i] = 5.0 + c.eye_p[i];
        }
        const PSXModRenderPose pose = built(in);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(pose.view_offset[i], c.offset[i]) << c.what << " " << i;
    }
}

TEST(VrPose, FixedPointRoundsHalfAwayFromZero)
{
    PoseInput in;
    // With a scale of 1 the halves below pass through exactly, so each offset is a true tie for
    // the rounding.
    in.scale = 1.0;
    const double eye[3] = {0.5, 0.5, -2.5}; // offsets 0.5, -0.5 and 2.5
    std::memcpy(in.eye_p, eye, sizeof eye);
    const PSXModRenderPose pose = built(in);
    // Rounding half to even would give 0, 0 and 2 for these offsets, so the three values tell the
    // two rules apart.
    EXPECT_EQ(pose.view_offset[0], 1);
    EXPECT_EQ(pose.view_offset[1], -1);
    EXPECT_EQ(pose.view_offset[2], 3);
    // The precise offset keeps the half that the fixed-point one rounds away.
    EXPECT_EQ(pose.precise_view_offset[2], 2.5);
}

TEST(VrPose, QuaternionsAreNormalisedWithinTheirRange)
{
    // The squared lengths are 0.49, 0.5041, 1.44 and 1.5129, which fall on either side of 0.5 and
    // 1.5.
    const struct {
        double w;
        int accepted;
    } cases[] = {{0.70, 0}, {0.71, 1}, {1.2, 1}, {1.23, 0}};
    for (const auto &c : cases) {
        PoseInput in;
        in.eye_q[3] = c.w;
        PSXModRenderPose pose{};
        ASSERT_EQ(in.view(&pose), c.accepted) << c.w;
        if (c.accepted) {
            EXPECT_EQ(pose.rotation[0], 4096) << "normalised first";
        }
    }
    // A scaled turn is the same turn.
    PoseInput unit, scaled;
    // The axis has unit length, since 0.36 + 0.64 = 1. Scaling the quaternion by 1.1 gives a
    // squared length of 1.21, still accepted.
    axis_angle(unit.eye_q, 0.6, 0, 0.8, 1.0);
    for (int i = 0; i < 4; ++i)
        scaled.eye_q[i] = unit.eye_q[i] * 1.1;
    const PSXModRenderPose a = built(unit), b = built(scaled);
    // Normalising the scaled copy rounds differently in the last bits, so the matrices are
    // compared closely and not for equality.
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(a.precise_rotation[i], b.precise_rotation[i], 1e-15) << i;
}

TEST(VrPose, OutOfRangeInputsAreRefusedWithThePoseUntouched)
{
    using Edit = std::function<void(PoseInput &)>;
    const double nan = std::nan("");
    // The largest angle whose tangent is at most 0.05: spans up to it are refused.
    double narrow = std::atan(0.05);
    // atan rounds, so its result may lie on either side of the limit. The first loop steps down
    // until the tangent is at most 0.05, the second climbs to the last double for which that
    // holds. narrow and just_wider are then neighbouring doubles with the limit between them.
    while (std::tan(narrow) > 0.05)
        narrow = std::nextafter(narrow, 0.0);
    while (std::tan(std::nextafter(narrow, 1.0)) <= 0.05)
        narrow = std::nextafter(narrow, 1.0);
    const double just_wider = std::nextafter(narrow, 1.0);
    // Most limits are tried from both sides. In the far left case the tangents are about -48.08
    // and -47.39, a span of 0.684. Over 1024 pixels the focal length is about 1497 and the centre
    // about 1497 * 47.74 = 71500, more than a signed 16.16 number can hold; over 64 pixels it is
    // about 4470 and fits.
    const struct {
        const char *what;
        Edit edit;
        int accepted;
    } cases[] = {
        {"as made", [](PoseInput &) {}, 1},
        {"width 0", [](PoseInput &in) { in.width = 0; }, 0},
        {"width 1024", [](PoseInput &in) { in.width = 1024; }, 1},
        {"width 1025", [](PoseInput &in) { in.width = 1025; }, 0},
        {"height 0", [](PoseInput &in) { in.height = 0; }, 0},
        {"height 512", [](PoseInput &in) { in.height = 512; }, 1},
        {"height 513", [](PoseInput &in) { in.height = 513; }, 0},
        {"scale 0.999", [](PoseInput &in) { in.scale = 0.999; }, 0},
        {"scale 1", [](PoseInput &in) { in.scale = 1.0; }, 1},
        {"scale 65536", [](PoseInput &in) { in.scale = 65536.0; }, 1},
        {"scale 65537", [](PoseInput &in) { in.scale = 65537.0; }, 0},
        {"scale not a number", [](PoseInput &in) { in.scale = std::nan(""); }, 0},
        {"angle 1.56", [](PoseInput &in) { in.fov[1] = 1.56; }, 0},
        {"angle -1.56", [](PoseInput &in) { in.fov[3] = -1.56; }, 0},
        {"angle 1.5599", [](PoseInput &in) { in.fov[2] = 1.5599; }, 1},
        {"angle not a number", [nan](PoseInput &in) { in.fov[0] = nan; }, 0},
        {"no horizontal span", [](PoseInput &in) { in.fov[0] = in.fov[1] = 0.3; }, 0},
        {"horizontal span 0.05", [narrow](PoseInput &in) { in.fov[0] = 0, in.fov[1] = narrow; }, 0},
        {"horizontal span just over 0.05", [just_wider](PoseInput &in) { in.fov[0] = 0, in.fov[1] = just_wider; },
         1},
        {"vertical span 0.05", [narrow](PoseInput &in) { in.fov[3] = 0, in.fov[2] = narrow; }, 0},
        {"a reversed vertical span", [](PoseInput &in) { std::swap(in.fov[2], in.fov[3]); }, 0},
        {"eye quaternion squared length 0.49", [](PoseInput &in) { in.eye_q[3] = 0.7; }, 0},
        {"reference quaternion infinite", [](PoseInput &in) { in.ref_q[1] = INFINITY; }, 0},
        {"reference quaternion not a number", [nan](PoseInput &in) { in.ref_q[2] = nan; }, 0},
        {"eye position not a number", [nan](PoseInput &in) { in.eye_p[1] = nan; }, 0},
        {"reference position infinite", [](PoseInput &in) { in.ref_p[0] = -INFINITY; }, 0},
        {"offset 65536", [](PoseInput &in) { in.scale = 65536.0, in.eye_p[0] = 1.0; }, 1},
        {"offset over 65536", [](PoseInput &in) { in.scale = 65536.0, in.eye_p[2] = 1.0001; }, 0},
        // Both sides far left and close together: the centre lands beyond 32767.
        {"a centre beyond 32767", [](PoseInput &in) { in.fov[0] = -1.55, in.fov[1] = -1.5497, in.width = 1024; },
         0},
        {"the same sides over a narrow view",
         [](PoseInput &in) { in.fov[0] = -1.55, in.fov[1] = -1.5497, in.width = 64; }, 1},
    };
    for (const auto &c : cases) {
        PoseInput in;
        c.edit(in);
        PSXModRenderPose pose;
        // A pattern in each byte, padding included, so that comparing the whole struct shows a
        // write anywhere in it, even one made before a late check refused the input.
        std::memset(&pose, 0xAB, sizeof pose);
        EXPECT_EQ(in.view(&pose), c.accepted) << c.what;
        if (!c.accepted) {
            PSXModRenderPose untouched;
            std::memset(&untouched, 0xAB, sizeof untouched);
            EXPECT_EQ(std::memcmp(&pose, &untouched, sizeof pose), 0) << c.what;
        }
    }
    // The other arguments are the accepted defaults, so each refusal below is due to the null
    // pointer alone.
    PoseInput in;
    EXPECT_EQ(in.view(nullptr), 0);
    PSXModRenderPose pose{};
    EXPECT_EQ(vr_pose_to_view(in.ref_q, in.ref_p, in.eye_q, in.eye_p, nullptr, 1000.0, 512, 240, &pose), 0);
    EXPECT_EQ(vr_pose_to_view(nullptr, in.ref_p, in.eye_q, in.eye_p, in.fov, 1000.0, 512, 240, &pose), 0);
    EXPECT_EQ(vr_pose_to_view(in.ref_q, in.ref_p, in.eye_q, nullptr, in.fov, 1000.0, 512, 240, &pose), 0);
}

TEST(VrPose, TheQuaternionMatrixIsTheRotationItNames)
{
    // A quarter turn about z takes x to y.
    const double s = std::sqrt(0.5);
    // The sine and cosine of the half angle, 45 degrees, are both sqrt(0.5).
    const double quarter_z[4] = {0, 0, s, s};
    double m[9];
    ASSERT_EQ(vr_quat_to_matrix(quarter_z, m), 1);
    // Column 0 is (0, 1, 0), x to y. This matrix stays in the headset's axes; the flip of y and z
    // belongs to the pose functions.
    const double expected[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(m[i], expected[i], 1e-15) << i;

    // Too short, too long, not a number, infinite, and all zero, which has no direction to
    // normalise.
    const double refused[][4] = {
        {0, 0, 0, 0.70}, {0, 0, 0, 1.23}, {0, 0, 0, NAN}, {INFINITY, 0, 0, 1}, {0, 0, 0, 0}};
    for (const auto &q : refused) {
        double untouched[9] = {7, 7, 7, 7, 7, 7, 7, 7, 7};
        EXPECT_EQ(vr_quat_to_matrix(q, untouched), 0) << q[0] << " " << q[3];
        EXPECT_EQ(untouched[0], 7.0);
    }
    EXPECT_EQ(vr_quat_to_matrix(nullptr, m), 0);
    EXPECT_EQ(vr_quat_to_matrix(quarter_z, nullptr), 0);
}

TEST(VrPose, TheTransformRefusesWhatTheViewRefuses)
{
    PoseInput in;
    double m[9], t[3];
    // The eye comes before the reference here, while vr_pose_to_view takes the reference first.
    // The parameters have the same types, so the compiler does not notice a swap.
    EXPECT_EQ(vr_pose_to_transform(in.eye_q, in.eye_p, in.ref_q, in.ref_p, 1000.0, m, t), 1);
    EXPECT_EQ(vr_pose_to_transform(in.eye_q, in.eye_p, in.ref_q, in.ref_p, 1000.0, nullptr, t), 0);
    EXPECT_EQ(vr_pose_to_transform(in.eye_q, in.eye_p, in.ref_q, in.ref_p, 1000.0, m, nullptr), 0);
    EXPECT_EQ(vr_pose_to_transform(in.eye_q, in.eye_p, in.ref_q, in.ref_p, 0.5, m, t), 0);
    // The scale of 65536 is allowed by itself, but 2.0 * 65536 = 131072 is beyond the largest
    // offset of 65536.
    const double far_p[3] = {0, 0, 2.0};
    EXPECT_EQ(vr_pose_to_transform(in.eye_q, far_p, in.ref_q, in.ref_p, 65536.0, m, t), 0);
    // 1.3 squared is 1.69, past the accepted range. The translation must keep its 9s, as the pose
    // does when the view is refused.
    const double slack_q[4] = {0, 0, 0, 1.3};
    double untouched[3] = {9, 9, 9};
    EXPECT_EQ(vr_pose_to_transform(slack_q, in.eye_p, in.ref_q, in.ref_p, 1000.0, m, untouched), 0);
    EXPECT_EQ(untouched[0], 9.0);
}

TEST(VrPose, TheViewAndTheTransformAgreeOnRandomPoses)
{
    // The fixed seed gives the same numbers on each run, so a failure at some n can be repeated
    // with the same standard library.
    std::mt19937 rng(1682);
    std::uniform_real_distribution<double> unit(-1.0, 1.0), angle(-M_PI, M_PI), metres(-2.0, 2.0);
    for (int n = 0; n < 500; ++n) {
        PoseInput in;
        for (double *q : {in.ref_q, in.eye_q}) {
            double x, y, z, length;
            // Draws points in a cube and keeps those inside the unit ball, so that the axes have
            // no bias towards the corners. Lengths under 0.1 are drawn again to keep the division
            // below well away from zero.
            do {
                x = unit(rng), y = unit(rng), z = unit(rng);
                length = std::sqrt(x * x + y * y + z * z);
            } while (length < 0.1 || length > 1.0);
            axis_angle(q, x / length, y / length, z / length, angle(rng));
        }
        for (int i = 0; i < 3; ++i) {
            in.ref_p[i] = metres(rng);
            in.eye_p[i] = metres(rng);
        }
        // Scales run from 1 to 6001. Positions differ by at most 4 along each axis, under 7 in
        // length, so the offsets stay below about 42000 and no pose is refused for its range.
        in.scale = 1.0 + (n % 7) * 1000.0;
        PSXModRenderPose pose{};
        double m[9], t[3];
        ASSERT_EQ(in.view(&pose), 1) << n;
        ASSERT_EQ(vr_pose_to_transform(in.eye_q, in.eye_p, in.ref_q, in.ref_p, in.scale, m, t), 1) << n;
        for (int i = 0; i < 9; ++i) {
            // Exact equality of doubles: the view and the transform have to do the same arithmetic
            // in the same order. Reordering the calculation in one of them can fail here even if
            // the result is as accurate.
            EXPECT_EQ(pose.precise_rotation[i], m[i]) << n << " " << i;
            // Rounding to the nearest step moves a value by half a step at most.
            EXPECT_LE(std::fabs(pose.rotation[i] - m[i] * 4096.0), 0.5) << n << " " << i;
        }
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(pose.precise_view_offset[i], t[i]) << n << " " << i;
            EXPECT_LE(std::fabs(pose.view_offset[i] - t[i]), 0.5) << n << " " << i;
        }
        // Against the quaternions themselves: a console axis, flipped into
        // the headset's, turned by the eye and back by the reference, then
        // flipped back; and the eye's offset turned back by the reference.
        double qr[4], qe[4];
        normalised(in.ref_q, qr);
        normalised(in.eye_q, qe);
        // Negates y and z. It is its own inverse, so the same factors lead into the headset's axes
        // and back.
        const double flip[3] = {1, -1, -1};
        for (int j = 0; j < 3; ++j) {
            double axis[3] = {0, 0, 0}, by_eye[3], back[3];
            // Console axis j written in headset axes; the two turns carry it to column j of the
            // matrix, hence m[i * 3 + j] below.
            axis[j] = flip[j];
            turn(qe, false, axis, by_eye);
            turn(qr, true, by_eye, back);
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(m[i * 3 + j], flip[i] * back[i], 1e-9) << n << " " << i << j;
        }
        const double d[3] = {in.eye_p[0] - in.ref_p[0], in.eye_p[1] - in.ref_p[1], in.eye_p[2] - in.ref_p[2]};
        double local[3];
        // The offset is turned back by the reference alone; the eye's own rotation has no part in
        // it.
        turn(qr, true, d, local);
        // The rounding error grows with the scale, so the tolerance does too.
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(t[i], flip[i] * local[i] * in.scale, 1e-9 * in.scale) << n << " " << i;
    }
}

} // namespace
