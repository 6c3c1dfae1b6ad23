// The native-wide surfaces of the OpenGL backend: configuration keeps or
// frees them, lookup by base with its four slots and the GPU limit, the
// margin clears, the feedback copy between surfaces, and batches repeated
// into the wide target with the centre taken from the internal surface.
#include "gl_vram_support.h"

#include "render/gl_backend.h"
#include "render/gl_backend_state.h"
#include "gpu/gr_backend.h"
#include "render/gl_hiw.h"
#include "render/gl_pgxp_depth.h"
#include "render/gl_renderer.h"
#include "render/gl_wide.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using gl_test::GlBackendTest;

constexpr uint32_t kRed = 0xFFF80000u, kBlue = 0xFF0000F8u, kGreen = 0xFF00F800u;
constexpr uint16_t kRed15 = 0x801F, kBlue15 = 0xFC00, kGreen15 = 0x83E0;

class GlWideTest : public GlBackendTest {
protected:
    void TearDown() override
    {
        gl_renderer_set_wide_fast(1);
        glb_wide_configure(0, 0);
        GlBackendTest::TearDown();
    }

    // The whole wide surface of a base, row by row (ARGB).
    std::vector<uint32_t> surface(int base, int *w = nullptr)
    {
        const int width = g_wide_w * g_glr.out_scale, height = 512 * g_glr.out_scale;
        std::vector<uint32_t> px(static_cast<size_t>(width) * height);
        int sw = 0, sh = 0;
        EXPECT_EQ(glb_wide_dump_full(px.data(), static_cast<int>(px.size()), &sw, &sh, base), width * height);
        if (w)
            *w = sw;
        return px;
    }

    static int surfaces()
    {
        int n = 0;
        for (const GlWideSlot &s : g_wide_slots)
            n += s.fbo != 0;
        return n;
    }
};

TEST_F(GlWideTest, ANewMarginKeepsTheSurfacesAndANewWidthFreesThem)
{
    struct Case {
        int width, margin, surfaces;
    };
    const Case cases[] = {{400, 40, 1}, {400, 30, 1}, {432, 56, 0}, {0, 0, 0}};
    glb_wide_configure(400, 40);
    glb_wide_set_target(0);
    ASSERT_NE(g_glw.cur, 0u);
    for (const Case &c : cases) {
        glb_wide_configure(c.width, c.margin);
        EXPECT_EQ(surfaces(), c.surfaces) << c.width << " " << c.margin;
        EXPECT_EQ(g_wide_w, c.width);
        EXPECT_EQ(g_wide_off, c.margin);
    }
    EXPECT_EQ(g_glw.cur, 0u) << "freeing clears the target";
}

TEST_F(GlWideTest, AFifthBaseIsRefusedUntilTheWidthChanges)
{
    glb_wide_configure(400, 40);
    for (int base : {0, 320, 640, 704})
        EXPECT_NE(wide_fbo_for(base), 0u) << base;
    EXPECT_EQ(wide_fbo_for(320), g_wide_slots[1].fbo) << "a known base finds its surface";
    testing::internal::CaptureStdout();
    glb_wide_set_target(128);
    EXPECT_EQ(g_glw.cur, 0u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "no eviction and no message";
    glb_wide_configure(432, 56);
    glb_wide_set_target(128);
    EXPECT_NE(g_glw.cur, 0u);
}

TEST_F(GlWideTest, ASurfaceBeyondTheGpuLimitIsRefusedWithOneMessage)
{
    const int limit = g_glr.gl_max_dim, ceiling = g_glr.alloc_scale;
    g_glr.gl_max_dim = 2048;
    g_glr.alloc_scale = 8; // a ceiling of 8x: the surface would be 3,200 wide
    glb_wide_configure(400, 40);
    testing::internal::CaptureStdout();
    glb_wide_set_target(0);
    glb_wide_set_target(0);
    const std::string out = testing::internal::GetCapturedStdout();
    g_glr.gl_max_dim = limit;
    g_glr.alloc_scale = ceiling;
    EXPECT_EQ(g_glw.cur, 0u);
    EXPECT_EQ(out, "velmorant: GL native-wide surface 3200x4096 at 8x exceeds the GPU limit 2048; presenting 4:3\n");
}

TEST_F(GlWideTest, AFeedbackCopyLeavesTransparentTexelsAndWritesOpaqueBlack)
{
    glb_wide_configure(400, 40);
    glb_wide_clear(320, 0, 512, 0x0000);
    glb_wide_clear(0, 0, 512, kRed15);
    // Source row 0 of base 320: wide columns 45..49 the word 0x8000.
    glb_wide_set_target(320);
    glb_wide_disable_target();
    GLuint src = wide_fbo_for(320);
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, src);
    glEnable(GL_SCISSOR_TEST);
    glScissor(45, 0, 5, 1);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);

    // Into the left margin of base 0: VRAM columns -30..-21 are wide
    // columns 10..19, copied from wide columns 40..49 of base 320.
    glb_wide_set_target(0);
    glb_wide_feedback_rect(320, 320, 0, -30, 0, 10, 1, 128, 128, 128, 1, -1);
    glb_wide_feedback_rect(0, 0, 0, -30, 0, 10, 1, 128, 128, 128, 1, -1); // onto itself: nothing
    const std::vector<uint32_t> px = surface(0);
    for (int x = 10; x < 15; ++x)
        EXPECT_EQ(px[x], kRed) << "0x0000 leaves the pixel at " << x;
    for (int x = 15; x < 20; ++x)
        EXPECT_EQ(px[x], 0xFF000000u) << "0x8000 writes opaque black at " << x;
    EXPECT_EQ(px[20], kRed);
}

class GlWideTest2x : public GlWideTest {
protected:
    int scale() const override { return 2; }
};

TEST_F(GlWideTest2x, MarginClearsTouchTheMarginColumnsOfTheirRowsOnly)
{
    gl_renderer_set_wide_fast(0); // the centre shown from the surface itself
    glb_wide_configure(400, 40);
    glb_wide_clear(0, 0, 512, kBlue15);
    glb_wide_clear_margins(0, 10, 5, kGreen15, 3);
    int w = 0;
    const std::vector<uint32_t> px = surface(0, &w);
    ASSERT_EQ(w, 800);
    auto at = [&](int x, int y) { return px[static_cast<size_t>(y) * w + x]; };
    for (int y : {19, 20, 29, 30}) {
        const bool cleared = y >= 20 && y < 30;
        const uint32_t edge = cleared ? kGreen : kBlue;
        EXPECT_EQ(at(0, y), edge) << y;
        EXPECT_EQ(at(79, y), edge) << y;
        EXPECT_EQ(at(80, y), kBlue) << y;
        EXPECT_EQ(at(719, y), kBlue) << y;
        EXPECT_EQ(at(720, y), edge) << y;
        EXPECT_EQ(at(799, y), edge) << y;
    }
}

TEST_F(GlWideTest2x, BatchesReachTheMarginsAndTheCentreComesFromVram)
{
    glb_wide_configure(400, 40);
    glb_wide_clear(0, 0, 512, 0x0000);
    glb_set_draw_area(0, 0, 319, 239);
    glb_wide_set_target(0);
    // Across the left edge of the display buffer, then inside it.
    gl_backend_get()->draw_flat_rect(-20, 4, 40, 4, 0x001F);
    gl_backend_get()->draw_flat_rect(100, 4, 10, 4, 0x7C00);
    glb_wide_disable_target();
    EXPECT_EQ(gl_renderer_get_wide_fast(), 1);
    int w = 0;
    const std::vector<uint32_t> px = surface(0, &w);
    // Colour only: the rectangles carry no mask bit.
    auto at = [&](int x, int y) { return px[static_cast<size_t>(y) * w + x] & 0xFFFFFFu; };
    EXPECT_EQ(at(2 * 20, 2 * 5), kRed & 0xFFFFFFu) << "VRAM column -20 lands on wide column 20";
    EXPECT_EQ(at(2 * 39, 2 * 5), kRed & 0xFFFFFFu);
    EXPECT_EQ(at(2 * 19, 2 * 5), 0u) << "left of the rectangle";
    EXPECT_EQ(at(2 * 45, 2 * 5), kRed & 0xFFFFFFu) << "the centre: VRAM column 5";
    EXPECT_EQ(at(2 * 145, 2 * 5), kBlue & 0xFFFFFFu) << "a batch inside the centre, shown from VRAM";
}

// Precise depth in the margins: triangles reaching left of the display are
// repeated into the wide surface with their depth clear and depth passes,
// queued or at once, so there too the nearer of two drawn in the wrong
// order shows.
TEST_F(GlWideTest2x, PreciseDepthKeepsTheNearerTriangleInTheMargin)
{
    const int queue = g_glh.wide_queue;
    for (int queued : {1, 0}) {
        SCOPED_TRACE(queued ? "queued" : "at once");
        g_glh.wide_queue = queued;
        pgxp_depth_reset();
        glb_wide_configure(400, 40);
        glb_wide_clear(0, 0, 512, 0x0000);
        glb_set_draw_area(0, 0, 319, 239);
        glb_wide_set_target(0);
        gl_renderer_set_pgxp_depth(1);
        const int near_tri[6] = {-30, 0, 30, 0, -30, 60}, far_tri[6] = {-20, 10, 40, 10, -20, 70};
        gl_test::precise_flat_triangle(near_tri, 5000.0f, 0x03E0); // green
        gl_test::precise_flat_triangle(far_tri, 8000.0f, 0x001F);  // red
        glb_wide_disable_target();
        int w = 0;
        const std::vector<uint32_t> px = surface(0, &w);
        auto at = [&](int x, int y) { return px[static_cast<size_t>(y) * w + x] & 0xFFFFFFu; };
        EXPECT_EQ(at(2 * (40 - 15), 2 * 20), kGreen & 0xFFFFFFu) << "VRAM column -15, which both cover";
        EXPECT_EQ(at(2 * (40 - 15), 2 * 50), kRed & 0xFFFFFFu) << "VRAM column -15 below the nearer triangle";
        EXPECT_EQ(at(2 * (40 + 5), 2 * 15), kGreen & 0xFFFFFFu) << "VRAM column 5, from the internal surface";
        glb_set_draw_area(0, 0, 1023, 511);
        glb_wide_configure(0, 0);
    }
    g_glh.wide_queue = queue;
    pgxp_depth_reset();
}

// Stencil bit 0 of a wide surface's pixel (surface pixels).
int stencil_at(GLuint fbo, int x, int y)
{
    uint8_t v = 0;
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, &v);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return v & 1;
}

// Colour with the mask bit over surface pixels, the stencil left as it is.
void mask_colour(GLuint fbo, int x, int y, int w, int h)
{
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glEnable(GL_SCISSOR_TEST);
    glScissor(x, y, w, h);
    glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

TEST_F(GlWideTest2x, StaleWideStencilsAreRebuiltInTheMarginsAndTheCentreWaits)
{
    glb_wide_configure(400, 40);
    glb_wide_set_target(0);
    const GLuint fbo = g_glw.cur;
    ASSERT_NE(fbo, 0u);
    glb_wide_clear(0, 0, 512, 0x0000);
    // A triangle from VRAM column -30 to 330 drawn into base 0: wide columns
    // 10 to 370 at x offset 40, rows 5 to 20, grown by the margin of error.
    const float verts[] = {-30.0f, 5.0f, 330.0f, 5.0f, 100.0f, 20.0f};
    wst_note_draw(fbo, verts, 3, 2, wide_repeat_xoff(), 1.0f, 0.0f, 0);
    const GlWideSlot &s = g_wide_slots[wide_slot_of(fbo)];
    EXPECT_EQ(std::vector<int>({s.wst_x0, s.wst_y0, s.wst_x1, s.wst_y1}), std::vector<int>({8, 3, 373, 23}));
    mask_colour(fbo, 2 * 20, 2 * 10, 2, 2);  // left margin
    mask_colour(fbo, 2 * 200, 2 * 10, 2, 2); // centre
    mask_colour(fbo, 2 * 365, 2 * 10, 2, 2); // right margin
    const uint64_t deferred = g_glw.wst_deferred;
    wst_rebuild(wide_slot_of(fbo), 1);
    EXPECT_EQ(stencil_at(fbo, 2 * 20, 2 * 10), 1);
    EXPECT_EQ(stencil_at(fbo, 2 * 365, 2 * 10), 1);
    EXPECT_EQ(stencil_at(fbo, 2 * 200, 2 * 10), 0) << "the centre is left for later";
    EXPECT_EQ(stencil_at(fbo, 2 * 21, 2 * 12), 0) << "no mask bit there";
    EXPECT_EQ(g_glw.wst_deferred, deferred + 1);
    EXPECT_EQ(std::vector<int>({s.wst_x0, s.wst_x1}), std::vector<int>({40, 360})) << "the centre stays stale";
    wst_rebuild(wide_slot_of(fbo), 0);
    EXPECT_EQ(stencil_at(fbo, 2 * 200, 2 * 10), 1);
    EXPECT_GE(s.wst_x0, s.wst_x1) << "nothing stale";
}

TEST_F(GlWideTest, ProjectedDrawsAndRecoveriesNeedAWideTarget)
{
    const uint64_t before = gl_renderer_wide_triangle_recovery_count();
    gl_renderer_note_wide_triangle_recovery(1);
    EXPECT_EQ(gl_renderer_projective_supported(), 0);
    glb_wide_configure(400, 40);
    glb_wide_set_target(0);
    gl_renderer_note_wide_triangle_recovery(1);
    gl_renderer_note_wide_triangle_recovery(0);
    EXPECT_EQ(gl_renderer_projective_supported(), 1);
    EXPECT_EQ(gl_renderer_wide_triangle_recovery_count(), before + 1);
}

} // namespace
