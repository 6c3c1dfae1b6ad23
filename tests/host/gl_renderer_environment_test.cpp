// The OpenGL renderer's look taken at bring-up from the session's values and
// the environment, before any context exists (the renderer stores them).
#include "scoped_env.h"
#include "host/common/host_settings.h"
#include "host/startup/startup.h"
#include "render/gl_present.h"
#include "render/gl_renderer.h"

#include <gtest/gtest.h>

namespace {

class GlRendererEnvironment : public ::testing::Test {
protected:
    void TearDown() override
    {
        g_video_fmv_chroma = saved_.chroma;
        g_video_texture_lod = saved_.lod;
        g_video_aniso = saved_.aniso;
        g_video_accurate_blending = saved_.accurate;
        g_video_dithering = saved_.dithering;
        startup_apply_gl_renderer_look();
    }

    struct {
        bool chroma = g_video_fmv_chroma;
        int lod = g_video_texture_lod, aniso = g_video_aniso;
        bool accurate = g_video_accurate_blending;
        int dithering = g_video_dithering;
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
    host_video_override(g_host_video, {HostOverrideStep::video_look});
    startup_apply_gl_renderer_look();
    EXPECT_TRUE(g_video_fmv_chroma);
    EXPECT_FALSE(g_video_accurate_blending);
    EXPECT_EQ(g_video_texture_lod, 1);
    EXPECT_EQ(gl_renderer_fmv_chroma_smoothing(), 1);
    EXPECT_EQ(gl_renderer_accurate_blending(), 0);
    EXPECT_EQ(gl_renderer_dithering(), 0) << "the player's choice of no dithering";
}

} // namespace
