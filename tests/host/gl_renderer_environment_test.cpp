// The OpenGL renderer's look taken at bring-up from the session's values and
// the environment, before any context exists (the renderer stores them).
#include "scoped_env.h"
#include "host/common/host_settings.h"
#include "host/startup/startup.h"
#include "render/gl_backend.h"
#include "render/gl_pgxp_depth.h"
#include "render/gl_post_effects.h"
#include "render/gl_present.h"
#include "render/gl_renderer.h"

#include <gtest/gtest.h>

namespace {

// Checks that startup_apply_gl_renderer_look carries the g_video_* globals into the renderer,
// where the gl_renderer_* getters read them back, and that environment variables win over those
// globals. The tests write the globals, apply the look and compare the getters; after a further
// change the look has to be applied again. Globals and renderer values are shared by the whole
// process, so the fixture saves the globals at construction and puts both back in TearDown.
class GlRendererEnvironment : public ::testing::Test {
protected:
    void TearDown() override
    {
        g_video_fmv_chroma = saved_.chroma;
        g_video_texture_lod = saved_.lod;
        g_video_aniso = saved_.aniso;
        g_video_accurate_blending = saved_.accurate;
        g_video_dithering = saved_.dithering;
        g_video_post_aa = saved_.post_aa;
        g_video_bloom = saved_.bloom;
        g_video_pgxp_depth_buffer = saved_.depth;
        g_video_pgxp_seam = saved_.seam;
        // Must follow the restores above: it takes its values from the globals, so an earlier call
        // would leave this test's look in the renderer for the next test.
        startup_apply_gl_renderer_look();
        gl_post_effects_reset();
        pgxp_depth_reset();
    }

    // These initialisers run when the fixture object is built, which googletest does anew for each
    // test before its body, so they hold the values from before the test changed anything.
    struct {
        bool chroma = g_video_fmv_chroma;
        int lod = g_video_texture_lod, aniso = g_video_aniso;
        bool accurate = g_video_accurate_blending;
        int dithering = g_video_dithering;
        int post_aa = g_video_post_aa;
        float bloom = g_video_bloom;
        bool depth = g_video_pgxp_depth_buffer;
        int seam = g_video_pgxp_seam;
    } saved_;
};

TEST_F(GlRendererEnvironment, TheSessionsValuesReachTheRenderer)
{
    g_video_fmv_chroma = true;
    g_video_texture_lod = 1;
    g_video_aniso = 4;
    g_video_accurate_blending = false;
    g_video_dithering = 2;
    startup_apply_gl_renderer_look();
    EXPECT_EQ(gl_renderer_fmv_chroma_smoothing(), 1);
    EXPECT_EQ(gl_renderer_texture_lod(), 1);
    EXPECT_EQ(gl_renderer_anisotropy(), 4);
    EXPECT_EQ(gl_renderer_accurate_blending(), 0);
    EXPECT_EQ(gl_renderer_dithering(), 2);
}

TEST_F(GlRendererEnvironment, TheEnvironmentOverridesThem)
{
    g_video_fmv_chroma = false;
    g_video_accurate_blending = true;
    g_video_dithering = 0;
    test_support::ScopedEnv env;
    env.set("PSX_FMV_CHROMA", "1").set("PSX_ACCURATE_BLENDING", "0").set("PSX_TEXTURE_LOD", "1");
    // Moves the variables into the globals, so it has to come after env.set and before the look is
    // applied.
    host_video_override(g_host_video, {HostOverrideStep::video_look});
    startup_apply_gl_renderer_look();
    EXPECT_TRUE(g_video_fmv_chroma);
    EXPECT_FALSE(g_video_accurate_blending);
    EXPECT_EQ(g_video_texture_lod, 1);
    EXPECT_EQ(gl_renderer_fmv_chroma_smoothing(), 1);
    EXPECT_EQ(gl_renderer_accurate_blending(), 0);
    EXPECT_EQ(gl_renderer_dithering(), 0) << "the player's choice of no dithering";
}

TEST_F(GlRendererEnvironment, PostEffectsAndPgxpDrawingReachTheRendererWithTheEnvironmentsWord)
{
    g_video_post_aa = 2;
    g_video_bloom = 0.5f;
    g_video_pgxp_depth_buffer = false;
    g_video_pgxp_seam = 1;
    startup_apply_gl_renderer_look();
    EXPECT_EQ(gl_renderer_post_aa(), 2);
    EXPECT_FLOAT_EQ(gl_renderer_get_bloom(), 0.5f);
    EXPECT_EQ(gl_renderer_get_pgxp_depth(), 0);
    EXPECT_EQ(gl_renderer_get_pgxp_seam(), 1);

    // There is no host_video_override here: these variables are read while the look is applied,
    // and they win over the depth of false and the seam of 1 set above.
    test_support::ScopedEnv env;
    env.set("PSX_PGXP_DEPTH", "1").set("PSX_PGXP_SEAM", "2").set("PSX_PGXP_DEPTH_THRESHOLD", "100");
    startup_apply_gl_renderer_look();
    EXPECT_EQ(gl_renderer_get_pgxp_depth(), 1);
    EXPECT_EQ(gl_renderer_get_pgxp_seam(), 2);
    EXPECT_FLOAT_EQ(g_pgxp.threshold, 100.0f);
    // Going back to 0 shows that the 1 from the previous call does not stick.
    env.set("PSX_PGXP_DEPTH", "0");
    startup_apply_gl_renderer_look();
    EXPECT_EQ(gl_renderer_get_pgxp_depth(), 0);
}

} // namespace
