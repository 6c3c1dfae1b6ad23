// The OpenGL render thread on the hidden test context: what a recorded
// present and upload weigh in the ring, the scale query answered from the
// mirror while recording and from the renderer while access is held, a
// 24-bit display taking access, and starting and stopping.
#include "gl_vram_support.h"

#include "gpu/gpu_ports.h"
#include "gpu/gr_dispatch.h"
#include "render/gl_backend.h"
#include "render/gl_present.h"
#include "render/gl_render_thread.h"
#include "render/gl_rth.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using gl_test::GlBackendTest;

uint32_t s_osd_pixels[8];
bool s_osd_on = false;

int osd_image(int kind, GlOsdImage *out, float *)
{
    if (kind != GL_OSD_MESSAGE || !s_osd_on)
        return 0;
    *out = GlOsdImage{s_osd_pixels, 4, 2};
    return 1;
}

class GlRenderThread : public GlBackendTest {
protected:
    void SetUp() override
    {
        GlBackendTest::SetUp();
        if (IsSkipped())
            return;
        GlPresentHooks hooks{};
        hooks.osd_image = osd_image;
        gl_present_hooks_install(&hooks);
        s_osd_on = false;
        gr_install(&GL_BACKEND, GR_OPENGL);
        ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
        ASSERT_EQ(gl_backend_get(), &GL_RT_BACKEND);
    }
    void TearDown() override
    {
        gpu_write_gp1(0x08000001u); // out of 24-bit colour, if a test went in
        gl_renderer_render_thread_stop();
        EXPECT_EQ(gl_backend_get(), &GL_BACKEND);
        gr_install(nullptr, GR_SOFTWARE);
        gl_present_hooks_install(nullptr);
        GlBackendTest::TearDown();
    }
    static uint64_t ring_bytes()
    {
        rt_stats s;
        rt_get_stats(&s);
        return s.bytes;
    }
};

TEST_F(GlRenderThread, APresentRecordsItsHeadAndTheOnScreenImagesInFlagOrder)
{
    uint64_t before = ring_bytes();
    ASSERT_EQ(gl_renderer_present_vram(0, 0, 320, 240, 0, 0), 1);
    EXPECT_EQ(ring_bytes() - before, 16u + 80u) << "an 80-byte payload";
    s_osd_on = true;
    before = ring_bytes();
    ASSERT_EQ(gl_renderer_present_vram(0, 0, 320, 240, 0, 0), 1);
    EXPECT_EQ(ring_bytes() - before, 16u + 112u) << "80 bytes and a 4 x 2 image";
    EXPECT_EQ(g_rth.presents, 2u);
    gl_renderer_render_thread_frame_boundary();
    gl_renderer_render_thread_sync("test");
    EXPECT_EQ(rt_held(), 1);
}

TEST_F(GlRenderThread, AnEmptyUploadRecordsItsFourWordsAndABigOneRunsUnderExclusiveAccess)
{
    const GrBackend &b = *gl_backend_get();
    uint64_t before = ring_bytes();
    b.vram_transfer_in(0, 0, 0, 0, nullptr);
    EXPECT_EQ(ring_bytes() - before, 32u) << "a 16-byte payload";
    std::vector<uint16_t> px(16, 0x1234);
    before = ring_bytes();
    b.vram_transfer_in(8, 8, 4, 4, px.data());
    EXPECT_EQ(ring_bytes() - before, 16u + 16u + 32u);
    gl_renderer_render_thread_sync("test");
    EXPECT_EQ(b.vram_read(9, 9), 0x1234) << "replayed before access was taken";
}

TEST_F(GlRenderThread, TheScaleComesFromTheMirrorWhileRecordingAndFromTheRendererWhileHeld)
{
    g_rth.m_scale = 7;
    EXPECT_EQ(GL_RT_BACKEND.scale(), 7);
    gl_renderer_render_thread_sync("test");
    EXPECT_EQ(GL_RT_BACKEND.scale(), g_glr.out_scale);
    rt_acquire_event e[1];
    ASSERT_EQ(rt_acquire_events(e, 1), 1);
    EXPECT_STREQ(e[0].reason, "test");
}

TEST_F(GlRenderThread, FrameBoundariesGiveAccessBackOnlyWhenEligible)
{
    gl_renderer_render_thread_sync("first");
    ASSERT_EQ(rt_held(), 1);
    gl_renderer_set_cpu_auth_dual(1); // the emulation thread must own GL
    gl_renderer_render_thread_frame_boundary();
    EXPECT_EQ(rt_held(), 1);
    gl_renderer_set_cpu_auth_dual(0);
    gl_renderer_render_thread_frame_boundary();
    EXPECT_EQ(rt_held(), 0);
    EXPECT_EQ(g_glb.vram, g_rth.vram_priv) << "the render thread draws on the private copy";
    char json[2048];
    const int n = gl_renderer_render_thread_json(json, sizeof json);
    ASSERT_GT(n, 0);
    EXPECT_NE(std::string(json).find("\"releases\":1"), std::string::npos) << json;
    char small[16];
    EXPECT_GE(gl_renderer_render_thread_json(small, sizeof small), 300) << "the head's full length";
    EXPECT_EQ(std::string(small).size(), 15u);
}

// A 320-pixel display at (0, 0), in 24-bit colour or not.
void display_24bit(bool on)
{
    gpu_write_gp1(0x05000000);
    gpu_write_gp1(0x08000000u | (on ? 0x11u : 0x01u));
}

TEST_F(GlRenderThread, A24BitDisplayTakesAccessUntilItLeavesTheMode)
{
    display_24bit(true);
    GL_RT_BACKEND.fill_rect(0, 0, 8, 8, 0x1F);
    ASSERT_EQ(rt_held(), 1) << "the first backend call takes access";
    rt_acquire_event e[2];
    ASSERT_EQ(rt_acquire_events(e, 2), 1);
    EXPECT_STREQ(e[0].reason, "depth24");
    GL_RT_BACKEND.fill_rect(8, 0, 8, 8, 0x3E0);
    EXPECT_EQ(GL_RT_BACKEND.vram_read(9, 1), 0x3E0) << "drawn at once";
    gl_renderer_render_thread_frame_boundary();
    EXPECT_EQ(rt_held(), 1) << "held while the display is 24-bit";
    display_24bit(false);
    GL_RT_BACKEND.fill_rect(24, 0, 8, 8, 0x1F); // the frame after: still drawn at once
    gl_renderer_render_thread_frame_boundary();
    EXPECT_EQ(rt_held(), 0);
    EXPECT_EQ(rt_acquire_events(e, 2), 1) << "one acquire for the whole stretch";
    GL_RT_BACKEND.fill_rect(16, 0, 8, 8, 0x7C00);
    gl_renderer_render_thread_sync("test");
    EXPECT_EQ(GL_RT_BACKEND.vram_read(17, 1), 0x7C00) << "recorded again and replayed";
    EXPECT_EQ(GL_RT_BACKEND.vram_read(9, 1), 0x3E0) << "the private copy took what was drawn while held";
}

TEST_F(GlRenderThread, StartWhileRunningAnswersOneAndStopPutsThePublicCopyBack)
{
    uint16_t *pub = g_rth.vram_pub;
    EXPECT_EQ(gl_renderer_render_thread_start(20), 1);
    EXPECT_EQ(g_rth.frames, 2);
    gl_renderer_render_thread_stop();
    EXPECT_EQ(gl_renderer_render_thread_active(), 0);
    EXPECT_EQ(g_glb.vram, pub);
    ASSERT_EQ(gl_renderer_render_thread_start(20), 1);
    EXPECT_EQ(g_rth.frames, 8);
    gl_renderer_render_thread_stop();
    ASSERT_EQ(gl_renderer_render_thread_start(0), 1);
    EXPECT_EQ(g_rth.frames, 1);
}

TEST(GlRenderThreadOff, StartWithoutAContextIsRefusedAndTheDirectTableStays)
{
    EXPECT_EQ(gl_renderer_render_thread_start(2), 0);
    EXPECT_EQ(gl_renderer_render_thread_active(), 0);
    EXPECT_EQ(gl_backend_get(), &GL_BACKEND);
    char json[512];
    gl_renderer_render_thread_json(json, sizeof json);
    EXPECT_EQ(std::string(json).rfind("\"active\":0,", 0), 0u) << json;
}

} // namespace
