// The 24-bit upload policy: entering 24-bit display mode completes the CPU
// copy and pushes queued writes, movie frames are kept off the GPU while
// the mode lasts, and leaving it gives the GPU what the CPU copy holds.
#include "gl_vram_support.h"

#include "gpu/gpu_display.h"
#include "gpu/gpu_ports.h"
#include "render/gl_vram.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using gl_test::GlBackendTest;
using gl_test::gpu_words;
using gl_test::pattern_words;

// A 320-pixel display at (0, 0): 480 VRAM words wide, 240 lines.
void display_24bit(bool on)
{
    gpu_write_gp1(0x05000000);
    gpu_write_gp1(0x08000000u | (on ? 0x11u : 0x01u));
}

class GlDepth24Test : public GlBackendTest {
protected:
    void TearDown() override
    {
        display_24bit(false);
        GlBackendTest::TearDown();
    }
};

TEST_F(GlDepth24Test, DisplayIsTheOneTheCasesAssume)
{
    display_24bit(true);
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    EXPECT_EQ(d.width, 320);
    EXPECT_EQ(d.height, 240);
    EXPECT_EQ(d.depth24, 1);
}

// The CPU copy is completed and queued writes reach the GPU before uploads
// of the band start being skipped.
TEST_F(GlDepth24Test, EnteringReadsBackAndPushesQueuedWrites)
{
    glb_fill_rect(0, 0, 8, 8, 0x0155);
    glb_vram_write(900, 400, 0x4321);
    ASSERT_EQ(g_glc.up_nrects, 1);
    display_24bit(true);
    EXPECT_EQ(glb_vram_read(3, 3), 0x0155);
    EXPECT_EQ(g_glc.depth24_skip_up, 1);
    EXPECT_EQ(g_glc.up_nrects, 0);
    EXPECT_EQ(gpu_words()[400 * 1024 + 900], 0x4321);
}

TEST_F(GlDepth24Test, OnlyMovieFramesOverTheDisplayAreKeptOffTheGpu)
{
    struct Case {
        const char *name;
        int x, y, w, h;
        bool movie;
    } cases[] = {
        {"a whole frame", 0, 0, 480, 240, true},
        {"frame height, three quarters of the width", 0, 0, 360, 232, true},
        {"half the frame's area", 0, 100, 300, 192, true},
        {"no larger than 256 either way", 0, 0, 256, 256, false},
        {"a narrow strip", 0, 0, 16, 240, false},
        {"too small and too short", 0, 0, 300, 150, false},
        {"beside the display", 500, 0, 480, 240, false},
    };
    display_24bit(true);
    for (const Case &c : cases) {
        glb_vram_read(0, 0); // enters the mode
        g_glc.up_nrects = 0;
        const std::vector<uint16_t> block(static_cast<size_t>(c.w) * c.h, 0x2222);
        glb_vram_transfer_in(c.x, c.y, c.w, c.h, block.data());
        EXPECT_EQ(g_glc.up_nrects, c.movie ? 0 : 1) << c.name;
        EXPECT_EQ(vram_[c.y * 1024 + c.x], 0x2222) << c.name;
    }
}

TEST_F(GlDepth24Test, FullVramBlockIsUploadedAndRestartsTheBand)
{
    display_24bit(true);
    glb_vram_read(0, 0);
    gl_depth24_band_grow(600, 300, 700, 400);
    const std::vector<uint16_t> all = pattern_words(1024 * 512, 4);
    glb_vram_transfer_in(0, 0, 1024, 512, all.data());
    EXPECT_EQ(g_glc.up_nrects, 1);
    const GlDepth24Band &b = g_glc.d24_skip_fb;
    ASSERT_EQ(b.valid, 1);
    EXPECT_EQ((std::array<int, 4>{b.x0, b.y0, b.x1, b.y1}), (std::array<int, 4>{0, 0, 479, 239}));
}

// Leaving the mode uploads the skipped frames (the CPU copy keeps what the
// game wrote), also where a frame reached below the displayed band.
TEST_F(GlDepth24Test, LeavingGivesTheGpuTheSkippedFrames)
{
    display_24bit(true);
    glb_vram_read(0, 0);
    const std::vector<uint16_t> frame = pattern_words(480 * 240, 8);
    glb_vram_transfer_in(0, 100, 480, 240, frame.data());
    EXPECT_NE(gpu_words()[300 * 1024 + 10], vram_[300 * 1024 + 10]);

    display_24bit(false);
    glb_vram_read(0, 0);
    EXPECT_EQ(g_glc.depth24_skip_up, 0);
    EXPECT_EQ(g_glc.d24_skip_fb.valid, 0);
    EXPECT_EQ(gpu_words(), vram_);
    EXPECT_EQ(vram_[300 * 1024 + 10], frame[200 * 480 + 10]);
}

// While uploads are skipped the capture reads the CPU copy.
TEST_F(GlDepth24Test, CaptureUsesTheSoftwarePathDuringTheMode)
{
    display_24bit(true);
    glb_vram_read(0, 0);
    const std::vector<uint16_t> frame(480 * 240, 0x001F);
    glb_vram_transfer_in(0, 0, 480, 240, frame.data());
    uint32_t px[4] = {};
    EXPECT_EQ(gl_renderer_capture_display_hires(px, 8, 0, 0, 2, 2), 4);
    EXPECT_EQ(px[0], 0xFFFF0000u);
}

} // namespace
