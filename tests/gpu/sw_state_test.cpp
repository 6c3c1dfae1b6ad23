// Software rasterizer state and the operations that move pixels without
// rasterizing: the state slots, the internal scale and its surface, fills,
// copies, single pixels, block transfers, VRAM rebinding and dirty rows.
#include "sw_test_support.h"

namespace {

using sw_test::SwTest;

// ---- State slots ----
TEST_F(SwTest, DrawAreaIsClampedNotReordered)
{
    gr_set_draw_area(-5, 600, 2000, -1);
    // The -1 starting values differ from each expected result, so a getter that left one of them
    // unwritten would fail here.
    int x1 = -1, y1 = -1, x2 = -1, y2 = -1;
    gr_get_draw_area(&x1, &y1, &x2, &y2);
    // Each coordinate is clamped on its own: -5 to 0, 600 to 511, 2000 to 1023, -1 to 0. The top
    // stays below the bottom, and that inverted area must be taken as empty, not swapped into a
    // valid one.
    EXPECT_EQ(x1, 0);
    EXPECT_EQ(y1, 511);
    EXPECT_EQ(x2, 1023);
    EXPECT_EQ(y2, 0);
    gr_draw_flat_rect(0, 0, 64, 64, 0x7FFF); // every row lies outside 511..0
    gr_draw_flat_triangle(0, 0, 64, 0, 0, 64, 0x7FFF);
    gr_draw_line(0, 0, 50, 50, 0x7FFF);
    // These 64 by 64 pixels hold the rectangle, the triangle and the line, so one stray pixel from
    // any of the three shows up.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            ASSERT_EQ(px(x, y), 0);
}

TEST_F(SwTest, StateSlotsStoreWhatTheyAreGiven)
{
    gr_set_semi_transparency(1, 7);
    EXPECT_EQ(g_sw.draw.semi_enabled, 1);
    // Mode 7 comes back as 3, so the stored mode stays within 0 to 3.
    EXPECT_EQ(g_sw.draw.semi_mode, 3);
    // The word packs four fields of five bits, lowest first: mask x, mask y, offset x, offset y.
    // For 0x8041F they are 0x1F, 0, 1 (bit 10) and 0x10 (bit 19).
    gr_set_texture_window(0x8041F);
    EXPECT_EQ(g_sw.draw.tw_mask_x, 0x1F);
    EXPECT_EQ(g_sw.draw.tw_mask_y, 0x00);
    EXPECT_EQ(g_sw.draw.tw_off_x, 0x01);
    EXPECT_EQ(g_sw.draw.tw_off_y, 0x10);
    gr_set_color_modulation(255, 128, 7, 1); // the full 8-bit colour
    EXPECT_EQ(g_sw.draw.mod_r, 255);
    EXPECT_EQ(g_sw.draw.mod_g, 128);
    EXPECT_EQ(g_sw.draw.mod_b, 7);
    EXPECT_EQ(g_sw.draw.raw_texture, 1);
    gr_set_mask_bits(1, 1);
    EXPECT_EQ(g_sw.draw.mask_set_bit, 1);
    EXPECT_EQ(g_sw.draw.mask_check_bit, 1);
}

TEST_F(SwTest, InitResetsDrawingStateButKeepsScaleAndFaithfulness)
{
    // Each slot gets a value other than its default before gr_init, so the checks below can tell a
    // reset from a value that was never changed.
    gr_set_scale(2);
    sw_set_faithful_authority(1);
    gr_set_semi_transparency(1, 2);
    gr_set_mask_bits(1, 1);
    gr_set_texture_window(0xFFFFF);
    gr_set_color_modulation(8, 8, 8, 1);
    gr_set_draw_area(5, 5, 6, 6);
    gr_set_texture_filter(1);
    gr_init(vram);
    EXPECT_EQ(g_sw.draw.semi_enabled, 0);
    EXPECT_EQ(g_sw.draw.semi_mode, 0);
    EXPECT_EQ(g_sw.draw.mask_set_bit, 0);
    EXPECT_EQ(g_sw.draw.mask_check_bit, 0);
    // ORing the four window fields lets one comparison catch a leftover bit in any of them.
    EXPECT_EQ(g_sw.draw.tw_mask_x | g_sw.draw.tw_mask_y | g_sw.draw.tw_off_x | g_sw.draw.tw_off_y, 0);
    // 128 is the neutral colour: a texel channel of 31 gives 31 * 128 >> 4 = 248, which cut to
    // five bits is 31 again.
    EXPECT_EQ(g_sw.draw.mod_r, 128);
    EXPECT_EQ(g_sw.draw.raw_texture, 0);
    EXPECT_EQ(g_sw.draw.texture_filter_req, 0);
    int x1, y1, x2, y2;
    gr_get_draw_area(&x1, &y1, &x2, &y2);
    EXPECT_EQ(x2, 1023);
    EXPECT_EQ(y2, 511);
    EXPECT_EQ(gr_scale(), 2);
    EXPECT_EQ(sw_faithful_authority(), 1);
}

TEST_F(SwTest, PerspectiveWeightsNeedThreePositiveValues)
{
    // The test compares the counter with its value on entry, so it does not depend on the counter
    // starting at zero.
    const uint32_t before = sw_perspective_triangle_count();
    // One zero among the three values rejects the call: the weights stay invalid and the counter
    // does not move.
    gr_set_perspective_triangle(1, 1.0f, 1.0f, 0.0f);
    EXPECT_EQ(g_sw.tri.perspective_valid, 0);
    EXPECT_EQ(sw_perspective_triangle_count(), before);
    gr_set_perspective_triangle(0, 1.0f, 1.0f, 1.0f);
    EXPECT_EQ(g_sw.tri.perspective_valid, 0);
    gr_set_perspective_triangle(1, 1.0f, 2.0f, 0.5f);
    EXPECT_EQ(g_sw.tri.perspective_valid, 1);
    // The count rises when the weights are accepted, before any triangle is drawn with them.
    EXPECT_EQ(sw_perspective_triangle_count(), before + 1);
    gr_draw_flat_rect(0, 0, 1, 1, 1); // rectangles and lines leave the weights
    gr_draw_line(0, 0, 1, 1, 1);
    EXPECT_EQ(g_sw.tri.perspective_valid, 1);
    gr_draw_gouraud_triangle(0, 0, 0, 1, 0, 0, 0, 1, 0); // any triangle consumes them
    EXPECT_EQ(g_sw.tri.perspective_valid, 0);
    sw_set_faithful_authority(1);
    gr_set_perspective_triangle(1, 1.0f, 1.0f, 1.0f);
    EXPECT_EQ(g_sw.tri.perspective_valid, 0);
    // The count rises here too, although faithful authority kept the weights from becoming valid.
    // The counter therefore follows well-formed requests, not weights that were kept.
    EXPECT_EQ(sw_perspective_triangle_count(), before + 2);
}

TEST_F(SwTest, FaithfulAuthorityDropsPendingPreciseAndPerspectiveState)
{
    gr_set_precise_triangle(1, 0, 0, 0, 0, 0, 0);
    gr_set_perspective_triangle(1, 1.0f, 1.0f, 1.0f);
    EXPECT_EQ(g_sw.tri.precise_valid, 1);
    // The switch comes after the state was stored, so it has to clear what is already pending as
    // well as refuse later calls.
    sw_set_faithful_authority(1);
    EXPECT_EQ(g_sw.tri.precise_valid, 0);
    EXPECT_EQ(g_sw.tri.perspective_valid, 0);
}

// ---- Internal scale ----
TEST_F(SwTest, ScaleIsLimitedToOneToFour)
{
    gr_set_scale(8);
    EXPECT_EQ(gr_scale(), 4);
    EXPECT_NE(g_sw.hr.pixels, nullptr);
    // A request for 8 is held at 4, which gives 1024 * 4 by 512 * 4 pixels.
    EXPECT_EQ(g_sw.hr.width, 4096);
    EXPECT_EQ(g_sw.hr.height, 2048);
    gr_set_scale(0);
    EXPECT_EQ(gr_scale(), 1);
    // Scale 1 has no surface of its own: the pointer is null while width and height still give the
    // VRAM size. Code that uses the surface must test the pointer, not the size.
    EXPECT_EQ(g_sw.hr.pixels, nullptr);
    EXPECT_EQ(g_sw.hr.width, 1024);
    EXPECT_EQ(g_sw.hr.height, 512);
    gr_set_scale(-3);
    EXPECT_EQ(gr_scale(), 1);
}

TEST_F(SwTest, ANewScaleStartsBlackUntilDrawn)
{
    gr_set_scale(2);
    gr_draw_flat_rect(0, 0, 8, 8, 0x7FFF);
    EXPECT_EQ(hires(0, 0, 8, 8)[0], 0xFFFFFFFFu);
    // Changing the scale replaces the surface and does not rebuild it from VRAM, so the white
    // rectangle drawn at scale 2 is gone from it.
    gr_set_scale(3);
    for (uint32_t p : hires(0, 0, 8, 8))
        ASSERT_EQ(p, 0xFF000000u);
    EXPECT_EQ(px(0, 0), 0x7FFF); // VRAM keeps its picture
    gr_draw_flat_rect(0, 0, 1, 1, 0x001F);
    const std::vector<uint32_t> out = hires(0, 0, 2, 2);
    EXPECT_EQ(out[0], 0xFFFF0000u);
    // At scale 3 the result is 6 pixels wide. Index 2 * 6 + 2 is the last pixel of the 3 by 3
    // block for (0, 0), and index 3 is the first one of its right neighbour.
    EXPECT_EQ(out[2 * 6 + 2], 0xFFFF0000u);
    EXPECT_EQ(out[3], 0xFF000000u);
}

TEST_F(SwTest, WholeVramTransferFillsEveryBlockOfTheSurface)
{
    gr_set_scale(3);
    std::vector<uint16_t> image(1024 * 512);
    sw_test::fill_random(image.data(), image.size(), 0x3A3);
    gr_vram_transfer_in(0, 0, 1024, 512, image.data());
    for (int i = 0; i < 1024 * 512; ++i)
        ASSERT_EQ(vram[i], image[i]);
    std::vector<uint32_t> out(3072 * 1536);
    // The pitch is in bytes, 3072 pixels of 4 bytes. The return value counts output pixels, nine
    // for each VRAM pixel at scale 3.
    EXPECT_EQ(gr_render_display_hires(out.data(), 3072 * 4, 0, 0, 1024, 512), 1024 * 512 * 9);
    // Dividing by 3 maps an output pixel back to its source: (3071, 1535) comes from VRAM pixel
    // (1023, 511).
    for (int y = 0; y < 1536; ++y)
        for (int x = 0; x < 3072; ++x)
            ASSERT_EQ(out[static_cast<size_t>(y) * 3072 + x], sw_test::ref_argb(image[(y / 3) * 1024 + x / 3]))
                << x << "," << y;
}

// ---- Fill ----
TEST_F(SwTest, FillWrapsAndIgnoresTheAreaMaskAndBlending)
{
    gr_set_draw_area(100, 100, 200, 200);
    gr_set_mask_bits(0, 1);
    gr_set_semi_transparency(1, 1);
    // This pixel has bit 15 set and lies outside the draw area, so a fill that obeyed the mask
    // check or the area would leave it as it is.
    set_px(1021, 3, 0x8000);
    gr_fill_rect(1020, 2, 8, 2, 0x0421);
    for (int y = 2; y < 4; ++y) {
        for (int x = 1020; x < 1024; ++x)
            EXPECT_EQ(px(x, y), 0x0421) << x;
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(px(x, y), 0x0421) << x;
        EXPECT_EQ(px(4, y), 0);
        EXPECT_EQ(px(1019, y), 0);
    }
    gr_fill_rect(0, 510, 2, 4, 0x1111); // rows 510, 511, 0, 1
    EXPECT_EQ(px(1, 511), 0x1111);
    EXPECT_EQ(px(1, 1), 0x1111);
    // Row 2 still has the colour of the first fill, which shows that the wrapped fill stopped
    // after row 1.
    EXPECT_EQ(px(1, 2), 0x0421);
    // A width of zero fills nothing.
    gr_fill_rect(50, 50, 0, 3, 0x7FFF);
    EXPECT_EQ(px(50, 50), 0);
}

// Widths on both sides of whole groups of eight, at columns that wrap:
// exactly the filled columns change, on every row, whatever was there.
TEST_F(SwTest, FillOfAnyWidthCoversExactlyItsColumns)
{
    for (int x : {0, 5, 1000, 1017, 1023})
        for (int w : {1, 7, 8, 9, 15, 16, 17, 31, 33, 64, 1023, 1024, 1100}) {
            // The widths stay below 4096, so x * 4096 + w gives each case its own seed and
            // background.
            sw_test::fill_random(vram, 1024 * 512, static_cast<uint32_t>(x * 4096 + w));
            const std::vector<uint16_t> before(vram, vram + 1024 * 512);
            gr_fill_rect(x, 7, w, 2, 0x2A55);
            for (int y = 6; y < 10; ++y)
                for (int c = 0; c < 1024; ++c) {
                    // The masked difference is the distance to the right of x with wrapping. For x
                    // 1017 and w 9, column 0 is at distance 7 and filled, column 2 at distance 9
                    // and not. A width of 1100 is cut to 1024, the whole row.
                    const bool filled = y >= 7 && y < 9 && ((c - x) & 1023) < std::min(w, 1024);
                    ASSERT_EQ(px(c, y), filled ? 0x2A55 : before[static_cast<size_t>(y) * 1024 + c])
                        << "x " << x << " w " << w << " at " << c << "," << y;
                }
        }
}

TEST_F(SwTest, FillReachesTheInternalResolutionSurfaceWithWrapping)
{
    gr_set_scale(2);
    gr_fill_rect(1022, 0, 4, 1, 0x001F);
    const std::vector<uint32_t> right = hires(1022, 0, 2, 1), left = hires(0, 0, 2, 1);
    for (uint32_t p : right)
        EXPECT_EQ(p, 0xFFFF0000u);
    for (uint32_t p : left)
        EXPECT_EQ(p, 0xFFFF0000u);
    EXPECT_EQ(hires(2, 0, 1, 1)[0], 0xFF000000u);
}

// ---- Copy ----
TEST_F(SwTest, CopyWithinARowShiftsWithoutSmearing)
{
    for (int i = 0; i < 4; ++i)
        set_px(i, 0, static_cast<uint16_t>(10 + i));
    // Source columns 0-3 overlap destination columns 1-4. Copying pixel by pixel from the left
    // would spread the 10 over the whole row, so a row's source must be read before it is
    // overwritten.
    gr_copy_rect(0, 0, 1, 0, 4, 1);
    EXPECT_EQ(px(0, 0), 10);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(px(1 + i, 0), 10 + i) << i;
}

TEST_F(SwTest, CopyDownwardsOverItselfReadsRowsItAlreadyWrote)
{
    set_px(0, 0, 0xA);
    set_px(0, 1, 0xB);
    set_px(0, 2, 0xC);
    // Rows go from top to bottom, each reading what VRAM holds by then: row 1 receives 0xA, row 2
    // then reads that 0xA, and so on. Buffering the whole block first would give 0xA, 0xB, 0xC
    // instead.
    gr_copy_rect(0, 0, 0, 1, 1, 3);
    EXPECT_EQ(px(0, 0), 0xA);
    EXPECT_EQ(px(0, 1), 0xA);
    EXPECT_EQ(px(0, 2), 0xA);
    EXPECT_EQ(px(0, 3), 0xA);
    // upwards it moves the block intact
    set_px(5, 1, 1);
    set_px(5, 2, 2);
    set_px(5, 3, 3);
    gr_copy_rect(5, 1, 5, 0, 1, 3);
    EXPECT_EQ(px(5, 0), 1);
    EXPECT_EQ(px(5, 1), 2);
    EXPECT_EQ(px(5, 2), 3);
}

TEST_F(SwTest, CopyHonoursMaskCheckAndSet)
{
    set_px(0, 0, 0x0011);
    set_px(1, 0, 0x8022);
    set_px(100, 0, 0x8000);
    gr_copy_rect(0, 0, 100, 0, 2, 1);
    EXPECT_EQ(px(100, 0), 0x0011);
    EXPECT_EQ(px(101, 0), 0x8022); // without mask-set the source's bit 15 travels
    set_px(200, 0, 0x8000);
    gr_set_mask_bits(1, 1);
    // Pixel 200 has bit 15 set and is skipped by the check; pixel 201 was clear and takes the
    // source.
    gr_copy_rect(0, 0, 200, 0, 2, 1);
    EXPECT_EQ(px(200, 0), 0x8000); // masked destination kept
    EXPECT_EQ(px(201, 0), 0x8022);
    gr_copy_rect(0, 0, 300, 0, 1, 1);
    EXPECT_EQ(px(300, 0), 0x8011);
}

TEST_F(SwTest, CopyWrapsAtTheVramEdges)
{
    set_px(1023, 511, 0x1234);
    set_px(0, 511, 0x2345);
    set_px(1023, 0, 0x3456);
    // The 2 by 2 source wraps both ways and takes in all four corners of VRAM, beginning at the
    // bottom right.
    gr_copy_rect(1023, 511, 10, 10, 2, 2);
    EXPECT_EQ(px(10, 10), 0x1234);
    EXPECT_EQ(px(11, 10), 0x2345);
    EXPECT_EQ(px(10, 11), 0x3456);
    gr_copy_rect(10, 10, 1023, 100, 2, 1);
    EXPECT_EQ(px(1023, 100), 0x1234);
    EXPECT_EQ(px(0, 100), 0x2345);
}

TEST_F(SwTest, CopyMovesTheInternalResolutionPicture)
{
    gr_set_scale(2);
    // a precise triangle gives the surface detail VRAM does not have
    gr_set_precise_triangle(1, 0x8000, 0x8000, 0x48000, 0x8000, 0x8000, 0x48000);
    gr_draw_flat_triangle(0, 0, 4, 0, 0, 4, 0x7FFF);
    const std::vector<uint32_t> source = hires(0, 0, 8, 8);
    // The copy has to move the surface's own pixels. Expanding the copied VRAM pixels into flat
    // blocks would lose the triangle's finer edge and fail the comparison.
    gr_copy_rect(0, 0, 100, 200, 8, 8);
    EXPECT_EQ(hires(100, 200, 8, 8), source);
    // masked pixels keep their block
    gr_fill_rect(300, 200, 8, 8, 0x8000);
    // The fill left black pixels with bit 15 set, so the check now refuses all 64 of them, and
    // white from the source triangle must not reach the surface either.
    gr_set_mask_bits(0, 1);
    gr_copy_rect(0, 0, 300, 200, 8, 8);
    for (uint32_t p : hires(300, 200, 8, 8))
        ASSERT_EQ(p, 0xFF000000u);
}

// ---- Single pixels and transfers ----
TEST_F(SwTest, SinglePixelsIgnoreTheMaskAndWrap)
{
    gr_set_mask_bits(1, 1);
    set_px(3, 3, 0x8000);
    gr_vram_write(3, 3, 0x0001);
    EXPECT_EQ(px(3, 3), 0x0001);
    // Coordinates wrap by the VRAM size: 1029 becomes column 5 and -1 row 511. The read below
    // reaches the same pixel from -1019 and 1023.
    gr_vram_write(1024 + 5, -1, 0x0002);
    EXPECT_EQ(px(5, 511), 0x0002);
    EXPECT_EQ(gr_vram_read(-1019, 1023), 0x0002);
    gr_set_scale(2);
    gr_vram_write(7, 7, 0x001F);
    for (uint32_t p : hires(7, 7, 1, 1))
        EXPECT_EQ(p, 0xFFFF0000u);
}

TEST_F(SwTest, TransfersKeepBit15AndIgnoreTheMaskBits)
{
    gr_set_mask_bits(1, 1);
    set_px(1, 0, 0x8000);
    const uint16_t in[4] = {0x8001, 0x0002, 0x0003, 0x8004};
    gr_vram_transfer_in(0, 0, 2, 2, in);
    EXPECT_EQ(px(0, 0), 0x8001);
    EXPECT_EQ(px(1, 0), 0x0002);
    EXPECT_EQ(px(1, 1), 0x8004);
    uint16_t out[4] = {};
    gr_vram_transfer_out(0, 0, 2, 2, out);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(out[i], in[i]);
    // An empty size or a null buffer makes the transfer do nothing, in either direction.
    gr_vram_transfer_in(0, 0, 0, 2, in); // nothing
    gr_vram_transfer_in(0, 0, 2, 2, nullptr);
    gr_vram_transfer_out(0, 0, 2, 2, nullptr);
    EXPECT_EQ(px(0, 0), 0x8001);
}

TEST_F(SwTest, WrappingTransfersReachTheInternalResolutionSurface)
{
    gr_set_scale(2);
    const uint16_t in[4] = {0x001F, 0x03E0, 0x7C00, 0x7FFF};
    gr_vram_transfer_in(1023, 511, 2, 2, in);
    EXPECT_EQ(px(1023, 511), 0x001F);
    EXPECT_EQ(px(0, 511), 0x03E0);
    EXPECT_EQ(px(1023, 0), 0x7C00);
    EXPECT_EQ(px(0, 0), 0x7FFF);
    // The four checks read a different pixel of each 2 by 2 block, so between them they cover all
    // four positions in a block.
    EXPECT_EQ(hires(1023, 511, 1, 1)[3], 0xFFFF0000u);
    EXPECT_EQ(hires(0, 511, 1, 1)[0], 0xFF00FF00u);
    EXPECT_EQ(hires(1023, 0, 1, 1)[1], 0xFF0000FFu);
    EXPECT_EQ(hires(0, 0, 1, 1)[2], 0xFFFFFFFFu);
    // a plain rectangle too
    gr_vram_transfer_in(10, 10, 2, 2, in);
    EXPECT_EQ(hires(11, 11, 1, 1)[0], 0xFFFFFFFFu);
    std::vector<uint16_t> whole(1024 * 512);
    gr_vram_transfer_out(0, 0, 1024, 512, whole.data());
    EXPECT_EQ(whole[11 * 1024 + 11], 0x7FFF);
}

// ---- Rebinding ----
TEST_F(SwTest, RebindingDrawsIntoAnotherCopy)
{
    std::vector<uint16_t> other(1024 * 512, 0);
    sw_renderer_rebind_vram(other.data());
    gr_draw_flat_rect(0, 0, 4, 4, 0x7FFF);
    EXPECT_EQ(other[0], 0x7FFF);
    EXPECT_EQ(gr_vram_read(0, 0), 0x7FFF);
    EXPECT_EQ(px(0, 0), 0);
    // The other buffer is freed when the test returns, so the renderer must be bound back to the
    // fixture's VRAM before that.
    sw_renderer_rebind_vram(vram);
    EXPECT_EQ(gr_vram_read(0, 0), 0);
}

// ---- Dirty rows ----
TEST_F(SwTest, VramOperationsMarkTheirRows)
{
    gpu_vram_dirty_set_tracking(1);
    gpu_vram_dirty_clear();
    gr_fill_rect(0, 510, 4, 3, 0x1111); // rows 510, 511, 0
    EXPECT_EQ(gpu_vram_dirty_row_count(), 3u);
    // Bit n of the first mask word stands for row n, so the wrapped row 0 is bit 0. Rows 510 and
    // 511 fall in a later word and show in the count.
    EXPECT_EQ(gpu_vram_dirty_mask()[0], 1ull);
    gpu_vram_dirty_clear();
    gr_copy_rect(0, 0, 0, 20, 4, 2);
    // A copy marks the destination rows 20 and 21; the source rows 0 and 1 were just read and stay
    // clear.
    EXPECT_EQ(gpu_vram_dirty_mask()[0], 3ull << 20);
    gpu_vram_dirty_clear();
    gr_vram_write(0, 100, 1);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 1u);
    gpu_vram_dirty_clear();
    const uint16_t in[2] = {1, 2};
    gr_vram_transfer_in(1023, 200, 2, 1, in);
    // The transfer wraps from column 1023 to column 0 but stays on row 200, which counts once.
    EXPECT_EQ(gpu_vram_dirty_row_count(), 1u);
    gpu_vram_dirty_clear();
    gr_draw_line(0, 300, 0, 302, 0x7FFF);
    gr_draw_flat_rect(0, 400, 2, 2, 0x7FFF);
    // With no clear between the two draws, their rows add up: 300 to 302 from the line and 400 to
    // 401 from the rectangle.
    EXPECT_EQ(gpu_vram_dirty_row_count(), 5u);
}

} // namespace
