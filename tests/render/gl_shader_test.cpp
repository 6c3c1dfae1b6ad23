// What the core programs compute, drawn on llvmpipe and read back: packing,
// texel fetch at every depth, the texture window, bilinear edges,
// perspective weights, level of detail, the dual-source factor,
// semi-transparency passes, dithering, the blits, the present stage's
// resolves, scanlines and gamma, the interpolation blend, the widescreen
// stretch, the bloom source passes and the replacement kinds.
#include "gl_render_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

namespace {

using gl_test::GlRendererTest;
using gl_test::TexVertex;
using Pixel = std::array<int, 4>;

// The same fixture at internal scale 2, where native pixel (x, y) covers the internal pixels from
// (2x, 2y) to (2x + 1, 2y + 1). Tests using it must double native positions before reading the
// internal surface.
class GlScaleTwoTest : public GlRendererTest {
protected:
    int scale() const override { return 2; }
};

// The tolerance is inclusive and applies to each channel by itself. The default of one 8-bit step
// leaves room for rounding in blends and filters; tests of exact results pass 0.
bool near(const Pixel &a, const Pixel &b, int tolerance = 1)
{
    for (int i = 0; i < 4; ++i)
        if (std::abs(a[i] - b[i]) > tolerance)
            return false;
    return true;
}

::testing::AssertionResult pixel_is(const Pixel &got, const Pixel &want, int tolerance = 1)
{
    // Returning an AssertionResult instead of a bool lets EXPECT_TRUE print both colours when the
    // check fails.
    if (near(got, want, tolerance))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got (" << got[0] << ", " << got[1] << ", " << got[2] << ", " << got[3]
                                         << "), want (" << want[0] << ", " << want[1] << ", " << want[2] << ", "
                                         << want[3] << ")";
}

// A VRAM word holds red in bits 0 to 4, green in 5 to 9, blue in 10 to 14 and the mask bit in 15.
// Drawn texels read back as the 5-bit value times 8, so 31 appears as 248, and the mask bit
// appears as alpha 255.
void put_word(int x, int y, uint16_t word)
{
    gl_test::put_vram(x, y, 1, 1, &word);
}

void put_words(int x, int y, const std::vector<uint16_t> &words)
{
    gl_test::put_vram(x, y, static_cast<int>(words.size()), 1, words.data());
}

// A one-line textured strip at (x, y), w texels wide from u = 0.
std::vector<TexVertex> strip(TexVertex base, float x, float y, float w)
{
    // The limits are inclusive texel coordinates, so a strip of w texels ends at w - 1. The v
    // limit is 0 here; a test that reads another row must change both uv[1] and the v limits on
    // the returned vertices.
    base.limits[2] = w - 1.0f;
    base.limits[3] = 0.0f;
    return gl_test::tex_quad(base, x, y, w, 1.0f, 0.0f, 0.0f);
}

// x and y are the page origin in VRAM words. Depth 0 reads 4-bit indices, 1 reads 8-bit indices
// and 2 reads 15-bit colours directly; the other fields keep their defaults.
TexVertex page(float x, float y, float depth)
{
    TexVertex v;
    v.tpage[0] = x;
    v.tpage[1] = y;
    v.depth = depth;
    return v;
}

// ---- Pack ----

TEST_F(GlRendererTest, PackTurnsInternalColoursIntoVramWords)
{
    // Each channel keeps its top five bits, and alpha from 128 up sets bit 15. The first row gives
    // 255 >> 3 = 31 for red, 128 >> 3 = 16 for green and 0 for blue, so 0x8000 + (16 << 5) + 31 =
    // 0x821F.
    struct Case {
        uint8_t rgba[4];
        uint16_t word;
    } cases[] = {
        {{255, 128, 0, 153}, 0x821F}, // (1.0, 0.5, 0, 0.6)
        {{0, 0, 0, 0}, 0x0000},
        {{248, 248, 248, 255}, 0xFFFF},
        {{8, 16, 24, 127}, 0x0C41},   // alpha just below one half: no mask bit
        {{7, 15, 23, 128}, 0x8820},   // rounding to the nearest byte, then the top five bits
    };
    int x = 10;
    // The colours go side by side from x = 10, the same origin the packed rectangle uses, so word
    // i belongs to case i.
    for (const Case &c : cases)
        gl_test::put_hr(x++, 20, 1, 1, c.rgba);
    const std::vector<uint16_t> words = gl_test::pack_rect(10, 20, static_cast<int>(std::size(cases)), 1);
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(words[i], cases[i].word) << i;
    // A GL error need not spoil the colours compared above, so the error flag is checked
    // separately.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GlScaleTwoTest, PackTakesTheTopLeftPixelOfEachBlock)
{
    // The four pixels differ, so averaging the block or picking another corner would give a
    // different word from 0x821F. Each put_hr call below reads two pixels, so the one starting at
    // block[0] also uploads block[1], and the one at block[2] also uploads block[3].
    const uint8_t block[4][4] = {{255, 128, 0, 153}, {0, 0, 248, 255}, {0, 248, 0, 0}, {248, 248, 248, 255}};
    gl_test::put_hr(20, 40, 2, 1, block[0]);
    gl_test::put_hr(20, 41, 2, 1, block[2]);
    EXPECT_EQ(gl_test::pack_rect(10, 20, 1, 1)[0], 0x821F);
}

// ---- Texel fetch ----

TEST_F(GlRendererTest, TexelsOfEveryDepthAndTransparentZero)
{
    // Palette at (0, 500): 0 red, 1 transparent, 2 black with the mask bit, 5 white.
    std::vector<uint16_t> palette(16, 0x03E0);
    // The entries not set here keep the fill 0x03E0, which reads back as green 248. The background
    // is green 255, so at tolerance 0 a wrong index cannot pass for a skipped texel.
    palette[0] = 0x001F;
    palette[1] = 0x0000;
    palette[2] = 0x8000;
    palette[5] = 0x7FFF;
    put_words(0, 500, palette);
    // Indices are taken from the low bits upward: the lowest four bits of 0x2121 are texel 0, and
    // in the next word the low byte 5 comes before the high byte 0.
    put_word(64, 0, 0x2121);                      // 4-bit indices 1, 2, 1, 2
    put_word(64, 1, 0x0005);                      // 8-bit indices 5, 0
    // Transparency depends on the whole word being zero, not on the colour being black. 0x0000
    // leaves the background, while 0x8000 in the palette draws black with alpha 255.
    put_words(64, 2, {0x7C00, 0x0000, 0x83E0});   // 15-bit blue, transparent, green with the mask bit
    gl_test::clear_hr(0.0f, 1.0f, 0.0f, 0.0f);    // untouched pixels stay this green
    const Pixel kept = {0, 255, 0, 0};
    struct Case {
        float depth, v;
        std::vector<Pixel> expected;
    } cases[] = {
        {0, 0, {kept, {0, 0, 0, 255}, kept, {0, 0, 0, 255}}},
        {1, 1, {{248, 248, 248, 0}, {248, 0, 0, 0}}},
        {2, 2, {{0, 0, 248, 0}, kept, {0, 248, 0, 255}}},
    };
    float y = 100;
    for (const Case &c : cases) {
        TexVertex base = page(64, 0, c.depth);
        base.clut[1] = 500;
        std::vector<TexVertex> quad = strip(base, 100, y, static_cast<float>(c.expected.size()));
        // Setting v and both v limits to one row stops interpolation across the strip's height
        // from reaching a neighbouring row.
        for (TexVertex &v : quad) {
            v.uv[1] = c.v;
            v.limits[1] = v.limits[3] = c.v;
        }
        gl_test::draw_tex(quad);
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_TRUE(pixel_is(gl_test::hr_pixel(100 + static_cast<int>(i), static_cast<int>(y)), c.expected[i], 0))
                << "depth " << c.depth << " texel " << i;
        // The surface is cleared once before the loop, so each depth needs a line of its own for
        // skipped texels to show the background.
        ++y;
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The window maps u to (u AND NOT mask x 8) OR (offset x 8). With mask 31 and offset 1, u = 10
// becomes 2 OR 8 = 10 and red is 11. That lies beyond the limit of 3 set on the vertices, which
// shows that the limits no longer apply once a window is set.
TEST_F(GlRendererTest, TextureWindowReplacesTheClampToTheLimits)
{
    std::vector<uint16_t> row;
    for (uint16_t u = 0; u < 16; ++u)
        row.push_back(static_cast<uint16_t>(u + 1)); // red = u + 1
    put_words(128, 0, row);
    struct Case {
        const char *name;
        uint32_t window; // mask x | mask y << 5 | offset x << 10 | offset y << 15
        int red_at_u10;
    } cases[] = {
        {"no window: clamped to the limit 3", 0, 4},
        {"mask 31: u AND 7", 31, 3},
        {"mask 31 offset 1: (u AND 7) OR 8", 31 | 1u << 10, 11},
    };
    int y = 50;
    for (const Case &c : cases) {
        TexVertex base = page(128, 0, 2);
        // The packed window takes 20 bits, and a float holds whole numbers exactly up to 24 bits,
        // so the value survives as a vertex attribute.
        base.twin = static_cast<float>(c.window);
        std::vector<TexVertex> quad = gl_test::tex_quad(base, 0, static_cast<float>(y), 16, 1, 0, 0);
        for (TexVertex &v : quad) {
            // The limit is set well short of the 16 texels drawn. Without a window, pixel 10
            // therefore repeats texel 3 and shows red 4.
            v.limits[2] = 3;
            v.limits[3] = 0;
        }
        gl_test::draw_tex(quad);
        EXPECT_EQ(gl_test::hr_pixel(10, y)[0], c.red_at_u10 * 8) << c.name;
        ++y;
    }
}

// Scale 2 gives each texel two pixels across, so one of them samples off centre toward the
// neighbour. A transparent neighbour must add no weight, or its black would leave a dark fringe
// around cut-out shapes.
TEST_F(GlScaleTwoTest, BilinearKeepsTheEdgeColourNextToTransparentTexels)
{
    put_words(192, 0, {0x001F, 0x001F, 0x0000, 0x0000}); // red, red, transparent, transparent
    put_words(192, 1, {0x001F, 0x001F, 0x7C00, 0x7C00}); // red, red, blue, blue
    struct Case {
        float v;
        bool blended;
    } cases[] = {{0, false}, {1, true}};
    for (const Case &c : cases) {
        TexVertex base = page(192, 0, 2);
        base.filter = 1;
        std::vector<TexVertex> quad = strip(base, 200, 200 + c.v, 4);
        for (TexVertex &v : quad) {
            v.uv[1] = c.v;
            v.limits[1] = v.limits[3] = c.v;
        }
        gl_test::draw_tex(quad);
        // Internal pixel 403 samples the right half of texel 1, toward texel 2.
        const Pixel edge = gl_test::hr_pixel(403, 400 + 2 * static_cast<int>(c.v));
        // The blended case is checked for direction alone, less red and some blue, because the
        // exact mix depends on where the sample falls between the two texels.
        if (c.blended) {
            EXPECT_LT(edge[0], 248);
            EXPECT_GT(edge[2], 0);
        } else {
            EXPECT_TRUE(pixel_is(edge, {248, 0, 0, 0}, 0)) << "not darkened by the transparent neighbour";
        }
    }
}

// Both cases draw the same quad and differ in q alone. Halfway across, t = 0.5, the affine case
// reads u = 8, while the perspective case reads 0.5 x 16 x 0.25 / (0.5 + 0.125) = 3.2, so texel 8
// against texel 3.
TEST_F(GlRendererTest, PerspectiveWeightsInterpolateTexelsHyperbolically)
{
    std::vector<uint16_t> row;
    for (uint16_t u = 0; u < 16; ++u)
        row.push_back(static_cast<uint16_t>(u + 1)); // red = u + 1
    put_words(576, 0, row);
    // Left edge at weight 1 (w = 1), right edge at weight 1/4 (w = 4).
    const float q_left = 1.0f, q_right = 0.25f, shift = g_glr.shift_hr;
    struct Case {
        const char *name;
        bool perspective;
    } cases[] = {{"affine", false}, {"perspective", true}};
    int y = 90;
    for (const Case &c : cases) {
        TexVertex base = page(576, 0, 2);
        base.limits[2] = 15;
        base.limits[3] = 0;
        std::vector<TexVertex> quad = gl_test::tex_quad(base, 0, static_cast<float>(y), 16, 1, 0, 0);
        for (TexVertex &v : quad) {
            v.uv[1] = 0;
            // A weight of 0 marks a vertex without perspective data and selects affine
            // interpolation.
            v.q = c.perspective ? (v.pos[0] > 0 ? q_right : q_left) : 0.0f;
        }
        gl_test::draw_tex(quad);
        for (int x : {4, 8, 12}) {
            // Screen fraction t across the quad; u is linear in t over w, 1 over w.
            const float t = (static_cast<float>(x) + 0.5f - shift) / 16.0f;
            const float u = c.perspective ? (t * 16.0f * q_right) / ((1.0f - t) * q_left + t * q_right) : t * 16.0f;
            EXPECT_EQ(gl_test::hr_pixel(x, y)[0], (static_cast<int>(u) + 1) * 8) << c.name << " at " << x;
        }
        ++y;
    }
}

// Four neighbouring texels hold two red and two green, so the average is 248 / 2 = 124 in both
// channels. Nearest sampling lands on a single texel and shows one pure colour.
TEST_F(GlRendererTest, LevelOfDetailAveragesTheMinifiedFootprint)
{
    std::vector<uint16_t> row;
    for (int u = 0; u < 16; ++u)
        row.push_back(u % 2 ? 0x03E0 : 0x001F); // red and green in turn
    put_words(640, 0, row);
    struct Case {
        const char *name;
        float filter;
        int aniso;
    } cases[] = {{"nearest", 0, 1}, {"level of detail", 16, 1}, {"level of detail, four probes", 16, 4}};
    int y = 95;
    for (const Case &c : cases) {
        // glUniform calls act on the program in use, so the texture program must be bound before
        // its probe count is set. The value stays with the program until it is set again.
        g_glep.p_glUseProgram(g_glr.tex_prog);
        g_glep.p_glUniform1i(g_glu.tex.u_aniso, c.aniso);
        TexVertex base = page(640, 0, 2);
        base.filter = c.filter;
        base.limits[2] = 15;
        base.limits[3] = 0;
        // Four pixels over sixteen texels: four texels per pixel.
        std::vector<TexVertex> quad = gl_test::tex_quad(base, 0, static_cast<float>(y), 4, 1, 0, 0);
        for (TexVertex &v : quad) {
            // tex_quad maps one texel to each pixel. Multiplying u by 4 stretches the range from
            // 0..4 to 0..16 over the same four pixels.
            v.uv[0] *= 4.0f;
            v.uv[1] = 0;
        }
        gl_test::draw_tex(quad);
        for (int x : {1, 2}) {
            const Pixel got = gl_test::hr_pixel(x, y);
            // Which texel counts as nearest is left open; the check just demands that red and
            // green were not mixed.
            if (c.filter == 0)
                EXPECT_TRUE(got == Pixel({248, 0, 0, 0}) || got == Pixel({0, 248, 0, 0})) << c.name;
            else
                EXPECT_TRUE(pixel_is(got, {124, 124, 0, 0})) << c.name << " at " << x;
        }
        ++y;
    }
}

// ---- Semi-transparency ----

TEST_F(GlRendererTest, DualSourceFactorBlendsEachModeInOnePass)
{
    // The background is blue 128, so what remains of it shows the blend. Mode 0 halves both sides
    // to 124 and 64. Mode 3 adds 31 >> 2 = 7 in 5-bit steps, which is 56 and not the 62 that 248 /
    // 4 would give. Where the primitive or the texel is opaque, no blue remains.
    put_words(256, 0, {0x801F, 0x001F}); // red with and without the mask bit
    struct Case {
        const char *name;
        float semi; // blend mode + 1, 0 opaque
        float u;
        Pixel expected;
    } cases[] = {
        {"mode 0 averages", 1, 0, {124, 0, 64, 255}},
        {"mode 1 adds", 2, 0, {248, 0, 128, 255}},
        {"mode 3 adds a quarter, truncated to 5 bits", 4, 0, {56, 0, 128, 255}},
        {"a texel without the mask bit replaces", 2, 1, {248, 0, 0, 0}},
        {"an opaque primitive replaces", 0, 0, {248, 0, 0, 255}},
    };
    for (const Case &c : cases) {
        // Blending reads the destination, so every case must start from a fresh background and not
        // from the result of the last one.
        gl_test::clear_hr(0.0f, 0.0f, 128.0f / 255.0f, 0.0f);
        TexVertex base = page(256, 0, 2);
        base.semi = c.semi;
        std::vector<TexVertex> quad = gl_test::tex_quad(base, 30, 30, 1, 1, c.u, 0);
        // The quad's u runs from c.u to c.u + 1. Equal lower and upper limits hold it on the one
        // texel under test, since the other one has a different mask bit.
        for (TexVertex &v : quad)
            v.limits[0] = v.limits[2] = c.u;
        // With dual-source blending the shader supplies the blend factor along with the colour, so
        // one draw can blend some texels and replace others.
        gl_test::TexDraw draw;
        draw.semimode = 4;
        draw.dual_source_blend = true;
        gl_test::draw_tex(quad, draw);
        EXPECT_TRUE(pixel_is(gl_test::hr_pixel(30, 30), c.expected)) << c.name;
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Pass 1 draws texels without the mask bit, pass 2 those with it and pass 0 both. Together passes
// 1 and 2 cover each texel once, which lets a caller use a different blend state for each. maskset
// leaves the colour alone and forces alpha to 255.
TEST_F(GlRendererTest, SemiPassesAndMaskSetChooseTexelsByTheirMaskBit)
{
    put_words(320, 0, {0x801F, 0x001F});
    const Pixel kept = {0, 0, 0, 0};
    struct Case {
        int semipass, maskset;
        Pixel with_bit, without_bit;
    } cases[] = {
        {0, 0, {248, 0, 0, 255}, {248, 0, 0, 0}},
        {1, 0, kept, {248, 0, 0, 0}},
        {2, 0, {248, 0, 0, 255}, kept},
        {0, 1, {248, 0, 0, 255}, {248, 0, 0, 255}},
    };
    for (const Case &c : cases) {
        gl_test::clear_hr(0, 0, 0, 0);
        gl_test::TexDraw draw;
        draw.semipass = c.semipass;
        draw.maskset = c.maskset;
        TexVertex base = page(320, 0, 2);
        // The primitive counts as semi-transparent, but the draw has no blending turned on, so the
        // texels arrive at their full 248.
        base.semi = 1;
        gl_test::draw_tex(strip(base, 40, 40, 2), draw);
        EXPECT_TRUE(pixel_is(gl_test::hr_pixel(40, 40), c.with_bit, 0)) << c.semipass << " " << c.maskset;
        EXPECT_TRUE(pixel_is(gl_test::hr_pixel(41, 40), c.without_bit, 0)) << c.semipass << " " << c.maskset;
    }
}

TEST_F(GlRendererTest, ModulationScalesTexelsByTheColourOver128)
{
    put_word(384, 0, 0x4210); // 16, 16, 16
    TexVertex base = page(384, 0, 2);
    // With raw at 0 the vertex colour scales the texel. The tests that leave raw at its default
    // expect texels to arrive unscaled.
    base.raw = 0;
    const float colours[][3] = {{128 / 255.0f, 64 / 255.0f, 255 / 255.0f}};
    for (const auto &col : colours) {
        for (int i = 0; i < 3; ++i)
            base.col[i] = col[i];
        gl_test::draw_tex(gl_test::tex_quad(base, 50, 50, 1, 1, 0, 0));
        // min(31, (16 * c) >> 7): 128 keeps 16, 64 halves it, 255 saturates.
        EXPECT_TRUE(pixel_is(gl_test::hr_pixel(50, 50), {128, 64, 248, 0}, 0));
    }
}

// ---- Untextured ----

TEST_F(GlRendererTest, DitherFollowsTheConsoleMatrixByNativePixel)
{
    // Worked for the first two pixels: (127 - 4) / 8 = 15 gives 120, and (127 + 0) / 8 = 15 gives
    // 120 as well. An offset above 0 reaches 128 / 8 = 16 and gives 128.
    static const int kMatrix[16] = {-4, 0, -3, 1, 2, -2, 3, -1, -3, 1, -4, 0, 3, -1, 2, -2};
    const float colour[4] = {0.5f, 0.5f, 0.5f, 2.0f * 131072.0f}; // dither-eligible, mask 0
    // The quad starts at a multiple of 4 in x and y, so its first pixel meets the first matrix
    // entry and the loops can index the matrix from 0.
    gl_test::draw_geo(gl_test::geo_quad(8, 8, 4, 4, colour));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const int k = (127 + kMatrix[y * 4 + x]) / 8; // 0.5 is 127.5, floored to 127
            EXPECT_TRUE(pixel_is(gl_test::hr_pixel(8 + x, 8 + y), {k * 8, k * 8, k * 8, 0}, 0)) << x << "," << y;
        }
}

// For non-negative codes the alpha is twice a number plus the mask bit, so 2001 sets the mask and
// 2000 does not, whatever the number above the bit means.
TEST_F(GlRendererTest, UntexturedAlphaCarriesTheMaskBit)
{
    struct Case {
        float code;
        int alpha;
    } cases[] = {{0.0f, 0}, {1.0f, 255}, {2.0f * 1000.0f + 1.0f, 255}, {2.0f * 1000.0f, 0}};
    int x = 60;
    for (const Case &c : cases) {
        const float colour[4] = {0.0f, 1.0f, 0.0f, c.code};
        gl_test::draw_geo(gl_test::geo_quad(static_cast<float>(x), 60, 1, 1, colour));
        EXPECT_TRUE(pixel_is(gl_test::hr_pixel(x, 60), {0, 248, 0, c.alpha}, 0)) << c.code;
        ++x;
    }
}

// Real depths lie between 0 and 1, so the starting value of -1 makes a failed read visible instead
// of looking like a cleared depth.
float hr_depth(int x, int y)
{
    float depth = -1.0f;
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, g_glr.hr_fbo);
    glReadPixels(x, y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return depth;
}

// The alpha of a depth that does not fit the plain code: the negative float
// whose magnitude has the bits of sz + 2 with the flags in the low three.
float far_alpha(float sz, uint32_t flags)
{
    // The added 2 keeps the magnitude at 2 or more for depths from 0 up, so this code cannot be
    // mistaken for -1, the depth-clear vertex.
    float f = sz + 2.0f;
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    // Clearing the low three bits first makes room for flags from 0 to 7; a larger value would
    // carry into the depth. For 70000 the float is 70002, where one unit of the last bit is 1/128,
    // so flag 1 changes the magnitude by just 1/128.
    bits = (bits & ~7u) + flags;
    std::memcpy(&f, &bits, sizeof f);
    return -f;
}

float window_depth(float sz, float bias)
{
    const float b = bias > 0.0f ? 48.0f : 0.0f;
    return 1.0f - 512.0f / (std::max(sz * (1.0f - bias) - b, 1.0f) + 256.0f);
}

TEST_F(GlRendererTest, AlphaCodesPlaceDepthAndTheMaskBit)
{
    // The same rounding as in far_alpha, so the expected depth comes from the value the code can
    // really hold. For 70002 the low three bits are already zero, and big_sz stays at 70000.
    float big = 70000.0f + 2.0f;
    uint32_t big_bits;
    std::memcpy(&big_bits, &big, sizeof big_bits);
    big_bits &= ~7u;
    std::memcpy(&big, &big_bits, sizeof big);
    const float big_sz = big - 2.0f; // the depth the far code can carry
    struct Case {
        const char *name;
        float alpha, bias, depth;
        int mask_alpha;
    } cases[] = {
        {"no PGXP depth", 1.0f, 0.0f, 0.0f, 255},
        {"depth 768", 2.0f * 768.0f, 0.0f, window_depth(768.0f, 0.0f), 0},
        {"depth 768 with the mask bit", 2.0f * 768.0f + 1.0f, 0.0f, window_depth(768.0f, 0.0f), 255},
        {"depth 768 with perspective colour", 2.0f * (768.0f + 65536.0f), 0.0f, window_depth(768.0f, 0.0f), 0},
        {"colour-pass bias pulls nearer", 2.0f * 4000.0f, 0.02f, window_depth(4000.0f, 0.02f), 0},
        {"far code", far_alpha(70000.0f, 1), 0.0f, window_depth(big_sz, 0.0f), 255},
        {"depth-clear vertex on the far plane", -1.0f, 0.0f, 1.0f, 0},
    };
    // OpenGL writes no depth while the depth test is off. GL_ALWAYS lets every fragment through,
    // so the stored depth cannot reject a case.
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);
    glDepthMask(GL_TRUE);
    int x = 70;
    for (const Case &c : cases) {
        g_glep.p_glUseProgram(g_glr.geo_prog);
        // The bias is a uniform of the geometry program and stays set between draws, so it is
        // written for each case, including those that need 0.
        g_glep.p_glUniform1f(g_glu.geo.pos.u_zbias, c.bias);
        const float colour[4] = {1.0f, 0.0f, 0.0f, c.alpha};
        gl_test::draw_geo(gl_test::geo_quad(static_cast<float>(x), 70, 1, 1, colour));
        EXPECT_NEAR(hr_depth(x, 70), c.depth, 1e-4) << c.name;
        EXPECT_EQ(gl_test::hr_pixel(x, 70)[3], c.mask_alpha) << c.name;
        ++x;
    }
    // Depth testing and the bias go back to their neutral values, so that a later draw with this
    // program is neither rejected nor pulled nearer.
    glDisable(GL_DEPTH_TEST);
    g_glep.p_glUseProgram(g_glr.geo_prog);
    g_glep.p_glUniform1f(g_glu.geo.pos.u_zbias, 0.0f);
    g_glep.p_glUseProgram(0);
}

// ---- Blits and the stencil rebuild ----

void fill_up_tex(const std::vector<std::array<uint8_t, 4>> &texels)
{
    // Writes the texels from the left end of row 0 and leaves the rest of the texture as it was,
    // so a test may read back just the columns it filled.
    glBindTexture(GL_TEXTURE_2D, g_glr.up_tex);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<int>(texels.size()), 1, GL_RGBA, GL_UNSIGNED_BYTE,
                    texels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
}

Pixel scratch_pixel(int x, int y)
{
    uint8_t px[4] = {};
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, g_glr.scratch_fbo);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return {px[0], px[1], px[2], px[3]};
}

// Draws a full-surface pass into the scratch surface (cleared to white) with
// the upload texture on unit 0.
void scratch_pass(GLuint prog, GLuint vao, int vertices, const std::function<void()> &uniforms)
{
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, g_glr.scratch_fbo);
    glViewport(0, 0, 1024, 512);
    // White marks the pixels a pass leaves alone: a discarded fragment reads back as 255 in all
    // four channels.
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    g_glep.p_glUseProgram(prog);
    // The callback runs after glUseProgram because glUniform calls act on the program in use.
    uniforms();
    // The callback may switch to another texture unit, as the interpolation test does, so unit 0
    // is selected again before the upload texture is bound.
    g_glep.p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, g_glr.up_tex);
    // A core profile context needs a vertex array bound for any draw, even when the shader reads
    // no attributes, which is why the stencil pass brings an empty one.
    g_glep.p_glBindVertexArray(vao);
    glDrawArrays(GL_TRIANGLES, 0, vertices);
    g_glep.p_glBindVertexArray(0);
    glBindTexture(GL_TEXTURE_2D, 0);
    g_glep.p_glUseProgram(0);
    g_glep.p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

TEST_F(GlRendererTest, BlitCopiesExactTexelsByMaskPass)
{
    fill_up_tex({{10, 20, 30, 255}, {40, 50, 60, 0}});
    // Two triangles as x, y pairs covering the full 1024 x 512 surface. With the divisor at 1 and
    // the offset at 0, pixel (x, y) reads texel (x, y).
    const float quad[12] = {0, 0, 1024, 0, 0, 512, 1024, 0, 0, 512, 1024, 512};
    g_glep.p_glBindBuffer(GL_ARRAY_BUFFER, g_glr.blit_vbo);
    g_glep.p_glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STREAM_DRAW);
    g_glep.p_glBindBuffer(GL_ARRAY_BUFFER, 0);
    const Pixel white = {255, 255, 255, 255};
    struct Case {
        // stp_pass sorts texels as semipass does for textured draws: 1 takes those without the
        // mask bit, 2 those with it and 0 both. maskset raises the written alpha to 255 but does
        // not affect which texels are copied.
        int stp_pass, maskset;
        Pixel with_bit, without_bit;
    } cases[] = {
        {0, 0, {10, 20, 30, 255}, {40, 50, 60, 0}},
        {1, 0, white, {40, 50, 60, 0}},
        {2, 0, {10, 20, 30, 255}, white},
        {0, 1, {10, 20, 30, 255}, {40, 50, 60, 255}},
    };
    for (const Case &c : cases) {
        scratch_pass(g_glr.blit_prog, g_glr.blit_vao, 6, [&] {
            g_glep.p_glUniform1i(g_glu.blit.u_src, 0);
            g_glep.p_glUniform1i(g_glu.blit.u_stp_pass, c.stp_pass);
            g_glep.p_glUniform1i(g_glu.blit.u_maskset, c.maskset);
            g_glep.p_glUniform1i(g_glu.blit.u_src_div, 1);
            g_glep.p_glUniform2i(g_glu.blit.u_src_off, 0, 0);
        });
        EXPECT_TRUE(pixel_is(scratch_pixel(0, 0), c.with_bit, 0)) << c.stp_pass << " " << c.maskset;
        EXPECT_TRUE(pixel_is(scratch_pixel(1, 0), c.without_bit, 0)) << c.stp_pass << " " << c.maskset;
    }
}

TEST_F(GlRendererTest, StencilPassKeepsOnlyMaskedTexels)
{
    // Three alphas around the threshold: 255 and 128 pass, 0 is discarded. A texel that passes
    // writes zeros over the white, whatever its own colour is.
    fill_up_tex({{10, 20, 30, 255}, {40, 50, 60, 0}, {70, 80, 90, 128}});
    scratch_pass(g_glr.stencil_prog, g_glr.empty_vao, 3, [] {
        g_glep.p_glUniform1i(g_glu.stencil.u_src, 0);
        g_glep.p_glUniform2i(g_glu.stencil.u_off, 0, 0);
    });
    EXPECT_TRUE(pixel_is(scratch_pixel(0, 0), {0, 0, 0, 0}, 0));
    EXPECT_TRUE(pixel_is(scratch_pixel(1, 0), {255, 255, 255, 255}, 0)) << "alpha below one half is discarded";
    EXPECT_TRUE(pixel_is(scratch_pixel(2, 0), {0, 0, 0, 0}, 0));
}

// ---- Present ----

struct PresentLook {
    // The defaults switch every effect off. The test tables fill this struct by position, so a
    // change in the order of the fields would silently give their numbers to other settings.
    int scanline = 0;
    float strength = 0, lines = 0, scanline_scale = 0, gamma = 1;
    int sharp = 0, chroma = 0;
    float sharp_scale = 1;
};

// The whole upload texture in one colour.
void fill_up_tex_all(const std::array<uint8_t, 4> &rgba)
{
    std::vector<std::array<uint8_t, 4>> texels(1024, rgba);
    glBindTexture(GL_TEXTURE_2D, g_glr.up_tex);
    // One row of 1024 equal texels is uploaded 512 times, so the client buffer stays at a single
    // row.
    for (int y = 0; y < 512; ++y)
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, y, 1024, 1, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
}

// Presents a uniformly coloured upload texture into the scratch surface.
void present_flat(const PresentLook &look)
{
    fill_up_tex_all({200, 100, 50, 255});
    const GlPresentUniforms &u = g_glu.present;
    scratch_pass(g_glr.present_prog, g_glr.present_vao, 3, [&] {
        g_glep.p_glUniform1i(u.u_tex, 0);
        g_glep.p_glUniform4f(u.u_uv_rect, 0, 0, 1, 1);
        g_glep.p_glUniform2f(u.u_tex_size, 1024, 512);
        g_glep.p_glUniform1i(u.u_sharp, look.sharp);
        g_glep.p_glUniform1f(u.u_sharp_scale, look.sharp_scale);
        g_glep.p_glUniform1i(u.u_chroma, look.chroma);
        g_glep.p_glUniform1i(u.u_scanline, look.scanline);
        g_glep.p_glUniform1f(u.u_scanline_strength, look.strength);
        g_glep.p_glUniform1f(u.u_scanline_lines, look.lines);
        g_glep.p_glUniform1f(u.u_scanline_scale, look.scanline_scale);
        g_glep.p_glUniform1f(u.u_gamma, look.gamma);
    });
}

// Scanlines need the switch on and a scale above 1: 0.5 and 1 leave the picture alone, 2 changes
// it. A gamma of 0 counts as off, like 1, and does not turn the picture black or white.
TEST_F(GlRendererTest, ScanlinesAndGammaLeaveColoursAloneWhereTheyDoNotApply)
{
    const Pixel plain = {200, 100, 50, 255};
    struct Case {
        const char *name;
        PresentLook look;
        bool changes;
    } cases[] = {
        {"scanlines at scale 1", {1, 1.0f, 128.0f, 1.0f, 1.0f}, false},
        {"scanlines below scale 1", {1, 1.0f, 128.0f, 0.5f, 1.0f}, false},
        {"scanlines switched off", {0, 1.0f, 128.0f, 3.0f, 1.0f}, false},
        {"gamma 0", {0, 0, 0, 0, 0.0f}, false},
        {"gamma 1", {0, 0, 0, 0, 1.0f}, false},
        {"scanlines at scale 2", {1, 1.0f, 128.0f, 2.0f, 1.0f}, true},
        {"gamma 2", {0, 0, 0, 0, 2.0f}, true},
    };
    for (const Case &c : cases) {
        present_flat(c.look);
        bool any_change = false;
        // Scanlines need not touch a given row, so eight rows are read and a single changed one is
        // enough. The tolerance is 0 because even one step would count as a change.
        for (int y = 0; y < 8; ++y)
            any_change |= !near(scratch_pixel(5, y), plain, 0);
        EXPECT_EQ(any_change, c.changes) << c.name;
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// On a flat picture, a filter whose weights do not add up to one shows up as a brighter or darker
// colour. The opposite corners are read as well as an inner point, since a filter could pull in
// samples from outside the texture there.
TEST_F(GlRendererTest, EveryResolveKeepsAFlatPictureFlat)
{
    const Pixel plain = {200, 100, 50, 255};
    struct Case {
        const char *name;
        int sharp, chroma;
        float sharp_scale;
    } cases[] = {
        {"sharp bilinear", 1, 0, 3.0f},  {"bicubic", 2, 0, 1.0f},       {"area at a quarter", 3, 0, 0.25f},
        {"area at an eighth", 3, 0, 0.125f}, {"movie chroma", 0, 1, 1.0f},
    };
    for (const Case &c : cases) {
        PresentLook look;
        look.sharp = c.sharp;
        look.chroma = c.chroma;
        look.sharp_scale = c.sharp_scale;
        present_flat(look);
        for (const auto &at : {std::array<int, 2>{0, 0}, {517, 301}, {1023, 511}})
            EXPECT_TRUE(pixel_is(scratch_pixel(at[0], at[1]), plain)) << c.name << " at " << at[0] << "," << at[1];
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// ---- Interpolation ----

// A one-texel texture that samples as one colour everywhere.
GLuint flat_texture(const std::array<uint8_t, 4> &rgba)
{
    // The texture belongs to the renderer and is borrowed here: its storage is replaced by a
    // single texel, and the caller must not delete the returned name.
    GLuint tex = g_glr.interp_tex[0];
    glBindTexture(GL_TEXTURE_2D, tex);
    // The default minifying filter expects mipmaps. With just level 0 present the texture would be
    // incomplete and would not sample as the given colour, so a filter without mipmaps has to be
    // set.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return tex;
}

// Mode 0 mixes by alpha: 100 x 0.75 + 200 x 0.25 = 125. Mode 1 does the same for a small change,
// 100 against 110 giving 102.5, but a change of 100 takes the frame alpha is closer to: the
// previous at 0.25, the current at 0.75.
TEST_F(GlRendererTest, InterpolationSnapsStronglyChangedPixelsToTheNearerFrame)
{
    fill_up_tex_all({100, 100, 100, 255}); // the previous frame
    struct Case {
        const char *name;
        int mode;
        float alpha;
        uint8_t current;
        int expected;
    } cases[] = {
        {"plain blend", 0, 0.25f, 200, 125},
        {"strong change, nearer the previous frame", 1, 0.25f, 200, 100},
        {"strong change, nearer the current frame", 1, 0.75f, 200, 200},
        {"small change blends", 1, 0.25f, 110, 103},
    };
    const GlInterpUniforms &u = g_glu.interp;
    for (const Case &c : cases) {
        const GLuint current = flat_texture({c.current, c.current, c.current, 255});
        scratch_pass(g_glr.interp_prog, g_glr.present_vao, 3, [&] {
            // The samplers take unit numbers, not texture names. scratch_pass binds the previous
            // frame to unit 0, and the callback puts the current one on unit 1.
            g_glep.p_glUniform1i(u.u_prev, 0);
            g_glep.p_glUniform1i(u.u_curr, 1);
            g_glep.p_glUniform1f(u.u_alpha, c.alpha);
            g_glep.p_glUniform1i(u.u_blend_mode, c.mode);
            g_glep.p_glUniform4f(u.u_uv_rect, 0, 0, 1, 1);
            g_glep.p_glUniform1f(u.u_gamma, 1.0f);
            g_glep.p_glUniform1i(u.u_scanline, 0);
            g_glep.p_glActiveTexture(GL_TEXTURE1);
            glBindTexture(GL_TEXTURE_2D, current);
        });
        // scratch_pass clears just unit 0, so unit 1 is released here. Unit 0 must be active again
        // before flat_texture binds its texture for the next case.
        g_glep.p_glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, 0);
        g_glep.p_glActiveTexture(GL_TEXTURE0);
        const int e = c.expected;
        EXPECT_TRUE(pixel_is(scratch_pixel(300, 200), {e, e, e, 255})) << c.name;
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// ---- Placement ----

TEST_F(GlRendererTest, WidescreenStretchMovesPositionsAroundTheCentre)
{
    // Positions move to centre + (x - centre) x scale: for x = 300 and scale 2 that is 512 - 424 =
    // 88, and the two columns widen to four. A negative scale selects the backdrop form, which
    // here leaves 256 to 768 unchanged and stretches what lies outside from that edge: 200 becomes
    // 256 - 56 x 2 = 144, and 800 becomes 768 + 32 x 2 = 832.
    struct Case {
        const char *name;
        float xscale, xcenter, x;
        int first, last; // covered columns
    } cases[] = {
        {"canonical", 1.0f, 0.0f, 300.0f, 300, 301},
        {"stretch by 2 around 512", 2.0f, 512.0f, 300.0f, 88, 91},
        {"squash by a half around 512", 0.5f, 512.0f, 300.0f, 406, 406},
        {"backdrop: inside the centre window unchanged", -2.0f, 512.0f, 300.0f, 300, 301},
        {"backdrop: left of the window stretched", -2.0f, 512.0f, 200.0f, 144, 147},
        {"backdrop: right of the window stretched", -2.0f, 512.0f, 800.0f, 832, 835},
    };
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    for (const Case &c : cases) {
        gl_test::clear_hr(0, 0, 0, 0);
        g_glep.p_glUseProgram(g_glr.geo_prog);
        g_glep.p_glUniform1f(g_glu.geo.pos.u_xscale, c.xscale);
        g_glep.p_glUniform1f(g_glu.geo.pos.u_xcenter, c.xcenter);
        gl_test::draw_geo(gl_test::geo_quad(c.x, 10, 2, 1, white));
        // The columns just outside the range must still be clear, so a quad that is too wide fails
        // as surely as one that is misplaced.
        EXPECT_EQ(gl_test::hr_pixel(c.first - 1, 10)[0], 0) << c.name;
        EXPECT_EQ(gl_test::hr_pixel(c.first, 10)[0], 248) << c.name;
        EXPECT_EQ(gl_test::hr_pixel(c.last, 10)[0], 248) << c.name;
        EXPECT_EQ(gl_test::hr_pixel(c.last + 1, 10)[0], 0) << c.name;
    }
}

// ---- Bloom source passes ----

TEST_F(GlRendererTest, UntexturedBloomPassesMarkOnly3DOrAdditiveBatches)
{
    // Both passes write zeros over a white surface, so white means the primitive was skipped. In
    // the mark pass, a vertex code that carries a depth is enough to be written, and so is an
    // additive batch without one.
    const Pixel kept = {255, 255, 255, 255}, written = {0, 0, 0, 0};
    struct Case {
        const char *name;
        int bcls, badd;
        float alpha; // the vertex alpha code
        Pixel expected;
    } cases[] = {
        {"mark: flat 2D is skipped", 1, 0, 0.0f, kept},
        {"mark: a PGXP 3D primitive", 1, 0, 2.0f * 768.0f, written},
        {"mark: an additive batch", 1, 1, 0.0f, written},
        {"clear: everything", 2, 0, 0.0f, written},
        {"no bloom pass draws the colour", 0, 0, 0.0f, {248, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        gl_test::clear_hr(1, 1, 1, 1);
        // The mark pass has its own program; the untextured one clears.
        const bool mark = c.bcls == 1;
        g_glep.p_glUseProgram(g_glr.geo_prog);
        // Both programs get their uniforms in every case, whichever one draws, so no value from an
        // earlier row carries over.
        g_glep.p_glUniform1i(g_glu.geo.u_bcls, mark ? 0 : c.bcls);
        g_glep.p_glUseProgram(g_glr.geo_mark_prog);
        g_glep.p_glUniform1i(g_glu.geo_mark.u_badd, c.badd);
        const float red[4] = {1.0f, 0.0f, 0.0f, c.alpha};
        gl_test::draw_geo_with(mark ? g_glr.geo_mark_prog : g_glr.geo_prog, gl_test::geo_quad(20, 20, 1, 1, red));
        EXPECT_TRUE(pixel_is(gl_test::hr_pixel(20, 20), c.expected, 0)) << c.name;
    }
    // The additive flag stays with the program, so it is returned to 0 for later mark draws.
    g_glep.p_glUseProgram(g_glr.geo_mark_prog);
    g_glep.p_glUniform1i(g_glu.geo_mark.u_badd, 0);
}

// The mark pass writes a texel when the mode is additive, semi 2 or 4, and the texel has its mask
// bit; averaging, semi 1, is left out. The clear pass works the other way round on this primitive:
// the texel without the mask bit is opaque and erases what was marked, while the one with it lets
// the mark show through.
TEST_F(GlRendererTest, TexturedBloomPassesSortSemiTransparentTexels)
{
    put_words(448, 0, {0x801F, 0x001F}); // red with and without the mask bit
    const Pixel kept = {255, 255, 255, 255}, written = {0, 0, 0, 0};
    struct Case {
        const char *name;
        int bcls;
        float semi; // blend mode + 1
        float u;
        Pixel expected;
    } cases[] = {
        {"mark: additive texel", 1, 2, 0, written},
        {"mark: quarter-additive texel", 1, 4, 0, written},
        {"mark: averaging texel is skipped", 1, 1, 0, kept},
        {"mark: additive primitive, texel without the mask bit", 1, 2, 1, kept},
        {"clear: semi-transparent texel shows what is below", 2, 3, 0, kept},
        {"clear: opaque texel", 2, 3, 1, written},
    };
    for (const Case &c : cases) {
        gl_test::clear_hr(1, 1, 1, 1);
        TexVertex base = page(448, 0, 2);
        base.semi = c.semi;
        std::vector<TexVertex> quad = gl_test::tex_quad(base, 30, 30, 1, 1, c.u, 0);
        // Both u limits are set to the same texel, so the neighbour with the other mask bit cannot
        // be sampled.
        for (TexVertex &v : quad)
            v.limits[0] = v.limits[2] = c.u;
        gl_test::TexDraw draw;
        draw.bcls = c.bcls;
        gl_test::draw_tex(quad, draw);
        EXPECT_TRUE(pixel_is(gl_test::hr_pixel(30, 30), c.expected, 0)) << c.name;
    }
}

// ---- Replacement images ----

TEST_F(GlRendererTest, ReplacementKindsDecideTransparencyAndTheMaskBit)
{
    // The upload texture stands in as the bound replacement image.
    const Pixel kept = {0, 255, 0, 0};
    // Mode 1 also looks at the native word: 0x0000 hides the texel and its mask bit becomes the
    // alpha. The others decide from the image here: mode 2 cuts between alpha 127 and 128 and
    // ignores the native mask bit, mode 3 treats opaque black as transparent and sets the mask at
    // 242 but not at 243, and mode 4 hides alpha 0 and sets the mask at 254 but not at 255.
    struct Case {
        const char *name;
        int mode;
        std::array<uint8_t, 4> image;
        uint16_t native;
        Pixel expected;
    } cases[] = {
        {"1: native transparent texel", 1, {40, 80, 120, 255}, 0x0000, kept},
        {"1: transparent image texel", 1, {40, 80, 120, 0}, 0x801F, kept},
        {"1: native mask bit", 1, {40, 80, 120, 255}, 0x801F, {40, 80, 120, 255}},
        {"2: cut out below one half", 2, {40, 80, 120, 127}, 0x801F, kept},
        {"2: drawn without the mask bit", 2, {40, 80, 120, 128}, 0x801F, {40, 80, 120, 0}},
        {"3: opaque black is transparent", 3, {0, 0, 0, 255}, 0x001F, kept},
        {"3: translucent sets the mask bit", 3, {40, 80, 120, 242}, 0x001F, {40, 80, 120, 255}},
        {"3: opaque keeps it clear", 3, {40, 80, 120, 243}, 0x001F, {40, 80, 120, 0}},
        {"4: alpha 0 is transparent", 4, {40, 80, 120, 0}, 0x001F, kept},
        {"4: translucent sets the mask bit", 4, {40, 80, 120, 254}, 0x001F, {40, 80, 120, 255}},
        {"4: opaque keeps it clear", 4, {40, 80, 120, 255}, 0x001F, {40, 80, 120, 0}},
    };
    for (const Case &c : cases) {
        gl_test::clear_hr(0.0f, 1.0f, 0.0f, 0.0f);
        // The whole texture is filled with one colour, so the result does not depend on which
        // image texel is sampled, just on the mode and the two alphas.
        fill_up_tex_all(c.image);
        put_word(512, 0, c.native);
        TexVertex base = page(512, 0, 2);
        base.hd_mode = static_cast<float>(c.mode);
        base.hd_source[2] = base.hd_source[3] = 16.0f;
        gl_test::draw_tex(gl_test::tex_quad(base, 40, 40, 1, 1, 0, 0));
        EXPECT_TRUE(pixel_is(gl_test::hr_pixel(40, 40), c.expected, 0)) << c.name;
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

} // namespace
