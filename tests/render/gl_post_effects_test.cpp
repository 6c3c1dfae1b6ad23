// The renderer's post-effect switches, its debug switches and diagnostics
// getters without a context: the ranges the setters keep, the preset
// report and what this build's renderer counts (nothing).
#include "scoped_env.h"
#include "scratch_files.h"

#include "render/gl_backend.h"
#include "render/gl_batch.h"
#include "render/gl_fg.h"
#include "render/gl_post_effects.h"
#include "render/gl_render_pass.h"
#include "render/gl_render_thread.h"
#include "render/gl_renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// The switches live in process-wide state, so the reset runs before a test as well as after it: a
// test then starts from the defaults whatever ran earlier in the same process.
class GlPostEffects : public ::testing::Test {
protected:
    void SetUp() override { gl_post_effects_reset(); }
    void TearDown() override
    {
        // The tests also arm pass switches and set the ablate value, so these get their own resets
        // here and a later suite does not inherit them.
        gl_post_effects_reset();
        gl_render_pass_reset();
        gl_renderer_set_ws_ablate(0);
    }
};

TEST_F(GlPostEffects, SwitchesKeepTheirRanges)
{
    // Modes 0 to 2 are stored as given. A mode outside that range becomes 0 and is not moved to
    // the nearest end: 3 reads back as 0, not as 2.
    struct Case {
        int mode, stored;
    } aa[] = {{0, 0}, {1, 1}, {2, 2}, {3, 0}, {7, 0}, {-1, 0}};
    for (const Case &c : aa) {
        // The setter answers 1 even for a mode it replaces with 0, so only the getter tells what
        // was stored.
        EXPECT_EQ(gl_renderer_set_post_aa(c.mode), 1);
        EXPECT_EQ(gl_renderer_post_aa(), c.stored) << c.mode;
    }
    // A value above 3 is dropped to 0, not masked to its low bits: 7 & 3 would be 3, yet 7 reads
    // back as 0.
    const Case ablate[] = {{0, 0}, {3, 3}, {4, 0}, {7, 0}};
    for (const Case &c : ablate) {
        EXPECT_EQ(gl_renderer_set_ws_ablate(static_cast<uint32_t>(c.mode)), c.stored) << c.mode;
        EXPECT_EQ(gl_renderer_get_ws_ablate(), c.stored);
    }
    // The return value is the switch as on or off, so 5 comes back as 1.
    EXPECT_EQ(gl_renderer_pass_force_refuse(5), 1);
    EXPECT_EQ(gl_renderer_pass_force_refuse(0), 0);
}

TEST_F(GlPostEffects, BloomTakesValuesInRangeOnly)
{
    // The rows run in order and build on one another, because a value out of range or NaN leaves
    // the stored one alone. The first row shows the defaults, 0 and 0.55. The second stores 1.25,
    // which the third's 2.5 does not replace, nor does its threshold of 0 replace 0.55. The last
    // row stores strength 0 while its NaN keeps the 0.9 of the row before, so reordering the rows
    // changes the expected values.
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
        // No stage is drawn in this test, so the counters stay at zero while the two settings are
        // still reported.
        EXPECT_EQ(d.passes + d.timed + d.gen_timed + d.reused, 0u);
    }
    // The report is optional: a null pointer just sets the values.
    gl_renderer_bloom_debug(1.0f, 1.0f, 0, nullptr);
}

TEST_F(GlPostEffects, ThePresetReportFitsItsBufferOrIsEmpty)
{
    // The quote in the name makes the report escape it twice, in the path and in the status text
    // that repeats the path.
    gl_renderer_set_post_shader("a\"b.pfx");
    EXPECT_EQ(gl_renderer_post_shader_loaded(), 0);
    char text[256];
    const int n = gl_renderer_post_shader_debug(text, sizeof text);
    // The expected text is a run of JSON members without outer braces.
    const std::string want =
        R"j("path":"a\"b.pfx","status":"not loaded: cannot open 'a\"b.pfx'","uniforms":{})j";
    EXPECT_EQ(text, want);
    // The returned count includes the NUL. A buffer of want.size() bytes is therefore one short,
    // and the next call returns 0 and leaves an empty string instead of a cut one.
    EXPECT_EQ(n, static_cast<int>(want.size()) + 1);
    EXPECT_EQ(gl_renderer_post_shader_debug(text, static_cast<int>(want.size())), 0) << "no room for the NUL";
    EXPECT_STREQ(text, "");
    EXPECT_EQ(gl_renderer_post_shader_debug(nullptr, 100), 0);
    gl_renderer_set_post_shader(std::string(2000, 'p').c_str());
    // 1,600 bytes hold the 1,023 kept characters once but not twice, so the report can fit only if
    // the status does not repeat the path in full.
    char big[1600];
    ASSERT_GT(gl_renderer_post_shader_debug(big, sizeof big), 0);
    EXPECT_NE(std::string(big).find("\"path\":\"" + std::string(1023, 'p') + "\""), std::string::npos)
        << "the path is kept to 1,023 characters";
    // A null path clears the status along with the path, so the earlier failure is no longer
    // reported.
    gl_renderer_set_post_shader(nullptr);
    ASSERT_GT(gl_renderer_post_shader_debug(text, sizeof text), 0);
    EXPECT_STREQ(text, R"j("path":"","status":"","uniforms":{})j");
}

TEST_F(GlPostEffects, NothingIsCountedWithoutPassesThreadsOrDynamicResolution)
{
    GlPerfAggregate a{};
    // The outputs start with values other than zero, here and for share and ceiling below, so that
    // a zero afterwards proves the call wrote it, even where it returns 0.
    a.n = 5;
    EXPECT_EQ(gl_renderer_perf_aggregate(-1, &a), 0);
    EXPECT_EQ(a.n, 0.0);
    double share = 1.0;
    EXPECT_EQ(gl_renderer_perf_prim_split(&share), 0u);
    EXPECT_EQ(share, 0.0);
    // These two JSON getters differ from the preset report: they fill the buffer with what fits,
    // here seven characters and the NUL, and return the length the whole text needs.
    char text[8] = "x";
    EXPECT_GT(gl_renderer_render_thread_json(text, sizeof text), static_cast<int>(sizeof text)) << "the length needed";
    EXPECT_STREQ(text, "\"active");
    EXPECT_GT(gl_renderer_frame_gen_json(text, sizeof text), static_cast<int>(sizeof text));
    EXPECT_STREQ(text, "\"enable");
    GlDynresStats s{};
    s.ceiling = 9;
    gl_renderer_dynres_stats(&s);
    EXPECT_EQ(s.ceiling, 0);
    EXPECT_EQ(s.level, 0) << "no raster path without a context";
    EXPECT_EQ(gl_renderer_step_internal_scale_now(2), 0);
    // Arming returns the count it took. An empty folder arms nothing, whatever the count, and the
    // stereo dump cuts 500 down to 100.
    EXPECT_EQ(gl_renderer_pass_dump_arm("folder", 3), 3);
    EXPECT_EQ(gl_renderer_pass_dump_arm("", 3), 0);
    EXPECT_EQ(gl_renderer_stereo_dump_arm("folder", 500), 100);
    EXPECT_EQ(gl_renderer_stereo_dump_arm("folder", 0), 0);
}

TEST_F(GlPostEffects, BloomIsClampedAndTheEnvironmentWins)
{
    // Unlike gl_renderer_bloom_debug, which ignores a strength out of range, this setter clamps: 5
    // becomes 2, -1 and NaN become 0. It returns whether bloom sources are marked, and the rows
    // switch the marking on and off more than once.
    const struct {
        float arg, stored;
        int marked;
    } cases[] = {{5.0f, 2.0f, 1}, {-1.0f, 0.0f, 0}, {NAN, 0.0f, 0}, {0.75f, 0.75f, 1}, {0.0f, 0.0f, 0}};
    for (const auto &c : cases) {
        EXPECT_EQ(gl_renderer_set_bloom(c.arg), c.marked) << c.arg;
        EXPECT_FLOAT_EQ(gl_renderer_get_bloom(), c.stored) << c.arg;
        EXPECT_EQ(g_glbt.bcls_on, c.marked) << "bloom sources are marked only while bloom is on";
    }
    // The variable is set after the calls above and still wins, so it is not a value read once at
    // start-up. Both an argument of 0 and one of 1.5 read back as 0.3.
    test_support::ScopedEnv env("PSX_BLOOM", "0.3");
    for (float arg : {0.0f, 1.5f}) {
        gl_renderer_set_bloom(arg);
        EXPECT_FLOAT_EQ(gl_renderer_get_bloom(), 0.3f);
    }
}

TEST_F(GlPostEffects, ThePlayersPresetLoadsAtOnceAndReportsItsStatus)
{
    test_files::ScratchDir dir;
    const std::string good = (dir / "mask.pfx").string(), bad = (dir / "bad.pfx").string();
    // Bloom strength is at its default of 0 here, so the marking checked below comes from the
    // preset's mask input alone.
    test_files::write_text(good, "pfx 1\npass m\nshader builtin:bloom_composite\ninput u_bloom source\n"
                                 "input u_mask mask\n");
    // The scale stands on the third line of the text, which is the line number the status has to
    // name.
    test_files::write_text(bad, "pfx 1\npass m\nscale 9\n");
    char text[2048];
    EXPECT_EQ(gl_renderer_set_post_shader(good.c_str()), 1) << "a preset reading the mask marks bloom sources";
    EXPECT_EQ(gl_renderer_post_shader_loaded(), 1);
    EXPECT_EQ(g_glbt.bcls_on, 1);
    ASSERT_GT(gl_renderer_post_shader_debug(text, sizeof text), 0);
    EXPECT_NE(std::string(text).find(R"("status":"parsed: 1 passes")"), std::string::npos) << text;

    // A preset that fails to load replaces the good one: nothing stays loaded and the marking ends
    // with it.
    EXPECT_EQ(gl_renderer_set_post_shader(bad.c_str()), 0);
    EXPECT_EQ(gl_renderer_post_shader_loaded(), 0);
    EXPECT_EQ(g_glbt.bcls_on, 0);
    ASSERT_GT(gl_renderer_post_shader_debug(text, sizeof text), 0);
    EXPECT_NE(std::string(text).find(R"("status":"not loaded: line 3: scale must be in (0, 4]")"), std::string::npos)
        << text;
    EXPECT_EQ(pfx_stage(1)->chain.npasses, 0);
    EXPECT_EQ(pfx_stage(1)->failed, 1);
    EXPECT_EQ(pfx_stage_load(1), 0) << "a failed stage stays off";
}

TEST_F(GlPostEffects, TheEnvironmentsPresetStays)
{
    test_files::ScratchDir dir;
    const std::string env_path = (dir / "env.pfx").string();
    test_files::write_text(env_path, "pfx 1\npass a\nshader builtin:fxaa\ninput u_tex source\nuniform u_quality 0\n");
    // The preset has to parse, as the loaded flag is checked after two calls that would otherwise
    // have changed it, one naming another file and one passing null.
    test_support::ScopedEnv env("PSX_POST_SHADER", env_path.c_str());
    gl_renderer_set_post_shader("other.pfx");
    gl_renderer_set_post_shader(nullptr);
    EXPECT_EQ(gl_renderer_post_shader_loaded(), 1);
    char text[2048];
    ASSERT_GT(gl_renderer_post_shader_debug(text, sizeof text), 0);
    EXPECT_NE(std::string(text).find("\"path\":\"" + env_path + "\""), std::string::npos) << text;
}

TEST_F(GlPostEffects, LiveUniformsKeepSixteenNamesAndFiniteValues)
{
    // Seventeen names, u_0 to u_16, go into a table of sixteen, so the last finds no room.
    for (int i = 0; i < 17; ++i)
        psx_host_set_post_uniform(("u_" + std::to_string(i)).c_str(), float(i), 0.5f, 0, 0);
    // One value that is not finite refuses the whole call, so the three ones after the NaN are not
    // stored either.
    psx_host_set_post_uniform("u_3", NAN, 1, 1, 1);
    psx_host_set_post_uniform("u_4", 4, INFINITY, 1, 1);
    psx_host_set_post_uniform(std::string(32, 'n').c_str(), 1, 1, 1, 1);
    psx_host_set_post_uniform("", 1, 1, 1, 1);
    psx_host_set_post_uniform(nullptr, 1, 1, 1, 1);
    // A name already in the table can still be updated while the table is full.
    psx_host_set_post_uniform("u_0", 0.1f, 2, 3, 4);
    float v[4] = {};
    EXPECT_EQ(pfx_live_uniform("u_16", v), 0) << "a 17th name is dropped";
    ASSERT_EQ(pfx_live_uniform("u_3", v), 1);
    EXPECT_EQ(v[0], 3.0f) << "a NaN leaves the values as they were";
    ASSERT_EQ(pfx_live_uniform("u_0", v), 1);
    EXPECT_EQ(v[3], 4.0f);

    char text[4096];
    const int n = gl_renderer_post_shader_debug(text, sizeof text);
    ASSERT_GT(n, 0);
    const std::string t = text;
    // Nine significant digits are enough to read the same float back, which is why 0.1f appears as
    // 0.100000001. u_1 still has the values from the loop.
    EXPECT_NE(t.find(R"("uniforms":{"u_0":[0.100000001,2,3,4],"u_1":[1,0.5,0,0],)"), std::string::npos) << t;
    EXPECT_EQ(t.find("u_16"), std::string::npos);
    EXPECT_EQ(t.back(), '}');
    // n counts the NUL, so n - 1 is exactly one byte too few.
    EXPECT_EQ(gl_renderer_post_shader_debug(text, n - 1), 0) << "a text that does not fit is refused";
    EXPECT_STREQ(text, "");
}

} // namespace
