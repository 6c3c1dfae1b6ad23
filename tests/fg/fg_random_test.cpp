// The camera fit, placement and HUD matching fed random frames: empty ones,
// NaN and infinite coordinates, repeated identities, nonsense vertex
// records. They must refuse or place without faults, with consistent
// counts, and give the same answer twice.
#include "fg_frames.h"
#include "present/fg/fg_cam_place.h"
#include "present/fg/fg_hud_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

using namespace fg_test;

// All noise comes from one seeded generator, so a failing round can be repeated; adding, removing
// or moving a draw changes every value after it.
class Noise {
public:
    explicit Noise(uint32_t seed) : gen_(seed) {}
    // n must be above 0, since it is the divisor.
    uint32_t below(uint32_t n) { return static_cast<uint32_t>(gen_() % n); }
    // Four draws in sixteen give a special value (NaN, an infinity, zero or a huge number); the
    // other twelve give an ordinary one within scale.
    float coord(float scale)
    {
        switch (below(16)) {
        case 0:
            return std::numeric_limits<float>::quiet_NaN();
        case 1:
            return below(2) ? INFINITY : -INFINITY;
        case 2:
            return 0.0f;
        case 3:
            // Still finite, but so near the float limit that doubling it overflows to infinity.
            return below(2) ? 3e38f : -3e38f;
        default:
            // The odd count makes both ends reachable: 0 gives -scale, 1000000 gives 0 and 2000000
            // gives +scale. With scale 400, a draw of 1500000 gives 200.
            return (static_cast<float>(below(2000001)) / 1000000.0f - 1.0f) * scale;
        }
    }

private:
    std::mt19937 gen_;
};

fg_prim random_prim(Noise &n, bool near)
{
    fg_prim p{};
    p.cmd = static_cast<int32_t>(n.below(100));
    // Four hashes times six view keys make 24 pairs, so any frame of 25 or more primitives must
    // repeat one.
    p.hash = n.below(4);
    p.view_key = n.below(6);
    for (float &a : p.area)
        a = n.coord(400);
    for (int v = 0; v < 3; ++v) {
        // One corner in three has no source (0). The near range of 40 makes corners share sources
        // often, the wide one seldom.
        p.src[v] = n.below(3) == 0 ? 0 : 1 + n.below(near ? 40 : 4000);
        p.sx[v] = n.coord(400);
        p.sy[v] = n.coord(300);
        for (float &c : p.pos[v])
            c = n.coord(200);
        p.h[v] = n.coord(300);
        p.depth[v] = n.coord(100);
    }
    return p;
}

void random_frame(Noise &n, fg_prims *list)
{
    // At least one frame in five is empty; the others hold up to 199 primitives.
    const uint32_t count = n.below(5) == 0 ? 0 : n.below(200);
    const bool near = n.below(2) != 0;
    for (uint32_t i = 0; i < count; ++i) {
        const fg_prim p = random_prim(n, near);
        fg_prims_add(list, &p);
    }
}

// A clean cloud with noisy primitives mixed in, so that fits also pass and
// placement runs all its passes.
void mixed_pair(Noise &n, Prims &a, Prims &b)
{
    const std::vector<Vec3> pts = cloud(120, n.below(1000));
    // Small steps keep the motion easy to fit, and the last argument keeps the clouds apart even
    // when both draws are 0.
    const Rigid m = rigid(0.1, 1, 0.2, 0.05 * n.below(5), n.below(3), 0, 1);
    add_cloud(&a.list, pts, 1, 1);
    add_cloud(&b.list, moved(pts, m), 1, 1);
    for (uint32_t i = 0; i < 30; ++i) {
        fg_prim p = random_prim(n, true);
        p.view_key = 1 + n.below(2); // at most two views
        fg_prims_add(n.below(2) ? &a.list : &b.list, &p);
        if (n.below(3) == 0) {
            // A sourceless neighbour corner on a clean primitive.
            fg_prim &q = b[n.below(40)];
            q.src[n.below(3)] = 0;
        }
    }
}

// Counts a usable fit in usable.
void check_fit(const fg_prims &a, const fg_prims &b, const fg_cam_params &params, int *usable)
{
    // Neither fit is cleared first, so ok, views and reason must be written by fg_cam_fit even
    // when it refuses.
    fg_fit fit, again;
    // The spare element keeps the buffers non-empty when b holds no primitives.
    std::vector<fg_vert> verts(3 * b.count + 1), verts2(3 * b.count + 1);
    const int r = fg_cam_fit(&a, &b, &params, &fit, verts.data());
    ASSERT_EQ(r, fit.ok);
    *usable += r;
    // Also guards the loop over fit.view below against running past the array.
    ASSERT_LE(fit.views, static_cast<uint32_t>(FG_MAX_VIEWS));
    if (r) {
        // Each corner of b is counted under exactly one kind of placement, three corners to a
        // primitive.
        EXPECT_EQ(fit.place_camera + fit.place_object + fit.place_neighbour + fit.place_unchanged, 3 * b.count);
    } else {
        EXPECT_NE(fit.reason, nullptr);
    }
    for (size_t i = 0; i < 3 * b.count; ++i) {
        ASSERT_LE(verts[i].kind, 3);
        // A negative view passes as "none". With no views at all, the zero a fresh record starts
        // with would fail here, so the fit must have overwritten it.
        ASSERT_LT(verts[i].view, static_cast<int8_t>(fit.views));
        if (!r) {
            ASSERT_EQ(verts[i].kind, 0);
        }
    }
    ASSERT_EQ(fg_cam_fit(&a, &b, &params, &again, verts2.data()), r);
    // Compares the pointers, not the texts, so both runs must return the same string object or
    // both null.
    EXPECT_EQ(fit.reason, again.reason);
    // Compares the bits of seven adjacent doubles starting at w, so the result must be repeated
    // exactly, not just closely.
    for (uint32_t v = 0; v < fit.views; ++v)
        EXPECT_EQ(std::memcmp(&fit.view[v].w, &again.view[v].w, 7 * sizeof(double)), 0);

    std::vector<float> x(3 * b.count + 1), y(3 * b.count + 1);
    float margins[16];
    for (double t : {0.0, 0.37, 0.99, std::nan(""), -3.0}) {
        fg_cam_place(&b, &fit, verts.data(), t, x.data(), y.data(), margins);
        // Runs only for a refused fit, where placement must hand back the recorded x positions.
        // The bytes are compared because a NaN never equals itself.
        for (uint32_t i = 0; i < b.count && !r; ++i) {
            ASSERT_EQ(std::memcmp(&x[3 * i], b.items[i].sx, sizeof b.items[i].sx), 0);
        }
    }
    float m[9], o[3];
    // Runs past both ends of the view range: only an index from 0 to views - 1 may return 1.
    for (int v = -1; v <= 4; ++v)
        EXPECT_EQ(fg_view_affine(&fit, v, 0.5, m, o), v >= 0 && v < static_cast<int>(fit.views) ? 1 : 0);
}

TEST(FgRandomTest, FitAndPlacementNeverFault)
{
    Noise n(20240611u);
    int usable = 0;
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        Prims a, b;
        if (round % 2)
            random_frame(n, &a.list), random_frame(n, &b.list);
        else
            mixed_pair(n, a, b);
        fg_cam_params params = defaults();
        params.keep_good_views = static_cast<int32_t>(n.below(2));
        params.small_view_cut = static_cast<int32_t>(n.below(2));
        if (n.below(4) == 0) {
            // Leaves the usable range on purpose: iterations runs from -1 to 3, and the tolerance
            // and move limit can be negative, NaN or infinite.
            params.min_pairs = n.below(5);
            params.iterations = static_cast<int32_t>(n.below(5)) - 1;
            params.tolerance_px = n.coord(10);
            params.max_move = n.coord(2);
        }
        check_fit(a.list, b.list, params, &usable);
        // A failed ASSERT in check_fit leaves only that helper, so the test has to stop itself
        // here.
        if (HasFatalFailure())
            return;
        // The HUD outputs are sized by the older list a, unlike the placement buffers, which
        // follow b.
        std::vector<float> hx(3 * a.list.count + 1), hy(3 * a.list.count + 1);
        std::vector<uint8_t> flags(a.list.count + 1);
        fg_hud_lerp(&a.list, &b.list, 0.5, hx.data(), hy.data(), 24.0f);
        fg_hud_match(&a.list, &b.list, 24.0f, flags.data());
    }
    // The clean clouds fit, so placement ran all its passes on them.
    EXPECT_GT(usable, 50);
}

// Placement trusts nothing in the vertex records or the fit it is given.
TEST(FgRandomTest, PlacementTakesNonsenseRecords)
{
    Noise n(99u);
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        Prims b;
        random_frame(n, &b.list);
        std::vector<fg_vert> verts(3 * b.list.count + 1);
        // Kinds reach 5 although a fit gives at most 3, and views run from -4 to 7, independent of
        // the view count drawn below.
        for (fg_vert &v : verts) {
            v.kind = static_cast<uint8_t>(n.below(6));
            v.view = static_cast<int8_t>(static_cast<int>(n.below(12)) - 4);
            v.paired = static_cast<uint8_t>(n.below(2));
            for (float &c : v.target)
                c = n.coord(200);
        }
        fg_fit fit{};
        fit.ok = 1;
        fit.views = n.below(9);
        fit.small_view_cut = static_cast<int32_t>(n.below(2));
        for (fg_fit_view &v : fit.view) {
            // The four parts are drawn separately and not normalised, so they seldom form a unit
            // rotation.
            v.w = n.coord(2);
            v.x = n.coord(2);
            v.y = n.coord(2);
            v.z = n.coord(2);
            v.tx = n.coord(50);
            v.ty = n.coord(50);
            v.tz = n.coord(50);
            for (float &r : v.rect)
                r = n.coord(400);
        }
        std::vector<float> x(3 * b.list.count + 1), y(3 * b.list.count + 1);
        float margins[16];
        fg_cam_place(&b.list, &fit, verts.data(), 0.5, x.data(), y.data(), margins);
        // The margins output is optional; this repeats the call without it.
        fg_cam_place(&b.list, &fit, verts.data(), 0.5, x.data(), y.data(), nullptr);
        float m[9], o[3];
        fg_view_affine_older(&fit, static_cast<int>(n.below(6)), 0.3, m, o);
    }
}

} // namespace
