// The presenter's per-VBlank performance scope: it stamps the end of the
// VBlank's host work only while the diagnostics are on.
#include "present/runtime_perf.h"

#include <SDL_timer.h>
#include <gtest/gtest.h>

namespace {

class RuntimePerfScope : public ::testing::Test {
protected:
    void TearDown() override { g_runtime_perf = {}; }
};

TEST_F(RuntimePerfScope, StampsTheFrameEndWhileOn)
{
    g_runtime_perf.enabled = true;
    g_runtime_perf.vblank_end_ticks = 0;
    const uint64_t before = SDL_GetPerformanceCounter();
    { RuntimePerfFrameScope scope; }
    const uint64_t after = SDL_GetPerformanceCounter();
    EXPECT_GE(g_runtime_perf.vblank_end_ticks, before);
    EXPECT_LE(g_runtime_perf.vblank_end_ticks, after);
}

TEST_F(RuntimePerfScope, DoesNothingWhileOff)
{
    g_runtime_perf.enabled = false;
    g_runtime_perf.vblank_end_ticks = 1234;
    { RuntimePerfFrameScope scope; }
    EXPECT_EQ(g_runtime_perf.vblank_end_ticks, 1234u);
}

} // namespace
