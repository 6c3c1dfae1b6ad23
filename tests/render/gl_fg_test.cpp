// Frame generation's switches and statistics: rates, holds, the forcing
// switch, the real frame's share, the geometry-source records the render
// thread receives, and the statistics fragment.
#include "gl_render_support.h"
#include "gl_vram_support.h"

#include "gpu/gr_dispatch.h"
#include "render/gl_backend.h"
#include "render/gl_backend_state.h"
#include "render/gl_fg.h"
#include "render/gl_fg_internal.h"
#include "render/gl_hiw.h"
#include "render/gl_internal.h"
#include "render/gl_present.h"
#include "render/gl_present_internal.h"
#include "render/gl_render_thread.h"
#include "render/gl_renderer.h"
#include "render/gl_rth.h"
#include "render/gl_wide.h"
#include "scoped_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Returns the statistics members as text without enclosing braces. The call reports the full
// length even when it cuts the text, so a length below the buffer size shows that nothing was
// lost. EXPECT is used because ASSERT cannot stand in a function that returns a value.
std::string fg_json()
{
    char text[8192] = "";
    const int n = gl_renderer_frame_gen_json(text, sizeof text);
    EXPECT_GT(n, 0);
    EXPECT_LT(n, static_cast<int>(sizeof text));
    return text;
}

// The number after "key": in the fragment; -1 when the member is missing.
double member(const std::string &json, const std::string &key)
{
    // The quotes and the colon belong to the search text, so looking for "real" cannot stop at
    // "real_ms".
    const size_t at = json.find("\"" + key + "\":");
    if (at == std::string::npos)
        return -1;
    // The 3 skips two quotes and the colon; strtod then stops at the first character that is not
    // part of the number.
    return std::strtod(json.c_str() + at + key.size() + 3, nullptr);
}

std::string text_member(const std::string &json, const std::string &key)
{
    const size_t at = json.find("\"" + key + "\":\"");
    if (at == std::string::npos)
        return "<missing>";
    // Here 4 characters surround the key: its two quotes, the colon and the value's opening quote.
    // The value ends at the next quote, so escaped quotes are not supported.
    const size_t from = at + key.size() + 4;
    return json.substr(from, json.find('"', from) - from);
}

// The switches and statistics are global to the process, so they are reset on both sides of a
// test. No GL context or render thread is started here.
class FrameGenSwitches : public ::testing::Test {
protected:
    void SetUp() override { gl_fg_reset(); }
    void TearDown() override { gl_fg_reset(); }
};

TEST_F(FrameGenSwitches, ConfigureKeepsTheGuestRateUnlessItIsAboveOne)
{
    gl_renderer_frame_gen_configure(120.0, 30.0);
    // The refresh rate is taken, but a guest rate of 0.5 is not above one, so the 30 from the
    // first call stays.
    gl_renderer_frame_gen_configure(144.0, 0.5);
    double refresh = 0, guest = 0;
    gl_fg_rates(&refresh, &guest);
    EXPECT_DOUBLE_EQ(refresh, 144.0);
    EXPECT_DOUBLE_EQ(guest, 30.0);
    EXPECT_DOUBLE_EQ(member(fg_json(), "refresh_hz"), 144.0);
}

// The remaining hold is checked as a range because time passes between the hold and the reading. A
// hold of 0.25 s may have run down to 0.20 s before the test fails.
struct HoldCase {
    int method;
    int reason;
    double seconds;
    double held_min, held_max;
};

class FrameGenHold : public FrameGenSwitches, public ::testing::WithParamInterface<HoldCase> {};

TEST_P(FrameGenHold, BlocksPlanningForItsTime)
{
    const HoldCase c = GetParam();
    // The method is chosen before the hold because it decides how long the hold lasts, and
    // generation must be on or the hold is ignored.
    gl_renderer_set_frame_generation_method(c.method);
    gl_renderer_set_frame_generation(1);
    gl_renderer_frame_gen_hold(c.reason, c.seconds);
    const std::string j = fg_json();
    EXPECT_GE(member(j, "held_s"), c.held_min);
    EXPECT_LE(member(j, "held_s"), c.held_max);
}

INSTANTIATE_TEST_SUITE_P(Table, FrameGenHold,
                         ::testing::Values(HoldCase{0, 0, 0.25, 0.20, 0.25}, // replay: the whole hold
                                           HoldCase{0, 1, 0.25, 0.20, 0.25}, // replay takes reason 1 too
                                           HoldCase{1, 0, 0.25, 0.0, 0.05},  // reprojection: at most 0.05 s
                                           HoldCase{1, 1, 0.25, 0.0, 0.0},   // reprojection ignores reason 1
                                           HoldCase{0, 0, 0.0, 0.05, 0.10})); // 0 s holds 0.1 s

TEST_F(FrameGenSwitches, AHoldNeverShortensALongerOneAndNeedsGenerationOn)
{
    gl_renderer_frame_gen_hold(0, 0.5);
    EXPECT_EQ(member(fg_json(), "held_s"), 0.0) << "off: no hold";
    gl_renderer_set_frame_generation(1);
    gl_renderer_frame_gen_hold(0, 0.5);
    // The shorter second hold must leave the first one's end alone. The bound of 0.4 s grants 0.1
    // s for the calls since then.
    gl_renderer_frame_gen_hold(1, 0.01);
    EXPECT_GE(member(fg_json(), "held_s"), 0.4);
}

struct ForceCase {
    const char *value;
    int forced;
};

class FrameGenForce : public FrameGenSwitches, public ::testing::WithParamInterface<ForceCase> {};

TEST_P(FrameGenForce, OnlyALeadingOneForces)
{
    // The variable is set before generation is switched on and is still set when the statistics
    // are read.
    test_support::ScopedEnv env("PSX_FRAME_GEN_FORCE", GetParam().value);
    gl_renderer_set_frame_generation(1);
    EXPECT_EQ(member(fg_json(), "forced"), GetParam().forced);
}

// The first character decides: "10" forces just as "1" does, while "0", another letter and an
// empty value do not.
INSTANTIATE_TEST_SUITE_P(Table, FrameGenForce,
                         ::testing::Values(ForceCase{"10", 1}, ForceCase{"1", 1}, ForceCase{"0", 0},
                                           ForceCase{"y", 0}, ForceCase{"", 0}));

TEST_F(FrameGenSwitches, TheSwitchesAndTheStatisticsAgree)
{
    std::string j = fg_json();
    EXPECT_EQ(member(j, "enabled"), 0);
    EXPECT_EQ(member(j, "active"), 0);
    EXPECT_EQ(member(j, "reproject"), 0);
    EXPECT_EQ(member(j, "ceiling"), 15) << "the ceiling starts at its maximum";
    EXPECT_EQ(member(j, "cam_angle_deg"), 0.0);
    EXPECT_EQ(text_member(j, "last_trip"), "");
    gl_renderer_set_frame_generation_method(1);
    gl_renderer_set_frame_generation(1);
    EXPECT_EQ(gl_renderer_frame_generation(), 1);
    EXPECT_EQ(gl_renderer_frame_generation_method(), 1);
    j = fg_json();
    EXPECT_EQ(member(j, "enabled"), 1);
    EXPECT_EQ(member(j, "active"), 0) << "no render thread";
    EXPECT_EQ(member(j, "reproject"), 1);
    gl_renderer_set_frame_generation_method(7);
    EXPECT_EQ(gl_renderer_frame_generation_method(), 0) << "anything but 1 is replay";
    // The counters start at 9 so that the zero sum proves that the calls wrote them. The null
    // first cost output must be skipped without disturbing the other two.
    uint64_t g = 9, r = 9, m = 9, c = 9;
    gl_renderer_frame_gen_counts(&g, &r);
    gl_renderer_frame_gen_costs(nullptr, &m, &c);
    EXPECT_EQ(g + r + m + c, 0u);
    gl_renderer_frame_gen_counts(nullptr, nullptr); // null outputs are skipped
}

TEST_F(FrameGenSwitches, TheFragmentIsCutToTheBufferAndSaysItsLength)
{
    char small[16] = "";
    const int n = gl_renderer_frame_gen_json(small, sizeof small);
    // As with snprintf, the result is the length the whole fragment needs, not the length written.
    // The 16 bytes hold 15 characters and the terminating zero.
    EXPECT_EQ(n, static_cast<int>(fg_json().size()));
    EXPECT_STREQ(small, "\"enabled\":0,\"ac");
}

// ---- On the render thread ----

class FrameGenRenderThread : public gl_test::GlBackendTest {
protected:
    void SetUp() override
    {
        GlBackendTest::SetUp();
        if (IsSkipped())
            return;
        gl_fg_reset();
        // The backend is installed before the thread starts, so that the tests' drawing through it
        // is recorded for that thread.
        gr_install(&GL_BACKEND, GR_OPENGL);
        ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
    }
    void TearDown() override
    {
        // The order matters: generation is switched off while the render thread still runs, then
        // the thread is stopped and the backend uninstalled, and the base class takes the context
        // down last.
        gl_renderer_set_frame_generation(0);
        gl_renderer_render_thread_stop();
        gr_install(nullptr, GR_SOFTWARE);
        gl_fg_reset();
        GlBackendTest::TearDown();
    }
    static void send_source()
    {
        // The middle vertex has id 0. The statistics below still count the record as a source
        // triangle.
        const uint32_t ids[3] = {11, 0, 13};
        const uint32_t pos[3][3] = {{1, 2, 300}, {4, 5, 600}, {7, 8, 900}};
        const uint32_t h[3] = {256, 256, 256};
        const int xs[3] = {10, 20, 30}, ys[3] = {40, 50, 60};
        gl_renderer_fg_source(ids, pos, h, xs, ys);
    }
    // Counts what has been put into the ring whether or not the thread has run it yet, so a test
    // can tell recorded from dropped without waiting.
    static uint64_t ring_records()
    {
        rt_stats s;
        rt_get_stats(&s);
        return s.records;
    }
    // Runs what was recorded and hands the ring back to the thread.
    static void settle()
    {
        gl_renderer_render_thread_sync("test");
        gl_renderer_render_thread_frame_boundary();
    }
};

TEST_F(FrameGenRenderThread, SourcesAreRecordedOnlyWhileGenerationIsOn)
{
    const uint64_t before = ring_records();
    send_source();
    EXPECT_EQ(ring_records(), before) << "off: nothing recorded";
    EXPECT_DOUBLE_EQ(gl_renderer_frame_gen_real_share(), 1.0);
    gl_renderer_set_frame_generation(1);
    gl_renderer_render_thread_frame_boundary(); // the switch took access; give it back
    // The baseline is read after the switch, so the difference of 2 belongs to the two sources
    // alone.
    const uint64_t on = ring_records();
    send_source();
    send_source();
    EXPECT_EQ(ring_records(), on + 2);
    settle();
    const std::string j = fg_json();
    EXPECT_EQ(member(j, "src_triangles"), 2);
    EXPECT_EQ(member(j, "enabled"), 1);
    EXPECT_EQ(member(j, "active"), 1) << "on, with the render thread and no breaker";
    EXPECT_DOUBLE_EQ(gl_renderer_frame_gen_real_share(), 1.0) << "no flip covered two vblanks yet";
}

TEST_F(FrameGenRenderThread, TheSwitchesTakeExclusiveAccessUnderTheirNames)
{
    gl_renderer_set_frame_generation(1);
    EXPECT_NE(rt_held(), 0);
    rt_acquire_event e[1];
    // There is room for one event, and the call gives the latest: after the second switch the same
    // request returns the method's name.
    ASSERT_EQ(rt_acquire_events(e, 1), 1);
    EXPECT_STREQ(e[0].reason, "frame_generation");
    gl_renderer_render_thread_frame_boundary();
    EXPECT_EQ(rt_held(), 0);
    // The method is 0 after the reset, so this selects what is already in use and must not stall
    // the render thread.
    gl_renderer_set_frame_generation_method(0);
    EXPECT_EQ(rt_held(), 0) << "the current method again changes nothing";
    gl_renderer_set_frame_generation_method(1);
    ASSERT_EQ(rt_acquire_events(e, 1), 1);
    EXPECT_STREQ(e[0].reason, "frame_generation_method");
}

TEST_F(FrameGenRenderThread, ATripCountsItsReasonAndBlocksGenerationForTheReplayBackOff)
{
    gl_renderer_set_frame_generation(1);
    // The planner is told by hand that three generated frames were planned, so that the trip has
    // something to lower: the ceiling falls from 15 to 3 - 1 = 2.
    gl_fg_planner()->last_n = 3;
    fg_trip("guest late");
    // The second trip follows while the first back-off still runs. Both are counted, but the wait
    // stays within 0.5 s and the ceiling at 2. Switching on left this thread with exclusive
    // access, so the direct calls do not race the render thread.
    fg_trip("queue backed up");
    const std::string j = fg_json();
    EXPECT_EQ(member(j, "trips"), 2);
    EXPECT_EQ(member(j, "trips_late"), 1);
    EXPECT_EQ(member(j, "trips_backed_up"), 1);
    EXPECT_EQ(text_member(j, "last_trip"), "queue backed up");
    EXPECT_GT(member(j, "breaker_s"), 0.4) << "replay backs off 0.5 s first";
    EXPECT_LE(member(j, "breaker_s"), 0.5);
    EXPECT_EQ(member(j, "active"), 0);
    EXPECT_EQ(member(j, "ceiling"), 2) << "below the 3 generated frames that caused it";
}

TEST_F(FrameGenRenderThread, SurfacesFollowTheScaleAndAreWarmedClear)
{
    // The sync gives this thread the context and the renderer's state. The GL calls and the reads
    // of g_fgr below depend on it.
    gl_renderer_render_thread_sync("test");
    ASSERT_EQ(fg_surfaces_ensure(0), 1);
    const GLuint first = g_fgr.hr_fbo;
    EXPECT_NE(first, 0u);
    EXPECT_EQ(g_fgr.hr_S, g_glr.hr_scale);
    EXPECT_EQ(g_fgr.w_fbo, 0u) << "no wide surface asked for";
    EXPECT_EQ(gl_fg_planner()->cost.cold_left, 2) << "a new surface makes the estimator skip two samples";
    ASSERT_EQ(fg_surfaces_ensure(0), 1);
    EXPECT_EQ(g_fgr.hr_fbo, first) << "same scale: kept";
    // A cleared surface reads back transparent black; a blit copies a
    // rectangle into it.
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, g_glr.hr_fbo);
    // A clear obeys the scissor test, so a rectangle left by earlier drawing would leave part of
    // the source uncoloured.
    glDisable(GL_SCISSOR_TEST);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    fg_blit2(g_glr.hr_fbo, g_fgr.hr_fbo, 0, 0, 8, 8, 4, 4);
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, g_fgr.hr_fbo);
    uint8_t px[4 * 4] = {};
    // The four pixels read run from x = 6 to 9 and straddle the copy's left edge: bytes 0 to 3 are
    // x = 6, bytes 8 to 11 are x = 8.
    glReadPixels(6, 8, 4, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    EXPECT_EQ(px[0] + px[3], 0) << "left of the copy: still clear";
    EXPECT_EQ(px[8], 255) << "inside the copy: red";
    EXPECT_EQ(px[11], 255);
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    gl_renderer_set_frame_generation(1);
    gl_renderer_set_frame_generation(0);
    EXPECT_EQ(g_fgr.hr_fbo, 0u) << "switching off frees the surfaces";
    EXPECT_EQ(g_fgr.hr_S, 0);
}

// The strips a generated frame takes from the real one where the moved
// geometry left a view's edge uncovered: for a widescreen picture they are
// those of its widescreen surface, beside the display too, and the
// display's own columns go into the internal surface as well (the
// composition puts them in the picture's middle).
TEST_F(FrameGenRenderThread, AWidescreenPicturesMarginStripsAreThoseOfItsWidescreenSurface)
{
    gl_renderer_render_thread_sync("test");
    // With 40 extra columns on either side the widescreen surface is 400 wide, and display column
    // x lies at x + 40 in it.
    constexpr int kOff = 40, kWideW = 320 + 2 * kOff;
    glb_wide_configure(kWideW, kOff);
    // The target is set just long enough to obtain the real widescreen framebuffer, then disabled
    // before the surfaces are painted by hand.
    glb_wide_set_target(0);
    const GLuint real_wide = gl_test::real_wide_fbo();
    ASSERT_NE(real_wide, 0u);
    glb_wide_disable_target();
    const auto clear = [](GLuint fbo, float r, float g, float b) {
        g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glDisable(GL_SCISSOR_TEST);
        glClearColor(r, g, b, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    };
    // Two different colours tell which real surface a strip was copied from.
    clear(real_wide, 0, 1, 0);     // the real widescreen picture: green
    clear(g_glr.hr_fbo, 0, 0, 1); // the real internal surface: blue
    ASSERT_EQ(fg_surfaces_ensure(1), 1);
    GlFgRecord src{};
    src.valid = 1, src.wide = 1, src.w = 320, src.h = 240, src.wide_w = kWideW, src.wide_off = kOff;
    fg_fit &fit = *gl_fg_fit();
    fit.views = 1;
    fit.view[0] = fg_fit_view{};
    fit.view[0].ok = 1;
    const float rect[4] = {-kOff, 0, 320 + kOff - 1, 239}; // the view spans the widescreen picture
    std::memcpy(fit.view[0].rect, rect, sizeof rect);
    // A margin reaches through the pixel it names, so 5.0 covers six columns and 2.0 three rows.
    // The left strip is display columns -40 to -35, which are columns 0 to 5 of the widescreen
    // surface. A margin of 0 adds no strip.
    float margins[4 * FG_MAX_VIEWS] = {5.0f, 2.0f, 0.0f, 0.0f}; // left 6 columns, top 3 rows
    fg_copy_margins(GlFgRealSurfaces{g_glr.hr_fbo, nullptr, real_wide}, src, margins, 0, 240, 0);
    const auto at = [](GLuint fbo, int x, int y) {
        // Each generated surface has its own scale, so the native position is multiplied by the
        // one that belongs to the framebuffer read.
        const int S = fbo == g_fgr.w_fbo ? g_fgr.w_S : g_fgr.hr_S;
        uint8_t px[4] = {};
        g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glReadPixels(x * S, y * S, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
        g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
        // The result is a colour mask: 1 for red, 2 for green, 4 for blue, and 0 for a pixel still
        // clear.
        return (px[0] ? 1 : 0) | (px[1] ? 2 : 0) | (px[2] ? 4 : 0);
    };
    const GLuint gen_wide = g_fgr.w_fbo, gen_hr = g_fgr.hr_fbo;
    struct Case {
        GLuint fbo;
        int x, y, colour;
        const char *what;
    } cases[] = {{gen_wide, 0, 100, 2, "the left strip, left of the display"},
                 {gen_wide, 5, 100, 2, "its last column"},
                 {gen_wide, 6, 100, 0, "beside it: not a strip"},
                 {gen_wide, kWideW - 1, 1, 2, "the top strip, right of the display"},
                 {gen_wide, kOff + 100, 2, 2, "the top strip over the display"},
                 {gen_wide, kOff + 100, 3, 0, "below it"},
                 {gen_hr, 100, 2, 4, "the top strip in the display's own columns"},
                 {gen_hr, 100, 3, 0, "below it"},
                 {gen_hr, 0, 100, 0, "the left strip lies left of the display"}};
    for (const Case &c : cases)
        EXPECT_EQ(at(c.fbo, c.x, c.y), c.colour) << c.what;
    // Widescreen is global to the renderer, so it is switched off again for whatever runs next.
    glb_wide_configure(0, 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The surfaces die with the renderer's context: a shutdown deletes them and
// forgets their names, so that a later context's objects of the same names
// are neither used nor deleted by frame generation.
TEST_F(FrameGenRenderThread, AShutdownReleasesTheSurfacesAndALaterContextKeepsItsObjects)
{
    gl_renderer_render_thread_sync("test");
    ASSERT_EQ(fg_surfaces_ensure(0), 1);
    ASSERT_EQ(fg_tile_ensure(0, 64), 1);
    // The names are noted before the shutdown, because frame generation must have forgotten them
    // afterwards.
    const GLuint names[] = {g_fgr.hr_tex, g_fgr.t_tex};
    // The thread is stopped first, so that it no longer uses the context when the shutdown deletes
    // its objects.
    gl_renderer_render_thread_stop();
    gl_renderer_shutdown();
    EXPECT_EQ(g_fgr.hr_fbo, 0u);
    EXPECT_EQ(g_fgr.hr_tex, 0u);
    EXPECT_EQ(g_fgr.hr_S, 0);
    EXPECT_EQ(g_fgr.t_fbo, 0u);
    EXPECT_EQ(g_fgr.t_tex, 0u);
    ASSERT_EQ(gl_renderer_init_context(window()), 1);
    std::vector<GLboolean> before;
    // A new context may give out the same numbers again or may not. Comparing each name before and
    // after the switch works in both cases: a stale name still held would delete a texture that
    // exists now.
    for (GLuint n : names)
        before.push_back(glIsTexture(n));
    gl_renderer_set_frame_generation(1);
    gl_renderer_set_frame_generation(0); // frees what frame generation holds
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(glIsTexture(names[i]), before[i]) << "texture " << names[i] << " of the new context";
}

TEST_F(FrameGenRenderThread, AppliedStateIsTheCapturedOneWithTheGivenWideTarget)
{
    gl_renderer_render_thread_sync("test");
    // The whole state is copied and put back at the end, since the test overwrites fields that the
    // renderer goes on using.
    const GlBackendState orig = g_glb;
    const int orig_vp_w = g_rth.s_vp_w;
    int32_t saved[kFgStateWords];
    // The fields get values that differ from those written after the capture, so a field left out
    // of the capture or the apply shows up as a mismatch.
    g_glb.semi_en = 1;
    g_glb.mod_g = 77;
    g_glb.area_y2 = 300;
    g_glb.off_x = -5;
    g_rth.s_vp_w = 400;
    fg_state_capture(saved);
    const GlBackendState before = g_glb;
    g_glb.semi_en = 0;
    g_glb.mod_g = 128;
    g_glb.area_y2 = 511;
    g_glb.off_x = 0;
    g_rth.s_vp_w = 0;
    // These two are set to show that applying clears them and does not merely leave them alone.
    g_glb.pc_valid = g_glb.pz_valid = 1;
    fg_state_apply(saved, 0);
    EXPECT_EQ(g_glb.semi_en, before.semi_en);
    EXPECT_EQ(g_glb.mod_g, 77);
    EXPECT_EQ(g_glb.area_y2, 300);
    EXPECT_EQ(g_glb.off_x, -5);
    EXPECT_EQ(g_rth.s_vp_w, 400);
    EXPECT_EQ(g_glb.pc_valid + g_glb.pz_valid, 0) << "the precision extras are cleared";
    int32_t again[kFgStateWords];
    // A second capture of the applied state must equal the first word for word, which also covers
    // fields the test does not name.
    fg_state_capture(again);
    EXPECT_EQ(std::memcmp(saved, again, sizeof saved), 0);
    g_glb = orig;
    g_rth.s_vp_w = orig_vp_w;
}

// ---- Frame records ----

constexpr int kBufA[4] = {0, 0, 320, 240};
// The buffers are x, y, width and height. A takes rows 0 to 239 and B rows 256 to 495, so they
// never overlap and the row alone tells them apart.
constexpr int kBufB[4] = {0, 256, 320, 240};

// Tests start with generation on, both buffers presented once and nothing drawn yet. They then
// draw and present through the backend as the guest would, and read the records that the render
// thread built.
class FrameGenRecords : public FrameGenRenderThread {
protected:
    void SetUp() override
    {
        FrameGenRenderThread::SetUp();
        if (IsSkipped())
            return;
        gl_renderer_set_frame_generation(1);
        gl_renderer_render_thread_frame_boundary();
        // Both buffers become known; the first frames are partly recorded.
        present(kBufA);
        present(kBufB);
    }
    static const GrBackend &be() { return *gl_backend_get(); }
    static void present(const int b[4]) { ASSERT_EQ(gl_renderer_present_vram(b[0], b[1], b[2], b[3], 0, 0), 1); }
    // A triangle inside buffer b, drawn with b's drawing area.
    static void draw_into(const int b[4], int dx = 0)
    {
        // The drawing area's far corner is inclusive, hence the - 1. The triangle's coordinates
        // already contain the buffer's origin; the offset is set as state and is not added to them
        // here.
        be().set_draw_area(b[0], b[1], b[0] + b[2] - 1, b[1] + b[3] - 1);
        be().set_draw_offset(b[0], b[1]);
        be().draw_flat_triangle(b[0] + 10 + dx, b[1] + 10, b[0] + 60 + dx, b[1] + 10, b[0] + 10 + dx, b[1] + 50,
                                0x7C00);
    }
    // Runs what was recorded; the records are read under exclusive access.
    static const GlFgRecords &records()
    {
        // Exclusive access stays with the caller after this. A test that draws on must call the
        // frame boundary first to give the ring back to the thread.
        gl_renderer_render_thread_sync("test");
        return g_fgr;
    }
};

TEST_F(FrameGenRecords, DoubleBufferingClosesAtTheDrawnBuffersPresent)
{
    draw_into(kBufB);
    present(kBufA); // the shown buffer: the record stays open
    draw_into(kBufB, 5);
    {
        const GlFgRecords &r = records();
        EXPECT_EQ(r.newer, -1) << "nothing closed yet";
        EXPECT_EQ(r.nraw, 2u);
        // Word 13 of the starting state is the top row of the drawing area, 256 for B and 0 for A.
        EXPECT_EQ(r.l[r.cur].start[13], kBufB[1]) << "started with B's drawing area";
    }
    gl_renderer_render_thread_frame_boundary();
    present(kBufB);
    const GlFgRecords &r = records();
    ASSERT_GE(r.newer, 0);
    const GlFgRecord &e = r.l[r.newer];
    EXPECT_EQ(e.valid, 1);
    EXPECT_EQ(e.x, kBufB[0]);
    EXPECT_EQ(e.y, kBufB[1]);
    EXPECT_EQ(e.w, kBufB[2]);
    EXPECT_EQ(e.h, kBufB[3]);
    ASSERT_EQ(e.prims.count, 2u);
    // The triangle was drawn at row 256 + 10 = 266, and closing the record subtracts B's origin.
    // The second one, shifted by 5, starts at column 15.
    EXPECT_FLOAT_EQ(e.prims.items[0].sy[0], 10.0f) << "relative to the display origin";
    EXPECT_FLOAT_EQ(e.prims.items[1].sx[0], 15.0f);
    EXPECT_EQ(e.prims.items[0].hash == e.prims.items[1].hash, true) << "positions are not part of the identity";
    // No buffer is being drawn until the next draw names one, and the next recording uses another
    // slot, so the closed record is not overwritten.
    EXPECT_EQ(r.cur_buf, -1);
    EXPECT_NE(r.cur, r.newer);
}

TEST_F(FrameGenRecords, TheFirstDrawAfterAPresentRestartsTheRecordWithThatState)
{
    draw_into(kBufB);
    present(kBufB);
    be().set_semi_transparency(1, 2); // recorded, then dropped by the restart
    // The record begins again at this first draw. The state set just before it is therefore in the
    // starting state and not among the commands, which is why one command remains.
    draw_into(kBufA);
    const GlFgRecords &r = records();
    const GlFgRecord &e = r.l[r.cur];
    EXPECT_EQ(e.start[0], 1) << "the state of that moment";
    EXPECT_EQ(e.start[1], 2);
    EXPECT_EQ(e.start[13], kBufA[1]);
    EXPECT_EQ(r.nraw, 1u);
    EXPECT_EQ(e.count, 1u) << "only the triangle: area and offset came before it";
}

TEST_F(FrameGenRecords, DrawingThatMovesToAnotherBufferClosesTheRecord)
{
    draw_into(kBufA);
    present(kBufB); // the other buffer: A's record stays open
    draw_into(kBufA);
    draw_into(kBufB); // no present of A in between
    const GlFgRecords &r = records();
    ASSERT_GE(r.newer, 0);
    EXPECT_EQ(r.l[r.newer].y, kBufA[1]);
    EXPECT_EQ(r.l[r.newer].valid, 1);
    // Both triangles of A are in the record although B was presented between them: presenting the
    // other buffer does not split a frame.
    EXPECT_EQ(r.l[r.newer].prims.count, 2u);
    EXPECT_EQ(r.cur_buf, 1) << "B is drawn now";
    EXPECT_EQ(r.nraw, 1u) << "B's triangle opened the next record";
}

TEST_F(FrameGenRecords, AFrameWhoseRecordingStartedMidwayIsNeverUsed)
{
    gl_renderer_render_thread_sync("test");
    // The restart needs the access taken above, because the render thread writes the same records.
    fg_records_restart(); // as switching on mid-frame does
    gl_renderer_render_thread_frame_boundary();
    draw_into(kBufB);
    // This present comes after B's drawing has begun, so it cannot make B's frame whole. B's own
    // present closes the record, but as not valid.
    present(kBufA);
    present(kBufB);
    {
        const GlFgRecords &r = records();
        ASSERT_GE(r.newer, 0);
        EXPECT_EQ(r.l[r.newer].valid, 0) << "began before any present";
    }
    gl_renderer_render_thread_frame_boundary();
    draw_into(kBufA);
    present(kBufA);
    const GlFgRecords &r = records();
    EXPECT_EQ(r.l[r.newer].valid, 1) << "the next frame is whole";
    EXPECT_NE(r.older, r.newer);
}

TEST_F(FrameGenRecords, RepeatsAndFlipsAreCountedWithTheVblanksAFrameCovered)
{
    present(kBufA);
    present(kBufA); // a repeat
    present(kBufB);
    gl_renderer_render_thread_sync("test");
    const std::string j = fg_json();
    EXPECT_EQ(member(j, "flips"), 4) << "A and B in set-up, A, then B";
    EXPECT_EQ(member(j, "dups"), 1);
    // Two presents lie between A's flip and B's, the repeat and B's own, so the last frame covered
    // two vblanks.
    EXPECT_EQ(member(j, "flip_vblanks"), 2) << "B's frame covered the repeat too";
    EXPECT_DOUBLE_EQ(gl_renderer_frame_gen_real_share(), 1.0) << "no cost estimate published yet";
}

TEST_F(FrameGenRecords, OnlyDrawingAndDrawStateCommandsAreRecorded)
{
    draw_into(kBufA);
    // The copy and the single pixel write must be missing from the record, while the fill and the
    // dither switch that follow must be in it, in the order of the calls.
    be().copy_rect(0, 0, 10, 10, 4, 4);
    be().vram_write(3, 3, 0x1234);
    be().fill_rect(0, 0, 16, 16, 0);
    be().set_dither(1);
    const GlFgRecords &r = records();
    const GlFgRecord &e = r.l[r.cur];
    std::vector<int> kinds;
    for (uint32_t i = 0; i < e.count; ++i) {
        uint16_t k;
        // A command starts with its two-byte kind. It is copied out because the byte buffer
        // promises neither alignment nor type.
        std::memcpy(&k, e.bytes + e.offsets[i], 2);
        kinds.push_back(k);
    }
    EXPECT_EQ(kinds, (std::vector<int>{RTH_FLAT_TRI, RTH_FILL, RTH_DITHER}));
}

TEST_F(FrameGenRecords, AMatchingSourceRecordGoesWithTheNextTriangleOnly)
{
    be().set_draw_area(0, 0, 319, 239);
    be().set_draw_offset(0, 0);
    const uint32_t ids[3] = {11, 12, 13};
    const uint32_t pos[3][3] = {{1, 2, 300}, {4, 5, 600}, {7, 8, 900}};
    const uint32_t h[3] = {256, 256, 256};
    // The source lies one pixel below the first corner (10, 10) and one pixel right of the second
    // (60, 10), close enough to match. With 63 for the second column it is 3 pixels off.
    const int xs[3] = {10, 61, 10}, ys[3] = {11, 10, 50};
    gl_renderer_fg_source(ids, pos, h, xs, ys);
    be().draw_flat_triangle(10, 10, 60, 10, 10, 50, 1); // within 1.5 pixels
    be().draw_flat_triangle(10, 10, 60, 10, 10, 50, 1); // the record is gone
    const int far[3] = {10, 63, 10};
    gl_renderer_fg_source(ids, pos, h, far, ys);
    be().draw_flat_triangle(10, 10, 60, 10, 10, 50, 1); // 3 pixels off
    const GlFgRecords &r = records();
    ASSERT_EQ(r.nraw, 3u);
    EXPECT_EQ(r.raw[0].src[1], 12u);
    // The positions are stored flat, three values per vertex, so index 8 is the third vertex's
    // depth: 3 * 2 + 2.
    EXPECT_EQ(r.raw[0].pos[8], 900);
    EXPECT_EQ(r.raw[0].h[2], 256);
    EXPECT_EQ(r.raw[1].src[0], 0u);
    EXPECT_EQ(r.raw[2].src[0], 0u);
}

TEST_F(FrameGenRecords, ReselectingTheMethodKeepsTheRecordsSwitchingOnRestartsThem)
{
    draw_into(kBufA);
    present(kBufA);
    gl_renderer_set_frame_generation_method(0);
    EXPECT_GE(records().newer, 0);
    // Generation is already on, yet switching it on again drops the closed record: asking for it
    // always starts afresh, while naming the current method does nothing.
    gl_renderer_set_frame_generation(1);
    EXPECT_EQ(records().newer, -1);
}

// ---- Generated frames ----

// The composed window of every present, caught where the mods' HUD is
// drawn (just before the swap, or before a real frame is held back), with
// whether it shows a generated frame.
struct WindowPicture {
    bool generated;
    std::vector<uint8_t> rgba;
};
// The hook is a plain function without a context argument, so its pictures go into a global. Tests
// clear it first and read it after a sync with the hook removed.
std::vector<WindowPicture> s_pictures;

void catch_picture(int w, int h)
{
    WindowPicture p{g_fgr.presenting != 0, std::vector<uint8_t>(static_cast<size_t>(w) * h * 4)};
    g_glep.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // The picture is taken before the swap, so it is still in the back buffer.
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, p.rgba.data());
    s_pictures.push_back(std::move(p));
}

// Pixels of a that differ from b.
size_t differing(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b)
{
    // Pictures of different sizes count as different everywhere, so a resized window cannot pass
    // for an equal one. The sum cannot be 0 when the sizes differ.
    if (a.size() != b.size())
        return a.size() + b.size();
    size_t n = 0;
    for (size_t i = 0; i < a.size(); i += 4)
        n += std::memcmp(&a[i], &b[i], 3) != 0;
    return n;
}

// The low bits count in steps of 64 columns, 8 * 64 = 512, and 2 in bits 7 and 8 selects 15-bit
// texels.
constexpr uint16_t kTexPage = 8 | 2 << 7; // 15-bit texels from column 512

class FrameGenTick : public FrameGenRecords {
protected:
    void SetUp() override
    {
        FrameGenRecords::SetUp();
        if (IsSkipped())
            return;
        gl_renderer_render_thread_sync("test");
        // White texels make a textured pixel visible wherever its coordinates point. The load
        // needs the access taken just before.
        gl_test::load_vram(std::vector<uint16_t>(1024 * 512, 0x7FFF)); // white texels everywhere
        // Slow rates leave room for generated frames however slowly the
        // real frame's present runs (a sanitizer build): a 5 Hz guest on a
        // 20 Hz display has four presents per real frame, 50 ms apart.
        gl_renderer_frame_gen_configure(20.0, 5.0);
        gl_renderer_render_thread_frame_boundary();
    }
    // One guest frame into buffer b: a background fill, a textured
    // triangle at dx and a flat one, then b's present.
    static void frame(const int b[4], int dx)
    {
        be().set_draw_area(b[0], b[1], b[0] + b[2] - 1, b[1] + b[3] - 1);
        be().set_draw_offset(b[0], b[1]);
        // The fill covers what the buffer held two frames earlier, so a triangle that moved leaves
        // no trace at its old place.
        be().fill_rect(b[0], b[1], b[2], b[3], 0x0000);
        be().draw_textured_triangle(b[0] + 20 + dx, b[1] + 20, 0, 0, b[0] + 80 + dx, b[1] + 20, 60, 0, b[0] + 20 + dx,
                                    b[1] + 70, 0, 50, 0, 480, kTexPage);
        be().draw_flat_triangle(b[0] + 150, b[1] + 100, b[0] + 200, b[1] + 100, b[0] + 150, b[1] + 150, 0x001F);
        present(b);
        gl_renderer_render_thread_frame_boundary();
    }
    static uint64_t generated()
    {
        uint64_t g = 0;
        gl_renderer_frame_gen_counts(&g, nullptr);
        return g;
    }
    static uint64_t real()
    {
        uint64_t r = 0;
        gl_renderer_frame_gen_counts(nullptr, &r);
        return r;
    }
    // Waits until the held real frame went out (at most two seconds).
    static void wait_for_real(uint64_t n)
    {
        // 400 waits of 5 ms make the two seconds. A timeout is not reported here; the caller's
        // check of the count then fails.
        for (int i = 0; i < 400 && real() < n; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    void TearDown() override
    {
        // The hook is removed while the render thread is idle and the context still exists, also
        // when a test ended early on a failed assertion.
        gl_renderer_render_thread_sync("test"); // the hooks are read there
        gl_present_hooks_install(nullptr);
        FrameGenRecords::TearDown();
    }
    // Two equal frames, forced generation between them: with nothing
    // moving, a generated frame is the real frame it comes before, pixel
    // for pixel on the window, in geometry and in scale.
    void expect_generated_frames_show_the_real_picture()
    {
        test_support::ScopedEnv force("PSX_FRAME_GEN_FORCE", "1");
        gl_renderer_render_thread_sync("test");
        s_pictures.clear();
        GlPresentHooks hooks{};
        hooks.hud_draw = catch_picture;
        gl_present_hooks_install(&hooks);
        gl_renderer_set_frame_generation(1);
        gl_renderer_render_thread_frame_boundary();
        // Switching on restarted the records, so both buffers are presented once before the two
        // frames that are to be paired.
        present(kBufA);
        present(kBufB);
        frame(kBufA, 0);
        frame(kBufB, 0);
        wait_for_real(1);
        gl_renderer_render_thread_sync("test");
        // With the thread idle and the hook gone, nothing appends to the list, so pointers into it
        // stay valid during the loop.
        gl_present_hooks_install(nullptr);
        int compared = 0;
        const WindowPicture *before = nullptr; // the real frame the generated ones come before
        for (const WindowPicture &p : s_pictures) {
            // A real frame is composed, and caught, before it is held back. It therefore stands in
            // the list ahead of the generated frames that the window shows before it.
            if (!p.generated) {
                before = &p;
                continue;
            }
            ASSERT_NE(before, nullptr);
            EXPECT_EQ(differing(p.rgba, before->rgba), 0u) << "generated frame " << compared;
            ++compared;
        }
        // Without this the test would pass when no frame had been generated and the loop had
        // compared nothing.
        EXPECT_GE(compared, 1) << "generated frames were shown";
        EXPECT_EQ(g_glc.fg_drawing, 0);
    }
    // The display rectangle of b as the renderer's surface holds it.
    static std::vector<uint32_t> shown(const int b[4])
    {
        // Reads the renderer's surface and not the window, so it shows whether drawing generated
        // frames disturbed the real picture. Access is taken for the read and returned afterwards.
        gl_renderer_render_thread_sync("test");
        std::vector<uint32_t> px(static_cast<size_t>(b[2]) * b[3]);
        EXPECT_GT(glb_render_display(px.data(), b[2], b[0], b[1], b[2], b[3]), 0);
        gl_renderer_render_thread_frame_boundary();
        return px;
    }
};

TEST_F(FrameGenTick, ForcedGenerationPresentsGeneratedFramesBetweenRealOnes)
{
    test_support::ScopedEnv force("PSX_FRAME_GEN_FORCE", "1");
    gl_renderer_set_frame_generation(1);
    gl_renderer_render_thread_frame_boundary();
    present(kBufA);
    present(kBufB);
    frame(kBufA, 0);
    frame(kBufB, 4);
    wait_for_real(1);
    // The presents that made the buffers known and the first drawn frame do not raise this count;
    // the first held frame does.
    EXPECT_EQ(real(), 1u) << "the held real frame came after its generated frames";
    EXPECT_GE(generated(), 1u);
    EXPECT_LE(generated(), 3u) << "at most three between two real frames";
    frame(kBufA, 8);
    wait_for_real(2);
    gl_renderer_render_thread_sync("test");
    const std::string j = fg_json();
    EXPECT_EQ(member(j, "real"), 2);
    // A 20 Hz display and a 5 Hz guest give 20 / 5 = 4 slots per real frame: three generated
    // frames and the real one. Fewer may be drawn on a slow machine, so the generated count has
    // just a lower bound.
    EXPECT_EQ(member(j, "last_n"), 3);
    EXPECT_EQ(member(j, "slots"), 4);
    EXPECT_EQ(member(j, "forced"), 1);
    EXPECT_GE(member(j, "generated"), 2);
    EXPECT_EQ(text_member(j, "noplan_why"), "");
    EXPECT_EQ(g_glc.fg_drawing, 0) << "every borrowed state was given back";
    EXPECT_NE(g_glr.hr_fbo, g_fgr.hr_fbo);
}

TEST_F(FrameGenTick, NoGeneratedFrameIsDrawnWhileAnImageWriteIsOpen)
{
    test_support::ScopedEnv force("PSX_FRAME_GEN_FORCE", "1");
    gl_renderer_set_frame_generation(1);
    gl_renderer_render_thread_frame_boundary();
    present(kBufA);
    present(kBufB);
    // The write stays open across both frames, so the generated frames planned between them fall
    // within it.
    be().vram_upload_open(1); // an image write begun; its pixels come with its commit
    frame(kBufA, 0);
    frame(kBufB, 4);
    wait_for_real(1);
    gl_renderer_render_thread_sync("test");
    uint64_t counts[5];
    fg_tick_counts(counts);
    EXPECT_EQ(generated(), 0u);
    // The last of the five counters counts frames skipped because of an open write. It shows that
    // frames were planned and then skipped, not simply never planned.
    EXPECT_GE(counts[4], 1u) << "each planned frame was skipped for the open write";
    EXPECT_EQ(real(), 1u) << "the held real frame still came";
    gl_renderer_render_thread_frame_boundary();
    be().vram_upload_open(0);
    frame(kBufA, 8);
    wait_for_real(2);
    EXPECT_GE(generated(), 1u) << "once the write closed, generated frames come again";
}

TEST_F(FrameGenTick, RealFramesAreTheSameWithGenerationOnAndOff)
{
    std::vector<std::vector<uint32_t>> runs[2];
    // The run without generation comes first and serves as the reference. Both runs draw the same
    // four frames at offsets 0, 3, 6 and 9.
    for (int on = 0; on < 2; ++on) {
        test_support::ScopedEnv force("PSX_FRAME_GEN_FORCE", on ? "1" : "0");
        gl_renderer_set_frame_generation(on);
        gl_renderer_render_thread_frame_boundary();
        present(kBufA);
        present(kBufB);
        for (int f = 0; f < 4; ++f) {
            const int *b = f % 2 ? kBufB : kBufA;
            frame(b, 3 * f);
            // The first frame has no partner and is not held, so after frame f there are f held
            // frames to wait for. Reading earlier could catch the renderer while a generated frame
            // is due.
            if (on)
                wait_for_real(static_cast<uint64_t>(f));
            runs[on].push_back(shown(b));
        }
    }
    // Guards the comparison: if nothing had been generated, equal pictures would prove nothing.
    EXPECT_GE(generated(), 2u) << "generated frames were drawn in between";
    ASSERT_EQ(runs[0].size(), runs[1].size());
    for (size_t f = 0; f < runs[0].size(); ++f)
        EXPECT_EQ(runs[0][f], runs[1][f]) << "frame " << f;
}

TEST_F(FrameGenTick, SwitchingOffShowsTheRealFrameStillHeldBack)
{
    test_support::ScopedEnv force("PSX_FRAME_GEN_FORCE", "1");
    gl_renderer_set_frame_generation(1);
    gl_renderer_render_thread_frame_boundary();
    present(kBufA);
    present(kBufB);
    frame(kBufA, 0);
    frame(kBufB, 4);
    // One frame of a 5 Hz guest lasts 200 ms, so the real frame is still waiting when the switch
    // comes. It must be shown at once, not dropped, and both pending marks must be cleared.
    gl_renderer_set_frame_generation(0); // within the plan's 200 ms
    EXPECT_EQ(real(), 1u);
    EXPECT_EQ(g_fgr.pending, 0);
    EXPECT_EQ(gl_fg_planner()->pending, 0);
    EXPECT_EQ(g_fgr.real_fbo, 0u) << "its surface went after it";
}

TEST_F(FrameGenTick, MeasuredRealFramesGiveThePlannerTheirSmoothedCost)
{
    // Measuring is asked for explicitly here. The next test checks that generation measures
    // without being asked.
    gl_renderer_render_thread_measure(1);
    for (int f = 0; f < 4; ++f)
        frame(f % 2 ? kBufB : kBufA, f);
    gl_renderer_render_thread_sync("test");
    const std::string j = fg_json();
    EXPECT_GT(member(j, "real_ms"), 0.0);
    EXPECT_EQ(member(j, "real_cpu_ms"), member(j, "real_ms"));
    gl_renderer_render_thread_measure(0);
}

TEST_F(FrameGenTick, RealFramesAreSmoothedWhileGenerationRunsUnasked)
{
    // The set-up left generation on, so it is switched off to show first that frames then go
    // unmeasured.
    gl_renderer_set_frame_generation(0);
    gl_renderer_render_thread_frame_boundary();
    for (int f = 0; f < 3; ++f)
        frame(f % 2 ? kBufB : kBufA, f);
    gl_renderer_render_thread_sync("test");
    EXPECT_EQ(member(fg_json(), "real_ms"), 0.0) << "neither generation nor dynamic resolution measures";
    gl_renderer_set_frame_generation(1);
    gl_renderer_render_thread_frame_boundary();
    for (int f = 0; f < 4; ++f)
        frame(f % 2 ? kBufB : kBufA, f);
    gl_renderer_render_thread_sync("test");
    const std::string j = fg_json();
    EXPECT_GT(member(j, "real_ms"), 0.0) << "generation measures the real frames it plans with";
    EXPECT_EQ(member(j, "real_cpu_ms"), member(j, "real_ms"));
}

TEST_F(FrameGenTick, ADisplaySizeChangeSkipsGenerationButStillPresents)
{
    test_support::ScopedEnv force("PSX_FRAME_GEN_FORCE", "1");
    gl_renderer_set_frame_generation(1);
    gl_renderer_render_thread_frame_boundary();
    // B is 256 columns wide and A is 320, so the two recorded frames cannot be paired.
    constexpr int kNarrowB[4] = {0, 256, 256, 240};
    present(kBufA);
    present(kNarrowB);
    frame(kBufA, 0);
    frame(kNarrowB, 2);
    gl_renderer_render_thread_sync("test");
    const std::string j = fg_json();
    EXPECT_EQ(text_member(j, "noplan_why"), "display size changed");
    EXPECT_EQ(member(j, "generated"), 0);
    EXPECT_EQ(g_fgr.pending, 0) << "the real frame went out the usual way";
    EXPECT_EQ(g_fgr.real_kept, 0);
}

TEST_F(FrameGenTick, ATrippedBreakerBacksOffWithoutForcing)
{
    gl_renderer_set_frame_generation(1);
    gl_renderer_render_thread_frame_boundary();
    present(kBufA);
    present(kBufB);
    frame(kBufA, 0);
    gl_renderer_render_thread_sync("test");
    // The trip is raised by hand between two frames. The forcing variable is not set, so the
    // back-off holds and the next frame is not planned.
    fg_trip("queue backed up");
    gl_renderer_render_thread_frame_boundary();
    frame(kBufB, 2);
    gl_renderer_render_thread_sync("test");
    const std::string j = fg_json();
    EXPECT_GE(member(j, "not_planned"), 1);
    // The array counts refusals by reason. Its first entry must be exactly 1, which ties the
    // refusal to the breaker.
    EXPECT_NE(j.find("\"np\":[1,"), std::string::npos) << j;
    EXPECT_EQ(member(j, "generated"), 0);
}

// Objects-only replay of a recorded frame whose primitives are classified
// by hand: only the small, moving, textured one is drawn again, moved.
TEST_F(FrameGenTick, ObjectsOnlyReplayRedrawsOnlyMovingTexturedObjects)
{
    const int *b = kBufA;
    be().set_draw_area(b[0], b[1], b[0] + b[2] - 1, b[1] + b[3] - 1);
    be().set_draw_offset(0, 0);
    // Texels map one to one to pixels, so a w by h triangle samples w by h of the white texels
    // loaded by the set-up.
    const auto tex = [](int x, int y, int w, int h) {
        be().draw_textured_triangle(x, y, 0, 0, x + w, y, w, 0, x, y + h, 0, h, 0, 480, kTexPage);
    };
    tex(10, 10, 40, 30);   // 0: follows the camera: the view begins
    tex(100, 20, 40, 30);  // 1: a small moving textured object
    be().draw_flat_triangle(10, 150, 50, 150, 10, 190, 0x7FFF); // 2: moving, not textured
    tex(150, 120, 120, 60); // 3: moving but larger than 96 x 64
    tex(10, 80, 40, 30);   // 4: follows the camera
    present(kBufA);
    gl_renderer_render_thread_sync("test");
    ASSERT_GE(g_fgr.newer, 0);
    GlFgRecord &e = g_fgr.l[g_fgr.newer];
    ASSERT_EQ(e.prims.count, 5u);
    std::vector<fg_vert> verts(15);
    // The screen positions are read from a copy, while the loop writes camera positions and h into
    // the record itself.
    const std::vector<fg_prim> items(e.prims.items, e.prims.items + 5);
    for (int p = 0; p < 5; ++p)
        for (int k = 0; k < 3; ++k) {
            // A primitive owns three consecutive vertices, so corner k of primitive p is at 3 * p
            // + k, 15 in total.
            fg_vert &v = verts[3 * p + k];
            v.view = 0;
            v.kind = p == 0 || p == 4 ? FG_VERT_CAMERA : FG_VERT_OBJECT;
            // Camera space: z 1000, h 250: one unit of x is a quarter pixel;
            // the partner sat 80 units (20 pixels) to the left.
            e.prims.items[p].pos[k][0] = (items[p].sx[k] - 160.0f) * 4.0f;
            e.prims.items[p].pos[k][1] = (items[p].sy[k] - 120.0f) * 4.0f;
            e.prims.items[p].pos[k][2] = 1000.0f;
            e.prims.items[p].h[k] = 250.0f;
            v.target[0] = e.prims.items[p].pos[k][0] - 80.0f;
            v.target[1] = e.prims.items[p].pos[k][1];
            v.target[2] = 1000.0f;
        }
    fg_fit *fit = gl_fg_fit(); // one still camera view: the objects' moves are their own
    fit->views = 1;
    fit->view[0] = fg_fit_view{};
    fit->view[0].ok = 1;
    fit->view[0].w = 1.0;
    ASSERT_EQ(fg_surfaces_ensure(0), 1);
    const GLuint real_fbo = g_glr.hr_fbo, real_tex = g_glr.hr_tex, real_rb = g_glr.hr_rb;
    const int real_alloc = g_glr.hr_alloc;
    // The replay draws into whatever surface the renderer holds, so the generated one is put in
    // its place. The real names are put back below before the fixture ends; otherwise the renderer
    // would keep using, and finally free, a surface it does not own.
    g_glr.hr_fbo = g_fgr.hr_fbo, g_glr.hr_tex = g_fgr.hr_tex, g_glr.hr_rb = g_fgr.hr_rb, g_glr.hr_alloc = g_fgr.hr_S;
    g_glc.fg_drawing = 1;
    float px[15], py[15], margin[16];
    const GlFgPlacement place{gl_fg_fit(), verts.data(), 5, px, py, 5, margin};
    // The placement points to arrays on this stack frame. It is installed for one replay and
    // cleared right after, so nothing keeps the pointer when the test returns.
    fg_replay_placement(&place);
    // The fraction 0.5 puts an object half way between its partner and its own place: 10 of the 20
    // pixels.
    fg_replay(nullptr, &e, 0.5, 0, 1);
    fg_replay_placement(nullptr);
    g_glc.fg_drawing = 0;
    const int S = g_fgr.hr_S;
    std::vector<uint8_t> rgba(static_cast<size_t>(320 * S) * 240 * S * 4);
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, g_fgr.hr_fbo);
    glReadPixels(0, 0, 320 * S, 240 * S, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    g_glr.hr_fbo = real_fbo, g_glr.hr_tex = real_tex, g_glr.hr_rb = real_rb, g_glr.hr_alloc = real_alloc;
    // Native positions are scaled by S in both directions before the red byte is looked up; white
    // texels make it nonzero.
    const auto lit = [&](int x, int y) { return rgba[(static_cast<size_t>(y * S) * 320 * S + x * S) * 4] > 0; };
    // Column 95 is left of the object's own edge at 100, so it is lit only if the object moved.
    // Column 135 lies inside the object at its own place and outside it once moved, so the pair
    // rules out both a missing and a double drawing.
    EXPECT_TRUE(lit(100 - 10 + 5, 25)) << "the object half way from its partner: 10 pixels left";
    EXPECT_FALSE(lit(100 + 35, 22)) << "not at its own place";
    EXPECT_FALSE(lit(15, 15)) << "camera geometry is left to the scene";
    EXPECT_FALSE(lit(15, 85));
    EXPECT_FALSE(lit(15, 160)) << "untextured";
    EXPECT_FALSE(lit(160, 130)) << "too large";
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(FrameGenTick, AGeneratedFrameOfAStillSceneIsTheRealFramesPicture)
{
    expect_generated_frames_show_the_real_picture();
}

// The high-resolution window at 4x: VRAM at 1x, the displayed columns at
// 4x in tiles, which the real present shows.
class FrameGenWindow : public FrameGenTick {
protected:
    // The variable is set in the constructor because the base set-up, which runs later, creates
    // the renderer that depends on it.
    FrameGenWindow() { env_.set("PSX_GL_HIRES_WINDOW", "1"); }
    int scale() const override { return 4; }
    test_support::ScopedEnv env_;
};

TEST_F(FrameGenWindow, AGeneratedFrameIsDrawnAtTheWindowScaleAsTheRealOne)
{
    // These checks make sure that the window mode is really in use; without them the comparison
    // could pass at the ordinary scale.
    ASSERT_EQ(g_glr.hiw, 1);
    ASSERT_EQ(g_glr.out_scale, 4);
    expect_generated_frames_show_the_real_picture();
    ASSERT_EQ(g_glh.n, 1) << "the real present's tile is the only one";
    EXPECT_NE(g_glh.t[0].fbo, g_fgr.t_fbo) << "the real tile was given back";
    // The generated frame's own tile must cover the same columns at the same scale as the real
    // one, or the two pictures could not match pixel for pixel.
    EXPECT_EQ(g_fgr.t_x0, g_glh.t[0].x0);
    EXPECT_EQ(g_fgr.t_x1, g_glh.t[0].x1);
    EXPECT_EQ(g_fgr.t_S, 4);
}

} // namespace
