// Placement of a source frame at a phase: camera and object vertices, the
// depth clamp, neighbours on edges and by primitive, the weld, the
// small-view cut and the margins. Most cases set the fit and the vertex
// kinds by hand, so that each displacement is known.
#include "fg_alloc.h"
#include "fg_frames.h"
#include "present/fg/fg_cam_place.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace fg_test;

struct Vertex {
    float sx, sy;
    Vec3 pos;
    uint8_t kind;
    int8_t view;
};

struct Frame {
    Prims prims;
    std::vector<fg_vert> verts;

    void add(const Vertex (&v)[3])
    {
        fg_prim p{};
        for (int k = 0; k < 3; ++k) {
            p.src[k] = v[k].kind == FG_VERT_CAMERA || v[k].kind == FG_VERT_OBJECT ? 1u + k : 0u;
            p.sx[k] = v[k].sx;
            p.sy[k] = v[k].sy;
            p.pos[k][0] = static_cast<float>(v[k].pos.x);
            p.pos[k][1] = static_cast<float>(v[k].pos.y);
            p.pos[k][2] = static_cast<float>(v[k].pos.z);
            p.h[k] = kH;
            fg_vert fv{};
            fv.kind = v[k].kind;
            fv.view = v[k].view;
            verts.push_back(fv);
        }
        fg_prims_add(&prims.list, &p);
    }
};

struct Placed {
    std::vector<float> x, y;
    float margins[16];
};

Placed place(Frame &f, fg_fit &fit, double t)
{
    Placed out{std::vector<float>(f.verts.size()), std::vector<float>(f.verts.size()), {}};
    for (float &m : out.margins)
        m = -1;
    fg_cam_place(&f.prims.list, &fit, f.verts.data(), t, out.x.data(), out.y.data(), out.margins);
    return out;
}

constexpr uint8_t C = FG_VERT_CAMERA, N = FG_VERT_NEIGHBOUR, U = FG_VERT_UNCHANGED;

// A camera vertex at depth z seen at (sx, sy) where its position projects.
Vertex cam(double x, double y, double z, int8_t view = 0)
{
    return Vertex{static_cast<float>(kCentreX + kH * x / z), static_cast<float>(kCentreY + kH * y / z), {x, y, z}, C,
                  view};
}

Vertex at(float sx, float sy, uint8_t kind, int8_t view = 0)
{
    return Vertex{sx, sy, {0, 0, 64}, kind, view};
}

// The screen shift of a camera vertex at depth z under a sideways camera
// move tx between the frames, at phase t.
float shift(double tx, double z, double t)
{
    return static_cast<float>(-(1 - t) * tx * kH / z);
}

TEST(FgCamPlaceTest, EndsOfTheIntervalGiveTheFramesPositions)
{
    const Rigid m = rigid(0.2, 1.0, 0.1, 0.15, 3.0, -2.0, 4.0);
    Prims a, b;
    const std::vector<Vec3> pts = cloud(90, 5);
    add_cloud(&a.list, pts, 1, 1);
    add_cloud(&b.list, moved(pts, m), 1, 1);
    fg_cam_params params = defaults();
    fg_fit fit;
    std::vector<fg_vert> verts(3 * b.list.count);
    ASSERT_EQ(fg_cam_fit(&a.list, &b.list, &params, &fit, verts.data()), 1);
    std::vector<float> x(verts.size()), y(verts.size());
    for (double t : {1.0, 1.5, std::nan("")}) {
        fg_cam_place(&b.list, &fit, verts.data(), t, x.data(), y.data(), nullptr);
        for (uint32_t i = 0; i < b.list.count; ++i)
            for (int v = 0; v < 3; ++v) {
                EXPECT_EQ(x[3 * i + v], b[i].sx[v]) << t;
                EXPECT_EQ(y[3 * i + v], b[i].sy[v]) << t;
            }
    }
    for (double t : {0.0, -1.0}) {
        fg_cam_place(&b.list, &fit, verts.data(), t, x.data(), y.data(), nullptr);
        EXPECT_EQ(fit.clamped, 0u);
        for (uint32_t i = 0; i < b.list.count; ++i)
            for (int v = 0; v < 3; ++v) {
                EXPECT_NEAR(x[3 * i + v], a[i].sx[v], 2e-3) << i;
                EXPECT_NEAR(y[3 * i + v], a[i].sy[v], 2e-3) << i;
            }
    }
    // A refused fit leaves everything where it was.
    fit.ok = 0;
    fg_cam_place(&b.list, &fit, verts.data(), 0.5, x.data(), y.data(), nullptr);
    EXPECT_EQ(x[7], b[2].sx[1]);
}

// The camera moved 16 units forward: at t = 0 a vertex now at depth 20 was
// at 4, below max(20 / 4, 16), and is drawn as if at 16.
TEST(FgCamPlaceTest, ClampsDepthsThatPassTheCamera)
{
    Frame f;
    f.add({cam(10, 0, 20), cam(10, 5, 100), cam(0, 5, 100)});
    fg_fit fit = fit_with(rigid(0, 1, 0, 0, 0, 0, 16));
    const Placed out = place(f, fit, 0.0);
    EXPECT_EQ(fit.clamped, 1u);
    EXPECT_NEAR(out.x[0] - f.prims[0].sx[0], 10 * kH / 16.0 - 10 * kH / 20.0, 1e-4);
    EXPECT_NEAR(out.x[1] - f.prims[0].sx[1], 10 * kH / 84.0 - 10 * kH / 100.0, 1e-4);
    place(f, fit, 0.9);
    EXPECT_EQ(fit.clamped, 0u);
}

TEST(FgCamPlaceTest, ObjectVerticesHeadForTheirPartner)
{
    Frame f;
    Vertex obj = cam(8, 0, 64);
    obj.kind = FG_VERT_OBJECT;
    f.add({obj, cam(0, 8, 64), cam(8, 8, 64)});
    f.verts[0].target[0] = 4;
    f.verts[0].target[1] = 0;
    f.verts[0].target[2] = 64;
    fg_fit fit = fit_with(rigid(0, 1, 0, 0, 0, 0, 0));
    const Placed out = place(f, fit, 0.25);
    EXPECT_NEAR(out.x[0] - f.prims[0].sx[0], (4 + 4 * 0.25) * kH / 64 - 8 * kH / 64.0, 1e-4);
    EXPECT_EQ(out.x[1], f.prims[0].sx[1]);
}

// A neighbour vertex in the middle of a placed edge moves with the edge;
// one pixel beside it, it takes its own primitive's average.
TEST(FgCamPlaceTest, NeighboursFollowPlacedEdgesElseTheirPrimitive)
{
    const double tx = -2.0, t = 0.5;
    for (float off : {0.0f, 1.0f}) {
        SCOPED_TRACE(off);
        Frame f;
        const Vertex e0 = cam(-10, 0, 40), e1 = cam(10, 0, 80);
        f.add({e0, e1, cam(0, 20, 60)});
        const float mid_x = (e0.sx + e1.sx) / 2, mid_y = (e0.sy + e1.sy) / 2;
        // The neighbour's own primitive: two camera vertices far away.
        f.add({at(mid_x, mid_y + off, N), cam(30, 30, 50), cam(35, 30, 50)});
        fg_fit fit = fit_with(rigid(0, 1, 0, 0, tx, 0, 0));
        const Placed out = place(f, fit, t);
        const float want = off == 0 ? (shift(tx, 40, t) + shift(tx, 80, t)) / 2 : shift(tx, 50, t);
        EXPECT_NEAR(out.x[3] - mid_x, want, 1e-4);
        EXPECT_EQ(fit.guessed, 0u);
    }
}

// Neighbours at one screen position take the mean of their primitives'
// averages; a primitive whose placed vertices disagree by more than a pixel
// counts its neighbours as guessed.
TEST(FgCamPlaceTest, NeighboursAtOnePositionShareTheirAverages)
{
    const double tx = -2.0, t = 0.0;
    Frame f;
    f.add({at(200, 200, N), cam(30, 30, 50), cam(35, 30, 50)});
    f.add({cam(-30, -30, 25), at(200, 200, N), cam(-35, -30, 100)});
    fg_fit fit = fit_with(rigid(0, 1, 0, 0, tx, 0, 0));
    const Placed out = place(f, fit, t);
    const float second = (shift(tx, 25, t) + shift(tx, 100, t)) / 2;
    const float want = (shift(tx, 50, t) + second) / 2;
    EXPECT_NEAR(out.x[0] - 200, want, 1e-4);
    EXPECT_NEAR(out.x[4] - 200, want, 1e-4);
    EXPECT_EQ(fit.guessed, 1u);
}

// Two triangles sharing a screen vertex in one view move it identically,
// though its depth differs between them.
TEST(FgCamPlaceTest, WeldsSharedVertices)
{
    Frame f;
    const Vertex shared = cam(5, 5, 60);
    Vertex other = shared;
    other.pos.z = 90; // the same screen point from another depth
    f.add({shared, cam(20, 5, 60), cam(5, 20, 60)});
    f.add({cam(-20, 5, 70), other, cam(5, -20, 70)});
    fg_fit fit = fit_with(rigid(0.3, 1, 0, 0.1, -3, 1, 2));
    const Placed out = place(f, fit, 0.3);
    EXPECT_EQ(out.x[0], out.x[4]);
    EXPECT_EQ(out.y[0], out.y[4]);
    EXPECT_NE(out.x[0], f.prims[0].sx[0]);
    // In another view the same point is not welded.
    Frame g;
    Vertex apart = other;
    apart.view = 1;
    g.add({shared, cam(20, 5, 60), cam(5, 20, 60)});
    g.add({cam(-20, 5, 70, 1), apart, cam(5, -20, 70, 1)});
    fg_fit two = fit_with(rigid(0.3, 1, 0, 0.1, -3, 1, 2), {{0, 0, 320, 240}, {0, 0, 320, 240}});
    const Placed sep = place(g, two, 0.3);
    EXPECT_NE(sep.x[0], sep.x[4]);
}

// A view a tenth the area of the largest stays still with the cut.
TEST(FgCamPlaceTest, SmallViewCutFreezesSmallViews)
{
    for (int cut = 0; cut < 2; ++cut) {
        SCOPED_TRACE(cut);
        Frame f;
        f.add({cam(0, 0, 50), cam(10, 0, 50), cam(0, 10, 50)});
        f.add({cam(0, 0, 60, 1), cam(10, 0, 60, 1), cam(0, 10, 60, 1)});
        fg_fit fit = fit_with(rigid(0, 1, 0, 0, -2, 0, 0), {{0, 0, 320, 240}, {0, 0, 96, 80}});
        fit.small_view_cut = cut;
        const Placed out = place(f, fit, 0.5);
        EXPECT_NEAR(out.x[0] - f.prims[0].sx[0], shift(-2, 50, 0.5), 1e-4);
        EXPECT_NEAR(out.x[3] - f.prims[1].sx[0], cut ? 0.0f : shift(-2, 60, 0.5), 1e-4);
    }
}

// Geometry at a view's left edge that moves right 5 pixels uncovers 5
// pixels there; moving left uncovers nothing.
TEST(FgCamPlaceTest, MarginsMeasureUncoveredEdges)
{
    for (double tx : {-1.25, 1.25}) {
        SCOPED_TRACE(tx);
        Frame f;
        const float z = 64;
        const Vertex left{0, 100, {-kCentreX * z / kH, -20 * z / kH, z}, C, 0};
        f.add({left, cam(0, 10, 64), cam(5, 10, 64)});
        fg_fit fit = fit_with(rigid(0, 1, 0, 0, tx, 0, 0));
        const Placed out = place(f, fit, 0.0);
        EXPECT_FLOAT_EQ(out.x[0], static_cast<float>(-tx * kH / z));
        EXPECT_FLOAT_EQ(out.margins[0], tx < 0 ? 5.0f : 0.0f);
        EXPECT_EQ(out.margins[1], 0.0f);
        EXPECT_EQ(out.margins[2], 0.0f);
        EXPECT_EQ(out.margins[3], 0.0f);
        EXPECT_EQ(out.margins[4], -1.0f); // one view: the rest untouched
    }
}

// With each allocation of a placement failing in turn, the outputs stay at
// the recorded positions (no room for the displacements) or only the pass
// that failed is missing: without the edge pass the neighbour on the edge
// takes its primitive's average, without the averages the lone neighbour
// stays, without the weld a shared vertex's two copies move apart.
TEST(FgCamPlaceTest, AnAllocationFailureSkipsOnlyItsPass)
{
    const double tx = -2.0, t = 0.5;
    auto sh = [&](double z) { return shift(tx, z, t); };
    Frame f;
    const Vertex e0 = cam(-10, 0, 40), e1 = cam(10, 0, 80);
    f.add({e0, e1, cam(0, 20, 60)});
    f.add({at((e0.sx + e1.sx) / 2, (e0.sy + e1.sy) / 2, N), cam(30, 30, 50), cam(35, 30, 50)}); // vertex 3
    f.add({at(200, 20, N), cam(30, -30, 100), cam(35, -30, 100)});                              // vertex 6
    const Vertex shared = cam(5, 5, 60);
    Vertex other = shared;
    other.pos.z = 90;
    f.add({shared, cam(20, 5, 60), cam(5, 20, 60)}); // vertex 9
    f.add({cam(-20, 5, 70), other, cam(5, -20, 70)}); // vertex 13
    std::vector<float> full(f.verts.size());
    for (size_t v = 0; v < full.size(); ++v)
        full[v] = f.verts[v].kind == C ? sh(f.prims[static_cast<uint32_t>(v / 3)].pos[v % 3][2]) : 0.0f;
    full[3] = (sh(40) + sh(80)) / 2;
    full[6] = sh(100);
    full[9] = full[13] = (sh(60) + sh(90)) / 2;
    struct Outcome {
        std::string name;
        std::vector<float> dx;
    };
    std::vector<Outcome> outcomes = {{"recorded", std::vector<float>(full.size(), 0.0f)},
                                     {"no edges", full}, {"no averages", full}, {"no weld", full}};
    outcomes[1].dx[3] = sh(50);
    outcomes[2].dx[6] = 0;
    outcomes[3].dx[9] = sh(60);
    outcomes[3].dx[13] = sh(90);
    auto matches = [&](const Placed &out, const std::vector<float> &dx) {
        for (size_t v = 0; v < dx.size(); ++v) {
            const fg_prim &p = f.prims[static_cast<uint32_t>(v / 3)];
            if (!(std::fabs(out.x[v] - p.sx[v % 3] - dx[v]) < 1e-4f) || !(std::fabs(out.y[v] - p.sy[v % 3]) < 1e-4f))
                return false;
        }
        return true;
    };
    fg_fit fit = fit_with(rigid(0, 1, 0, 0, tx, 0, 0));
    std::set<std::string> seen;
    for (long k = 0;; ++k) {
        SCOPED_TRACE(k);
        Placed out{std::vector<float>(full.size()), std::vector<float>(full.size()), {}};
        bool failed;
        {
            FailingAllocation fail(k);
            fg_cam_place(&f.prims.list, &fit, f.verts.data(), t, out.x.data(), out.y.data(), out.margins);
            failed = fail.failed();
        }
        if (!failed) {
            EXPECT_TRUE(matches(out, full));
            break;
        }
        int matched = 0;
        for (const Outcome &o : outcomes)
            if (matches(out, o.dx)) {
                seen.insert(o.name);
                ++matched;
            }
        EXPECT_EQ(matched, 1);
    }
    EXPECT_EQ(seen.size(), outcomes.size());
}

TEST(FgCamPlaceTest, UnchangedVerticesStay)
{
    Frame f;
    f.add({at(10, 10, U, -1), at(20, 10, U, -1), at(10, 20, U, -1)});
    fg_fit fit = fit_with(rigid(0, 1, 0, 0.1, -2, 0, 0));
    const Placed out = place(f, fit, 0.5);
    EXPECT_EQ(out.x[0], 10.0f);
    EXPECT_EQ(out.y[2], 20.0f);
}

} // namespace
