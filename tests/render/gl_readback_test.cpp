// Display readback: the argument limits of the internal-resolution read,
// its pixels, the capture's software fallback, the native-wide read-backs
// and the scale report, also where the high-resolution window is wanted.
#include "gl_vram_support.h"
#include "scoped_env.h"

#include "render/gl_present.h"
#include "render/gl_vram.h"

#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <string>
#include <vector>

namespace {

using gl_test::GlBackendTest;

// Overriding scale() runs the shared fixture at four times VRAM's size, so a 320 x 240 area reads
// back as 1280 x 960 pixels.
class GlReadbackFourTest : public GlBackendTest {
protected:
    int scale() const override { return 4; }
};

TEST_F(GlBackendTest, DisplayReadRefusesArgumentsOutsideItsLimits)
{
    // The buffer holds a whole 1024 x 512 read and 16 pixels more, so cases that pass cap are
    // decided by the argument under test and not by lack of room.
    std::vector<uint32_t> dst(1024 * 512 + 16);
    const int cap = static_cast<int>(dst.size());
    struct Case {
        const char *name;
        // The pitch is in bytes and the capacity in pixels: a 16 x 16 read needs a pitch of at
        // least 64 and a capacity of 256.
        int x, y, w, h, pitch, cap, result;
    } cases[] = {
        {"all of VRAM", 0, 0, 1024, 512, 4096, cap, 1024 * 512},
        {"one column past the right edge", 1, 0, 1024, 512, 4096, cap, 0},
        {"one row past the bottom", 0, 1, 16, 512, 64, cap, 0},
        {"negative x", -1, 0, 16, 16, 64, cap, 0},
        {"negative y", 0, -1, 16, 16, 64, cap, 0},
        {"no width", 0, 0, 0, 16, 64, cap, 0},
        {"no height", 0, 0, 16, 0, 64, cap, 0},
        {"capacity one short", 0, 0, 16, 16, 64, 255, 0},
        {"capacity exact", 0, 0, 16, 16, 64, 256, 256},
        {"pitch not a multiple of 4", 0, 0, 16, 16, 66, cap, 0},
        {"pitch below a row", 0, 0, 16, 16, 60, cap, 0},
        {"wider pitch", 0, 0, 16, 16, 128, cap, 256},
    };
    for (const Case &c : cases) {
        // Starting at -1 makes w * h equal 1, which matches no accepted case, so a successful read
        // that left the sizes unwritten would be caught.
        int w = -1, h = -1;
        EXPECT_EQ(gl_read_display_argb(c.x, c.y, c.w, c.h, dst.data(), c.pitch, c.cap, &w, &h), c.result) << c.name;
        if (c.result) {
            EXPECT_EQ(w * h, c.result) << c.name;
        }
    }
    EXPECT_EQ(gl_read_display_argb(0, 0, 4, 4, nullptr, 16, 16, nullptr, nullptr), 0);
}

TEST_F(GlBackendTest, DisplayReadGivesOpaqueArgbTopLineFirst)
{
    glb_fill_rect(0, 0, 8, 1, 0x001F);  // red
    glb_fill_rect(0, 1, 8, 1, 0x7C00);  // blue
    glb_vram_write(2, 1, 0x83E0);       // green with the mask bit
    uint32_t dst[8 * 2] = {};
    EXPECT_EQ(gl_renderer_read_display_hires(0, 0, 8, 2, dst, 16, nullptr, nullptr), 16);
    EXPECT_EQ(dst[0], 0xFFF80000u);
    EXPECT_EQ(dst[8], 0xFF0000F8u);
    EXPECT_EQ(dst[10], 0xFF00F800u);
}

TEST_F(GlReadbackFourTest, ReadAtScaleFourNeedsTheScaledCapacity)
{
    std::vector<uint32_t> dst(1280 * 960);
    int w = 0, h = 0;
    // 320 x 4 by 240 x 4 is 1228800 pixels. The capacity counts scaled pixels, and one too few
    // refuses the whole read rather than shortening it.
    EXPECT_EQ(gl_renderer_read_display_hires(0, 0, 320, 240, dst.data(), 1280 * 960 - 1, &w, &h), 0);
    EXPECT_EQ(gl_renderer_read_display_hires(0, 0, 320, 240, dst.data(), 1280 * 960, &w, &h), 1228800);
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 960);
}

// A pitch the GPU read refuses makes the capture render the CPU copy
// through the software rasterizer instead (at its own scale, 1).
TEST_F(GlReadbackFourTest, CaptureFallsBackToSoftwareForAnOddPitch)
{
    glb_fill_rect(0, 0, 2, 2, 0x001F);
    // Two pixels at scale 4 take 32 bytes a row; the 2 extra bytes make the pitch 34, which is no
    // multiple of 4.
    const int pitch = 2 * 4 * 4 + 2;
    std::vector<uint32_t> dst(8 * pitch);
    // The return value tells the paths apart: 4 is 2 x 2 pixels at scale 1, while the GPU read
    // below gives 8 x 8 = 64. The red differs too, 0xFF from software and 0xF8 from the GPU.
    EXPECT_EQ(gl_renderer_capture_display_hires(dst.data(), pitch, 0, 0, 2, 2), 4);
    EXPECT_EQ(dst[0], 0xFFFF0000u);
    EXPECT_EQ(vram_[1025], 0x001F);
    std::vector<uint32_t> fast(8 * 8);
    EXPECT_EQ(gl_renderer_capture_display_hires(fast.data(), 32, 0, 0, 2, 2), 64);
    EXPECT_EQ(fast[63], 0xFFF80000u);
    // A pitch of 31 bytes cannot hold the 32-byte scaled row. This returns 0, unlike the odd but
    // wide enough pitch above.
    EXPECT_EQ(gl_renderer_capture_display_hires(fast.data(), 31, 0, 0, 2, 2), 0);
}

// A scale the high-resolution window takes: above the surface limit, or
// forced by PSX_GL_HIRES_WINDOW=1. VRAM stays at 1x; the displayed area is
// read back from the tile presentation created, at the window scale.
struct WindowWantedCase {
    const char *name;
    const char *max_dim, *hires;
    // The scale asked for at start-up, and the one expected as the effective scale and as the size
    // factor of the tile.
    int requested, window;
};

class GlWindowWantedTest : public GlBackendTest, public testing::WithParamInterface<WindowWantedCase> {
protected:
    // googletest constructs the fixture before it calls SetUp, so the variables are in place
    // before the renderer is brought up.
    GlWindowWantedTest()
    {
        env_.set("PSX_GL_MAX_DIM", GetParam().max_dim).set("PSX_GL_HIRES_WINDOW", GetParam().hires);
    }
    int scale() const override { return GetParam().requested; }

    test_support::ScopedEnv env_;
};

TEST_P(GlWindowWantedTest, ReportedScaleIsTheWindowScaleAndReadsBackFromTheTile)
{
    const WindowWantedCase &c = GetParam();
    const int s = c.window;
    GlRendererScaleInfo info{};
    ASSERT_EQ(gl_renderer_scale_info(&info), 1);
    EXPECT_EQ(info.requested_scale, c.requested);
    // The effective scale is the window's, while hr_scale 1 and a surface 1024 wide show that VRAM
    // itself was not enlarged. Tiles appear with the first present, hence the count of 0 here.
    EXPECT_EQ(info.effective_scale, s);
    EXPECT_EQ(info.hr_scale, 1);
    EXPECT_EQ(info.fbo_w, 1024);
    EXPECT_EQ(info.windowed, 1);
    EXPECT_EQ(info.hires_window_tiles, 0);
    EXPECT_EQ(glb_scale(), s);
    EXPECT_NE(init_output_.find("(high-resolution window)\n"), std::string::npos) << init_output_;

    // The area read below starts at (14, 7), so this rectangle begins 2 columns and 1 line into
    // it, leaving a black border on each side to check placement.
    glb_fill_rect(16, 8, 4, 2, 0x001F); // red
    const int w = 8 * s, h = 4 * s;
    std::vector<uint32_t> dst(static_cast<size_t>(w) * h);
    int out_w = 0, out_h = 0;
    EXPECT_EQ(gl_renderer_read_display_hires(14, 7, 8, 4, dst.data(), w * h, &out_w, &out_h), 0)
        << "no tile holds the area before it is presented";

    testing::internal::CaptureStdout();
    ASSERT_EQ(gl_renderer_present_vram(0, 0, 320, 240, 0, 0), 1);
    const std::string out = testing::internal::GetCapturedStdout();
    // One 512-line column of the tile counts as 4096 bytes at 1x. At scale 4 that is 320 x 4096 x
    // 16 = 20 MiB; at scale 3 it is 11.25, which the shift cuts to 11.
    const unsigned long long mib = (320ull * 4096 * s * s) >> 20;
    EXPECT_NE(out.find("velmorant: GL high-resolution window x=[0,320) at " + std::to_string(s) + "x: " +
                       std::to_string(320 * s) + "x" + std::to_string(512 * s) + " (" + std::to_string(mib) +
                       " MiB; 1 tile)\n"),
              std::string::npos)
        << out;
    ASSERT_EQ(gl_renderer_scale_info(&info), 1);
    EXPECT_EQ(info.hires_window_tiles, 1);
    EXPECT_EQ(info.hires_window_grows, 1);
    EXPECT_EQ(info.hires_window_x, 0);
    EXPECT_EQ(info.hires_window_w, 320);
    EXPECT_EQ(info.hires_fbo_w, 320 * s);
    EXPECT_EQ(info.hires_fbo_h, 512 * s);
    EXPECT_EQ(info.hires_window_mib, static_cast<int32_t>(mib));

    ASSERT_EQ(gl_renderer_read_display_hires(14, 7, 8, 4, dst.data(), w * h, &out_w, &out_h), w * h);
    EXPECT_EQ(out_w, w);
    EXPECT_EQ(out_h, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool inside = x >= 2 * s && x < 6 * s && y >= s && y < 3 * s;
            ASSERT_EQ(dst[static_cast<size_t>(y) * w + x], inside ? 0xFFF80000u : 0xFF000000u)
                << c.name << " at " << x << "," << y;
        }
    EXPECT_EQ(gl_renderer_read_display_hires(300, 0, 40, 4, dst.data(), w * h, &out_w, &out_h), 0)
        << "columns beyond the tile";
}

// The first case needs 1024 x 4 = 4096 columns against a limit of 2048, so the window is taken
// unasked. The other two ask for it, once without a limit and once with 1024 x 3 = 3072 columns
// above it.
INSTANTIATE_TEST_SUITE_P(
    Limits, GlWindowWantedTest,
    testing::Values(WindowWantedCase{"above the surface limit", "2048", nullptr, 4, 4},
                    WindowWantedCase{"window forced within the limits", nullptr, "1", 3, 3},
                    WindowWantedCase{"window forced above the limit", "2048", "1", 3, 3}),
    [](const testing::TestParamInfo<WindowWantedCase> &info) {
        // googletest accepts only alphanumeric characters and underscores in these names, so the
        // spaces are replaced. The cast matters because isalnum is undefined for negative char
        // values.
        std::string name = info.param.name;
        for (char &ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

TEST_F(GlBackendTest, WideReadBacksNeedASurfaceWithTheBase)
{
    std::vector<uint32_t> out(1536 * 512 + 8);
    int w = 0, h = 0;
    EXPECT_EQ(glb_wide_dump_full(out.data(), 0, &w, &h, 0), 0);

    // A surface is built by hand and entered in slot 1 under base 256. It is cleared to green with
    // alpha 0, so that the display read, which forces alpha to 0xFF, can be told from the dump,
    // which leaves it alone.
    GLuint tex = make_tex(GL_RGBA8, 1536, 512, GL_RGBA, GL_UNSIGNED_BYTE);
    GLuint fbo = 0;
    ASSERT_EQ(make_fbo(&fbo, tex, 0), 1);
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glClearColor(0.0f, 1.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    g_wide_w = 1536;
    g_wide_slots[1] = {fbo, 256};

    EXPECT_EQ(glb_render_wide_display(out.data(), 1536 * 4, 0, 0, 10), 0);
    EXPECT_EQ(glb_render_wide_display(out.data(), 1536 * 4, 256, 500, 40), 1536 * 12);
    EXPECT_EQ(out[0], 0xFF00FF00u);
    // The capacity is used in whole lines: three fit and the 5 spare pixels stay unused. A
    // capacity of 1000, below one line of 1536, gives 0 further down.
    EXPECT_EQ(glb_wide_dump_full(out.data(), 1536 * 3 + 5, &w, &h, 256), 1536 * 3);
    EXPECT_EQ(out[1], 0x0000FF00u); // unchanged alpha
    EXPECT_EQ(w, 1536);
    EXPECT_EQ(h, 3);
    EXPECT_EQ(glb_wide_dump_full(out.data(), 1000, &w, &h, 256), 0);

    // The width and the slot are globals that outlive this test, so they are cleared before the
    // framebuffer they name is deleted.
    g_wide_w = 0;
    g_wide_slots[1] = {};
    g_glep.p_glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &tex);
}

TEST(GlScaleInfo, LargestFittingScaleFollowsTheLimitAndTheBudget)
{
    constexpr uint64_t kMiB = 1024ull * 1024ull;
    // A zero limit or budget does not restrict the scale, which then reaches 32. Limits follow the
    // 512 lines: 2048 / 512 = 4 and 8192 / 512 = 16, the latter even with a 16 MiB budget. With no
    // limit, 64 MiB gives 4. The result does not drop below 1.
    struct Case {
        int max_dim;
        uint64_t budget;
        int scale;
    } cases[] = {
        {0, 0, 32},          {0, 4096 * kMiB, 32}, {0, 64 * kMiB, 4},    {0, 1 * kMiB, 1},
        {16384, 2048 * kMiB, 32}, {2048, 0, 4},    {1000, 0, 1},         {8192, 16 * kMiB, 16},
    };
    for (const Case &c : cases) {
        g_glr.gl_max_dim = c.max_dim;
        g_glr.vram_budget = c.budget;
        GlRendererScaleInfo info{};
        // No renderer runs here, so the call returns 0 and the effective scale is 0, yet the
        // largest scale is still worked out from the two globals.
        EXPECT_EQ(gl_renderer_scale_info(&info), 0);
        EXPECT_EQ(info.gl_max_scale, c.scale) << c.max_dim << " " << c.budget;
        EXPECT_EQ(info.effective_scale, 0);
    }
    EXPECT_EQ(gl_renderer_scale_info(nullptr), 0);
    // Both globals go back to 0 so that later tests do not inherit the last case's limit and
    // budget.
    g_glr.gl_max_dim = 0;
    g_glr.vram_budget = 0;
}

TEST_F(GlReadbackFourTest, ScaleInfoReportsTheRunningRenderer)
{
    GlRendererScaleInfo info{};
    ASSERT_EQ(gl_renderer_scale_info(&info), 1);
    EXPECT_EQ(info.requested_scale, 4);
    EXPECT_EQ(info.effective_scale, 4);
    // Here the surface itself is enlarged, 1024 x 4 by 512 x 4, so hr_scale equals the effective
    // scale, unlike in the window cases where it stays 1.
    EXPECT_EQ(info.hr_scale, 4);
    EXPECT_EQ(info.fbo_w, 4096);
    EXPECT_EQ(info.fbo_h, 2048);
    EXPECT_EQ(info.gl_budget_mib, static_cast<int32_t>(g_glr.vram_budget >> 20));
    EXPECT_GT(info.drawable_w, 0);
}

} // namespace
