// Software rasterizer display output: VRAM and internal-resolution
// rectangles as ARGB rows; the native-wide surfaces, their slots and the
// wide pass of every draw.
#include "sw_test_support.h"

#include "gpu/gp0_hooks.h"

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

// ---- Wide surfaces ----

using sw_test::WidePicture;
using sw_test::wide_picture;

int surfaces_in_use()
{
    int n = 0;
    for (uint16_t *s : g_sw.wide.surf)
        n += s != nullptr;
    return n;
}

TEST_F(SwTest, WideConfigureKeepsSurfacesOnlyForTheSameWidth)
{
    struct Step {
        int width, offset;
        int surfaces_after; // after configuring, then targeting base 0
        bool keeps_content;
    };
    const Step steps[] = {
        {400, 40, 1, false}, {400, 48, 1, true}, {416, 48, 1, false}, {0, 0, 0, false}, {-5, 9, 0, false},
    };
    for (const Step &st : steps) {
        gr_wide_configure(st.width, st.offset);
        gr_wide_set_target(0);
        EXPECT_EQ(surfaces_in_use(), st.surfaces_after) << st.width << "/" << st.offset;
        EXPECT_EQ(g_sw.wide.offset, st.width > 0 ? st.offset : 0);
        if (st.surfaces_after)
            EXPECT_EQ(wide_picture(0).at(3, 3) == sw_test::ref_argb(0x001F), st.keeps_content) << st.width;
        gr_wide_clear(0, 0, 512, 0x001F); // content the next step may keep
    }
}

TEST_F(SwTest, WideTargetsAreFoundByBaseAndAFifthBaseGetsNone)
{
    gr_wide_configure(400, 40);
    gr_wide_set_target(0);
    gr_wide_clear(0, 0, 240, 0x03E0);
    gr_wide_set_target(320);
    gr_wide_set_target(0);
    EXPECT_EQ(surfaces_in_use(), 2);
    EXPECT_EQ(wide_picture(0).at(399, 239), sw_test::ref_argb(0x03E0)); // the first surface, content kept
    EXPECT_EQ(wide_picture(320).at(399, 239), sw_test::ref_argb(0));
    gr_wide_set_target(640);
    gr_wide_set_target(960);
    EXPECT_EQ(surfaces_in_use(), 4);
    gr_wide_set_target(100); // a fifth base: no surface, no wide pass
    EXPECT_EQ(g_sw.wide.cur, nullptr);
    EXPECT_EQ(surfaces_in_use(), 4);
    gr_wide_clear(100, 0, 240, 0x7FFF);
    gr_draw_flat_rect(100, 0, 320, 240, 0x7C00);
    EXPECT_EQ(px(100, 0), 0x7C00); // VRAM still drawn
    uint32_t one = 0;
    EXPECT_EQ(gr_render_wide_display(&one, 4, 100, 0, 1), 0);
    int w = -1, h = -1;
    EXPECT_EQ(gr_wide_dump_full(&one, 1 << 30, &w, &h, 100), 0);
    EXPECT_EQ(w, -1);
    // a scale change frees every surface but keeps the width and offset
    gr_set_scale(2);
    EXPECT_EQ(surfaces_in_use(), 0);
    EXPECT_EQ(g_sw.wide.cur, nullptr);
    EXPECT_EQ(g_sw.wide.width, 400);
    EXPECT_EQ(g_sw.wide.offset, 40);
}

TEST_F(SwTest, WideClearsCoverTheirRowsAndTheChosenMargins)
{
    struct Case {
        int scale, offset, sides;
        int y, h;
        bool left, right; // margins filled
    };
    const Case cases[] = {
        {1, 40, 3, 10, 20, true, true}, {1, 40, 2, 10, 20, false, true}, {1, 40, 1, 0, 5, true, false},
        {1, 0, 3, 10, 20, false, false}, {2, 40, 3, 10, 20, true, true}, {1, 40, 3, -4, 8, true, true},
    };
    for (const Case &c : cases) {
        gr_wide_configure(0, 0);
        gr_set_scale(c.scale);
        gr_wide_configure(400, c.offset);
        gr_wide_clear_margins(0, c.y, c.h, 0x7FFF, c.sides);
        const WidePicture p = wide_picture(0);
        ASSERT_EQ(p.width, 400 * c.scale);
        ASSERT_EQ(p.height, 512 * c.scale);
        const int s = c.scale, o = c.offset * s;
        for (int y = 0; y < p.height; y += 1)
            for (int x : {0, o - 1, o, p.width / 2, p.width - o - 1, p.width - o, p.width - 1}) {
                if (x < 0 || x >= p.width)
                    continue;
                const bool row = y >= std::max(0, s * c.y) && y < s * (c.y + c.h);
                const bool filled = row && o > 0 && ((c.left && x < o) || (c.right && x >= p.width - o));
                ASSERT_EQ(p.at(x, y), sw_test::ref_argb(filled ? 0x7FFF : 0)) << x << "," << y << " s" << s;
            }
    }
    gr_wide_clear(0, 500, 100, 0x001F); // rows past the surface are dropped
    EXPECT_EQ(wide_picture(0).at(0, 511), sw_test::ref_argb(0x001F));
}

TEST_F(SwTest, WideDisplayRepeatsTheEdgeRowsAndTheDumpNeedsItsWholeSize)
{
    gr_set_scale(2);
    gr_wide_configure(400, 40);
    gr_wide_set_target(0);
    gr_wide_clear(0, 0, 1, 0x001F);
    gr_wide_clear(0, 1, 1, 0x03E0);
    std::vector<uint32_t> out(800 * 8, 0);
    EXPECT_EQ(gr_render_wide_display(out.data(), 800 * 4, 0, -2, 4), 800 * 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(out[i * 800 + 799], sw_test::ref_argb(i < 6 ? 0x001F : 0x03E0)) << i;
    int w = -1, h = -1;
    EXPECT_EQ(gr_wide_dump_full(out.data(), 800 * 1024 - 1, &w, &h, 0), 0);
    EXPECT_EQ(w, -1);
    EXPECT_EQ(h, -1);
    std::vector<uint32_t> full(800 * 1024);
    EXPECT_EQ(gr_wide_dump_full(full.data(), 800 * 1024, nullptr, &h, 0), 800 * 1024);
    EXPECT_EQ(h, 1024);
    EXPECT_EQ(full[0], sw_test::ref_argb(0x001F));
    EXPECT_EQ(full[2 * 800], sw_test::ref_argb(0x03E0));
}

// The wide pass: x shifted by view shift + offset - base, columns clipped
// to the view's pads instead of the drawing area, rows to its rows.
TEST_F(SwTest, WidePassShiftsDrawsPastTheDrawingAreaIntoTheWidePicture)
{
    struct Case {
        int scale, base, view_shift, pad_left, pad_right;
    };
    const Case cases[] = {{1, 0, 0, 0, 0}, {1, 320, 6, 0, 0}, {1, 0, 0, 10, 20}, {2, 320, -4, 3, 0}};
    for (const Case &c : cases) {
        gr_wide_configure(0, 0);
        gr_set_scale(c.scale);
        gr_wide_configure(420, 50);
        gr_wide_set_view(1, c.view_shift, c.pad_left, c.pad_right);
        gr_wide_set_target(c.base);
        gr_set_draw_area(c.base, 10, c.base + 319, 229);
        // a rectangle and a triangle reaching 60 columns past each edge, a line on row 5
        gr_draw_flat_rect(c.base - 60, 0, 440, 100, 0x001F);
        gr_draw_flat_triangle(c.base - 60, 150, c.base + 380, 150, c.base - 60, 250, 0x03E0);
        gr_draw_line(c.base - 60, 120, c.base + 379, 120, 0x7C00);
        const WidePicture p = wide_picture(c.base);
        ASSERT_EQ(p.width, 420 * c.scale);
        const int s = c.scale, shift = c.view_shift + 50;
        auto expected = [&](int vx, int vy) -> uint16_t { // VRAM-space point inside the wide clip
            if (vy < 10 || vy > 229)
                return 0;
            if (vy < 100 && vx >= c.base - 60 && vx < c.base + 380)
                return 0x001F;
            if (vy == 120 && vx >= c.base - 60 && vx <= c.base + 379)
                return 0x7C00;
            return 0xFFFF; // not checked
        };
        for (int wy = 0; wy < p.height; wy += s)
            for (int wx = 0; wx < p.width; wx += s) {
                const int vx = wx / s - shift + c.base, vy = wy / s;
                const bool clipped = wx < s * c.pad_left || wx >= s * (420 - c.pad_right);
                const uint16_t e = clipped ? 0 : expected(vx, vy);
                if (e != 0xFFFF)
                    ASSERT_EQ(p.at(wx, wy), sw_test::ref_argb(e)) << wx << "," << wy << " case s" << s;
            }
        // the triangle's far-left corner lands in the revealed columns
        const int tx = s * (shift - 40);
        if (tx >= s * c.pad_left)
            EXPECT_EQ(p.at(tx, s * 152), sw_test::ref_argb(0x03E0)) << "triangle at " << tx << ", s" << s;
        // VRAM keeps only what lies inside the drawing area
        EXPECT_EQ(px(c.base - 1, 50), 0);
        EXPECT_EQ(px(c.base, 50), 0x001F);
        clear_vram();
    }
}

TEST_F(SwTest, WidePassUsesPreciseVerticesShiftedAtScale)
{
    gr_set_scale(2);
    gr_wide_configure(420, 50);
    gr_wide_set_target(0);
    // precise corners half a pixel right of the integer ones
    gr_set_precise_triangle(1, (-40 << 16) + 0x8000, 20 << 16, (100 << 16) + 0x8000, 20 << 16,
                            (-40 << 16) + 0x8000, 120 << 16);
    gr_draw_flat_triangle(-40, 20, 100, 20, -40, 120, 0x7FFF);
    const WidePicture p = wide_picture(0);
    // left edge at 2 * (-40.5) rounded + 2 * 50 = 21
    EXPECT_EQ(p.at(20, 60), sw_test::ref_argb(0));
    EXPECT_EQ(p.at(21, 60), sw_test::ref_argb(0x7FFF));
    EXPECT_EQ(g_sw.tri.precise_valid, 0);
}

// The widescreen layer's backdrop answer for every primitive, with its
// stretch percent (0: fit the wide width).
int g_stretch_pct = 0;
int backdrop_always(int *pct)
{
    *pct = g_stretch_pct;
    return 1;
}

// Backdrops stretch about the centre of the 4:3 picture before the shift:
// at 426 columns with 53 revealed on each side a 320-wide backdrop fills
// them all; an explicit percent scales by itself.
TEST_F(SwTest, WidePassStretchesBackdropsOverTheRevealedColumns)
{
    Gp0WsHooks hooks = *gp0_ws_hooks_default();
    hooks.backdrop_stretch = backdrop_always;
    gp0_ws_hooks_install(&hooks);
    gr_wide_configure(426, 53);
    gr_wide_set_target(0);
    gr_set_draw_area(0, 0, 319, 239);
    const struct {
        int pct, x, w, first, end; // drawn columns [first, end) of the wide picture
    } cases[] = {{0, 0, 320, 0, 426}, {0, 100, 120, 133, 293}, {200, 100, 100, 93, 293}};
    for (const auto &c : cases) {
        g_stretch_pct = c.pct;
        gr_wide_clear(0, 0, 512, 0);
        gr_draw_flat_rect(c.x, 10, c.w, 20, 0x001F);
        gr_draw_flat_triangle(c.x, 40, c.x + c.w, 40, c.x, 80, 0x03E0);
        const WidePicture p = wide_picture(0);
        for (int wx = 0; wx < p.width; ++wx) {
            const bool inside = wx >= c.first && wx < c.end;
            ASSERT_EQ(p.at(wx, 20), sw_test::ref_argb(inside ? 0x001F : 0)) << wx << " pct " << c.pct;
        }
        EXPECT_EQ(p.at(c.first, 41), sw_test::ref_argb(0x03E0)) << "triangle corner, pct " << c.pct;
        EXPECT_EQ(p.at(c.first - 1 < 0 ? 0 : c.first - 1, 41), sw_test::ref_argb(c.first == 0 ? 0x03E0 : 0));
        EXPECT_EQ(px(c.x, 20), 0x001F) << "VRAM keeps the native extent";
        EXPECT_EQ(px(c.x - 1, 20), 0);
        clear_vram();
    }
    // Lines and precise triangles keep their place.
    gr_wide_clear(0, 0, 512, 0);
    gr_draw_line(0, 100, 319, 100, 0x7C00);
    EXPECT_EQ(wide_picture(0).at(52, 100), sw_test::ref_argb(0));
    EXPECT_EQ(wide_picture(0).at(53, 100), sw_test::ref_argb(0x7C00));
    gr_set_precise_triangle(1, 0, 120 << 16, 320 << 16, 120 << 16, 0, 160 << 16);
    gr_draw_flat_triangle(0, 120, 320, 120, 0, 160, 0x7FFF);
    EXPECT_EQ(wide_picture(0).at(52, 121), sw_test::ref_argb(0));
    EXPECT_EQ(wide_picture(0).at(53, 121), sw_test::ref_argb(0x7FFF));
    gp0_ws_hooks_install(nullptr);
}

TEST_F(SwTest, WideFeedbackCopiesAnotherBuffersWidePictureWithItsMargins)
{
    struct Case {
        int semi_mode;
        uint16_t src, dst, expected;
    };
    const Case cases[] = {
        {-1, 0x001F, 0x7C00, 0x801F},          // unblended, bit 15 set
        {-1, 0x0000, 0x7C00, 0x7C00},          // zero source pixels are skipped
        {0, 0x001E, 0x03C0, 0x81EF},           // (b + f) / 2 per channel
        {1, 0x000F, 0x0010, 0x801F},           // b + f, saturated
    };
    for (const Case &c : cases) {
        gr_wide_configure(0, 0);
        gr_wide_configure(420, 50);
        gr_set_semi_transparency(1, 3);
        gr_wide_set_target(320);
        gr_wide_clear(320, 0, 512, c.src); // the source buffer, margins included
        gr_wide_set_target(0);
        gr_wide_clear(0, 0, 512, c.dst);
        // source columns -50..-41 of buffer 320 are its left margin
        gr_wide_feedback_rect(320, 270, 4, 10, 8, 10, 2, 128, 128, 128, 1, c.semi_mode);
        const WidePicture p = wide_picture(0);
        EXPECT_EQ(p.at(60, 8), sw_test::ref_argb(c.expected)) << c.semi_mode << " " << std::hex << c.src;
        // slot 0 holds buffer 320's picture, slot 1 buffer 0's
        EXPECT_EQ(g_sw.wide.surf[1][8 * 420 + 60], c.expected) << c.semi_mode;
        EXPECT_EQ(g_sw.wide.surf[1][8 * 420 + 70], c.dst); // past the copy
        EXPECT_EQ(g_sw.draw.semi_enabled, 1);              // restored
        EXPECT_EQ(g_sw.draw.semi_mode, 3);
    }
    // nothing without a current target, or from the target itself
    gr_wide_disable_target();
    gr_wide_feedback_rect(320, 270, 4, 10, 8, 10, 2, 128, 128, 128, 1, -1);
    gr_wide_set_target(320);
    gr_wide_feedback_rect(320, 270, 4, 10, 8, 10, 2, 128, 128, 128, 1, -1);
    EXPECT_EQ(g_sw.wide.surf[1][8 * 420 + 60], 0x801F);
    EXPECT_EQ(g_sw.wide.surf[0][8 * 420 + 60], 0x000F);
}

} // namespace
