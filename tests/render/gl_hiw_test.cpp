// High-resolution window tiles: how tiles are found, grown and refused, the
// fill and queue repeats into them, and a frame drawn through the tiles at
// 4x against the same frame drawn on a full 4x VRAM surface.
#include "gl_vram_support.h"
#include "scoped_env.h"
#include "scratch_files.h"

#include "gpu/gr_backend.h"
#include "render/gl_fg_internal.h"
#include "render/gl_hiw.h"
#include "render/gl_pgxp_depth.h"
#include "render/gl_post_effects.h"
#include "render/gl_postfx.h"
#include "render/gl_present_internal.h"
#include "render/gl_present.h"
#include "render/gl_renderer.h"
#include "render/gl_vram.h"
#include "render/gl_wide.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using gl_test::GlBackendTest;

constexpr int kS = 4;
constexpr uint64_t kMiB = 1024ull * 1024ull;

// The window forced at 4x: VRAM at 1x, displayed columns at 4x in tiles.
class GlWindowTest : public GlBackendTest {
protected:
    GlWindowTest() { env_.set("PSX_GL_HIRES_WINDOW", "1"); }
    int scale() const override { return kS; }

    static std::vector<std::pair<int, int>> tiles()
    {
        std::vector<std::pair<int, int>> out;
        for (int i = 0; i < g_glh.n; ++i)
            out.emplace_back(g_glh.t[i].x0, g_glh.t[i].x1);
        return out;
    }

    // Reads VRAM rectangle (x, y, w, h) at the window scale; empty when no
    // tile holds it.
    static std::vector<uint32_t> read(int x, int y, int w, int h)
    {
        std::vector<uint32_t> out(static_cast<size_t>(w) * h * kS * kS);
        const int n = gl_renderer_read_display_hires(x, y, w, h, out.data(), static_cast<int>(out.size()), nullptr,
                                                     nullptr);
        if (n == 0)
            out.clear();
        return out;
    }

    test_support::ScopedEnv env_;
};

using Strips = std::vector<std::pair<int, int>>;

// Presentation asks for columns; tiles are 64-column aligned, grow into one
// tile when the GPU limit allows and multiply when it does not.
TEST_F(GlWindowTest, TilesCoverTheAskedColumnsAndGrowOrMultiply)
{
    struct Case {
        const char *name;
        int max_dim;
        Strips asks, tiles;
        uint64_t grows;
    } cases[] = {
        {"one display", 0, {{0, 320}}, {{0, 320}}, 1},
        {"a second buffer beside it merges", 0, {{0, 320}, {320, 640}}, {{0, 640}}, 2},
        {"a second buffer beyond the limit stands apart", 2048, {{0, 320}, {320, 640}}, {{0, 320}, {320, 640}}, 2},
        {"a covered range allocates nothing", 0, {{0, 320}, {10, 300}}, {{0, 320}}, 1},
        {"unaligned columns widen to 64", 0, {{100, 300}}, {{64, 320}}, 1},
        {"an overlapping ask merges with the tile it meets", 2048, {{0, 320}, {640, 960}, {600, 700}},
         {{0, 320}, {576, 960}}, 3},
    };
    for (const Case &c : cases) {
        hiw_free_all();
        g_glr.gl_max_dim = c.max_dim;
        testing::internal::CaptureStdout();
        GLuint first_fbo = 0;
        for (size_t i = 0; i < c.asks.size(); ++i) {
            const hiw_tile *t = hiw_ensure(c.asks[i].first, c.asks[i].second);
            ASSERT_NE(t, nullptr) << c.name;
            EXPECT_LE(t->x0, c.asks[i].first) << c.name;
            EXPECT_GE(t->x1, c.asks[i].second) << c.name;
            if (i == 0)
                first_fbo = t->fbo;
        }
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(tiles(), c.tiles) << c.name;
        EXPECT_EQ(g_glh.grows, c.grows) << c.name;
        if (c.grows == 1) {
            EXPECT_EQ(g_glh.t[0].fbo, first_fbo) << c.name;
        }
        for (int i = 0; i < g_glh.n; ++i) {
            GLint w = 0;
            glBindTexture(GL_TEXTURE_2D, g_glh.t[i].tex);
            glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
            EXPECT_EQ(w, (g_glh.t[i].x1 - g_glh.t[i].x0) * kS) << c.name;
        }
        glBindTexture(GL_TEXTURE_2D, 0);
    }
}

// With four tiles in place a fifth disjoint strip is refused: spanning all
// strips exceeds the budget, a fifth tile the count. That display presents
// from the 1x surface, and the refusal is said once.
TEST_F(GlWindowTest, AFifthDisjointStripPresentsAt1xWithTheMessageOnce)
{
    g_glr.vram_budget = 18 * kMiB; // four 64-column strips at 4x take 16 MiB
    testing::internal::CaptureStdout();
    for (int x : {0, 256, 512, 768})
        ASSERT_NE(hiw_ensure(x, x + 64), nullptr) << x;
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(g_glh.n, 4);

    testing::internal::CaptureStdout();
    EXPECT_EQ(hiw_ensure(960, 1024), nullptr);
    EXPECT_EQ(hiw_ensure(128, 192), nullptr);
    EXPECT_EQ(gl_renderer_present_vram(900, 0, 64, 240, 0, 0), 1);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string line = "velmorant: GL high-resolution window [960,1024) at 4x does not fit beside 4 tiles (GPU "
                             "limit " +
                             std::to_string(g_glr.gl_max_dim) + ", 18 MiB budget); that display presents at 1x\n";
    EXPECT_EQ(out, line);
    EXPECT_EQ(g_glh.n, 4);
    GlRendererScaleInfo info{};
    ASSERT_EQ(gl_renderer_scale_info(&info), 1);
    EXPECT_EQ(info.windowed, 1);
    EXPECT_EQ(info.hires_window_tiles, 4);
    EXPECT_EQ(info.hires_window_mib, 16);
}

// Frame generation's tile counts in the budget beside the tiles: it is
// refused where it does not fit, and a tile for a displayed area that fits
// only without it takes its place.
TEST_F(GlWindowTest, TheGenerationTileCountsInTheBudget)
{
    g_glr.vram_budget = 10 * kMiB; // a 64-column strip at 4x takes 4 MiB
    testing::internal::CaptureStdout();
    ASSERT_NE(hiw_ensure(0, 64), nullptr);
    ASSERT_EQ(fg_tile_ensure(0, 64), 1) << "8 MiB of 10";
    EXPECT_EQ(fg_tile_bytes(), 4 * kMiB);
    EXPECT_FALSE(hiw_budget_allows(4 * kMiB)) << "a third strip would make 12 MiB";
    ASSERT_NE(hiw_ensure(256, 320), nullptr) << "the displayed area comes first";
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_glh.n, 2);
    EXPECT_EQ(g_fgr.t_fbo, 0u) << "the generation tile made room";
    EXPECT_EQ(fg_tile_bytes(), 0u);
    EXPECT_EQ(fg_tile_ensure(0, 64), 0) << "12 MiB beside the two tiles";
    EXPECT_EQ(g_fgr.t_fbo, 0u);
    g_glr.vram_budget = 12 * kMiB;
    EXPECT_EQ(fg_tile_ensure(0, 64), 1);
    EXPECT_EQ(g_fgr.t_S, kS);
    fg_tile_free();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A fill crossing a tile's edge lands in each tile's own columns only, and
// in the 1x surface whole.
TEST_F(GlWindowTest, AFillAcrossATileEdgeClearsOnlyEachTilesColumns)
{
    g_glr.gl_max_dim = 2048;
    testing::internal::CaptureStdout();
    ASSERT_NE(hiw_ensure(0, 320), nullptr);
    ASSERT_NE(hiw_ensure(320, 640), nullptr);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(g_glh.n, 2);

    GL_BACKEND.fill_rect(300, 10, 40, 4, 0x001F); // red
    const std::vector<uint32_t> left = read(256, 8, 64, 8), right = read(320, 8, 64, 8);
    ASSERT_FALSE(left.empty());
    ASSERT_FALSE(right.empty());
    for (int y = 0; y < 8 * kS; ++y)
        for (int x = 0; x < 64 * kS; ++x) {
            const bool row = y >= 2 * kS && y < 6 * kS;
            const size_t i = static_cast<size_t>(y) * 64 * kS + x;
            ASSERT_EQ(left[i], row && x >= 44 * kS ? 0xFFF80000u : 0xFF000000u) << x << "," << y;
            ASSERT_EQ(right[i], row && x < 20 * kS ? 0xFFF80000u : 0xFF000000u) << x << "," << y;
        }
    EXPECT_TRUE(read(300, 8, 40, 8).empty()) << "no single tile holds both sides";
    const std::vector<uint16_t> words = gl_test::gpu_words();
    EXPECT_EQ(words[10 * 1024 + 300], 0x001F);
    EXPECT_EQ(words[13 * 1024 + 339], 0x001F);
    EXPECT_EQ(words[13 * 1024 + 340], 0x0000);
}

// A batch whose drawing area meets no tile is queued for no tile; one that
// meets a tile is replayed into it at the window scale when the queue is
// drawn, not before.
TEST_F(GlWindowTest, QueuedBatchesReachOnlyTheTilesTheirAreaMeets)
{
    testing::internal::CaptureStdout();
    ASSERT_NE(hiw_ensure(0, 320), nullptr);
    testing::internal::GetCapturedStdout();
    const uint64_t cmds = g_glh.cmds;

    GL_BACKEND.set_draw_area(640, 0, 1023, 511);
    GL_BACKEND.draw_flat_rect(700, 10, 8, 8, 0x03E0);
    GL_BACKEND.set_draw_area(0, 0, 1023, 511);
    EXPECT_EQ(g_glh.cmds, cmds) << "an area outside every tile queues nothing";

    GL_BACKEND.draw_flat_rect(10, 10, 8, 8, 0x03E0);
    gl_flush_batches(GL_FLUSH_SITE_STATE);
    EXPECT_EQ(g_glh.cmds, cmds + 1);
    EXPECT_EQ(g_glh.q_n, 1) << "a state change leaves the queue";
    const std::vector<uint32_t> px = read(8, 8, 12, 12);
    ASSERT_FALSE(px.empty());
    EXPECT_EQ(g_glh.q_n, 0) << "a read-back draws the queue";
    const int w = 12 * kS;
    EXPECT_EQ(px[static_cast<size_t>(2 * kS) * w + 2 * kS], 0xFF00F800u);
    EXPECT_EQ(px[static_cast<size_t>(2 * kS) * w + 10 * kS - 1], 0xFF00F800u);
    EXPECT_EQ(px[static_cast<size_t>(2 * kS) * w + 10 * kS], 0xFF000000u);
    EXPECT_EQ(px[static_cast<size_t>(2 * kS - 1) * w + 2 * kS], 0xFF000000u);
}

// Native-wide in the window: a batch reaching into the left margin is
// queued with its wide target and drawn there at the window scale; the
// wide frame's centre comes from the tile.
TEST_F(GlWindowTest, ANativeWideRepeatReachesItsMarginAtTheWindowScale)
{
    GL_BACKEND.fill_rect(0, 0, 320, 240, 0x7C00); // blue
    testing::internal::CaptureStdout();
    ASSERT_EQ(gl_renderer_present_vram(0, 0, 320, 240, 0, 0), 1);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(g_glh.n, 1);
    glb_wide_configure(400, 40);
    glb_wide_clear(0, 0, 512, 0x0000);
    glb_wide_set_target(0);
    ASSERT_NE(g_glw.cur, 0u);
    const uint64_t cmds = g_glh.cmds;
    GL_BACKEND.draw_flat_rect(-20, 10, 50, 10, 0x001F); // red, from 20 columns left of the display
    gl_flush_batches(GL_FLUSH_SITE_STATE);
    EXPECT_EQ(g_glh.cmds, cmds + 1);
    std::vector<uint32_t> px(400 * kS * 512 * kS);
    int w = 0, h = 0;
    ASSERT_EQ(glb_wide_dump_full(px.data(), static_cast<int>(px.size()), &w, &h, 0), 400 * kS * 512 * kS);
    ASSERT_EQ(w, 400 * kS);
    const auto at = [&](int x, int y) { return px[static_cast<size_t>(y) * w + x] & 0xFFFFFFu; };
    EXPECT_EQ(at(20 * kS, 10 * kS), 0xF80000u) << "the margin's first drawn column";
    EXPECT_EQ(at(20 * kS - 1, 10 * kS), 0u) << "left of the rectangle";
    EXPECT_EQ(at(39 * kS + kS - 1, 20 * kS - 1), 0xF80000u) << "the margin's last column, last row";
    EXPECT_EQ(at(39 * kS, 20 * kS), 0u) << "below the rectangle";
    EXPECT_EQ(at(60 * kS, 15 * kS), 0xF80000u) << "the centre from the tile";
    EXPECT_EQ(at(200 * kS, 15 * kS), 0x0000F8u) << "the centre from the tile";
    glb_wide_disable_target();
    glb_wide_configure(0, 0);
}

// Native-wide in the window with a preset that reads the bloom-source
// mask: the centre copied from the tile into the wide surface carries the
// tile's marks (stencil bit 1) with it, so the presented frame's mask holds
// them over the centre's marked columns and nowhere else.
TEST_F(GlWindowTest, TheWideCentreCopiedFromTheTileCarriesItsBloomMarks)
{
    test_files::ScratchDir dir;
    test_files::write_text(dir / "mask.glsl", "void main() { o = vec4(vec3(texture(u_in, v_uv).r), 1.0); }\n");
    test_files::write_text(dir / "mask.pfx", "pfx 1\npass one\nshader mask.glsl\ninput u_in mask\n");
    gl_post_effects_reset();
    gl_renderer_set_post_shader((dir / "mask.pfx").string().c_str());
    ASSERT_EQ(gl_renderer_post_shader_loaded(), 1);
    GL_BACKEND.fill_rect(0, 0, 320, 240, 0x4210);
    testing::internal::CaptureStdout();
    ASSERT_EQ(gl_renderer_present_vram(0, 0, 320, 240, 0, 0), 1);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(g_glh.n, 1);
    // Bloom sources in VRAM columns 0..159 of the tile.
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, g_glh.t[0].fbo);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 160 * kS, 512 * kS);
    glStencilMask(0xFF);
    glClearStencil(2);
    glClear(GL_STENCIL_BUFFER_BIT);
    glClearStencil(0);
    glDisable(GL_SCISSOR_TEST);
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);

    const int fast = gl_renderer_get_wide_fast();
    gl_renderer_set_wide_fast(1);
    glb_wide_configure(400, 40);
    glb_wide_clear(0, 0, 512, 0x0000);
    gl_renderer_set_display_aspect(16, 9);
    ASSERT_EQ(gl_renderer_present_wide_fbo(0, 0, 240, 0), 1);
    int w = 0, h = 0;
    const std::vector<uint8_t> px = gl_test::whole_window(&w, &h);
    glb_wide_configure(0, 0);
    gl_renderer_set_wide_fast(fast);
    gl_renderer_set_display_aspect(4, 3);
    gl_renderer_set_post_shader("");
    postfx_release_all();
    gl_post_effects_reset();
    const GlRect pic = gl_picture_rect(w, h, 16, 9);
    const auto at = [&](double fx) {
        const int x = pic.x + static_cast<int>(fx * pic.w), y = pic.y + pic.h / 2;
        return static_cast<int>(px[(static_cast<size_t>(y) * w + x) * 4]);
    };
    EXPECT_EQ(at(0.05), 0) << "left margin";
    EXPECT_EQ(at(0.3), 255) << "the marked columns of the centre";
    EXPECT_EQ(at(0.7), 0) << "the unmarked columns";
    EXPECT_EQ(at(0.95), 0) << "right margin";
}

// Precise depth in the window: the depth clear and each batch's depth pass
// reach the tile too, so the nearer of two triangles drawn in the wrong
// order, each in a flush of its own, still shows at the window scale; the
// next frame's clear lets a farther triangle draw there.
TEST_F(GlWindowTest, PreciseDepthKeepsTheNearerTriangleInTheTileAcrossFlushes)
{
    testing::internal::CaptureStdout();
    ASSERT_NE(hiw_ensure(0, 320), nullptr);
    testing::internal::GetCapturedStdout();
    pgxp_depth_reset();
    gl_renderer_set_pgxp_depth(1);
    GL_BACKEND.set_draw_area(0, 0, 319, 239);
    const int near_tri[6] = {0, 0, 60, 0, 0, 60}, far_tri[6] = {10, 10, 70, 10, 10, 70};
    gl_test::precise_flat_triangle(near_tri, 5000.0f, 0x03E0); // green
    gl_test::precise_flat_triangle(far_tri, 8000.0f, 0x001F);  // red
    const auto pixel = [](int x, int y) {
        const std::vector<uint32_t> px = read(x, y, 1, 1);
        return px.empty() ? 0u : px[static_cast<size_t>(kS / 2) * kS + kS / 2];
    };
    EXPECT_EQ(pixel(20, 20), 0xFF00F800u) << "both cover it: the nearer shows";
    EXPECT_EQ(pixel(60, 12), 0xFFF80000u) << "only the farther covers it";
    pgxp_request_clear(PGXP_CLEAR_PRESENT);
    gl_test::precise_flat_triangle(near_tri, 6000.0f, 0x7C00); // blue
    EXPECT_EQ(pixel(10, 10), 0xFF0000F8u) << "a farther triangle of the next frame draws";
    uint64_t tris = 0, clears = 0;
    gl_renderer_pgxp_render_stats(&tris, &clears, nullptr);
    EXPECT_EQ(tris, 3u);
    EXPECT_EQ(clears, 2u);
    GL_BACKEND.set_draw_area(0, 0, 1023, 511);
    pgxp_depth_reset();
}

// ---- The window against the full VRAM surface ----

constexpr int kPageX = 512, kClutY = 480;

uint16_t page_word()
{
    return static_cast<uint16_t>((kPageX / 64) | 2 << 7); // 15-bit texels
}

// A frame: the displayed area presented first (the window's tile is made
// then), then primitives of every kind, fills, copies inside the display and
// from an uploaded area beside it, and an upload over part of the display.
void draw_frame(const GrBackend &b)
{
    b.set_draw_area(0, 0, 1023, 511);
    b.set_draw_offset(0, 0);
    b.set_mask_bits(0, 0);
    b.set_semi_transparency(0, 0);
    b.set_texture_window(0);
    b.set_color_modulation(128, 128, 128, 0);
    b.set_dither(0);
    b.fill_rect(0, 0, 320, 240, 0x1084);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    b.draw_gouraud_triangle(10, 10, 0x0000FF, 200, 30, 0x00FF00, 60, 180, 0xFF0000);
    b.draw_flat_triangle(150, 100, 310, 120, 170, 230, 0x7C1F);
    b.set_semi_transparency(1, 1);
    b.draw_flat_rect(40, 40, 100, 60, 0x4210);
    b.set_semi_transparency(0, 0);
    b.draw_textured_rect(180, 20, 64, 64, 8, 16, 0, kClutY, page_word());
    b.draw_textured_triangle(20, 200, 0, 0, 120, 150, 100, 0, 140, 235, 50, 90, 0, kClutY, page_word());
    b.draw_line(5, 235, 315, 5, 0x7FFF);
    b.fill_rect(250, 150, 30, 20, 0x03E0);
    b.copy_rect(10, 10, 230, 170, 60, 50);  // hi-res detail inside the tile
    b.copy_rect(700, 300, 260, 40, 40, 30); // uploaded words from beside it
    const std::vector<uint16_t> block = gl_test::pattern_words(24 * 16, 3);
    b.vram_transfer_in(100, 120, 24, 16, block.data());
    b.set_mask_bits(1, 0);
    b.draw_flat_rect(290, 200, 20, 20, 0x001F);
    b.set_mask_bits(0, 1);
    b.draw_flat_rect(285, 195, 30, 30, 0x7C00);
    b.set_mask_bits(0, 0);
}

// What a frame presents, read back at 4x.
std::vector<uint32_t> frame_pixels()
{
    gl_test::load_vram(gl_test::pattern_words(1024 * 512, 11));
    draw_frame(GL_BACKEND);
    EXPECT_EQ(gl_renderer_present_vram(0, 0, 320, 240, 0, 0), 1);
    std::vector<uint32_t> px(320 * 240 * kS * kS);
    EXPECT_EQ(gl_renderer_read_display_hires(0, 0, 320, 240, px.data(), static_cast<int>(px.size()), nullptr, nullptr),
              static_cast<int>(px.size()));
    return px;
}

class GlFullFourTest : public GlBackendTest {
protected:
    int scale() const override { return kS; }

    // The renderer started anew at 4x with the window forced.
    void restart_windowed()
    {
        gl_renderer_shutdown();
        gl_test::reset_backend_state(&vram_);
        const test_support::ScopedEnv forced("PSX_GL_HIRES_WINDOW", "1");
        g_glr.settings.req_scale = kS;
        testing::internal::CaptureStdout();
        const int ready = gl_renderer_init_context(window());
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(ready, 1);
        gl_renderer_flush_cpu_uploads();
    }
};

TEST_F(GlFullFourTest, TheWindowAt4xPresentsWhatTheFullSurfaceAt4xPresents)
{
    ASSERT_FALSE(g_glr.hiw);
    const std::vector<uint32_t> full = frame_pixels();
    restart_windowed();
    ASSERT_TRUE(g_glr.hiw);
    ASSERT_EQ(g_glr.hr_scale, 1);
    testing::internal::CaptureStdout();
    const std::vector<uint32_t> windowed = frame_pixels();
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(g_glh.n, 1);
    int differing = 0, first = -1;
    for (size_t i = 0; i < full.size(); ++i)
        if (full[i] != windowed[i] && differing++ == 0)
            first = static_cast<int>(i);
    EXPECT_EQ(differing, 0) << "first at " << first % (320 * kS) << "," << first / (320 * kS);
    GlRendererScaleInfo info{};
    ASSERT_EQ(gl_renderer_scale_info(&info), 1);
    EXPECT_EQ(info.windowed, 1);
    EXPECT_GE(info.hires_window_tiles, 1);
}

} // namespace
