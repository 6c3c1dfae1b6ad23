// GP1 commands and the GPUSTAT word they produce, the GPU information
// replies, resets, the frame-buffer list and the commands the console
// ignores.
#include "gpu_test_support.h"

#include "core/bus/psx_memory.h"

using gpu_test::GpuTest;
using gpu_test::RecordingGpuTest;

namespace {

// Display off, not interlaced (the field bit 13 reads 1), ready for commands
// and DMA blocks.
constexpr uint32_t kResetStat = 0x14802000u;
constexpr uint32_t kField = 1u << 13;

uint32_t gp1_word(uint32_t command, uint32_t parameter)
{
    return command << 24 | parameter;
}

TEST_F(GpuTest, StatusAfterPowerOnAndReset)
{
    EXPECT_EQ(stat(), kResetStat);
    gp1(gp1_word(0x08, 0xFF));
    gp1(gp1_word(0x04, 2));
    gp1(gp1_word(0x03, 0));
    gp0({0xE1000FFF, 0xE6000003, 0x1F000000});
    EXPECT_NE(stat(), kResetStat);
    gp1(gp1_word(0x00, 0));
    EXPECT_EQ(stat(), kResetStat);
}

TEST_F(GpuTest, StatusBitsFollowEachGp1Command)
{
    struct Case {
        uint32_t word;
        uint32_t status;
    };
    const Case cases[] = {
        {gp1_word(0x03, 0), 0x14002000u},         // display on
        {gp1_word(0x03, 1), kResetStat},          // display off
        {gp1_word(0x03, 0xFFFFFE), 0x14002000u},  // only bit 0 counts
        {gp1_word(0x43, 0), 0x14002000u},         // commands repeat every 0x40
        {gp1_word(0x04, 0), kResetStat},
        {gp1_word(0x04, 1), kResetStat | 1u << 25 | 1u << 29},
        {gp1_word(0x04, 2), kResetStat | 1u << 25 | 2u << 29},
        {gp1_word(0x04, 3), kResetStat | 3u << 29}, // bit 25 follows bit 27: no download running
        {gp1_word(0x04, 0xFC), kResetStat},
        {gp1_word(0x05, 0x7FFFF), kResetStat},    // display area: no status bits
        {gp1_word(0x06, 0xFFFFFF), kResetStat},
        {gp1_word(0x07, 0xFFFFF), kResetStat},
        {gp1_word(0x08, 0x01), kResetStat | 1u << 17},
        {gp1_word(0x08, 0x02), kResetStat | 1u << 18},
        {gp1_word(0x08, 0x03), kResetStat | 3u << 17},
        {gp1_word(0x08, 0x04), kResetStat | 1u << 19},
        {gp1_word(0x08, 0x08), kResetStat | 1u << 20},
        {gp1_word(0x08, 0x10), kResetStat | 1u << 21},
        {gp1_word(0x08, 0x20), (kResetStat & ~kField) | 1u << 22}, // interlaced: field 0 until a vblank
        {gp1_word(0x08, 0x40), kResetStat | 1u << 16}, // the 368-pixel bit lands on 16
        {gp1_word(0x08, 0x80), kResetStat | 1u << 14}, // the reverse bit lands on 14
        {gp1_word(0x08, 0xFF), 0x14FF4000u},
        {gp1_word(0x08, 0xFFFF00), kResetStat},   // bits above 7 are unused
        {gp1_word(0x02, 0), kResetStat},
    };
    for (const Case &c : cases) {
        gp1(gp1_word(0x00, 0));
        gp1(c.word);
        EXPECT_EQ(stat(), c.status) << std::hex << c.word;
    }
}

TEST_F(GpuTest, DrawModeBitsComeFromGp0)
{
    struct Case {
        uint32_t word;
        uint32_t bits;
    };
    const Case cases[] = {
        {0xE100000F, 0x0000000Fu}, // page X
        {0xE1000010, 0x00000010u}, // page Y
        {0xE1000060, 0x00000060u}, // blend mode
        {0xE1000180, 0x00000180u}, // colour depth
        {0xE1000200, 0x00000200u}, // dither
        {0xE1000400, 0x00000400u}, // drawing to the display area
        {0xE1000800, 0x00000000u}, // texture disable: not allowed by GP1 0x09
        {0xE1FFF000, 0x00000000u}, // bits 12-23 are ignored
        {0xE6000001, 0x00000800u}, // set mask
        {0xE6000002, 0x00001000u}, // check mask
    };
    for (const Case &c : cases) {
        gp1(gp1_word(0x00, 0));
        gp0({c.word});
        EXPECT_EQ(stat(), kResetStat | c.bits) << std::hex << c.word;
    }
}

// GPUSTAT bit 15 follows bit 11 of GP0 E1 and of a textured polygon's page
// attribute only while GP1 0x09 allows texture disable; otherwise it reads 0.
TEST_F(GpuTest, TextureDisableNeedsGp1NineToReachStatusBit15)
{
    constexpr uint32_t kTexturedTriangle = 0x24808080u;
    auto textured_triangle = [](uint32_t page) {
        gp0({kTexturedTriangle, 0x00000000u, 0x00000000u, 0x00000010u, page << 16, 0x00100000u, 0x00000000u});
    };
    struct Case {
        const char *what;
        uint32_t allow;    // GP1 0x09 parameter
        uint32_t e1;       // GP0 E1 word, 0 for none
        int64_t polygon;   // page attribute of a textured triangle, -1 for none
        uint32_t low_bits; // GPUSTAT bits 0-15 but the field bit (progressive: 1)
    };
    const Case cases[] = {
        {"E1 all ones, not allowed", 0, 0xE1FFFFFFu, -1, 0x07FFu},
        {"E1 all ones, allowed", 1, 0xE1FFFFFFu, -1, 0x87FFu},
        {"only bit 0 allows", 0xFFFFFEu, 0xE1FFFFFFu, -1, 0x07FFu},
        {"polygon page with bit 11, allowed", 1, 0, 0x09FF, 0x81FFu},
        {"polygon page with bit 11, not allowed", 0, 0, 0x09FF, 0x01FFu},
        {"polygon page without bit 11 clears it", 1, 0xE1000800u, 0x01FF, 0x01FFu},
        {"polygon leaves it 0 while not allowed", 0, 0xE1000800u, 0x0800, 0x0000u},
    };
    for (const Case &c : cases) {
        gp1(gp1_word(0x00, 0));
        gp1(gp1_word(0x09, c.allow));
        if (c.e1)
            gp0({c.e1});
        if (c.polygon >= 0)
            textured_triangle(static_cast<uint32_t>(c.polygon));
        EXPECT_EQ(stat() & 0xFFFFu, c.low_bits | kField) << c.what;
    }
}

TEST_F(GpuTest, ResetWithdrawsTheTextureDisablePermission)
{
    gp1(gp1_word(0x09, 1));
    gp1(gp1_word(0x00, 0));
    gp0({0xE1000800u});
    EXPECT_EQ(stat() & 0x8000u, 0u);
    gp1(gp1_word(0x09, 1));
    gp0({0xE1000800u});
    EXPECT_EQ(stat() & 0x8000u, 0x8000u);
    gp1(gp1_word(0x09, 0)); // taking it back leaves the bit until the next E1
    EXPECT_EQ(stat() & 0x8000u, 0x8000u);
    gp0({0xE1000800u});
    EXPECT_EQ(stat() & 0x8000u, 0u);
}

TEST_F(GpuTest, DmaRequestBitForDirectionThreeFollowsTheDownload)
{
    gp1(gp1_word(0x04, 3));
    EXPECT_EQ(stat() & (1u << 25), 0u);
    constexpr uint32_t kRequestAndReady = 1u << 25 | 1u << 27;
    gp0({0xC0000000, 0, 0x00010002});
    EXPECT_EQ(stat() & kRequestAndReady, kRequestAndReady);
    gpu_read_gpuread();
    EXPECT_EQ(stat() & kRequestAndReady, 0u);
}

// While the display is interlaced bit 13 shows the field, which the vblank
// turns; progressive, it reads 1 as on the console.
TEST_F(GpuTest, InterlaceFieldFollowsTheVblankWhileInterlacedAndReadsOneOtherwise)
{
    EXPECT_EQ(stat() & kField, kField) << "after power-on";
    gp1(gp1_word(0x08, 0x20));
    gpu_vblank_tick(); // lcf 1: field 0
    EXPECT_EQ(stat() & (kField | 1u << 31), 1u << 31);
    gpu_vblank_tick(); // lcf 0: field 1
    EXPECT_EQ(stat() & (kField | 1u << 31), kField);
    gpu_vblank_tick();
    gp1(gp1_word(0x08, 0x00)); // progressive
    EXPECT_EQ(stat() & kField, kField);
    gpu_vblank_tick();
    EXPECT_EQ(stat() & kField, kField);
    gp1(gp1_word(0x08, 0x20)); // interlaced again: the field was left at 0
    EXPECT_EQ(stat() & kField, 0u);
}

TEST_F(GpuTest, ResetKeepsVramAndSelectsNtsc)
{
    set_px(5, 5, 0x1234);
    gpu_set_power_on_video_mode(1);
    EXPECT_EQ(g_psx_vblank_cycles, 677376u);
    gp1(gp1_word(0x00, 0));
    EXPECT_EQ(px(5, 5), 0x1234);
    EXPECT_EQ(g_gpu.video_mode, 0);
    EXPECT_EQ(g_psx_vblank_cycles, 564480u);
    EXPECT_EQ(g_gpu.display_disabled, 1);
    EXPECT_EQ(g_gpu.h_display_x1, 512);
    EXPECT_EQ(g_gpu.h_display_x2, 3072);
    EXPECT_EQ(g_gpu.v_display_y1, 16);
    EXPECT_EQ(g_gpu.v_display_y2, 256);
    gpu_init(); // power-on: VRAM cleared, the power-on standard again
    EXPECT_EQ(px(5, 5), 0);
    EXPECT_EQ(g_gpu.video_mode, 1);
    EXPECT_EQ(g_psx_vblank_cycles, 677376u);
}

TEST_F(GpuTest, ResetKeepsTheStatisticsAndPowerOnClearsThem)
{
    gp1(gp1_word(0x05, 320));
    gp0({0x00000000u, 0xE1000000u});
    gp1(gp1_word(0x00, 0));
    EXPECT_EQ(g_gpu_stats.gp0_write_count, 2u);
    EXPECT_EQ(g_gpu_stats.ws_fb_n, 1);
    gpu_init();
    EXPECT_EQ(g_gpu_stats.gp0_write_count, 0u);
    EXPECT_EQ(g_gpu_stats.gp0_opcode_count[0xE1], 0u);
    EXPECT_EQ(g_gpu_stats.ws_fb_n, 0);
    EXPECT_EQ(g_gpu_stats.c0_capture_slot, -1);
    EXPECT_EQ(g_gpu_stats.split_recent_left_age, kGpuSplitAgeNever);
    EXPECT_EQ(g_gpu_stats.doff_min_this, kGpuDrawOffsetMinNone);
}

TEST_F(GpuTest, DisplayModeSelectsTheVideoTiming)
{
    gp1(gp1_word(0x08, 0x08));
    EXPECT_EQ(g_psx_vblank_cycles, 677376u);
    gp1(gp1_word(0x08, 0x00));
    EXPECT_EQ(g_psx_vblank_cycles, 564480u);
}

TEST_F(GpuTest, DisplayRegistersTakeTheirFields)
{
    gp1(gp1_word(0x05, 0x3FF | 0x1FF << 10));
    EXPECT_EQ(g_gpu.display_area_x, 1023);
    EXPECT_EQ(g_gpu.display_area_y, 511);
    gp1(gp1_word(0x06, 0xABC | 0x123 << 12));
    EXPECT_EQ(g_gpu.h_display_x1, 0xABC);
    EXPECT_EQ(g_gpu.h_display_x2, 0x123);
    gp1(gp1_word(0x07, 0x3FF | 0x2AA << 10));
    EXPECT_EQ(g_gpu.v_display_y1, 0x3FF);
    EXPECT_EQ(g_gpu.v_display_y2, 0x2AA);
}

// ---- GPU information ----
TEST_F(GpuTest, InfoRequestsAnswerThroughGpuread)
{
    gp0({0xE20ABCDE, 0xE3000000 | 32u << 10 | 16u, 0xE4000000 | 239u << 10 | 319u});
    gp0({0xE5000000 | (0x7FEu << 11) | 0x7FFu}); // offset (-1, -2)
    struct Case {
        uint32_t word;
        uint32_t reply;
    };
    const Case cases[] = {
        {0x10000002, 0x0ABCDEu},
        {0x10000003, 32u << 10 | 16u},
        {0x10000004, 239u << 10 | 319u},
        {0x10000005, 0x3FF7FFu},
        {0x10000007, 2u},
        {0x10000008, 0u},
        {0x1F000007, 2u},       // every command 0x10-0x1F is an info request
        {0x10FFFFF7, 2u},       // only bits 0-3 select
    };
    for (const Case &c : cases) {
        g_gpu.gpuread_latch = 0xDEADBEEF;
        gp1(c.word);
        EXPECT_EQ(gpu_read_gpuread(), c.reply) << std::hex << c.word;
    }
}

TEST_F(GpuTest, UnusedInfoSelectorsKeepTheLatch)
{
    for (uint32_t selector : {0u, 1u, 6u, 9u, 10u, 11u, 12u, 13u, 14u, 15u}) {
        gp1(0x10000007);
        gp1(0x10000000 | selector);
        EXPECT_EQ(gpu_read_gpuread(), 2u) << selector;
    }
}

// ---- Undefined commands ----
TEST_F(GpuTest, UndefinedCommandsAreCountedNoOperations)
{
    gp1(gp1_word(0x03, 0));
    const uint32_t before = stat();
    const uint64_t ignored = g_gpu_stats.gp1_ignored_count;
    uint32_t n = 0;
    for (uint32_t command = 0x0A; command <= 0x0F; ++command, ++n)
        gp1(gp1_word(command, 0xFFFFFF));
    for (uint32_t command = 0x20; command <= 0x3F; ++command, ++n)
        gp1(gp1_word(command, 0xFFFFFF));
    gp1(gp1_word(0xCA, 0)); // 0x0A again through the upper bits
    ++n;
    EXPECT_EQ(g_gpu_stats.gp1_ignored_count - ignored, n);
    EXPECT_EQ(stat(), before);
    EXPECT_EQ(gpu_read_gpuread(), 0u);
}

// ---- Frame-buffer list ----
TEST_F(GpuTest, FrameBufferListKeepsTheLastFourDistinctOrigins)
{
    for (uint32_t x : {0u, 320u, 0u, 640u, 64u, 128u, 320u}) // 0 and 320 repeat while held
        gp1(gp1_word(0x05, x));
    ASSERT_EQ(g_gpu_stats.ws_fb_n, 4);
    const uint32_t expected[4] = {320, 640, 64, 128};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(g_gpu_stats.ws_fb_base[i], expected[i]) << i;
    gp1(gp1_word(0x00, 0));
    EXPECT_EQ(g_gpu_stats.ws_fb_n, 4); // a reset keeps the list
}

// ---- The 24-bit present hold ----
TEST_F(GpuTest, VerticalRangeChangeOfA24BitDisplayHoldsThePresent)
{
    gp1(gp1_word(0x08, 0x10));
    gp1(gp1_word(0x07, 16 | 256 << 10));
    EXPECT_EQ(g_gpu.d24_prev_disp_h, 240u);
    g_gpu.d24_upload_x1 = 640;
    gp1(gp1_word(0x07, 16 | 16 << 10)); // empty range: stored, height remembered
    EXPECT_EQ(g_gpu.v_display_y2, 16);
    EXPECT_EQ(g_gpu.d24_prev_disp_h, 240u);
    EXPECT_EQ(g_gpu.d24_present_hold, 3);
    EXPECT_EQ(g_gpu.d24_upload_x1, 0u);
    g_gpu.d24_present_hold = 0;
    g_gpu.d24_upload_x1 = 640;
    gp1(gp1_word(0x07, 16 | 256 << 10)); // same height again: no hold
    EXPECT_EQ(g_gpu.d24_present_hold, 0);
    EXPECT_EQ(g_gpu.d24_upload_x1, 640u);
    gp1(gp1_word(0x08, 0x00)); // leaving 24-bit restarts the upload span
    EXPECT_EQ(g_gpu.d24_upload_x1, 0u);
}

TEST_F(GpuTest, Wide24BitUploadsWidenThePresentedSpan)
{
    gp1(gp1_word(0x08, 0x10));
    gp0({0xA0000000, 100, 0x00010100}); // 256 x 1 at x 100
    for (int i = 0; i < 128; ++i)
        gp0({0});
    EXPECT_EQ(g_gpu.d24_upload_x1, 356u);
    gp0({0xA0000000, 900, 0x00010100}); // reaches past the edge
    for (int i = 0; i < 128; ++i)
        gp0({0});
    EXPECT_EQ(g_gpu.d24_upload_x1, 1024u);
    g_gpu.d24_upload_x1 = 0;
    gp0({0xA0000000, 0, 0x000100FF}); // narrower than 256: no change
    for (int i = 0; i < 128; ++i)
        gp0({0});
    EXPECT_EQ(g_gpu.d24_upload_x1, 0u);
}

TEST_F(RecordingGpuTest, ResetHandsVramToTheBackendAndSwitchesDitherOff)
{
    gp1(gp1_word(0x00, 0));
    EXPECT_EQ(take(), (std::vector<std::string>{"init", "set_dither(0)"}));
    EXPECT_EQ(gpu_test::recorder_vram(), vram);
}

TEST_F(RecordingGpuTest, DisplayOffLeavesWideMarginsAloneWhileWidescreenIsOff)
{
    gp1(gp1_word(0x05, 0));
    gp1(gp1_word(0x03, 0));
    gp1(gp1_word(0x03, 1));
    EXPECT_TRUE(take().empty());
}

} // namespace
