// The batching rules of the OpenGL renderer (classes, merge reasons,
// capacity, flush sites), the texel limits, line quads, homogeneous
// clipping and the texture settings; and, on llvmpipe, the order of
// flushes between the flat and the textured batch.
#include "gl_vram_support.h"

#include "render/gl_batch.h"
#include "render/gl_prims.h"
#include "render/gl_renderer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using gl_test::GlBackendTest;

// Checks the batching rules on the CPU side. It derives from testing::Test and not from
// GlBackendTest, so it sets up no OpenGL context. The rules work on global state, which is cleared
// on both sides of every test.
class BatchRules : public testing::Test {
protected:
    void SetUp() override
    {
        gl_batches_reset();
        g_glb = GlBackendState{};
        // Window batching is set through its own setter, because it changes which keys may join
        // and would alter the merge results of later tests.
        gl_renderer_set_texture_window_batching(0);
    }
    void TearDown() override
    {
        // Repeats the cleaning of SetUp, so no pending vertices or counters reach the tests that
        // do use the GPU.
        gl_batches_reset();
        g_glb = GlBackendState{};
        gl_renderer_set_texture_window_batching(0);
    }
    static void append(const GlTexKeys &keys)
    {
        // One triangle of zeroed vertices. The rules depend on the keys and the vertex count, so
        // the contents do not matter.
        static const float kVertices[3 * kGlTexVertexFloats] = {};
        gl_tex_append(keys, kVertices);
    }
};

// The base keys for an opaque primitive: class -1 and every other key zero. Two of these can join,
// so a test changes just the key it is about.
GlTexKeys opaque_keys()
{
    GlTexKeys k{};
    k.cls = -1;
    return k;
}

// ---- Classes ----

TEST_F(BatchRules, ClassifyPutsEverythingButSubtractionAndCheckedBlendsInTheDualSourceClass)
{
    // Without checking, -1, 0, 1 and 3 share class 4, while 2 keeps its own class and is drawn
    // alone unless it is batchable. With checking, the class is the semi value itself, and a blend
    // is alone unless batchable: {0, 1, 0} gives {0, 1} and {3, 1, 1} gives {3, 0}. Opaque
    // primitives are not alone in either case.
    struct Case {
        int semi, check, batchable;
        GlBatchClass want;
    } cases[] = {
        {-1, 0, 0, {4, 0}}, {0, 0, 0, {4, 0}}, {1, 0, 0, {4, 0}},  {3, 0, 0, {4, 0}},
        {2, 0, 0, {2, 1}},  {2, 0, 1, {2, 0}}, {-1, 1, 0, {-1, 0}}, {0, 1, 0, {0, 1}},
        {3, 1, 1, {3, 0}},  {1, 1, 0, {1, 1}},
    };
    for (const Case &c : cases) {
        const GlBatchClass got = gl_batch_classify(c.semi, c.check, c.batchable);
        EXPECT_EQ(got.cls, c.want.cls) << c.semi << " " << c.check << " " << c.batchable;
        EXPECT_EQ(got.alone, c.want.alone) << c.semi << " " << c.check << " " << c.batchable;
    }
    EXPECT_STREQ(gl_batch_policy_name(), "HLE");
}

// ---- Merge reasons ----

TEST_F(BatchRules, JoinReasonsAreTestedInOrder)
{
    // A wanted value of -1 means the primitive may join the batch. Otherwise it is the first
    // reason that applies, which is why the row "bank before class" changes two keys and expects
    // the binding reason.
    struct Case {
        const char *name;
        void (*change)(GlTexKeys &);
        int check, twin_batching, bloom;
        int want;
    } cases[] = {
        {"same keys", [](GlTexKeys &) {}, 0, 0, 0, -1},
        {"other HD texture", [](GlTexKeys &k) { k.hd_tex = 9; }, 0, 0, 0, GL_BATCH_REASON_BINDING},
        {"draw alone", [](GlTexKeys &k) { k.alone = 1; }, 0, 0, 0, GL_BATCH_REASON_BINDING},
        {"bank before class", [](GlTexKeys &k) { k.bank_tex = 3; k.cls = 4; }, 0, 0, 0, GL_BATCH_REASON_BINDING},
        {"class", [](GlTexKeys &k) { k.cls = 4; }, 0, 0, 0, GL_BATCH_REASON_CLASS},
        {"set-mask flag", [](GlTexKeys &k) { k.mask_set = 1; }, 0, 0, 0, GL_BATCH_REASON_MASK_SET},
        {"filter while checking", [](GlTexKeys &k) { k.filter = 1; }, 1, 0, 0, GL_BATCH_REASON_FILTER},
        {"filter without checking", [](GlTexKeys &k) { k.filter = 1; }, 0, 0, 0, -1},
        {"backdrop gate", [](GlTexKeys &k) { k.gate = 1; }, 0, 0, 0, GL_BATCH_REASON_GATE},
        {"window", [](GlTexKeys &k) { k.twin = 0x21; }, 0, 0, 0, GL_BATCH_REASON_WINDOW},
        {"window with window batching", [](GlTexKeys &k) { k.twin = 0x21; }, 0, 1, 0, -1},
        {"window with batching but checking", [](GlTexKeys &k) { k.twin = 0x21; }, 1, 1, 0, GL_BATCH_REASON_WINDOW},
        {"depth mode", [](GlTexKeys &k) { k.depth = 1; }, 0, 0, 0, GL_BATCH_REASON_DEPTH},
        {"3D flag without bloom class", [](GlTexKeys &k) { k.b3d = 1; }, 0, 0, 0, -1},
        {"3D flag with bloom class", [](GlTexKeys &k) { k.b3d = 1; }, 0, 0, 1, GL_BATCH_REASON_DEPTH},
    };
    for (const Case &c : cases) {
        // Every row starts from fresh base keys, so no change is carried over from the row before.
        GlTexKeys k = opaque_keys();
        c.change(k);
        EXPECT_EQ(gl_tex_join_reason(opaque_keys(), k, c.check, c.twin_batching, c.bloom), c.want) << c.name;
    }
}

TEST_F(BatchRules, TwoThousandSevenHundredThirtyTrianglesFillTheTexturedBatch)
{
    for (int i = 0; i < 2730; ++i)
        append(opaque_keys());
    // 2730 triangles of 3 vertices make 8190, and nothing has been flushed up to here.
    EXPECT_EQ(g_glbt.tb_n, 8190);
    EXPECT_EQ(g_glbt.batch_total, 0u);
    // The next triangle would bring the batch to 8193 vertices. The full batch is flushed first
    // and the triangle starts a new one, which leaves 3 pending.
    append(opaque_keys());
    EXPECT_EQ(g_glbt.batch_reason[GL_BATCH_REASON_FULL], 1u);
    EXPECT_EQ(g_glbt.batch_total, 1u);
    EXPECT_EQ(g_glbt.tb_n, 3);
}

TEST_F(BatchRules, DrawAlonePrimitiveIsFlushedBeforeAndAfter)
{
    append(opaque_keys());
    GlTexKeys subtractive = opaque_keys();
    // Subtraction that is not batchable gives class 2 with the alone flag set.
    const GlBatchClass c = gl_batch_classify(2, 0, 0);
    subtractive.cls = c.cls;
    subtractive.alone = c.alone;
    append(subtractive);
    EXPECT_EQ(g_glbt.batch_total, 2u); // the opaque one, then the subtractive one by itself
    // Two flushes but one join reason: the opaque batch is flushed because the new keys cannot
    // join it, and the subtractive triangle is then flushed right after it is added.
    EXPECT_EQ(g_glbt.batch_reason[GL_BATCH_REASON_BINDING], 1u);
    EXPECT_EQ(g_glbt.tb_n, 0);
}

TEST_F(BatchRules, FlatCapacityLeavesRoomForEachPrimitiveKind)
{
    // The first field separates the kinds: 0 for triangles, 1 for lines. The other fields are
    // equal, so only the kind and the vertex counts decide.
    const GlFlatKeys tri{0, -1, 0, 0, 0, 0}, line{1, -1, 0, 0, 0, 0};
    // The total may reach 8190 for every size of primitive: 8187 + 3, 8184 + 6 and 8188 + 2 fit,
    // while one more pending vertex makes 8191 and is refused.
    EXPECT_TRUE(gl_flat_can_join(tri, 8187, tri, 3));
    EXPECT_FALSE(gl_flat_can_join(tri, 8188, tri, 3));
    EXPECT_TRUE(gl_flat_can_join(tri, 8184, tri, 6));
    EXPECT_FALSE(gl_flat_can_join(tri, 8185, tri, 6));
    EXPECT_TRUE(gl_flat_can_join(line, 8188, line, 2));
    EXPECT_FALSE(gl_flat_can_join(line, 8189, line, 2));
    EXPECT_FALSE(gl_flat_can_join(tri, 3, line, 2));
    GlFlatKeys blended = tri;
    blended.semi = 1;
    EXPECT_FALSE(gl_flat_can_join(tri, 3, blended, 3));
    // With no vertices pending the old keys do not matter, so an empty batch takes a primitive
    // with different keys.
    EXPECT_TRUE(gl_flat_can_join(blended, 0, tri, 3));
}

// ---- Sites ----

TEST_F(BatchRules, SiteTableKeepsTheFirst128SitesAndCountsOnlyNonEmptyFlushes)
{
    batch_site_note(1, 5); // empty batch: not counted
    // Pretends that the flat batch holds a triangle, since a flush of an empty batch is not
    // recorded.
    g_glbt.fb_n = 3;
    // 130 different sites, 1000 to 1129. The table takes 1000 to 1127 and drops the last two.
    for (int site = 1000; site < 1130; ++site)
        batch_site_note(1, site);
    // A site already in the table is still counted when the table is full.
    batch_site_note(1, 1000);
    // Larger than the table, so the 128 returned below is the table's limit and not the caller's.
    std::vector<uint32_t> sites(200);
    std::vector<uint64_t> counts(200);
    const int n = gl_renderer_batch_sites(1, sites.data(), counts.data(), 200);
    ASSERT_EQ(n, 128);
    uint64_t total = 0;
    for (int i = 0; i < n; ++i) {
        EXPECT_LT(sites[i], 1128u);
        total += counts[i];
        if (sites[i] == 1000) {
            EXPECT_EQ(counts[i], 2u);
        }
    }
    // 128 sites once each, plus the second note for site 1000.
    EXPECT_EQ(total, 129u);
    // The first argument picks the batch: 1 is the flat one and 0 the textured one, which has no
    // sites here. The last argument limits how many entries are written.
    EXPECT_EQ(gl_renderer_batch_sites(0, sites.data(), counts.data(), 200), 0);
    EXPECT_EQ(gl_renderer_batch_sites(1, sites.data(), counts.data(), 4), 4);
    // The count was set by hand with no vertices behind it, so it goes back to zero before the
    // fixture cleans up.
    g_glbt.fb_n = 0;
}

TEST_F(BatchRules, BatchDiagReportsTheTotalAndTheReasons)
{
    // The last of these triangles finds the batch full, which gives the first flush and leaves one
    // triangle pending.
    for (int i = 0; i < 2731; ++i)
        append(opaque_keys());
    GlTexKeys k = opaque_keys();
    k.mask_set = 1;
    // The different set-mask flag flushes that pending triangle, which gives the second.
    append(k);
    uint64_t out[9];
    gl_renderer_batch_diag(out);
    // Slot 0 holds the total, and the count for reason r is in slot 1 + r.
    EXPECT_EQ(out[0], 2u);
    EXPECT_EQ(out[1 + GL_BATCH_REASON_FULL], 1u);
    EXPECT_EQ(out[1 + GL_BATCH_REASON_MASK_SET], 1u);
}

// ---- Texel limits ----

TEST(GlTexLimits, RectanglesNeverSampleTheLastTexelInTheirDirection)
{
    // From 250 to 255 the last texel sampled is 254. From 200 to 300 the range passes 255, so the
    // limits open to the whole page, 0 to 255.
    struct Case {
        int a, b;
        int lo, hi, shift;
    } cases[] = {
        {0, 16, 0, 15, 0},   // forward: the end texel is not sampled
        {16, 0, 1, 16, 1},   // mirrored: coordinates 17 and 1
        {5, 5, 5, 5, 0},     // one texel
        {200, 300, 0, 255, 0}, // crosses the page: any texel
        {250, 255, 250, 254, 0},
    };
    for (const Case &c : cases) {
        // The same pair is used for both axes, so one row checks u and v alike.
        const GlTexLimits l = gl_tex_rect_limits(c.a, c.a, c.b, c.b);
        for (int axis = 0; axis < 2; ++axis) {
            EXPECT_EQ(l.lo[axis], c.lo) << c.a << "->" << c.b;
            EXPECT_EQ(l.hi[axis], c.hi) << c.a << "->" << c.b;
            EXPECT_EQ(l.shift[axis], c.shift) << c.a << "->" << c.b;
        }
    }
}

TEST(GlTexLimits, TrianglesTrimTheEdgeTheTextureRunsTowards)
{
    // Right triangles with sides of 10. When u grows along an axis the upper limit drops to 9;
    // when it shrinks the lower limit rises to 1 and the shift is 1. Nothing is trimmed when u
    // varies along both axes, when there are perspective weights, or when the three points lie on
    // one line. Reaching u = 300 opens the limits to 0 to 255.
    struct Case {
        const char *name;
        int xs[3], ys[3], us[3];
        int perspective;
        int lo, hi, shift;
    } cases[] = {
        {"u grows with x", {0, 10, 0}, {0, 0, 10}, {0, 10, 0}, 0, 0, 9, 0},
        {"u shrinks with x", {0, 10, 0}, {0, 0, 10}, {10, 0, 10}, 0, 1, 10, 1},
        {"u shrinks with y, other winding", {0, 0, 10}, {0, 10, 0}, {10, 0, 10}, 0, 1, 10, 1},
        {"u varies along both axes", {0, 10, 0}, {0, 0, 10}, {0, 10, 10}, 0, 0, 10, 0},
        {"with perspective weights", {0, 10, 0}, {0, 0, 10}, {10, 0, 10}, 1, 0, 10, 0},
        {"degenerate", {0, 5, 10}, {0, 5, 10}, {0, 5, 10}, 0, 0, 10, 0},
        {"across the page", {0, 10, 0}, {0, 0, 10}, {100, 300, 100}, 0, 0, 255, 0},
    };
    for (const Case &c : cases) {
        // v is constant, so only axis 0 has anything to check.
        const int vs[3] = {0, 0, 0};
        const GlTexLimits l = gl_tex_triangle_limits(c.xs, c.ys, c.us, vs, c.perspective);
        EXPECT_EQ(l.lo[0], c.lo) << c.name;
        EXPECT_EQ(l.hi[0], c.hi) << c.name;
        EXPECT_EQ(l.shift[0], c.shift) << c.name;
    }
}

// ---- Line quads ----

// Pixels sample their top-left corner: the pixels of a quad are the
// integer points inside it.
std::vector<std::pair<int, int>> quad_pixels(const float q[6][2])
{
    // A point is inside when it lies on the same side of all three edges. Both signs are accepted,
    // so the winding of the two triangles does not matter.
    auto inside = [](const float *a, const float *b, const float *c, float x, float y) {
        auto side = [&](const float *p, const float *r) { return (r[0] - p[0]) * (y - p[1]) - (r[1] - p[1]) * (x - p[0]); };
        const float s0 = side(a, b), s1 = side(b, c), s2 = side(c, a);
        return (s0 >= 0 && s1 >= 0 && s2 >= 0) || (s0 <= 0 && s1 <= 0 && s2 <= 0);
    };
    std::vector<std::pair<int, int>> out;
    // The scan covers -5 to 59 on both axes, so a quad has to lie within that range to be counted
    // in full. It goes row by row from left to right, which makes front() and back() the two ends
    // of a horizontal line.
    for (int y = -5; y < 60; ++y)
        for (int x = -5; x < 60; ++x) {
            // The small offset moves the sample point off edges that run exactly through integer
            // coordinates, where rounding could decide either way.
            const float fx = x + 1.0f / 64.0f, fy = y + 1.0f / 64.0f;
            // A point that falls in both triangles of the quad is added once.
            if (inside(q[0], q[1], q[2], fx, fy) || inside(q[3], q[4], q[5], fx, fy))
                out.emplace_back(x, y);
        }
    return out;
}

TEST(GlLineQuad, HorizontalLineCoversBothEndpointsOnOneRow)
{
    float q[6][2];
    gl_line_quad(10, 5, 20, 5, q);
    // Starts inverted, so the first corner sets all four bounds.
    float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
    for (const auto &p : q) {
        x0 = std::min(x0, p[0]);
        x1 = std::max(x1, p[0]);
        y0 = std::min(y0, p[1]);
        y1 = std::max(y1, p[1]);
    }
    // Eleven pixels wide and one high: x 9.5..20.5, y 4.5..5.5 around the
    // pixels' corners.
    EXPECT_FLOAT_EQ(x0, 9.5f);
    EXPECT_FLOAT_EQ(x1, 20.5f);
    EXPECT_FLOAT_EQ(y0, 4.5f);
    EXPECT_FLOAT_EQ(y1, 5.5f);
    const auto pixels = quad_pixels(q);
    ASSERT_EQ(pixels.size(), 11u);
    EXPECT_EQ(pixels.front(), std::make_pair(10, 5));
    EXPECT_EQ(pixels.back(), std::make_pair(20, 5));
}

TEST(GlLineQuad, SinglePointIsOnePixel)
{
    float q[6][2];
    // Both ends are the same point. The line has no direction, yet its quad must still cover one
    // pixel.
    gl_line_quad(7, 9, 7, 9, q);
    const auto pixels = quad_pixels(q);
    ASSERT_EQ(pixels.size(), 1u);
    EXPECT_EQ(pixels[0], std::make_pair(7, 9));
}

TEST(GlLineQuad, SteepLinesTakeOnePixelPerRow)
{
    float q[6][2];
    gl_line_quad(30, 50, 33, 10, q); // y-major, upwards
    const auto pixels = quad_pixels(q);
    // Rows 10 to 50 inclusive are 41. With exactly one pixel found in each of them below, no pixel
    // can lie outside those rows.
    EXPECT_EQ(pixels.size(), 41u);
    for (int y = 10; y <= 50; ++y)
        EXPECT_EQ(std::count_if(pixels.begin(), pixels.end(), [y](const auto &p) { return p.second == y; }), 1) << y;
}

// ---- Homogeneous clipping ----

GlHomVertex hv(double x, double y, double w, double u)
{
    // The clipping tests read these slots by index: c[2] is w and c[3] is u.
    return GlHomVertex{{x, y, w, u, 0, 1, 1, 1}};
}

TEST(GlHomClip, KeepsInsideTrianglesAndCutsAtTheNearPlane)
{
    GlHomVertex out[9];
    const GlHomVertex inside[3] = {hv(10, 10, 1, 0), hv(100, 10, 2, 50), hv(10, 100, 1, 100)};
    // Nothing is cut, so the three vertices come back in their order, and the second still has u =
    // 50.
    ASSERT_EQ(gl_clip_homogeneous(inside, -1, 1025, -1, 513, out), 3);
    EXPECT_DOUBLE_EQ(out[1].c[3], 50);

    // One vertex behind the near plane: a quadrilateral, all w >= 1, u cut
    // proportionally.
    const GlHomVertex near[3] = {hv(10, 10, 3, 0), hv(20, 10, -1, 40), hv(10, 20, 3, 0)};
    // The side bounds are wide enough here that only the near plane, w = 1, cuts. One vertex is
    // behind it, so both of its edges are cut and the triangle becomes four vertices.
    const int n = gl_clip_homogeneous(near, -1e6, 1e6, -1e6, 1e6, out);
    ASSERT_EQ(n, 4);
    for (int i = 0; i < n; ++i)
        EXPECT_GE(out[i].c[2], 1.0 - 1e-12);
    // Going from w = 3 to w = -1, the edge meets w = 1 at (3 - 1) / (3 + 1) = 0.5, and u is 0 +
    // 0.5 * 40 = 20.
    EXPECT_DOUBLE_EQ(out[1].c[3], 20); // halfway from w 3 to w -1

    // All three vertices are beyond the right bound of 1025, so no polygon is left and the count
    // is 0.
    const GlHomVertex outside[3] = {hv(2000, 10, 1, 0), hv(3000, 10, 1, 0), hv(2000, 90, 1, 0)};
    EXPECT_EQ(gl_clip_homogeneous(outside, -1, 1025, -1, 513, out), 0);
}

// ---- Settings ----

TEST(GlTextureSettings, SettersStoreTheirClampedValuesWithoutAContext)
{
    // The settings are global, so they are kept here and put back at the end.
    const GlRendererSettings saved = g_glr.settings;
    // Anisotropy is held to 1 to 16: 40 becomes 16, and the 0 below becomes 1.
    gl_renderer_set_texture_lod(1, 40);
    EXPECT_EQ(gl_renderer_texture_lod(), 1);
    EXPECT_EQ(gl_renderer_anisotropy(), 16);
    gl_renderer_set_texture_lod(0, 0);
    EXPECT_EQ(gl_renderer_anisotropy(), 1);
    gl_renderer_set_dithering(2);
    EXPECT_EQ(gl_renderer_dithering(), 2);
    // An unknown dithering mode falls back to 0 and is not clamped to the highest mode.
    gl_renderer_set_dithering(3);
    EXPECT_EQ(gl_renderer_dithering(), 0);
    gl_renderer_set_accurate_blending(0);
    EXPECT_EQ(gl_renderer_accurate_blending(), 0);
    g_glr.settings = saved;
}

TEST(GlTextureSettings, HdCacheBudgetFollowsItsSetting)
{
    constexpr uint64_t kMiBytes = 1024ull * 1024ull;
    // The setting is in MiB and is held between 64 and 16384, so 10 gives 64 and 300 stays as it
    // is. A negative value does not clamp to the minimum but selects 2048.
    EXPECT_EQ(hd_gl_cache_budget_from(10), 64 * kMiBytes);
    EXPECT_EQ(hd_gl_cache_budget_from(100000), 16384 * kMiBytes);
    EXPECT_EQ(hd_gl_cache_budget_from(300), 300 * kMiBytes);
    EXPECT_EQ(hd_gl_cache_budget_from(-1), 2048 * kMiBytes);
}

// ---- On the GPU: flush order between the two batches ----

class GlBatchOrderTest : public GlBackendTest {};

TEST_F(GlBatchOrderTest, EachKindOfPrimitiveFlushesTheOtherBatchFirst)
{
    GL_BACKEND.draw_flat_triangle(0, 0, 10, 0, 0, 10, 0x001F);
    EXPECT_EQ(g_glbt.fb_n, 3);
    // The flat triangle was issued first and must be drawn first, so adding a textured one empties
    // the flat batch.
    GL_BACKEND.draw_textured_triangle(20, 0, 0, 0, 30, 0, 10, 0, 20, 10, 0, 10, 0, 480, 8 | 2 << 7);
    EXPECT_EQ(g_glbt.fb_n, 0);
    EXPECT_EQ(g_glbt.tb_n, 3);
    GL_BACKEND.draw_line(0, 20, 10, 20, 0x03E0);
    EXPECT_EQ(g_glbt.tb_n, 0);
    // The line is stored as a quad of two triangles, hence 6 vertices.
    EXPECT_EQ(g_glbt.fb_n, 6);
    uint32_t sites[8];
    uint64_t counts[8];
    ASSERT_EQ(gl_renderer_batch_sites(1, sites, counts, 8), 1);
    // Each batch has one recorded site: the flat one was flushed ahead of the textured triangle,
    // and the textured one ahead of the line.
    EXPECT_EQ(sites[0], static_cast<uint32_t>(GL_SITE_TEX_BEFORE));
    ASSERT_EQ(gl_renderer_batch_sites(0, sites, counts, 8), 1);
    EXPECT_EQ(sites[0], static_cast<uint32_t>(GL_SITE_GEO_BEFORE));
}

TEST_F(GlBatchOrderTest, CheckedOpaquePrimitivesWithDifferentFiltersDoNotShareABatch)
{
    for (int check = 0; check < 2; ++check) {
        glb_set_mask_bits(0, check);
        gl_renderer_flush_cpu_uploads();
        // Empties both batches after the mask change, so the count at the end of the round comes
        // from its own two triangles.
        gl_flush_batches(GL_FLUSH_SITE_STATE);
        glb_set_texture_filter(0);
        GL_BACKEND.draw_textured_triangle(20, 0, 0, 0, 30, 0, 10, 0, 20, 10, 0, 10, 0, 480, 8 | 2 << 7);
        glb_set_texture_filter(1);
        GL_BACKEND.draw_textured_triangle(40, 0, 0, 0, 50, 0, 10, 0, 40, 10, 0, 10, 0, 480, 8 | 2 << 7);
        // Without checking, the two filters share a batch of 2 * 3 = 6 vertices. With checking,
        // nothing is left pending after the second draw.
        EXPECT_EQ(g_glbt.tb_n, check ? 0 : 6) << check;
    }
}

TEST_F(GlBatchOrderTest, WindowBatchingLetsDifferentWindowsShareABatch)
{
    for (int batching = 0; batching < 2; ++batching) {
        // Flushes what the previous round left pending, or its vertices would be added to this
        // round's count.
        gl_flush_batches(GL_FLUSH_SITE_STATE);
        gl_renderer_set_texture_window_batching(batching);
        glb_set_texture_window(0);
        GL_BACKEND.draw_textured_triangle(20, 0, 0, 0, 30, 0, 10, 0, 20, 10, 0, 10, 0, 480, 8 | 2 << 7);
        glb_set_texture_window(0x1F | 0x1F << 5);
        GL_BACKEND.draw_textured_triangle(40, 0, 0, 0, 50, 0, 10, 0, 40, 10, 0, 10, 0, 480, 8 | 2 << 7);
        // With window batching off, the second window flushes the first triangle and leaves 3
        // vertices; with it on, both stay pending as 6.
        EXPECT_EQ(g_glbt.tb_n, batching ? 6 : 3) << batching;
    }
    gl_renderer_set_texture_window_batching(0);
}

// Batches of nearest texels draw with the nearest-only program; a batch
// with a filtered primitive takes the full one, which blends texels.
TEST_F(GlBatchOrderTest, FilteredPrimitivesBlendTexelsAndNearestOnesDoNot)
{
    std::vector<uint16_t> words(1024 * 512, 0);
    for (int x = 0; x < 16; ++x)
        words[768 + x] = (x & 1) ? 0x7FFF : 0x8000; // white and black (opaque) texels, page 12 row 0
    gl_test::load_vram(words);
    // Counts the pixels in a 64 by 8 area that are neither black nor white. The mask drops the top
    // bit, so the opaque black 0x8000 compares as 0.
    auto greys = [](int x0) {
        const std::vector<uint16_t> gpu = gl_test::gpu_words();
        int n = 0;
        for (int y = 0; y < 8; ++y)
            for (int x = x0; x < x0 + 64; ++x) {
                const uint16_t w = gpu[(100 + y) * 1024 + x] & 0x7FFF;
                n += w != 0 && w != 0x7FFF;
            }
        return n;
    };
    // A factor of 128 leaves texel colours as they are, so unblended white reads back as 0x7FFF.
    GL_BACKEND.set_color_modulation(128, 128, 128, 1);
    for (int filter = 0; filter < 2; ++filter) {
        glb_set_texture_filter(filter);
        // Sixteen texels are stretched over 64 pixels, four pixels each, so filtering has room to
        // mix neighbours. Filter 0 draws at x = 100 and filter 1 at x = 200, apart from each
        // other.
        GL_BACKEND.draw_textured_rect_scaled(100 + 100 * filter, 100, 64, 8, 0, 0, 16, 1, 0, 0, 12 | 2 << 7);
        // Flushed inside the loop, so the two rectangles are drawn as separate batches, one for
        // each filter.
        gl_flush_batches(GL_FLUSH_SITE_STATE);
    }
    EXPECT_EQ(greys(100), 0);
    // Neighbouring texels are black and white in turn, so a mix of two gives a grey, which nearest
    // sampling cannot produce.
    EXPECT_GT(greys(200), 0);
}

} // namespace
