// Dynamic resolution from the VBlank sample to the renderer's surfaces, on
// the hidden OpenGL context and a clock the test drives: the renderer at 8x
// with dynamic resolution on, set up as bring-up does it, and then VBlanks
// that run late with no pacing wait. Judged by the sampler and the
// controller, they step the renderer's level below the ceiling, whatever
// the machine's own speed.
#include "gl_fixture.h"
#include "scoped_env.h"

#include "gpu/gpu_ports.h"
#include "gpu/gpu_state.h"
#include "gpu/gr_dispatch.h"
#include "host/common/host_settings.h"
#include "host/video/dynres.h"
#include "host/video/gl_window.h"
#include "host/video/video_hooks.h"
#include "present/dynres_ctl.h"
#include "present/dynres_sampler.h"
#include "present/host_timing.h"
#include "present/present_cadence.h"
#include "render/gl_backend.h"
#include "render/gl_dynres.h"
#include "render/gl_renderer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr uint64_t kFreq = 1000000; // microsecond ticks
uint64_t s_ticks = 0;

class DynresLoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char *name : {"PSX_DYNRES_MIN", "PSX_DYNRES_FORCE", "PSX_DYNRES_TRACE"})
            env_.set(name, nullptr);
        s_ticks = 100 * kFreq;
        HostClockHooks clock{};
        clock.counter = [] { return s_ticks; };
        clock.frequency = [] { return kFreq; };
        host_clock_install(&clock);
        VideoHostHooks video{};
        video.game_started = [] { return 1; };
        video_host_hooks_install(&video);
        g_frame_period_ms.store(1000.0 / 60.0);
        g_video_dynres_env = 1;
        saved_min_ = g_video_dynres_min;
        g_video_dynres_min = 1; // the floor at native resolution
    }
    void TearDown() override
    {
        gl_renderer_set_dynamic_resolution(0);
        gr_install(nullptr, GR_SOFTWARE);
        gl_renderer_shutdown();
        gpu_init();
        dynres_set_active(0);
        std::memset(static_cast<void *>(&g_dynres), 0, sizeof g_dynres);
        dynres_sampler_reset();
        g_gl_active = 0;
        g_video_dynres_env = -1;
        g_video_dynres_min = saved_min_;
        video_host_hooks_install(nullptr);
        host_clock_install(nullptr);
    }

    // Only the settings speak: no floor, forced level or trace from outside.
    test_support::ScopedEnv env_;
    int saved_min_ = 0;

    static GlDynresStats stats()
    {
        GlDynresStats s{};
        gl_renderer_dynres_stats(&s);
        return s;
    }
};

TEST_F(DynresLoad, LateVBlanksStepTheRendererBelowTheCeiling)
{
    const test_support::GlTestWindow gl_window;
    SDL_Window *window = gl_window.get();
    if (!window)
        GTEST_SKIP() << gl_window.why_not();
    // Bring-up: the scale and the switch before the context, the set-up after.
    gr_install(&GL_BACKEND, GR_OPENGL);
    gr_set_scale(8);
    gl_renderer_set_dynamic_resolution(1);
    ASSERT_EQ(gl_renderer_init_context(window), 1);
    gpu_init();
    gpu_write_gp1(0x03000000); // the display on: a frame worth judging
    g_gl_active = 1;
    testing::internal::CaptureStdout();
    dynres_setup();
    std::fflush(stdout);
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_NE(said.find("velmorant: dynamic resolution on: 1x..8x"), std::string::npos) << said;
    ASSERT_EQ(dynres_active(), 1);
    ASSERT_EQ(stats().level, 8);

    dynres_vblank_sample(); // the baselines
    int level = 8;
    for (int vblank = 0; vblank < 1200 && level == 8; ++vblank) {
        s_ticks += 20000; // 20 ms for a 16.7 ms frame, all of it busy
        dynres_vblank_sample();
        psx_dynres_summary(nullptr, &level, nullptr, nullptr);
    }
    EXPECT_LT(level, 8) << "stepped below the ceiling";
    EXPECT_GE(level, 1);
    EXPECT_EQ(stats().level, level) << "the renderer's surfaces follow";
    EXPECT_EQ(stats().steps, 1u);
    EXPECT_EQ(g_dynres.last_from, 8);
    EXPECT_EQ(g_dynres.last_to, level);
    char buf[4096];
    ASSERT_GT(psx_dynres_status_json(buf, sizeof buf), 0);
    const auto status = nlohmann::json::parse(std::string("{") + buf + "}");
    EXPECT_EQ(status["level"], level);
    EXPECT_EQ(status["ceiling"], 8);
    EXPECT_EQ(status["downs"], 1);
    EXPECT_EQ(status["last_reason"], "busy with late frames") << status.dump();
}

} // namespace
