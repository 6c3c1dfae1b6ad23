// Temporal frame blending, the frame hold and the render-pass slot glue on
// the shared test window (640 x 480): the configuration rules, the
// flip-aware source over explicit vblanks, presents counted against guest
// frames on a fake clock, each blended picture against the mix of its two
// captures, the hold's letterbox and its reset after a state load, and the
// choice, promotion and dumps of render-pass slots.
#include "gl_vram_support.h"
#include "png_decode.h"
#include "scratch_files.h"

#include "core/base/program_folder.h"
#include "core/time/video_timing.h"
#include "host/session/blend_timing.h"
#include "psx_cpu.h"
#include "render/gl_interp.h"
#include "render/gl_present.h"
#include "render/gl_present_internal.h"
#include "render/gl_render_pass.h"
#include "render/gl_wide.h"

#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using gl_test::GlBackendTest;

// At this rate one guest frame at 60 Hz is 16666.67 ticks, so deadlines fall between whole ticks
// and the timing checks allow a small tolerance.
constexpr uint64_t kFreq = 1000000; // fake ticks: microseconds
constexpr int kWinW = 640, kWinH = 480;

// The fake clock: a wait moves it to the deadline at once.
struct FakeClock {
    uint64_t now = 5000000;
    uint64_t waited = 0;
};
// Global because the clock hooks are plain functions with no context argument. SetUp assigns a
// fresh FakeClock, so a fixture test starts at tick 5000000 with nothing waited.
FakeClock s_clock;

uint64_t fake_counter()
{
    return s_clock.now;
}

uint64_t fake_frequency()
{
    return kFreq;
}

// Returns the ticks waited, 0 when the deadline has already passed. One call advances by max_span
// at most, so a caller with a farther deadline has to call again. From 5000000 with a deadline of
// 5008333 and a larger span, the clock lands on 5008333 and the result is 8333. The middle
// argument is ignored.
uint64_t fake_wait(uint64_t deadline, uint64_t, uint64_t max_span)
{
    if (deadline <= s_clock.now)
        return 0;
    const uint64_t to = std::min(deadline, s_clock.now + max_span);
    // The elapsed ticks are taken twice from the old time, so both lines must come before now is
    // moved; afterwards the difference would be 0.
    s_clock.waited += to - s_clock.now;
    const uint64_t w = to - s_clock.now;
    s_clock.now = to;
    return w;
}

// The window read back before each swap.
struct Seen {
    std::vector<uint8_t> window; // RGBA, bottom row first
    int w = 0, h = 0, draws = 0;
};
Seen s_seen;

// Installed as the hud_draw hook, so it runs inside a present once the picture is drawn. It has to
// read before the swap, because the back buffer's contents are undefined after it. The buffer is
// overwritten on each call: the pixels are those of the latest present, while draws counts the
// presents since it was last cleared.
void read_back(int w, int h)
{
    s_seen.w = w;
    s_seen.h = h;
    s_seen.window.assign(static_cast<size_t>(w) * h * 4, 0);
    g_glep.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, s_seen.window.data());
    ++s_seen.draws;
}

// Window pixel (x, y), y from the top, as 0xRRGGBB.
uint32_t window_rgb(int x, int y)
{
    // glReadPixels delivers the bottom row first, so the row is mirrored: in a 480-line window y =
    // 0 reads row 479. The coordinates are not range-checked, and a present must have filled the
    // buffer beforehand.
    const uint8_t *p = &s_seen.window[(static_cast<size_t>(s_seen.h - 1 - y) * s_seen.w + x) * 4];
    return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
}

// blend_timing_hooks fills the table first and the fakes are assigned over it; in the other order
// its own entries could replace them.
GlPresentHooks test_hooks()
{
    GlPresentHooks h{};
    blend_timing_hooks(h);
    h.perf_counter = fake_counter;
    h.perf_frequency = fake_frequency;
    h.wait_until = fake_wait;
    h.hud_draw = read_back;
    return h;
}

// Blending's settings are process state: every test starts and ends with
// them off.
void reset_blending()
{
    // Tables of cases call this between rows as well, so that the captures, swaps and render-pass
    // slots of one row do not count in the next.
    gl_interp_reset();
    blend_timing_reset();
    gl_render_pass_reset();
}

struct Diag {
    uint32_t enabled = 0, suspended = 0;
    int32_t history = 0, source = 0, flip_period = 0;
    double host_hz = 0, target_hz = 0;
    uint64_t swaps = 0, captures = 0, duplicates = 0;
};

// Gathers the results of two renderer queries into one snapshot, so a test can compare counters
// taken at the same moment. It changes nothing in the renderer.
Diag diag()
{
    Diag d;
    gl_renderer_interpolation_diag(&d.enabled, &d.suspended, &d.history, &d.host_hz, &d.target_hz, &d.swaps);
    gl_renderer_interpolation_source_diag(&d.source, &d.flip_period, &d.captures, &d.duplicates);
    return d;
}

// Returns the text the call printed. GoogleTest allows one stdout capture at a time, so this must
// not be called while a capture is open.
std::string configure(int enabled, double host, double target, double guest, int mode)
{
    testing::internal::CaptureStdout();
    gl_renderer_set_interpolation(enabled, host, target, guest, mode);
    return testing::internal::GetCapturedStdout();
}

// A target of 0 takes the host rate, a target below the guest rate is raised to it (30 becomes
// 60), and a missing guest rate or a rate above 1000 leaves blending off with a target of 0. The
// host rate is reported in either state. The printed line is compared whole, so a change of
// wording fails here.
TEST(GlInterpConfig, RatesDecideTheTargetAndWhetherBlendingRuns)
{
    struct Case {
        const char *name;
        int enabled;
        double host, target, guest;
        int mode;
        uint32_t on;
        double want_target;
        const char *line;
    } cases[] = {
        {"display rate", 1, 144.0, 0.0, 59.94, 0, 1, 144.0,
         "velmorant: GL temporal frame blending enabled: 144.0 presents/s from 59.940 guest frames/s on the render "
         "thread (linear blend; no motion vectors)\n"},
        {"no guest rate", 1, 144.0, 0.0, 0.0, 0, 0, 0.0,
         "velmorant: GL temporal frame blending disabled (host 144.0 Hz)\n"},
        {"guest above 1000", 1, 144.0, 0.0, 1001.0, 0, 0, 0.0,
         "velmorant: GL temporal frame blending disabled (host 144.0 Hz)\n"},
        {"target raised to the guest", 1, 144.0, 30.0, 60.0, 1, 1, 60.0,
         "velmorant: GL temporal frame blending enabled: 60.0 presents/s from 60.000 guest frames/s on the render "
         "thread (change-adaptive blend; no motion vectors)\n"},
        {"target above 1000", 1, 144.0, 1200.0, 60.0, 0, 0, 0.0,
         "velmorant: GL temporal frame blending disabled (host 144.0 Hz)\n"},
        {"hold", 1, 60.0, 120.0, 60.0, 2, 1, 120.0,
         "velmorant: GL temporal frame blending enabled: 120.0 presents/s from 60.000 guest frames/s on the render "
         "thread (hold, in-between frames from render passes; no motion vectors)\n"},
        {"switched off", 0, 60.0, 120.0, 60.0, 0, 0, 0.0,
         "velmorant: GL temporal frame blending disabled (host 60.0 Hz)\n"},
    };
    for (const Case &c : cases) {
        reset_blending();
        EXPECT_EQ(configure(c.enabled, c.host, c.target, c.guest, c.mode), c.line) << c.name;
        const Diag d = diag();
        EXPECT_EQ(d.enabled, c.on) << c.name;
        EXPECT_DOUBLE_EQ(d.target_hz, c.want_target) << c.name;
        EXPECT_DOUBLE_EQ(d.host_hz, c.host) << c.name;
    }
    reset_blending();
}

// The rates are ones that enable blending, as the hold case above shows for the same three, so the
// zero comes from the lack of a context and not from the configuration.
TEST(GlInterpConfig, NoContextMeansNoCadence)
{
    reset_blending();
    configure(1, 60.0, 120.0, 60.0, 0);
    EXPECT_EQ(gl_renderer_interpolation_owns_cadence(), 0) << "without a GL context";
    reset_blending();
}

// The copy is scaled by the tighter side and centred. A 1280 x 960 copy in 1280 x 720 is scaled by
// 720/960 = 0.75 to 960 x 720, which leaves (1280 - 960) / 2 = 160 at the left. In the last case
// the width would round down to 0; it is held at 1, and (100 - 1) / 2 gives x = 49.
TEST(GlHoldFit, AWindowCopyKeepsItsAspectCentred)
{
    struct Case {
        int win_w, win_h, tw, th, x, y, w, h;
    } cases[] = {
        {1280, 720, 1280, 960, 160, 0, 960, 720}, // 160-pixel bars left and right
        {640, 480, 640, 480, 0, 0, 640, 480},     // the window's own aspect fills it
        {640, 480, 1280, 960, 0, 0, 640, 480},
        {640, 480, 640, 240, 0, 120, 640, 240}, // bars above and below
        {100, 100, 1, 1000, 49, 0, 1, 100},     // never narrower than one pixel
    };
    for (const Case &c : cases) {
        int x, y, w, h;
        hold_fit_copy(c.win_w, c.win_h, c.tw, c.th, &x, &y, &w, &h);
        EXPECT_EQ((std::vector<int>{x, y, w, h}), (std::vector<int>{c.x, c.y, c.w, c.h}))
            << c.win_w << "x" << c.win_h << " holding " << c.tw << "x" << c.th;
    }
}

// A capture larger than its place in the window is reduced to that size, and a smaller one keeps
// its own. With force_4_3 set the fit ignores the 16:9 given: 720 lines allow 720 * 4 / 3 = 960
// columns. Without it the full 1280 x 720 is used.
TEST(GlInterpCaptureSize, TheWindowFitIsTakenOnlyWhenSmaller)
{
    struct Case {
        int src_w, src_h, win_w, win_h, force_4_3, num, den, w, h;
    } cases[] = {
        {2560, 1920, 640, 480, 0, 4, 3, 640, 480},
        {320, 240, 640, 480, 0, 4, 3, 320, 240},
        {2560, 1920, 1280, 720, 1, 16, 9, 960, 720},
        {2560, 1920, 1280, 720, 0, 16, 9, 1280, 720},
        {2560, 1920, 0, 0, 0, 4, 3, 2560, 1920}, // no window size: the source size
    };
    for (const Case &c : cases) {
        int w, h;
        interp_capture_size(c.src_w, c.src_h, c.win_w, c.win_h, c.force_4_3, c.num, c.den, &w, &h);
        EXPECT_EQ(w, c.w) << c.src_w << "x" << c.src_h << " in " << c.win_w << "x" << c.win_h;
        EXPECT_EQ(h, c.h) << c.src_w << "x" << c.src_h << " in " << c.win_w << "x" << c.win_h;
    }
}

// Runs the blending tests on a real GL context with fake time and a window read-back. Settings,
// hooks and the guest cycle counter are process-wide, so SetUp and TearDown bracket them around
// the base fixture.
class GlInterpTest : public GlBackendTest {
protected:
    void SetUp() override
    {
        reset_blending();
        GlBackendTest::SetUp();
        // A skip raised in the base SetUp returns from that function alone. Without this check the
        // lines below would go on to use a renderer that may not have started.
        if (IsSkipped())
            return;
        s_clock = FakeClock{};
        s_seen = Seen{};
        const GlPresentHooks hooks = test_hooks();
        gl_present_hooks_install(&hooks);
        gl_renderer_set_display_aspect(4, 3);
        // The render-pass slot tests overwrite this global counter to control the age of slots;
        // TearDown puts the old value back.
        saved_cycles_ = psx_cycle_count;
    }
    void TearDown() override
    {
        psx_cycle_count = saved_cycles_;
        gl_present_hooks_install(nullptr);
        GlBackendTest::TearDown();
        reset_blending();
        // Undone here and not in the tests that redirect it, because a failing ASSERT leaves a
        // test body at once and later tests would inherit the scratch folder.
        psx_program_folder_redirect(nullptr);
    }

    // The host rate is fixed at 60, so target / guest gives the presents per guest frame. With
    // source 1 the tests drive the vblanks themselves through capture_colour and
    // interp_present_source_interval; with source 0 they use ordinary presents.
    void enable(double target, double guest, int mode, int source)
    {
        configure(1, 60.0, target, guest, mode);
        testing::internal::CaptureStdout();
        gl_renderer_set_interpolation_source(source);
        testing::internal::GetCapturedStdout();
    }

    // The internal-resolution surface filled with one colour, then captured
    // as the 320 x 240 display area at the origin.
    int capture_colour(uint8_t r, uint8_t g, uint8_t b, int origin_y = 0, int written = 1)
    {
        fill_hr(r, g, b);
        // The result is 0 when nothing was taken, 1 for a repeat of the held frame and 2 for a new
        // capture. The pixels come from the same rectangle whatever origin_y is; that argument and
        // written only tell the capture whether the guest has flipped or drawn.
        return interp_capture(g_glr.hr_fbo, 0, 0, 320, 240, 0, 0, GL_PATH_VRAM, 0, origin_y, written);
    }

    // The channels are given as bytes and handed to the clear as fractions of 255, so a value such
    // as 200 can be compared with window pixels directly.
    void fill_hr(uint8_t r, uint8_t g, uint8_t b)
    {
        gl_test::clear_hr(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f);
    }

    uint64_t saved_cycles_ = 0;
};

TEST_F(GlInterpTest, AFlipEverySecondVblankSpreadsTheBlendOverBoth)
{
    g_glr.settings.accurate_blend = 0;
    enable(120.0, 60.0, 0, 1);
    // Frames flip on even vblanks; the odd ones repeat the frame.
    struct Step {
        int origin_y, written, result;
    } steps[] = {
        {0, 1, 2},   // the first capture
        {0, 0, 1},   // a repeat
        {256, 0, 2}, // a moved origin is a new frame
        {256, 0, 1}, // the repeat captures nothing
        {256, 1, 2}, // a written display area is a new frame too
        {256, 0, 1},
    };
    uint64_t captures = 0, duplicates = 0;
    for (size_t i = 0; i < std::size(steps); ++i) {
        const Step &s = steps[i];
        EXPECT_EQ(capture_colour(40, 40, 40, s.origin_y, s.written), s.result) << "vblank " << i;
        (s.result == 2 ? captures : duplicates)++;
        // The first two vblanks feed the capture without presenting. At step 2 the origin moves,
        // which gives the second capture and so a pair to blend.
        if (i >= 2) {
            // The interval presents: its alphas start where the phase starts.
            const uint64_t swaps_before = diag().swaps;
            interp_present_source_interval();
            EXPECT_GE(diag().swaps, swaps_before + 1) << "vblank " << i;
        }
    }
    const Diag d = diag();
    // The six steps give three captures and three repeats. New frames fall on vblanks 0, 2 and 4,
    // hence the flip period of 2 expected below.
    EXPECT_EQ(d.captures, captures);
    EXPECT_EQ(d.duplicates, duplicates);
    EXPECT_EQ(d.flip_period, 2);
    EXPECT_EQ(d.source, 1);
}

TEST_F(GlInterpTest, ThePhaseOfEachVblankFollowsTheFlipCadence)
{
    g_glr.settings.accurate_blend = 0;
    enable(120.0, 60.0, 0, 1);
    // The phase each vblank covers, seen through the alphas of its presents:
    // a repeat of a 2-vblank frame at 120 presents/s from 60 shows 0.75 and 1.
    capture_colour(0, 0, 0, 0, 1);
    // This black frame and its repeat establish the two-vblank cadence before the frame under test
    // arrives.
    interp_present_source_interval();
    capture_colour(0, 0, 0, 0, 0);
    interp_present_source_interval();
    capture_colour(200, 200, 200, 256, 0); // new frame: phase [0, 0.5]
    interp_present_source_interval();
    // The read-back holds the last present of the interval. Two presents per vblank over a
    // two-vblank frame give alphas 0.25 and 0.5, so the picture ends at 0 + 200 * 0.5 = 100. The
    // repeat goes on with 0.75 and 1 and ends at 200.
    EXPECT_NEAR(static_cast<int>(window_rgb(320, 240) & 0xFF), 100, 1) << "alpha 0.5 ends the first half";
    EXPECT_EQ(capture_colour(200, 200, 200, 256, 0), 1) << "the repeat captures nothing";
    interp_present_source_interval();
    EXPECT_NEAR(static_cast<int>(window_rgb(320, 240) & 0xFF), 200, 1) << "alpha 1 ends the second half";
}

TEST_F(GlInterpTest, PresentsPerSecondFollowTheTargetRateOnTheFakeClock)
{
    struct Case {
        double target;
        uint64_t presents;
    } cases[] = {{120.0, 120}, {240.0, 240}, {60.0, 60}};
    for (const Case &c : cases) {
        reset_blending();
        enable(c.target, 60.0, 0, 0);
        const uint64_t t0 = s_clock.now;
        for (int frame = 0; frame < 60; ++frame) {
            // The colour differs from frame to frame; the highest value, 59 * 4 = 236, still fits
            // a byte.
            fill_hr(static_cast<uint8_t>(frame * 4), 0, 0);
            ASSERT_EQ(gl_renderer_present_vram(0, 0, 320, 240, 0, 0), 1);
        }
        const Diag d = diag();
        EXPECT_EQ(d.captures, 60u) << c.target;
        EXPECT_EQ(d.swaps, c.presents) << c.target;
        // Two ticks of tolerance demand that fractions of a tick are carried over. Cutting
        // 16666.67 down to 16666 in sixty frames would lose 40 ticks and fail.
        EXPECT_NEAR(static_cast<double>(s_clock.now - t0), 1e6, 2.0) << "sixty guest frames take one second";
    }
}

// Mode 0 mixes linearly: 100 + 64 * 0.25 = 116. Mode 1 looks at the size of the change: the step
// of 64 is not mixed but shows the earlier capture below alpha 0.5 and the later one from 0.5 on,
// while the step of 13 is still mixed, 100 + 13 * 0.25 = 103.25. The table does not fix the
// threshold between those two sizes.
TEST_F(GlInterpTest, EachBlendedPresentIsTheMixOfItsTwoCaptures)
{
    g_glr.settings.accurate_blend = 0;
    struct Case {
        int mode;
        uint8_t prev, curr; // red channel; 64 steps is a change of 0.25, 13 one of 0.05
        float alpha;
        double want;
    } cases[] = {
        {0, 100, 164, 0.0f, 100},    {0, 100, 164, 0.25f, 116},   {0, 100, 164, 0.5f, 132},
        {0, 100, 164, 1.0f, 164},    {1, 100, 164, 0.25f, 100},   {1, 100, 164, 0.49f, 100},
        {1, 100, 164, 0.5f, 164},    {1, 100, 164, 0.75f, 164},   {1, 100, 113, 0.25f, 103.25},
        {1, 100, 113, 0.75f, 109.75}, {0, 100, 113, 0.5f, 106.5},
    };
    for (const Case &c : cases) {
        reset_blending();
        const GlPresentHooks hooks = test_hooks();
        gl_present_hooks_install(&hooks);
        enable(120.0, 60.0, c.mode, 0);
        ASSERT_EQ(capture_colour(c.prev, 50, 50), 2);
        ASSERT_EQ(capture_colour(c.curr, 50, 50), 2);
        // The textures are named by fixed index, which relies on the first capture after a reset
        // going to entry 0 and the second to entry 1. Swapped entries would turn the 116 at alpha
        // 0.25 into 148.
        ASSERT_EQ(interp_present_pair(g_glr.interp_tex[0], g_glr.interp_tex[1], c.alpha, c.mode), 1);
        const uint32_t px = window_rgb(320, 240);
        EXPECT_NEAR(static_cast<double>(px >> 16), c.want, 1.0)
            << "mode " << c.mode << " " << int{c.prev} << "->" << int{c.curr} << " at " << c.alpha;
        // Green is equal in both captures, so it has to stay at 50 whatever the alpha and the
        // mode.
        EXPECT_NEAR(static_cast<double>(px >> 8 & 0xFF), 50.0, 1.0);
    }
}

TEST_F(GlInterpTest, HoldModeShowsTheCurrentCaptureUnblended)
{
    g_glr.settings.accurate_blend = 0;
    enable(240.0, 60.0, 2, 0);
    fill_hr(10, 10, 10);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    fill_hr(250, 10, 10);
    // Taken after the first frame, so the difference counts the second frame's presents alone: 240
    // / 60 = 4.
    const int before = s_seen.draws;
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    EXPECT_EQ(s_seen.draws - before, 4) << "four presents at 240 from 60";
    EXPECT_EQ(window_rgb(320, 240) >> 16, 250u);
}

// Cadence ownership tells the caller whether blending already does the waiting. It follows the
// latest present: a blended picture takes it and a blank one gives it back. If both sides waited,
// a frame would be paced twice; if neither did, it would not be paced at all.
TEST_F(GlInterpTest, BlendingPacesOnlyTheFramesItPresents)
{
    enable(120.0, 60.0, 0, 0);
    EXPECT_EQ(gl_renderer_interpolation_owns_cadence(), 0) << "no frame held yet";
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    EXPECT_EQ(gl_renderer_interpolation_owns_cadence(), 1);
    const uint64_t before = s_clock.now;
    gl_renderer_present_blank();
    EXPECT_EQ(s_clock.now, before) << "a blank present waits for nothing";
    EXPECT_EQ(gl_renderer_interpolation_owns_cadence(), 0) << "so the presenter paces it";
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    EXPECT_EQ(gl_renderer_interpolation_owns_cadence(), 1);
}

TEST_F(GlInterpTest, SuspensionAndDisabledBlendingPresentNormally)
{
    enable(120.0, 60.0, 0, 0);
    gl_renderer_set_interpolation_suspended(1);
    EXPECT_EQ(gl_renderer_interpolation_owns_cadence(), 0);
    EXPECT_EQ(capture_colour(1, 2, 3), 0) << "suspended";
    gl_renderer_set_interpolation_suspended(0);
    EXPECT_EQ(capture_colour(1, 2, 3), 2);
    // Framebuffer 0 and a zero width are refused with 0 although blending is running, so a caller
    // has to be ready for no capture even when it is enabled.
    EXPECT_EQ(interp_capture(0, 0, 0, 320, 240, 0, 0, GL_PATH_VRAM, 0, 0, 1), 0) << "no source";
    EXPECT_EQ(interp_capture(g_glr.hr_fbo, 0, 0, 0, 240, 0, 0, GL_PATH_VRAM, 0, 0, 1), 0) << "empty";
    configure(0, 60.0, 0.0, 60.0, 0);
    EXPECT_EQ(capture_colour(1, 2, 3), 0) << "disabled";
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    // The one accepted capture above was never presented, and the present after switching off
    // bypasses blending, so no blended swap is counted.
    EXPECT_EQ(diag().swaps, 0u);
    EXPECT_EQ(s_seen.draws, 1) << "one plain present";
}

TEST_F(GlInterpTest, TheHoldShowsTheLastFrameAndIsEmptyAfterAStateLoad)
{
    EXPECT_EQ(gl_renderer_present_hold_last(), 0) << "nothing held yet";
    g_glr.settings.accurate_blend = 0;
    fill_hr(0, 200, 0);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    // The held picture is compared with what the window showed and not with 200, so the check does
    // not depend on how a present converts colours.
    const uint32_t shown = window_rgb(320, 240);
    int w = 0, h = 0;
    // Kind 1 is a copy of the window, at window size. Kind 2, which appears when blending
    // presents, is the capture at its own size.
    EXPECT_EQ(hold_kind(&w, &h), 1);
    EXPECT_EQ((std::pair<int, int>{w, h}), (std::pair<int, int>{kWinW, kWinH}));
    fill_hr(200, 0, 0);
    EXPECT_EQ(gl_renderer_present_hold_last(), 1);
    EXPECT_EQ(window_rgb(320, 240), shown) << "the held frame, not the surface";
    gl_renderer_invalidate_present();
    EXPECT_EQ(gl_renderer_present_hold_last(), 0) << "a state load empties the hold";
}

// The 640 x 480 copy held in a window made 640 x 360: 480 x 360 centred
// with 80-pixel bars (the 1280 x 720 case at half size).
TEST_F(GlInterpTest, AHeldCopyIsLetterboxedIntoAResizedWindow)
{
    g_glr.settings.accurate_blend = 0;
    fill_hr(0, 0, 200);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    SDL_SetWindowSize(window(), 640, 360);
    int w = 0, h = 0;
    gl_window_pixels(&w, &h);
    // The window manager or driver may ignore the request, so the size is read back. The old size
    // is asked for again before the skip, because the window is shared with other tests.
    if (h != 360) {
        SDL_SetWindowSize(window(), kWinW, kWinH);
        GTEST_SKIP() << "this video driver does not resize windows";
    }
    ASSERT_EQ(gl_renderer_present_hold_last(), 1);
    // Restored before the next ASSERT, which would leave the test at once on failure. The pixel
    // checks still work afterwards, since they read the saved copy and not the window.
    SDL_SetWindowSize(window(), kWinW, kWinH);
    ASSERT_EQ(s_seen.h, 360);
    // The picture is 360 * 640 / 480 = 480 columns wide and starts at (640 - 480) / 2 = 80, so it
    // covers columns 80 to 559. The four checks sit on both sides of each edge.
    EXPECT_EQ(window_rgb(79, 180), 0u) << "bar";
    EXPECT_EQ(window_rgb(80, 180) & 0xFF, 200u);
    EXPECT_EQ(window_rgb(559, 180) & 0xFF, 200u);
    EXPECT_EQ(window_rgb(560, 180), 0u) << "bar";
}

TEST_F(GlInterpTest, BlendingPublishesItsCaptureToTheHold)
{
    g_glr.settings.accurate_blend = 0;
    enable(120.0, 60.0, 0, 0);
    fill_hr(0, 120, 0);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    int w = 0, h = 0;
    EXPECT_EQ(hold_kind(&w, &h), 2);
    EXPECT_EQ((std::pair<int, int>{w, h}), (std::pair<int, int>{320, 240}));
    gl_renderer_set_interpolation_suspended(1);
    ASSERT_EQ(gl_renderer_present_hold_last(), 1);
    EXPECT_EQ(window_rgb(320, 240) >> 8 & 0xFF, 120u);
    // Showing the hold again replaces it: the 320 x 240 capture gives way to a copy of the window
    // it was just drawn into.
    EXPECT_EQ(hold_kind(nullptr, nullptr), 1) << "a re-presented game image is held as the window";
}

TEST_F(GlInterpTest, TheWideSurfaceIsBlendedAndWidenedAsAPlainPresentShowsIt)
{
    GLuint tex = make_tex(GL_RGBA8, 400, 512, GL_RGBA, GL_UNSIGNED_BYTE);
    glBindTexture(GL_TEXTURE_2D, 0);
    GLuint fbo = 0;
    ASSERT_EQ(make_fbo(&fbo, tex, 0), 1);
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glClearColor(0.0f, 248.0f / 255.0f, 0.0f, 1.0f); // the VRAM green of channel value 31
    glClear(GL_COLOR_BUFFER_BIT);
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    g_wide_w = 400;
    // The test's own framebuffer is put straight into the wide slot table, so the present finds a
    // wide surface without any guest drawing. The test keeps ownership of both GL names.
    g_wide_slots[1] = GlWideSlot{fbo, 0, tex, 0};
    gl_renderer_set_display_aspect(16, 9);
    enable(120.0, 60.0, 0, 0);
    EXPECT_EQ(gl_renderer_present_wide_fbo(0, 0, 240, 0), 1);
    const Diag d = diag();
    EXPECT_EQ(d.captures, 1u);
    EXPECT_EQ(d.swaps, 2u);
    EXPECT_EQ(window_rgb(320, 240), 0x00FF00u) << "widened to the full range";
    EXPECT_EQ(window_rgb(320, 30), 0u) << "letterboxed at 16:9";
    GlPresRecord rec{};
    ASSERT_EQ(gl_renderer_pres_get(gl_renderer_pres_total() - 1, &rec), 1);
    EXPECT_EQ(rec.path, GL_PATH_INTERP);
    EXPECT_EQ(rec.src_w, 400);
    EXPECT_EQ(rec.vh, 360);
    // The table is emptied before the names are deleted, so no slot is left pointing at a
    // framebuffer or texture that is gone.
    g_wide_w = 0;
    std::fill(std::begin(g_wide_slots), std::end(g_wide_slots), GlWideSlot{0, 0, 0, 0});
    g_glep.p_glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &tex);
}

// ---- Render-pass slots ----

GlPassGenSlot slot_at(int origin_y, int flip, uint64_t seq)
{
    // The slot is stamped with the current cycle count, so its age is zero unless the test changes
    // it. No image is attached: a test that promotes or shows the slot sets count and tex itself.
    GlPassGenSlot s;
    s.valid = 1;
    s.seq = seq;
    s.cycle = psx_cycle_count;
    s.origin_y = origin_y;
    s.width = 320;
    s.height = 240;
    s.source_path = GL_PATH_VRAM;
    s.flip = flip;
    return s;
}

// A slot with flip 1 matches when the displayed origin differs from its own, and one with flip 0
// when the origin is the same. Among several matches the smallest sequence wins: 9, 4 and 6 select
// index 1. The chosen index goes to promote, -1 when there is none, and a slot that does not match
// stays valid.
TEST_F(GlInterpTest, RenderPassSlotsMatchByFlipAgeAndSequence)
{
    // Set high enough that taking four vblank spans from it further down cannot wrap the unsigned
    // counter below zero.
    psx_cycle_count = uint64_t{1} << 32;
    const uint64_t four_spans = uint64_t{4} * g_psx_vblank_cycles;
    struct Case {
        const char *name;
        std::vector<GlPassGenSlot> slots;
        int origin_y;
        int promote;
        std::vector<int> valid;
    } cases[] = {
        {"flip 1, same origin", {slot_at(0, 1, 1)}, 0, -1, {1, 0, 0}},
        {"flip 1, moved origin", {slot_at(0, 1, 1)}, 256, 0, {1, 0, 0}},
        {"flip 0, same origin", {slot_at(0, 0, 1)}, 0, 0, {1, 0, 0}},
        {"flip 0, moved origin", {slot_at(0, 0, 1)}, 256, -1, {1, 0, 0}},
        {"the smaller sequence", {slot_at(0, 0, 9), slot_at(0, 0, 4), slot_at(0, 0, 6)}, 0, 1, {1, 1, 1}},
    };
    for (const Case &c : cases) {
        reset_blending();
        for (size_t k = 0; k < c.slots.size(); ++k)
            g_pgen.slot[k] = c.slots[k];
        pass_gen_match(0, c.origin_y, GL_PATH_VRAM, 320, 240);
        EXPECT_EQ(g_pgen.promote, c.promote) << c.name;
        for (int k = 0; k < kGlPassGenSlots; ++k)
            EXPECT_EQ(g_pgen.slot[k].valid, c.valid[static_cast<size_t>(k)]) << c.name << " slot " << k;
    }
    reset_blending();
    g_pgen.slot[0] = slot_at(0, 0, 1);
    // One cycle past the limit. This slot has the smaller sequence and would win if it were still
    // considered, so promoting slot 1 shows that age is judged first.
    g_pgen.slot[0].cycle = psx_cycle_count - four_spans - 1;
    g_pgen.slot[1] = slot_at(0, 0, 2);
    g_pgen.slot[1].cycle = psx_cycle_count - four_spans;
    pass_gen_match(0, 0, GL_PATH_VRAM, 320, 240);
    EXPECT_EQ(g_pgen.slot[0].valid, 0) << "older than four spans: dropped";
    EXPECT_EQ(g_pgen.promote, 1) << "four spans old still matches";
}

TEST_F(GlInterpTest, ArmedDumpsWriteOnePromotionEach)
{
    test_files::ScratchDir dir;
    psx_program_folder_redirect(dir.path().c_str());
    psx_cycle_count = uint64_t{1} << 32;
    GLuint tex = make_tex(GL_RGBA8, 320, 240, GL_RGBA, GL_UNSIGNED_BYTE);
    std::vector<uint8_t> red(320 * 240 * 4, 0);
    for (size_t i = 0; i < red.size(); i += 4)
        red[i] = red[i + 3] = 255;
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 320, 240, GL_RGBA, GL_UNSIGNED_BYTE, red.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    ASSERT_EQ(gl_renderer_pass_dump_arm("passes", 3), 3);
    // Four promotions against three armed dumps: the last one still takes place and is counted but
    // writes no file.
    for (int n = 0; n < 4; ++n) {
        g_pgen.slot[0] = slot_at(0, 1, static_cast<uint64_t>(n + 1));
        g_pgen.slot[0].count = 1;
        g_pgen.slot[0].tex[0] = tex;
        g_pgen.slot[0].phase[0] = 32768;
        // Clears the current slot, so that the check after the promotion sees this round's result
        // and not the one before.
        g_pgen.cur = -1;
        // The slot was drawn for origin 0 with flip 1, so presenting origin 256 selects it. The
        // promotion then takes its duration from the two times given, 17667 - 1000 = 16667.
        pass_gen_match(0, 256, GL_PATH_VRAM, 320, 240);
        pass_gen_promote(1000, 17667);
        EXPECT_EQ(g_pgen.cur, 0);
        EXPECT_DOUBLE_EQ(g_pgen.slot[0].duration, 16667.0);
    }
    EXPECT_EQ(g_pgen.promotions, 4u);
    EXPECT_EQ(gl_pass_dump_left(), 0);
    const fs::path folder = dir.path() / "dumps" / "passes";
    for (int n = 0; n < 3; ++n) {
        char name[64];
        // The name carries the number of the dumped promotion, counted from 0, then the image's
        // index within the slot and its phase value as set above.
        std::snprintf(name, sizeof name, "g%03d_00_a32768.png", n);
        test_png::Image img;
        ASSERT_TRUE(test_png::decode((folder / name).string(), img)) << name;
        EXPECT_EQ(img.width, 320);
        EXPECT_EQ(img.at(10, 10), 0xFF0000u);
    }
    EXPECT_FALSE(fs::exists(folder / "g003_00_a32768.png")) << "three armed, three written";
    glDeleteTextures(1, &tex);
}

TEST_F(GlInterpTest, ADumpFolderThatIsNotABareNameWritesNothing)
{
    test_files::ScratchDir dir;
    psx_program_folder_redirect(dir.path().c_str());
    GlPresentHooks h{};
    blend_timing_hooks(h);
    const char bytes[] = "x";
    EXPECT_EQ(h.dump_write("../escape", "a.png", bytes, 1), 0);
    EXPECT_EQ(h.dump_write("ok", "a.png", bytes, 1), 1);
    EXPECT_TRUE(fs::exists(dir.path() / "dumps" / "ok" / "a.png"));
    // Seen from the dumps folder, "../escape" would be a sibling of it, directly under the scratch
    // folder, which is why that is the place checked.
    EXPECT_FALSE(fs::exists(dir.path() / "escape"));
}

TEST_F(GlInterpTest, ACurrentSlotIsShownInsteadOfTheBlend)
{
    g_glr.settings.accurate_blend = 0;
    psx_cycle_count = uint64_t{1} << 32;
    enable(120.0, 60.0, 0, 1);
    ASSERT_EQ(capture_colour(10, 10, 10, 0, 1), 2);
    GLuint tex = make_tex(GL_RGBA8, 320, 240, GL_RGBA, GL_UNSIGNED_BYTE);
    glBindTexture(GL_TEXTURE_2D, 0);
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    GLuint fbo = 0;
    ASSERT_EQ(make_fbo(&fbo, tex, 0), 1);
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    g_pgen.slot[0] = slot_at(256, 1, 1);
    // The slot belongs to origin 0 and has flip 1, so it waits for the origin to move away from 0.
    // The capture at 256 does that and marks the slot for promotion; presenting the interval then
    // makes it current.
    g_pgen.slot[0].origin_y = 0;
    g_pgen.slot[0].count = 1;
    g_pgen.slot[0].tex[0] = tex;
    ASSERT_EQ(capture_colour(10, 10, 10, 256, 0), 2) << "a flip to the other buffer";
    ASSERT_EQ(g_pgen.promote, 0);
    interp_present_source_interval();
    EXPECT_EQ(g_pgen.cur, 0);
    // Both captures are the grey 10, 10, 10, so pure blue can come from the slot's texture alone
    // and not from a blend of the captures.
    EXPECT_EQ(window_rgb(320, 240), 0x0000FFu) << "the pass image";
    g_glep.p_glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &tex);
}

} // namespace
