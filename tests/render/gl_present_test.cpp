// Presentation on the shared test window (640 x 480): the picture rectangle,
// the present-dirty bitmap and the skip of unchanged presents, the window's
// picture read back before the swap against the software rasterizer's
// display output, shots and bursts, CPU-image and blank presents, and
// on-screen images.
#include "gl_vram_support.h"
#include "png_decode.h"
#include "scratch_files.h"

#include "gpu/sw/sw_raster.h"
#include "present/present_shot.h"
#include "render/gl_present.h"
#include "render/gl_present_internal.h"
#include "render/gl_renderer.h"
#include "render/gl_swap.h"
#include "render/gl_vram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using gl_test::GlBackendTest;

// The size is itself 4:3, so a 4:3 picture fills the window without bars and a 320 x 240 rectangle
// maps each source pixel to a 2 x 2 block; the coordinates in the tests below rest on both facts.
constexpr int kWinW = 640, kWinH = 480;

// What the hooks saw: the window read back before each swap, and shots.
struct Seen {
    // Kept in the row order glReadPixels delivers; window_rgb does the flip, so tests go through
    // it instead of indexing here.
    std::vector<uint8_t> window; // RGBA, bottom row first
    // Grows by one for each present that gets as far as the hook; a skipped present leaves it
    // alone, which is how tests tell the two apart.
    int draws = 0;
    std::vector<std::string> shot_paths; // handed out, one per take
    std::vector<int> shot_results;
    fs::path folder;
    GlOsdImage message{};
};
// The hooks are plain function pointers without a user argument, so what they record has to live
// at namespace scope; SetUp replaces it so that one test's records don't reach the next.
Seen s_seen;
int s_osd_open = 0; // what the needs-present hook answers

// Installed as the hud_draw hook because the back buffer's contents are undefined once it has been
// swapped. It also works as a direct call after drawing by hand, as the cut-off test does.
void read_back_before_swap(int w, int h)
{
    // The cast comes first so that the whole product is computed as size_t. Four bytes per pixel
    // also keep every row a multiple of four, so the default pack alignment adds no padding.
    s_seen.window.assign(static_cast<size_t>(w) * h * 4, 0);
    // Framebuffer 0 is the window; without this bind the read would come from whichever
    // framebuffer the present left bound for reading.
    g_glep.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, s_seen.window.data());
    ++s_seen.draws;
}

// Answers 0 when no path is queued, so presents without a request take no shot. The path is cut to
// the caller's buffer and always terminated by snprintf.
int take_path(char *path, int size)
{
    if (s_seen.shot_paths.empty())
        return 0;
    std::snprintf(path, static_cast<size_t>(size), "%s", s_seen.shot_paths.front().c_str());
    // Each path is handed out once; left in the list, it would start another shot at the next
    // present.
    s_seen.shot_paths.erase(s_seen.shot_paths.begin());
    return 1;
}

void shot_done(int ok)
{
    s_seen.shot_results.push_back(ok);
}

// Opens without any check for an existing file, and returns null when the folder does not exist;
// the failed-shot test relies on that null.
FILE *create_in_scratch(const char *path)
{
    return std::fopen(path, "wb");
}

int osd_open()
{
    return s_osd_open;
}

int message_image(int kind, GlOsdImage *out, float *)
{
    // A message without pixels counts as none, so resetting s_seen.message to an empty image
    // closes it. The image holds only a pointer, so a test's pixel array must outlive the presents
    // that draw it.
    if (kind != GL_OSD_MESSAGE || !s_seen.message.pixels)
        return 0;
    *out = s_seen.message;
    return 1;
}

// The window pixel (x, y), y from the top, as 0xRRGGBB.
uint32_t window_rgb(int x, int y)
{
    // Turns the row over: y 0 is the last row stored, so (8, 8) is row 471, byte (471 * 640 + 8) *
    // 4. Nothing is range-checked, so x and y must lie inside 640 x 480 and the last read-back
    // must have had that size.
    const uint8_t *p = &s_seen.window[(static_cast<size_t>(kWinH - 1 - y) * kWinW + x) * 4];
    return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
}

// SetUp puts recording hooks in place of the program's own, then a test presents, reads s_seen and
// window_rgb for what was drawn, and probe() or gl_swaps_total() for whether it was drawn at all.
class GlPresentTest : public GlBackendTest {
protected:
    void SetUp() override
    {
        GlBackendTest::SetUp();
        // A skip in the base SetUp returns only from that function, so it has to be asked for here
        // before any call that needs the context.
        if (IsSkipped())
            return;
        s_seen = Seen{};
        s_seen.folder = dir_.path();
        // Value-initialised, so any hook not assigned below stays null.
        GlPresentHooks hooks{};
        hooks.hud_draw = read_back_before_swap;
        hooks.shot_take = take_path;
        hooks.shot_done = shot_done;
        hooks.shot_create = create_in_scratch;
        hooks.osd_image = message_image;
        hooks.osd_needs_present = osd_open;
        s_osd_open = 0;
        gl_present_hooks_install(&hooks);
        gl_swap_reset_settings();
        gl_renderer_present_probe_reset();
        // Makes the picture fill the window by default; tests that need bars choose 16:9
        // themselves.
        gl_renderer_set_display_aspect(4, 3);
    }
    void TearDown() override
    {
        // Uninstalled before the base class tears down, so nothing done there calls back into the
        // recorder.
        gl_present_hooks_install(nullptr);
        // Removed before the reset that follows, matching the burst tests, which set the variable
        // and then reset, so a burst length does not carry over into the next test.
        unsetenv("PSX_PRESENT_SHOT_BURST");
        gl_swap_reset_settings();
        GlBackendTest::TearDown();
    }

    // Counters since the last call: skips, swaps.
    std::pair<uint64_t, uint64_t> probe()
    {
        // Taking also clears the counters, so a bare probe() call serves to discard what the setup
        // steps of a test counted.
        uint64_t skips = 0, swaps = 0;
        gl_renderer_present_probe_take(&skips, &swaps, nullptr, nullptr);
        return {skips, swaps};
    }

    // googletest builds a new fixture object for each test, so each one writes its shots into its
    // own folder.
    test_files::ScratchDir dir_;
};

// Needs no window, as the rectangle is pure arithmetic. For 1920 x 1080 at 4:3 the height limits:
// 1080 * 4 / 3 = 1440 wide, and (1920 - 1440) / 2 = 240 on the left. For 1024 x 768 at 16:9 the
// width limits: 1024 * 9 / 16 = 576 high, and 96 below.
TEST(GlPictureRect, FitsTheAspectCentredInTheWindow)
{
    struct Case {
        int w, h, num, den;
        GlRect r;
    } cases[] = {
        {1920, 1080, 4, 3, {240, 0, 1440, 1080}},
        {1440, 1080, 4, 3, {0, 0, 1440, 1080}},
        {1920, 1080, 16, 9, {0, 0, 1920, 1080}},
        {1024, 768, 16, 9, {0, 96, 1024, 576}},
        {1024, 1024, 4, 3, {0, 128, 1024, 768}},
        {640, 480, 0, 3, {0, 0, 640, 480}}, // a non-positive aspect part is 4:3
    };
    for (const Case &c : cases) {
        const GlRect r = gl_picture_rect(c.w, c.h, c.num, c.den);
        EXPECT_EQ(r.x, c.r.x) << c.w << "x" << c.h << " " << c.num << ":" << c.den;
        EXPECT_EQ(r.y, c.r.y) << c.w << "x" << c.h << " " << c.num << ":" << c.den;
        EXPECT_EQ(r.w, c.r.w) << c.w << "x" << c.h << " " << c.num << ":" << c.den;
        EXPECT_EQ(r.h, c.r.h) << c.w << "x" << c.h << " " << c.num << ":" << c.den;
    }
}

// The bitmap has one 64-bit word per band of 16 lines and one bit per 16 columns, so 1024 x 512
// takes 32 words. Pixel (1023, 511) is therefore word 511 / 16 = 31, bit 1023 / 16 = 63.
TEST(GlPresentDirty, MarksTilesOfTheClampedRectangle)
{
    struct Case {
        const char *name;
        // Both corners are inclusive: 16 to 31 is one tile, while 15 to 16 already touches two.
        int x0, y0, x1, y1;
        bool all;                                    // every bit set
        std::vector<std::pair<int, uint64_t>> words; // else the words that are set
        // Expected number of counted marks: one for a call that marks something, however many
        // tiles it covers, and none for an empty rectangle.
        int counted;
    } cases[] = {
        {"beyond every edge", -5, -5, 2000, 2000, true, {}, 1},
        {"empty", 20, 20, 10, 30, false, {}, 0},
        {"one tile", 16, 16, 31, 31, false, {{1, 0x2}}, 1},
        {"two tiles across a band edge", 15, 15, 16, 16, false, {{0, 0x3}, {1, 0x3}}, 1},
        {"the last column", 1023, 511, 1023, 511, false, {{31, uint64_t{1} << 63}}, 1},
    };
    for (const Case &c : cases) {
        // The bitmap is global and marks only add bits, so each case has to start from an empty
        // one.
        std::fill(std::begin(g_glc.present_dirty), std::end(g_glc.present_dirty), 0);
        g_glc.probe_dirty_marks = 0;
        present_dirty_rect(c.x0, c.y0, c.x1, c.y1, 1);
        std::vector<uint64_t> want(kGlPresentDirtyWords, c.all ? ~uint64_t{0} : 0);
        for (const auto &[word, bits] : c.words)
            want[static_cast<size_t>(word)] = bits;
        EXPECT_EQ(std::vector<uint64_t>(std::begin(g_glc.present_dirty), std::end(g_glc.present_dirty)), want)
            << c.name;
        EXPECT_EQ(g_glc.probe_dirty_marks, static_cast<uint64_t>(c.counted)) << c.name;
    }
    // Sets every tile first, then clears columns 16 to 47 of band 0, which are tiles 1 and 2: bits
    // 0x2 and 0x4, together 0x6.
    present_dirty_rect(0, 0, 1023, 511, 1);
    present_dirty_rect(16, 0, 47, 15, 0);
    EXPECT_EQ(g_glc.present_dirty[0], ~uint64_t{0x6}) << "clearing takes only the covered tiles";
    // Puts the whole global state back to its initial values, since this plain TEST has no fixture
    // to do it.
    g_glc = GlCoherence{};
}

TEST_F(GlPresentTest, TheRectangleTestLooksOnlyAtTheTilesItCovers)
{
    std::fill(std::begin(g_glc.present_dirty), std::end(g_glc.present_dirty), 0);
    g_glc.present_dirty[0] = uint64_t{1} << 62;
    // The rectangle runs to column 1119, past the 1024 of VRAM. It is cut at the edge, so only
    // tile 1020 / 16 = 63 counts, and the set bit 62 beside it must not be picked up.
    EXPECT_EQ(gl_renderer_present_rect_dirty(1020, 0, 100, 16), 0) << "only tile column 63 of band 0";
    g_glc.present_dirty[0] = uint64_t{1} << 63;
    EXPECT_EQ(gl_renderer_present_rect_dirty(1020, 0, 100, 16), 1);
    EXPECT_EQ(gl_renderer_present_rect_dirty(1020, 16, 100, 16), 0);
    EXPECT_EQ(gl_renderer_present_rect_dirty(1020, 0, 0, 16), 0);
}

TEST_F(GlPresentTest, AnUnchangedRectangleIsPresentedOnce)
{
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    EXPECT_EQ(probe(), (std::pair<uint64_t, uint64_t>{1, 1})) << "one swap and one skip";
    EXPECT_EQ(s_seen.draws, 1);

    // Column 300 is in tile 18 and the 320-wide rectangle covers tiles 0 to 19, so this write
    // counts; column 400 in the next write is tile 25 and does not.
    glb_vram_write(300, 200, 0x7FFF);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    glb_vram_write(400, 200, 0x7FFF); // outside the displayed rectangle
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    EXPECT_EQ(probe(), (std::pair<uint64_t, uint64_t>{1, 1})) << "a write inside draws again, one outside does not";

    // VRAM is unchanged here, so the draw comes only from the rectangle differing from the one
    // shown before.
    gl_renderer_present_vram(0, 0, 320, 224, 0, 0);
    EXPECT_EQ(probe(), (std::pair<uint64_t, uint64_t>{0, 1})) << "another rectangle draws";

    gl_renderer_invalidate_present();
    // Nine presents, one more than are forced, so that the ninth shows skipping resumes.
    for (int i = 0; i < 9; ++i)
        gl_renderer_present_vram(0, 0, 320, 224, 0, 0);
    EXPECT_EQ(probe(), (std::pair<uint64_t, uint64_t>{1, 8})) << "invalidation forces eight presents";

    // The blank present swaps too, which is why two swaps are expected although only one VRAM
    // present follows it.
    gl_renderer_present_blank();
    gl_renderer_present_vram(0, 0, 320, 224, 0, 0);
    EXPECT_EQ(probe(), (std::pair<uint64_t, uint64_t>{0, 2})) << "after another path the present draws";
}

// On-screen images over a picture that stops changing: every present draws
// while one shows, and the first present after they close draws the picture without them before unchanged presents
// are skipped again.
TEST_F(GlPresentTest, AFrameWithOnScreenImagesIsRedrawnAfterTheyClose)
{
    const uint32_t red = 0xFFFF0000u;
    struct Case {
        const char *name;
        int open_flag;  // the needs-present hook answers 1 while open
        bool message;   // a message image is drawn while open
    } cases[] = {
        {"menu open", 1, false},
        {"menu with a message", 1, true},
        {"a message alone", 0, true},
    };
    for (const Case &c : cases) {
        // Brings each case to the same start, an up-to-date picture without images, before the
        // draw count is cleared.
        gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
        s_seen.draws = 0;
        s_osd_open = c.open_flag;
        s_seen.message = c.message ? GlOsdImage{&red, 1, 1} : GlOsdImage{};
        // Accounts for the first of the two presents below; nothing changes before the second, so
        // that one draws only because an image shows.
        glb_vram_write(300, 200, 0); // the picture changes once
        gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
        gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
        ASSERT_EQ(s_seen.draws, 2) << c.name << ": both draw while an image shows";
        if (c.message) {
            EXPECT_EQ(window_rgb(8, 8), 0xFF0000u) << c.name;
        }
        // No VRAM write follows the closing, so the next draw can only come from the previous
        // frame having carried an image. Without it the image would stay on the window.
        s_osd_open = 0;
        s_seen.message = GlOsdImage{};
        gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
        EXPECT_EQ(s_seen.draws, 3) << c.name << ": the present after closing draws";
        EXPECT_EQ(window_rgb(8, 8), 0u) << c.name << ": the image is gone";
        // Discards the counts so far, so the pair checked next belongs to a single present.
        probe();
        gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
        EXPECT_EQ(probe(), (std::pair<uint64_t, uint64_t>{1, 0})) << c.name << ": then unchanged presents skip";
    }
}

// A paused session shows its frozen frame again, with the images of the
// moment over it, though nothing in VRAM changed; before any frame there is
// nothing to show.
TEST_F(GlPresentTest, TheLastFrameIsShownAgainWithTodaysImages)
{
    gl_renderer_present_probe_reset();
    EXPECT_EQ(gl_renderer_present_again(), 0) << "no frame yet";
    // VRAM pixel (8, 8) becomes window pixels 16 to 17 in both directions. The message covers only
    // (8, 8) of the window, so (17, 17) still shows the frame.
    glb_vram_write(8, 8, 0x03E0); // green
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    probe();
    const uint32_t red = 0xFFFF0000u;
    s_seen.message = GlOsdImage{&red, 1, 1};
    s_osd_open = 1;
    s_seen.draws = 0;
    EXPECT_EQ(gl_renderer_present_again(), 1);
    EXPECT_EQ(gl_renderer_present_again(), 1);
    EXPECT_EQ(probe(), (std::pair<uint64_t, uint64_t>{0, 2})) << "each shows the frame again";
    EXPECT_EQ(s_seen.draws, 2);
    EXPECT_EQ(window_rgb(8, 8), 0xFF0000u) << "the image over it";
    EXPECT_EQ(window_rgb(17, 17), 0x00FF00u) << "the frozen frame under it";
    s_osd_open = 0;
    s_seen.message = GlOsdImage{};
}

TEST_F(GlPresentTest, AGammaChangeForcesTwoPresentsOnlyWhenItChanges)
{
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    probe();
    gl_renderer_set_post_gamma(1.2f);
    // Two of the three presents are forced and the third is skipped, hence one skip and two swaps;
    // setting the same value again afterwards forces none.
    for (int i = 0; i < 3; ++i)
        gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    EXPECT_EQ(probe(), (std::pair<uint64_t, uint64_t>{1, 2}));
    gl_renderer_set_post_gamma(1.2f);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    EXPECT_EQ(probe(), (std::pair<uint64_t, uint64_t>{1, 0}));
    // Put back by hand, since this fixture's TearDown does not touch the gamma.
    gl_renderer_set_post_gamma(1.0f);
}

// The window holds the software rasterizer's display output, each VRAM
// pixel a 2 x 2 block (320 x 240 into 640 x 480, nearest).
TEST_F(GlPresentTest, TheWindowShowsTheSoftwareDisplayOutputUpscaled)
{
    const std::vector<uint16_t> words = gl_test::pattern_words(1024 * 512, 38);
    gl_test::load_vram(words);
    // The rasterizer gets its own copy of the same words, so both renderers start from equal VRAM
    // and neither can disturb the other's input.
    std::vector<uint16_t> copy = words;
    sw_renderer_rebind_vram(copy.data());
    std::vector<uint32_t> sw(320 * 240);
    // The pitch is given in bytes, 320 * 4, and the result is the number of pixels written, 76800.
    ASSERT_EQ(sw_render_display(sw.data(), 320 * 4, 64, 32, 320, 240), 320 * 240);
    // The copy is a local vector, so the rasterizer must let go of it before the test ends.
    sw_renderer_rebind_vram(nullptr);

    s_seen.shot_paths = {(dir_.path() / "shot.png").string()};
    gl_renderer_present_vram(64, 32, 320, 240, 0, 0);
    ASSERT_EQ(s_seen.draws, 1);
    int mismatches = 0;
    // Halving both coordinates finds the source of a window pixel: (639, 479) comes from (319,
    // 239). The mask drops alpha, and the count limits the messages to four while still counting
    // every mismatch.
    for (int y = 0; y < kWinH; ++y)
        for (int x = 0; x < kWinW; ++x)
            if (window_rgb(x, y) != (sw[static_cast<size_t>(y / 2) * 320 + x / 2] & 0xFFFFFFu) && ++mismatches < 5)
                ADD_FAILURE() << "window pixel " << x << "," << y;
    EXPECT_EQ(mismatches, 0);

    ASSERT_EQ(s_seen.shot_results, std::vector<int>{1});
    test_png::Image shot;
    ASSERT_TRUE(test_png::decode((dir_.path() / "shot.png").string(), shot));
    ASSERT_EQ(shot.width, kWinW);
    ASSERT_EQ(shot.height, kWinH);
    mismatches = 0;
    for (int y = 0; y < kWinH; ++y)
        for (int x = 0; x < kWinW; ++x)
            mismatches += shot.at(x, y) != window_rgb(x, y);
    EXPECT_EQ(mismatches, 0) << "the shot is the composed frame, top row first";

    // The newest record is at total - 1. Its source fields are in VRAM pixels and its v fields in
    // window pixels.
    const GlPresRecord rec = [] {
        GlPresRecord r{};
        EXPECT_EQ(gl_renderer_pres_get(gl_renderer_pres_total() - 1, &r), 1);
        return r;
    }();
    EXPECT_EQ(rec.path, GL_PATH_VRAM);
    EXPECT_EQ(rec.src_x, 64);
    EXPECT_EQ(rec.src_w, 320);
    EXPECT_EQ(rec.vw, kWinW);
    EXPECT_EQ(rec.vh, kWinH);
}

TEST_F(GlPresentTest, ASmoothedPictureTakesNothingFromBesideItsRectangle)
{
    // White inside the displayed rectangle, black around it: bilinear
    // filtering must not pull the black into the picture's edge pixels.
    std::vector<uint16_t> words(1024 * 512, 0);
    for (int y = 32; y < 32 + 240; ++y)
        std::fill_n(words.begin() + y * 1024 + 64, 320, uint16_t{0x7FFF});
    gl_test::load_vram(words);
    gl_renderer_present_vram(64, 32, 320, 240, 1, 0);
    ASSERT_EQ(s_seen.draws, 1);
    int mismatches = 0;
    for (int y = 0; y < kWinH; ++y)
        for (int x = 0; x < kWinW; ++x)
            if (window_rgb(x, y) != 0xFFFFFFu && ++mismatches < 5)
                ADD_FAILURE() << "window pixel " << x << "," << y << " " << std::hex << window_rgb(x, y);
    EXPECT_EQ(mismatches, 0);
}

TEST_F(GlPresentTest, Forced43FitsFourThirdsWhateverTheDisplayAspect)
{
    gl_renderer_set_display_aspect(16, 9);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    GlPresRecord rec{};
    ASSERT_EQ(gl_renderer_pres_get(gl_renderer_pres_total() - 1, &rec), 1);
    EXPECT_EQ(rec.vw, kWinW);
    EXPECT_EQ(rec.vh, kWinH);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    ASSERT_EQ(gl_renderer_pres_get(gl_renderer_pres_total() - 1, &rec), 1);
    EXPECT_EQ(rec.vy, 60);
    EXPECT_EQ(rec.vh, 360);
    EXPECT_EQ(window_rgb(320, 10), 0u) << "black bars";
}

TEST_F(GlPresentTest, CpuImagesAreLetterboxedCroppedAndNeverSkipped)
{
    struct Case {
        // A crop_w of 0 means no crop. With 256 of 320 columns the picture keeps 640 * 256 / 320 =
        // 512 window columns and is not centred, so the uncovered part is on the right.
        int width, height, crop_w;
        GlRect pic;
    } cases[] = {
        {320, 240, 0, {0, 0, 640, 480}},
        {320, 176, 0, {0, 64, 640, 352}},   // 176 * 480 / 240 lines, centred
        {320, 240, 256, {0, 0, 512, 480}},  // 256/320 of the width, left-aligned
        {320, 192, 0, {0, 0, 640, 480}},    // 192 lines and more fill the height
    };
    for (const Case &c : cases) {
        std::vector<uint32_t> image(static_cast<size_t>(c.width) * c.height, 0xFF00FF00u);
        const uint64_t before = gl_swaps_total();
        for (int i = 0; i < 2; ++i)
            gl_renderer_present(image.data(), c.width, c.height, 0, 0, c.crop_w, 0, 0, 0, 0, 0, 0, 0);
        EXPECT_EQ(gl_swaps_total() - before, 2u) << "the same image twice swaps twice";
        GlPresRecord rec{};
        ASSERT_EQ(gl_renderer_pres_get(gl_renderer_pres_total() - 1, &rec), 1);
        EXPECT_EQ(rec.path, GL_PATH_CPU);
        EXPECT_EQ(rec.vx, c.pic.x);
        EXPECT_EQ(rec.vy, c.pic.y) << c.height;
        EXPECT_EQ(rec.vw, c.pic.w) << c.crop_w;
        EXPECT_EQ(rec.vh, c.pic.h) << c.height;
        // The recorded y counts from the bottom and window_rgb from the top, so it is converted
        // here: 480 - 64 - 352 = 64 for the letterboxed case.
        const int top = kWinH - c.pic.y - c.pic.h;
        EXPECT_EQ(window_rgb(c.pic.x + c.pic.w / 2, top + c.pic.h / 2), 0x00FF00u);
        if (c.pic.y > 0) {
            EXPECT_EQ(window_rgb(320, 2), 0u) << "letterbox";
        }
        if (c.pic.w < kWinW) {
            EXPECT_EQ(window_rgb(kWinW - 2, 240), 0u) << "cropped away";
        }
    }
}

TEST_F(GlPresentTest, ABlankPresentIsBlackAndAlwaysSwaps)
{
    // White goes up first, so the black read later must have come from the blank present.
    std::vector<uint32_t> image(320 * 240, 0xFFFFFFFFu);
    gl_renderer_present(image.data(), 320, 240, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    const uint64_t before = gl_swaps_total();
    gl_renderer_present_blank();
    gl_renderer_present_blank();
    EXPECT_EQ(gl_swaps_total() - before, 2u);
    EXPECT_EQ(window_rgb(320, 240), 0u);
    GlPresRecord rec{};
    ASSERT_EQ(gl_renderer_pres_get(gl_renderer_pres_total() - 1, &rec), 1);
    EXPECT_EQ(rec.path, GL_PATH_BLANK);
    EXPECT_EQ(rec.src_w, 0);
    EXPECT_EQ(rec.vw, kWinW);
}

TEST_F(GlPresentTest, TheMessageImageIsDrawnOverThePicture)
{
    const uint32_t pixels[2] = {0xFFFF0000u, 0xFF0000FFu};
    s_seen.message = {pixels, 2, 1};
    gl_renderer_present_blank();
    // 480 lines: scale 1, margin 8.
    EXPECT_EQ(window_rgb(8, 8), 0xFF0000u);
    EXPECT_EQ(window_rgb(9, 8), 0x0000FFu);
    // Its two neighbours, right and below, are checked as black to show that the 2 x 1 image was
    // not enlarged.
    EXPECT_EQ(window_rgb(10, 8), 0u);
    EXPECT_EQ(window_rgb(8, 9), 0u);
}

// An image running past the window's bottom or right edge is cut off
// there, each image pixel keeping its size (4 x 4 window pixels).
TEST_F(GlPresentTest, AnImagePastTheWindowEdgeIsCutOffNotSqueezed)
{
    const uint32_t pixels[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
    const uint32_t rgb[4] = {0xFF0000u, 0x00FF00u, 0x0000FFu, 0xFFFFFFu};
    struct Case {
        const char *name;
        int tw, th, dx, dy;
        int visible; // image pixels inside the window
    } cases[] = {
        {"one row above the bottom", 1, 4, 100, kWinH - 4, 1},
        {"two rows above the bottom", 1, 4, 100, kWinH - 8, 2},
        {"one column left of the right edge", 4, 1, kWinW - 4, 100, 1},
        {"three columns left of the right edge", 4, 1, kWinW - 12, 100, 3},
    };
    for (const Case &c : cases) {
        // These draws go straight to the back buffer without a swap, so the previous case has to
        // be wiped first.
        gl_clear_window();
        gl_draw_osd_image(pixels, c.tw, c.th, c.tw * 4, c.th * 4, c.dx, c.dy, kWinW, kWinH);
        read_back_before_swap(kWinW, kWinH);
        for (int i = 0; i < c.visible; ++i) {
            const int x = c.tw > 1 ? c.dx + i * 4 : c.dx, y = c.th > 1 ? c.dy + i * 4 : c.dy;
            // Walks the four window pixels of one image pixel along the image's long side. A
            // squeezed image would show the next colour before the fourth step.
            for (int k = 0; k < 4; ++k) {
                const int px = c.tw > 1 ? x + k : x, py = c.th > 1 ? y + k : y;
                EXPECT_EQ(window_rgb(px, py), rgb[i]) << c.name << ": image pixel " << i << " at " << px << "," << py;
            }
        }
    }
}

TEST_F(GlPresentTest, ABurstWritesEveryFrameAfterItsLastCapture)
{
    setenv("PSX_PRESENT_SHOT_BURST", "3", 1);
    // Has to follow setenv, so that the new burst length is in force before the first present.
    gl_swap_reset_settings();
    const std::string prefix = (dir_.path() / "burst").string();
    // For a burst the path is a prefix: the frame number and an ending are added, as in
    // burst_00_r_f0.png.
    s_seen.shot_paths = {prefix};
    for (int i = 0; i < 2; ++i)
        gl_renderer_present_blank();
    EXPECT_TRUE(s_seen.shot_results.empty()) << "still capturing";
    gl_renderer_present_blank();
    EXPECT_EQ(s_seen.shot_results, std::vector<int>{1});
    for (int i = 0; i < 3; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "burst_%02d_r_f0.png", i);
        test_png::Image frame;
        EXPECT_TRUE(test_png::decode((dir_.path() / name).string(), frame)) << name;
        EXPECT_EQ(frame.width, kWinW) << name;
    }
}

TEST_F(GlPresentTest, AFileThatCannotBeMadeFailsTheShotButNotTheSwap)
{
    // The folder "missing" is not created, so create_in_scratch returns null; the failure must be
    // reported once and the frame still shown.
    s_seen.shot_paths = {(dir_.path() / "missing" / "shot.png").string()};
    const uint64_t before = gl_swaps_total();
    gl_renderer_present_blank();
    EXPECT_EQ(s_seen.shot_results, std::vector<int>{0});
    EXPECT_EQ(gl_swaps_total() - before, 1u);
}

// Shots asked for from outside land only in the shots folder as new files.
TEST_F(GlPresentTest, OutsideShotRequestsStayInTheShotsFolder)
{
    const test_files::ProgramFolder program; // holds the shots folder
    // Replaces the recording hooks with the program's own shot functions. No hud_draw is set, so
    // s_seen gains nothing here and the outcome is read through present_shot_seq and
    // present_shot_ok.
    GlPresentHooks hooks{};
    hooks.shot_take = present_shot_take;
    hooks.shot_done = present_shot_done;
    hooks.shot_create = present_shot_create;
    gl_present_hooks_install(&hooks);
    // The process id keeps test processes running side by side from asking for the same file.
    const std::string name = "gl_shot_" + std::to_string(getpid()) + ".png";
    const fs::path path = fs::path(present_shot_folder()) / name;
    EXPECT_EQ(present_shot_request("../escape.png"), 0);
    ASSERT_EQ(present_shot_request(name.c_str()), 1);
    uint32_t seq = present_shot_seq();
    gl_renderer_present_blank();
    EXPECT_EQ(present_shot_seq(), seq + 1);
    EXPECT_EQ(present_shot_ok(), 1);
    EXPECT_TRUE(fs::exists(path));

    const auto size = fs::file_size(path);
    // The repeated request is accepted, as the clash only shows when the file is created. The
    // sequence number still advances, so a waiting caller learns of the failure.
    ASSERT_EQ(present_shot_request(name.c_str()), 1);
    seq = present_shot_seq();
    gl_renderer_present_blank();
    EXPECT_EQ(present_shot_seq(), seq + 1);
    EXPECT_EQ(present_shot_ok(), 0) << "an existing file is never replaced";
    EXPECT_EQ(fs::file_size(path), size);
    fs::remove(path);
}

TEST_F(GlPresentTest, WithoutAContextNothingIsDrawnOrSwapped)
{
    // Every entry point is called after shutdown and must return without touching GL: those with a
    // result answer 0, and the swap count must not move.
    gl_renderer_shutdown();
    const uint64_t before = gl_swaps_total();
    EXPECT_EQ(gl_renderer_present_vram(0, 0, 320, 240, 0, 0), 0);
    gl_renderer_present_blank();
    std::vector<uint32_t> image(4, 0);
    gl_renderer_present(image.data(), 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(gl_renderer_present_wide_fbo(0, 0, 240, 0), 0);
    EXPECT_EQ(gl_swaps_total(), before);
    EXPECT_EQ(gl_renderer_set_bezel(reinterpret_cast<const uint8_t *>(image.data()), 1, 1), 0);
}

// Without drawing surfaces (a scale change that could not allocate them)
// a VRAM present reports failure, so the presenter shows a CPU image.
TEST_F(GlPresentTest, WithoutDrawingSurfacesAVramPresentFailsAndACpuImageShows)
{
    EXPECT_EQ(gl_renderer_present_vram(0, 0, 320, 240, 0, 0), 1);
    EXPECT_EQ(gl_renderer_present_vram(0, 0, 320, 240, 0, 0), 1) << "a skip is a success";
    // Cleared by hand to stand for the failed allocation, and set again right after the CPU
    // present so that later steps find the renderer whole.
    g_glr.raster_ok = false;
    const uint64_t before = gl_swaps_total();
    EXPECT_EQ(gl_renderer_present_vram(0, 0, 320, 240, 0, 0), 0);
    EXPECT_EQ(gl_swaps_total(), before);
    std::vector<uint32_t> image(320 * 240, 0xFF00FF00u);
    gl_renderer_present(image.data(), 320, 240, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    g_glr.raster_ok = true;
    EXPECT_EQ(gl_swaps_total(), before + 1);
    EXPECT_EQ(window_rgb(320, 240), 0x00FF00u);
}

TEST_F(GlPresentTest, TheBezelFillsTheBarsBesideThePicture)
{
    // A single RGBA pixel is enough, since the bezel is stretched over the window; every bar pixel
    // then has the same colour.
    const uint8_t red[4] = {255, 0, 0, 255};
    ASSERT_EQ(gl_renderer_set_bezel(red, 1, 1), 1);
    EXPECT_EQ(gl_renderer_has_bezel(), 1);
    gl_renderer_set_display_aspect(16, 9);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1); // 4:3 fills this window: no bars, no bezel
    EXPECT_EQ(window_rgb(320, 2), 0u);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    EXPECT_EQ(window_rgb(320, 2), 0xFF0000u);
    // A null image removes the bezel and counts as success, unlike the 0 returned without a
    // context.
    EXPECT_EQ(gl_renderer_set_bezel(nullptr, 0, 0), 1);
    EXPECT_EQ(gl_renderer_has_bezel(), 0);
}

// Uniform values stay with the program object after a draw, so they can be read once the present
// has returned. A name that is not found leaves v at -1, which none of the tests expects.
GLint program_int(const char *name)
{
    GLint v = -1;
    const GLint loc = g_glep.p_glGetUniformLocation(g_glr.present_prog, name);
    reinterpret_cast<PFNGLGETUNIFORMIVPROC>(SDL_GL_GetProcAddress("glGetUniformiv"))(g_glr.present_prog, loc, &v);
    return v;
}

// The filter is part of the texture object, so the last present's choice is still there to read.
// The binding is set back to 0 afterwards.
GLint texture_filter(GLuint tex)
{
    GLint v = -1;
    glBindTexture(GL_TEXTURE_2D, tex);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &v);
    glBindTexture(GL_TEXTURE_2D, 0);
    return v;
}

class GlPresentFourTest : public GlPresentTest {
protected:
    int scale() const override { return 4; }
};

// 320 x 240 at scale 4 is 1280 x 960 internal pixels shown in 640 x 480:
// twice the picture, above the 1.25 limit.
TEST_F(GlPresentFourTest, AReducedSourceIsDrawnWithTheAreaResolve)
{
    // Without the larger surface nothing would be reduced and the checks below would mean nothing,
    // so the test stops here.
    ASSERT_EQ(g_glr.out_scale, 4);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    EXPECT_EQ(program_int("u_sharp"), 3);
    EXPECT_EQ(texture_filter(g_glr.hr_tex), GL_LINEAR);
}

TEST_F(GlPresentTest, OneToOneWithoutSmoothingIsNearest)
{
    gl_renderer_present_vram(0, 0, 640, 480, 0, 0);
    EXPECT_EQ(program_int("u_sharp"), 0);
    EXPECT_EQ(texture_filter(g_glr.hr_tex), GL_NEAREST);
    gl_renderer_present_vram(0, 0, 640, 480, 1, 0);
    EXPECT_EQ(texture_filter(g_glr.hr_tex), GL_LINEAR) << "smooth asks for bilinear";
}

TEST_F(GlPresentTest, TheMovieFilterAppliesOnlyToMovieFrames)
{
    std::vector<uint32_t> image(320 * 240, 0xFF808080u);
    struct Case {
        // Filter 3 appears with both values of is_24bit: the second falls back to plain nearest.
        // Filters 1 and 0 give the same u_sharp and differ only in the texture's own filter.
        unsigned filter;
        int is_24bit;
        GLint sharp, mag;
    } cases[] = {
        {3, 1, 2, GL_LINEAR}, {3, 0, 0, GL_NEAREST}, {2, 1, 1, GL_LINEAR}, {1, 1, 0, GL_LINEAR}, {0, 1, 0, GL_NEAREST},
    };
    for (const Case &c : cases) {
        gl_renderer_set_fmv_filter(c.filter);
        gl_renderer_present(image.data(), 320, 240, c.is_24bit, 0, 0, 0, 0, 0, 0, 0, 0, 0);
        EXPECT_EQ(program_int("u_sharp"), c.sharp) << c.filter << " " << c.is_24bit;
        EXPECT_EQ(texture_filter(g_glr.present_tex), c.mag) << c.filter << " " << c.is_24bit;
    }
    gl_renderer_set_fmv_filter(0);
}

TEST_F(GlPresentTest, ChromaSmoothingCountsOnlyFramesOfA24BitDisplay)
{
    std::vector<uint32_t> image(64 * 64, 0xFF204080u);
    gl_renderer_set_fmv_chroma_smoothing(1);
    const uint64_t before = gl_renderer_fmv_chroma_frames();
    gl_renderer_present(image.data(), 64, 64, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    // Neither the setting nor the 24-bit argument is enough; frames count only after the display
    // depth has been noted as 24 bits.
    EXPECT_EQ(gl_renderer_fmv_chroma_frames(), before);
    gl_renderer_note_present_depth24(1);
    gl_renderer_present(image.data(), 64, 64, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(gl_renderer_fmv_chroma_frames(), before + 1);
    // Had it stayed on in the shared program, later pictures would be smoothed as well.
    EXPECT_EQ(program_int("u_chroma"), 0) << "switched off after the draw";
    gl_renderer_note_present_depth24(0);
    gl_renderer_set_fmv_chroma_smoothing(0);
}

TEST_F(GlPresentTest, ScanlinesDarkenBetweenLines)
{
    std::vector<uint32_t> image(320 * 240, 0xFFFFFFFFu);
    gl_renderer_present(image.data(), 320, 240, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    const uint32_t plain = window_rgb(100, 100);
    gl_renderer_set_scanlines(1, 1.0f);
    gl_renderer_present(image.data(), 320, 240, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    uint32_t darkest = 0xFFFFFF;
    for (int y = 100; y < 104; ++y)
        darkest = std::min(darkest, window_rgb(100, y) & 0xFF);
    EXPECT_LT(darkest, plain & 0xFF);
    gl_renderer_set_scanlines(0, 0.5f);
}

TEST_F(GlPresentTest, LocalPairModeShowsThePictureTwiceInAnEightByThreeRectangle)
{
    std::vector<uint32_t> image(320 * 240, 0xFF0000FFu);
    image[0] = 0xFFFF0000u; // the top-left pixel red
    g_gl_present_settings.stereo_present_mode = 2;
    gl_renderer_present(image.data(), 320, 240, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    // Reset straight after the present, before the ASSERT below can leave the test early with the
    // mode still on.
    g_gl_present_settings.stereo_present_mode = 0;
    GlPresRecord rec{};
    ASSERT_EQ(gl_renderer_pres_get(gl_renderer_pres_total() - 1, &rec), 1);
    // 640 x 480 at 8:3 is 640 x 240, centred.
    EXPECT_EQ(rec.vx, 0);
    // 640 * 3 / 8 = 240 lines, and (480 - 240) / 2 = 120 above. Each copy takes half the width,
    // 320 x 240, so the second begins at column 320.
    EXPECT_EQ(rec.vy, 120);
    EXPECT_EQ(rec.vw, 640);
    EXPECT_EQ(rec.vh, 240);
    EXPECT_EQ(window_rgb(0, 120), 0xFF0000u) << "left copy's top-left";
    EXPECT_EQ(window_rgb(320, 120), 0xFF0000u) << "right copy's top-left";
    EXPECT_EQ(window_rgb(160, 240), 0x0000FFu);
    EXPECT_EQ(window_rgb(480, 240), 0x0000FFu);
    EXPECT_EQ(window_rgb(320, 10), 0u) << "black above";
}

TEST_F(GlPresentTest, ResizingTheWindowEndsABurstWithWhatWasCaptured)
{
    setenv("PSX_PRESENT_SHOT_BURST", "4", 1);
    gl_swap_reset_settings();
    s_seen.shot_paths = {(dir_.path() / "cut").string()};
    gl_renderer_present_blank();
    gl_renderer_present_blank();
    SDL_SetWindowSize(window(), 320, 240);
    int w = 0, h = 0;
    SDL_GetWindowSizeInPixels(window(), &w, &h);
    // The size is read back because a driver may ignore the request. The old size is asked for
    // again before skipping, since the skip returns at once and the window is shared with other
    // tests.
    if (w != 320) {
        SDL_SetWindowSize(window(), kWinW, kWinH);
        GTEST_SKIP() << "this video driver does not resize windows";
    }
    // The first present at the new size closes the burst: the two frames held are written, but the
    // result is 0 because four were wanted. window_rgb assumes 640 x 480 and so is not used after
    // this.
    gl_renderer_present_blank();
    SDL_SetWindowSize(window(), kWinW, kWinH);
    EXPECT_EQ(s_seen.shot_results, std::vector<int>{0}) << "frames 2 and 3 are missing";
    EXPECT_TRUE(fs::exists(dir_.path() / "cut_00_r_f0.png"));
    EXPECT_TRUE(fs::exists(dir_.path() / "cut_01_r_f0.png"));
    EXPECT_FALSE(fs::exists(dir_.path() / "cut_02_r_f0.png"));
}

// A native-wide surface 400 VRAM pixels wide at base column 0, filled with
// the VRAM green of channel value 31.
class GlWidePresentTest : public GlPresentTest {
protected:
    void SetUp() override
    {
        GlPresentTest::SetUp();
        if (IsSkipped())
            return;
        tex_ = make_tex(GL_RGBA8, 400, 512, GL_RGBA, GL_UNSIGNED_BYTE);
        glBindTexture(GL_TEXTURE_2D, 0);
        // If this fails the test body does not run but TearDown does, so TearDown checks each name
        // before deleting it.
        ASSERT_EQ(make_fbo(&fbo_, tex_, 0), 1);
        g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        // 248 is 31 * 8, the five-bit value moved to the top of a byte; the present must widen it
        // to 255.
        glClearColor(0.0f, 248.0f / 255.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
        // The width and the slot together make the surface known to the renderer, so they are set
        // only once it is complete and filled.
        g_wide_w = 400;
        g_wide_slots[1] = GlWideSlot{fbo_, 0, tex_, 0};
    }
    void TearDown() override
    {
        // The globals let go of the surface before it is deleted, so the renderer does not keep
        // names of deleted objects.
        g_wide_w = 0;
        std::fill(std::begin(g_wide_slots), std::end(g_wide_slots), GlWideSlot{0, 0, 0, 0});
        if (fbo_)
            g_glep.p_glDeleteFramebuffers(1, &fbo_);
        if (tex_)
            glDeleteTextures(1, &tex_);
        GlPresentTest::TearDown();
    }
    GLuint tex_ = 0, fbo_ = 0;
};

TEST_F(GlWidePresentTest, TheWideSurfaceIsShownAndAnUnchangedOneSkipped)
{
    gl_renderer_set_display_aspect(16, 9);
    EXPECT_EQ(gl_renderer_present_wide_fbo(64, 0, 240, 0), 0) << "no surface at that base";
    EXPECT_EQ(gl_renderer_present_wide_fbo(0, 0, 240, 0), 1);
    EXPECT_EQ(window_rgb(320, 240), 0x00FF00u) << "widened to the full range";
    GlPresRecord rec{};
    ASSERT_EQ(gl_renderer_pres_get(gl_renderer_pres_total() - 1, &rec), 1);
    EXPECT_EQ(rec.path, GL_PATH_WIDE);
    EXPECT_EQ(rec.src_w, 400);
    EXPECT_EQ(rec.vh, 360);
    probe();
    EXPECT_EQ(gl_renderer_present_wide_fbo(0, 0, 240, 0), 1);
    EXPECT_EQ(probe(), (std::pair<uint64_t, uint64_t>{1, 0}));
    glb_vram_write(1000, 100, 0x1234); // any column of the lines shown
    EXPECT_EQ(gl_renderer_present_wide_fbo(0, 0, 240, 0), 1);
    EXPECT_EQ(probe(), (std::pair<uint64_t, uint64_t>{0, 1}));
}

} // namespace
