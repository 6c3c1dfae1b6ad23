// HUD interpolation and flagging between two frames, and the per-view
// motion transforms of a fit.
#include "fg_frames.h"
#include "present/fg/fg_hud_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace fg_test;

// A sourceless sprite (two triangles' worth in one: its box is w x 16).
fg_prim sprite(float x, float y, float w, uint32_t hash)
{
    fg_prim p{};
    p.hash = hash;
    p.view_key = 9;
    const float xs[3] = {x, x + w, x}, ys[3] = {y, y, y + 16};
    for (int v = 0; v < 3; ++v) {
        p.sx[v] = xs[v];
        p.sy[v] = ys[v];
    }
    return p;
}

struct Lerped {
    std::vector<float> x, y;
};

Lerped lerp(const fg_prims &a, const fg_prims &b, double t)
{
    Lerped out{std::vector<float>(3 * a.count, -1.0f), std::vector<float>(3 * a.count, -1.0f)};
    fg_hud_lerp(&a, &b, t, out.x.data(), out.y.data(), 24.0f);
    return out;
}

std::vector<uint8_t> flags(const fg_prims &a, const fg_prims &b)
{
    std::vector<uint8_t> f(a.count, 7);
    fg_hud_match(&a, &b, 24.0f, f.data());
    return f;
}

TEST(FgHudViewTest, SlidingSpritesAreInterpolatedAndSmallOnesFlagged)
{
    struct Case {
        float slide;
        float width;
        float x_at_half; // -1: not written
        uint8_t flagged;
    };
    const Case cases[] = {
        {10, 16, 105, 1},  // slides: halfway at t = 0.5
        {30, 16, -1, 0},   // beyond the tolerance: keeps its place
        {0, 16, -1, 0},    // unmoved: not written
        {10, 60, 105, 0},  // too wide to flag, interpolated all the same
        {-24, 16, 88, 1},  // the tolerance itself is within it
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.slide * 100 + c.width);
        Prims a, b;
        fg_prim p = sprite(100, 50, c.width, 5);
        fg_prims_add(&a.list, &p);
        p = sprite(100 + c.slide, 50, c.width, 5);
        fg_prims_add(&b.list, &p);
        const Lerped out = lerp(a.list, b.list, 0.5);
        EXPECT_EQ(out.x[0], c.x_at_half);
        EXPECT_EQ(out.y[0], c.x_at_half < 0 ? -1.0f : 50.0f);
        EXPECT_EQ(flags(a.list, b.list)[0], c.flagged);
    }
}

TEST(FgHudViewTest, LerpOnlyBetweenTheFrames)
{
    Prims a, b;
    fg_prim p = sprite(100, 50, 16, 5);
    fg_prims_add(&a.list, &p);
    p = sprite(110, 50, 16, 5);
    fg_prims_add(&b.list, &p);
    for (double t : {0.0, 1.0, -0.5, std::nan("")})
        EXPECT_EQ(lerp(a.list, b.list, t).x[0], -1.0f) << t;
    EXPECT_FLOAT_EQ(lerp(a.list, b.list, 0.25).x[1], 118.5f);
}

// Up to eight sourceless candidates of b are compared; primitives with a
// source are passed over without counting; the search goes on after the
// last match.
TEST(FgHudViewTest, MatchesAmongTheNextEightSourcelessCandidates)
{
    for (int others = 6; others <= 8; ++others) {
        SCOPED_TRACE(others);
        Prims a, b;
        fg_prim p = sprite(100, 50, 16, 5);
        fg_prims_add(&a.list, &p);
        for (int i = 0; i < others; ++i) {
            p = sprite(100, 50, 16, 100 + i);
            fg_prims_add(&b.list, &p);
            if (i == 2) {
                p.src[1] = 3; // a sourced primitive does not count
                p.hash = 5;
                fg_prims_add(&b.list, &p);
            }
        }
        p = sprite(110, 50, 16, 5);
        fg_prims_add(&b.list, &p);
        EXPECT_EQ(lerp(a.list, b.list, 0.5).x[0], others < 8 ? 105.0f : -1.0f);
    }
    // Each match moves the cursor past it; a failed search leaves it.
    Prims a, b;
    for (uint32_t h : {1u, 2u, 1u}) {
        fg_prim p = sprite(100, 50, 16, h);
        fg_prims_add(&a.list, &p);
    }
    for (float x : {102.0f, 104.0f}) {
        fg_prim p = sprite(x, 50, 16, 1);
        fg_prims_add(&b.list, &p);
    }
    const Lerped out = lerp(a.list, b.list, 0.5);
    EXPECT_EQ(out.x[0], 101.0f);
    EXPECT_EQ(out.x[3], -1.0f);
    EXPECT_EQ(out.x[6], 102.0f);
}

TEST(FgHudViewTest, MatchFlagsNothingWithoutASecondFrame)
{
    Prims a;
    fg_prim p = sprite(100, 50, 16, 5);
    fg_prims_add(&a.list, &p);
    std::vector<uint8_t> f(1, 7);
    fg_hud_match(&a.list, nullptr, 24.0f, f.data());
    EXPECT_EQ(f[0], 0);
    fg_hud_match(&a.list, nullptr, 24.0f, nullptr);
}

Vec3 transform(const float m[9], const float o[3], const Vec3 &p)
{
    return Vec3{m[0] * p.x + m[1] * p.y + m[2] * p.z + o[0], m[3] * p.x + m[4] * p.y + m[5] * p.z + o[1],
                m[6] * p.x + m[7] * p.y + m[8] * p.z + o[2]};
}

void expect_near(const Vec3 &a, const Vec3 &b, double tol)
{
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

TEST(FgHudViewTest, ViewAffineRunsBetweenTheFrames)
{
    const Rigid m = rigid(0.2, 1.0, -0.4, 0.3, 4.0, -2.0, 6.0);
    const fg_fit fit = fit_with(m, {{0, 0, 0, 0}});
    const Vec3 first{3.0, -5.0, 80.0};
    const Vec3 second = apply(m, first);
    float mat[9], off[3];
    // From the source (second) frame: t = 0 undoes the motion, t = 1 stays.
    ASSERT_EQ(fg_view_affine(&fit, 0, 0.0, mat, off), 1);
    expect_near(transform(mat, off, second), first, 1e-4);
    ASSERT_EQ(fg_view_affine(&fit, 0, 1.0, mat, off), 1);
    const float ident[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(mat[i], ident[i], 1e-7) << i;
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(off[i], 0.0f, 1e-6) << i;
    // From the first frame: t = 0 stays, t = 1 is the motion, and both
    // directions meet at every phase.
    ASSERT_EQ(fg_view_affine_older(&fit, 0, 0.0, mat, off), 1);
    expect_near(transform(mat, off, first), first, 1e-5);
    ASSERT_EQ(fg_view_affine_older(&fit, 0, 1.0, mat, off), 1);
    expect_near(transform(mat, off, first), second, 1e-4);
    float back[9], back_off[3];
    ASSERT_EQ(fg_view_affine(&fit, 0, 0.4, back, back_off), 1);
    ASSERT_EQ(fg_view_affine_older(&fit, 0, 0.4, mat, off), 1);
    expect_near(transform(back, back_off, second), transform(mat, off, first), 1e-4);
    // The partial rotation turns by the phase's share of the angle.
    EXPECT_NEAR((mat[0] + mat[4] + mat[8] - 1.0) / 2.0, std::cos(0.3 * 0.4), 1e-6);
}

TEST(FgHudViewTest, ViewAffineRefusesMissingViews)
{
    const fg_fit fit = fit_with(rigid(0, 1, 0, 0.2, 1, 2, 3), {{0, 0, 0, 0}});
    float mat[9], off[3];
    for (float &v : mat)
        v = 42;
    for (float &v : off)
        v = 42;
    EXPECT_EQ(fg_view_affine(&fit, -1, 0.5, mat, off), 0);
    EXPECT_EQ(fg_view_affine(&fit, 1, 0.5, mat, off), 0);
    EXPECT_EQ(fg_view_affine_older(&fit, 1, 0.5, mat, off), 0);
    EXPECT_EQ(fg_view_affine(nullptr, 0, 0.5, mat, off), 0);
    for (float v : mat)
        EXPECT_EQ(v, 42);
    for (float v : off)
        EXPECT_EQ(v, 42);
    // A motion without rotation leaves the rotation part alone.
    const fg_fit still = fit_with(rigid(0, 1, 0, 0, 10, 0, 0), {{0, 0, 0, 0}});
    ASSERT_EQ(fg_view_affine(&still, 0, 0.25, mat, off), 1);
    EXPECT_EQ(mat[0], 1.0f);
    EXPECT_FLOAT_EQ(off[0], -7.5f);
}

} // namespace
