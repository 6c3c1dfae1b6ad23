// The planning sequence at a real present: repeats and flips, trouble that
// trips the breaker and the ceiling, the records' checks, the count, the
// camera fit with its test placement, and the armed plan.
#include "fg_frames.h"
#include "present/fg/fg_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace fg_test;

constexpr uint64_t kSecond = 1000000000ull;

// Two recorded frames of a cloud moved by m, and the render thread's
// values of a 60 Hz guest on a 144 Hz display with cheap real frames.
struct Scene {
    Prims older, newer;
    std::vector<fg_vert> verts;
    std::vector<float> px, py;
    fg_fit fit{};
    fg_present_in in{};
    fg_planner p;

    explicit Scene(const Rigid &m, std::vector<Vec3> pts = cloud(150, 21))
    {
        add_cloud(&older.list, pts, 1, 1);
        add_cloud(&newer.list, moved(pts, m), 1, 1);
        verts.resize(3 * newer.list.count);
        px.resize(verts.size());
        py.resize(verts.size());
        fg_planner_reset(&p);
        in.now_ns = 100 * kSecond;
        in.on = 1;
        in.reproject = 1;
        in.guest_hz = 60.0;
        in.refresh_hz = 144.0;
        in.real_ema = 0.002;
        in.swap_ema = 0.0005;
        in.older = in.newer = fg_record_info{1, 0, 0, 320, 240, 0, 1.0f};
        in.older_prims = &older.list;
        in.newer_prims = &newer.list;
        in.fit = &fit;
        in.verts = verts.data();
        in.place_x = px.data();
        in.place_y = py.data();
    }

    // One real present showing the frame at origin y: the flip step's
    // result, and the plan step's when it ran (else -1).
    int present(int32_t origin_y, int *flip = nullptr)
    {
        in.origin_y = origin_y;
        int ended = 0;
        const int f = fg_present_flip(&p, &in, &ended);
        if (flip)
            *flip = f;
        const int plan = f == FG_FLIP_NEW ? fg_present_plan(&p, &in) : -1;
        in.now_ns += kSecond / 60;
        return plan;
    }
};

const Rigid kPan = rigid(0, 1, 0, 0.02, 1.0, 0, 0);

std::string text(const char *s)
{
    return s ? s : "(null)";
}

TEST(FgPresentPlanTest, RepeatsAreCountedAndFlipsMeasureTheirVblanks)
{
    Scene s(kPan);
    s.in.hold_until_ns = UINT64_MAX; // no plan of its own
    s.in.on = 0;
    int flip = -1;
    s.present(0, &flip);
    EXPECT_EQ(flip, FG_FLIP_OFF);
    EXPECT_EQ(s.p.flips, 0u);
    s.in.on = 1;
    s.present(0, &flip);
    EXPECT_EQ(flip, FG_FLIP_NEW);
    EXPECT_EQ(s.p.flip_vb, 1);
    s.present(0, &flip);
    EXPECT_EQ(flip, FG_FLIP_REPEAT);
    s.present(0, &flip);
    s.present(240, &flip);
    EXPECT_EQ(flip, FG_FLIP_NEW);
    EXPECT_EQ(s.p.flip_vb, 3);
    EXPECT_EQ(s.p.dups, 2u);
    // While a plan runs a repeat is dropped; the next flip ends the plan.
    s.p.pending = 1;
    s.p.n = 2;
    s.p.k = 2;
    s.present(240, &flip);
    EXPECT_EQ(flip, FG_FLIP_REPEAT_DROPPED);
    s.in.origin_y = 0;
    int ended = 0;
    EXPECT_EQ(fg_present_flip(&s.p, &s.in, &ended), FG_FLIP_NEW);
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(s.p.pending, 0);
    EXPECT_EQ(s.p.flushed, 1u);
    for (int i = 0; i < 6; ++i)
        s.present(0);
    s.present(240);
    EXPECT_EQ(s.p.flip_vb, 4);
    EXPECT_EQ(s.p.flips, 4u);
}

TEST(FgPresentPlanTest, ArmsAPlanAndGrowsItWithTheMeasuredCost)
{
    Scene s(kPan);
    const uint64_t t0 = s.in.now_ns;
    // No estimate yet: one generated frame.
    ASSERT_EQ(s.present(0), FG_PLAN_ARMED) << text(s.fit.reason);
    EXPECT_EQ(s.fit.ok, 1);
    EXPECT_EQ(s.p.pending, 1);
    EXPECT_EQ(s.p.n, 1);
    EXPECT_EQ(s.p.k, 1);
    EXPECT_EQ(s.p.last_slots, 3);
    EXPECT_EQ(s.p.t0, t0);
    EXPECT_EQ(s.p.due, t0);
    EXPECT_EQ(s.p.flip_ns, kSecond / 60);
    EXPECT_EQ(s.p.step_ns, kSecond / 144);
    EXPECT_EQ(s.p.src_older, 0);
    EXPECT_NEAR(s.p.fit_s, 0.85 / 60 - 0.0025 - 0.0005, 1e-12);
    // A measured generated frame of 1 ms: room for the two slots left.
    const fg_gen_sample sample{0.001, 0.0008};
    s.in.samples = &sample;
    s.in.sample_count = 1;
    ASSERT_EQ(s.present(240), FG_PLAN_ARMED);
    EXPECT_EQ(s.p.n, 2);
    EXPECT_EQ(s.p.flushed, 1u);
    EXPECT_EQ(s.p.gen_measured, 1u);
    EXPECT_EQ(s.p.gen_cost_ns, 1000000u);
    EXPECT_DOUBLE_EQ(s.p.cost_pub, 0.001);
    EXPECT_DOUBLE_EQ(s.p.gen_cpu_ms, 0.8);
}

TEST(FgPresentPlanTest, NoPlanReasonsAreCountedInOrder)
{
    struct Case {
        const char *what;
        void (*setup)(Scene &);
        uint64_t fg_planner::*counter;
    };
    const Case cases[] = {
        {"hold", [](Scene &s) { s.in.hold_until_ns = s.in.now_ns + 1; }, &fg_planner::np_held},
        {"behind", [](Scene &s) { s.in.frames_ahead = 2; }, &fg_planner::np_stale},
        {"breaker and behind",
         [](Scene &s) {
             s.in.frames_ahead = 2;
             s.in.late = 1;
             s.in.reproject = 0;
             s.p.last_gen_ns = s.in.now_ns - kSecond / 10;
         },
         &fg_planner::np_brk},
        {"no room", [](Scene &s) { s.in.real_ema = 0.02; }, &fg_planner::np_room},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Scene s(kPan);
        c.setup(s);
        EXPECT_EQ(s.present(0), FG_PLAN_NONE);
        EXPECT_EQ(s.p.*c.counter, 1u);
        EXPECT_EQ(s.p.np_brk + s.p.np_stale + s.p.np_held + s.p.np_room, 1u);
        EXPECT_EQ(s.p.skipped_plan, 1u);
        EXPECT_EQ(s.p.last_n, 0);
        EXPECT_EQ(s.p.pending, 0);
    }
    // A lead left by a skipped present is not the render thread falling behind.
    Scene s(kPan);
    s.in.frames_ahead = 3;
    s.in.prev_skipped = 1;
    EXPECT_EQ(s.present(0), FG_PLAN_ARMED);
}

// Trouble only counts while generated frames were shown lately, and late
// frames are not blamed on cheap reprojection.
TEST(FgPresentPlanTest, TroubleTripsTheBreakerAndTheCeiling)
{
    Scene s(kPan);
    s.in.late = 1;
    s.in.wait_s = 0.01;
    s.present(0);
    EXPECT_EQ(s.p.ignored_late, 1u);
    EXPECT_EQ(s.p.ignored_bp, 1u);
    EXPECT_EQ(s.p.breaker.trips, 0u);
    s.p.last_gen_ns = s.in.now_ns - kSecond / 100;
    s.p.gen_cpu_ms = 2.0;
    s.in.wait_s = 0.011; // a little waiting is only noted
    s.present(240);
    EXPECT_EQ(s.p.ignored_late, 2u);
    EXPECT_EQ(s.p.ignored_bp, 2u);
    s.p.last_gen_ns = s.in.now_ns - kSecond / 100;
    s.p.gen_cpu_ms = 4.0;
    s.in.wait_s = 0.03;
    s.in.frames_ahead = 2;
    s.p.last_n = 5;
    EXPECT_EQ(s.present(0), FG_PLAN_NONE);
    EXPECT_EQ(s.p.trip_late, 1u);
    EXPECT_EQ(s.p.trip_bp, 1u);
    EXPECT_EQ(s.p.breaker.trips, 2u);
    EXPECT_EQ(text(s.p.breaker.last_trip), "queue backed up");
    EXPECT_EQ(s.p.trip_behind, 1u);
    EXPECT_EQ(s.p.ceiling.ceiling, 4);
    EXPECT_EQ(s.p.np_brk, 1u);
}

TEST(FgPresentPlanTest, RecordsThatDifferAreNotPlanned)
{
    struct Case {
        const char *why;
        void (*setup)(fg_present_in &);
    };
    const Case cases[] = {
        {"newer list is another buffer", [](fg_present_in &in) { in.newer_other_buffer = 1; }},
        {"older list invalid", [](fg_present_in &in) { in.older.valid = 0; }},
        {"newer list invalid", [](fg_present_in &in) { in.newer.valid = 0; }},
        {"display size changed", [](fg_present_in &in) { in.newer.h = 256, in.newer.y = 8; }},
        {"wide width changed", [](fg_present_in &in) { in.newer.wide_w = 428; }},
        {"no scale", [](fg_present_in &in) { in.older.scale = 0; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        Scene s(kPan);
        c.setup(s.in);
        EXPECT_EQ(s.present(0), FG_PLAN_NONE);
        EXPECT_EQ(text(s.p.noplan_why), c.why);
        EXPECT_EQ(s.p.skipped_plan, 0u);
    }
    Scene s(kPan);
    s.in.newer.h = 256;
    s.in.newer.y = 8;
    s.present(0);
    EXPECT_STREQ(s.p.noplan_detail, "display size changed 320x240@0,0 -> 320x256@0,8");
    s.in.newer = s.in.older;
    EXPECT_EQ(s.present(240), FG_PLAN_ARMED);
    EXPECT_EQ(text(s.p.noplan_why), "");
}

TEST(FgPresentPlanTest, UnusableFitsAreRejectedUnlessForced)
{
    Scene s(kPan);
    Prims empty;
    s.in.newer_prims = &empty.list;
    EXPECT_EQ(s.present(0), FG_PLAN_NONE);
    EXPECT_EQ(s.p.rejected, 1u);
    EXPECT_EQ(text(s.p.reject_why), "no projections");
    s.in.force = 1;
    EXPECT_EQ(s.present(240), FG_PLAN_ARMED);
    EXPECT_EQ(s.p.n, 2); // the three slots less one
    EXPECT_EQ(s.p.rejected, 1u);
}

// The geometry moved 10 units away between the frames, to 16 to 36 units:
// halfway back the nearest vertices would be within 16 units of the
// camera. From 60 units on it is far enough.
TEST(FgPresentPlanTest, AFitThatPassesThroughGeometryIsRejected)
{
    for (int near = 0; near < 2; ++near) {
        SCOPED_TRACE(near);
        std::vector<Vec3> pts = cloud(150, 4);
        for (Vec3 &p : pts)
            p.z = near ? static_cast<float>(6 + (p.z - 50) * 0.4) : p.z;
        Scene s(rigid(0, 1, 0, 0, 0, 0, 10), pts);
        EXPECT_EQ(s.present(0), near ? FG_PLAN_NONE : FG_PLAN_ARMED) << text(s.fit.reason);
        EXPECT_EQ(text(s.p.reject_why), near ? "camera passes through geometry" : "");
        EXPECT_EQ(s.p.rejected, near ? 1u : 0u);
    }
}

// Replay takes the older frame as its source when the camera moves
// forward from the newer one to it.
TEST(FgPresentPlanTest, ReplayPicksItsSourceByTheCameraDirection)
{
    for (double tz : {-3.0, 3.0}) {
        SCOPED_TRACE(tz);
        Scene s(rigid(0, 1, 0, 0, 0, 0, tz));
        s.in.reproject = 0;
        ASSERT_EQ(s.present(0), FG_PLAN_ARMED) << text(s.fit.reason);
        EXPECT_EQ(s.p.src_older, tz < 0 ? 1 : 0);
        EXPECT_NEAR(s.fit.view[0].tz, 3.0, 1e-4);
    }
}

// On a wide frame, views spanning the display are widened on both sides.
TEST(FgPresentPlanTest, WideFramesWidenFullWidthViews)
{
    Scene s(kPan);
    s.in.wide = 1;
    s.in.wide_offset = 54;
    ASSERT_EQ(s.present(0), FG_PLAN_ARMED);
    EXPECT_EQ(s.fit.view[0].rect[0], -54.0f);
    EXPECT_EQ(s.fit.view[0].rect[2], 374.0f);
}

} // namespace
