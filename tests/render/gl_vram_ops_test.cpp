// GL_BACKEND's VRAM operations on llvmpipe: the word round trip through the
// surface, wrapping fills and transfers, copies under the mask flags and
// across the VRAM edges equal to the software rasterizer's, and the setters.
#include "gl_vram_support.h"
#include "scoped_env.h"

#include "gpu/gr_backend.h"
#include "gpu/gr_dispatch.h"
#include "render/gl_renderer.h"
#include "render/gl_vram.h"

#include <gtest/gtest.h>

#include <array>
#include <numeric>
#include <string>

namespace {

using gl_test::GlBackendTest;
using gl_test::gpu_words;
using gl_test::load_vram;
using gl_test::pattern_words;
using gl_test::sw_copy_reference;

class GlVramScaleTest : public GlBackendTest, public testing::WithParamInterface<int> {
protected:
    int scale() const override { return GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Scales, GlVramScaleTest, testing::Values(1, 4),
                         [](const testing::TestParamInfo<int> &i) { return "x" + std::to_string(i.param); });

// ---- Round trip ----

// Every 16-bit word, uploaded, drawn at the internal scale, copied on the
// GPU, packed and read back into the CPU copy, comes back unchanged.
TEST_P(GlVramScaleTest, EveryWordSurvivesUploadCopyPackAndReadback)
{
    std::vector<uint16_t> words(65536);
    std::iota(words.begin(), words.end(), uint16_t{0});
    glb_vram_transfer_in(0, 0, 1024, 64, words.data());
    std::vector<uint16_t> peeked(65536);
    ASSERT_EQ(gl_renderer_fbo_peek(0, 0, 1024, 64, peeked.data()), 1);
    EXPECT_EQ(peeked, words);

    glb_copy_rect(0, 0, 0, 200, 1024, 64);
    EXPECT_EQ(g_glc.gpu_dirty, 1);
    gl_renderer_sync_cpu();
    EXPECT_EQ(g_glc.gpu_dirty, 0);
    EXPECT_TRUE(std::equal(words.begin(), words.end(), vram_.begin() + 200 * 1024));
}

// In either colour basis an uploaded, a filled and a drawn pixel of the
// same word hold the same colour, and every 5-bit level packs back to
// itself.
TEST_F(GlBackendTest, UploadedFilledAndDrawnPixelsOfAWordMatchInBothColourBases)
{
    for (int accurate : {1, 0}) {
        gl_renderer_set_accurate_blending(accurate);
        for (int k = 0; k < 32; ++k) {
            const uint16_t word = static_cast<uint16_t>(k | k << 5 | k << 10);
            glb_vram_transfer_in(k, 0, 1, 1, &word);
            glb_fill_rect(k * 16, 16, 16, 1, word);
            GL_BACKEND.draw_flat_rect(k, 32, 1, 1, word);
        }
        gl_flush_batches(GL_FLUSH_SITE_READBACK);
        flush_cpu_upload();
        for (int k = 0; k < 32; ++k) {
            const int byte = accurate ? k * 8 : (k * 255 + 15) / 31;
            const std::array<int, 4> want = {byte, byte, byte, 0};
            EXPECT_EQ(gl_test::hr_pixel(k, 0), want) << "uploaded level " << k << ", accurate " << accurate;
            EXPECT_EQ(gl_test::hr_pixel(k * 16, 16), want) << "filled level " << k << ", accurate " << accurate;
            EXPECT_EQ(gl_test::hr_pixel(k, 32), want) << "drawn level " << k << ", accurate " << accurate;
        }
        glb_copy_rect(0, 0, 0, 100, 32, 1);
        gl_renderer_sync_cpu();
        for (int k = 0; k < 32; ++k)
            EXPECT_EQ(vram_[100 * 1024 + k], k | k << 5 | k << 10) << "packed level " << k << ", accurate " << accurate;
    }
    gl_renderer_set_accurate_blending(1);
}

// ---- Fill ----

TEST_P(GlVramScaleTest, FillWrapsAtTheRightEdgeAndMarksBothColumnGroups)
{
    load_vram(std::vector<uint16_t>(1024 * 512, 0x1234));
    std::fill(std::begin(g_glc.present_dirty), std::end(g_glc.present_dirty), 0);
    const uint64_t marks = g_glc.probe_dirty_marks;
    glb_fill_rect(1000, 40, 100, 10, 0x7C1F);

    const std::vector<uint16_t> gpu = gpu_words();
    for (int y : {39, 40, 49, 50})
        for (int x : {0, 75, 76, 999, 1000, 1023}) {
            const bool inside = y >= 40 && y < 50 && (x >= 1000 || x <= 75);
            EXPECT_EQ(gpu[y * 1024 + x], inside ? 0x7C1F : 0x1234) << x << "," << y;
        }
    const uint64_t groups = (0x1Full) | (3ull << 62); // columns 0-79 and 992-1023
    EXPECT_EQ(g_glc.present_dirty[2], groups);
    EXPECT_EQ(g_glc.present_dirty[3], groups);
    EXPECT_EQ(g_glc.present_dirty[1], 0u);
    EXPECT_EQ(g_glc.probe_dirty_marks, marks + 1);

    gl_renderer_sync_cpu();
    EXPECT_EQ(vram_[45 * 1024 + 10], 0x7C1F);
    EXPECT_EQ(vram_[45 * 1024 + 500], 0x1234);
}

// A fill clears the mask bit; the last row wraps to row 0.
TEST_F(GlBackendTest, FillWrapsAtTheBottomAndClearsTheMaskBit)
{
    load_vram(std::vector<uint16_t>(1024 * 512, 0x8000));
    glb_fill_rect(10, 510, 4, 4, 0x001F);
    const std::vector<uint16_t> gpu = gpu_words();
    for (int y : {510, 511, 0, 1})
        EXPECT_EQ(gpu[y * 1024 + 10], 0x001F) << y;
    EXPECT_EQ(gpu[2 * 1024 + 10], 0x8000);
    EXPECT_EQ(gpu[509 * 1024 + 10], 0x8000);
}

// ---- Transfers ----

TEST_F(GlBackendTest, TransferAcrossBothEdgesReachesTheGpuInFourParts)
{
    const std::vector<uint16_t> block = pattern_words(100 * 20, 7);
    glb_vram_transfer_in(1000, 500, 100, 20, block.data());
    ASSERT_EQ(g_glc.up_nrects, 4);
    const int expected[4][4] = {{1000, 500, 1023, 511}, {0, 500, 75, 511}, {1000, 0, 1023, 7}, {0, 0, 75, 7}};
    for (int i = 0; i < 4; ++i) {
        const vram_dirty_rect &r = g_glc.up_rects[i];
        EXPECT_EQ((std::array<int, 4>{r.x0, r.y0, r.x1, r.y1}),
                  (std::array<int, 4>{expected[i][0], expected[i][1], expected[i][2], expected[i][3]}));
    }
    const std::vector<uint16_t> gpu = gpu_words();
    for (int i = 0; i < 20; ++i)
        for (int j = 0; j < 100; ++j)
            ASSERT_EQ(gpu[((500 + i) & 511) * 1024 + ((1000 + j) & 1023)], block[i * 100 + j]) << j << "," << i;
}

TEST_F(GlBackendTest, SinglePixelWritesLandInTheCopyAndTheQueue)
{
    glb_vram_write(1024 + 5, 512 + 6, 0x8421);
    EXPECT_EQ(vram_[6 * 1024 + 5], 0x8421);
    EXPECT_EQ(glb_vram_read(5, 6), 0x8421);
    uint16_t word = 0;
    ASSERT_EQ(gl_renderer_fbo_peek(5, 6, 1, 1, &word), 1);
    EXPECT_EQ(word, 0x8421);
}

// ---- Copies ----

struct CopyCase {
    const char *name;
    int sx, sy, dx, dy, w, h;
};

const CopyCase kCopyCases[] = {
    {"apart", 100, 100, 400, 300, 64, 32},
    {"overlap_down", 200, 100, 203, 104, 40, 30},
    {"overlap_up", 200, 110, 197, 104, 40, 30},
    {"overlap_right_same_rows", 300, 50, 310, 50, 50, 8},
    {"overlap_left_same_rows", 310, 50, 300, 50, 50, 8},
    {"one_row_down_smears", 500, 200, 500, 201, 16, 20},
    {"destination_wraps_right", 100, 100, 1000, 20, 60, 10},
    {"source_wraps_bottom", 10, 500, 700, 300, 30, 25},
    {"both_wrap", 1010, 505, 1000, 500, 40, 20},
};

// The copy on the GPU equals the software rasterizer's on the same input
// under every pair of mask flags, for disjoint, overlapping and wrapping
// rectangles.
TEST_P(GlVramScaleTest, CopiesEqualTheSoftwareRasterizerUnderEveryMaskFlag)
{
    const std::vector<uint16_t> before = pattern_words(1024 * 512, 99);
    for (const CopyCase &c : kCopyCases)
        for (int set = 0; set < 2; ++set)
            for (int check = 0; check < 2; ++check) {
                load_vram(before);
                glb_set_mask_bits(set, check);
                glb_copy_rect(c.sx, c.sy, c.dx, c.dy, c.w, c.h);
                const std::vector<uint16_t> expected =
                    sw_copy_reference(before, set, check, c.sx, c.sy, c.dx, c.dy, c.w, c.h, vram_.data());
                const std::vector<uint16_t> gpu = gpu_words();
                size_t diff = 0;
                while (diff < gpu.size() && gpu[diff] == expected[diff])
                    ++diff;
                EXPECT_EQ(diff, gpu.size()) << c.name << " set " << set << " check " << check << " first at ("
                                            << diff % 1024 << ", " << diff / 1024 << ")";
            }
}

// With the CPU copy authoritative the copy is made in both places.
TEST_F(GlBackendTest, DualRasterisationCopiesIntoTheCpuCopyToo)
{
    const std::vector<uint16_t> before = pattern_words(1024 * 512, 5);
    load_vram(before);
    gl_renderer_set_cpu_auth_dual(1);
    glb_copy_rect(1000, 0, 0, 300, 50, 4);
    EXPECT_EQ(g_glc.gpu_dirty, 0);
    EXPECT_EQ(vram_, gpu_words());
    EXPECT_EQ(vram_[300 * 1024 + 30], before[30 - 24]);
}

// ---- Palette of the software copy ----

// Upload pixels land in the CPU copy as they arrive; an upload closed
// without its commit (a reset mid-transfer) that wrote over the palette in
// use is drawn with the new colours by the software copy.
TEST_F(GlBackendTest, AnUploadClosedWithoutItsCommitRefreshesTheSoftwarePalette)
{
    std::vector<uint16_t> words(1024 * 512, 0);
    words[640] = 0x3210; // 4-bit texels 0-3 at the start of page 10
    for (int i = 0; i < 4; ++i)
        words[500 * 1024 + i] = static_cast<uint16_t>(0x0400 + i);
    load_vram(words);
    gl_renderer_set_cpu_auth_dual(1);
    const GrBackend &b = GL_BACKEND;
    b.set_draw_area(0, 0, 1023, 511);
    b.set_draw_offset(0, 0);
    b.set_mask_bits(0, 0);
    b.set_semi_transparency(0, 0);
    b.set_color_modulation(128, 128, 128, 1);
    const auto row = [&](int y) { return std::vector<uint16_t>(&vram_[y * 1024], &vram_[y * 1024 + 4]); };
    b.draw_textured_rect(0, 10, 4, 1, 0, 0, 0, 500, 10);
    EXPECT_EQ(row(10), (std::vector<uint16_t>{0x400, 0x401, 0x402, 0x403}));
    const auto set_open = [&](int open) { // as the dispatcher does: an empty slot is skipped
        if (b.vram_upload_open)
            b.vram_upload_open(open);
    };
    set_open(1);
    vram_[500 * 1024] = 0x1111;
    vram_[500 * 1024 + 1] = 0x2222;
    set_open(0);
    b.draw_textured_rect(0, 11, 4, 1, 0, 0, 0, 500, 10);
    EXPECT_EQ(row(11), (std::vector<uint16_t>{0x1111, 0x2222, 0x402, 0x403}));
}

// ---- Scratch growth ----

TEST_F(GlBackendTest, ScratchGrowthBeyondTheSurfaceLimitIsRefusedOnce)
{
    g_glr.gl_max_dim = 1024;
    int w = 16, h = 16, logged = 0;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(stage_tex_grow(g_glr.scratch_tex, &w, &h, 8, 8, "copy/stencil scratch", &logged));
    EXPECT_FALSE(stage_tex_grow(g_glr.scratch_tex, &w, &h, 2048, 8, "copy/stencil scratch", &logged));
    EXPECT_FALSE(stage_tex_grow(g_glr.scratch_tex, &w, &h, 4096, 8, "copy/stencil scratch", &logged));
    EXPECT_TRUE(stage_tex_grow(g_glr.scratch_tex, &w, &h, 1024, 32, "copy/stencil scratch", &logged));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "velmorant: GL copy/stencil scratch 2048x16 refused (GPU limit 1024); kept at 16x16\n");
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(h, 32);
}

// ---- Setters ----

TEST(GlBackendSetters, ClampAndValidateAsTheTableSays)
{
    struct {
        int in, scale;
    } scales[] = {{0, 1}, {-5, 1}, {1, 1}, {8, 8}, {32, 32}, {99, 32}};
    for (const auto &c : scales) {
        glb_set_scale(c.in);
        EXPECT_EQ(g_glr.settings.req_scale, c.scale) << c.in;
    }
    struct {
        int in, stored;
    } filters[] = {{0, 0}, {3, 3}, {4, 0}, {7, 0}, {-1, 0}};
    for (const auto &c : filters) {
        glb_set_texture_filter(c.in);
        EXPECT_EQ(glb_texture_filter(), c.stored) << c.in;
    }
    glb_set_texture_filter(0);
    glb_set_perspective_triangle(1, 1.0f, 0.0f, 2.0f);
    EXPECT_EQ(g_glb.pq_valid, 0);
    glb_set_perspective_triangle(1, 1.0f, 0.5f, 2.0f);
    EXPECT_EQ(g_glb.pq_valid, 1);
    glb_set_precise_triangle(1, 0x18000, 0x10000, 0, 0, 0x20000, 0x8000);
    EXPECT_FLOAT_EQ(g_glb.pc_x[0], 1.5f);
    EXPECT_FLOAT_EQ(g_glb.pc_y[2], 0.5f);
    glb_set_texture_window(0xFFFFFu);
    EXPECT_EQ(g_glb.tw_mask_x + g_glb.tw_mask_y + g_glb.tw_off_x + g_glb.tw_off_y, 4 * 31);
    glb_set_semi_transparency(1, 6);
    EXPECT_EQ(g_glb.semi_mode, 2);
    // The software rasterizer took the same settings; its pending triangle
    // extras outlive a new start, so they are withdrawn here.
    glb_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
    glb_set_perspective_triangle(0, 0.0f, 0.0f, 0.0f);
    glb_set_texture_window(0);
    glb_set_semi_transparency(0, 0);
    g_glr.settings = GlRendererSettings{};
    g_glb = GlBackendState{};
}

TEST(GlBackendTable, SelectingOpenGlInstallsTheTableAndReachesItsScale)
{
    gr_register_provider(GR_OPENGL, gl_backend_get);
    const test_support::ScopedEnv verbose("PSX_VERBOSE", "1"); // the choice is reported
    testing::internal::CaptureStdout();
    gr_set_backend(GR_OPENGL);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "velmorant: renderer = opengl (opengl)\n");
    EXPECT_EQ(gr_active_table(), &GL_BACKEND);
    EXPECT_STREQ(gr_active_table()->name, "opengl");
    gr_set_scale(6);
    EXPECT_EQ(g_glr.settings.req_scale, 6);
    gr_set_backend(GR_SOFTWARE);
    gr_register_provider(GR_OPENGL, nullptr);
    g_glr.settings = GlRendererSettings{};
}

// Without a context the backend keeps VRAM through the software rasterizer.
TEST(GlBackendTable, WithoutAContextDrawsThroughTheSoftwareRasterizer)
{
    std::vector<uint16_t> vram;
    gl_test::reset_backend_state(&vram);
    glb_fill_rect(1020, 0, 8, 2, 0x03E0);
    glb_copy_rect(1020, 0, 0, 10, 8, 2);
    EXPECT_EQ(vram[10 * 1024 + 0], 0x03E0);
    EXPECT_EQ(vram[11 * 1024 + 7], 0x03E0);
    EXPECT_EQ(glb_vram_read(3, 1), 0x03E0);
    gl_test::forget_backend_state();
}

} // namespace
