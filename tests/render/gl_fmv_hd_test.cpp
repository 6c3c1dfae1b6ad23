// HD movie frames on the shared test window (640 x 480): a 24-bit movie
// frame that a generated pack recognises is shown as its HD frame, fitted
// at the HD frame's own proportions; without the pack, or while the display
// is not 24-bit, the CPU image shows and the match is forgotten.
#include "gl_vram_support.h"
#include "fmv_pack.h"
#include "scoped_env.h"
#include "scratch_files.h"

#include "content/fmv_hd.h"
#include "render/gl_present.h"
#include "render/gl_present_internal.h"
#include "render/gl_renderer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using gl_test::GlBackendTest;

constexpr int kWinW = 640, kWinH = 480;
constexpr int kSrcW = 320, kSrcH = 240;
constexpr uint32_t kHdColour[2] = {0x2060E0, 0xE06020};

std::vector<uint8_t> s_window; // RGBA, bottom row first

void read_back_before_swap(int w, int h)
{
    s_window.assign(static_cast<size_t>(w) * h * 4, 0);
    g_glep.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, s_window.data());
}

// The window pixel (x, y), y from the top, as 0xRRGGBB.
uint32_t window_rgb(int x, int y)
{
    const uint8_t *p = &s_window[(static_cast<size_t>(kWinH - 1 - y) * kWinW + x) * 4];
    return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
}

std::string cur_src()
{
    char text[1024];
    gpu_fmv_hd_debug_json(text, sizeof text);
    const std::string s = text;
    const size_t at = s.find("\"cur_src\":");
    return s.substr(at + 10, s.find(',', at) - at - 10);
}

class GlFmvHdTest : public GlBackendTest {
protected:
    void SetUp() override
    {
        GlBackendTest::SetUp();
        if (IsSkipped())
            return;
        gpu_fmv_hd_shutdown();
        env_.set("PSX_FMV_HD_DIR", pack_.c_str());
        GlPresentHooks hooks{};
        hooks.hud_draw = read_back_before_swap;
        hooks.fmv_hd_lookup = gpu_fmv_hd_lookup;
        hooks.fmv_hd_reset_tracking = gpu_fmv_hd_reset_tracking;
        hooks.fmv_hd_shutdown = gpu_fmv_hd_shutdown;
        gl_present_hooks_install(&hooks);
        gl_renderer_set_display_aspect(4, 3);
        for (int e = 0; e < 2; ++e)
            sources_.push_back(fmv_pack::source_frame(kSrcW, kSrcH, e));
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
            gl_renderer_note_present_depth24(0);
            gl_present_hooks_install(nullptr);
            gpu_fmv_hd_shutdown();
        }
        GlBackendTest::TearDown();
    }
    // A version-3 movie of the two source frames with 160 x 90 HD frames.
    void write_pack()
    {
        fmv_pack::Movie m;
        m.first_lba = 0;
        m.last_lba = 500;
        for (int e = 0; e < 2; ++e) {
            m.thumbs.push_back(fmv_pack::thumbnail(sources_[size_t(e)].data(), kSrcW, 0, 0, kSrcW, kSrcH, 16, 12));
            m.sectors.push_back(uint32_t(100 + 10 * e));
            fmv_pack::write_png_frame(pack_ / "intro", e, 160, 90, kHdColour[e]);
        }
        fmv_pack::write_movie(pack_ / "intro", m);
        fmv_pack::write_list(pack_, "intro\n");
    }
    // Presents source frame e as the presenter does until the window's
    // centre shows `want` (or 5 s pass); the last centre colour.
    uint32_t present_until(int e, uint32_t want)
    {
        uint32_t centre = 0;
        for (int i = 0; i < 1000; ++i) {
            gl_renderer_present(sources_[size_t(e)].data(), kSrcW, kSrcH, 1, 1, 0, 1000u * (frame_ + 1), frame_ + 1,
                                0, 1, 100, 100 + 10 * e, e + 1);
            ++frame_;
            centre = window_rgb(kWinW / 2, kWinH / 2);
            if (centre == want)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return centre;
    }

    test_files::ScratchDir dir_;
    fs::path pack_ = dir_ / "pack";
    test_support::ScopedEnv env_;
    std::vector<std::vector<uint32_t>> sources_;
    uint64_t frame_ = 0;
};

TEST_F(GlFmvHdTest, ARecognisedMovieFrameShowsItsHdFrameAtItsOwnProportions)
{
    write_pack();
    gl_renderer_note_present_depth24(1);
    for (int e = 0; e < 2; ++e) {
        SCOPED_TRACE(e);
        ASSERT_EQ(present_until(e, kHdColour[e]), kHdColour[e]);
        GlPresRecord rec{};
        ASSERT_EQ(gl_renderer_pres_get(gl_renderer_pres_total() - 1, &rec), 1);
        EXPECT_EQ(rec.path, GL_PATH_CPU);
        EXPECT_EQ(rec.src_w, 160);
        EXPECT_EQ(rec.src_h, 90);
        // 16:9 in 640 x 480: 640 x 360 at row 60, whatever the display aspect.
        EXPECT_EQ(rec.vy, 60);
        EXPECT_EQ(rec.vh, 360);
        EXPECT_EQ(window_rgb(kWinW / 2, 30), 0u) << "black bars";
        EXPECT_EQ(window_rgb(4, 64), kHdColour[e]);
        EXPECT_EQ(cur_src(), std::to_string(e));
    }
    const uint64_t serial = g_glr.fmvhd_serial;
    present_until(1, kHdColour[1]);
    EXPECT_EQ(g_glr.fmvhd_serial, serial) << "the same HD frame again";
}

TEST_F(GlFmvHdTest, WithoutThePackOrA24BitDisplayTheGamesOwnFrameShows)
{
    gl_renderer_note_present_depth24(1);
    gl_renderer_present(sources_[0].data(), kSrcW, kSrcH, 1, 1, 0, 1000, 1, 0, 1, 100, 100, 1);
    const uint32_t own = window_rgb(kWinW / 2, kWinH / 2);
    EXPECT_NE(own, kHdColour[0]) << "no pack";
    GlPresRecord rec{};
    ASSERT_EQ(gl_renderer_pres_get(gl_renderer_pres_total() - 1, &rec), 1);
    EXPECT_EQ(rec.src_w, kSrcW);

    gpu_fmv_hd_shutdown();
    write_pack();
    ASSERT_EQ(present_until(0, kHdColour[0]), kHdColour[0]);
    EXPECT_EQ(cur_src(), "0");
    gl_renderer_note_present_depth24(0);
    gl_renderer_present(sources_[0].data(), kSrcW, kSrcH, 0, 1, 0, 900000, 900, 0, 1, 100, 100, 1);
    EXPECT_EQ(window_rgb(kWinW / 2, kWinH / 2), own) << "the display is not 24-bit";
    EXPECT_EQ(cur_src(), "-1") << "no movie frame is shown";
    gl_renderer_note_present_depth24(1);
    ASSERT_EQ(present_until(0, kHdColour[0]), kHdColour[0]);
    gl_renderer_present_blank();
    EXPECT_EQ(cur_src(), "-1");
}

} // namespace
