// Software rasterizer rectangles and lines: coverage and clipping against
// the drawing area and VRAM, one-to-one and scaled (mirrored) sprites,
// sprites flipped by the draw mode, the internal-resolution pass, Bresenham walks with both end points, and
// shaded lines.
#include "sw_test_support.h"

#include <utility>

namespace {

using sw_test::ref_texel;
using sw_test::SwPathTest;
using sw_test::SwTest;
using sw_test::kVramH;
using sw_test::kVramW;

constexpr uint16_t kPage15 = 2 << 7;

// ---- Flat rectangles ----
TEST_F(SwTest, FlatRectanglesWithoutSizeDrawNothing)
{
    gr_draw_flat_rect(10, 10, 0, 5, 0x7FFF);
    gr_draw_flat_rect(10, 10, 5, 0, 0x7FFF);
    gr_draw_flat_rect(10, 10, -3, 5, 0x7FFF);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ(px(x, y), 0);
}

TEST_F(SwTest, FlatRectanglesClipWithoutWrapping)
{
    gr_draw_flat_rect(-4, 0, 8, 2, 0x7FFF);
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(px(x, 0), x < 4 ? 0x7FFF : 0) << x;
    for (int x = 1016; x < 1024; ++x)
        EXPECT_EQ(px(x, 0), 0) << x;
    gr_draw_flat_rect(1020, 508, 8, 8, 0x001F);
    EXPECT_EQ(px(1023, 511), 0x001F);
    EXPECT_EQ(px(0, 0), 0x7FFF);
    EXPECT_EQ(px(3, 510), 0);
    EXPECT_EQ(px(1021, 3), 0);
}

TEST_F(SwTest, RandomFlatRectanglesClipToTheDrawingArea)
{
    std::mt19937 rng(0xEC7);
    std::uniform_int_distribution<int> pos(-10, 60), size(-2, 40), area(0, 64);
    for (int n = 0; n < 500; ++n) {
        const int x = pos(rng), y = pos(rng), w = size(rng), h = size(rng);
        const int ax1 = area(rng), ay1 = area(rng), ax2 = area(rng), ay2 = area(rng);
        gr_set_draw_area(ax1, ay1, ax2, ay2);
        clear_box(0, 0, 80, 80);
        gr_draw_flat_rect(x, y, w, h, 0x1234);
        for (int py = 0; py < 80; ++py)
            for (int px_ = 0; px_ < 80; ++px_) {
                const bool in = px_ >= x && px_ < x + w && py >= y && py < y + h && px_ >= ax1 && px_ <= ax2 &&
                                py >= ay1 && py <= ay2;
                ASSERT_EQ(px(px_, py), in ? 0x1234 : 0)
                    << "rect " << x << "," << y << " " << w << "x" << h << " area " << ax1 << "," << ay1 << "-"
                    << ax2 << "," << ay2 << " pixel " << px_ << "," << py;
            }
    }
}

TEST_F(SwTest, FlatRectanglesBlendAndMask)
{
    gr_fill_rect(0, 0, 16, 1, 0x4210);
    set_px(3, 0, 0xC210);
    gr_set_semi_transparency(1, 2);
    gr_set_mask_bits(1, 1);
    gr_draw_flat_rect(0, 0, 8, 1, 0x0421);
    EXPECT_EQ(px(0, 0), 0x8000 | 0x3DEF); // 16 - 1 = 15 per channel
    EXPECT_EQ(px(3, 0), 0xC210);
    EXPECT_EQ(px(8, 0), 0x4210);
}

// ---- Textured rectangles ----
TEST_F(SwTest, SpritesMapTexelsOneToOneThroughTheClut)
{
    sw_test::fill_random(vram, 1024 * 512, 0x5971);
    clear_box(300, 300, 400, 400);
    gr_draw_textured_rect(300, 300, 64, 40, 200, 230, 48, 500, 0x85); // 8-bit page X 320; u and v wrap
    for (int i = 0; i < 40; ++i)
        for (int j = 0; j < 64; ++j) {
            const uint16_t t = ref_texel(200 + j, 230 + i, 0x85, 48, 500, 0);
            ASSERT_EQ(px(300 + j, 300 + i), t) << j << "," << i;
        }
    EXPECT_EQ(px(364, 300), 0);
    EXPECT_EQ(px(300, 340), 0);
}

// Random sprites, one to one and scaled (mirrored when the range runs
// backwards), against the reference rules pixel for pixel: every depth,
// pages whose rows wrap at the page and VRAM edges, palettes anywhere,
// texture windows, modulation, semi-transparency and both mask bits. The
// sprites land away from their pages, so the reference reads the VRAM as
// it was before each draw.
TEST_P(SwPathTest, RandomSpritesFollowTheReferenceRules)
{
    std::mt19937 rng(0x5A17);
    const auto pick = [&rng](int lo, int hi) { return sw_test::pick(rng, lo, hi); };
    for (int n = 0; n < 400; ++n) {
        sw_test::fill_random(vram, 1024 * 512, static_cast<uint32_t>(n) * 7919u + 1);
        const sw_test::RandomTexturing r = sw_test::random_texturing(rng);
        const auto channel = [&] { return r.neutral ? 128 : pick(0, 255); };
        const int mr = channel(), mg = channel(), mb = channel();
        const int x = pick(192, 255), y = pick(0, 440), w = pick(1, 64), h = pick(1, 40);
        const bool scaled = pick(0, 2) == 0;
        const int u0 = pick(0, 255), v0 = pick(0, 255), u1 = pick(-40, 300), v1 = pick(-40, 300);
        gr_set_color_modulation(mr, mg, mb, 0);
        // What each pixel should become, from the VRAM before the draw.
        std::vector<uint16_t> want(static_cast<size_t>(w) * h);
        for (int i = 0; i < h; ++i)
            for (int j = 0; j < w; ++j) {
                const int u = scaled ? u0 + static_cast<int>(int64_t(j) * (u1 - u0) / w) : u0 + j;
                const int v = scaled ? v0 + static_cast<int>(int64_t(i) * (v1 - v0) / h) : v0 + i;
                const uint16_t texel = ref_texel(u, v, r.texpage, r.clut_x, r.clut_y, r.window);
                const uint16_t c = r.neutral ? static_cast<uint16_t>(texel & 0x7FFFu)
                                             : sw_test::ref_modulate(texel, mr, mg, mb);
                want[static_cast<size_t>(i) * w + j] = sw_test::ref_textured_write(r, px(x + j, y + i), texel, c);
            }
        // The columns either side of the sprite stay as they were.
        std::vector<uint16_t> sides(static_cast<size_t>(h) * 2);
        for (int i = 0; i < h; ++i) {
            sides[2 * static_cast<size_t>(i)] = px(x - 1, y + i);
            sides[2 * static_cast<size_t>(i) + 1] = px(x + w, y + i);
        }
        const auto page = static_cast<uint16_t>(r.texpage);
        if (scaled)
            gr_draw_textured_rect_scaled(x, y, w, h, u0, v0, u1, v1, r.clut_x, r.clut_y, page);
        else
            gr_draw_textured_rect(x, y, w, h, u0, v0, r.clut_x, r.clut_y, page);
        for (int i = 0; i < h; ++i) {
            for (int j = 0; j < w; ++j)
                ASSERT_EQ(px(x + j, y + i), want[static_cast<size_t>(i) * w + j])
                    << "sprite " << n << " pixel " << j << "," << i;
            ASSERT_EQ(px(x - 1, y + i), sides[2 * static_cast<size_t>(i)]) << "sprite " << n << " row " << i;
            ASSERT_EQ(px(x + w, y + i), sides[2 * static_cast<size_t>(i) + 1]) << "sprite " << n << " row " << i;
        }
    }
}

TEST_F(SwTest, SpritesClipAgainstTheDrawingAreaKeepingTheirMapping)
{
    for (int u = 0; u < 64; ++u)
        set_px(u, 0, static_cast<uint16_t>(0x100 + u));
    gr_set_draw_area(105, 0, 110, 511);
    gr_draw_textured_rect(100, 50, 20, 1, 0, 0, 0, 0, kPage15);
    for (int x = 95; x < 125; ++x)
        EXPECT_EQ(px(x, 50), (x >= 105 && x <= 110) ? 0x100 + (x - 100) : 0) << x;
    // a sprite starting left of VRAM
    gr_set_draw_area(0, 0, 1023, 511);
    gr_draw_textured_rect(-5, 60, 10, 1, 0, 0, 0, 0, kPage15);
    for (int x = 0; x < 5; ++x)
        EXPECT_EQ(px(x, 60), 0x100 + x + 5) << x;
    EXPECT_EQ(px(1023, 60), 0);
}

TEST_F(SwTest, ScaledSpritesSpreadTheirRangeAndMirror)
{
    for (int u = 0; u < 256; ++u)
        set_px(u, 0, static_cast<uint16_t>(0x100 + u));
    for (int v = 0; v < 256; ++v)
        set_px(0, v, static_cast<uint16_t>(0x400 + v));
    set_px(0, 0, 0x100);
    gr_draw_textured_rect_scaled(0, 100, 16, 1, 31, 0, 15, 1, 0, 0, kPage15);
    for (int j = 0; j < 16; ++j)
        EXPECT_EQ(px(j, 100), 0x100 + 31 - j) << j;
    struct Case {
        int w, u0, u1;
    };
    const Case cases[] = {{10, 0, 20}, {20, 0, 10}, {7, 100, 3}, {13, 250, 260}, {5, 5, 5}, {33, 17, 0}};
    for (const Case &c : cases) {
        clear_box(0, 101, 64, 102);
        gr_draw_textured_rect_scaled(0, 101, c.w, 1, c.u0, 0, c.u1, 1, 0, 0, kPage15);
        for (int j = 0; j < c.w; ++j) {
            const int u = (c.u0 + static_cast<int>(int64_t(j) * (c.u1 - c.u0) / c.w)) & 255;
            EXPECT_EQ(px(j, 101), 0x100 + u) << "w " << c.w << " " << c.u0 << "->" << c.u1 << " j " << j;
        }
    }
    // vertical mirror
    gr_draw_textured_rect_scaled(200, 0, 1, 8, 0, 8, 1, 0, 0, 0, kPage15);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(px(200, i), 0x400 + 8 - i) << i;
    gr_draw_textured_rect_scaled(300, 0, 0, 8, 0, 0, 8, 8, 0, 0, kPage15);
    EXPECT_EQ(px(300, 0), 0);
}

// Sprites from GP0 with the draw mode's flips, against pixels written out
// by hand: texel (u, v) of a 15-bit page at VRAM (0, 0) is 0x100 + 16v + u,
// and texels 252-255 of row 0 are 0x2FC-0x2FF.
TEST_F(SwTest, FlippedSpritesFromGp0MirrorTheirTexels)
{
    for (int v = 0; v < 3; ++v)
        for (int u = 0; u < 8; ++u)
            set_px(u, v, static_cast<uint16_t>(0x100 + 16 * v + u));
    // Column j of an X-flipped sprite reads (u | 1) - j, row i of a
    // Y-flipped one v - i, as the console does.
    for (int u = 252; u < 256; ++u)
        set_px(u, 0, static_cast<uint16_t>(0x200 + u));
    gp0({0xE3000000u, 0xE4000000u | 511u << 10 | 1023u});
    // Both flips, variable 4 x 3 from texel (3, 2), raw texture.
    gp0({0xE1003100u, 0x65000000u, 100u << 16 | 100u, 2u << 8 | 3u, 3u << 16 | 4u});
    const uint16_t both[3][4] = {
        {0x123, 0x122, 0x121, 0x120},
        {0x113, 0x112, 0x111, 0x110},
        {0x103, 0x102, 0x101, 0x100},
    };
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(px(100 + j, 100 + i), both[i][j]) << j << "," << i;
    EXPECT_EQ(px(104, 100), 0);
    EXPECT_EQ(px(100, 103), 0);
    // X only, 8 x 8 from texel 3 (odd: it starts there): the columns wrap
    // below texel 0 to 255.
    gp0({0xE1001100u, 0x75000000u, 200u << 16 | 100u, 0u << 8 | 3u});
    const uint16_t row0[8] = {0x103, 0x102, 0x101, 0x100, 0x2FF, 0x2FE, 0x2FD, 0x2FC};
    for (int j = 0; j < 8; ++j)
        EXPECT_EQ(px(100 + j, 200), row0[j]) << j;
    EXPECT_EQ(px(100, 201), 0x113) << "rows run forwards";
    // From texel (0, 0), X: 1, 0, 255, 254 (even: one texel further right);
    // Y: rows 0, 255, 254 (row 255
    // holds 0x3F0 + u here).
    for (int u = 0; u < 4; ++u)
        for (int v = 254; v < 256; ++v)
            set_px(u, v, static_cast<uint16_t>(0x3F0 + u));
    gp0({0xE1001100u, 0x65000000u, 400u << 16 | 100u, 0u, 1u << 16 | 4u});
    EXPECT_EQ(px(100, 400), 0x101);
    EXPECT_EQ(px(101, 400), 0x100);
    EXPECT_EQ(px(102, 400), 0x2FF);
    EXPECT_EQ(px(103, 400), 0x2FE);
    gp0({0xE1002100u, 0x65000000u, 410u << 16 | 100u, 0u, 3u << 16 | 1u});
    EXPECT_EQ(px(100, 410), 0x100);
    EXPECT_EQ(px(100, 411), 0x3F0);
    EXPECT_EQ(px(100, 412), 0x3F0);
    // Y only, 1 x 1: the one texel named.
    gp0({0xE1002100u, 0x6D000000u, 300u << 16 | 100u, 1u << 8 | 5u});
    EXPECT_EQ(px(100, 300), 0x115);
}

// At internal resolution a flipped texel still covers s x s pixels.
TEST_F(SwTest, FlippedSpriteDrawsMirroredBlocksAtInternalResolution)
{
    gr_set_scale(2);
    for (int u = 0; u < 5; ++u)
        set_px(u, 0, static_cast<uint16_t>(1 + u * 3));
    gp0({0xE3000000u, 0xE4000000u | 511u << 10 | 1023u});
    gp0({0xE1001100u, 0x65000000u, 10u << 16 | 10u, 2u, 1u << 16 | 4u}); // texels 3, 2, 1, 0
    const std::vector<uint32_t> out = hires(10, 10, 4, 1);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(out[y * 8 + x], sw_test::ref_argb(static_cast<uint16_t>(1 + (3 - x / 2) * 3))) << x << "," << y;
}

TEST_F(SwTest, SpritesDrawTexelsAsBlocksAtInternalResolution)
{
    gr_set_scale(2);
    for (int u = 0; u < 8; ++u)
        set_px(u, 0, static_cast<uint16_t>(1 + u * 3));
    gr_draw_textured_rect(10, 10, 8, 1, 0, 0, 0, 0, kPage15);
    const std::vector<uint32_t> out = hires(10, 10, 8, 1);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 16; ++x)
            EXPECT_EQ(out[y * 16 + x], sw_test::ref_argb(static_cast<uint16_t>(1 + (x / 2) * 3))) << x << "," << y;
    // a scaled sprite samples the range more finely: 8 texels over 16 pixels
    gr_draw_textured_rect_scaled(10, 20, 4, 1, 0, 0, 8, 1, 0, 0, kPage15);
    const std::vector<uint32_t> fine = hires(10, 20, 4, 1);
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(fine[x], sw_test::ref_argb(static_cast<uint16_t>(1 + x * 3))) << x;
}

TEST_F(SwTest, FilteredSpriteSamplesHalfATexelInAtScaleTwo)
{
    gr_set_scale(2);
    gr_set_texture_filter(1);
    for (int u = 0; u < 16; ++u)
        set_px(u, 0, static_cast<uint16_t>(u * 2));
    for (int u = 0; u < 16; ++u)
        set_px(u, 1, static_cast<uint16_t>(u * 2));
    gr_draw_textured_rect(50, 50, 4, 2, 4, 0, 0, 0, kPage15);
    const float bias = 0.5f / 2.0f - 0.015625f;
    const std::vector<uint32_t> out = hires(50, 50, 4, 2);
    EXPECT_EQ(out[1], sw_test::ref_argb(sw_texel_fetch_bilinear(4 + 0.5f + bias, 0 + bias, kPage15, 0, 0)));
    EXPECT_EQ(out[0], sw_test::ref_argb(sw_texel_fetch_bilinear(4 + bias, 0 + bias, kPage15, 0, 0)));
    EXPECT_EQ(out[16 + 3], sw_test::ref_argb(sw_texel_fetch_bilinear(5 + 0.5f + bias, 0.5f + bias, kPage15, 0, 0)));
    // the 1x picture uses the scale-1 bias
    EXPECT_EQ(px(50, 50), sw_texel_fetch_bilinear(4 + 0.484375f, 0.484375f, kPage15, 0, 0));
}

TEST_F(SwTest, RectanglesAtInternalResolutionClipToTheScaledArea)
{
    gr_set_scale(3);
    gr_set_draw_area(10, 10, 12, 12);
    gr_draw_flat_rect(0, 0, 30, 30, 0x7FFF);
    const std::vector<uint32_t> out = hires(8, 8, 8, 8);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x) {
            const bool in = x >= 6 && x < 15 && y >= 6 && y < 15; // VRAM 10-12 is hr 30-38
            ASSERT_EQ(out[y * 24 + x], in ? 0xFFFFFFFFu : 0xFF000000u) << x << "," << y;
        }
}

// ---- Lines ----
// Drawn points of the box [0, 128)^2, row by row.
std::vector<std::pair<int, int>> drawn_points()
{
    std::vector<std::pair<int, int>> pts;
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x)
            if (vram[y * 1024 + x] != 0)
                pts.emplace_back(x, y);
    return pts;
}

TEST_F(SwTest, LineEndPointsAndSteps)
{
    gr_draw_line(0, 0, 3, 1, 0x7FFF);
    EXPECT_EQ(drawn_points(), (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {2, 1}, {3, 1}}));
    clear_box(0, 0, 128, 128);
    gr_draw_line(5, 5, 5, 5, 0x7FFF);
    EXPECT_EQ(drawn_points(), (std::vector<std::pair<int, int>>{{5, 5}}));
}

TEST_F(SwTest, RandomLinesDrawEachPointOnceAndStayOnTheLine)
{
    gr_set_semi_transparency(1, 1);
    std::mt19937 rng(0x11E);
    std::uniform_int_distribution<int> coord(0, 120);
    for (int n = 0; n < 400; ++n) {
        const int x0 = coord(rng), y0 = coord(rng), x1 = coord(rng), y1 = coord(rng);
        clear_box(0, 0, 128, 128);
        gr_draw_line(x0, y0, x1, y1, 0x0001);
        const int dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
        int count = 0;
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 128; ++x) {
                const int hits = px(x, y);
                ASSERT_LE(hits, 1) << "point drawn twice";
                if (!hits)
                    continue;
                ++count;
                // within half a pixel of the exact line along the minor axis
                const int64_t cross = int64_t(x - x0) * (y1 - y0) - int64_t(y - y0) * (x1 - x0);
                ASSERT_LE(2 * std::abs(cross), std::max(dx, dy))
                    << x0 << "," << y0 << " -> " << x1 << "," << y1 << " point " << x << "," << y;
                ASSERT_TRUE(x >= std::min(x0, x1) && x <= std::max(x0, x1));
                ASSERT_TRUE(y >= std::min(y0, y1) && y <= std::max(y0, y1));
            }
        ASSERT_EQ(count, std::max(dx, dy) + 1) << x0 << "," << y0 << " -> " << x1 << "," << y1;
        ASSERT_EQ(px(x0, y0), 1);
        ASSERT_EQ(px(x1, y1), 1);
    }
}

TEST_F(SwTest, LinePointsOutsideVramOrTheAreaAreDropped)
{
    gr_draw_line(-1, 0, 2, 0, 0x7FFF);
    EXPECT_EQ(px(1023, 0), 0);
    EXPECT_EQ(px(0, 0), 0x7FFF);
    EXPECT_EQ(px(2, 0), 0x7FFF);
    gr_draw_line(1020, 511, 1023, 514, 0x7FFF);
    EXPECT_EQ(px(1020, 511), 0x7FFF);
    EXPECT_EQ(px(1021, 0), 0);
    gr_set_draw_area(10, 10, 20, 20);
    gr_draw_line(0, 15, 30, 15, 0x001F);
    for (int x = 0; x < 31; ++x)
        EXPECT_EQ(px(x, 15), (x >= 10 && x <= 20) ? 0x001F : 0) << x;
}

// The points of a line by the stepping rule: k = max(|dx|, |dy|) steps,
// 32.32 positions whose steps are (d << 32) / k rounded away from zero, x
// starting 1/4M of a pixel short of the half.
std::vector<std::pair<int64_t, int64_t>> rule_points(int x0, int y0, int x1, int y1)
{
    const int64_t dx = x1 - x0, dy = y1 - y0, k = std::max(std::llabs(dx), std::llabs(dy));
    const auto step = [k](int64_t d) {
        if (k == 0)
            return int64_t{0};
        const int64_t num = d * (int64_t(1) << 32), q = num / k;
        return num % k ? q + (num > 0 ? 1 : -1) : q;
    };
    const int64_t sx = step(dx), sy = step(dy);
    std::vector<std::pair<int64_t, int64_t>> pts;
    for (int64_t i = 0; i <= k; ++i)
        pts.emplace_back((int64_t(x0) * (int64_t(1) << 32) + (int64_t(1) << 31) - 1024 + i * sx) >> 32,
                         (int64_t(y0) * (int64_t(1) << 32) + (int64_t(1) << 31) + i * sy) >> 32);
    return pts;
}

// Lines running far past VRAM and the drawing area on any side draw every
// point of theirs inside both once, and nothing else.
TEST_F(SwTest, LinesFarOutsideVramAndTheAreaDrawTheirPointsInsideBothOnce)
{
    gr_set_semi_transparency(1, 1); // each draw adds 1
    std::mt19937 rng(0x5EED);
    std::uniform_int_distribution<int> cx(-1500, 2500), cy(-900, 1400), ax(0, 1023), ay(0, 511);
    std::vector<uint16_t> expected(size_t(kVramW) * kVramH);
    for (int n = 0; n < 300; ++n) {
        int x0 = cx(rng), y0 = cy(rng), x1 = cx(rng), y1 = cy(rng);
        if (n % 4 == 0) // some short, some axis-aligned ones
            x1 = x0 + n % 7 - 3;
        if (n % 5 == 0)
            y1 = y0;
        int l = ax(rng), r = ax(rng), t = ay(rng), b = ay(rng);
        if (n % 3 == 0) { // now and then the whole of VRAM, or an area reaching past it
            l = t = 0;
            r = n % 2 ? kVramW - 1 : kVramW + 300;
            b = n % 2 ? kVramH - 1 : kVramH + 200;
        }
        gr_set_draw_area(std::min(l, r), std::min(t, b), std::max(l, r), std::max(t, b));
        clear_vram();
        gr_draw_line(x0, y0, x1, y1, 0x0001);
        std::fill(expected.begin(), expected.end(), 0);
        for (const auto &[x, y] : rule_points(x0, y0, x1, y1))
            if (x >= std::min(l, r) && x <= std::max(l, r) && y >= std::min(t, b) && y <= std::max(t, b) &&
                x < kVramW && y < kVramH)
                ++expected[size_t(y) * kVramW + size_t(x)];
        ASSERT_TRUE(std::equal(expected.begin(), expected.end(), vram))
            << x0 << "," << y0 << " -> " << x1 << "," << y1 << " area " << l << "," << t << " " << r << "," << b;
    }
}

// A clipped shaded line, dithered or not, leaves VRAM as the pass at
// internal scale 2 leaves it, which steps every point of the line.
TEST_F(SwTest, ClippedShadedLinesLeaveVramAsTheInternalResolutionPass)
{
    std::mt19937 rng(0xC01);
    std::uniform_int_distribution<int> cx(-700, 1700), cy(-400, 900), ax(0, 1023), ay(0, 511), colour(0, 0x7FFF);
    std::vector<uint16_t> at_one(size_t(kVramW) * kVramH);
    int drawn = 0;
    for (int n = 0; n < 60; ++n) {
        const int x0 = cx(rng), y0 = cy(rng), x1 = cx(rng), y1 = cy(rng), c0 = colour(rng), c1 = colour(rng);
        int l = ax(rng), r = ax(rng), t = ay(rng), b = ay(rng);
        if (n % 2 == 0) { // every other line clipped by VRAM alone
            l = t = 0;
            r = kVramW - 1;
            b = kVramH - 1;
        }
        for (int scale : {1, 2}) {
            gr_set_scale(scale);
            gr_set_dither(n & 1);
            gr_set_draw_area(std::min(l, r), std::min(t, b), std::max(l, r), std::max(t, b));
            clear_vram();
            gr_draw_shaded_line(x0, y0, c0, x1, y1, c1);
            if (scale == 1)
                std::copy(vram, vram + at_one.size(), at_one.begin());
        }
        ASSERT_TRUE(std::equal(at_one.begin(), at_one.end(), vram)) << x0 << "," << y0 << " -> " << x1 << "," << y1;
        drawn += std::any_of(at_one.begin(), at_one.end(), [](uint16_t p) { return p != 0; });
    }
    EXPECT_GT(drawn, 20) << "many lines cross the area";
}

// Slot colours reach the rasterizer widened to 8 bits (c15 << 3) when the
// GPU hands over no 8-bit colours; each channel then steps as
// ((c0 << 12) + 0x800 + i trunc(((c1 - c0) << 12) / k)) >> 12.
TEST_F(SwTest, ShadedLinesStepEachChannelToTheEndColour)
{
    gr_draw_shaded_line(0, 0, 0x0000, 31, 0, 0x001F); // red 0 to 248 in 31 steps of 8
    for (int x = 0; x < 32; ++x)
        EXPECT_EQ(px(x, 0), x) << x;
    // (0, 10) to (9, 14): red and blue 248 to 0, green 0 to 248, worked out
    // by hand for each of the ten points.
    gr_draw_shaded_line(0, 10, 0x7C1F, 9, 14, 0x03E0);
    const struct {
        int x, y;
        uint16_t colour;
    } points[] = {{0, 10, 0x7C1F}, {1, 10, 0x6C7B}, {2, 11, 0x60D8}, {3, 11, 0x5154}, {4, 12, 0x45B1},
                  {5, 12, 0x362D}, {6, 13, 0x2A8A}, {7, 13, 0x1B06}, {8, 14, 0x0F63}, {9, 14, 0x03E0}};
    for (const auto &p : points)
        EXPECT_EQ(px(p.x, p.y), p.colour) << p.x << "," << p.y;
    gr_draw_shaded_line(50, 50, 0x0010, 50, 50, 0x001F); // one point: the first colour
    EXPECT_EQ(px(50, 50), 0x0010);
}

TEST_F(SwTest, LinesBlendAndSetTheMaskBit)
{
    gr_fill_rect(0, 0, 8, 1, 0x4210);
    gr_set_semi_transparency(1, 0);
    gr_set_mask_bits(1, 0);
    gr_draw_line(0, 0, 3, 0, 0x0000);
    EXPECT_EQ(px(0, 0), 0x8000 | 0x2108);
    EXPECT_EQ(px(4, 0), 0x4210);
}

TEST_F(SwTest, LinesPutBlocksAtInternalResolution)
{
    gr_set_scale(2);
    gr_draw_line(1, 1, 3, 1, 0x7FFF);
    const std::vector<uint32_t> out = hires(0, 0, 4, 2);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool in = y >= 2 && y < 4 && x >= 2 && x < 8;
            EXPECT_EQ(out[y * 8 + x], in ? 0xFFFFFFFFu : 0xFF000000u) << x << "," << y;
        }
}

} // namespace
