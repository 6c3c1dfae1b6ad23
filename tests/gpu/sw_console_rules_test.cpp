// The software rasterizer's 1x picture against the console's own rules,
// driven through GP0 as a program drives it: attributes stepped over
// 12-bit fractional planes from the first vertex, 8-bit colours cut to 5
// bits only when written, dithering, modulation with the command's full
// colour, the line walk, and the palette cache. Every expected value is
// worked out by hand from those rules.
#include "sw_test_support.h"

#include "gpu/sw/sw_raster.h"

#include <initializer_list>
#include <utility>
#include <vector>

namespace {

using sw_test::SwTest;

constexpr uint32_t kWholeArea[] = {0xE3000000u, 0xE4000000u | 511u << 10 | 1023u};

uint32_t xy(int x, int y)
{
    return static_cast<uint32_t>(y & 0xFFFF) << 16 | static_cast<uint32_t>(x & 0xFFFF);
}

uint16_t px(int x, int y)
{
    return vram[(y & 511) * 1024 + (x & 1023)];
}

void gp0(std::initializer_list<uint32_t> words)
{
    for (uint32_t w : words)
        gpu_write_gp0(w);
}

uint16_t grey(int level)
{
    return static_cast<uint16_t>(level | level << 5 | level << 10);
}

class SwConsoleRules : public SwTest {
protected:
    void SetUp() override
    {
        SwTest::SetUp();
        gp0({kWholeArea[0], kWholeArea[1]});
    }
    void TearDown() override
    {
        sw_set_dithering(1);
        SwTest::TearDown();
    }
};

// ---- Attribute planes ----

// U from 0 to 1 across a 6-pixel quad: u = (0x800 + x * 682) >> 12 on the
// first half's rows, so texel 0 for four pixels and texel 1 for two.
TEST_F(SwConsoleRules, QuadWithUFromZeroToOneShowsFourThenTwo)
{
    set_px(512, 0, 0x0111);
    set_px(513, 0, 0x0222);
    const uint32_t page = 0x108u << 16; // 15-bit page at X 512
    gp0({0x2D000000u, xy(0, 0), 0x0000u, xy(6, 0), page | 0x0001u, xy(0, 4), 0x0000u, xy(6, 4), 0x0001u});
    const uint16_t row0[7] = {0x0111, 0x0111, 0x0111, 0x0111, 0x0222, 0x0222, 0};
    for (int x = 0; x < 7; ++x)
        EXPECT_EQ(px(x, 0), row0[x]) << x;
}

// Red 0 to 255 over 16 pixels steps 65280 / 4096 a pixel from 0x800 / 4096
// in 8 bits and is cut to 5 bits per pixel.
TEST_F(SwConsoleRules, GouraudColoursStepIn8Bits)
{
    gp0({0x30000000u, xy(0, 0), 0x0000FFu, xy(16, 0), 0x000000u, xy(0, 16)});
    const int red[16] = {0, 2, 4, 6, 8, 10, 12, 14, 16, 17, 19, 21, 23, 25, 27, 29};
    for (int x = 0; x < 16; ++x)
        EXPECT_EQ(px(x, 0), red[x]) << x;
}

// ---- Dithering ----

// Level 64 of every channel with the matrix offset, cut to 5 bits.
constexpr int kDithered64[4][4] = {{7, 8, 7, 8}, {8, 7, 8, 7}, {7, 8, 7, 8}, {8, 7, 8, 7}};

void expect_dithered_block(int x0, int y0, const char *what)
{
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(px(x0 + x, y0 + y), grey(kDithered64[(y0 + y) & 3][(x0 + x) & 3])) << what << " " << x << ","
                                                                                        << y;
}

void expect_plain_block(int x0, int y0, uint16_t colour, const char *what)
{
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(px(x0 + x, y0 + y), colour) << what << " " << x << "," << y;
}

// A Gouraud triangle of one colour covering [x, x + 8) x [y, y + 8).
void gouraud_square(int x, int y, uint32_t colour)
{
    gp0({0x38000000u | colour, xy(x, y), colour, xy(x + 8, y), colour, xy(x, y + 8), colour, xy(x + 8, y + 8)});
}

TEST_F(SwConsoleRules, DitheringFollowsE1Bit9ForShadedAndModulatedPolygonsAndLines)
{
    for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u)
            set_px(512 + u, v, grey(8));
    const uint32_t page = 0x108u << 16;
    gp0({0xE1000208u | 2u << 7}); // dithering on, 15-bit page at X 512

    gouraud_square(0, 0, 0x404040);
    expect_dithered_block(0, 0, "Gouraud");
    gp0({0x28404040u, xy(20, 0), xy(28, 0), xy(20, 8), xy(28, 8)});
    expect_plain_block(20, 0, grey(8), "flat polygon");
    gp0({0x60404040u, xy(40, 0), xy(8, 8)});
    expect_plain_block(40, 0, grey(8), "flat rectangle");
    for (int y = 0; y < 4; ++y)
        gp0({0x40404040u, xy(60, y), xy(63, y)});
    expect_dithered_block(60, 0, "flat lines");
    gp0({0x2C808080u, xy(80, 0), 0x0000u, xy(88, 0), page | 0x0008u, xy(80, 8), 0x0800u, xy(88, 8), 0x0808u});
    expect_dithered_block(80, 0, "texture modulated by 128");
    gp0({0x2D808080u, xy(100, 0), 0x0000u, xy(108, 0), page | 0x0008u, xy(100, 8), 0x0800u, xy(108, 8), 0x0808u});
    expect_plain_block(100, 0, grey(8), "raw texture");
    gp0({0x64808080u, xy(120, 0), 0x0000u, xy(8, 8)});
    expect_plain_block(120, 0, grey(8), "textured rectangle");

    // Offsets saturate at both ends.
    gouraud_square(0, 20, 0xFFFFFF);
    expect_plain_block(0, 20, grey(31), "white");
    gouraud_square(20, 20, 0x000000);
    expect_plain_block(20, 20, 0, "black");

    // Without bit 9, or with the player's setting off, nothing dithers.
    gp0({0xE1000008u | 2u << 7});
    gouraud_square(0, 40, 0x404040);
    expect_plain_block(0, 40, grey(8), "E1 bit 9 clear");
    gp0({0xE1000208u | 2u << 7});
    sw_set_dithering(0);
    gouraud_square(20, 40, 0x404040);
    expect_plain_block(20, 40, grey(8), "player setting off");
    gp0({0x40404040u, xy(40, 40), xy(43, 40)});
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(px(40 + x, 40), grey(8)) << x;
}

// ---- Modulation ----

// min(31, (texel * colour) >> 7) with the command's full 8-bit colour.
TEST_F(SwConsoleRules, TexturesAreModulatedByTheFull8BitColour)
{
    const struct {
        int texel, colour, expected;
    } cases[] = {
        {25, 0x65, 19}, // one level above the 5-bit colour's 18
        {31, 0x7F, 30},
        {20, 200, 31}, // saturates
        {10, 0x81, 10},
        {1, 0xFF, 1},
        {31, 0x08, 1},
    };
    for (const auto &c : cases) {
        set_px(512, 0, static_cast<uint16_t>(c.texel));
        gp0({0xE1000108u, 0x64000000u | static_cast<uint32_t>(c.colour), xy(0, 0), 0x0000u, xy(1, 1)});
        EXPECT_EQ(px(0, 0), c.expected) << c.texel << " x " << c.colour;
    }
}

// ---- Lines ----

std::vector<std::pair<int, int>> points_in(int w, int h)
{
    std::vector<std::pair<int, int>> pts;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (px(x, y))
                pts.emplace_back(x, y);
    return pts;
}

// An exact half rounds x down and y up, whichever way the line runs.
TEST_F(SwConsoleRules, LinesRoundExactHalvesXDownAndYUp)
{
    using Points = std::vector<std::pair<int, int>>;
    const struct {
        int x0, y0, x1, y1;
        Points points;
    } cases[] = {
        {0, 0, 2, 1, {{0, 0}, {1, 1}, {2, 1}}},
        {2, 1, 0, 0, {{0, 0}, {1, 1}, {2, 1}}},
        {0, 0, 1, 2, {{0, 0}, {0, 1}, {1, 2}}},
        {1, 2, 0, 0, {{0, 0}, {0, 1}, {1, 2}}},
        {0, 0, 3, 1, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
        {1, 1, 1, 1, {{1, 1}}},
    };
    for (const auto &c : cases) {
        clear_box(0, 0, 8, 8);
        gp0({0x40FFFFFFu, xy(c.x0, c.y0), xy(c.x1, c.y1)});
        EXPECT_EQ(points_in(8, 8), c.points) << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1;
    }
}

// Red 0 to 255 over three steps: ((0 << 12) + 0x800 + i * 348160) >> 12 is
// 0, 85, 170, 255.
TEST_F(SwConsoleRules, ShadedLineColoursStepIn8Bits)
{
    gp0({0x50000000u, xy(0, 0), 0x0000FFu, xy(3, 0)});
    const int red[4] = {0, 10, 21, 31};
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(px(x, 0), red[x]) << x;
    // A shaded polyline's segments step the same way.
    gp0({0x58000000u, xy(0, 2), 0x0000FFu, xy(3, 2), 0x000000u, xy(6, 2), 0x55555555u});
    const int poly[7] = {0, 10, 21, 31, 21, 10, 0};
    for (int x = 0; x < 7; ++x)
        EXPECT_EQ(px(x, 2), poly[x]) << x;
}

// ---- Palette cache ----

class SwClutCacheTest : public SwConsoleRules {
protected:
    void SetUp() override
    {
        SwConsoleRules::SetUp();
        set_px(640, 0, 0x3210); // 4-bit: indices 0-3; 8-bit: 0x10, 0x32
        set_px(641, 0, 0x0302); // 8-bit: indices 2, 3
        for (int i = 0; i < 256; ++i)
            set_px(i, 500, static_cast<uint16_t>(0x0400 + i));
    }

    // A raw sprite of `w` texels from u on row 0 of page 10, drawn at (0, y).
    static void sprite(int depth, int u, int w, int clut_x, int y)
    {
        gp0({0xE100000Au | static_cast<uint32_t>(depth) << 7});
        const uint32_t clut = static_cast<uint32_t>((500 << 6) | (clut_x >> 4)) << 16;
        gp0({0x65000000u, xy(0, y), clut | static_cast<uint32_t>(u), xy(w, 1)});
    }

    static void expect_row(int y, std::initializer_list<uint16_t> colours, const char *what)
    {
        int x = 0;
        for (uint16_t c : colours) {
            EXPECT_EQ(px(x, y), c) << what << " at " << x;
            ++x;
        }
    }
};

TEST_F(SwClutCacheTest, ThePaletteIsReloadedOnlyWhenTheCacheCannotServeIt)
{
    sprite(0, 0, 4, 0, 10);
    expect_row(10, {0x400, 0x401, 0x402, 0x403}, "first 4-bit draw");

    gp0({0x020000F8u, xy(0, 500), xy(16, 1)}); // a fill over the palette in use
    sprite(0, 0, 4, 0, 11);
    expect_row(11, {0x400, 0x401, 0x402, 0x403}, "after a fill");
    gp0({0x6000F800u, xy(0, 500), xy(4, 1)}); // a rectangle drawn over it
    sprite(0, 0, 4, 0, 12);
    expect_row(12, {0x400, 0x401, 0x402, 0x403}, "after drawing");

    sprite(1, 2, 2, 0, 13); // 8-bit after a 4-bit load: reloaded
    expect_row(13, {0x03E0, 0x03E0}, "8-bit after 4-bit");
    gp0({0x02F80000u, xy(0, 500), xy(16, 1)});
    sprite(0, 0, 2, 0, 14); // 4-bit after an 8-bit load of the same palette: kept
    expect_row(14, {0x03E0, 0x03E0}, "4-bit after 8-bit");

    sprite(0, 0, 1, 16, 15); // another palette position
    expect_row(15, {0x0410}, "other position");
    sprite(0, 0, 2, 0, 16); // and back: reloaded
    expect_row(16, {0x7C00, 0x7C00}, "back again");

    gp0({0xA0000000u, xy(0, 500), xy(2, 1), 0x22221111u}); // a transfer into VRAM invalidates
    sprite(0, 0, 2, 0, 17);
    expect_row(17, {0x1111, 0x2222}, "after a transfer");
}

// GP0(01h) clears the cache: a palette changed by a fill (which leaves the
// cache alone) shows in the next draw.
TEST_F(SwClutCacheTest, ClearCacheCommandReloadsThePalette)
{
    for (int depth : {0, 1}) {
        SCOPED_TRACE(depth ? "8-bit" : "4-bit");
        const int y = 30 + 4 * depth;
        for (int i = 0; i < 256; ++i)
            set_px(i, 500, static_cast<uint16_t>(0x0400 + i));
        sprite(depth, 2, 2, 0, y); // indices 2 and 3 at either depth
        expect_row(y, {0x402, 0x403}, "palette cached");
        gp0({0x020000F8u, xy(0, 500), xy(256, 1)}); // red over the palette
        sprite(depth, 2, 2, 0, y + 1);
        expect_row(y + 1, {0x402, 0x403}, "still cached after the fill");
        gp0({0x01000000u});
        sprite(depth, 2, 2, 0, y + 2);
        expect_row(y + 2, {0x001F, 0x001F}, "reloaded after GP0(01h)");
    }
}

// An upload cut short by a reset has already written its first pixels over
// the palette in use; the next draw sees them.
TEST_F(SwClutCacheTest, AnUploadCutShortStillReplacesTheCachedPalette)
{
    const std::pair<const char *, uint32_t> resets[] = {{"GP1(01)", 0x01000000u}, {"GP1(00)", 0x00000000u}};
    int y = 20;
    for (const auto &[name, reset] : resets) {
        SCOPED_TRACE(name);
        gp0({0xA0000000u, xy(0, 500), xy(4, 1), 0x04010400u, 0x04030402u}); // the palette again
        sprite(0, 0, 4, 0, y);
        expect_row(y, {0x400, 0x401, 0x402, 0x403}, "palette cached");
        gp0({0xA0000000u, xy(0, 500), xy(4, 1), 0x22221111u}); // one of two words
        gpu_write_gp1(reset);
        gp0({kWholeArea[0], kWholeArea[1]});
        sprite(0, 0, 4, 0, y + 1);
        expect_row(y + 1, {0x1111, 0x2222, 0x402, 0x403}, "after the reset");
        y += 2;
    }
}

} // namespace
