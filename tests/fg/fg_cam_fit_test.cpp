// The camera fit on synthetic frames: a cloud of source vertices moved by a
// known rigid motion, each frame's camera-space positions projected through
// the projection distance.
#include "fg_alloc.h"
#include "fg_frames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace fg_test;

struct FitRun {
    fg_fit fit;
    std::vector<fg_vert> verts;
    int result;
};

FitRun run_fit(const fg_prims &first, const fg_prims &second, const fg_cam_params &params)
{
    FitRun r;
    r.verts.assign(3 * second.count + 3, fg_vert{});
    r.result = fg_cam_fit(&first, &second, &params, &r.fit, r.verts.data());
    return r;
}

std::string reason(const char *text)
{
    return text ? text : "(none)";
}

void expect_same_view(const fg_fit_view &x, const fg_fit_view &y)
{
    EXPECT_EQ(x.key, y.key);
    EXPECT_EQ(x.points, y.points);
    EXPECT_EQ(x.pairs, y.pairs);
    EXPECT_EQ(x.inliers, y.inliers);
    EXPECT_EQ(x.ok, y.ok);
    EXPECT_EQ(std::memcmp(x.rect, y.rect, sizeof x.rect), 0);
    const double a[7] = {x.w, x.x, x.y, x.z, x.tx, x.ty, x.tz}, b[7] = {y.w, y.x, y.y, y.z, y.tx, y.ty, y.tz};
    EXPECT_EQ(std::memcmp(a, b, sizeof a), 0);
}

// Bit for bit, field by field (the records have padding).
void expect_same(const FitRun &one, const FitRun &two)
{
    EXPECT_EQ(one.result, two.result);
    const fg_fit &x = one.fit, &y = two.fit;
    const uint32_t xs[] = {x.views, x.prims, x.place_camera, x.place_object, x.place_neighbour, x.place_unchanged};
    const uint32_t ys[] = {y.views, y.prims, y.place_camera, y.place_object, y.place_neighbour, y.place_unchanged};
    EXPECT_EQ(std::memcmp(xs, ys, sizeof xs), 0);
    EXPECT_EQ(x.ok, y.ok);
    EXPECT_EQ(x.reason, y.reason);
    for (uint32_t v = 0; v < x.views && v < FG_MAX_VIEWS; ++v)
        expect_same_view(x.view[v], y.view[v]);
    ASSERT_EQ(one.verts.size(), two.verts.size());
    for (size_t i = 0; i < one.verts.size(); ++i) {
        const fg_vert &a = one.verts[i], &b = two.verts[i];
        EXPECT_TRUE(a.kind == b.kind && a.view == b.view && a.paired == b.paired &&
                    std::memcmp(a.target, b.target, sizeof a.target) == 0)
            << i;
    }
}

// A frame pair of n points in one view moved by m.
void cloud_pair(Prims &a, Prims &b, int n, const Rigid &m, uint32_t key = 1, uint32_t first_id = 1,
                uint32_t seed = 7)
{
    const std::vector<Vec3> pts = cloud(n, seed);
    add_cloud(&a.list, pts, first_id, key);
    add_cloud(&b.list, moved(pts, m), first_id, key);
}

TEST(FgCamFitTest, RecoversTheRigidMotion)
{
    const Rigid m = rigid(0.3, 1.0, 0.2, 0.12, 2.0, -1.5, 3.0);
    Prims a, b;
    cloud_pair(a, b, 600, m);
    const FitRun r = run_fit(a.list, b.list, defaults());
    ASSERT_EQ(r.result, 1) << reason(r.fit.reason);
    EXPECT_EQ(r.fit.ok, 1);
    EXPECT_EQ(r.fit.reason, nullptr);
    ASSERT_EQ(r.fit.views, 1u);
    const fg_fit_view &v = r.fit.view[0];
    EXPECT_EQ(v.ok, 1);
    EXPECT_EQ(v.points, 600u);
    EXPECT_EQ(v.pairs, 600u);
    EXPECT_EQ(v.inliers, 600u);
    const double got[7] = {v.w, v.x, v.y, v.z, v.tx, v.ty, v.tz};
    const double want[7] = {m.q[0], m.q[1], m.q[2], m.q[3], m.t[0], m.t[1], m.t[2]};
    for (int i = 0; i < 7; ++i)
        EXPECT_NEAR(got[i], want[i], 1e-6) << i;
    EXPECT_EQ(r.fit.prims, 200u);
    EXPECT_EQ(r.fit.place_camera, 600u);
    EXPECT_EQ(r.fit.place_object + r.fit.place_neighbour + r.fit.place_unchanged, 0u);
    for (uint32_t i = 0; i < 600; ++i) {
        EXPECT_EQ(r.verts[i].kind, FG_VERT_CAMERA);
        EXPECT_EQ(r.verts[i].view, 0);
        EXPECT_EQ(r.verts[i].paired, 1);
    }
}

// The same inputs give the same bits, and so do the same primitives in
// another order: the points are sorted before the search sees them.
TEST(FgCamFitTest, IsDeterministicAndIndependentOfPrimitiveOrder)
{
    const Rigid m = rigid(1.0, 0.5, -0.3, 0.2, -3.0, 1.0, 4.0);
    Prims a, b;
    cloud_pair(a, b, 240, m);
    // Some points disagree, so the search's choices matter.
    for (uint32_t i = 0; i < 20; ++i)
        b[i * 3].pos[i % 3][0] += 5.0f;
    const FitRun one = run_fit(a.list, b.list, defaults());
    const FitRun two = run_fit(a.list, b.list, defaults());
    ASSERT_EQ(one.result, 1);
    expect_same(one, two);
    Prims ra, rb;
    for (uint32_t i = a.list.count; i-- > 0;)
        fg_prims_add(&ra.list, &a[i]);
    for (uint32_t i = b.list.count; i-- > 0;)
        fg_prims_add(&rb.list, &b[i]);
    const FitRun reversed = run_fit(ra.list, rb.list, defaults());
    expect_same_view(one.fit.view[0], reversed.fit.view[0]);
}

// A mesh shares each source vertex among up to three primitives: gathered
// once per frame, every point has one partner (kept twice, each would have
// an equally near second candidate and go unpaired).
TEST(FgCamFitTest, SharedVerticesAreGatheredOnce)
{
    const Rigid m = rigid(0.2, 1.0, 0.1, 0.1, 1.0, 0.5, -2.0);
    const std::vector<Vec3> pts = cloud(60, 9), after = moved(pts, m);
    Prims a, b;
    for (uint32_t i = 0; i + 2 < 60; ++i) {
        const uint32_t ids[3] = {i + 1, i + 2, i + 3};
        fg_prim p = prim(1, ids, &pts[i]);
        fg_prims_add(&a.list, &p);
        p = prim(1, ids, &after[i]);
        fg_prims_add(&b.list, &p);
    }
    const FitRun r = run_fit(a.list, b.list, defaults());
    ASSERT_EQ(r.result, 1) << reason(r.fit.reason);
    EXPECT_EQ(r.fit.view[0].points, 60u);
    EXPECT_EQ(r.fit.view[0].pairs, 60u);
    EXPECT_EQ(r.fit.view[0].inliers, 60u);
    EXPECT_NEAR(r.fit.view[0].tz, -2.0, 1e-6);
    EXPECT_EQ(r.fit.place_camera, 3u * 58u);
}

// The search's first trial draws pairs 5, 52 and 32 of 90 from the seed
// 90 XOR 0x9E3779B9 (pairs in identity order): with one trial the fit
// takes the motion of those three points, which no other point shares. Of
// 60 pairs the first trial draws pair 33 twice and is skipped.
TEST(FgCamFitTest, TheSearchDrawsItsPairsFromTheFixedGenerators)
{
    const Rigid most = rigid(0, 1, 0, 0, 1.0, 0, 0), drawn = rigid(1, 0, 0, 0.05, 0, 3.0, 0);
    for (int n : {90, 60}) {
        SCOPED_TRACE(n);
        const std::vector<Vec3> pts = cloud(n, 13);
        std::vector<Vec3> after = moved(pts, most);
        for (int i : {5, 52, 32})
            after[static_cast<size_t>(i)] = apply(drawn, pts[static_cast<size_t>(i)]);
        Prims a, b;
        add_cloud(&a.list, pts, 1, 1);
        add_cloud(&b.list, after, 1, 1);
        fg_cam_params params = defaults();
        params.iterations = 1;
        params.min_pairs = 3;
        params.min_inlier_share = 0;
        const FitRun r = run_fit(a.list, b.list, params);
        if (n == 60) {
            EXPECT_EQ(reason(r.fit.reason), "no consistent camera");
            continue;
        }
        ASSERT_EQ(r.result, 1) << reason(r.fit.reason);
        const fg_fit_view &v = r.fit.view[0];
        EXPECT_EQ(v.inliers, 3u);
        const double got[7] = {v.w, v.x, v.y, v.z, v.tx, v.ty, v.tz};
        for (int i = 0; i < 7; ++i)
            EXPECT_NEAR(got[i], i < 4 ? drawn.q[i] : drawn.t[i - 4], 1e-4) << i;
    }
}

// 24 primitives with one sourced vertex each: 24 pairs pass; with one id
// missing from the first frame the 23 pairs refuse.
TEST(FgCamFitTest, NeedsMinPairs)
{
    for (int missing = 0; missing < 2; ++missing) {
        SCOPED_TRACE(missing);
        const std::vector<Vec3> pts = cloud(24, 3);
        Prims a, b;
        for (uint32_t i = 0; i < 24; ++i) {
            const uint32_t ids[3] = {i + 1, 0, 0};
            const Vec3 p3[3] = {pts[i], pts[i], pts[i]};
            fg_prim p = prim(1, ids, p3);
            fg_prims_add(&a.list, &p);
            p = prim(1, ids, p3);
            if (missing && i == 5)
                p.src[0] = 999;
            fg_prims_add(&b.list, &p);
        }
        const FitRun r = run_fit(a.list, b.list, defaults());
        EXPECT_EQ(r.fit.view[0].pairs, missing ? 23u : 24u);
        if (missing) {
            EXPECT_EQ(r.result, 0);
            EXPECT_EQ(reason(r.fit.reason), "few pairs");
            for (const fg_vert &v : r.verts)
                EXPECT_EQ(v.kind, FG_VERT_UNCHANGED);
        } else {
            ASSERT_EQ(r.result, 1) << reason(r.fit.reason);
            // The sourceless corners follow their primitive's camera vertex.
            EXPECT_EQ(r.fit.place_camera, 24u);
            EXPECT_EQ(r.fit.place_neighbour, 48u);
            EXPECT_EQ(r.verts[1].view, 0);
        }
    }
}

// A second-frame point with two candidates of its identity pairs with the
// nearer when it is at most half as far as the other; the pair, moved 1
// unit against the camera, is an object vertex heading back to its partner.
TEST(FgCamFitTest, PairsTheNearestOnlyWhenUnambiguous)
{
    struct Case {
        float second_x;
        uint32_t pairs;
        uint8_t kind;
    };
    const Case cases[] = {{2.0f, 91, FG_VERT_OBJECT}, {1.9f, 90, FG_VERT_CAMERA}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.second_x);
        Prims a, b;
        cloud_pair(a, b, 90, rigid(0, 1, 0, 0, 0, 0, 0));
        const uint32_t ids[3] = {500, 0, 0};
        const Vec3 near[3] = {{1, 0, 100}, {1, 0, 100}, {1, 0, 100}};
        const Vec3 far[3] = {{c.second_x, 0, 100}, {c.second_x, 0, 100}, {c.second_x, 0, 100}};
        const Vec3 here[3] = {{0, 0, 100}, {0, 0, 100}, {0, 0, 100}};
        fg_prim p = prim(1, ids, near);
        fg_prims_add(&a.list, &p);
        p = prim(1, ids, far);
        fg_prims_add(&a.list, &p);
        p = prim(1, ids, here);
        fg_prims_add(&b.list, &p);
        const FitRun r = run_fit(a.list, b.list, defaults());
        ASSERT_EQ(r.result, 1) << reason(r.fit.reason);
        EXPECT_EQ(r.fit.view[0].pairs, c.pairs);
        const fg_vert &v = r.verts[3 * 30];
        EXPECT_EQ(v.kind, c.kind);
        EXPECT_EQ(v.paired, c.kind == FG_VERT_OBJECT ? 1 : 0);
        if (c.kind == FG_VERT_OBJECT) {
            EXPECT_EQ(v.target[0], 1.0f);
            EXPECT_EQ(v.target[2], 100.0f);
        }
    }
}

TEST(FgCamFitTest, RefusesImplausibleMotions)
{
    struct Case {
        Rigid m;
        const char *why; // null: passes
    };
    const Case cases[] = {
        {rigid(0, 1, 0, 0.34, 0, 0, 0), nullptr},
        {rigid(0, 1, 0, 0.36, 0, 0, 0), "camera turned too far"},
        {rigid(1, 0, 0, -0.36, 0, 0, 0), "camera turned too far"},
        {rigid(0, 1, 0, 0, 30, 0, 0), nullptr},
        {rigid(0, 1, 0, 0, 0, 45, 0), "camera moved too far"},
        {rigid(0, 1, 0, 0, 30, -30, 0), "camera moved too far"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(reason(c.why) + " " + std::to_string(c.m.q[0]) + " " + std::to_string(c.m.t[0]));
        Prims a, b;
        cloud_pair(a, b, 150, c.m);
        const FitRun r = run_fit(a.list, b.list, defaults());
        EXPECT_EQ(r.result, c.why ? 0 : 1);
        EXPECT_EQ(reason(r.fit.reason), reason(c.why));
        EXPECT_EQ(reason(r.fit.view[0].reason), reason(c.why));
        const uint8_t kind = c.why ? FG_VERT_UNCHANGED : FG_VERT_CAMERA;
        for (uint32_t i = 0; i < 150; ++i)
            EXPECT_EQ(r.verts[i].kind, kind);
    }
}

// The inliers must reach min_inlier_share of the pairs and min_pairs (24);
// the other points of the second frame are scattered. Enough trials that
// the search finds the following points.
TEST(FgCamFitTest, RefusesFewInliers)
{
    struct Case {
        int pairs, following;
        float share;
        const char *why;
    };
    const Case cases[] = {{99, 49, 0.5f, "few inliers"},
                          {99, 50, 0.5f, nullptr},
                          {75, 23, 0.3f, "few inliers"},
                          {75, 24, 0.3f, nullptr}};
    const Rigid m = rigid(0, 1, 0, 0.1, 1, 0, 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.pairs) + " " + std::to_string(c.following));
        const std::vector<Vec3> pts = cloud(c.pairs, 17), scattered = cloud(c.pairs, 18);
        std::vector<Vec3> after = moved(pts, m);
        for (size_t i = static_cast<size_t>(c.following); i < after.size(); ++i)
            after[i] = scattered[i];
        Prims a, b;
        add_cloud(&a.list, pts, 1, 1);
        add_cloud(&b.list, after, 1, 1);
        fg_cam_params params = defaults();
        params.min_inlier_share = c.share;
        params.iterations = 2000;
        const FitRun r = run_fit(a.list, b.list, params);
        EXPECT_EQ(r.fit.view[0].pairs, static_cast<uint32_t>(c.pairs));
        EXPECT_EQ(r.fit.view[0].inliers, static_cast<uint32_t>(c.following));
        EXPECT_EQ(reason(r.fit.reason), reason(c.why));
        EXPECT_EQ(r.result, c.why ? 0 : 1);
    }
}

// The median depth is read from a 64-bin histogram between the nearest and
// the farthest point: half the points at 50 and half at 100 put it in the
// first bin, at 50 + 0.5 x 50 / 64; when every depth is 60 it is 60. A
// translation up to half of it passes.
TEST(FgCamFitTest, TheMedianDepthComesFromItsHistogram)
{
    struct Case {
        float near_z, far_z;
        double move;
        const char *why;
    };
    const double first_bin = 50 + 0.5 * 50 / 64;
    const Case cases[] = {{50, 100, first_bin / 2 - 0.01, nullptr},
                          {50, 100, first_bin / 2 + 0.01, "camera moved too far"},
                          {60, 60, 29.99, nullptr},
                          {60, 60, 30.01, "camera moved too far"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.move);
        std::vector<Vec3> pts = cloud(96, 19);
        for (size_t i = 0; i < pts.size(); ++i)
            pts[i].z = i % 2 ? c.far_z : c.near_z;
        Prims a, b;
        // Moved along x, so the second frame's depths stay as they are.
        add_cloud(&a.list, pts, 1, 1);
        add_cloud(&b.list, moved(pts, rigid(0, 1, 0, 0, c.move, 0, 0)), 1, 1);
        const FitRun r = run_fit(a.list, b.list, defaults());
        EXPECT_EQ(reason(r.fit.reason), reason(c.why));
        EXPECT_EQ(r.fit.view[0].inliers, 96u);
    }
}

TEST(FgCamFitTest, RefusesFramesWithoutUsableViews)
{
    Prims a, b;
    EXPECT_EQ(reason(run_fit(a.list, b.list, defaults()).fit.reason), "no projections");
    const uint32_t none[3] = {0, 0, 0};
    const Vec3 p3[3] = {{0, 0, 50}, {1, 0, 50}, {0, 1, 50}};
    fg_prim p = prim(1, none, p3);
    fg_prims_add(&b.list, &p);
    EXPECT_EQ(reason(run_fit(a.list, b.list, defaults()).fit.reason), "no projections");
    for (uint32_t key = 1; key <= 5; ++key) {
        const uint32_t ids[3] = {key, 0, 0};
        p = prim(key, ids, p3);
        fg_prims_add(&b.list, &p);
    }
    const FitRun r = run_fit(a.list, b.list, defaults());
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(reason(r.fit.reason), "too many views");
    // No trials find no camera.
    Prims c, d;
    cloud_pair(c, d, 90, rigid(0, 1, 0, 0.1, 1, 0, 0));
    fg_cam_params params = defaults();
    params.iterations = 0;
    EXPECT_EQ(reason(run_fit(c.list, d.list, params).fit.reason), "no consistent camera");
}

// A failing view of fewer than min_pairs source-bearing primitives (a HUD)
// leaves the fit usable; one of 30 fails it, unless keep_good_views keeps
// the views that passed.
TEST(FgCamFitTest, OnlyLargeFailingViewsFailTheFit)
{
    struct Case {
        int failing_prims;
        int keep_good_views;
        int ok;
    };
    const Case cases[] = {{10, 0, 1}, {30, 0, 0}, {30, 1, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.failing_prims * 10 + c.keep_good_views);
        Prims a, b;
        cloud_pair(a, b, 150, rigid(0, 1, 0, 0.1, 1, 0, 0), 1, 1);
        // The failing view's ids never appear in the first frame.
        add_cloud(&b.list, cloud(3 * c.failing_prims, 11), 10000, 2);
        fg_cam_params params = defaults();
        params.keep_good_views = c.keep_good_views;
        const FitRun r = run_fit(a.list, b.list, params);
        EXPECT_EQ(r.result, c.ok);
        ASSERT_EQ(r.fit.views, 2u);
        EXPECT_EQ(r.fit.view[0].ok, 1);
        EXPECT_EQ(r.fit.view[1].ok, 0);
        EXPECT_EQ(reason(r.fit.view[1].reason), "few pairs");
        EXPECT_EQ(reason(r.fit.reason), c.failing_prims >= 24 ? "few pairs" : "(none)");
        EXPECT_EQ(r.verts[0].kind, c.ok ? FG_VERT_CAMERA : FG_VERT_UNCHANGED);
        EXPECT_EQ(r.verts[3 * 50].kind, FG_VERT_UNCHANGED);
        EXPECT_EQ(r.verts[3 * 50].view, -1);
        EXPECT_EQ(r.fit.place_camera, c.ok ? 150u : 0u);
    }
}

// Outliers within the object tolerance (|z| x 0.25 + 1) move on their own;
// farther ones stay with the camera. A primitive with an object vertex
// hands its unpaired camera vertices to the neighbours.
TEST(FgCamFitTest, ClassifiesObjectsAndTheirNeighbours)
{
    Prims a, b;
    cloud_pair(a, b, 300, rigid(0, 1, 0, 0.05, 0.5, 0, 0));
    fg_prim &obj = b[10];
    obj.pos[0][0] += 3.0f;                  // an object vertex
    obj.pos[1][0] += 0.5f * obj.pos[1][2] + 5; // beyond the tolerance: camera
    obj.src[2] = 77777;                     // unpaired: neighbour
    const float target[3] = {a[10].pos[0][0], a[10].pos[0][1], a[10].pos[0][2]};
    const FitRun r = run_fit(a.list, b.list, defaults());
    ASSERT_EQ(r.result, 1) << reason(r.fit.reason);
    EXPECT_EQ(r.verts[30].kind, FG_VERT_OBJECT);
    EXPECT_EQ(std::memcmp(r.verts[30].target, target, sizeof target), 0);
    EXPECT_EQ(r.verts[31].kind, FG_VERT_CAMERA);
    EXPECT_EQ(r.verts[31].paired, 1);
    EXPECT_EQ(r.verts[32].kind, FG_VERT_NEIGHBOUR);
    EXPECT_EQ(r.verts[32].view, 0);
    EXPECT_EQ(r.fit.place_object, 1u);
    EXPECT_EQ(r.fit.place_neighbour, 1u);
    EXPECT_EQ(r.fit.place_camera, 298u);
    EXPECT_EQ(r.fit.view[0].pairs, 299u);
    EXPECT_EQ(r.fit.view[0].inliers, 297u);
}

// With each allocation of a fit failing in turn, the view being fitted is
// refused with "out of memory": the large view's refusal fails the fit and
// leaves every vertex unchanged, the small view's leaves the fit usable
// with the large view's motion and vertices as without the failure.
TEST(FgCamFitTest, AViewThatCannotAllocateIsRefused)
{
    const Rigid m = rigid(0, 1, 0, 0.1, 1, 0, 0);
    Prims a, b;
    cloud_pair(a, b, 150, m);             // 50 primitives
    cloud_pair(a, b, 30, m, 2, 1000, 11); // 10 primitives
    const FitRun whole = run_fit(a.list, b.list, defaults());
    ASSERT_EQ(whole.result, 1);
    ASSERT_EQ(whole.fit.view[1].ok, 1);
    const fg_cam_params params = defaults();
    FitRun r{fg_fit{}, std::vector<fg_vert>(whole.verts.size()), 0};
    int large_refused = 0, small_refused = 0;
    for (long k = 0;; ++k) {
        SCOPED_TRACE(k);
        bool failed;
        {
            FailingAllocation fail(k);
            r.result = fg_cam_fit(&a.list, &b.list, &params, &r.fit, r.verts.data());
            failed = fail.failed();
        }
        if (!failed) {
            expect_same(r, whole);
            break;
        }
        ASSERT_EQ(r.fit.views, 2u);
        if (r.fit.view[0].ok == 0) {
            ++large_refused;
            EXPECT_EQ(r.result, 0);
            EXPECT_EQ(reason(r.fit.reason), "out of memory");
            EXPECT_EQ(reason(r.fit.view[0].reason), "out of memory");
            for (size_t i = 0; i < 3 * b.list.count; ++i)
                ASSERT_TRUE(r.verts[i].kind == FG_VERT_UNCHANGED && r.verts[i].view == -1) << i;
        } else {
            ++small_refused;
            EXPECT_EQ(r.result, 1);
            EXPECT_EQ(r.fit.reason, nullptr);
            EXPECT_EQ(reason(r.fit.view[1].reason), "out of memory");
            expect_same_view(r.fit.view[0], whole.fit.view[0]);
            for (size_t i = 0; i < 150; ++i)
                ASSERT_EQ(r.verts[i].kind, whole.verts[i].kind) << i;
            for (size_t i = 150; i < 3 * b.list.count; ++i)
                ASSERT_TRUE(r.verts[i].kind == FG_VERT_UNCHANGED && r.verts[i].view == -1) << i;
        }
    }
    EXPECT_GT(large_refused, 0);
    EXPECT_GT(small_refused, 0);
}

TEST(FgCamFitTest, HashTakesEachWordLeastSignificantByteFirst)
{
    const uint32_t abcd = 0x64636261u; // "abcd"
    EXPECT_EQ(fg_hash(2166136261u, &abcd, 1), 0xCE3479BDu);
    EXPECT_EQ(fg_hash(2166136261u, nullptr, 0), 2166136261u);
    const uint32_t two[2] = {1, 2};
    EXPECT_EQ(fg_hash(fg_hash(2166136261u, two, 1), two + 1, 1), fg_hash(2166136261u, two, 2));
}

TEST(FgCamFitTest, PrimsGrowResetAndFree)
{
    Prims l;
    fg_prim p{};
    for (int i = 0; i < 1025; ++i) {
        p.cmd = i;
        ASSERT_EQ(fg_prims_add(&l.list, &p), 1);
        EXPECT_EQ(l.list.capacity, i < 1024 ? 1024u : 2048u);
    }
    EXPECT_EQ(l[1024].cmd, 1024);
    fg_prims_reset(&l.list);
    EXPECT_EQ(l.list.count, 0u);
    EXPECT_EQ(l.list.capacity, 2048u);
    fg_prims_free(&l.list);
    EXPECT_EQ(l.list.items, nullptr);
    EXPECT_EQ(l.list.capacity, 0u);
    // A list that cannot double its capacity stays as it is.
    fg_prims full{&p, 0x80000001u, 0x80000001u};
    EXPECT_EQ(fg_prims_add(&full, &p), 0);
    EXPECT_EQ(full.count, 0x80000001u);
    EXPECT_EQ(full.items, &p);
}

} // namespace
