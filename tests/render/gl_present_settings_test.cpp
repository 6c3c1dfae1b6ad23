// Presentation settings and the swap step's pieces that need no frame: the
// setters' ranges, the widescreen fit, on-screen image placement, the burst
// length and the swap-gap histogram.
#include "render/gl_coherence.h"
#include "render/gl_internal.h"
#include "render/gl_present.h"
#include "render/gl_present_internal.h"
#include "render/gl_swap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace {

class GlPresentSettingsTest : public ::testing::Test {
protected:
    // The tests write straight into these globals, so default values are assigned afterwards. They
    // fill g_glr by hand and create no GL objects, so replacing it whole loses nothing.
    void TearDown() override
    {
        g_gl_present_settings = GlPresentSettings{};
        g_glp.last_present_path = GL_PATH_NONE;
        g_glp.force_present_remaining = 0;
        g_glr = GlRenderer{};
    }
};

TEST_F(GlPresentSettingsTest, AspectScanlinesAndMovieFilterKeepTheirRanges)
{
    // The setter returns the numerator it stored. A pair with a part that is not positive is
    // replaced as a whole: 16:0 becomes 4:3, not 16:3.
    EXPECT_EQ(gl_renderer_set_display_aspect(16, 0), 4);
    EXPECT_EQ(g_gl_present_settings.aspect_den, 3);
    EXPECT_EQ(gl_renderer_set_display_aspect(16, 9), 16);
    EXPECT_EQ(gl_renderer_set_display_aspect(-1, 9), 4);

    // on is stored as 0 or 1 and the strength is clamped to 0 to 1. The last row shows that the
    // strength is kept even while the lines are off.
    struct Scan {
        int on;
        float strength;
        int stored_on;
        float stored;
    } scans[] = {{5, 2.5f, 1, 1.0f}, {1, -1.0f, 1, 0.0f}, {0, 0.25f, 0, 0.25f}};
    for (const Scan &c : scans) {
        EXPECT_EQ(gl_renderer_set_scanlines(c.on, c.strength), c.stored_on);
        // -2 cannot be a stored strength, so a getter that wrote nothing would be noticed.
        float strength = -2.0f;
        EXPECT_EQ(gl_renderer_get_scanlines(&strength), c.stored_on);
        EXPECT_EQ(strength, c.stored);
    }
    // The strength pointer may be null; 0 is the off state left by the last row.
    EXPECT_EQ(gl_renderer_get_scanlines(nullptr), 0);
    // A change forces the next present and keeps the last one known, which
    // a paused session shows again.
    g_glp.last_present_path = GL_PATH_VRAM;
    g_glp.force_present_remaining = 0;
    gl_renderer_set_scanlines(1, 0.5f);
    EXPECT_EQ(g_glp.force_present_remaining, 1);
    EXPECT_EQ(g_glp.last_present_path, GL_PATH_VRAM);
    g_glp.force_present_remaining = 0;
    gl_renderer_set_scanlines(1, 0.5f);
    EXPECT_EQ(g_glp.force_present_remaining, 0) << "the same lines again force nothing";

    gl_renderer_set_fmv_filter(3);
    gl_renderer_set_fmv_filter(4);
    EXPECT_EQ(g_gl_present_settings.fmv_filter_cfg, 3) << "a filter above 3 is ignored";
    EXPECT_EQ(gl_renderer_set_fmv_chroma_smoothing(7), 1);
    EXPECT_EQ(gl_renderer_fmv_chroma_smoothing(), 1);
    // Any value but 0 counts as 24-bit, negative ones included.
    EXPECT_EQ(gl_renderer_note_present_depth24(-3), 1);
    EXPECT_EQ(gl_renderer_note_present_depth24(0), 0);
}

TEST_F(GlPresentSettingsTest, GammaIsClampedSnappedAndForcesRedrawsOnlyWhenItChanges)
{
    // The range is 0.5 to 3, and a value very close to 1, such as 1.004, snaps to exactly 1.
    // Infinity is not clamped to 3: like NaN it gives 1.
    struct Case {
        float set, stored;
    } cases[] = {{1.004f, 1.0f}, {0.2f, 0.5f}, {10.0f, 3.0f}, {2.2f, 2.2f},
                 {std::numeric_limits<float>::infinity(), 1.0f}, {std::nanf(""), 1.0f}};
    for (const Case &c : cases) {
        gl_renderer_set_post_gamma(c.set);
        EXPECT_FLOAT_EQ(gl_renderer_get_post_gamma(), c.stored) << c.set;
    }
    gl_renderer_set_post_gamma(1.5f);
    // A gamma change forces two presents and forgets the last path, whereas a scanline change
    // forces one and keeps the path.
    EXPECT_EQ(g_glp.force_present_remaining, 2);
    EXPECT_EQ(g_glp.last_present_path, GL_PATH_NONE);
    // Both fields are set by hand to something the setter would overwrite, so that the repeated
    // call can be seen to touch neither.
    g_glp.force_present_remaining = 0;
    g_glp.last_present_path = GL_PATH_VRAM;
    gl_renderer_set_post_gamma(1.5f);
    EXPECT_EQ(g_glp.force_present_remaining, 0) << "the same gamma again forces nothing";
    EXPECT_EQ(g_glp.last_present_path, GL_PATH_VRAM);
}

TEST_F(GlPresentSettingsTest, InvalidationAndTheProbeCounters)
{
    g_glp.probe_skip = 3;
    g_glp.probe_swap = 4;
    gl_renderer_invalidate_present();
    // The variables start at 9, so the values checked below must have been written by the call.
    uint64_t skips = 9, swaps = 9, marks = 9;
    int force = 0;
    gl_renderer_present_probe_take(&skips, &swaps, &marks, &force);
    EXPECT_EQ(skips, 3u);
    EXPECT_EQ(swaps, 4u);
    EXPECT_EQ(force, 8);
    // Outputs that are not wanted may be null. The two counts come back as 0 because the call
    // before took them, while the 8 that the invalidation set is still there.
    gl_renderer_present_probe_take(&skips, &swaps, nullptr, &force);
    EXPECT_EQ(skips, 0u) << "taken counters are zeroed";
    EXPECT_EQ(force, 8) << "the force counter is only read";
    EXPECT_EQ(g_glp.last_present_path, GL_PATH_NONE);
    // Invalidation sets every dirty bit, so no part of VRAM counts as unchanged.
    for (uint64_t word : g_glc.present_dirty)
        EXPECT_EQ(word, ~uint64_t{0});
}

TEST_F(GlPresentSettingsTest, AWideAspectIsNarrowedToWhatTheSurfacesHold)
{
    // The surface holds max_dim / scale columns, 4096 / 8 = 512. An aspect needs 240 * num / den
    // of them at a base width of 320: 21:9 needs 560 and is narrowed to 511:240, 16:9 needs 426
    // and stays. At scale 16 the 512 rows alone come to 8192, over the limit, so 4:3 is all that
    // is left. Without a base width or a limit the aspect is not touched.
    struct Case {
        const char *name;
        int scale, max_dim;
        unsigned base_w;
        int num, den;
        int changed, out_num, out_den;
    } cases[] = {
        {"21:9 needs 560 of 512 columns", 8, 4096, 320, 21, 9, 1, 511, 240},
        {"16:9 needs 426 and fits", 8, 4096, 320, 16, 9, 0, 16, 9},
        {"4:3 always fits", 8, 4096, 320, 4, 3, 0, 4, 3},
        {"a surface taller than the limit leaves 4:3", 16, 4096, 320, 16, 9, 1, 4, 3},
        {"no base width", 8, 4096, 0, 21, 9, 0, 21, 9},
        {"no limit known", 8, 0, 320, 21, 9, 0, 21, 9},
    };
    for (const Case &c : cases) {
        g_glr.raster_ok = true;
        g_glr.out_scale = c.scale;
        g_glr.gl_max_dim = c.max_dim;
        // The aspect is changed in place, so copies are passed and the table keeps its input.
        int num = c.num, den = c.den;
        EXPECT_EQ(gl_renderer_fit_wide_aspect(c.base_w, &num, &den), c.changed) << c.name;
        EXPECT_EQ(num, c.out_num) << c.name;
        EXPECT_EQ(den, c.out_den) << c.name;
    }
    int num = 21;
    // raster_ok is still set from the loop, so this refusal comes from the null pointer and not
    // from the renderer's state.
    EXPECT_EQ(gl_renderer_fit_wide_aspect(320, &num, nullptr), 0);
    g_glr.raster_ok = false;
    int den = 9;
    EXPECT_EQ(gl_renderer_fit_wide_aspect(320, &num, &den), 0) << "not ready";
}

TEST(GlOsdPlacement, ImagesScaleWithTheWindowHeight)
{
    // Messages and the volume image grow by a whole factor from 1 to 8, with a margin of 8 times
    // that factor. The volume image is centred in height, (1080 - 200) / 2 = 440, and one too big
    // for the window stops at the margin. The rewind strip spans the width and rises with slide:
    // at 0 its top is at the window's lower edge, at 1 the strip stands fully inside, 1080 - 90 =
    // 990. In a window of 90 lines it keeps the image's own 40.
    struct Case {
        const char *name;
        int kind, w, h, win_w, win_h;
        float slide;
        GlOsdPlacement p;
    } cases[] = {
        {"message at 1080 lines: scale 2, margin 16", GL_OSD_MESSAGE, 200, 20, 1920, 1080, 0, {16, 16, 400, 40}},
        {"message at 479 lines: scale 1", GL_OSD_MESSAGE, 200, 20, 640, 479, 0, {8, 8, 200, 20}},
        {"message at 5000 lines: scale 8", GL_OSD_MESSAGE, 10, 10, 6000, 5000, 0, {64, 64, 80, 80}},
        {"volume at the right, centred", GL_OSD_VOLUME, 40, 100, 1920, 1080, 0, {1920 - 80 - 16, 440, 80, 200}},
        {"volume wider than the window", GL_OSD_VOLUME, 700, 500, 640, 480, 0, {8, 8, 700, 500}},
        {"rewind strip hidden", GL_OSD_REWIND, 320, 40, 1920, 1080, 0.0f, {0, 1080, 1920, 90}},
        {"rewind strip risen", GL_OSD_REWIND, 320, 40, 1920, 1080, 1.0f, {0, 990, 1920, 90}},
        {"rewind strip in a short window", GL_OSD_REWIND, 320, 40, 640, 90, 1.0f, {0, 50, 640, 40}},
        {"menu fills the window", GL_OSD_MENU, 320, 240, 1280, 720, 0, {0, 0, 1280, 720}},
    };
    for (const Case &c : cases) {
        const GlOsdPlacement p = gl_osd_place(c.kind, c.w, c.h, c.win_w, c.win_h, c.slide);
        EXPECT_EQ(p.x, c.p.x) << c.name;
        EXPECT_EQ(p.y, c.p.y) << c.name;
        EXPECT_EQ(p.w, c.p.w) << c.name;
        EXPECT_EQ(p.h, c.p.h) << c.name;
    }
}

TEST(GlShots, BurstLengthIsLimited)
{
    // Text that is no number, a negative number and a missing text all give 0; a length above 240
    // is cut to 240.
    struct Case {
        const char *text;
        int length;
    } cases[] = {{"500", 240}, {"abc", 0}, {"-3", 0}, {"5", 5}, {nullptr, 0}, {"240", 240}};
    for (const Case &c : cases)
        EXPECT_EQ(gl_shot_burst_length(c.text), c.length) << (c.text ? c.text : "unset");
}

TEST(GlSwapTiming, TheHistogramIsWrittenAsJson)
{
    // The variable is removed before the reset so that "measured" is 0 whatever environment the
    // test is started from.
    unsetenv("PSX_PRESENT_TIMING");
    gl_swap_reset_settings();
    char buf[1024];
    gl_renderer_swap_timing_json(buf, sizeof buf);
    std::string zeros;
    // There are 64 counters, one per millisecond from 0 to 63.
    for (int i = 0; i < 64; ++i)
        zeros += i ? ",0" : "0";
    EXPECT_EQ(std::string(buf), "\"measured\":0,\"gap_ms\":[" + zeros + "]");

    // Gaps are counted by index: 2 ms raises the third counter, and 150 ms is beyond the last one
    // and joins the 63 ms gap there.
    gl_swap_note_gap_ms(150);
    gl_swap_note_gap_ms(63);
    gl_swap_note_gap_ms(2);
    gl_renderer_swap_timing_json(buf, sizeof buf);
    const std::string json(buf);
    EXPECT_NE(json.find("[0,0,1,0,"), std::string::npos) << json;
    EXPECT_EQ(json.substr(json.size() - 3), ",2]") << "150 ms counts with 63 ms in the last counter";

    // 16 bytes take 15 characters and the NUL; the text is cut there and not refused.
    char small[16];
    gl_renderer_swap_timing_json(small, sizeof small);
    EXPECT_EQ(std::string(small), std::string("\"measured\":0,\"g")) << "cut at the buffer's end";
    // This test has no fixture to clean up after it, so it clears the counters itself.
    gl_swap_reset_settings();
}

} // namespace
