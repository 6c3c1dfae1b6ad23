// VRAM transfers through the ports: CPU-to-VRAM words into VRAM (odd sizes,
// wrap, mask bits, dirty rows, cancellation) and VRAM-to-CPU pixels out of
// GPUREAD (packing, odd widths, wrap, the latch afterwards).
#include "gpu_test_support.h"

#include <cstring>

using gpu_test::GpuTest;
using gpu_test::RecordingGpuTest;

namespace {

using Ops = std::vector<std::string>;

// Packs a header word with y in the high half and x in the low half. Sizes use the same form, so
// pos(4, 2) is also 4 wide and 2 high. Both values must be between 0 and 65535, or they spill into
// each other.
uint32_t pos(int x, int y)
{
    return static_cast<uint32_t>(y) << 16 | static_cast<uint32_t>(x);
}

// Two pixels in one transfer word. The low half is the earlier pixel, so pair(1, 2) stores 1 and
// then 2 to its right.
uint32_t pair(uint16_t low, uint16_t high)
{
    return static_cast<uint32_t>(high) << 16 | low;
}

// ---- CPU to VRAM ----
TEST_F(RecordingGpuTest, UploadStoresPixelsAndCommitsToTheBackendOnce)
{
    // 4 x 2 is 8 pixels, so 4 data words follow the three header words.
    gp0({0xA0000000, pos(10, 20), pos(4, 2)});
    EXPECT_EQ(g_gpu.gp0_state, GP0_CPU_TO_VRAM);
    EXPECT_EQ(g_gpu.vram_write_remaining, 4);
    // The backend hears of the upload as soon as the header is complete, before any pixel arrives.
    EXPECT_EQ(take(), (Ops{"vram_upload_open(1)"}));
    gp0({pair(1, 2), pair(3, 4), pair(5, 6)});
    EXPECT_EQ(g_gpu.gp0_state, GP0_CPU_TO_VRAM);
    EXPECT_EQ(g_gpu.vram_write_remaining, 1);
    // Data words cause no backend calls of their own; the rectangle is handed over once, at the
    // end.
    EXPECT_TRUE(take().empty());
    gp0({pair(7, 8)});
    EXPECT_EQ(g_gpu.gp0_state, GP0_IDLE);
    EXPECT_EQ(g_gpu.vram_write_remaining, 0);
    // The pixels are handed over before the upload is closed.
    EXPECT_EQ(take(), (Ops{"vram_transfer_in(10,20,4,2,0001)", "vram_upload_open(0)"}));
    const uint16_t expected[2][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 4; ++col)
            EXPECT_EQ(px(10 + col, 20 + row), expected[row][col]) << col << "," << row;
}

TEST_F(GpuTest, OddPixelCountDropsTheLastHighHalf)
{
    struct Case {
        int w, h, words;
    };
    // The word count is the pixel count halved and rounded up: 3 x 3 is 9 pixels, so 5 words.
    const Case cases[] = {{3, 1, 2}, {1, 1, 1}, {3, 3, 5}, {5, 1, 3}};
    for (const Case &c : cases) {
        // The checks for stray pixels expect zero, so nothing may remain from the previous case.
        std::memset(vram, 0, sizeof vram);
        gp0({0xA0000000, pos(0, 0), pos(c.w, c.h)});
        EXPECT_EQ(g_gpu.vram_write_remaining, c.words);
        for (int i = 0; i < c.words; ++i) {
            // Checked before each word, so an upload that ends too early is caught at the word
            // where it happens. Word i carries 2i + 1 and 2i + 2, which leaves the value k + 1 in
            // pixel k.
            EXPECT_EQ(g_gpu.gp0_state, GP0_CPU_TO_VRAM) << c.w << "x" << c.h << " word " << i;
            gp0({pair(static_cast<uint16_t>(2 * i + 1), static_cast<uint16_t>(2 * i + 2))});
        }
        EXPECT_EQ(g_gpu.gp0_state, GP0_IDLE);
        for (int k = 0; k < c.w * c.h; ++k)
            EXPECT_EQ(px(k % c.w, k / c.w), k + 1) << c.w << "x" << c.h;
        EXPECT_EQ(px(c.w, 0), 0) << "nothing beyond the row";
        // This is where the surplus half would land if it were stored: for 3 x 1 the second word
        // carries 3 and 4, and the 4 would go to the start of the next row.
        EXPECT_EQ(px(0, c.h), 0) << "nothing beyond the rectangle";
    }
}

TEST_F(GpuTest, UploadWrapsAtTheVramEdges)
{
    // Columns run 1022, 1023, 0, 1 and rows 511, 0. Passing the right edge stays on the same row,
    // so the third pixel is at (0, 511) and not in row 0.
    gp0({0xA0000000, pos(1022, 511), pos(4, 2), pair(1, 2), pair(3, 4), pair(5, 6), pair(7, 8)});
    EXPECT_EQ(px(1022, 511), 1);
    EXPECT_EQ(px(1023, 511), 2);
    EXPECT_EQ(px(0, 511), 3);
    EXPECT_EQ(px(1, 511), 4);
    EXPECT_EQ(px(1022, 0), 5);
    EXPECT_EQ(px(1, 0), 8);
    EXPECT_EQ(g_gpu.gp0_state, GP0_IDLE);
}

TEST_F(GpuTest, HeaderFieldsAreMaskedAndZeroSizesAreWholeAxes)
{
    // Opcode 0xBF starts an upload just as 0xA0 does. The position keeps 10 bits of x and 9 of y,
    // and a size of zero stands for 1024 or 512. That makes 524288 pixels, or 262144 words.
    gp0({0xBFFFFFFF, 0xFFFFFFFF, 0x00000000});
    EXPECT_EQ(g_gpu.vram_write_x, 1023);
    EXPECT_EQ(g_gpu.vram_write_y, 511);
    EXPECT_EQ(g_gpu.vram_write_w, 1024);
    EXPECT_EQ(g_gpu.vram_write_h, 512);
    EXPECT_EQ(g_gpu.vram_write_remaining, 262144);
    // Cancels the pending upload; otherwise the next words would be taken as its pixels.
    gp1(0x01000000);
    gp0({0xA0000000, 0, 0x02000400}); // 0x400 and 0x200 mask to 0
    EXPECT_EQ(g_gpu.vram_write_w, 1024);
    EXPECT_EQ(g_gpu.vram_write_h, 512);
}

TEST_F(GpuTest, WholeVramUploadTakesAllItsWords)
{
    gp0({0xA0000000, 0, 0});
    // One word short of the whole, to show that the port is still receiving just before the last
    // word.
    for (int i = 0; i < 262143; ++i)
        gpu_write_gp0(0x7FFF7FFF);
    EXPECT_EQ(g_gpu.gp0_state, GP0_CPU_TO_VRAM);
    // A value of its own, so that the bottom right pixel proves where the last word went.
    gpu_write_gp0(0x00010001);
    EXPECT_EQ(g_gpu.gp0_state, GP0_IDLE);
    EXPECT_EQ(px(0, 0), 0x7FFF);
    EXPECT_EQ(px(1023, 511), 0x0001);
}

TEST_F(GpuTest, MaskBitsApplyToUploadedPixels)
{
    // Bit 15 is the mask bit. With checking on, a stored pixel that has it cannot be overwritten.
    set_px(1, 0, 0x8123); // masked pixel in the way
    gp0({0xE6000002});    // check only
    gp0({0xA0000000, pos(0, 0), pos(3, 1), pair(0x0011, 0x0022), pair(0x0033, 0x0044)});
    EXPECT_EQ(px(0, 0), 0x0011);
    EXPECT_EQ(px(1, 0), 0x8123); // left alone, but the transfer moved past it
    EXPECT_EQ(px(2, 0), 0x0033);
    // Bit 0 of the command sets the mask bit on stored pixels, so 0x0055 becomes 0x8055; bit 1
    // turns on the check.
    gp0({0xE6000001}); // set only
    gp0({0xA0000000, pos(0, 0), pos(2, 1), pair(0x0055, 0x0066)});
    EXPECT_EQ(px(0, 0), 0x8055);
    EXPECT_EQ(px(1, 0), 0x8066); // no check: the masked pixel is overwritten
    gp0({0xE6000003}); // both
    // Both targets got bit 15 from the upload before, so the check now rejects both.
    gp0({0xA0000000, pos(0, 0), pos(2, 1), pair(0x0077, 0x0088)});
    EXPECT_EQ(px(0, 0), 0x8055);
    EXPECT_EQ(px(1, 0), 0x8066);
}

TEST_F(GpuTest, UploadMarksTheRowsItStores)
{
    gpu_vram_dirty_set_tracking(1);
    // Without this clear every row counts as dirty and the exact count below could not be tested.
    gpu_vram_dirty_clear();
    // 8 x 3 is 24 pixels, sent as the 12 words below. The rows are 510, 511 and, after the wrap,
    // 0.
    gp0({0xA0000000, pos(1020, 510), pos(8, 3)});
    for (int i = 0; i < 12; ++i)
        gp0({0});
    EXPECT_EQ(g_gpu.gp0_state, GP0_IDLE);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 3u);
    const uint64_t *mask = gpu_vram_dirty_mask();
    EXPECT_EQ(mask[0], 1ull);
    // Word 7 covers rows 448 to 511, so rows 510 and 511 are its bits 62 and 63.
    EXPECT_EQ(mask[7], 3ull << 62);
}

TEST_F(RecordingGpuTest, CommandBufferResetCancelsAnUpload)
{
    // A 4 x 4 upload needs 8 words; only one is sent before the reset.
    gp0({0xA0000000, pos(0, 0), pos(4, 4), pair(9, 9)});
    gp1(0x01000000);
    EXPECT_EQ(g_gpu.gp0_state, GP0_IDLE);
    EXPECT_EQ(g_gpu.vram_write_remaining, 0);
    EXPECT_EQ(px(0, 0), 9); // what arrived stays
    gp0({0xE6000001});      // the next word is a command again
    // The cancelled upload is closed without a vram_transfer_in, so the backend is not handed the
    // pixels that did reach VRAM.
    EXPECT_EQ(take(), (Ops{"vram_upload_open(1)", "vram_upload_open(0)", "set_mask_bits(1,0)"}));
    gp1(0x01000000); // nothing open: nothing to close
    EXPECT_TRUE(take().empty());
}

TEST_F(RecordingGpuTest, ResetClosesAnOpenUpload)
{
    gp0({0xA0000000, pos(0, 0), pos(4, 4)});
    // Removes the opening call, so the first call left is the first one of the reset.
    take();
    gp1(0x00000000);
    const Ops ops = take();
    // Stops the test here if nothing was recorded, because front() on an empty vector is
    // undefined.
    ASSERT_FALSE(ops.empty());
    EXPECT_EQ(ops.front(), "vram_upload_open(0)");
    EXPECT_EQ(g_gpu.gp0_state, GP0_IDLE);
}

// ---- VRAM to CPU ----
TEST_F(GpuTest, DownloadPacksTwoPixelsPerWordAcrossRows)
{
    const uint16_t pixels[2][3] = {{0x0101, 0x0202, 0x0303}, {0x0404, 0x0505, 0x0606}};
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 3; ++col)
            set_px(100 + col, 50 + row, pixels[row][col]);
    gp0({0xC0000000, pos(100, 50), pos(3, 2)});
    // Bit 27 of the status word says that pixels are ready to be read. It is set while the
    // download runs and falls with its last word.
    EXPECT_EQ(stat() & (1u << 27), 1u << 27);
    EXPECT_EQ(gpu_read_gpuread(), 0x02020101u);
    EXPECT_EQ(gpu_read_gpuread(), 0x04040303u); // the high half starts the next row
    EXPECT_EQ(gpu_read_gpuread(), 0x06060505u);
    EXPECT_EQ(stat() & (1u << 27), 0u);
    EXPECT_EQ(gpu_read_gpuread(), 0x06060505u); // the latch repeats
}

TEST_F(GpuTest, DownloadOfAnOddCountEndsWithAZeroHighHalf)
{
    struct Case {
        int w, h;
    };
    for (const Case c : {Case{3, 1}, Case{1, 1}, Case{5, 3}}) {
        // Pixel k holds 0x100 + k, so a skipped or repeated pixel changes the words read.
        for (int k = 0; k < c.w * c.h; ++k)
            set_px(k % c.w, 7 + k / c.w, static_cast<uint16_t>(0x100 + k));
        gp0({0xC0000000, pos(0, 7), pos(c.w, c.h)});
        const int n = c.w * c.h;
        for (int k = 0; k < n; k += 2) {
            // The last word of an odd count has no second pixel: for 3 x 1 the words are
            // 0x01010100 and 0x00000102.
            const uint32_t high = k + 1 < n ? 0x100u + k + 1 : 0;
            EXPECT_EQ(gpu_read_gpuread(), high << 16 | (0x100u + k)) << c.w << "x" << c.h << " pixel " << k;
        }
        EXPECT_EQ(g_gpu.vram_read_active, 0);
    }
}

TEST_F(GpuTest, DownloadWrapsAtTheVramEdges)
{
    set_px(1023, 511, 0x1111);
    set_px(0, 511, 0x2222);
    set_px(1023, 0, 0x3333);
    set_px(0, 0, 0x4444);
    // Starts on the last pixel of VRAM, so x wraps within each row and y wraps between them.
    gp0({0xC0000000, pos(1023, 511), pos(2, 2)});
    EXPECT_EQ(gpu_read_gpuread(), 0x22221111u);
    EXPECT_EQ(gpu_read_gpuread(), 0x44443333u);
    EXPECT_EQ(g_gpu.vram_read_active, 0);
}

TEST_F(GpuTest, DownloadOfSizeZeroIsTheWholeVram)
{
    gp0({0xC0000000, 0, 0});
    EXPECT_EQ(g_gpu.vram_read_w, 1024);
    EXPECT_EQ(g_gpu.vram_read_h, 512);
    // All but one of the 262144 words, to show that the download stays active up to the last.
    for (int i = 0; i < 262143; ++i)
        gpu_read_gpuread();
    EXPECT_EQ(g_gpu.vram_read_active, 1);
    gpu_read_gpuread();
    EXPECT_EQ(g_gpu.vram_read_active, 0);
}

TEST_F(GpuTest, DownloadGoesOnThroughInfoRequestsAndCommandBufferResets)
{
    set_px(0, 0, 0xAAAA);
    set_px(1, 0, 0xBBBB);
    set_px(2, 0, 0xCCCC);
    set_px(3, 0, 0xDDDD);
    gp0({0xC0000000, 0, pos(4, 1)});
    // An information request would normally set what GPUREAD returns, but the running download
    // goes first.
    gp1(0x10000007);
    EXPECT_EQ(gpu_read_gpuread(), 0xBBBBAAAAu);
    // The reset that cancels an upload leaves a download running, so the last two pixels still
    // arrive.
    gp1(0x01000000);
    EXPECT_EQ(gpu_read_gpuread(), 0xDDDDCCCCu);
    EXPECT_EQ(g_gpu.vram_read_active, 0);
}

TEST_F(GpuTest, DownloadReadsWhatAnUploadStored)
{
    // Three pixels take two words. The 0xFFFF is the surplus half, and it must not turn up in the
    // second word read back.
    gp0({0xA0000000, pos(500, 300), pos(3, 1), pair(0x1234, 0x5678), pair(0x7ABC, 0xFFFF)});
    gp0({0xC0000000, pos(500, 300), pos(3, 1)});
    EXPECT_EQ(gpu_read_gpuread(), 0x56781234u);
    EXPECT_EQ(gpu_read_gpuread(), 0x00007ABCu);
}

} // namespace
