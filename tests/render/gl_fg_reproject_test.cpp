// Reprojected generated frames on the hidden context: which real frame is
// the primary source at a phase, that neither warp pass runs right at the
// older frame, that triangles over two views and mirror triangles keep
// their source pixels while the world moves with the camera, the class
// colours of PSX_RP_DEBUG=2, a display element redrawn half way over the
// reprojected image, the counted fallbacks and their reasons, that
// dropping the grid triangles which would leave no pixel changes no pixel,
// and that leaving the method leaves no GL object behind.
#include "gl_fg_frames.h"
#include "gl_render_support.h"

#include "render/gl_backend_state.h"
#include "render/gl_fg.h"
#include "render/gl_coherence.h"
#include "render/gl_fg_internal.h"
#include "render/gl_hiw.h"
#include "render/gl_internal.h"
#include "render/gl_wide.h"
#include "present/fg/fg_hud_view.h"
#include "scoped_env.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace fg_frames;
using Image = std::vector<uint8_t>; // kW x kH RGBA, rows from the bottom

constexpr int kOlder = 0, kNewer = 1; // ring records
const uint8_t kUnplaced[3] = {FG_VERT_UNCHANGED, FG_VERT_UNCHANGED, FG_VERT_UNCHANGED};

Image solid(uint8_t r, uint8_t g, uint8_t b)
{
    Image im(static_cast<size_t>(kW) * kH * 4);
    for (size_t i = 0; i < im.size(); i += 4)
        im[i] = r, im[i + 1] = g, im[i + 2] = b, im[i + 3] = 255;
    return im;
}

// Red says the column (4 per pixel), green the row (5 per pixel).
Image ramp()
{
    Image im(static_cast<size_t>(kW) * kH * 4);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            uint8_t *p = &im[(static_cast<size_t>(y) * kW + x) * 4];
            p[0] = static_cast<uint8_t>(4 * x), p[1] = static_cast<uint8_t>(5 * y), p[2] = 60, p[3] = 255;
        }
    return im;
}

// The whole display as static world of view 0 at depth z.
void world(Frame &f, float z)
{
    const uint32_t a[3] = {1, 2, 3}, b[3] = {2, 4, 3};
    const float t1[6] = {0, 0, kW, 0, 0, kH}, t2[6] = {kW, 0, kW, kH, 0, kH};
    f.tri(t1, z, a, kCam, kView0);
    f.tri(t2, z, b, kCam, kView0);
}

// A triangle whose third vertex belongs to view 1.
void cross_view(Frame &f)
{
    const uint32_t ids[3] = {10, 11, 12};
    const float xy[6] = {40, 0, 60, 0, 40, 20};
    const int8_t mixed[3] = {0, 0, 1};
    f.tri(xy, 100.0f, ids, kCam, mixed);
}

// A triangle of the small view 1 (a mirror).
void mirror(Frame &f)
{
    const uint32_t ids[3] = {20, 21, 22};
    const float xy[6] = {2, 34, 12, 34, 2, 44};
    fg_prim &m = f.tri(xy, 100.0f, ids, kCam, kView1);
    m.area[0] = 0, m.area[1] = 32, m.area[2] = 16, m.area[3] = 48;
}

// A nearer part of the world (view 0, depth z) over x0..x1, y0..y1: it
// moves further than the rest, uncovering what lay behind it.
void near_block(Frame &f, float x0, float y0, float x1, float y1, float z)
{
    const uint32_t a[3] = {30, 31, 32}, b[3] = {31, 33, 32};
    const float t1[6] = {x0, y0, x1, y0, x0, y1}, t2[6] = {x1, y0, x1, y1, x0, y1};
    f.tri(t1, z, a, kCam, kView0);
    f.tri(t2, z, b, kCam, kView0);
}

// The still fit with the whole display's view moved by tx along x.
fg_fit pan(float tx)
{
    fg_fit f = two_views();
    f.view[0].tx = tx;
    return f;
}

// A GL object census: the names below 4096 that are live objects.
int census()
{
    using IsFn = GLboolean (*)(GLuint);
    const char *kinds[] = {"glIsTexture", "glIsFramebuffer", "glIsRenderbuffer", "glIsBuffer", "glIsVertexArray",
                           "glIsProgram"};
    int n = 0;
    for (const char *kind : kinds) {
        const auto is = reinterpret_cast<IsFn>(SDL_GL_GetProcAddress(kind));
        if (!is)
            continue;
        for (GLuint name = 1; name < 4096; ++name)
            n += is(name) ? 1 : 0;
    }
    return n;
}

class Reproject : public gl_test::GlRendererTest {
protected:
    void SetUp() override
    {
        GlRendererTest::SetUp();
        if (IsSkipped())
            return;
        rp_free();
        rp_stats_reset();
        ASSERT_EQ(fg_surfaces_ensure(0), 1);
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
            for (GlFgRecord &e : g_fgr.l) // the frames' memory is the test's
                e = GlFgRecord{};
            g_fgr.newer = g_fgr.older = -1;
            gl_fg_reset(); // the planner's flip count too, which later shot names carry
        }
        GlRendererTest::TearDown();
    }
    // Frame f becomes ring record li, presented with this image: its
    // snapshot is kept as at a real present.
    static void present(Frame &f, int li, const Image &im)
    {
        g_fgr.l[li] = *f.record();
        gl_test::put_hr(0, 0, kW, kH, im.data());
        g_fgr.older = li == kNewer ? kOlder : -1;
        g_fgr.newer = li;
        rp_snapshot_real(0, 0);
        ++gl_fg_planner()->flips; // a new pair: no image of the last one is reused
    }
    static int reproject(bool with_older, const Frame &newer, const fg_fit &fit, double t, int S = 1)
    {
        const GlRpInputs in = newer.inputs(&fit);
        return fg_reproject(&g_fgr.l[kNewer], with_older ? &g_fgr.l[kOlder] : nullptr, &in, t, g_fgr.hr_fbo, 0, 0,
                            kW, kH, 0.0f, S);
    }
    static void expect_dropping_changes_no_pixel(int S);
    // The whole generated image at output scale S.
    static Image image(int S)
    {
        Image im(static_cast<size_t>(kW * S) * kH * S * 4);
        g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, g_fgr.hr_fbo);
        glReadPixels(0, 0, kW * S, kH * S, GL_RGBA, GL_UNSIGNED_BYTE, im.data());
        g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return im;
    }
    // A pixel of the generated image.
    static std::array<int, 4> out(int x, int y)
    {
        uint8_t px[4] = {};
        g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, g_fgr.hr_fbo);
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
        g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return {px[0], px[1], px[2], px[3]};
    }
};

TEST_F(Reproject, TheRealFrameNearerInTimeIsThePrimarySourceAndHalfWayTakesTheNewer)
{
    struct Case {
        double t;
        bool with_older;
        bool newer_shown;
    } cases[] = {{0.4, true, false}, {0.5, true, true}, {0.6, true, true}, {0.4, false, true}};
    for (const Case &c : cases) {
        Frame older, newer; // a rectangle over the display: nothing is warped
        older.rect(0, 0, kW, kH);
        newer.rect(0, 0, kW, kH);
        present(older, kOlder, solid(255, 0, 0));
        present(newer, kNewer, solid(0, 255, 0));
        const fg_fit fit = pan(0.0f);
        ASSERT_EQ(reproject(c.with_older, newer, fit, c.t), 1) << c.t;
        const std::array<int, 4> want = c.newer_shown ? std::array<int, 4>{0, 255, 0, 255}
                                                      : std::array<int, 4>{255, 0, 0, 255};
        EXPECT_EQ(out(kW / 2, kH / 2), want) << "t " << c.t << (c.with_older ? " with" : " without") << " older";
        EXPECT_EQ(out(kW - 1, kH - 1), want);
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(Reproject, RightAtTheOlderFrameNeitherWarpPassRuns)
{
    test_support::ScopedEnv debug("PSX_RP_DEBUG", "1"); // warped cells show their source position
    rp_free();
    struct Case {
        double t;
        bool with_older;
        bool warped;
    } cases[] = {{0.0005, true, false}, {0.001, true, false}, {0.0005, false, true}, {0.3, true, true}};
    for (const Case &c : cases) {
        Frame older, newer;
        world(older, 100.0f);
        world(newer, 100.0f);
        present(older, kOlder, solid(255, 0, 0));
        present(newer, kNewer, solid(0, 255, 0));
        const fg_fit fit = pan(0.0f);
        ASSERT_EQ(reproject(c.with_older, newer, fit, c.t), 1);
        const std::array<int, 4> px = out(kW / 2, kH / 2);
        if (c.warped)
            EXPECT_NEAR(px[2], 128, 2) << "t " << c.t << ": the pattern of a warped cell";
        else
            EXPECT_EQ(px, (std::array<int, 4>{255, 0, 0, 255})) << "t " << c.t << ": the older frame as it is";
    }
    GlRpStats s;
    rp_stats(&s);
    EXPECT_EQ(s.frames, 4u);
    EXPECT_EQ(s.older_frames, 3u) << "three frames used the older image";
}

TEST_F(Reproject, CrossViewAndMirrorTrianglesKeepTheirSourcePixelsWhileTheWorldMoves)
{
    Frame newer;
    world(newer, 100.0f);
    cross_view(newer);
    mirror(newer);
    present(newer, kNewer, ramp());
    const fg_fit fit = pan(6.0f);
    const double t = 0.5;
    ASSERT_EQ(reproject(false, newer, fit, t), 1);
    float m[9], o[3];
    ASSERT_EQ(fg_view_affine(&fit, 0, t, m, o), 1);
    const float dx = 100.0f * o[0] / 100.0f; // H x / Z: where the world's pixels go
    ASSERT_GT(std::abs(dx), 2.0f);
    const int x = 20, y = 30;
    EXPECT_NEAR(out(x, y)[0], 4.0f * (x - dx), 4.0f) << "the world shows its pixels moved by " << dx;
    EXPECT_NEAR(out(x, y)[1], 5 * y, 1);
    EXPECT_EQ(out(48, 4)[0], 4 * 48) << "a triangle over two views keeps its source pixels";
    EXPECT_EQ(out(48, 4)[1], 5 * 4);
    EXPECT_EQ(out(4, 37)[0], 4 * 4) << "so does the mirror's";
    EXPECT_EQ(out(4, 37)[1], 5 * 37);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(Reproject, AWidescreenFrameIsWarpedInItsWidescreenSurface)
{
    constexpr int kMargin = 16, kWideW = kW + 2 * kMargin;
    glb_wide_configure(kWideW, kMargin);
    glb_wide_set_target(0);
    const GLuint wide = gl_test::real_wide_fbo();
    ASSERT_NE(wide, 0u);
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, wide);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 1, 1); // blue margins
    glClear(GL_COLOR_BUFFER_BIT);
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    Frame newer;
    world(newer, 100.0f);
    GlFgRecord *e = newer.record();
    e->wide = 1, e->wide_w = kWideW, e->wide_off = kMargin;
    g_fgr.l[kNewer] = *e;
    gl_test::put_hr(0, 0, kW, kH, ramp().data()); // the native display, put in the middle at the present
    g_fgr.newer = kNewer;
    rp_snapshot_real(0, 0);
    ASSERT_EQ(rp_has_snapshot(kNewer), 1);
    ASSERT_EQ(fg_surfaces_ensure(1), 1);
    const fg_fit fit = pan(6.0f);
    const GlRpInputs in = newer.inputs(&fit);
    ASSERT_EQ(fg_reproject(&g_fgr.l[kNewer], nullptr, &in, 0.5, g_fgr.w_fbo, 0, 0, kWideW, kH,
                           static_cast<float>(kMargin), 1),
              1);
    const auto at = [](int x, int y) {
        uint8_t px[4] = {};
        g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, g_fgr.w_fbo);
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
        g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return std::array<int, 4>{px[0], px[1], px[2], px[3]};
    };
    EXPECT_EQ(at(4, 20), (std::array<int, 4>{0, 0, 255, 255})) << "a margin keeps its pixels";
    EXPECT_NEAR(at(kMargin + 20, 30)[0], 4 * (20 + 3), 4) << "the display's world moved 3 pixels";
    EXPECT_EQ(at(kMargin + 20, 30)[2], 60);
    glb_wide_configure(0, 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(Reproject, TheSecondDebugModeShowsTheClasses)
{
    test_support::ScopedEnv debug("PSX_RP_DEBUG", "2");
    rp_free();
    Frame older, newer;
    world(newer, 100.0f);
    cross_view(newer);
    const float hud[6] = {10, 30, 20, 30, 10, 40};
    newer.tri(hud, 100.0f, kNoIds, kUnplaced, kView0); // slides 2 pixels between the frames
    const float badge[6] = {30, 30, 40, 30, 30, 40};
    newer.tri(badge, 100.0f, kNoIds, kUnplaced, kView0).hash = 5; // only in the newer frame
    const float hud_before[6] = {12, 30, 22, 30, 12, 40};
    older.tri(hud_before, 100.0f, kNoIds, kUnplaced, kView0);
    present(older, kOlder, solid(30, 30, 30));
    present(newer, kNewer, solid(60, 60, 60));
    const fg_fit fit = pan(0.0f);
    ASSERT_EQ(reproject(true, newer, fit, 0.5), 1);
    struct Case {
        int x, y;
        std::array<int, 4> colour;
        const char *what;
    } cases[] = {{50, 40, {0, 0, 0, 255}, "static world"},
                 {48, 4, {255, 255, 0, 255}, "over two views"},
                 {11, 35, {255, 0, 255, 255}, "display element in both frames"},
                 {31, 33, {255, 0, 128, 255}, "an overlay"}};
    for (const Case &c : cases) {
        const std::array<int, 4> px = out(c.x, c.y);
        EXPECT_EQ(px[0], c.colour[0]) << c.what;
        EXPECT_EQ(px[1], c.colour[1]) << c.what;
        EXPECT_NEAR(px[2], c.colour[2], 1) << c.what;
    }
}

// Objects-only replay over the reprojected image, as the tick runs it.
void replay_objects(const GlFgRecord *older, const GlFgRecord *newer, fg_fit &fit, std::vector<fg_vert> &verts)
{
    GlRenderer &r = g_glr;
    const GLuint fbo = r.hr_fbo, tex = r.hr_tex, rb = r.hr_rb;
    const int alloc = r.hr_alloc;
    r.hr_fbo = g_fgr.hr_fbo, r.hr_tex = g_fgr.hr_tex, r.hr_rb = g_fgr.hr_rb, r.hr_alloc = g_fgr.hr_S;
    g_glc.fg_drawing = 1;
    const uint32_t n = newer->prims.count;
    std::vector<float> px(3 * n), py(3 * n), margin(4 * FG_MAX_VIEWS);
    const GlFgPlacement place{&fit, verts.data(), n, px.data(), py.data(), n, margin.data()};
    fg_replay_placement(&place);
    fg_replay(older, newer, 0.5, 0, 1);
    fg_replay_placement(nullptr);
    g_glc.fg_drawing = 0;
    r.hr_fbo = fbo, r.hr_tex = tex, r.hr_rb = rb, r.hr_alloc = alloc;
}

TEST_F(Reproject, ADisplayElementOfBothFramesIsRedrawnHalfWayOverTheReprojectedImage)
{
    struct Case {
        bool with_older, redrawn;
    } cases[] = {{true, true}, {false, false}};
    for (const Case &c : cases) {
        Frame older, newer;
        world(older, 100.0f);
        world(newer, 100.0f);
        const float now[6] = {10, 20, 20, 20, 10, 30}, before[6] = {14, 20, 24, 20, 14, 30};
        newer.tri(now, 100.0f, kNoIds, kUnplaced, kView0, true, 0x001F); // red, sliding 4 pixels
        older.tri(before, 100.0f, kNoIds, kUnplaced, kView0, true, 0x001F);
        present(older, kOlder, solid(0, 0, 255));
        present(newer, kNewer, solid(0, 0, 255));
        for (GlFgRecord &e : g_fgr.l) // drawn with all of VRAM as the drawing area
            e.start[14] = 1023, e.start[15] = 511;
        fg_fit fit = pan(0.0f);
        ASSERT_EQ(reproject(c.with_older, newer, fit, 0.5), 1);
        replay_objects(c.with_older ? &g_fgr.l[kOlder] : nullptr, &g_fgr.l[kNewer], fit, newer.verts);
        // Half way the element spans 12..22 on its top row: (20, 21) lies
        // in neither frame's element but in the redrawn one.
        const std::array<int, 4> px = out(20, 21);
        if (c.redrawn)
            EXPECT_GT(px[0], 200) << "redrawn where it lies half way";
        else
            EXPECT_EQ(px, (std::array<int, 4>{0, 0, 255, 255})) << "no older frame: the reprojected pixels stay";
        EXPECT_EQ(out(11, 21), (std::array<int, 4>{0, 0, 255, 255})) << "not where the newer frame had it";
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The warp with and without the triangles that leave no pixel dropped, at
// the internal scale, over a world with a nearer block (whose move uncovers
// what lay behind it), a triangle over two views, a mirror and an overlay:
// the two images must be equal pixel for pixel.
void Reproject::expect_dropping_changes_no_pixel(int S)
{
    struct Case {
        double t;
        float tx;
    } cases[] = {{0.3, 6.0f}, {0.5, 6.0f}, {0.7, -5.0f}, {0.5, 0.0f}};
    for (const Case &c : cases) {
        Frame older, newer;
        for (Frame *f : {&older, &newer}) {
            world(*f, 100.0f);
            near_block(*f, 20, 12, 36, 30, 40.0f);
            cross_view(*f);
            mirror(*f);
            f->rect(50, 36, 8, 6);
        }
        Image before = ramp();
        for (size_t i = 2; i < before.size(); i += 4)
            before[i] = 200; // the older frame's pixels tell themselves apart
        present(older, kOlder, before);
        present(newer, kNewer, ramp());
        const fg_fit fit = pan(c.tx);
        ASSERT_EQ(reproject(false, newer, fit, c.t, S), 1);
        const Image alone = image(S);
        Image drawn[2];
        for (int cull = 0; cull < 2; ++cull) {
            rp_warp_set_culling(cull);
            ASSERT_EQ(reproject(true, newer, fit, c.t, S), 1);
            drawn[cull] = image(S);
        }
        rp_warp_set_culling(1);
        if (c.tx != 0.0f)
            EXPECT_NE(drawn[1], alone) << "t " << c.t << ": the older frame fills holes of the first pass";
        for (size_t i = 0; i < drawn[0].size(); i += 4) {
            const int x = static_cast<int>(i / 4 % (kW * S)), y = static_cast<int>(i / 4 / (kW * S));
            ASSERT_TRUE(std::equal(&drawn[0][i], &drawn[0][i] + 4, &drawn[1][i]))
                << "scale " << S << ", t " << c.t << ", pan " << c.tx << ": pixel (" << x << ", " << y << ") differs";
        }
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(Reproject, DroppingTrianglesThatLeaveNoPixelChangesNoPixel)
{
    expect_dropping_changes_no_pixel(1);
}

class ReprojectAtScale2 : public Reproject {
protected:
    int scale() const override { return 2; }
};

TEST_F(ReprojectAtScale2, DroppingTrianglesThatLeaveNoPixelChangesNoPixel)
{
    expect_dropping_changes_no_pixel(2);
}

TEST_F(Reproject, FailuresFallBackWithTheirReasonCounted)
{
    Frame newer;
    world(newer, 100.0f);
    g_fgr.l[kNewer] = *newer.record();
    g_fgr.newer = kNewer;
    rp_snapshot_real(0, 256);
    EXPECT_EQ(rp_has_snapshot(kNewer), 0) << "the present of another buffer does not show this frame";
    const fg_fit fit = pan(0.0f);
    EXPECT_EQ(reproject(false, newer, fit, 0.5), 0) << "no snapshot kept";
    GlRpStats s;
    rp_stats(&s);
    EXPECT_EQ(s.fallback, 1u);
    EXPECT_STREQ(s.why, "no snapshot of the newer frame");
    present(newer, kNewer, solid(0, 255, 0));
    EXPECT_EQ(reproject(false, newer, fit, 0.5, 2), 0) << "a snapshot of another scale";
    const GlRpInputs in = newer.inputs(&fit);
    EXPECT_EQ(fg_reproject(&g_fgr.l[kNewer], nullptr, &in, 0.5, g_fgr.hr_fbo, 0, 0, 0, kH, 0.0f, 1), 0);
    rp_stats(&s);
    EXPECT_EQ(s.fallback, 2u) << "an empty display is not a fallback";
    EXPECT_EQ(reproject(false, newer, fit, 0.5), 1);
    char json[8192];
    ASSERT_GT(gl_renderer_frame_gen_json(json, sizeof json), 0);
    const std::string j = json;
    EXPECT_NE(j.find("\"reprojected\":1,"), std::string::npos) << j;
    EXPECT_NE(j.find("\"reproject_fallback\":2,"), std::string::npos) << j;
    EXPECT_NE(j.find("\"rp_zn\":" + std::to_string(rp_last_vertices())), std::string::npos) << j;
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The high-resolution window at 4x: VRAM at 1x, the displayed columns at
// the window scale in a tile, which the present shows.
class ReprojectWindow : public Reproject {
protected:
    ReprojectWindow() { env_.set("PSX_GL_HIRES_WINDOW", "1"); }
    int scale() const override { return kS; }
    static constexpr int kS = 4;
    test_support::ScopedEnv env_;
};

TEST_F(ReprojectWindow, TheSnapshotIsTheTilesPictureAndTheFrameIsWarpedInTheGenerationTile)
{
    ASSERT_EQ(g_glr.hiw, 1);
    const hiw_tile *tile = hiw_ensure(0, kW);
    ASSERT_NE(tile, nullptr);
    const Image native = ramp();
    Image big(static_cast<size_t>(kW) * kS * kH * kS * 4); // each native pixel 4 x 4
    for (int y = 0; y < kH * kS; ++y)
        for (int x = 0; x < kW * kS; ++x)
            std::memcpy(&big[(static_cast<size_t>(y) * kW * kS + x) * 4],
                        &native[(static_cast<size_t>(y / kS) * kW + x / kS) * 4], 4);
    glBindTexture(GL_TEXTURE_2D, tile->tex);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kW * kS, kH * kS, GL_RGBA, GL_UNSIGNED_BYTE, big.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    gl_test::clear_hr(0, 0, 1, 1); // the 1x surface is not what the window shows
    Frame newer;
    world(newer, 100.0f);
    g_fgr.l[kNewer] = *newer.record();
    g_fgr.newer = kNewer;
    rp_snapshot_real(0, 0);
    ASSERT_EQ(rp_has_snapshot(kNewer), 1) << "kept in the window mode too";
    ASSERT_EQ(fg_tile_ensure(tile->x0, tile->x1), 1);
    const fg_fit fit = pan(6.0f);
    const GlRpInputs in = newer.inputs(&fit);
    EXPECT_EQ(fg_reproject(&g_fgr.l[kNewer], nullptr, &in, 0.5, g_fgr.hr_fbo, 0, 0, kW, kH, 0.0f, 1), 0)
        << "the snapshot is at the window scale";
    ASSERT_EQ(fg_reproject(&g_fgr.l[kNewer], nullptr, &in, 0.5, g_fgr.t_fbo, 0, 0, kW, kH, 0.0f, kS), 1);
    float m[9], o[3];
    ASSERT_EQ(fg_view_affine(&fit, 0, 0.5, m, o), 1);
    const float dx = o[0]; // H x / Z with H = Z = 100
    ASSERT_GT(std::abs(dx), 2.0f);
    const int x = 20, y = 30;
    uint8_t px[4] = {};
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, g_fgr.t_fbo);
    glReadPixels(x * kS + kS / 2, y * kS + kS / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    EXPECT_NEAR(px[0], 4.0f * (x - dx), 6.0f) << "the tile's world moved by " << dx;
    EXPECT_NEAR(px[1], 5 * y, 2);
    EXPECT_EQ(px[2], 60) << "the tile's picture, not the 1x surface's";
    fg_tile_free();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(Reproject, LeavingTheMethodLeavesNoObjectBehind)
{
    gl_renderer_set_frame_generation_method(1);
    const int before = census();
    Frame older, newer;
    world(older, 100.0f);
    world(newer, 100.0f);
    present(older, kOlder, solid(255, 0, 0));
    present(newer, kNewer, solid(0, 255, 0));
    const fg_fit fit = pan(3.0f);
    ASSERT_EQ(reproject(true, newer, fit, 0.3), 1);
    EXPECT_GT(census(), before);
    gl_renderer_set_frame_generation_method(0); // redraw: the reprojection is released
    EXPECT_EQ(census(), before);
    gl_renderer_set_frame_generation_method(1);
    EXPECT_EQ(census(), before) << "nothing is made before a frame is reprojected";
    EXPECT_EQ(rp_has_snapshot(kNewer), 0);
}

} // namespace
