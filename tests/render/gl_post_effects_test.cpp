// The renderer's post-effect switches, its debug switches and diagnostics
// getters without a context: the ranges the setters keep, the preset
// report and what this build's renderer counts (nothing).
#include "scoped_env.h"

#include "render/gl_backend.h"
#include "render/gl_post_effects.h"
#include "render/gl_render_pass.h"
#include "render/gl_render_thread.h"
#include "render/gl_renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

class GlPostEffects : public ::testing::Test {
protected:
    void SetUp() override { gl_post_effects_reset(); }
    void TearDown() override
    {
        gl_post_effects_reset();
        gl_render_pass_reset();
        gl_renderer_set_ws_ablate(0);
    }
};

TEST_F(GlPostEffects, SwitchesKeepTheirRanges)
{
    struct Case {
        int mode, stored;
    } aa[] = {{0, 0}, {1, 1}, {2, 2}, {3, 0}, {7, 0}, {-1, 0}};
    for (const Case &c : aa) {
        EXPECT_EQ(gl_renderer_set_post_aa(c.mode), 1);
        EXPECT_EQ(gl_renderer_post_aa(), c.stored) << c.mode;
    }
    const Case ablate[] = {{0, 0}, {3, 3}, {4, 0}, {7, 0}};
    for (const Case &c : ablate) {
        EXPECT_EQ(gl_renderer_set_ws_ablate(static_cast<uint32_t>(c.mode)), c.stored) << c.mode;
        EXPECT_EQ(gl_renderer_get_ws_ablate(), c.stored);
    }
    EXPECT_EQ(gl_renderer_pass_force_refuse(5), 1);
    EXPECT_EQ(gl_renderer_pass_force_refuse(0), 0);
}

TEST_F(GlPostEffects, BloomTakesValuesInRangeOnly)
{
    struct Case {
        float strength, threshold;
        float want_strength, want_threshold;
    } cases[] = {
        {-1, -1, 0.0f, 0.55f}, {1.25f, -1, 1.25f, 0.55f}, {2.5f, 0, 1.25f, 0.55f},
        {2.0f, 0.9f, 2.0f, 0.9f}, {0, NAN, 0.0f, 0.9f},
    };
    for (const Case &c : cases) {
        GlBloomDiag d{};
        gl_renderer_bloom_debug(c.strength, c.threshold, 0, &d);
        EXPECT_FLOAT_EQ(d.strength, c.want_strength) << c.strength;
        EXPECT_FLOAT_EQ(d.threshold, c.want_threshold) << c.threshold;
        EXPECT_EQ(d.passes + d.timed + d.gen_timed + d.reused, 0u);
    }
    gl_renderer_bloom_debug(1.0f, 1.0f, 0, nullptr);
}

TEST_F(GlPostEffects, ThePresetReportFitsItsBufferOrIsEmpty)
{
    gl_renderer_set_post_shader("a\"b.pfx");
    EXPECT_EQ(gl_renderer_post_shader_loaded(), 0);
    char text[256];
    const int n = gl_renderer_post_shader_debug(text, sizeof text);
    const std::string want =
        R"j("path":"a\"b.pfx","status":"not loaded: post-effect presets are not read in this build","uniforms":{})j";
    EXPECT_EQ(text, want);
    EXPECT_EQ(n, static_cast<int>(want.size()) + 1);
    EXPECT_EQ(gl_renderer_post_shader_debug(text, static_cast<int>(want.size())), 0) << "no room for the NUL";
    EXPECT_STREQ(text, "");
    EXPECT_EQ(gl_renderer_post_shader_debug(nullptr, 100), 0);
    gl_renderer_set_post_shader(std::string(2000, 'p').c_str());
    char big[1200];
    ASSERT_GT(gl_renderer_post_shader_debug(big, sizeof big), 0);
    EXPECT_NE(std::string(big).find("\"path\":\"" + std::string(1023, 'p') + "\""), std::string::npos)
        << "the path is kept to 1,023 characters";
    gl_renderer_set_post_shader(nullptr);
    ASSERT_GT(gl_renderer_post_shader_debug(text, sizeof text), 0);
    EXPECT_STREQ(text, R"j("path":"","status":"","uniforms":{})j");
}

TEST_F(GlPostEffects, NothingIsCountedWithoutPassesThreadsOrDynamicResolution)
{
    GlPerfAggregate a{};
    a.n = 5;
    EXPECT_EQ(gl_renderer_perf_aggregate(-1, &a), 0);
    EXPECT_EQ(a.n, 0.0);
    double share = 1.0;
    EXPECT_EQ(gl_renderer_perf_prim_split(&share), 0u);
    EXPECT_EQ(share, 0.0);
    char text[8] = "x";
    EXPECT_EQ(gl_renderer_render_thread_json(text, sizeof text), 0);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(gl_renderer_frame_gen_json(text, sizeof text), 0);
    GlDynresStats s{};
    s.ceiling = 9;
    gl_renderer_dynres_stats(&s);
    EXPECT_EQ(s.ceiling, 0);
    EXPECT_EQ(s.level, 0) << "no raster path without a context";
    EXPECT_EQ(gl_renderer_step_internal_scale_now(2), 0);
    EXPECT_EQ(gl_renderer_pass_dump_arm("folder", 3), 3);
    EXPECT_EQ(gl_renderer_pass_dump_arm("", 3), 0);
    EXPECT_EQ(gl_renderer_stereo_dump_arm("folder", 500), 100);
    EXPECT_EQ(gl_renderer_stereo_dump_arm("folder", 0), 0);
}

} // namespace
