// Reprojection of a 3D scene drawn through the render thread: a textured
// wall and a nearer panel, their triangles carrying geometry sources,
// seen by a camera that pans (turns about its vertical axis) a little
// every frame. With the reprojection method every real frame is the same
// as without generation, the generated frames are reprojected without a
// fallback, and the frame reprojected half way between the last two real
// frames is closer to the real frame drawn with the camera half way than
// the same frame replayed.
#include "gl_vram_support.h"

#include "gpu/gr_dispatch.h"
#include "present/fg/fg_cam_fit.h"
#include "render/gl_backend.h"
#include "render/gl_backend_state.h"
#include "render/gl_coherence.h"
#include "render/gl_fg.h"
#include "render/gl_fg_internal.h"
#include "render/gl_internal.h"
#include "render/gl_present.h"
#include "render/gl_render_thread.h"
#include "render/gl_rth.h"
#include "scoped_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace {

constexpr int kBufA[4] = {0, 0, 320, 240};
constexpr int kBufB[4] = {0, 256, 320, 240};
constexpr uint16_t kTexPage = 8 | 2 << 7; // 15-bit texels from column 512
constexpr double kH = 200.0;              // projection distance
constexpr double kYaw0 = -0.02, kYawStep = 0.012;
// Mean error (per channel, 8-bit) of the half-way frame that reprojection
// must stay under; replay of the same frame is farther off, and repeating
// the newer frame more than twice as far.
constexpr double kMaxMeanError = 6.0;

// A textured plane of cells at world depth z from (x0, y0): cols x rows
// cells of cw x ch units, vertex identities from first.
struct Plane {
    double z, x0, y0, cw, ch;
    int cols, rows;
    uint32_t first;
};

// The wall leaves the bottom rows to the background.
const Plane kPlanes[] = {{600.0, -440.0, -330.0, 20.0, 20.0, 44, 25, 1},
                         {300.0, -60.0, -50.0, 10.0, 10.0, 12, 10, 5000}};
constexpr double kBoxStep = 30.0; // units a box slides per frame on its own

struct Projected {
    int x, y;
    int32_t pos[3];
};

Projected project(double xw, double yw, double zw, double yaw, const int b[4])
{
    const double c = std::cos(yaw), s = std::sin(yaw);
    const double X = c * xw - s * zw, Z = s * xw + c * zw;
    Projected p{};
    p.x = b[0] + static_cast<int>(std::lround(160.0 + kH * X / Z));
    p.y = b[1] + static_cast<int>(std::lround(120.0 + kH * yw / Z));
    p.pos[0] = static_cast<int32_t>(std::lround(X));
    p.pos[1] = static_cast<int32_t>(std::lround(yw));
    p.pos[2] = static_cast<int32_t>(std::lround(Z));
    return p;
}

const GrBackend &be()
{
    return *gl_backend_get();
}

// A plane moved by dx units, its triangles with their geometry sources.
void draw_plane(const Plane &pl, double dx, double yaw, const int b[4])
{
    const int corners[2][3][2] = {{{0, 0}, {1, 0}, {0, 1}}, {{1, 0}, {1, 1}, {0, 1}}};
    for (int j = 0; j < pl.rows; ++j)
        for (int i = 0; i < pl.cols; ++i)
            for (const auto &tri : corners) {
                uint32_t ids[3], pos[3][3], h[3];
                int xs[3], ys[3], us[3], vs[3];
                for (int v = 0; v < 3; ++v) {
                    const int gi = i + tri[v][0], gj = j + tri[v][1];
                    const Projected p = project(pl.x0 + dx + gi * pl.cw, pl.y0 + gj * pl.ch, pl.z, yaw, b);
                    xs[v] = p.x, ys[v] = p.y;
                    for (int k = 0; k < 3; ++k)
                        pos[v][k] = static_cast<uint32_t>(p.pos[k]);
                    h[v] = static_cast<uint32_t>(kH);
                    ids[v] = pl.first + static_cast<uint32_t>(gj * (pl.cols + 1) + gi);
                    us[v] = ((i * 8) & 127) + 8 * tri[v][0];
                    vs[v] = ((j * 8) & 127) + 8 * tri[v][1] + (pl.first > 1 ? 128 : 0);
                }
                gl_renderer_fg_source(ids, pos, h, xs, ys);
                be().draw_textured_triangle(xs[0], ys[0], us[0], vs[0], xs[1], ys[1], us[1], vs[1], xs[2], ys[2],
                                            us[2], vs[2], 0, 480, kTexPage);
            }
}

// The scene with the camera turned by yaw into buffer b, then b shown; a
// box (or none) slid by box_dx units in front of the wall.
void frame(const int b[4], double yaw, const Plane *box = nullptr, double box_dx = 0.0)
{
    be().set_draw_area(b[0], b[1], b[0] + b[2] - 1, b[1] + b[3] - 1);
    be().set_draw_offset(b[0], b[1]);
    be().fill_rect(b[0], b[1], b[2], b[3], 0x0421);
    for (const Plane &pl : kPlanes)
        draw_plane(pl, 0.0, yaw, b);
    if (box)
        draw_plane(*box, box_dx, yaw, b);
    ASSERT_EQ(gl_renderer_present_vram(b[0], b[1], b[2], b[3], 0, 0), 1);
    gl_renderer_render_thread_frame_boundary();
}

// Checkers of 16 texels in colours that change along the page.
std::vector<uint16_t> textures()
{
    std::vector<uint16_t> vram(1024 * 512, 0x7FFF);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            const uint16_t r = static_cast<uint16_t>(x / 8), g = static_cast<uint16_t>(y / 8);
            const bool dark = ((x / 16) + (y / 16)) & 1;
            vram[static_cast<size_t>(y) * 1024 + 512 + x] =
                dark ? static_cast<uint16_t>(0x8000 | (g << 5) | 4) : static_cast<uint16_t>(r | 31 << 10);
        }
    return vram;
}

// The display rectangle of b in the internal-resolution surface of fbo,
// RGBA bytes; the caller holds the render thread.
std::vector<uint8_t> surface(GLuint fbo, const int b[4])
{
    const int S = g_glr.hr_scale;
    std::vector<uint8_t> px(static_cast<size_t>(b[2] * S) * b[3] * S * 4);
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glReadPixels(b[0] * S, b[1] * S, b[2] * S, b[3] * S, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return px;
}

double mean_error(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b)
{
    double sum = 0.0;
    size_t n = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (i % 4 == 3)
            continue;
        sum += std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i]));
        ++n;
    }
    return n ? sum / static_cast<double>(n) : 255.0;
}

// The same half-way frame replayed over the newer real frame in the
// generation surface, as the tick replays it; the caller holds the render
// thread.
std::vector<uint8_t> replay_half_way(const GlFgRecord &newer, const GlFgRecord &older, fg_fit &fit,
                                     std::vector<fg_vert> &verts, int objects_only)
{
    const int S = g_fgr.hr_S;
    if (!objects_only) // else the reprojected scene is in place
        fg_blit2(g_glr.hr_fbo, g_fgr.hr_fbo, newer.x * S, newer.y * S, newer.x * S, newer.y * S, newer.w * S,
                 newer.h * S);
    GlRenderer &r = g_glr;
    const GLuint fbo = r.hr_fbo, tex = r.hr_tex, rb = r.hr_rb;
    const int alloc = r.hr_alloc;
    r.hr_fbo = g_fgr.hr_fbo, r.hr_tex = g_fgr.hr_tex, r.hr_rb = g_fgr.hr_rb, r.hr_alloc = S;
    g_glc.fg_drawing = 1;
    const uint32_t n = newer.prims.count;
    std::vector<float> px(3 * n), py(3 * n), margin(4 * FG_MAX_VIEWS);
    const GlFgPlacement place{&fit, verts.data(), n, px.data(), py.data(), n, margin.data()};
    fg_replay_placement(&place);
    fg_replay(&older, &newer, 0.5, 0, objects_only);
    fg_replay_placement(nullptr);
    g_glc.fg_drawing = 0;
    r.hr_fbo = fbo, r.hr_tex = tex, r.hr_rb = rb, r.hr_alloc = alloc;
    const int b[4] = {newer.x, newer.y, newer.w, newer.h};
    return surface(g_fgr.hr_fbo, b);
}

class ReprojectScene : public gl_test::GlBackendTest {
public:
    void SetUp() override
    {
        GlBackendTest::SetUp();
        if (IsSkipped())
            return;
        gl_fg_reset();
        gr_install(&GL_BACKEND, GR_OPENGL);
        ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
        gl_renderer_render_thread_sync("test");
        gl_test::load_vram(textures());
        // A 5 Hz guest on a 20 Hz display: room for generated frames
        // however slowly a real frame runs.
        gl_renderer_frame_gen_configure(20.0, 5.0);
        gl_renderer_render_thread_frame_boundary();
    }
    void TearDown() override
    {
        gl_renderer_set_frame_generation(0);
        gl_renderer_render_thread_stop();
        gr_install(nullptr, GR_SOFTWARE);
        gl_fg_reset();
        GlBackendTest::TearDown();
    }
    static uint64_t real()
    {
        uint64_t r = 0;
        gl_renderer_frame_gen_counts(nullptr, &r);
        return r;
    }
    static void wait_for_real(uint64_t n)
    {
        for (int i = 0; i < 400 && real() < n; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    static std::vector<uint32_t> shown(const int b[4])
    {
        gl_renderer_render_thread_sync("test");
        std::vector<uint32_t> px(static_cast<size_t>(b[2]) * b[3]);
        EXPECT_GT(glb_render_display(px.data(), b[2], b[0], b[1], b[2], b[3]), 0);
        gl_renderer_render_thread_frame_boundary();
        return px;
    }
};

// What one run of the scene gave.
struct SceneRun {
    bool reals_equal = true;
    GlRpStats stats{};
    int fit_ok = 0, reprojected = 0;
    float box_class = -1; // of the newer frame's box centre in its depth-and-class image
    double error = 255, replay = 255, repeat = 255; // mean errors against the half-way truth
};

// Four real frames of the scene (and the box, sliding on its own) without
// generation and again with the reprojection method; then the frame half
// way between the last two, reprojected (moving objects replayed on top)
// and replayed, against the truth drawn half way.
SceneRun run_scene(const Plane *box)
{
    constexpr int kFrames = 4;
    SceneRun out;
    std::vector<std::vector<uint32_t>> runs[2];
    std::vector<uint8_t> truth, newer_real;
    for (int on = 0; on < 2; ++on) {
        test_support::ScopedEnv force("PSX_FRAME_GEN_FORCE", on ? "1" : "0");
        gl_renderer_set_frame_generation_method(on);
        gl_renderer_set_frame_generation(on);
        gl_renderer_render_thread_frame_boundary();
        EXPECT_EQ(gl_renderer_present_vram(kBufA[0], kBufA[1], kBufA[2], kBufA[3], 0, 0), 1);
        EXPECT_EQ(gl_renderer_present_vram(kBufB[0], kBufB[1], kBufB[2], kBufB[3], 0, 0), 1);
        for (int f = 0; f < kFrames; ++f) {
            const int *b = f % 2 ? kBufB : kBufA;
            frame(b, kYaw0 + f * kYawStep, box, f * kBoxStep);
            if (on)
                ReprojectScene::wait_for_real(static_cast<uint64_t>(f));
            runs[on].push_back(ReprojectScene::shown(b));
        }
        if (on)
            continue;
        gl_renderer_render_thread_sync("test");
        newer_real = surface(g_glr.hr_fbo, kBufB);
        gl_renderer_render_thread_frame_boundary();
        const double half = kFrames - 1.5; // the camera and the box half way between the last two
        frame(kBufB, kYaw0 + half * kYawStep, box, half * kBoxStep);
        ReprojectScene::shown(kBufB);
        gl_renderer_render_thread_sync("test");
        truth = surface(g_glr.hr_fbo, kBufB);
        gl_renderer_render_thread_frame_boundary();
    }
    out.reals_equal = runs[0] == runs[1];
    ReprojectScene::wait_for_real(kFrames - 1);
    gl_renderer_render_thread_sync("test");
    rp_stats(&out.stats);
    if (g_fgr.newer < 0 || g_fgr.older < 0) {
        gl_renderer_render_thread_frame_boundary();
        return out;
    }
    const GlFgRecord &newer = g_fgr.l[g_fgr.newer], &older = g_fgr.l[g_fgr.older];
    // The fit reprojection plans with: the older frame onto the newer.
    fg_cam_params params;
    fg_cam_defaults(&params);
    params.keep_good_views = 1;
    params.small_view_cut = 1;
    params.min_inlier_share = 0.3f;
    fg_fit fit{};
    std::vector<fg_vert> verts(3 * static_cast<size_t>(std::max(newer.prims.count, older.prims.count)));
    fg_cam_fit(&older.prims, &newer.prims, &params, &fit, verts.data());
    out.fit_ok = fit.ok;
    if (!fit.ok || !fg_surfaces_ensure(0)) {
        gl_renderer_render_thread_frame_boundary();
        return out;
    }
    const std::vector<uint8_t> replayed = replay_half_way(newer, older, fit, verts, 0);
    const GlRpInputs in{&fit, verts.data(), newer.prims.count};
    out.reprojected = fg_reproject(&newer, &older, &in, 0.5, g_fgr.hr_fbo, newer.x, newer.y, newer.w, newer.h, 0.0f,
                                   g_fgr.hr_S);
    if (box) {
        const Projected c = project(box->x0 + (kFrames - 1) * kBoxStep + box->cw / 2, box->y0 + box->ch / 2, box->z,
                                    kYaw0 + (kFrames - 1) * kYawStep, kBufA);
        float texel[4] = {};
        g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, rp_newer_fbo());
        glReadPixels(2 * c.x, 2 * c.y, 1, 1, GL_RGBA, GL_FLOAT, texel);
        g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
        out.box_class = texel[1];
    }
    const std::vector<uint8_t> generated =
        out.reprojected ? replay_half_way(newer, older, fit, verts, 1) : std::vector<uint8_t>{};
    gl_renderer_render_thread_frame_boundary();
    out.error = mean_error(generated, truth);
    out.replay = mean_error(replayed, truth);
    out.repeat = mean_error(newer_real, truth);
    return out;
}

TEST_F(ReprojectScene, APannedSceneIsReprojectedCloserToTheHalfWayFrameThanReplayDrawsIt)
{
    const SceneRun r = run_scene(nullptr);
    EXPECT_TRUE(r.reals_equal) << "a real frame differs with generated frames in between";
    EXPECT_GT(r.stats.frames, 0u) << "generated frames were reprojected";
    EXPECT_EQ(r.stats.fallback, 0u) << r.stats.why;
    ASSERT_EQ(r.fit_ok, 1);
    ASSERT_EQ(r.reprojected, 1);
    EXPECT_LT(r.error, kMaxMeanError) << "replay is " << r.replay << " off, a repeat of the newer frame " << r.repeat;
    EXPECT_GT(r.replay, kMaxMeanError) << "replay of the same frame is farther off than the bound";
    EXPECT_GT(r.repeat, 2.0 * r.error) << "the half-way frame is nearer the truth than a repeat";
}

// A box sliding on its own over the panned scene: a small one is kept out
// of the warp and replayed at its half-way place, a large one (over the
// background: nearer world wins the depth-and-class image) is warped as far
// geometry; either way the frame stays within the bound.
TEST_F(ReprojectScene, AMovingObjectIsReplayedWhenSmallAndWarpedFarWhenLarge)
{
    struct Case {
        Plane box;
        float cls;
    } cases[] = {{{400.0, 100.0, -20.0, 60.0, 40.0, 1, 1, 9000}, RP_CLASS_KEEP},
                 {{400.0, -300.0, 140.0, 240.0, 160.0, 1, 1, 9100}, RP_CLASS_FAR}};
    for (const Case &c : cases) {
        const SceneRun r = run_scene(&c.box);
        EXPECT_TRUE(r.reals_equal) << c.box.cw;
        EXPECT_EQ(r.stats.fallback, 0u) << r.stats.why;
        ASSERT_EQ(r.fit_ok, 1) << c.box.cw;
        ASSERT_EQ(r.reprojected, 1) << c.box.cw;
        EXPECT_EQ(r.box_class, c.cls) << c.box.cw << " units wide";
        EXPECT_LT(r.error, kMaxMeanError) << c.box.cw << " units wide; replay is " << r.replay << " off";
        gl_renderer_set_frame_generation(0);
        gl_renderer_render_thread_sync("test");
        gl_fg_reset(); // the next box starts from nothing
        gl_renderer_frame_gen_configure(20.0, 5.0);
        gl_renderer_render_thread_frame_boundary();
    }
}

// The high-resolution window at 2x: VRAM at 1x, the displayed columns at
// 2x in tiles, which the real present shows and the snapshots keep.
class ReprojectSceneWindow : public ReprojectScene {
protected:
    ReprojectSceneWindow() { env_.set("PSX_GL_HIRES_WINDOW", "1"); }
    int scale() const override { return 2; }
    test_support::ScopedEnv env_;
};

TEST_F(ReprojectSceneWindow, GeneratedFramesAreReprojectedThereToo)
{
    ASSERT_EQ(g_glr.hiw, 1);
    const SceneRun r = run_scene(nullptr);
    EXPECT_TRUE(r.reals_equal) << "a real frame differs with generated frames in between";
    EXPECT_GT(r.stats.frames, 0u) << "generated frames were reprojected";
    EXPECT_EQ(r.stats.fallback, 0u) << r.stats.why;
    EXPECT_EQ(g_glc.fg_drawing, 0);
}

} // namespace
