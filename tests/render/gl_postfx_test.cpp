// Post-effect stages over the window on a hidden GL context: a preset that
// copies its source leaves the picture as it was, FXAA touches only pixels
// at edges, tiny presentations run no stage, and generated frames skip
// FXAA.
#include "gl_render_support.h"
#include "scratch_files.h"

#include "render/gl_api.h"
#include "render/gl_post_effects.h"
#include "render/gl_postfx.h"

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

} // namespace
