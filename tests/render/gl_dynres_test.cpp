// Scale steps of the OpenGL renderer: a step keeps the drawing area's
// detail by nearest sub-pixel and shows the rest of VRAM at 1x enlarged; a
// request for the scale in force changes nothing; a step during a render
// pass waits for the next present; a growth that cannot be allocated keeps
// the old scale with the raster path on; native-wide surfaces follow the
// step; the switch keeps its ceiling; the host ledger counts while it is
// on.
#include "gl_vram_support.h"

#include "render/gl_backend.h"
#include "render/gl_backend_state.h"
#include "render/gl_coherence.h"
#include "render/gl_dynres.h"
#include "render/gl_present.h"
#include "render/gl_renderer.h"
#include "render/gl_wide.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

using gl_test::GlBackendTest;
using gl_test::hr_pixel;
using gl_test::put_hr;

// The drawing area the tests carry at full detail, away from the display.
constexpr int kAreaX = 704, kAreaY = 320;
// A VRAM pixel outside both.
constexpr int kOutX = 832, kOutY = 320;

class GlDynresTest : public GlBackendTest {
protected:
    int scale() const override { return 4; }
    void TearDown() override
    {
        gl_renderer_set_dynamic_resolution(0);
        glb_wide_configure(0, 0);
        gl_renderer_set_wide_fast(1);
        GlBackendTest::TearDown();
    }

    // Each internal pixel of the 16 x 16 internal block at (x, y) its own
    // colour: red the column, green the row within the block.
    static void put_pattern(int x, int y)
    {
        std::vector<uint8_t> rgba;
        for (int j = 0; j < 16; ++j)
            for (int i = 0; i < 16; ++i)
                rgba.insert(rgba.end(), {static_cast<uint8_t>(16 * i), static_cast<uint8_t>(16 * j), 0x40, 0xFF});
        put_hr(x, y, 16, 16, rgba.data());
    }

    static GlDynresStats stats()
    {
        GlDynresStats s{};
        gl_renderer_dynres_stats(&s);
        return s;
    }
};

TEST_F(GlDynresTest, AStepKeepsTheDrawingAreasDetailAndEnlargesTheRestAt1x)
{
    ASSERT_EQ(gl_renderer_set_dynamic_resolution(1), 4);
    glb_set_draw_area(kAreaX, kAreaY, kAreaX + 63, kAreaY + 31);
    put_pattern(4 * kAreaX, 4 * kAreaY);
    put_pattern(4 * kOutX, 4 * kOutY);
    ASSERT_EQ(gl_renderer_step_internal_scale_now(2), 1);
    const GlDynresStats s = stats();
    EXPECT_EQ(s.level, 2);
    EXPECT_EQ(s.ceiling, 4);
    EXPECT_EQ(s.steps, 1u);
    EXPECT_EQ(s.last_from, 4);
    EXPECT_EQ(s.last_to, 2);
    EXPECT_GE(s.last_rects, 1);
    for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 8; ++i) {
            // New sub-pixel (rx, ry) of a block takes the old one at (2 rx, 2 ry).
            const int ox = 4 * (i / 2) + 2 * (i % 2), oy = 4 * (j / 2) + 2 * (j % 2);
            const std::array<int, 4> want = {16 * ox, 16 * oy, 0x40, 0xFF};
            EXPECT_EQ(hr_pixel(2 * kAreaX + i, 2 * kAreaY + j), want) << i << "," << j;
        }
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            // Outside: each VRAM pixel's old top-left sub-pixel, enlarged.
            const std::array<int, 4> want = {16 * 4 * (i / 2), 16 * 4 * (j / 2), 0x40, 0xFF};
            EXPECT_EQ(hr_pixel(2 * kOutX + i, 2 * kOutY + j), want) << i << "," << j;
        }
    EXPECT_TRUE(gl_raster_usable());
}

TEST_F(GlDynresTest, ARequestForTheScaleInForceTouchesNoSurface)
{
    ASSERT_EQ(gl_renderer_set_dynamic_resolution(1), 4);
    const GLuint tex = g_glr.hr_tex;
    EXPECT_EQ(gl_renderer_step_internal_scale_now(4), 1);
    EXPECT_EQ(gl_renderer_step_internal_scale_now(9), 1) << "clamped to the ceiling";
    EXPECT_EQ(g_glr.hr_tex, tex);
    EXPECT_EQ(stats().steps, 0u);
    EXPECT_EQ(stats().hr_reallocs, 0u);
}

TEST_F(GlDynresTest, AStepDuringARenderPassWaitsForTheNextPresent)
{
    ASSERT_EQ(gl_renderer_set_dynamic_resolution(1), 4);
    g_glc.pass_active = 1;
    EXPECT_EQ(gl_renderer_step_internal_scale_now(2), 0);
    EXPECT_EQ(stats().deferred, 1u);
    EXPECT_EQ(stats().pending, 2);
    EXPECT_EQ(g_glr.hr_scale, 4);
    g_glc.pass_active = 0;
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    EXPECT_EQ(g_glr.hr_scale, 2);
    EXPECT_EQ(stats().pending, 0);
    // Switching off returns to the ceiling at the next present.
    EXPECT_EQ(gl_renderer_set_dynamic_resolution(0), 4);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    EXPECT_EQ(g_glr.hr_scale, 4);
}

TEST_F(GlDynresTest, AGrowthThatCannotBeAllocatedKeepsTheOldScaleAndTheRasterPath)
{
    ASSERT_EQ(gl_renderer_set_dynamic_resolution(1), 4);
    ASSERT_EQ(gl_renderer_step_internal_scale_now(2), 1);
    g_glr.alloc_scale = 32; // a surface of 32,768 columns, beyond any driver
    testing::internal::CaptureStdout();
    EXPECT_EQ(gl_renderer_step_internal_scale_now(32), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "velmorant: dynamic resolution 2x -> 32x refused (the surface could not be allocated)\n");
    g_glr.alloc_scale = 4;
    EXPECT_EQ(stats().refused, 1u);
    EXPECT_EQ(g_glr.hr_scale, 2);
    EXPECT_TRUE(gl_raster_usable()) << "the raster path is never switched off";
    EXPECT_EQ(gl_renderer_step_internal_scale_now(4), 1) << "and steps on";
}

TEST_F(GlDynresTest, WideSurfacesFollowTheStepWithTheirMargins)
{
    ASSERT_EQ(gl_renderer_set_dynamic_resolution(1), 4);
    glb_wide_configure(400, 40);
    glb_wide_clear(0, 0, 512, 0x0000);
    glb_wide_clear_margins(0, 0, 240, 0x801F, 3);
    ASSERT_EQ(gl_renderer_step_internal_scale_now(2), 1);
    EXPECT_EQ(stats().wide_reallocs, 1u);
    std::vector<uint32_t> px(800 * 1024);
    int w = 0, h = 0;
    ASSERT_EQ(glb_wide_dump_full(px.data(), static_cast<int>(px.size()), &w, &h, 0), 800 * 1024);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(px[0], 0xFFF80000u);
    EXPECT_EQ(px[79 + 800 * 479], 0xFFF80000u);
    EXPECT_EQ(px[799], 0xFFF80000u);
    EXPECT_EQ(px[800 * 480], 0u) << "below the cleared rows";
}

// A wide surface rescaled where it stands (its allocation holds the new
// scale): shrinking 4x -> 2x keeps sub-pixel (2 rx, 2 ry) of every native
// pixel's block, growing 2x -> 4x takes sub-pixel (rx / 2, ry / 2) of the
// 2x block; every native pixel stays where it was, so no band of rows was
// overwritten before it was read.
TEST_F(GlDynresTest, AWideSurfaceRescaledInPlaceKeepsEveryPixelsBlock)
{
    ASSERT_EQ(dyn_resources(), 1);
    gl_renderer_set_wide_fast(0); // one band over the whole width
    constexpr int W = 400, S = 4;
    glb_wide_configure(W, 40);
    glb_wide_set_target(0);
    GlWideSlot &slot = g_wide_slots[0];
    ASSERT_NE(slot.fbo, 0u);
    ASSERT_EQ(slot.alloc_scale, S);
    const auto native = [](int x, int y) { return static_cast<uint8_t>((x * 7 + y * 13) & 0xFF); };
    std::vector<uint8_t> rgba(static_cast<size_t>(W * S) * 512 * S * 4);
    for (int py = 0; py < 512 * S; ++py)
        for (int px = 0; px < W * S; ++px) {
            uint8_t *p = &rgba[(static_cast<size_t>(py) * W * S + px) * 4];
            p[0] = static_cast<uint8_t>((px % S) * 64);
            p[1] = static_cast<uint8_t>((py % S) * 64);
            p[2] = native(px / S, py / S);
            p[3] = 0xFF;
        }
    glBindTexture(GL_TEXTURE_2D, slot.tex);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, W * S, 512 * S, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glBindTexture(GL_TEXTURE_2D, 0);

    // Expected colour of surface pixel (qx, qy) at scale n, its sub-pixel
    // taken from the old 4x block at (sub(qx % n), sub(qy % n)).
    const auto check = [&](int n, int (*sub)(int), const char *step) {
        std::vector<uint8_t> got(static_cast<size_t>(W * n) * 512 * n * 4);
        g_glep.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, slot.fbo);
        glReadPixels(0, 0, W * n, 512 * n, GL_RGBA, GL_UNSIGNED_BYTE, got.data());
        g_glep.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        int wrong = 0, first = -1;
        for (int qy = 0; qy < 512 * n; ++qy)
            for (int qx = 0; qx < W * n; ++qx) {
                const uint8_t *p = &got[(static_cast<size_t>(qy) * W * n + qx) * 4];
                const bool ok = p[0] == sub(qx % n) * 64 && p[1] == sub(qy % n) * 64 && p[2] == native(qx / n, qy / n);
                if (!ok && wrong++ == 0)
                    first = qy * W * n + qx;
            }
        EXPECT_EQ(wrong, 0) << step << ": first at " << first % (W * n) << "," << first / (W * n);
    };
    dyn_rescale_wide_in_place(slot, 0, 512, 4, 2);
    check(2, [](int r) { return 2 * r; }, "4x -> 2x");
    dyn_rescale_wide_in_place(slot, 0, 512, 2, 4);
    check(4, [](int r) { return 2 * (r / 2); }, "2x -> 4x");
}

TEST_F(GlDynresTest, TheLiveChangeWorksWhileANativeWideSurfaceExists)
{
    glb_wide_configure(400, 40);
    glb_wide_set_target(0);
    ASSERT_NE(g_glw.cur, 0u);
    EXPECT_EQ(gl_renderer_internal_scale_live_capable(), 1);
    EXPECT_EQ(gl_renderer_set_internal_scale_live(2), 2);
    EXPECT_EQ(g_glr.out_scale, 2);
    EXPECT_EQ(g_glw.cur, g_wide_slots[0].fbo) << "the target follows its new surface";
    EXPECT_EQ(g_wide_slots[0].alloc_scale, 2);
}

TEST_F(GlDynresTest, TheHostLedgerCountsSwapsWhileDynamicResolutionIsOn)
{
    GlHostLedger before{}, after{};
    gl_renderer_host_ledger(&before);
    gl_swap_now();
    gl_renderer_host_ledger(&after);
    EXPECT_EQ(after.swaps, before.swaps) << "off";
    ASSERT_EQ(gl_renderer_set_dynamic_resolution(1), 4);
    gl_swap_now();
    gl_renderer_host_ledger(&after);
    EXPECT_EQ(after.swaps, before.swaps + 1);
    gl_renderer_host_ledger(nullptr);
}

} // namespace
