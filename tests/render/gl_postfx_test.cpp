// Post-effect stages over the window on a hidden GL context: a preset that
// copies its source leaves the picture as it was, FXAA touches only pixels
// at edges, tiny presentations run no stage, generated frames skip FXAA,
// and the mask, depth and projection inputs come from what was presented.
#include "gl_render_support.h"
#include "scratch_files.h"

#include "render/gl_api.h"
#include "render/gl_backend.h"
#include "render/gl_post_effects.h"
#include "render/gl_postfx.h"
#include "render/gl_present.h"
#include "render/gl_internal.h"
#include "render/gl_present_internal.h"
#include "render/gl_wide.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The part of the window the stages run over. It is set off from the window's corner, so that a
// stage which mixes up window and picture coordinates changes the result.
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
        // GL objects can be deleted only while their context is current, so the stages are
        // released before the base class's TearDown.
        postfx_release_all();
        gl_post_effects_reset();
        GlRendererTest::TearDown();
    }
    // A black picture with a white square in its middle.
    static void draw_square()
    {
        g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
        // glClear obeys the scissor, so the test is switched off for the black clear and on for
        // the white one. This paints two flat rectangles without a shader. Within the kX, kY
        // rectangle the white covers columns 20 to 43 and rows 12 to 35, numbers the FXAA test
        // relies on.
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
        // Four bytes a pixel, rows from the bottom up as glReadPixels returns them; pixel (x, y)
        // starts at (y * kW + x) * 4.
        std::vector<uint8_t> px(static_cast<size_t>(kW) * kH * 4);
        g_glep.p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glReadPixels(kX, kY, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        return px;
    }
};

TEST_F(GlPostFxTest, ACopyingPresetLeavesThePictureByteForByte)
{
    test_files::ScratchDir dir;
    // The body declares none of o, u_tex and v_uv, so they have to be supplied when the pass is
    // built; u_tex is the name given on the preset's input line.
    test_files::write_text(dir / "copy.glsl", "void main() { o = texture(u_tex, v_uv); }\n");
    test_files::write_text(dir / "copy.pfx", "pfx 1\npass one\nshader copy.glsl\ninput u_tex source\n");
    gl_renderer_set_post_shader((dir / "copy.pfx").string().c_str());
    ASSERT_EQ(gl_renderer_post_shader_loaded(), 1);
    draw_square();
    const std::vector<uint8_t> before = window_pixels();
    postfx_present(1, 1, kX, kY, kW, kH);
    EXPECT_EQ(window_pixels(), before);
    // An unchanged picture would also come from a stage that did nothing, so the build count shows
    // that the pass was really compiled.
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
            // Alpha is left out of the comparison; a pixel counts as changed when its red, green
            // or blue differs.
            if (before[i] == after[i] && before[i + 1] == after[i + 1] && before[i + 2] == after[i + 2])
                continue;
            ++changed;
            // The square's outermost white pixels are columns 20 and 43 and rows 12 and 35, from
            // 20 + 24 - 1 and 12 + 24 - 1. One pixel to either side of them may change.
            const bool near_edge = (std::abs(x - 20) <= 1 || std::abs(x - 43) <= 1 || std::abs(y - 12) <= 1 ||
                                    std::abs(y - 35) <= 1);
            EXPECT_TRUE(near_edge) << x << "," << y;
        }
    // Without this the loop would also pass if FXAA had changed nothing.
    EXPECT_GT(changed, 0);
    EXPECT_EQ(gl_renderer_post_aa_passes(), 1u);
}

TEST_F(GlPostFxTest, TinyPresentationsAndGeneratedFramesRunNoFxaa)
{
    gl_renderer_set_post_aa(2);
    draw_square();
    // Six columns are too few. The next call asks for 17 but starts at -10, which leaves -10 + 17
    // = 7 inside the window, and that is too few as well: it is the visible part that counts.
    postfx_present(1, 1, kX, kY, 6, kH);
    postfx_present(1, 1, -10, kY, 17, kH);
    // The second argument is 0 for a generated frame, which skips FXAA even at full size.
    postfx_present(1, 0, kX, kY, kW, kH);
    EXPECT_EQ(gl_renderer_post_aa_passes(), 0u);
    // A 10 by 10 picture does run the stage, so the smallest size lies above 7 and no higher than
    // 10. The count of 1 also shows that the three calls before it added nothing.
    postfx_present(1, 1, kX, kY, 10, 10);
    EXPECT_EQ(gl_renderer_post_aa_passes(), 1u);
}

TEST_F(GlPostFxTest, APassThatDoesNotCompileTurnsOffItsStageOnly)
{
    test_files::ScratchDir dir;
    // The preset's own text is well formed and the error sits in the shader body, so the failure
    // belongs to a pass and the status names that pass.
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


TEST_F(GlPostFxTest, BloomBrightensOnlyPixelsMarkedAsBloomSources)
{
    gl_renderer_set_bloom(1.0f);
    // 0.7 is above the default threshold of 0.55, so the grey is bright enough to bloom, and far
    // enough below 1 to be seen getting brighter.
    gl_test::clear_hr(0.7f, 0.7f, 0.7f, 1.0f);
    // Bloom sources in VRAM columns 0..159 (stencil bit 1).
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, g_glr.hr_fbo);
    glEnable(GL_SCISSOR_TEST);
    // The scissor is in pixels of the internal surface, hence the scale. 160 columns are the left
    // half of the 320 presented below.
    glScissor(0, 0, 160 * g_glr.hr_scale, 512 * g_glr.hr_scale);
    // glClear writes only the stencil bits the mask lets through, so all of them are opened first.
    glStencilMask(0xFF);
    glClearStencil(2);
    glClear(GL_STENCIL_BUFFER_BIT);
    // The clear value is context state; left at 2 it would mark every pixel at the next stencil
    // clear that does not set its own.
    glClearStencil(0);
    glDisable(GL_SCISSOR_TEST);
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);

    // Strength 0 gives the picture to compare with. The -1 is out of range and so keeps the
    // threshold as it is.
    gl_renderer_bloom_debug(0.0f, -1.0f, 0, nullptr);
    ASSERT_EQ(gl_renderer_present_vram(0, 0, 320, 240, 0, 1), 1);
    int w = 0, h = 0;
    const std::vector<uint8_t> plain = gl_test::whole_window(&w, &h);
    gl_renderer_bloom_debug(1.0f, -1.0f, 0, nullptr);
    // The same frame is shown again, so the bloom strength is the one thing that differs between
    // the two pictures.
    ASSERT_EQ(gl_renderer_present_again(), 1);
    const std::vector<uint8_t> bloomed = gl_test::whole_window(&w, &h);
    GlBloomDiag d{};
    // Two negative values change nothing, which makes the call a plain query. The single pass
    // counted is the second present; the one at strength 0 added none.
    gl_renderer_bloom_debug(-1.0f, -1.0f, 0, &d);
    EXPECT_EQ(d.passes, 1u);
    int brighter = 0, darker = 0, changed_right = 0;
    int x_min = w, x_max = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t i = (static_cast<size_t>(y) * w + x) * 4;
            // The picture is grey, so its red channel stands for all three.
            if (plain[i] == bloomed[i])
                continue;
            if (plain[i] == 0)
                continue; // bars beside the picture stay black either way
            (bloomed[i] > plain[i] ? brighter : darker)++;
            x_min = std::min(x_min, x);
            x_max = std::max(x_max, x);
            // The picture is centred, so the middle of the window is VRAM column 160, where the
            // marks end.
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
    // The composite counts as a pass and the blurs taken over do not, so passes goes from 1 to 2
    // while reused goes to 7.
    EXPECT_EQ(d.reused, 7u);
    EXPECT_EQ(d.passes, 2u);
}

// A one-pass preset of body reading input "u_in" from kind, loaded.
void load_preset(const test_files::ScratchDir &dir, const char *body, const char *kind)
{
    test_files::write_text(dir / "p.glsl", body);
    test_files::write_text(dir / "p.pfx", std::string("pfx 1\npass one\nshader p.glsl\ninput u_in ") + kind + "\n");
    gl_renderer_set_post_shader((dir / "p.pfx").string().c_str());
    // A failed ASSERT returns from this helper alone; the calling test records the failure and
    // runs on.
    ASSERT_EQ(gl_renderer_post_shader_loaded(), 1);
}

// The red channel of the window at fractions (fx, fy) of the picture.
int red_at(const std::vector<uint8_t> &px, int w, int h, double fx, double fy)
{
    // Fractions are of the picture and not of the window, so bars beside it do not shift the
    // sample. They must stay below 1: at 1.0 the position is one past the picture's last column.
    const GlRect pic = gl_picture_rect(w, h, 4, 3);
    const int x = pic.x + static_cast<int>(fx * pic.w), y = pic.y + static_cast<int>(fy * pic.h);
    return px[(static_cast<size_t>(y) * w + x) * 4];
}

// Depth (and stencil) of the internal surface's VRAM columns x0..x1, all
// rows.
void set_hr_depth_stencil(int x0, int x1, float depth, int stencil)
{
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, g_glr.hr_fbo);
    glEnable(GL_SCISSOR_TEST);
    // x1 is exclusive: 0 and 160 cover columns 0 to 159. Both are VRAM columns and are scaled up
    // to the internal surface.
    glScissor(x0 * g_glr.hr_scale, 0, (x1 - x0) * g_glr.hr_scale, 512 * g_glr.hr_scale);
    // glClear obeys the depth and stencil write masks, so a mask left closed by earlier drawing
    // would keep the old values.
    glDepthMask(GL_TRUE);
    glStencilMask(0xFF);
    glClearDepth(depth);
    glClearStencil(stencil);
    glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    // Back to GL's initial clear values, which later clears may count on.
    glClearDepth(1.0);
    glClearStencil(0);
    glDisable(GL_SCISSOR_TEST);
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// A 256-wide display fills 640 window columns, 2.5 per VRAM column; the
// mask of window column i is VRAM column floor((i + 0.5) * 256 / 640), so
// with columns 0..100 marked the composite changes window columns 0..251
// and no other: column 252 samples exactly at the edge of column 101.
TEST_F(GlPostFxTest, BloomChangesExactlyTheColumnsTheMaskCovers)
{
    gl_test::clear_hr(0.7f, 0.7f, 0.7f, 1.0f);
    // The whole surface is unmarked first, so that columns 0 to 100 are the only marks whatever
    // was in the stencil before.
    set_hr_depth_stencil(0, 1024, 1.0f, 0);
    set_hr_depth_stencil(0, 101, 1.0f, 2);
    gl_renderer_set_bloom(0.0f);
    ASSERT_EQ(gl_renderer_present_vram(0, 0, 256, 240, 0, 1), 1);
    int w = 0, h = 0;
    const std::vector<uint8_t> plain = gl_test::whole_window(&w, &h);
    gl_renderer_set_bloom(1.0f);
    ASSERT_EQ(gl_renderer_present_again(), 1);
    const std::vector<uint8_t> bloomed = gl_test::whole_window(&w, &h);
    const GlRect pic = gl_picture_rect(w, h, 4, 3);
    // The expected column 252 holds only at 2.5 window columns per VRAM column, so another picture
    // width has to stop the test here.
    ASSERT_EQ(pic.w, 640);
    for (int y : {pic.y + 1, pic.y + pic.h / 2, pic.y + pic.h - 2}) {
        int first_same = -1, changed_after = 0;
        for (int i = 0; i < pic.w; ++i) {
            const size_t at = (static_cast<size_t>(y) * w + pic.x + i) * 4;
            const bool changed = bloomed[at] != plain[at];
            // first_same is the first column left as it was, and changed_after counts changes
            // beyond it. 252 and 0 together mean one unbroken run from column 0 to 251. If every
            // column changed, first_same would stay -1 and the check would fail.
            if (!changed && first_same < 0)
                first_same = i;
            changed_after += changed && first_same >= 0 ? 1 : 0;
        }
        EXPECT_EQ(first_same, 252) << "row " << y;
        EXPECT_EQ(changed_after, 0) << "row " << y;
    }
}

// Window depth 0.9375 is GTE depth 256 / (1 - 0.9375) - 256 = 3840; a
// cleared depth reads 0.
TEST_F(GlPostFxTest, TheDepthInputHoldsTheGeometrysDepthOfThePresentedSurface)
{
    test_files::ScratchDir dir;
    // Dividing by 7680 brings the depth into the range of a colour: 3840 gives 0.5, about 128 of
    // 255.
    load_preset(dir, "void main() { o = vec4(vec3(texture(u_in, v_uv).r / 7680.0), 1.0); }\n", "depth");
    gl_test::clear_hr(0.2f, 0.2f, 0.2f, 1.0f);
    set_hr_depth_stencil(0, 1024, 1.0f, 0);
    // The left half of the 320 columns gets the geometry's depth; the samples at 0.25 and 0.75
    // fall on columns 80 and 240, well away from the border at 160.
    set_hr_depth_stencil(0, 160, 0.9375f, 0);
    ASSERT_EQ(gl_renderer_present_vram(0, 0, 320, 240, 0, 1), 1);
    int w = 0, h = 0;
    const std::vector<uint8_t> px = gl_test::whole_window(&w, &h);
    EXPECT_NEAR(red_at(px, w, h, 0.25, 0.5), 128, 2) << "half of 7680";
    EXPECT_EQ(red_at(px, w, h, 0.75, 0.5), 0) << "cleared depth";
}

// u_proj from the published projection: H 512 gives 240 / 512, a centre
// 32 pixels right of 160 at aspect 4:3 gives 0.5 + 32 / 320, OFY 60 gives
// 1 - 60 / 240; unpublished, H 256 and the screen centre.
TEST_F(GlPostFxTest, TheProjectionUniformFollowsThePublishedProjection)
{
    test_files::ScratchDir dir;
    // The uniform itself is written out as the colour, so the whole picture has one value and the
    // pixel in the middle is as good as another.
    load_preset(dir, "void main() { o = vec4(u_proj.xyz, 1.0); }\n", "source");
    gl_test::clear_hr(0.0f, 0.0f, 0.0f, 1.0f);
    const auto present = [](bool again) {
        EXPECT_EQ(again ? gl_renderer_present_again() : gl_renderer_present_vram(0, 0, 320, 240, 0, 1), 1);
        int w = 0, h = 0;
        const std::vector<uint8_t> px = gl_test::whole_window(&w, &h);
        const GlRect pic = gl_picture_rect(w, h, 4, 3);
        const size_t i = (static_cast<size_t>(pic.y + pic.h / 2) * w + pic.x + pic.w / 2) * 4;
        return std::vector<int>{px[i], px[i + 1], px[i + 2]};
    };
    const std::vector<int> plain = present(false);
    // Colours are the fractions times 255: H 256 gives 240 / 256 = 0.9375, which is 239, and a
    // centre of 0.5 gives 128.
    EXPECT_NEAR(plain[0], 239, 1);
    EXPECT_NEAR(plain[1], 128, 1);
    EXPECT_NEAR(plain[2], 128, 1);
    GlPresentHooks hooks{};
    // The offsets are 16.16 fixed point, hence the shifts, and returning 1 says that a projection
    // was published.
    hooks.postfx_projection_read = [](uint32_t *h, int32_t *ofx, int32_t *ofy) {
        *h = 512;
        *ofx = 192 << 16;
        *ofy = 60 << 16;
        return 1;
    };
    gl_present_hooks_install(&hooks);
    // The frame is only shown again, so the new numbers prove that the projection is read at the
    // present and not kept from the first one.
    const std::vector<int> got = present(true);
    // The hooks are a local of this test, so they are taken out before it ends and later presents
    // see no published projection.
    gl_present_hooks_install(nullptr);
    // 240 / 512, 0.6 and 0.75 times 255 are 119.5, 153 and 191.25.
    EXPECT_NEAR(got[0], 120, 1);
    EXPECT_NEAR(got[1], 153, 1);
    EXPECT_NEAR(got[2], 191, 1);
}

// A fast-path wide frame: the margins and the copied centre of the wide
// surface carry no marks, the centre's marks come from the internal
// surface's stencil over the share of the width the centre covers.
TEST_F(GlPostFxTest, TheMaskOfAWideFramesCentreComesFromTheInternalSurface)
{
    test_files::ScratchDir dir;
    load_preset(dir, "void main() { o = vec4(vec3(texture(u_in, v_uv).r), 1.0); }\n", "mask");
    gl_test::clear_hr(0.5f, 0.5f, 0.5f, 1.0f);
    set_hr_depth_stencil(0, 1024, 1.0f, 0);
    set_hr_depth_stencil(0, 160, 1.0f, 2);
    // The fast-path setting is read first so that it can be put back as found.
    const int fast = gl_renderer_get_wide_fast();
    gl_renderer_set_wide_fast(1);
    // 400 columns with margins of 40 leave 320 for the centre, which so covers the fractions 0.1
    // to 0.9 of the width. The marks on its first 160 columns then reach from 0.1 to 0.5.
    glb_wide_configure(400, 40);
    glb_wide_clear(0, 0, 512, 0x0000);
    gl_renderer_set_display_aspect(16, 9);
    ASSERT_EQ(gl_renderer_present_wide_fbo(0, 0, 240, 0), 1);
    int w = 0, h = 0;
    const std::vector<uint8_t> px = gl_test::whole_window(&w, &h);
    // The pixels are already read, so the settings go back before the checks. The picture's
    // rectangle is worked out from 16:9 passed in directly and does not need the display aspect.
    glb_wide_configure(0, 0);
    gl_renderer_set_wide_fast(fast);
    gl_renderer_set_display_aspect(4, 3);
    const GlRect pic = gl_picture_rect(w, h, 16, 9);
    const auto at = [&](double fx) {
        // With 400 columns across, 0.05 is column 20 in the left margin, 0.3 is column 120 or
        // centre column 80, 0.7 is centre column 240, and 0.95 is column 380 in the right margin.
        const int x = pic.x + static_cast<int>(fx * pic.w), y = pic.y + pic.h / 2;
        return static_cast<int>(px[(static_cast<size_t>(y) * w + x) * 4]);
    };
    EXPECT_EQ(at(0.05), 0) << "left margin";
    EXPECT_EQ(at(0.3), 255) << "the marked columns of the centre";
    EXPECT_EQ(at(0.7), 0) << "the unmarked columns";
    EXPECT_EQ(at(0.95), 0) << "right margin";
}

} // namespace
