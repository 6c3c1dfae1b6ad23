// Software rasterizer pixel rules: the four semi-transparency formulas,
// mask check and set, modulation, texel fetch through the page, the CLUT
// and the texture window, the bilinear filter, and the absence of
// dithering.
#include "sw_test_support.h"

#include "gpu/sw/sw_span.h"

namespace {

using sw_test::ref_blend;
using sw_test::ref_texel;
using sw_test::SwTest;

constexpr uint16_t kPage15 = 2 << 7; // 15-bit page at X 0

// ---- Blending ----
TEST(SwBlend, EveryModeMatchesItsFormulaForEveryChannelPair)
{
    for (int mode = 0; mode < 4; ++mode)
        for (int b = 0; b < 32; ++b)
            for (int f = 0; f < 32; ++f) {
                // each channel position sees the pair, with the others varied
                const uint16_t back = static_cast<uint16_t>(b | (f << 5) | ((b ^ f) << 10));
                const uint16_t fore = static_cast<uint16_t>(f | (b << 5) | ((31 - f) << 10));
                ASSERT_EQ(sw_blend_pixels(back, fore, mode), ref_blend(back, fore, mode))
                    << "mode " << mode << " b " << b << " f " << f;
                ASSERT_EQ(sw_blend_pixels(fore, back, mode), ref_blend(fore, back, mode))
                    << "mode " << mode << " b " << b << " f " << f;
            }
}

TEST(SwBlend, RandomPixelsIgnoreBit15)
{
    std::mt19937 rng(0xB1E4D);
    for (int i = 0; i < 100000; ++i) {
        const uint16_t b = static_cast<uint16_t>(rng()), f = static_cast<uint16_t>(rng());
        const int mode = i & 3;
        ASSERT_EQ(sw_blend_pixels(b, f, mode), ref_blend(b & 0x7FFF, f & 0x7FFF, mode)) << std::hex << b << " " << f;
    }
}

TEST(SwBlend, TableOfWorkedChannels)
{
    struct Case {
        int mode, b, f, out;
    };
    const Case cases[] = {
        {0, 31, 31, 31}, {0, 31, 0, 15}, {0, 1, 2, 1},   {1, 20, 20, 31}, {1, 3, 4, 7},  {2, 3, 10, 0},
        {2, 10, 3, 7},   {2, 31, 31, 0}, {3, 30, 31, 31}, {3, 10, 31, 17}, {3, 0, 3, 0}, {3, 0, 4, 1},
    };
    for (const Case &c : cases)
        for (int shift = 0; shift <= 10; shift += 5)
            EXPECT_EQ(sw_blend_pixels(static_cast<uint16_t>(c.b << shift), static_cast<uint16_t>(c.f << shift),
                                      c.mode),
                      c.out << shift)
                << "mode " << c.mode << " b " << c.b << " f " << c.f << " shift " << shift;
    EXPECT_EQ(sw_blend_pixels(0x1234, 0x8765, 7), 0x0765); // any other mode: the foreground
}

// ---- Pixel writes ----
// One untextured pixel through a 1 x 1 tile.
TEST_F(SwTest, UntexturedWritesFollowBlendAndMaskBits)
{
    struct Case {
        int semi, mode, set, check;
        uint16_t dst, colour, out;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0x1234, 0x0421, 0x0421},
        {0, 0, 1, 0, 0x1234, 0x0421, 0x8421},
        {0, 0, 0, 1, 0x9234, 0x0421, 0x9234}, // masked: kept
        {0, 0, 0, 1, 0x1234, 0x0421, 0x0421},
        {0, 0, 1, 1, 0x9234, 0x0421, 0x9234},
        {1, 0, 0, 0, 0x7FFF, 0x0000, 0x3DEF},
        {1, 1, 0, 0, 0x4210, 0x4210, 0x7FFF},
        {1, 2, 0, 0, 0x4210, 0x0C63, 0x35AD},
        {1, 3, 0, 0, 0x4210, 0x7FFF, 0x5EF7},
        {1, 1, 1, 0, 0x8000, 0x0001, 0x8001}, // the destination's bit 15 does not carry over
        {1, 1, 0, 0, 0x8000, 0x0001, 0x0001},
        {1, 0, 1, 1, 0x8421, 0x7FFF, 0x8421},
    };
    for (const Case &c : cases) {
        set_px(10, 10, c.dst);
        gr_set_semi_transparency(c.semi, c.mode);
        gr_set_mask_bits(c.set, c.check);
        gr_draw_flat_rect(10, 10, 1, 1, c.colour);
        EXPECT_EQ(px(10, 10), c.out) << "semi " << c.semi << " mode " << c.mode << " set " << c.set << " check "
                                     << c.check << " dst " << std::hex << c.dst;
    }
}

// One textured pixel through a 1 x 1 sprite of a 15-bit texel.
TEST_F(SwTest, TexturedWritesBlendOnlyTexelsWithBit15)
{
    struct Case {
        int semi, mode, set, check;
        uint16_t dst, texel, out;
    };
    const Case cases[] = {
        {1, 1, 0, 0, 0x0421, 0x0421, 0x0421}, // no bit 15: opaque even with blending on
        {1, 1, 0, 0, 0x0421, 0x8421, 0x8842}, // bit 15: blended, and kept
        {0, 1, 0, 0, 0x0421, 0x8421, 0x8421}, // blending off: stored with its bit 15
        {1, 1, 1, 0, 0x0421, 0x0421, 0x8421}, // mask-set forces bit 15
        {0, 0, 0, 0, 0x1234, 0x0000, 0x1234}, // transparent
        {0, 0, 0, 0, 0x1234, 0x8000, 0x8000}, // black with bit 15 is drawn
        {0, 0, 0, 1, 0x9234, 0x0421, 0x9234}, // masked destination
    };
    for (const Case &c : cases) {
        set_px(0, 0, c.texel);
        set_px(20, 20, c.dst);
        gr_set_semi_transparency(c.semi, c.mode);
        gr_set_mask_bits(c.set, c.check);
        gr_draw_textured_rect(20, 20, 1, 1, 0, 0, 0, 0, kPage15);
        EXPECT_EQ(px(20, 20), c.out) << "semi " << c.semi << " set " << c.set << " check " << c.check << " texel "
                                     << std::hex << c.texel;
    }
}

TEST_F(SwTest, TexelBit15SurvivesWithoutMaskSetAndProtectsThePixelLater)
{
    set_px(0, 0, 0x8123);
    gr_draw_textured_rect(30, 30, 1, 1, 0, 0, 0, 0, kPage15);
    EXPECT_EQ(px(30, 30), 0x8123);
    gr_set_mask_bits(0, 1);
    gr_draw_flat_rect(30, 30, 2, 1, 0x7FFF);
    EXPECT_EQ(px(30, 30), 0x8123);
    EXPECT_EQ(px(31, 30), 0x7FFF);
}

TEST_F(SwTest, ModulationScalesEachChannelAndSaturates)
{
    set_px(0, 0, 20 | (20 << 5) | (20 << 10));
    gr_set_color_modulation(248, 64, 128, 0); // factors 31, 8, 16
    gr_draw_textured_rect(40, 40, 1, 1, 0, 0, 0, 0, kPage15);
    EXPECT_EQ(px(40, 40), 31 | (10 << 5) | (20 << 10));
    for (int t = 1; t < 32; ++t) // texel 0 is transparent
        for (int f = 0; f < 32; ++f) {
            set_px(0, 0, static_cast<uint16_t>(t | (t << 5) | (t << 10)));
            gr_set_color_modulation(f << 3, f << 3, f << 3, 0);
            gr_draw_textured_rect(40, 40, 1, 1, 0, 0, 0, 0, kPage15);
            const int c = std::min((t * f) >> 4, 31);
            ASSERT_EQ(px(40, 40), c | (c << 5) | (c << 10)) << "texel " << t << " factor " << f;
        }
    gr_set_color_modulation(0, 0, 0, 1); // raw: unmodulated
    set_px(0, 0, 0x1234);
    gr_draw_textured_rect(40, 40, 1, 1, 0, 0, 0, 0, kPage15);
    EXPECT_EQ(px(40, 40), 0x1234);
}

// A chunk modulated by one colour at once, against the per-pixel rule:
// every 5-bit channel times every 8-bit colour, with each dither offset,
// and the unmodulated form.
TEST(SwFlatColour, ChunkModulationMatchesThePixelRule)
{
    const int16_t offsets[kSwChunk] = {-4, -3, -2, -1, 0, 1, 2, 3};
    for (int c = 0; c < 256; ++c) {
        const int r = c, g = 255 - c, b = (c * 7) & 255;
        const SwFlatColour flat = sw_flat_colour(r, g, b);
        for (int t5 = 0; t5 < 32; ++t5) {
            uint16_t texel[kSwChunk], dithered[kSwChunk], plain[kSwChunk], raw[kSwChunk];
            for (int j = 0; j < kSwChunk; ++j)
                texel[j] = static_cast<uint16_t>(t5 | ((31 - t5) << 5) | (((t5 + j) & 31) << 10) | (j & 1) << 15);
            sw_texel_colours_flat<true, true>(texel, offsets, flat, dithered);
            sw_texel_colours_flat<true, false>(texel, offsets, flat, plain);
            sw_texel_colours_flat<false, false>(texel, offsets, flat, raw);
            for (int j = 0; j < kSwChunk; ++j) {
                ASSERT_EQ(dithered[j], sw_modulate(texel[j], r, g, b, offsets[j])) << c << " " << t5 << " " << j;
                ASSERT_EQ(plain[j], sw_modulate(texel[j], r, g, b)) << c << " " << t5 << " " << j;
                ASSERT_EQ(raw[j], texel[j] & 0x7FFFu) << c << " " << t5 << " " << j;
            }
        }
    }
}

// ---- Texel fetch ----
TEST_F(SwTest, TexelFetchMatchesTheConsoleAddressingForEveryDepth)
{
    sw_test::fill_random(vram, 1024 * 512, 0xC107);
    struct Case {
        uint16_t texpage, clut_x, clut_y;
    };
    const Case cases[] = {
        {0x000, 0, 0},     {0x007, 320, 480}, {0x01F, 1008, 511}, // 4-bit, page Y 256 in the last
        {0x080, 16, 100},  {0x08F, 768, 256}, {0x093, 1008, 3},   // 8-bit; the CLUT wraps at X 1024
        {0x100, 0, 0},     {0x11A, 0, 0},     {0x185, 0, 0},      // 15-bit, and depth 3 reads as 15-bit
    };
    for (const Case &c : cases)
        for (int v = 0; v < 256; ++v)
            for (int u = 0; u < 256; ++u)
                ASSERT_EQ(sw_texel_fetch(u, v, c.texpage, c.clut_x, c.clut_y),
                          ref_texel(u, v, c.texpage, c.clut_x, c.clut_y, 0))
                    << std::hex << "texpage " << c.texpage << std::dec << " u " << u << " v " << v;
}

TEST_F(SwTest, FourBitTexelFiveIsTheSecondNibbleOfTheSecondWord)
{
    const int base_x = 3 * 64;
    set_px(base_x + 1, 7, 0x0A50); // nibbles 0, 5, A, 0: u = 5 is bits 4-7 = 5
    for (int i = 0; i < 16; ++i)
        set_px(320 + i, 480, static_cast<uint16_t>(0x100 + i));
    EXPECT_EQ(sw_texel_fetch(5, 7, 3, 320, 480), 0x105);
    EXPECT_EQ(sw_texel_fetch(6, 7, 3, 320, 480), 0x10A);
    EXPECT_EQ(sw_texel_fetch(4, 7, 3, 320, 480), 0x100);
    // the same through a 4 x 1 sprite
    gr_draw_textured_rect(0, 100, 4, 1, 4, 7, 320, 480, 3);
    EXPECT_EQ(px(1, 100), 0x105);
    EXPECT_EQ(px(2, 100), 0x10A);
}

TEST_F(SwTest, EightBitTexelsPickTheirByte)
{
    set_px(64 + 2, 0, 0x3412); // u = 4 is 0x12, u = 5 is 0x34
    set_px(16 + 0x12, 200, 0x7001);
    set_px(16 + 0x34, 200, 0x7002);
    EXPECT_EQ(sw_texel_fetch(4, 0, 0x81, 16, 200), 0x7001);
    EXPECT_EQ(sw_texel_fetch(5, 0, 0x81, 16, 200), 0x7002);
}

TEST_F(SwTest, TextureWindowRepeatsTheOffsetCell)
{
    struct Case {
        uint32_t word;
        int u, v, wu, wv; // page coordinates after the window
    };
    const Case cases[] = {
        {0x00000, 200, 100, 200, 100},                    // no window
        {(3 << 10) | 0x1F, 0, 0, 24, 0},                  // mask_x 0x1F, off_x 3: u -> (u & 7) | 24
        {(3 << 10) | 0x1F, 255, 9, 31, 9},
        {(3 << 10) | 0x1F, 77, 9, 29, 9},
        {(0x1F << 15) | (0x01 << 5), 5, 200, 5, 200},     // mask_y 1, off_y 0x1F: v bit 3 forced on
        {(0x1F << 15) | (0x01 << 5), 5, 3, 5, 11},
        {(0x06 << 10) | 0x03, 0x1F, 0, 0x17, 0},          // off_x bits outside the mask are ignored
    };
    for (int i = 0; i < 256; ++i)
        for (int j = 0; j < 256; ++j)
            set_px(j, i, static_cast<uint16_t>(1 + j + 256 * (i & 63)));
    for (const Case &c : cases) {
        gr_set_texture_window(c.word);
        EXPECT_EQ(sw_texel_fetch(c.u, c.v, kPage15, 0, 0), px(c.wu, c.wv))
            << std::hex << c.word << std::dec << " u " << c.u << " v " << c.v;
    }
    // every window against the reference, for a 4-bit page
    sw_test::fill_random(vram, 1024 * 512, 0x3D);
    std::mt19937 rng(0x3E);
    for (int n = 0; n < 64; ++n) {
        const uint32_t word = rng() & 0xFFFFF;
        gr_set_texture_window(word);
        for (int v = 0; v < 256; v += 3)
            for (int u = 0; u < 256; ++u)
                ASSERT_EQ(sw_texel_fetch(u, v, 0x002, 48, 9), ref_texel(u, v, 0x002, 48, 9, word))
                    << std::hex << word;
    }
}

TEST_F(SwTest, TextureWindowAppliesToSprites)
{
    for (int u = 0; u < 256; ++u)
        set_px(u, 0, static_cast<uint16_t>(0x100 + u));
    gr_set_texture_window((3 << 10) | 0x1F);
    gr_draw_textured_rect(0, 50, 20, 1, 0, 0, 0, 0, kPage15);
    for (int x = 0; x < 20; ++x)
        EXPECT_EQ(px(x, 50), 0x100 + ((x & 7) | 24)) << x;
}

// ---- Bilinear filter ----
class SwFilterTest : public SwTest {
protected:
    void SetUp() override
    {
        SwTest::SetUp();
        gr_set_texture_filter(1);
    }
    static uint16_t fetch(float u, float v) { return sw_texel_fetch_bilinear(u, v, kPage15, 0, 0); }
};

TEST_F(SwFilterTest, SampleAtATexelCentreReturnsTheTexel)
{
    sw_test::fill_random(vram, 1024 * 256, 0xF17);
    for (int v = 1; v < 255; v += 13)
        for (int u = 1; u < 255; u += 7) {
            const uint16_t t = px(u, v);
            ASSERT_EQ(fetch(u + 0.5f, v + 0.5f), t) << u << "," << v;
        }
}

TEST_F(SwFilterTest, TransparentBaseTexelGivesTransparentAndTransparentNeighboursDropOut)
{
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            set_px(x, y, 0x7FFF);
    set_px(4, 4, 0x0000);
    EXPECT_EQ(fetch(4.3f, 4.6f), 0); // base texel (4, 4) is transparent
    set_px(4, 4, 10);
    set_px(3, 4, 0x0000); // left neighbour transparent
    EXPECT_EQ(fetch(4.25f, 4.5f), 10); // weight of (3, 4) drops; (4, 4) alone remains
    set_px(3, 4, 20);
    // fraction 64: neighbour weight 64 of 256: (192 * 10 + 64 * 20) / 256 = 12
    EXPECT_EQ(fetch(4.25f, 4.5f), 12);
    // fraction 192: the right neighbour, weight 64
    set_px(5, 4, 30);
    EXPECT_EQ(fetch(4.75f, 4.5f), (192 * 10 + 64 * 30) / 256);
}

TEST_F(SwFilterTest, EqualWeightsSetBit15WhenHalfTheWeightHasIt)
{
    set_px(10, 10, 0x8000 | 8);
    set_px(9, 10, 16);
    const uint16_t t = fetch(10.0f, 10.5f); // fraction 0: halfway to the left neighbour
    EXPECT_EQ(t & 0x8000, 0x8000);
    EXPECT_EQ(t & 31, 12);
    set_px(10, 10, 8);
    set_px(9, 10, 0x8000 | 16);
    EXPECT_EQ(fetch(10.0f, 10.5f) & 0x8000, 0x8000);
    set_px(9, 10, 16);
    EXPECT_EQ(fetch(10.0f, 10.5f) & 0x8000, 0);
}

TEST_F(SwFilterTest, ClampToTheUvLimitsUnlessAWindowIsActive)
{
    set_px(20, 5, 4);
    set_px(19, 5, 28);
    g_sw.tri.uv_lim[0] = 20;
    g_sw.tri.uv_lim[1] = 0;
    g_sw.tri.uv_lim[2] = 40;
    g_sw.tri.uv_lim[3] = 255;
    EXPECT_EQ(fetch(20.0f, 5.5f), 4); // the neighbour u 19 is clamped to 20
    gr_set_texture_window(1 << 5); // a window switches the clamp off
    EXPECT_EQ(fetch(20.0f, 5.5f), 16);
}

TEST_F(SwFilterTest, SpritesSetTheirLimitsAndUseTheBias)
{
    for (int u = 0; u < 16; ++u)
        set_px(u, 0, static_cast<uint16_t>(u * 2));
    set_px(0, 0, 1);
    gr_draw_textured_rect(100, 100, 4, 1, 4, 0, 0, 0, kPage15);
    EXPECT_EQ(g_sw.tri.uv_lim[0], 4);
    EXPECT_EQ(g_sw.tri.uv_lim[2], 7);
    // pixel j samples u = 4 + j + 0.484375: fraction 124, weight 4 on u - 1
    for (int j = 0; j < 4; ++j) {
        const int base = (4 + j) * 2, left = (j == 0 ? 4 : 3 + j) * 2; // u 3 clamps to 4
        EXPECT_EQ(px(100 + j, 100), (252 * base + 4 * left) / 256) << j;
    }
    gr_draw_textured_rect_scaled(100, 101, 4, 1, 12, 0, 8, 1, 0, 0, kPage15); // mirrored: [9, 12]
    EXPECT_EQ(g_sw.tri.uv_lim[0], 9);
    EXPECT_EQ(g_sw.tri.uv_lim[2], 12);
}

TEST_F(SwTest, FaithfulAuthorityTurnsTheFilterOffAndBackOn)
{
    gr_set_texture_filter(1);
    EXPECT_EQ(gr_texture_filter(), 1);
    EXPECT_EQ(sw_set_faithful_authority(1), 0);
    EXPECT_EQ(gr_texture_filter(), 0);
    EXPECT_EQ(sw_faithful_authority(), 1);
    gr_set_texture_filter(1); // asked for while faithful: not effective
    EXPECT_EQ(gr_texture_filter(), 0);
    EXPECT_EQ(sw_set_faithful_authority(0), 1);
    EXPECT_EQ(gr_texture_filter(), 1);
}

// ---- Dithering state ----
TEST_F(SwTest, DitherFollowsTheSlotAndTheResetButThePlayersSettingStays)
{
    ASSERT_NE(SW_BACKEND.set_dither, nullptr);
    gr_set_dither(1);
    EXPECT_EQ(g_sw.draw.dither, 1);
    sw_set_dithering(0);
    gr_init(vram);
    EXPECT_EQ(g_sw.draw.dither, 0) << "a reset turns E1's dithering off";
    EXPECT_EQ(g_sw.dithering, 0) << "the player's setting survives it";
    sw_set_dithering(1);
    EXPECT_EQ(g_sw.dithering, 1);
}

} // namespace
