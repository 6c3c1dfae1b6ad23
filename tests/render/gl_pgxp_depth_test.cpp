// Precise-geometry drawing without a context: the switches and their
// ranges, when a triangle takes depth, when the depth buffer is cleared and
// why, how far seams grow triangles at each scale and mode, and the
// operator's triangle log with its ".on" gate.
#include "scoped_env.h"
#include "scratch_files.h"

#include "render/gl_api.h"
#include "render/gl_backend.h"
#include "render/gl_backend_state.h"
#include "render/gl_internal.h"
#include "render/gl_pgxp_depth.h"
#include "render/gl_post_effects.h"
#include "gl_vram_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// Returns the clear counters indexed by the PGXP_CLEAR_ constants, as an array so that one
// comparison covers all five.
std::array<uint64_t, 5> reasons()
{
    std::array<uint64_t, 5> r{};
    gl_renderer_pgxp_depth_clear_reasons(r.data());
    return r;
}

// The switches and counters live in globals, so they are reset on both sides of a test: before it
// for exact counts, after it so that nothing leaks into other fixtures.
class GlPgxpDepthTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset()
    {
        gl_post_effects_reset();
        pgxp_depth_reset();
    }
};

TEST_F(GlPgxpDepthTest, SwitchesKeepTheirRangesAndSayWhetherPreciseVerticesAreWanted)
{
    EXPECT_EQ(gl_renderer_pgxp_render_wanted(), 0);
    // Out-of-range modes are clamped to 0..2, and the setter answers on or off rather than the
    // mode: 5 is stored as 2 but returns 1.
    const struct {
        int arg, stored;
    } seams[] = {{5, 2}, {-1, 0}, {1, 1}, {2, 2}, {0, 0}};
    for (const auto &c : seams) {
        EXPECT_EQ(gl_renderer_set_pgxp_seam(c.arg), c.stored > 0 ? 1 : 0) << c.arg;
        EXPECT_EQ(gl_renderer_get_pgxp_seam(), c.stored) << c.arg;
    }
    EXPECT_EQ(gl_renderer_set_pgxp_color_perspective(1), 1);
    EXPECT_EQ(gl_renderer_get_pgxp_color_perspective(), 1);
    EXPECT_EQ(gl_renderer_set_pgxp_color_perspective(0), 0);
    EXPECT_EQ(gl_renderer_set_pgxp_depth(1), 1);
    EXPECT_EQ(gl_renderer_get_pgxp_depth(), 1);
    EXPECT_EQ(gl_renderer_set_pgxp_depth(0), 0);
    EXPECT_EQ(gl_renderer_set_bloom(1.0f), 1);
    EXPECT_EQ(gl_renderer_pgxp_render_wanted(), 1) << "bloom marks 3D geometry, which needs precise vertices";
    gl_renderer_set_bloom(0.0f);
    EXPECT_EQ(gl_renderer_pgxp_render_wanted(), 0);
}

TEST_F(GlPgxpDepthTest, OnlyOpaquePreciseTrianglesBeyondTheNearLimitTakeDepth)
{
    // One vertex nearer than the limit rules out the whole triangle, although the other two are
    // far enough.
    const float far_sz[3] = {2000, 3000, 4000}, near_sz[3] = {1000, 3000, 4000};
    EXPECT_FALSE(pgxp_depth_eligible(false, true, true, far_sz)) << "depth is off";
    gl_renderer_set_pgxp_depth(1);
    EXPECT_TRUE(pgxp_depth_eligible(false, true, true, far_sz));
    EXPECT_FALSE(pgxp_depth_eligible(false, true, true, near_sz)) << "one vertex at SZ 1000";
    EXPECT_FALSE(pgxp_depth_eligible(true, true, true, far_sz)) << "semi-transparent";
    EXPECT_FALSE(pgxp_depth_eligible(false, false, true, far_sz));
    EXPECT_FALSE(pgxp_depth_eligible(false, true, false, far_sz));
}

TEST_F(GlPgxpDepthTest, AJumpAwayFromTheViewerClearsAndAJumpTowardsItDoesNot)
{
    gl_renderer_set_pgxp_depth(1);
    // With a threshold of 4096 the step from 10000 to 15000 is +5000 and clears. The steps back to
    // 10000 and on to 5000 are -5000 each and do not, because the sign matters as well as the
    // size.
    gl_renderer_set_pgxp_depth_threshold(4096.0f);
    const float base[3] = {10000, 10000, 10000}, farther[3] = {15000, 15000, 15000}, nearer[3] = {5000, 5000, 5000};
    EXPECT_EQ(pgxp_depth_before_tri(base), 1) << "the first triangle clears the pending epoch";
    EXPECT_EQ(pgxp_depth_before_tri(base), 0);
    EXPECT_EQ(pgxp_depth_before_tri(farther), 1);
    EXPECT_EQ(pgxp_depth_before_tri(farther), 0) << "the new layer clears once";
    EXPECT_EQ(pgxp_depth_before_tri(base), 0);
    EXPECT_EQ(pgxp_depth_before_tri(nearer), 0);
    // One clear for the pending epoch and one for the jump; the other three reasons have not
    // occurred yet.
    EXPECT_EQ(reasons(), (std::array<uint64_t, 5>{1, 0, 0, 1, 0}));
    uint64_t tris = 0, clears = 0, seams = 9;
    gl_renderer_pgxp_render_stats(&tris, &clears, &seams);
    // Each of the six calls above counts as a triangle, whether or not it cleared.
    EXPECT_EQ(tris, 6u);
    EXPECT_EQ(clears, 2u);
    EXPECT_EQ(seams, 0u);
    gl_renderer_pgxp_render_stats(nullptr, nullptr, nullptr);

    // Areas, fills and presents ask for a clear once depth was used.
    for (int reason : {PGXP_CLEAR_AREA, PGXP_CLEAR_FILL, PGXP_CLEAR_PRESENT}) {
        // The triangle has the same SZ as the last one, so no jump can clear and the request alone
        // must be the cause.
        pgxp_request_clear(reason);
        EXPECT_EQ(pgxp_depth_before_tri(nearer), 1) << reason;
        EXPECT_EQ(pgxp_depth_before_tri(nearer), 0) << reason;
    }
    EXPECT_EQ(reasons(), (std::array<uint64_t, 5>{1, 1, 1, 1, 1}));
}

TEST_F(GlPgxpDepthTest, AClearIsNotAskedForBeforeDepthWasUsed)
{
    // With no depth in the buffer the request is dropped, and the configuration reason that was
    // already pending stays for the first triangle.
    pgxp_request_clear(PGXP_CLEAR_PRESENT);
    EXPECT_EQ(g_glb.depth_need_reason, PGXP_CLEAR_CONFIG);
    gl_renderer_set_pgxp_depth(1);
    const float sz[3] = {5000, 5000, 5000};
    EXPECT_EQ(pgxp_depth_before_tri(sz), 1);
    EXPECT_EQ(reasons()[PGXP_CLEAR_CONFIG], 1u);
}

TEST_F(GlPgxpDepthTest, SeamsGrowByAFractionOfAPixelByModeAndNeverAtNativeScale)
{
    // Mode 1 grows by 1/scale and mode 2 by 2/scale, capped at half a pixel: mode 2 gives 2/4 =
    // 0.5 at scale 4, and at scale 2 it stays at 0.5 instead of 1. Scale 1 gives 0 in either mode.
    const struct {
        int mode, scale;
        float distance;
    } cases[] = {{1, 4, 0.25f}, {2, 4, 0.5f}, {1, 2, 0.5f}, {2, 2, 0.5f}, {1, 1, 0.0f}, {2, 1, 0.0f}, {0, 4, 0.0f}};
    for (const auto &c : cases) {
        const float d = pgxp_seam_distance(c.mode, c.scale);
        EXPECT_FLOAT_EQ(d, c.distance) << c.mode << " at " << c.scale;
        // Nine weights, three for each grown vertex, express its new position in terms of the
        // original corners.
        float x[3] = {0, 100, 0}, y[3] = {0, 0, 100}, w[9];
        EXPECT_EQ(seam_expand(x, y, d, w), d > 0 ? 1 : 0);
        // The right-angle corner moves out along its miter by d in x and y.
        EXPECT_NEAR(x[0], -d, 1e-5f);
        EXPECT_NEAR(y[0], -d, 1e-5f);
        if (d <= 0)
            continue;
        // The first channel equals x + 2y at the corners, so at (-d, -d) it extrapolates to -3d,
        // for example -0.75 at d = 0.25. The value is meant to leave the original range.
        float colours[3][3] = {{0, 0, 0}, {100, 0, 0}, {200, 0, 0}};
        seam_attr(w, &colours[0][0], 3, 3, nullptr);
        EXPECT_NEAR(colours[0][0], -3.0f * d, 1e-3f) << "the attributes follow the grown corner";
    }
    uint64_t seams = 0;
    gl_renderer_pgxp_render_stats(nullptr, nullptr, &seams);
    // Four of the seven cases have a distance above zero, and only those count as grown.
    EXPECT_EQ(seams, 4u);
}

TEST_F(GlPgxpDepthTest, DegenerateTrianglesAreNotExpanded)
{
    // All three points lie on one line, so there is no area and no inside to grow away from. The
    // coordinates must come back unchanged.
    float x[3] = {0, 10, 20}, y[3] = {0, 10, 20}, w[9];
    EXPECT_EQ(seam_expand(x, y, 0.5f, w), 0);
    EXPECT_EQ(x[2], 20.0f);
    float px[3] = {5, 5, 9}, py[3] = {5, 5, 1};
    EXPECT_EQ(seam_expand(px, py, 0.5f, w), 0) << "two vertices in one place";
}

TEST_F(GlPgxpDepthTest, PerspectiveWeightsBendTheAttributesOfGrownVertices)
{
    float x[3] = {0, 100, 0}, y[3] = {0, 0, 100}, w[9];
    ASSERT_EQ(seam_expand(x, y, 0.5f, w), 1);
    float affine[3][2] = {{0, 0}, {1, 0}, {0, 1}}, persp[3][2] = {{0, 0}, {1, 0}, {0, 1}};
    // The corner moves to (-0.5, -0.5), where the affine first attribute is -0.005. Weighting the
    // far corners by 0.25 and dividing by the summed weights brings it to about -0.00124: still
    // negative, but closer to zero.
    const float inv_sz[3] = {1.0f, 0.25f, 0.25f};
    seam_attr(w, &affine[0][0], 2, 2, nullptr);
    seam_attr(w, &persp[0][0], 2, 2, inv_sz);
    EXPECT_LT(persp[0][0], 0.0f);
    EXPECT_GT(persp[0][0], affine[0][0]) << "the far vertices weigh less";
}

TEST_F(GlPgxpDepthTest, TheTriangleLogAppendsOnlyWhileItsOnFileExists)
{
    test_files::ScratchDir dir;
    const std::filesystem::path log = dir / "tris.log";
    // The existing line shows that the log is appended to and not truncated.
    test_files::write_text(log, "old\n");
    test_support::ScopedEnv env("PSX_PGXP_TRI_LOG", log.string().c_str());
    // A stride of 2 holds x and y without a depth, which is why the expected line prints 0.0 as
    // the third value of each vertex.
    const float v[6] = {1, 2, 3, 4, 5, 6};
    const int area[4] = {0, 0, 319, 239};
    pgxp_tri_log_tri('G', 1, 2, v, 2, area);
    EXPECT_EQ(test_files::read_text(log), "old\n") << "no .on file: nothing is written";
    test_files::write_text(log.string() + ".on", "");
    pgxp_tri_log_tri('T', 3, 4, v, 2, area);
    pgxp_tri_log_clear();
    std::filesystem::remove(log.string() + ".on");
    // This call notices the missing gate file and closes the log, so the text can be read back
    // complete below.
    EXPECT_EQ(pgxp_tri_log(), nullptr) << "removing the .on file closes the log";
    pgxp_tri_log_tri('G', 5, 6, v, 2, area);
    EXPECT_EQ(test_files::read_text(log),
              "old\nT 3 4 0 1.000 2.000 0.0 3.000 4.000 0.0 5.000 6.000 0.0 area 0 0 319 239\nC\n");
}

TEST_F(GlPgxpDepthTest, AnUnopenableLogPathLogsNothing)
{
    test_files::ScratchDir dir;
    const std::filesystem::path log = dir / "missing" / "tris.log";
    test_support::ScopedEnv env("PSX_PGXP_TRI_LOG", log.string().c_str());
    test_files::write_text(log.string() + ".on", "");
    std::filesystem::remove(log);
    const float v[6] = {};
    const int area[4] = {};
    std::filesystem::remove_all(dir / "missing");
    pgxp_tri_log_tri('G', 0, 0, v, 2, area);
    EXPECT_EQ(pgxp_tri_log(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(log));
}

// ---- On the GPU ----

class GlPgxpDrawTest : public gl_test::GlBackendTest {
protected:
    // At twice the native size a VRAM point covers 2 x 2 surface pixels, which bloom_mark_at has
    // to allow for.
    int scale() const override { return 2; }
    void SetUp() override
    {
        GlBackendTest::SetUp();
        gl_post_effects_reset();
        pgxp_depth_reset();
    }
    void TearDown() override
    {
        // Done before the base TearDown, so the depth state is reset ahead of the renderer it
        // belongs to.
        pgxp_depth_reset();
        GlBackendTest::TearDown();
    }
    // Two overlapping guest triangles drawn nearer first, each in a batch
    // of its own; the word at a point both cover.
    static uint16_t overlap_after_wrong_order()
    {
        // The first triangle covers x + y up to 60, the second x and y from 10 with x + y up to
        // 80. The point (20, 20) lies inside both.
        const int near_tri[6] = {0, 0, 60, 0, 0, 60}, far_tri[6] = {10, 10, 70, 10, 10, 70};
        gl_test::precise_flat_triangle(near_tri, 5000.0f, 0x03E0);
        gl_test::precise_flat_triangle(far_tri, 8000.0f, 0x001F);
        return gl_test::gpu_words()[20 * 1024 + 20];
    }
};

TEST_F(GlPgxpDrawTest, TheNearerOfTwoTrianglesDrawnInTheWrongOrderShowsWithDepthOn)
{
    EXPECT_EQ(overlap_after_wrong_order(), 0x001F) << "without depth the later triangle covers";
    gl_renderer_set_pgxp_depth(1);
    EXPECT_EQ(overlap_after_wrong_order(), 0x03E0);
    uint64_t tris = 0, clears = 0;
    gl_renderer_pgxp_render_stats(&tris, &clears, nullptr);
    // The pair drawn before depth was switched on is not counted. The single clear also shows that
    // the step from 5000 to 8000 is no jump at the default threshold.
    EXPECT_EQ(tris, 2u);
    EXPECT_EQ(clears, 1u);
}

TEST_F(GlPgxpDrawTest, ANewFrameClearsTheDepthOfTheLastOne)
{
    gl_renderer_set_pgxp_depth(1);
    const int near_tri[6] = {0, 0, 60, 0, 0, 60};
    gl_test::precise_flat_triangle(near_tri, 5000.0f, 0x03E0);
    // Without this request the depth of 5000 would still stand and hide the triangle at 6000.
    pgxp_request_clear(PGXP_CLEAR_PRESENT);
    gl_test::precise_flat_triangle(near_tri, 6000.0f, 0x7C00);
    EXPECT_EQ(gl_test::gpu_words()[10 * 1024 + 10], 0x7C00) << "a farther triangle of the next frame draws";
    EXPECT_EQ(reasons()[PGXP_CLEAR_PRESENT], 1u);
}

// The bloom-source mark (stencil bit 1) at a VRAM point of the internal
// surface.
int bloom_mark_at(int x, int y)
{
    const int s = g_glr.hr_scale;
    uint8_t stencil = 0;
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, g_glr.hr_fbo);
    // Reads the first surface pixel of the point's block: at scale 2, point (20, 20) is pixel (40,
    // 40).
    glReadPixels(x * s, y * s, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, &stencil);
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return (stencil >> 1) & 1;
}

void clear_bloom_marks()
{
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, g_glr.hr_fbo);
    // glClear obeys the stencil write mask, so a mask left by an earlier draw could otherwise keep
    // old marks alive.
    glStencilMask(0xFF);
    glClearStencil(0);
    glClear(GL_STENCIL_BUFFER_BIT);
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

TEST_F(GlPgxpDrawTest, BloomMarksOfUntexturedTrianglesPassTheDepthTestOfTheirColour)
{
    gl_renderer_set_pgxp_depth(1);
    gl_renderer_set_bloom(1.0f);
    ASSERT_EQ(pfx_bcls_on(), 1);
    const int tri[6] = {0, 0, 60, 0, 0, 60};
    gl_test::precise_flat_triangle(tri, 5000.0f, 0x03E0);
    EXPECT_EQ(bloom_mark_at(20, 20), 1) << "3D geometry is a bloom source";
    // The rows run in order and share one depth buffer. The second expects 0x7C00, the colour left
    // by the first, because its own triangle is rejected and must leave no mark either.
    const struct {
        const char *name;
        float sz;
        uint16_t colour, shown;
        int marked;
    } cases[] = {
        {"a little behind, within the tolerance", 5050.0f, 0x7C00, 0x7C00, 1},
        {"well behind", 8000.0f, 0x001F, 0x7C00, 0},
    };
    for (const auto &c : cases) {
        // This wipes the stencil but not the depth, so each case is still tested against what was
        // drawn before it.
        clear_bloom_marks();
        gl_test::precise_flat_triangle(tri, c.sz, c.colour);
        EXPECT_EQ(gl_test::gpu_words()[20 * 1024 + 20] & 0x7FFF, c.shown) << c.name;
        EXPECT_EQ(bloom_mark_at(20, 20), c.marked) << c.name;
    }
    gl_renderer_set_bloom(0.0f);
}

TEST_F(GlPgxpDrawTest, TexturedTrianglesTakeDepthToo)
{
    std::vector<uint16_t> words(1024 * 512, 0);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            // A texture page is 64 words wide, so page 12 starts at 12 * 64 = 768 and page 13 at
            // 832. Bit 15 is set in both colours, hence the 0x7FFF masks below.
            words[y * 1024 + 768 + x] = 0x83E0; // page 12: opaque green texels
            words[y * 1024 + 832 + x] = 0x801F; // page 13: opaque red texels
        }
    gl_test::load_vram(words);
    gl_renderer_set_pgxp_depth(1);
    GL_BACKEND.set_color_modulation(128, 128, 128, 1);
    const int near_tri[6] = {0, 0, 60, 0, 0, 60}, far_tri[6] = {10, 10, 70, 10, 10, 70};
    auto textured = [](const int xy[6], float sz, uint16_t page) {
        // Precise coordinates are 16.16 fixed point, hence the shifts. They and the depths are
        // handed over before the draw call that uses them.
        glb_set_precise_triangle(1, xy[0] << 16, xy[1] << 16, xy[2] << 16, xy[3] << 16, xy[4] << 16, xy[5] << 16);
        glb_set_depth_triangle(1, sz, sz, sz);
        GL_BACKEND.draw_textured_triangle(xy[0], xy[1], 0, 0, xy[2], xy[3], 60, 0, xy[4], xy[5], 0, 60, 0, 480,
                                          static_cast<uint16_t>(page | 2 << 7));
        // Flushing here puts each triangle in a batch of its own, so the depth buffer has to
        // settle the order between batches.
        gl_flush_batches(0);
    };
    textured(near_tri, 5000.0f, 12);
    textured(far_tri, 8000.0f, 13);
    EXPECT_EQ(gl_test::gpu_words()[20 * 1024 + 20] & 0x7FFF, 0x03E0);
    // At (15, 60) x + y is 75, beyond the first triangle's 60 but within the second's 80. This
    // shows that the farther triangle was drawn and not dropped whole.
    EXPECT_EQ(gl_test::gpu_words()[60 * 1024 + 15] & 0x7FFF, 0x001F) << "outside the nearer triangle";
}

} // namespace
