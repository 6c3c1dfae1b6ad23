// RTPS/RTPT with the projection extras: the widescreen squash, the field-of-
// view scale, far-geometry suppression with its statistics, dome expansion
// and its call sites, the dome probe, the render view, and the post-effect
// publication (also raced by a reader thread). With every extra off the
// commands stay those of the reference model (gte_commands_test).
#include "gte_fixture.h"
#include "gte_reference.h"

#include "gte/gte.h"
#include "gte/gte_extras.h"
#include "gte/pgxp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>

using namespace Velmorant::GTE;

namespace {

// Runs RTPS and RTPT and checks the projected SXY registers, and where needed the statistics, the
// published projection or the PGXP shadow, against worked numbers or the reference model. The
// extras are global settings, so a test sets them first and then projects; the fixture resets them
// around it. Squash, field-of-view scale and pose change what the native registers receive, while
// PGXP gets the same projection with its fraction through SXY2's shadow. The replay sandbox cuts
// off PGXP, publication and statistics.
constexpr uint32_t kSf = 1u << 19;
constexpr uint32_t kLm = 1u << 10;
constexpr uint32_t kRtps = 0x01 | kSf;

class GteProjection : public GteFromReset {
protected:

    // Identity rotation, H 1000, screen centre (160, 120).
    static GTEState camera(int16_t x, int16_t y, int16_t z)
    {
        // Rotation entries count in 1/4096, so 4096 is 1 and the vertex is already in camera
        // space. At depth 1000, equal to H, a unit is a pixel: (102, 52) lands on (262, 172).
        GTEState s{};
        s.rt[0] = s.rt[4] = s.rt[8] = 4096;
        s.h = 1000;
        s.ofx = 160 << 16;
        s.ofy = 120 << 16;
        s.v[0][0] = x;
        s.v[0][1] = y;
        s.v[0][2] = z;
        return s;
    }

    // SXY2 holds X in its low half and Y in its high half; the cast to int16_t brings back the
    // sign.
    static int16_t sx(const GTEState &s) { return static_cast<int16_t>(s.sxy[2] & 0xFFFF); }
    static int16_t sy(const GTEState &s) { return static_cast<int16_t>(s.sxy[2] >> 16); }
};

TEST_F(GteProjection, SquashAndFovScaleMatchTheExtendedReference)
{
    struct Case {
        int aspect_num, aspect_den, fov_num, fov_den;
        gte_reference::Projection model;
    } cases[] = {
        {4, 3, 1, 1, {}},
        {16, 9, 1, 1, {3, 4, 1, 1}},
        {4, 3, 1000, 1250, {1, 1, 1000, 1250}},
        {16, 9, 1000, 1250, {3, 4, 1000, 1250}},
        {21, 9, 2, 1, {4, 7, 2, 1}},
    };
    // The squash is 4:3 over the display's aspect: (4/3) / (16/9) = 3/4 and (4/3) / (21/9) = 4/7.
    // The model is given these ratios ready-made, so an error in how the setter derives them shows
    // up as a difference.
    for (const Case &c : cases) {
        gte_set_display_aspect(c.aspect_num, c.aspect_den);
        gte_set_fov_scale(c.fov_num, c.fov_den);
        // The seed depends on the case alone, so a rerun gives the same states and the round
        // number in the message leads back to the failing one.
        gte_reference::Rng r{0xC0FFEEu + static_cast<uint32_t>(c.aspect_num * 7 + c.fov_den)};
        for (int i = 0; i < 400; ++i) {
            // Odd rounds run RTPT and even ones RTPS, with the shift and lm bits at random.
            const uint32_t cmd = (i & 1 ? 0x30 : 0x01) | (r.next() & (kSf | kLm));
            const GTEState in = gte_reference::random_state(r);
            const GTEState got = gte_reference::execute(in, cmd);
            const GTEState want = gte_reference::run(in, cmd, c.model);
            const std::string what = std::to_string(c.aspect_num) + ":" + std::to_string(c.aspect_den) + " fov " +
                                     std::to_string(c.fov_num) + "/" + std::to_string(c.fov_den) + " round " +
                                     std::to_string(i);
            for (int k = 0; k < 3; ++k)
                ASSERT_EQ(got.sxy[k], want.sxy[k]) << what << " SXY" << k;
            // MAC0 comes from the depth cueing that uses the same quotient, and FLAG records
            // saturation on the way, so both must follow the scaled H too.
            ASSERT_EQ(got.mac[0], want.mac[0]) << what;
            ASSERT_EQ(got.flag, want.flag) << what;
        }
    }
}

TEST_F(GteProjection, KnownVerticesAtSixteenNineAndFovOnePointTwoFive)
{
    // 102 units right, 52 down at depth 1000: as many pixels at 4:3.
    struct Case {
        int aspect_num, aspect_den, fov_den;
        int16_t sx, sy;
    } cases[] = {
        {4, 3, 1000, 262, 172},
        {16, 9, 1000, 236, 172}, // 3/4 as wide: 76.5
        {4, 3, 1250, 241, 161},  // H 800, 1/1.25 as large: 81.6, 41.6
        {16, 9, 1250, 221, 161}, // 61.2
    };
    // Fractions are cut, not rounded: 160 + 76.5 gives 236 and 160 + 81.6 gives 241. The squash
    // acts on X alone, so Y stays 172 at 16:9, while the field-of-view scale works through H and
    // moves both.
    for (const Case &c : cases) {
        gte_set_display_aspect(c.aspect_num, c.aspect_den);
        gte_set_fov_scale(1000, c.fov_den);
        GTEState s = camera(102, 52, 1000);
        gte_rtps(&s, kRtps);
        EXPECT_EQ(sx(s), c.sx) << c.aspect_num << ":" << c.aspect_den << " /" << c.fov_den;
        EXPECT_EQ(sy(s), c.sy) << c.aspect_num << ":" << c.aspect_den << " /" << c.fov_den;
    }
}

TEST_F(GteProjection, FovScaleEdgeCases)
{
    struct Case {
        int num, den;
        uint16_t h;
        int16_t sx; // of a vertex 1000 right at depth 0x2000
    } cases[] = {
        {1, 1, 1000, 160 + 122}, {0, 5, 1000, 160 + 122}, {5, -1, 1000, 160 + 122}, {2, 1, 1000, 160 + 244},
        {1, 100000, 1000, 160}, // H below 1 becomes 1
    };
    // A zero numerator or a negative denominator leaves the scale at 1/1: 1000 x 1000 / 8192 =
    // 122.07, as with no scale set. Depth 0x2000 keeps even the doubled H well below twice the
    // depth, where the division would saturate.
    for (const Case &c : cases) {
        gte_set_fov_scale(c.num, c.den);
        GTEState s = camera(1000, 0, 0x2000);
        s.h = c.h;
        gte_rtps(&s, kRtps);
        EXPECT_EQ(sx(s), c.sx) << c.num << "/" << c.den;
    }
}

TEST_F(GteProjection, SuppressionLeavesFarGeometryUnsquashedAndCountsIt)
{
    gte_set_display_aspect(16, 9);
    gte_ws_set_suppress(1);
    gte_ws_set_far_threshold(0x2000);
    struct Case {
        int16_t z;
        int16_t sx;
    } cases[] = {{0x1FFF, 160 + 375}, {0x2000, 160 + 500}}; // 375.4 squashed, 500.5 not
    // The threshold itself counts as far, so these two depths lie on either side of the switch.
    for (const Case &c : cases) {
        GTEState s = camera(1001, 0, c.z);
        s.h = 0x1000;
        gte_rtps(&s, kRtps);
        EXPECT_EQ(sx(s), c.sx) << c.z;
    }
    int32_t lo = 0, hi = 0;
    uint32_t n = 0, far = 0;
    gte_ws_get_sz_stats(&lo, &hi, &n, &far);
    EXPECT_EQ(lo, 0x1FFF);
    EXPECT_EQ(hi, 0x2000);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(far, 1u);
    // Reading clears the statistics, so two readers would take samples from each other.
    gte_ws_get_sz_stats(&lo, &hi, &n, &far);
    EXPECT_EQ(lo, 0) << "read afresh";
    EXPECT_EQ(n, 0u);
}

TEST_F(GteProjection, DomeExpansionWidensFarGeometry)
{
    // The result is the widening in 36ths: 16/9 against 4/3 is (16 x 3) / (9 x 4) = 48/36. No
    // display aspect is set, so the near vertex shows the plain 101 x 1000 / 800 = 126.25.
    EXPECT_EQ(gte_ws_set_dome_expand(1, 16, 9), 48);
    struct Case {
        int16_t z;
        int16_t sx;
    } cases[] = {{800, 160 + 126}, {1000, 160 + 134}}; // 126.25; 101 x 48/36 from the far threshold 900
    for (const Case &c : cases) {
        GTEState s = camera(101, 0, c.z);
        gte_rtps(&s, kRtps);
        EXPECT_EQ(sx(s), c.sx) << c.z;
    }
}

TEST_F(GteProjection, AListedDomeSiteSkipsTheSquash)
{
    gte_set_display_aspect(16, 9);
    gte_ws_set_dome_expand(1, 16, 9);
    uint32_t sites[40] = {};
    // Filler addresses that don't match, as the -1 case confirms by getting the squash.
    for (uint32_t i = 0; i < 40; ++i)
        sites[i] = 0x80010000u + 4 * i;
    struct Case {
        int slot; // where the matching site 0x1FFFFFF8 is listed
        int16_t sx;
    } cases[] = {
        {31, 160 + 134}, // dome step: 101 x 48/36
        {32, 160 + 75},  // beyond the 32 kept: squashed to 75.75
        {-1, 160 + 75},
    };
    for (const Case &c : cases) {
        // Copied afresh for a case, so the match placed by the one before is gone.
        uint32_t list[40];
        std::copy(sites, sites + 40, list);
        // The entry is 0xFFFFFFF8 and the site 0x1FFFFFF8: the top three bits play no part in the
        // match. Slot 31 is the last one kept, so the same entry in slot 32 has no effect.
        if (c.slot >= 0)
            list[c.slot] = 0xFFFFFFF8u;
        gte_ws_configure_dome_sites(list, 40);
        GTEState s = camera(101, 0, 1000);
        gte_rtps(&s, kRtps);
        EXPECT_EQ(sx(s), c.sx) << c.slot;
    }
    gte_ws_configure_dome_sites(sites, 0);
}

TEST_F(GteProjection, TheDomeProbeSamplesFarProjections)
{
    gte_dome_probe(1, 1500);
    // Depth 1000 is below the probe's minimum of 1500 and isn't sampled, which leaves 2000 and
    // 3000 for a count of 2.
    for (int16_t z : {1000, 2000, 3000}) {
        GTEState s = camera(10, 10, z);
        gte_rtps(&s, kRtps);
    }
    uint32_t sites[4] = {}, counts[4] = {};
    int32_t depths[4] = {};
    // Both samples come from site 0 and share one record; the dump returns the number of records,
    // not of samples.
    ASSERT_EQ(gte_dome_probe_dump(sites, counts, depths, 4), 1);
    EXPECT_EQ(sites[0], 0u);
    EXPECT_EQ(counts[0], 2u);
    EXPECT_EQ(depths[0], 3000);
}

TEST_F(GteProjection, TheRenderViewOffsetsTheCamera)
{
    const int32_t view[3] = {-100, 0, 0};
    gte_render_view_set(view);
    GteRenderPose pose{};
    gte_render_pose_get(&pose);
    EXPECT_EQ(pose.view_offset[0], -100);
    // The offset is added to the camera position: 100 - 100 = 0 puts X on the centre, and Y keeps
    // its 50.
    GTEState s = camera(100, 50, 1000);
    gte_rtps(&s, kRtps);
    EXPECT_EQ(sx(s), 160);
    EXPECT_EQ(sy(s), 170);
}

TEST_F(GteProjection, APoseRotatesTheCamera)
{
    GteRenderPose pose{};
    pose.size = sizeof pose;
    pose.rotation[1] = -4096; // x' = -y, y' = x, z' = z
    pose.rotation[3] = 4096;
    pose.rotation[8] = 4096;
    gte_render_pose_set(&pose);
    // The pose turns (100, 50, 1000) into (-50, 100, 1000), so the point is 160 - 50 = 110 across
    // and 120 + 100 = 220 down.
    GTEState s = camera(100, 50, 1000);
    gte_rtps(&s, kRtps);
    EXPECT_EQ(sx(s), 110);
    EXPECT_EQ(sy(s), 220);
}

TEST_F(GteProjection, AProjectivePoseProjectsWithItsFocalLengths)
{
    struct Case {
        uint32_t reference_h;
        int32_t screen_offset_x;
        int16_t sx, sy;
    } cases[] = {
        {0, 0, 160 + 200, 120 + 50},      // focal X 2, focal Y 1 (16.16) over SZ3
        {2000, 0, 160 + 100, 120 + 25},   // scaled by H / reference H
        {0, 7 << 16, 167 + 200, 120 + 50},
    };
    // X is 2000 x 100 / 1000 = 200 pixels from the centre, and H 1000 over a reference of 2000
    // halves that to 100. A reference of 0 means no scaling rather than a division by zero. The
    // screen offset is 16.16, so 7 << 16 moves X by 7 pixels.
    for (const Case &c : cases) {
        GteRenderPose pose{};
        pose.size = sizeof pose;
        pose.rotation[0] = pose.rotation[4] = pose.rotation[8] = 4096;
        pose.projective = 1;
        pose.reference_h = c.reference_h;
        pose.focal_x = 2000 << 16;
        pose.focal_y = 1000 << 16;
        pose.screen_offset_x = c.screen_offset_x;
        gte_render_pose_set(&pose);
        GTEState s = camera(100, 50, 1000);
        gte_rtps(&s, kRtps);
        EXPECT_EQ(sx(s), c.sx) << c.reference_h << " " << c.screen_offset_x;
        EXPECT_EQ(sy(s), c.sy) << c.reference_h << " " << c.screen_offset_x;
    }
}

// What a projection hands PGXP: SXY2's shadow holds the point the division
// gave (IR1 * F, squashed, plus OFX), or with preservation the projection
// recomputed exactly from the transformed sums; with projection tracking a
// homogeneous record through the effective H and the ratio applied.
TEST_F(GteProjection, PgxpReceivesTheUnroundedProjectionWithItsRatio)
{
    // 1000 x 65536 / 1003 is not whole, so the GTE's 16.16 quotient has to drop a remainder that
    // the exact projection keeps.
    constexpr int16_t kX = 102, kY = 52, kDepth = 1003;
    struct Case {
        int aspect_num, aspect_den, fov_den;
        bool preserve;
        double ratio;
        uint32_t hs;
    } cases[] = {
        {4, 3, 1000, false, 1.0, 1000}, {16, 9, 1000, false, 0.75, 1000}, {4, 3, 1250, false, 1.0, 800},
        {4, 3, 1000, true, 1.0, 1000},  {16, 9, 1000, true, 0.75, 1000},  {16, 9, 1250, true, 0.75, 800},
    };
    for (const Case &c : cases) {
        // Settings last until they are reset, so both resets run before a case turns on its own
        // choice.
        gte_extras_reset();
        pgxp_settings_reset();
        ASSERT_EQ(pgxp_set_enabled(1), 1);
        pgxp_set_preserve_projection(c.preserve);
        pgxp_set_projection_tracking(1);
        gte_set_display_aspect(c.aspect_num, c.aspect_den);
        gte_set_fov_scale(1000, c.fov_den);
        GTEState s = camera(kX, kY, kDepth);
        gte_rtps(&s, kRtps);
        const std::string what = std::to_string(c.aspect_num) + ":" + std::to_string(c.aspect_den) + " /" +
                                 std::to_string(c.fov_den) + (c.preserve ? " preserved" : "");
        // Register 14 is SXY2. The native check makes sure the shadow belongs to this projection
        // before its other fields are judged.
        const PGXPValue *v = pgxp_gte_data_shadow(14);
        ASSERT_EQ(v->native, s.sxy[2]) << what;
        ASSERT_EQ(v->flags & 0xF, kPgxpXValid | kPgxpYValid | kPgxpZValid | kPgxpProjectionValid) << what;
        EXPECT_EQ(v->z, kDepth) << what;
        const uint32_t f = gte_reference::divide(c.hs, kDepth);
        // The ratio is applied while the product is still 16.16, so the fraction that SXY2 loses
        // is kept, and 64 bits leave room for the multiplication.
        const int64_t divided_x = static_cast<int64_t>(kX) * f * (c.ratio == 1.0 ? 4 : 3) / 4 + (160 << 16);
        const int64_t divided_y = static_cast<int64_t>(kY) * f + (120 << 16);
        const double exact = c.hs * 65536.0 / kDepth;
        const int64_t want_x = c.preserve ? static_cast<int64_t>(std::floor(kX * exact * c.ratio)) + (160 << 16)
                                          : divided_x;
        const int64_t want_y = c.preserve ? static_cast<int64_t>(std::floor(kY * exact)) + (120 << 16) : divided_y;
        EXPECT_EQ(v->x, want_x) << what;
        EXPECT_EQ(v->y, want_y) << what;
        EXPECT_EQ(v->x >> 16, sx(s)) << what << ": the precise point rounds to the native one";
        // This is (OFX + X x H x ratio / z) x z, which needs no division: 102 x 1000 x 0.75 + 160
        // x 1003 = 236980 at 16:9, and dividing by 1003 gives back 236.27.
        EXPECT_FLOAT_EQ(v->projection[0], static_cast<float>(kX * static_cast<double>(c.hs) * c.ratio + 160.0 * kDepth)) << what;
        EXPECT_FLOAT_EQ(v->projection[1], static_cast<float>(kY * static_cast<double>(c.hs) + 120.0 * kDepth)) << what;
        EXPECT_FLOAT_EQ(v->projection[2], kDepth) << what;
        EXPECT_FLOAT_EQ(v->projection[3], c.hs / 2.0f) << what;
    }
}

// A projection clamped at the screen's edge keeps its true position with
// preservation on, marked as coming from an unclamped depth; without it
// PGXP has the clamped point. Inside the replay sandbox PGXP hears nothing.
TEST_F(GteProjection, PreservationKeepsAClampedProjectionAndTheSandboxNone)
{
    ASSERT_EQ(pgxp_set_enabled(1), 1);
    for (const bool preserve : {false, true}) {
        pgxp_set_preserve_projection(preserve);
        GTEState s = camera(0x7000, 10, 16000); // MAC1 0x9000: IR1 saturates
        // A vertex component has 16 signed bits, so 0x9000 has to be reached as 0x7000 plus this
        // translation. A sixteenth of it is 2304 pixels, far beyond the screen limit of 1023.
        s.tr[0] = 0x2000;
        gte_rtps(&s, kRtps);
        const PGXPValue *v = pgxp_gte_data_shadow(14);
        ASSERT_EQ(v->native, s.sxy[2]);
        EXPECT_EQ(sx(s), 0x3FF);
        EXPECT_EQ((v->flags & kPgxpUnclampedDepth) != 0, preserve);
        if (preserve) {
            EXPECT_EQ(v->x, (2304 + 160) << 16) << "0x9000 at H / SZ3 = 1/16";
            EXPECT_FLOAT_EQ(v->projection[2], 16000.0f) << "the unclamped depth";
        } else {
            // IR1 stops at 0x7FFF, but the value for PGXP isn't held to 1023 as SXY2 is: 32767 /
            // 16 + 160 is about 2208.
            EXPECT_EQ(v->x, int64_t{0x7FFF} * gte_reference::divide(1000, 16000) + (160 << 16));
        }
    }
    // A copy, since a push could change what the pointer shows. The sandboxed vertex would land on
    // (165, 125), unlike the clamped one, so a push couldn't go unnoticed.
    const PGXPValue before = *pgxp_gte_data_shadow(14);
    ASSERT_EQ(gte_replay_side_effects_begin(), 1);
    GTEState s = camera(5, 5, 1000);
    gte_rtps(&s, kRtps);
    gte_replay_side_effects_end();
    EXPECT_EQ(pgxp_gte_data_shadow(14)->native, before.native) << "no push from the sandbox";
}

// In a projective render pass the pose's own projection reaches PGXP: its
// point, and a record through the pose's focal lengths over the exact
// depth with w = 1.
TEST_F(GteProjection, AProjectivePassHandsPgxpThePosesProjection)
{
    GteHostHooks hooks{};
    // The hook answers that a projective pass is running. It is taken out again right after the
    // RTPS, since the checks just read the shadow.
    hooks.render_projective = [] { return 1; };
    gte_host_hooks_install(&hooks);
    ASSERT_EQ(pgxp_set_enabled(1), 1);
    pgxp_set_projection_tracking(1);
    GteRenderPose pose{};
    pose.size = sizeof pose;
    pose.rotation[0] = pose.rotation[4] = pose.rotation[8] = 4096;
    pose.projective = 1;
    pose.focal_x = pose.focal_y = 1000 << 16;
    gte_render_pose_set(&pose);
    GTEState s = camera(100, 50, 1000);
    gte_rtps(&s, kRtps);
    gte_host_hooks_install(nullptr);
    const PGXPValue *v = pgxp_gte_data_shadow(14);
    // X is 160 + 1000 x 100 / 1000 = 260, and times the depth 1000 it becomes the record's 260000.
    // The record's last component is 1 here, where a native projection has half the effective H.
    EXPECT_EQ(v->x, 260 << 16);
    EXPECT_EQ(v->y, 170 << 16);
    EXPECT_TRUE(v->flags & kPgxpProjectionValid);
    EXPECT_FLOAT_EQ(v->projection[0], 260000.0f) << "(OFX + focal X * x / z) * z";
    EXPECT_FLOAT_EQ(v->projection[1], 170000.0f);
    EXPECT_FLOAT_EQ(v->projection[2], 1000.0f);
    EXPECT_FLOAT_EQ(v->projection[3], 1.0f);
}

TEST_F(GteProjection, PublicationSwitchesOnceAndPublishesChanges)
{
    GtePostFxProjection out{};
    EXPECT_EQ(gte_postfx_projection_read(&out), 0) << "off";
    // The call returns the state before it. The values fit a generation above an on bit: 0, then 3
    // for generation 1 and on, then 4 for generation 2 and off. Asking for the state it already
    // has steps nothing.
    EXPECT_EQ(gte_postfx_projection_enable(1), 0u);
    EXPECT_EQ(gte_postfx_projection_enable(1), 3u) << "already on: unchanged";
    // Switching on doesn't publish by itself; a reader has to cope with 0 until the next
    // projection.
    EXPECT_EQ(gte_postfx_projection_read(&out), 0) << "nothing published in this generation";
    GTEState s = camera(1, 1, 1000);
    gte_rtps(&s, kRtps);
    ASSERT_EQ(gte_postfx_projection_read(&out), 1);
    EXPECT_EQ(out.h, 1000u);
    EXPECT_EQ(out.ofx, 160 << 16);
    EXPECT_EQ(out.ofy, 120 << 16);
    EXPECT_EQ(gte_postfx_projection_read(nullptr), 0);
    EXPECT_EQ(gte_postfx_projection_enable(0), 3u);
    EXPECT_EQ(gte_postfx_projection_read(&out), 0);
    EXPECT_EQ(gte_postfx_projection_enable(1), 4u);
}

TEST_F(GteProjection, NothingIsPublishedOrCountedInsideTheReplaySandbox)
{
    gte_postfx_projection_enable(1);
    gte_set_display_aspect(16, 9);
    // Publication, squash and suppression are all on, so it is the sandbox that must hold the
    // results back.
    gte_ws_set_suppress(1);
    ASSERT_EQ(gte_replay_side_effects_begin(), 1);
    GTEState s = camera(1, 1, 1000);
    gte_rtps(&s, kRtps);
    gte_replay_side_effects_end();
    GtePostFxProjection out{};
    EXPECT_EQ(gte_postfx_projection_read(&out), 0);
    // Starting from 9 proves that the zeros were written by the call. The two depth outputs may be
    // null.
    uint32_t n = 9, far = 9;
    gte_ws_get_sz_stats(nullptr, nullptr, &n, &far);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(far, 0u);
}

// The main thread publishes triples (H, 16 H, 32 H) while a reader reads:
// every successful read is one whole triple.
TEST_F(GteProjection, AReaderRacingPublicationsNeverSeesAMixedTriple)
{
    gte_postfx_projection_enable(1);
    std::atomic<bool> done{false};
    std::atomic<uint64_t> reads{0}, mixed{0};
    std::thread reader([&] {
        GtePostFxProjection out{};
        while (!done.load(std::memory_order_acquire)) {
            // A failed read isn't counted, and the loop goes on to look at done again.
            if (!gte_postfx_projection_read(&out))
                continue;
            // Relaxed order is enough for the counters: they guard no other data, and join() makes
            // their final values visible to the checks.
            reads.fetch_add(1, std::memory_order_relaxed);
            if (out.ofx != static_cast<int32_t>(out.h * 16) || out.ofy != static_cast<int32_t>(out.h * 32))
                mixed.fetch_add(1, std::memory_order_relaxed);
        }
    });
    GTEState s = camera(1, 1, 1000);
    // Runs at least 200000 projections and goes on until 1000 reads have succeeded, so a reader
    // that starts late still gets its race. The limit inside the loop ends it if the reader gets
    // nowhere.
    for (uint32_t i = 0; i < 200000 || reads.load(std::memory_order_relaxed) < 1000; ++i) {
        // H stays between 1 and 60000, within its 16 bits, and differs from the round before, so
        // there is a new triple to publish: H 3 goes with 48 and 96.
        s.h = static_cast<uint16_t>(1 + i % 60000);
        s.ofx = s.h * 16;
        s.ofy = s.h * 32;
        gte_rtps(&s, kRtps);
        if (i > 50000000)
            break;
    }
    // Must come before join(), since the reader leaves its loop on this flag alone.
    done.store(true, std::memory_order_release);
    reader.join();
    // With no successful read, zero mixed triples would prove nothing.
    EXPECT_GT(reads.load(), 0u);
    EXPECT_EQ(mixed.load(), 0u);
}

} // namespace
