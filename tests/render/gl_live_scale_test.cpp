// The internal scale changed in a running renderer: the surfaces take the
// new scale, what was drawn survives the change, and the display reads back
// at the new size.
#include "gl_vram_support.h"

#include "render/gl_renderer.h"
#include "render/gl_vram.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using gl_test::GlBackendTest;

TEST_F(GlBackendTest, InternalScaleChangesLiveAndKeepsTheDrawing)
{
    ASSERT_EQ(gl_renderer_internal_scale_live_capable(), 1);
    glb_fill_rect(0, 0, 8, 2, 0x001F); // red
    glb_fill_rect(8, 0, 8, 2, 0x7C00); // blue
    for (int scale : {3, 2, 1}) {
        EXPECT_EQ(gl_renderer_set_internal_scale_live(scale), scale);
        GlRendererScaleInfo info{};
        ASSERT_EQ(gl_renderer_scale_info(&info), 1);
        EXPECT_EQ(info.effective_scale, scale);
        EXPECT_EQ(info.fbo_w, 1024 * scale);
        EXPECT_EQ(info.fbo_h, 512 * scale);
        std::vector<uint32_t> dst(16 * 2 * scale * scale);
        int w = 0, h = 0;
        ASSERT_EQ(gl_renderer_read_display_hires(0, 0, 16, 2, dst.data(), static_cast<int>(dst.size()), &w, &h),
                  static_cast<int>(dst.size()));
        EXPECT_EQ(w, 16 * scale);
        EXPECT_EQ(h, 2 * scale);
        EXPECT_EQ(dst[0], 0xFFF80000u) << scale;
        EXPECT_EQ(dst[static_cast<size_t>(w) - 1], 0xFF0000F8u) << scale;
    }
    // Asking for the scale in force changes nothing.
    EXPECT_EQ(gl_renderer_set_internal_scale_live(1), 1);
    // A drawing after the change lands at the new scale.
    EXPECT_EQ(gl_renderer_set_internal_scale_live(2), 2);
    glb_fill_rect(0, 4, 1, 1, 0x03E0);
    uint32_t px[4] = {};
    EXPECT_EQ(gl_renderer_read_display_hires(0, 4, 1, 1, px, 4, nullptr, nullptr), 4);
    EXPECT_EQ(px[3], 0xFF00F800u);
    gl_renderer_set_internal_scale_live(1);
}

TEST(GlLiveScale, NotCapableWithoutAContext)
{
    EXPECT_EQ(gl_renderer_internal_scale_live_capable(), 0);
    EXPECT_EQ(gl_renderer_set_internal_scale_live(4), 0);
}

} // namespace
