// Post-effect stages over the window on a hidden GL context: a preset that
// copies its source leaves the picture as it was, FXAA touches only pixels
// at edges, tiny presentations run no stage, and generated frames skip
// FXAA.
#include "gl_render_support.h"
#include "scratch_files.h"

#include "render/gl_api.h"
#include "render/gl_post_effects.h"
#include "render/gl_postfx.h"
#include "render/gl_present.h"
#include "render/gl_internal.h"
#include "render/gl_present_internal.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr int kX = 16, kY = 8, kW = 64, kH = 48;

class GlPostFxTest : public gl_test::GlRendererTest {
protected:
    void SetUp() override
    {
        GlRendererTest::SetUp();
        gl_post_effects_reset();
    }
    void TearDown() override
    {
        postfx_release_all();
        gl_post_effects_reset();
        GlRendererTest::TearDown();
    }
    // A black picture with a white square in its middle.
    static void draw_square()
    {
        g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_SCISSOR_TEST);
        glScissor(kX + 20, kY + 12, 24, 24);
        glClearColor(1, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
    }
    static std::vector<uint8_t> window_pixels()
    {
        std::vector<uint8_t> px(static_cast<size_t>(kW) * kH * 4);
        g_glep.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glReadPixels(kX, kY, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        return px;
    }
};

TEST_F(GlPostFxTest, ACopyingPresetLeavesThePictureByteForByte)
{
    test_files::ScratchDir dir;
    test_files::write_text(dir / "copy.glsl", "void main() { o = texture(u_tex, v_uv); }\n");
    test_files::write_text(dir / "copy.pfx", "pfx 1\npass one\nshader copy.glsl\ninput u_tex source\n");
    gl_renderer_set_post_shader((dir / "copy.pfx").string().c_str());
    ASSERT_EQ(gl_renderer_post_shader_loaded(), 1);
    draw_square();
    const std::vector<uint8_t> before = window_pixels();
    postfx_present(1, 1, kX, kY, kW, kH);
    EXPECT_EQ(window_pixels(), before);
    EXPECT_EQ(g_pfx_counters.builds, 1u);
}

TEST_F(GlPostFxTest, FxaaChangesOnlyPixelsAtEdges)
{
    gl_renderer_set_post_aa(1);
    draw_square();
    const std::vector<uint8_t> before = window_pixels();
    postfx_present(1, 1, kX, kY, kW, kH);
    const std::vector<uint8_t> after = window_pixels();
    int changed = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const size_t i = (static_cast<size_t>(y) * kW + x) * 4;
            if (before[i] == after[i] && before[i + 1] == after[i + 1] && before[i + 2] == after[i + 2])
                continue;
            ++changed;
            const bool near_edge = (std::abs(x - 20) <= 1 || std::abs(x - 43) <= 1 || std::abs(y - 12) <= 1 ||
                                    std::abs(y - 35) <= 1);
            EXPECT_TRUE(near_edge) << x << "," << y;
        }
    EXPECT_GT(changed, 0);
    EXPECT_EQ(gl_renderer_post_aa_passes(), 1u);
}

TEST_F(GlPostFxTest, TinyPresentationsAndGeneratedFramesRunNoFxaa)
{
    gl_renderer_set_post_aa(2);
    draw_square();
    postfx_present(1, 1, kX, kY, 6, kH);
    postfx_present(1, 1, -10, kY, 17, kH);
    postfx_present(1, 0, kX, kY, kW, kH);
    EXPECT_EQ(gl_renderer_post_aa_passes(), 0u);
    postfx_present(1, 1, kX, kY, 10, 10);
    EXPECT_EQ(gl_renderer_post_aa_passes(), 1u);
}

TEST_F(GlPostFxTest, APassThatDoesNotCompileTurnsOffItsStageOnly)
{
    test_files::ScratchDir dir;
    test_files::write_text(dir / "bad.glsl", "void main() { o = nonsense; }\n");
    test_files::write_text(dir / "bad.pfx", "pfx 1\npass broken\nshader bad.glsl\ninput u_tex source\n");
    gl_renderer_set_post_shader((dir / "bad.pfx").string().c_str());
    gl_renderer_set_post_aa(1);
    draw_square();
    postfx_present(1, 1, kX, kY, kW, kH);
    EXPECT_EQ(gl_renderer_post_shader_loaded(), 0);
    EXPECT_EQ(gl_renderer_post_aa_passes(), 1u) << "FXAA still runs";
    char text[2048];
    ASSERT_GT(gl_renderer_post_shader_debug(text, sizeof text), 0);
    EXPECT_NE(std::string(text).find("pass 'broken' did not compile"), std::string::npos) << text;
}

// The whole window's pixels.
std::vector<uint8_t> whole_window(int *w, int *h)
{
    gl_window_pixels(w, h);
    std::vector<uint8_t> px(static_cast<size_t>(*w) * *h * 4);
    g_glep.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadPixels(0, 0, *w, *h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    return px;
}

TEST_F(GlPostFxTest, BloomBrightensOnlyPixelsMarkedAsBloomSources)
{
    gl_renderer_set_bloom(1.0f);
    gl_test::clear_hr(0.7f, 0.7f, 0.7f, 1.0f);
    // Bloom sources in VRAM columns 0..159 (stencil bit 1).
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, g_glr.hr_fbo);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 160 * g_glr.hr_scale, 512 * g_glr.hr_scale);
    glStencilMask(0xFF);
    glClearStencil(2);
    glClear(GL_STENCIL_BUFFER_BIT);
    glClearStencil(0);
    glDisable(GL_SCISSOR_TEST);
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);

    gl_renderer_bloom_debug(0.0f, -1.0f, 0, nullptr);
    ASSERT_EQ(gl_renderer_present_vram(0, 0, 320, 240, 0, 1), 1);
    int w = 0, h = 0;
    const std::vector<uint8_t> plain = whole_window(&w, &h);
    gl_renderer_bloom_debug(1.0f, -1.0f, 0, nullptr);
    ASSERT_EQ(gl_renderer_present_again(), 1);
    const std::vector<uint8_t> bloomed = whole_window(&w, &h);
    GlBloomDiag d{};
    gl_renderer_bloom_debug(-1.0f, -1.0f, 0, &d);
    EXPECT_EQ(d.passes, 1u);
    int brighter = 0, darker = 0, changed_right = 0;
    int x_min = w, x_max = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t i = (static_cast<size_t>(y) * w + x) * 4;
            if (plain[i] == bloomed[i])
                continue;
            if (plain[i] == 0)
                continue; // bars beside the picture stay black either way
            (bloomed[i] > plain[i] ? brighter : darker)++;
            x_min = std::min(x_min, x);
            x_max = std::max(x_max, x);
            changed_right += x > w / 2 ? 1 : 0;
        }
    EXPECT_GT(brighter, 1000);
    EXPECT_EQ(darker, 0);
    EXPECT_EQ(changed_right, 0) << "the unmarked half of the picture is left as it was; changed x " << x_min << ".."
                                << x_max << " of " << w;

    // A generated frame reuses the seven blurred passes and composites again.
    const GlRect pic = gl_picture_rect(w, h, 4, 3);
    postfx_present(0, 0, pic.x, pic.y, pic.w, pic.h);
    gl_renderer_bloom_debug(-1.0f, -1.0f, 0, &d);
    EXPECT_EQ(d.reused, 7u);
    EXPECT_EQ(d.passes, 2u);
}

} // namespace
