// Software rasterizer display output: VRAM and internal-resolution
// rectangles as ARGB rows, and the wide-surface slots with the widescreen
// layer's native-wide mode off.
#include "sw_test_support.h"

#include <cstring>

namespace {

using sw_test::SwTest;

TEST_F(SwTest, DisplayConvertsEachChannelByRepeatingItsTopBits)
{
    struct Case {
        uint16_t pixel;
        uint32_t argb;
    };
    const Case cases[] = {
        {0x0000, 0xFF000000}, {0x8000, 0xFF000000}, {0x001F, 0xFFFF0000}, {0x03E0, 0xFF00FF00},
        {0x7C00, 0xFF0000FF}, {0xFFFF, 0xFFFFFFFF}, {0x0001, 0xFF080000}, {0x0010, 0xFF840000},
        {0x0200, 0xFF008400}, {0x0400, 0xFF000008}, {0x4210, 0xFF848484}, {0x0003, 0xFF180000},
    };
    for (int i = 0; i < 12; ++i)
        set_px(i, 0, cases[i].pixel);
    uint32_t out[12] = {};
    EXPECT_EQ(gr_render_display(out, sizeof out, 0, 0, 12, 1), 12);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(out[i], cases[i].argb) << std::hex << cases[i].pixel;
}

TEST_F(SwTest, DisplayRowsFollowTheStrideAndWrapAroundVram)
{
    sw_test::fill_random(vram, 1024 * 512, 0xD15);
    const int w = 5, h = 4, stride_px = 8;
    std::vector<uint32_t> out(stride_px * h, 0xDEADBEEF);
    EXPECT_EQ(gr_render_display(out.data(), stride_px * 4, 1021, 510, w, h), w * h);
    for (int i = 0; i < h; ++i) {
        for (int j = 0; j < w; ++j)
            EXPECT_EQ(out[i * stride_px + j], sw_test::ref_argb(px(1021 + j, 510 + i))) << j << "," << i;
        for (int j = w; j < stride_px; ++j)
            EXPECT_EQ(out[i * stride_px + j], 0xDEADBEEFu); // padding untouched
    }
    EXPECT_EQ(gr_render_display(out.data(), 32, 0, 0, 0, 4), 0);
    EXPECT_EQ(gr_render_display(out.data(), 32, 0, 0, 4, -1), 0);
}

// A byte stride that is not a multiple of four puts every other row off
// the pixels' natural alignment; the rows still land stride bytes apart.
TEST_F(SwTest, DisplayRowsMayStartAtAnyByte)
{
    sw_test::fill_random(vram, 1024 * 512, 0xD17);
    const int w = 3, h = 3, stride = w * 4 + 2;
    std::vector<uint32_t> buffer(h * stride / 4 + 1);
    EXPECT_EQ(gr_render_display(buffer.data(), stride, 10, 20, w, h), w * h);
    const auto *bytes = reinterpret_cast<const uint8_t *>(buffer.data());
    for (int i = 0; i < h; ++i)
        for (int j = 0; j < w; ++j) {
            uint32_t pixel = 0;
            std::memcpy(&pixel, bytes + i * stride + j * 4, sizeof pixel);
            EXPECT_EQ(pixel, sw_test::ref_argb(px(10 + j, 20 + i))) << j << "," << i;
        }
}

TEST_F(SwTest, HiresAtScaleOneIsTheDisplay)
{
    sw_test::fill_random(vram, 1024 * 512, 0xD16);
    std::vector<uint32_t> a(320 * 240), b(320 * 240);
    EXPECT_EQ(gr_render_display(a.data(), 320 * 4, 700, 300, 320, 240), 320 * 240);
    EXPECT_EQ(gr_render_display_hires(b.data(), 320 * 4, 700, 300, 320, 240), 320 * 240);
    EXPECT_EQ(a, b);
}

TEST_F(SwTest, HiresDeliversTheScaledRectangleAndWraps)
{
    gr_set_scale(2);
    gr_draw_flat_rect(1023, 511, 1, 1, 0x001F);
    gr_draw_flat_rect(0, 0, 1, 1, 0x03E0);
    std::vector<uint32_t> out(4 * 4);
    EXPECT_EQ(gr_render_display_hires(out.data(), 16, 1023, 511, 2, 2), 16);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            uint32_t expected = 0xFF000000u;
            if (x < 2 && y < 2)
                expected = 0xFFFF0000u;
            if (x >= 2 && y >= 2)
                expected = 0xFF00FF00u;
            EXPECT_EQ(out[y * 4 + x], expected) << x << "," << y;
        }
}

// The console's 24-bit mode packs RGB triplets into VRAM rows; presenting
// them is the GPU display side's work. The display slots always read
// 16-bit pixels.
TEST_F(SwTest, DisplaySlotsReadSixteenBitPixelsWhateverTheDisplayDepth)
{
    gp1(0x08000010); // 24-bit display
    set_px(0, 0, 0x3412); // the bytes of red 0x12, green 0x34 in 24-bit terms
    uint32_t out = 0;
    EXPECT_EQ(gr_render_display(&out, 4, 0, 0, 1, 1), 1);
    EXPECT_EQ(out, sw_test::ref_argb(0x3412));
}

// ---- Wide surfaces: the widescreen mode is off ----
TEST_F(SwTest, WideSlotsAreCallableAndKeepNoPicture)
{
    EXPECT_EQ(gr_wide_supported(), 1);
    gr_wide_configure(400, 40);
    gr_wide_set_view(1, 8, 2, 2);
    gr_wide_set_target(0);
    gr_wide_clear(0, 0, 240, 0x7FFF);
    gr_wide_clear_margins(0, 0, 240, 0x7FFF, 3);
    gr_wide_feedback_rect(320, 0, 0, 0, 0, 16, 16, 128, 128, 128, 0, -1);
    std::vector<uint32_t> out(400 * 240, 0x12345678u);
    EXPECT_EQ(gr_render_wide_display(out.data(), 400 * 4, 0, 0, 240), 0);
    EXPECT_EQ(gr_render_wide_display(out.data(), 400 * 4, 0, -2, 240), 0);
    int width = -1, height = -1;
    EXPECT_EQ(gr_wide_dump_full(out.data(), 400 * 512, &width, &height, 0), 0);
    EXPECT_EQ(gr_wide_dump_full(out.data(), 400 * 512 - 1, &width, &height, 0), 0);
    EXPECT_EQ(width, -1);
    EXPECT_EQ(height, -1);
    for (uint32_t p : out)
        ASSERT_EQ(p, 0x12345678u);
    // draws land in VRAM alone, the same as without a wide target
    gr_draw_flat_rect(0, 0, 320, 240, 0x001F);
    gr_draw_line(-1, 5, 2, 5, 0x7FFF);
    gr_wide_disable_target();
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 1024; ++x) {
            uint16_t expected = (x < 320 && y < 240) ? 0x001F : 0;
            if (y == 5 && x <= 2)
                expected = 0x7FFF;
            ASSERT_EQ(px(x, y), expected) << x << "," << y;
        }
}

} // namespace
