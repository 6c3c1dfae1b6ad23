// The dynamic-resolution sampler: holds and exclusions, the controller
// switch when the render thread starts, the frame-generation throttle and
// the trace rows.
#include "present/dynres_ctl.h"
#include "present/dynres_sampler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Drives the sampler through the global g_dynres, as its caller would: readings and conditions go
// in, an outcome comes out, and the chosen controller's state shows what was passed on. Clock,
// wait and cost readings are running totals, so the first run in a test only stores baselines and
// later runs work on differences. The fixture clears the global state around each test, because
// reasons, holds and window sizes would otherwise carry over.
constexpr uint64_t kFreq = 1000000; // microsecond ticks
constexpr uint64_t kFrame = 16667;

class SamplerTest : public ::testing::Test {
protected:
    DynresReadings r{};
    DynresConditions c{};

    void SetUp() override
    {
        std::memset(static_cast<void *>(&g_dynres), 0, sizeof g_dynres);
        dynres_sampler_reset();
        dynres_init(&g_dynres.ctl, nullptr, 1, 8, 8);
        dynrt_init(&g_dynres.rt, nullptr, 1, 8, 8);
        g_dynres.active = true;
        g_dynres.rt_last_decision = -1;
        r.now = 100 * kFreq;
        r.freq = kFreq;
        r.period_ms = 16.667;
        r.level = 8;
        c.started = 1;
        c.window_w = 640;
        c.window_h = 480;
        // Without this the first run would count as the game's entry and start a hold.
        g_dynres.prev_started = true;
    }
    void TearDown() override
    {
        if (g_dynres.trace)
            std::fclose(g_dynres.trace);
        std::memset(static_cast<void *>(&g_dynres), 0, sizeof g_dynres);
    }
    DynresOutcome vblank(double busy = 0.5)
    {
        r.now += kFrame;
        // The wait total grows by the idle part of the frame, so the sampler finds the given busy
        // share by subtracting it: 0.5 adds 8333 ticks.
        g_dynres.wait_ticks += uint64_t((1.0 - busy) * kFrame);
        return dynres_sampler_run(&r, &c);
    }
    double t() const { return double(r.now) / kFreq; }
};

TEST_F(SamplerTest, FirstSampleOnlyTakesBaselines)
{
    const DynresOutcome o = dynres_sampler_run(&r, &c);
    EXPECT_EQ(o.sampled, 0);
    EXPECT_EQ(g_dynres.last_sample_ticks, r.now);
    EXPECT_EQ(vblank().sampled, 1);
}

TEST_F(SamplerTest, BootIsExcludedAndGameEntryHolds)
{
    c.started = 0;
    g_dynres.prev_started = false;
    dynres_sampler_run(&r, &c);
    // Forty VBlanks are more than a half-second window, so a window count of 0 shows that boot
    // samples are left out and not merely too few.
    for (int i = 0; i < 40; ++i)
        vblank(0.99);
    EXPECT_STREQ(g_dynres.last_reason, "boot");
    EXPECT_EQ(g_dynres.ctl.windows, 0u);
    EXPECT_DOUBLE_EQ(g_dynres.ctl.hold_until, 0.0);
    c.started = 1;
    vblank();
    EXPECT_STREQ(g_dynres.last_reason, "game entry");
    EXPECT_NEAR(g_dynres.ctl.hold_until - t(), 5.0, 1e-6);
}

struct HoldCase {
    const char *name;
    DynresConditions conditions;
    const char *reason;
    double hold;
    int excluded;
};

TEST_F(SamplerTest, HoldReasonsInOrder)
{
    // Several flags set at once fix the precedence: a movie and an overlay compile each win over
    // fast-forward, and resim wins over the overlay compile. A resize holds but does not exclude
    // the sample.
    const HoldCase cases[] = {
        {"movie", {1, 1, 0, 0, 0, 640, 480}, "FMV or no display", 1.0, 1},
        {"fast-forward", {1, 0, 1, 0, 0, 640, 480}, "fast-forward", 1.0, 1},
        {"movie wins over fast-forward", {1, 1, 1, 0, 0, 640, 480}, "FMV or no display", 1.0, 1},
        {"overlay", {1, 0, 1, 1, 0, 640, 480}, "overlay compile", 1.0, 1},
        {"resim wins", {1, 0, 0, 1, 1, 640, 480}, "resim", 1.0, 1},
        {"resize", {1, 0, 0, 0, 0, 800, 600}, "window resize", 1.0, 0},
        {"nothing", {1, 0, 0, 0, 0, 640, 480}, nullptr, 0.0, 0},
    };
    for (const HoldCase &k : cases) {
        // Each case starts from the same previous size and started flag, so a size left by the
        // resize case cannot read as another resize in the next.
        g_dynres.window_w = 640;
        g_dynres.window_h = 480;
        g_dynres.prev_started = true;
        const DynresHold h = dynres_sampler_hold(&k.conditions);
        if (k.reason)
            EXPECT_STREQ(h.reason, k.reason) << k.name;
        else
            EXPECT_EQ(h.reason, nullptr) << k.name;
        EXPECT_DOUBLE_EQ(h.hold_s, k.hold) << k.name;
        EXPECT_EQ(h.excluded, k.excluded) << k.name;
    }
}

TEST_F(SamplerTest, ResizeHoldsExceptOnTheFirstSample)
{
    c.window_w = 1280;
    // The stored size is still 0 here, and going from 0 to 1280 must not count as a resize.
    dynres_sampler_run(&r, &c); // baselines, with the first size
    vblank();
    EXPECT_DOUBLE_EQ(g_dynres.ctl.hold_until, 0.0);
    c.window_w = 1920;
    vblank();
    EXPECT_STREQ(g_dynres.last_reason, "window resize");
    EXPECT_NEAR(g_dynres.ctl.hold_until - t(), 1.0, 1e-6);
}

TEST_F(SamplerTest, PostedHoldIsTakenOnce)
{
    dynres_sampler_run(&r, &c);
    dynres_post_hold(3.0);
    vblank();
    EXPECT_STREQ(g_dynres.last_reason, "savestate load");
    EXPECT_NEAR(g_dynres.ctl.hold_until - t(), 3.0, 1e-6);
    // The posted hold was used up by the VBlank above, so asking again finds nothing.
    const DynresHold next = dynres_sampler_hold(&c);
    EXPECT_EQ(next.reason, nullptr);
    // Game entry with a longer posted hold: the short hold applies.
    g_dynres.prev_started = false;
    dynres_post_hold(3.0);
    const DynresHold both = dynres_sampler_hold(&c);
    EXPECT_STREQ(both.reason, "savestate load");
    // The reason is that of the posted hold, but the length is the longer of its 3 s and the 5 s
    // of the game entry.
    EXPECT_DOUBLE_EQ(both.hold_s, 5.0);
    EXPECT_EQ(both.short_hold, 1);
}

TEST_F(SamplerTest, BusyTimeExcludesTheWaitAndStepsDown)
{
    dynres_sampler_run(&r, &c);
    int level = 8;
    for (int i = 0; i < 31 && level == 8; ++i) {
        // VBlanks 0, 15 and 30 last 20000 ticks, which puts two late frames into the first 30, the
        // number a busy window needs to step at once.
        r.now += i % 15 == 0 ? kFrame * 12 / 10 : kFrame;
        g_dynres.wait_ticks += uint64_t(0.02 * kFrame);
        level = dynres_sampler_run(&r, &c).level;
    }
    EXPECT_LT(level, 8);
    EXPECT_STREQ(g_dynres.ctl.reason, "busy with late frames");
}

TEST_F(SamplerTest, RenderThreadStartSwitchesControllerAndThrottles)
{
    dynres_sampler_run(&r, &c);
    r.rt_active = 1;
    const DynresOutcome start = vblank();
    EXPECT_EQ(start.measure, 1);
    EXPECT_TRUE(g_dynres.rt_mode);
    EXPECT_STREQ(g_dynres.last_reason, "render thread started");
    EXPECT_NEAR(g_dynres.rt.hold_until - t(), 1.0, 1e-6);
    // After the hold, a render thread with back-pressure steps down.
    r.now += 2 * kFreq;
    // Moving the baseline along with the clock keeps the two-second jump from being sampled as one
    // long interval.
    g_dynres.last_sample_ticks = r.now;
    DynresOutcome o{};
    for (int i = 0; i < 20 && o.level != 7; ++i) {
        r.now += kFrame;
        r.rt_costs[0] += 1;
        r.rt_costs[1] += 5000000;
        r.rt_costs[3] += 5000000;
        r.rt_costs[4] += 1;
        // 2 ms of waiting in a 16.7 ms frame is a back-pressure share of 0.12; the 5 ms of cost
        // alone would be no reason to step.
        r.rt_wait_ns += 2000000;
        o = dynres_sampler_run(&r, &c);
    }
    EXPECT_EQ(o.level, 7);
    EXPECT_DOUBLE_EQ(o.fg_hold_s, 0.25);
    EXPECT_EQ(o.fg_hold_soft, 0);
    EXPECT_NEAR(g_dynres.rt_gpu_ms, 5.0, 1e-9);
    r.rt_active = 0;
    EXPECT_EQ(vblank().measure, 0);
    EXPECT_FALSE(g_dynres.rt_mode);
    EXPECT_STREQ(g_dynres.last_reason, "render thread stopped");
    // The test never applies the outcome to r.level, so the other controller restarts from 8
    // although the render-thread one had reached 7.
    EXPECT_EQ(g_dynres.ctl.level, 8); // the renderer's level as read
}

TEST_F(SamplerTest, TraceRowsOfBothControllers)
{
    const auto dir = std::filesystem::path(::testing::TempDir()) / "dynres_sampler_trace";
    std::filesystem::create_directories(dir);
    const auto path = dir / "trace.csv";
    g_dynres.trace = std::fopen(path.string().c_str(), "w");
    ASSERT_NE(g_dynres.trace, nullptr);
    dynres_sampler_run(&r, &c);
    // Posts a finished level step by hand, which the sampler must write as a row of its own.
    g_dynres.step_pending = true;
    g_dynres.step_from = 8;
    g_dynres.step_to = 7;
    g_dynres.step_cost_ms = 3.5;
    // Thirty VBlanks fill one half-second window; the sixteen further down fill a quarter-second
    // one of the render-thread controller.
    for (int i = 0; i < 30; ++i)
        vblank();
    r.rt_active = 1;
    vblank();
    r.now += 2 * kFreq;
    g_dynres.last_sample_ticks = r.now;
    for (int i = 0; i < 16; ++i) {
        r.rt_costs[0] += 1;
        r.rt_costs[1] += 2000000;
        r.rt_costs[4] += 1;
        vblank();
    }
    // Closing writes out the buffered rows before the file is read, and the null pointer keeps
    // TearDown from closing it twice.
    std::fclose(g_dynres.trace);
    g_dynres.trace = nullptr;
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    const std::string text = all.str();
    EXPECT_NE(text.find(",7,,,,step 8->7 3.50 ms interval 16.67 ms\n"), std::string::npos) << text;
    EXPECT_NE(text.find("# render thread: t_s,level,load,bp_share,guest_hz,cpu_ms,gpu_ms,guest_bound,decision\n"),
              std::string::npos);
    int rows = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        rows += line.empty() || line[0] == '#' ? 0 : 1;
    EXPECT_GE(rows, 3);
    std::filesystem::remove_all(dir);
}

} // namespace
