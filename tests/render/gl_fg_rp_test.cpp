// Depth-and-class images of recorded frames: the depth scale, the
// moving-object test, and the classes the images hold, read back from the
// RGBA32F images on the hidden context.
#include "gl_fg_frames.h"
#include "gl_render_support.h"

#include "render/gl_fg.h"
#include "render/gl_fg_internal.h"
#include "render/gl_internal.h"
#include "render/gl_rth.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace fg_frames;

// The four floats stand in the order glReadPixels writes GL_RGBA with GL_FLOAT, so one read fills
// the struct directly. Reordering the members or adding one would mix up or misplace the channels.
struct Texel {
    float iz, cls, view, a;
};

// The texel of an image under native display pixel (x, y).
Texel texel(GLuint fbo, int x, int y)
{
    Texel t{};
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    // The tests build their images at 2 * kW by 2 * kH, twice the native size, so native pixel (5,
    // 5) is read at texel (10, 10). An image of another scale would need another factor here.
    glReadPixels(2 * x, 2 * y, 1, 1, GL_RGBA, GL_FLOAT, &t);
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return t;
}

class RpImages : public gl_test::GlRendererTest {
protected:
    void SetUp() override
    {
        GlRendererTest::SetUp();
        // A skip raised in the base set-up returns from that function alone, so this one must stop
        // by itself before it touches GL.
        if (IsSkipped())
            return;
        // The depth-and-class images live outside the fixture. Freeing them first keeps an image
        // left under some key from answering for this test's build.
        rp_free();
        ASSERT_EQ(rp_resources(), 1);
    }
    void TearDown() override
    {
        // The images must go while the context still exists, so this comes before the base
        // tear-down.
        if (!IsSkipped())
            rp_free();
        GlRendererTest::TearDown();
    }
};

TEST(RpDepthScale, NeedsSixteenSamplesAndTakesTheMedian)
{
    // Fifteen samples still give the neutral scale 1; the sixteenth makes the measured ratio
    // count.
    struct Case {
        int samples;
        float expected;
    } cases[] = {{0, 1.0f}, {5, 1.0f}, {15, 1.0f}, {16, 2.0f}, {40, 2.0f}};
    for (const Case &c : cases) {
        Frame f;
        const uint32_t ids[3] = {1, 2, 3};
        // The count is rounded up to whole triangles: 16 samples take 6 triangles with 18 corners,
        // and the last two get depth 0, which does not count as a sample.
        for (int i = 0; i < (c.samples + 2) / 3; ++i) {
            const float xy[6] = {0, 0, 4, 0, 0, 4};
            fg_prim &p = f.tri(xy, 200.0f, ids, kCam, kView0);
            // The geometry lies at depth 200 and the samples say 100, a ratio of 2. One outlier
            // says 200, a ratio of 1, so with 16 samples a mean would give 1.9375 where the median
            // stays at 2.
            for (int k = 0; k < 3; ++k)
                p.depth[k] = 3 * i + k < c.samples ? (k == 2 && i == 0 ? 200.0f : 100.0f) : 0.0f;
        }
        EXPECT_FLOAT_EQ(rp_pz_scale(f.record()), c.expected) << c.samples << " samples";
    }
    rp_free();
}

TEST(RpMovingObject, AnObjectIsMovingOnlyWhenItMissesItsPartner)
{
    fg_fit fit = two_views();
    // An offset of 3 is still within tolerance and 30 is not. The last case has the same 30 on
    // camera vertices, which do not make a moving object.
    struct Case {
        const uint8_t *kinds;
        float shift; // the partner's offset from the still position
        int expected;
    } cases[] = {{kObj, 0.0f, 0}, {kObj, 3.0f, 0}, {kObj, 30.0f, 1}, {kCam, 30.0f, 0}};
    for (const Case &c : cases) {
        Frame f;
        const float xy[6] = {10, 10, 20, 10, 10, 20};
        f.tri(xy, 100.0f, kNoIds, c.kinds, kView0);
        for (fg_vert &v : f.verts)
            v.target[0] += c.shift;
        GlFgRecord *e = f.record();
        EXPECT_EQ(rp_is_car(&fit, &e->prims, f.verts.data(), 0), c.expected) << c.shift;
    }
    fit.views = 0; // no transform: not moving
    Frame f;
    const float xy[6] = {10, 10, 20, 10, 10, 20};
    f.tri(xy, 100.0f, kNoIds, kObj, kView0);
    f.verts[0].target[0] += 50.0f;
    EXPECT_EQ(rp_is_car(&fit, &f.record()->prims, f.verts.data(), 0), 0);
}

TEST_F(RpImages, TheNewerImageClassifiesWorldCrossViewMirrorAndRectangles)
{
    const fg_fit fit = two_views();
    Frame f;
    const uint32_t ids[3] = {1, 2, 3}, ids2[3] = {4, 5, 6}, ids3[3] = {7, 8, 9};
    const float world[6] = {0, 0, 30, 0, 0, 30};
    f.tri(world, 100.0f, ids, kCam, kView0);
    const float cross[6] = {40, 0, 60, 0, 40, 20};
    // The third corner belongs to view 1 and the others to view 0, so no single view's transform
    // fits the triangle.
    const int8_t mixed[3] = {0, 0, 1};
    f.tri(cross, 100.0f, ids2, kCam, mixed);
    const float mirror[6] = {2, 34, 12, 34, 2, 44};
    fg_prim &m = f.tri(mirror, 100.0f, ids3, kCam, kView1);
    // The 16 by 16 area from (0, 32) to (16, 48) encloses this view 1 triangle, which spans (2,
    // 34) to (12, 44).
    m.area[0] = 0, m.area[1] = 32, m.area[2] = 16, m.area[3] = 48;
    f.rect(40, 30, 24, 18); // a rectangle over nothing
    f.rect(8, 8, 8, 8);     // and one over the world
    GlFgRecord *e = f.record();
    const GlRpInputs in = f.inputs(&fit);
    ASSERT_EQ(rp_build_newer(e, nullptr, &in, 0.0f, 2 * kW, 2 * kH), 1);
    const GLuint z = rp_newer_fbo();
    const Texel w = texel(z, 5, 5);
    EXPECT_EQ(w.cls, RP_CLASS_WORLD);
    // The first channel is the reciprocal of the depth: 1 / 100 = 0.01.
    EXPECT_NEAR(w.iz, 0.01f, 1e-6f);
    EXPECT_EQ(w.view, 0.0f);
    EXPECT_EQ(w.a, 1.0f);
    const Texel c = texel(z, 44, 4);
    EXPECT_EQ(c.cls, RP_CLASS_KEEP) << "a triangle over two views is never warped";
    EXPECT_EQ(c.iz, 0.0f);
    EXPECT_EQ(texel(z, 4, 36).cls, RP_CLASS_FLAT) << "a mirror's triangle keeps its pixels";
    EXPECT_EQ(texel(z, 50, 40).cls, RP_CLASS_FLAT);
    EXPECT_EQ(texel(z, 50, 40).a, 1.0f) << "the rectangle is drawn";
    EXPECT_EQ(texel(z, 10, 10).cls, RP_CLASS_FLAT) << "a rectangle wins over the world";
    EXPECT_EQ(texel(z, 62, 20).a, 0.0f) << "nothing drawn there";
    // The sum is 36: nine vertices for three triangles, twelve for two rectangles, then those
    // twelve and the mirror's three a second time.
    EXPECT_EQ(rp_last_vertices(), 3u * 3 + 6 * 2 + 6 * 2 + 3) << "rectangles and the mirror again as overlays";
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(RpImages, AnOlderFrameOverlayIsStampedIntoTheNewerImage)
{
    const fg_fit fit = two_views();
    Frame newer, older;
    const uint32_t ids[3] = {1, 2, 3};
    const float world[6] = {0, 0, 40, 0, 0, 40};
    newer.tri(world, 100.0f, ids, kCam, kView0);
    const float badge[6] = {4, 4, 14, 4, 4, 14};
    // The badge has no source ids, unlike the world triangle, and that makes it an overlay. It
    // covers (6, 6) but not (20, 6), the two pixels read below.
    older.tri(badge, 100.0f, kNoIds, kCam, kView0);
    const GlRpInputs in = newer.inputs(&fit);
    GlFgRecord *n = newer.record();
    ASSERT_EQ(rp_build_newer(n, nullptr, &in, 0.0f, 2 * kW, 2 * kH), 1);
    // This first build shows that the pixel is world in the newer frame itself, so the flat class
    // found afterwards must come from the older one.
    EXPECT_EQ(texel(rp_newer_fbo(), 6, 6).cls, RP_CLASS_WORLD) << "without the older frame";
    ASSERT_EQ(rp_build_newer(n, older.record(), &in, 0.0f, 2 * kW, 2 * kH), 1);
    EXPECT_EQ(texel(rp_newer_fbo(), 6, 6).cls, RP_CLASS_FLAT);
    EXPECT_EQ(texel(rp_newer_fbo(), 20, 6).cls, RP_CLASS_WORLD);
}

TEST_F(RpImages, AnOlderTriangleOfAMovingNewerVertexKeepsOrGoesFar)
{
    struct Case {
        float size;
        // Size 0 stands for the still case: the triangle is then 20 wide with camera vertices. The
        // other two have a moving newer vertex and differ in size, which decides between keeping
        // the pixels and going far.
        float cls;
    } cases[] = {{20.0f, RP_CLASS_KEEP}, {60.0f, RP_CLASS_FAR}, {0.0f, RP_CLASS_WORLD}};
    const fg_fit fit = two_views();
    for (const Case &c : cases) {
        Frame newer, older;
        const uint32_t ids[3] = {1, 2, 3};
        const float s = c.size > 0 ? c.size : 20.0f;
        const float xy[6] = {0, 0, s, 0, 0, s};
        newer.tri(xy, 100.0f, ids, c.size > 0 ? kObj : kCam, kView0);
        older.tri(xy, 100.0f, ids, kCam, kView0);
        // Older triangles taller than 64 are big whatever their width.
        if (c.size > 40)
            for (int k = 0; k < 3; ++k)
                older.prims[0].sy[k] = k == 2 ? 70.0f : older.prims[0].sy[k];
        const GlRpInputs in = newer.inputs(&fit);
        GlFgRecord *n = newer.record();
        ASSERT_EQ(rp_build_older(n, older.record(), &in, 0.0f, 2 * kW, 2 * kH, rp_largest_view(&fit)), 1);
        const Texel t = texel(rp_older_fbo(), 3, 3);
        EXPECT_EQ(t.cls, c.cls) << c.size;
        if (c.cls == static_cast<float>(RP_CLASS_FAR)) {
            // A far texel holds a tiny reciprocal depth, one millionth, and not the 0 of a kept
            // one.
            EXPECT_NEAR(t.iz, 0.000001f, 1e-9f);
        }
    }
}

TEST_F(RpImages, ImagesAreKeptForTheirFramePairAndSize)
{
    const fg_fit fit = two_views();
    Frame f;
    const uint32_t ids[3] = {1, 2, 3};
    const float world[6] = {0, 0, 30, 0, 0, 30};
    f.tri(world, 100.0f, ids, kCam, kView0);
    const GlRpInputs in = f.inputs(&fit);
    GlFgRecord *e = f.record();
    ASSERT_EQ(rp_newer_image(e, nullptr, &in, 0.0f, 2 * kW, 2 * kH, 77), 1);
    ASSERT_EQ(rp_older_image(e, e, &in, 0.0f, 2 * kW, 2 * kH, rp_largest_view(&fit), 78), 1);
    struct Case {
        uint64_t key;
        int zw;
        float iz; // what the image then shows
    } cases[] = {{77, 2 * kW, 0.01f}, {79, 2 * kW, 0.02f}, {79, 2 * kW - 2, 0.04f}};
    for (const Case &c : cases) {
        f.prims[0].pos[0][2] = f.prims[0].pos[1][2] = f.prims[0].pos[2][2] = 1.0f / c.iz;
        // For the kept image the depth becomes 50 although 0.01 is expected: a wrong rebuild would
        // show 0.02 and fail.
        if (c.key == 77)
            f.prims[0].pos[0][2] = f.prims[0].pos[1][2] = f.prims[0].pos[2][2] = 50.0f;
        ASSERT_EQ(rp_newer_image(e, nullptr, &in, 0.0f, c.zw, 2 * kH, c.key), 1);
        EXPECT_NEAR(texel(rp_newer_fbo(), 5, 5).iz, c.iz, 1e-6f) << c.key << " " << c.zw;
    }
    // The geometry is at depth 25 by now, so 0.01 proves that the older image was not redrawn; key
    // 80 then draws it at 0.04.
    EXPECT_EQ(rp_older_image(e, e, &in, 0.0f, 2 * kW, 2 * kH, rp_largest_view(&fit), 78), 1);
    EXPECT_NEAR(texel(rp_older_fbo(), 5, 5).iz, 0.01f, 1e-6f) << "the older image is kept";
    EXPECT_EQ(rp_older_image(e, e, &in, 0.0f, 2 * kW, 2 * kH, rp_largest_view(&fit), 80), 1);
    EXPECT_NEAR(texel(rp_older_fbo(), 5, 5).iz, 0.04f, 1e-6f);
}

TEST_F(RpImages, AnImageTheDriverCannotMakeFailsTheBuildAndLeavesNothing)
{
    const fg_fit fit = two_views();
    Frame f;
    f.rect(0, 0, 8, 8);
    const GlRpInputs in = f.inputs(&fit);
    GLint max = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max);
    testing::internal::CaptureStdout();
    // Twice the largest texture size in both directions is beyond what the driver accepts.
    // Standard output is captured around the call to keep messages about the expected failure out
    // of the test log.
    const int built = rp_newer_image(f.record(), nullptr, &in, 0.0f, 2 * max, 2 * max, 5);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(built, 0);
    EXPECT_EQ(rp_newer_fbo(), 0u);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // Key 5 is used again on purpose: a failed build must not be remembered as an image kept for
    // that key.
    EXPECT_EQ(rp_newer_image(f.record(), nullptr, &in, 0.0f, 2 * kW, 2 * kH, 5), 1) << "the next frame builds";
    EXPECT_EQ(rp_older_image(f.record(), nullptr, &in, 0.0f, 2 * kW, 2 * kH, 1.0f, 6), 0) << "no older frame";
}

TEST_F(RpImages, AllObjectsGoAtRelease)
{
    const fg_fit fit = two_views();
    Frame f;
    f.rect(0, 0, 8, 8);
    const GlRpInputs in = f.inputs(&fit);
    ASSERT_EQ(rp_build_newer(f.record(), nullptr, &in, 0.0f, 2 * kW, 2 * kH), 1);
    const GLuint fbo = rp_newer_fbo();
    // Without a live image here, the zero after the release would prove nothing.
    ASSERT_NE(fbo, 0u);
    rp_free();
    EXPECT_EQ(rp_newer_fbo(), 0u);
}

} // namespace
