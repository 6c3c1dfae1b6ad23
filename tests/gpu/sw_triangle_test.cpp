// Software rasterizer triangles: coverage against an edge-function
// reference on many random small triangles, shared edges without gaps or
// double writes, the same coverage for every triangle kind, Gouraud and
// texture stepping, perspective weights, the internal-resolution pass with
// precise vertices, and dirty rows.
#include "sw_test_support.h"

#include <array>
#include <string>

namespace {

using sw_test::ref_covered;
using sw_test::SwPathTest;
using sw_test::SwTest;

constexpr int kBox = 72; // tests draw inside [0, kBox) x [0, kBox)

struct Tri {
    int x[3], y[3];
};

std::string describe(const Tri &t)
{
    char text[96];
    std::snprintf(text, sizeof text, "(%d,%d) (%d,%d) (%d,%d)", t.x[0], t.y[0], t.x[1], t.y[1], t.x[2], t.y[2]);
    return text;
}

void draw_flat(const Tri &t, uint16_t colour)
{
    gr_draw_flat_triangle(t.x[0], t.y[0], t.x[1], t.y[1], t.x[2], t.y[2], colour);
}

// Random small triangles, many degenerate: shared coordinates, collinear
// points, single rows and columns.
Tri random_tri(std::mt19937 &rng)
{
    std::uniform_int_distribution<int> coord(-6, 60), pick(0, 9);
    Tri t;
    for (int i = 0; i < 3; ++i) {
        t.x[i] = coord(rng);
        t.y[i] = coord(rng);
    }
    switch (pick(rng)) {
    case 0: // horizontal edge
        t.y[1] = t.y[0];
        break;
    case 1: // vertical edge
        t.x[2] = t.x[0];
        break;
    case 2: { // collinear
        const int dx = t.x[1] - t.x[0], dy = t.y[1] - t.y[0];
        t.x[2] = t.x[0] + 2 * dx;
        t.y[2] = t.y[0] + 2 * dy;
        break;
    }
    case 3: // all on one row
        t.y[1] = t.y[2] = t.y[0];
        break;
    case 4: // tiny
        t.x[1] = t.x[0] + (t.x[1] & 3) - 1;
        t.y[1] = t.y[0] + (t.y[1] & 3) - 1;
        t.x[2] = t.x[0] + (t.x[2] & 3) - 1;
        t.y[2] = t.y[0] + (t.y[2] & 3) - 1;
        break;
    default:
        break;
    }
    return t;
}

// Every pixel of the test box against the reference and the drawing area.
void expect_coverage(const Tri &t, int ax1, int ay1, int ax2, int ay2, const std::string &what)
{
    int mismatches = 0;
    for (int y = 0; y < kBox && mismatches < 4; ++y) {
        for (int x = 0; x < kBox && mismatches < 4; ++x) {
            const bool in_area = x >= ax1 && x <= ax2 && y >= ay1 && y <= ay2;
            const bool expected = in_area && ref_covered(t.x, t.y, x, y);
            const bool drawn = vram[y * 1024 + x] != 0;
            if (expected != drawn) {
                ADD_FAILURE() << what << " " << describe(t) << " pixel (" << x << "," << y << ") expected "
                              << expected << " drawn " << drawn;
                ++mismatches;
            }
        }
    }
}

// ---- Coverage ----
TEST_F(SwTest, TriangleCoversRowsFromTopToBeforeBottom)
{
    draw_flat(Tri{{0, 4, 0}, {0, 0, 4}}, 0x7FFF);
    const int widths[5] = {4, 3, 2, 1, 0};
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(px(x, y), x < widths[y] ? 0x7FFF : 0) << x << "," << y;
}

TEST_F(SwTest, RandomTrianglesMatchTheReferencePixelForPixel)
{
    std::mt19937 rng(0x5EED01);
    std::uniform_int_distribution<int> area(0, 70);
    for (int n = 0; n < 3000; ++n) {
        const Tri t = random_tri(rng);
        int ax1 = 0, ay1 = 0, ax2 = 1023, ay2 = 511;
        if (n % 3 == 0) { // a random drawing area, possibly empty
            ax1 = area(rng);
            ay1 = area(rng);
            ax2 = area(rng);
            ay2 = area(rng);
        }
        gr_set_draw_area(ax1, ay1, ax2, ay2);
        clear_box(0, 0, kBox, kBox);
        draw_flat(t, 0x7FFF);
        expect_coverage(t, ax1, ay1, ax2, ay2, "flat #" + std::to_string(n));
        if (HasFailure())
            return;
    }
}

TEST_F(SwTest, EveryTriangleKindCoversTheSamePixels)
{
    // a texture with no transparent texel at page 0
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            set_px(x, y, 0x0421);
    std::mt19937 rng(0x5EED02);
    for (int n = 0; n < 600; ++n) {
        Tri t = random_tri(rng);
        for (int i = 0; i < 3; ++i) {
            t.x[i] += 300;
            t.y[i] += 300;
        }
        const auto check = [&](const char *kind) {
            int mismatches = 0;
            for (int y = 290; y < 370 && mismatches < 4; ++y)
                for (int x = 290; x < 370 && mismatches < 4; ++x)
                    if ((px(x, y) != 0) != ref_covered(t.x, t.y, x, y)) {
                        ADD_FAILURE() << kind << " " << describe(t) << " at (" << x << "," << y << ")";
                        ++mismatches;
                    }
            clear_box(290, 290, 370, 370);
        };
        gr_draw_gouraud_triangle(t.x[0], t.y[0], 0x0001, t.x[1], t.y[1], 0x7C00, t.x[2], t.y[2], 0x03E0);
        check("gouraud");
        gr_draw_textured_triangle(t.x[0], t.y[0], 0, 0, t.x[1], t.y[1], 200, 10, t.x[2], t.y[2], 30, 250, 0, 0, 2 << 7);
        check("textured");
        gr_draw_shaded_textured_triangle(t.x[0], t.y[0], 0, 0, 0x808080, t.x[1], t.y[1], 200, 10, 0x808080, t.x[2],
                                         t.y[2], 30, 250, 0x808080, 0, 0, 2 << 7, 0);
        check("shaded textured");
        if (HasFailure())
            return;
    }
}

// With additive blending every write adds 1 to red: the red channel
// counts how often each pixel was drawn.
void expect_draw_counts(const std::vector<Tri> &tris, const std::string &what)
{
    for (int y = 0; y < kBox; ++y)
        for (int x = 0; x < kBox; ++x) {
            int expected = 0;
            for (const Tri &t : tris)
                expected += ref_covered(t.x, t.y, x, y);
            const int drawn = vram[y * 1024 + x] & 31;
            if (drawn != expected) {
                ADD_FAILURE() << what << " pixel (" << x << "," << y << ") drawn " << drawn << " times, expected "
                              << expected;
                return;
            }
        }
}

TEST_F(SwTest, TwoTrianglesSharingADiagonalWriteEachPixelOnce)
{
    gr_set_semi_transparency(1, 1);
    draw_flat(Tri{{0, 4, 0}, {0, 0, 4}}, 0x0001);
    draw_flat(Tri{{4, 4, 0}, {0, 4, 4}}, 0x0001);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(px(x, y), (x < 4 && y < 4) ? 1 : 0) << x << "," << y;
    // the other diagonal
    clear_box(0, 0, 8, 8);
    draw_flat(Tri{{0, 4, 4}, {0, 0, 4}}, 0x0001);
    draw_flat(Tri{{0, 4, 0}, {0, 4, 4}}, 0x0001);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(px(x, y), (x < 4 && y < 4) ? 1 : 0) << x << "," << y;
}

int64_t winding(const Tri &t)
{
    return int64_t(t.x[1] - t.x[0]) * (t.y[2] - t.y[0]) - int64_t(t.x[2] - t.x[0]) * (t.y[1] - t.y[0]);
}

TEST_F(SwTest, JitteredMeshCoversItsSquareExactlyOnce)
{
    gr_set_semi_transparency(1, 1);
    std::mt19937 rng(0x5EED03);
    std::uniform_int_distribution<int> jitter(-3, 3), coin(0, 1);
    constexpr int kCells = 8, kStep = 8;
    for (int round = 0; round < 40; ++round) {
        clear_box(0, 0, kBox, kBox);
        int gx[kCells + 1][kCells + 1], gy[kCells + 1][kCells + 1];
        for (int j = 0; j <= kCells; ++j)
            for (int i = 0; i <= kCells; ++i) {
                const bool inner = i > 0 && i < kCells && j > 0 && j < kCells;
                gx[j][i] = i * kStep + (inner ? jitter(rng) : 0);
                gy[j][i] = j * kStep + (inner ? jitter(rng) : 0);
            }
        std::vector<Tri> tris;
        for (int j = 0; j < kCells; ++j)
            for (int i = 0; i < kCells; ++i) {
                const int ax = gx[j][i], ay = gy[j][i], bx = gx[j][i + 1], by = gy[j][i + 1];
                const int cx = gx[j + 1][i], cy = gy[j + 1][i], dx = gx[j + 1][i + 1], dy = gy[j + 1][i + 1];
                // a jittered cell may be concave: only a diagonal inside it splits it
                const Tri abd{{ax, bx, dx}, {ay, by, dy}}, adc{{ax, dx, cx}, {ay, dy, cy}};
                const Tri abc{{ax, bx, cx}, {ay, by, cy}}, bdc{{bx, dx, cx}, {by, dy, cy}};
                const bool ad_inside = winding(abd) > 0 && winding(adc) > 0;
                const bool bc_inside = winding(abc) > 0 && winding(bdc) > 0;
                if (ad_inside && (coin(rng) || !bc_inside)) {
                    tris.push_back(abd);
                    tris.push_back(adc);
                } else {
                    tris.push_back(abc);
                    tris.push_back(bdc);
                }
            }
        for (const Tri &t : tris)
            draw_flat(t, 0x0001);
        for (int y = 0; y < kBox; ++y)
            for (int x = 0; x < kBox; ++x) {
                const bool inside = x < kCells * kStep && y < kCells * kStep;
                ASSERT_EQ(px(x, y), inside ? 1 : 0) << "round " << round << " pixel " << x << "," << y;
            }
        expect_draw_counts(tris, "mesh");
    }
}

TEST_F(SwTest, OverlappingRandomTrianglesAddUpLikeTheReference)
{
    gr_set_semi_transparency(1, 1);
    std::mt19937 rng(0x5EED04);
    for (int round = 0; round < 100; ++round) {
        clear_box(0, 0, kBox, kBox);
        std::vector<Tri> tris;
        for (int i = 0; i < 6; ++i)
            tris.push_back(random_tri(rng));
        for (const Tri &t : tris)
            draw_flat(t, 0x0001);
        expect_draw_counts(tris, "round " + std::to_string(round));
        if (HasFailure())
            return;
    }
}

TEST_F(SwTest, TrianglesWithoutAreaDrawNothing)
{
    draw_flat(Tri{{0, 10, 20}, {5, 5, 5}}, 0x7FFF); // one row
    draw_flat(Tri{{0, 4, 8}, {0, 4, 8}}, 0x7FFF);   // collinear
    draw_flat(Tri{{3, 3, 3}, {3, 3, 3}}, 0x7FFF);   // a point
    gr_draw_textured_triangle(0, 0, 0, 0, 5, 10, 5, 5, 10, 20, 10, 10, 0, 0, 2 << 7); // collinear, tall
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            ASSERT_EQ(px(x, y), 0) << x << "," << y;
}

TEST_F(SwTest, TrianglesOutsideVramOrTheDrawingAreaDrawNothing)
{
    draw_flat(Tri{{0, 10, 0}, {-20, -20, -2}}, 0x7FFF); // wholly above row 0
    gr_set_draw_area(100, 0, 200, 511);
    draw_flat(Tri{{10, 60, 10}, {10, 10, 60}}, 0x7FFF); // left of the area
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 1024; ++x)
            ASSERT_EQ(px(x, y), 0) << x << "," << y;
}

TEST_F(SwTest, TrianglesClipToVramWithoutWrapping)
{
    draw_flat(Tri{{1000, 1100, 1000}, {490, 490, 590}}, 0x7FFF);
    EXPECT_EQ(px(1023, 490), 0x7FFF);
    EXPECT_EQ(px(1000, 511), 0x7FFF);
    for (int x = 0; x < 100; ++x)
        EXPECT_EQ(px(x, 490), 0) << x;
    for (int y = 0; y < 80; ++y)
        EXPECT_EQ(px(1000, y), 0) << y;
}

// ---- Colours ----
TEST_F(SwTest, GouraudAcrossThirtyTwoPixelsStartsAtZeroAndStaysInRange)
{
    // red 0 on the left edge, 31 (248 in 8 bits) on the right, over 32
    // columns: red steps 31744 / 4096 a pixel from 0x800 / 4096
    gr_draw_gouraud_triangle(0, 0, 0x0000, 32, 0, 0x001F, 0, 64, 0x0000);
    gr_draw_gouraud_triangle(32, 0, 0x001F, 32, 64, 0x001F, 0, 64, 0x0000);
    int previous = -1;
    for (int x = 0; x < 32; ++x) {
        const int red = px(x, 0) & 31;
        EXPECT_GE(red, previous) << x;
        previous = red;
    }
    EXPECT_EQ(px(0, 0) & 31, 0);
    EXPECT_EQ(px(31, 0) & 31, 30); // (2048 + 31 * 31744) >> 12 = 240
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 32; ++x)
            ASSERT_LE(px(x, y) & 31, 31);
}

// Red 0 to 16 (128 in 8 bits) across 16 pixels steps exactly 8 a pixel:
// red = x and green = y everywhere.
TEST_F(SwTest, GouraudInterpolatesEachChannelLinearly)
{
    gr_draw_gouraud_triangle(0, 0, 0x0000, 16, 0, 0x0010, 0, 16, 0x0200);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x + y < 16; ++x)
            EXPECT_EQ(px(x, y), x | y << 5) << x << "," << y;
}

TEST_F(SwTest, FlatTriangleBlendsAndHonoursTheMaskBits)
{
    for (int x = 0; x < 8; ++x)
        set_px(x, 0, x < 4 ? 0x4210 : 0xC210); // grey 16, the right half masked
    gr_set_semi_transparency(1, 0);
    gr_set_mask_bits(1, 1);
    draw_flat(Tri{{0, 16, 0}, {0, 0, 16}}, 0x0008);
    EXPECT_EQ(px(0, 0), 0x8000 | 0x2000 | 0x0100 | 12); // (16 + 8) / 2 red, (16 + 0) / 2 elsewhere, bit 15 set
    EXPECT_EQ(px(5, 0), 0xC210); // masked: left alone
    EXPECT_EQ(px(9, 0), 0x8004); // (0 + 8) / 2
}

// Random flat triangles and rectangles against the console's rules pixel
// for pixel: the four semi-transparency modes, both mask bits, over random
// VRAM, rows of every length, some ending at VRAM's right edge, where a
// row's last chunk has no room past it.
TEST_P(SwPathTest, RandomFlatPrimitivesBlendLikeTheReference)
{
    std::mt19937 rng(0xF1A7);
    const auto pick = [&rng](int lo, int hi) { return sw_test::pick(rng, lo, hi); };
    for (int n = 0; n < 400; ++n) {
        sw_test::fill_random(vram, 1024 * kBox, static_cast<uint32_t>(n) * 7919u + 11);
        const int mode = pick(0, 3), set_bit = pick(0, 1), check_bit = pick(0, 1);
        const int left = pick(0, 1) ? 0 : 1024 - kBox; // the box's first column
        const bool rect = pick(0, 2) == 0;
        Tri t;
        int rw = 0, rh = 0;
        if (rect) {
            t.x[0] = left + pick(-4, kBox - 1);
            t.y[0] = pick(-4, kBox - 1);
            rw = pick(1, kBox);
            rh = pick(1, 8);
        } else {
            for (int i = 0; i < 3; ++i) {
                t.x[i] = left + pick(-10, kBox + 10);
                t.y[i] = pick(-10, kBox + 10);
            }
            if (winding(t) == 0)
                continue;
        }
        const auto colour = static_cast<uint16_t>(pick(0, 0x7FFF));
        gr_set_semi_transparency(1, mode);
        gr_set_mask_bits(set_bit, check_bit);
        std::vector<uint16_t> want(kBox * kBox);
        for (int y = 0; y < kBox; ++y)
            for (int x = left; x < left + kBox; ++x) {
                const uint16_t old = px(x, y);
                uint16_t &out = want[static_cast<size_t>(y) * kBox + (x - left)];
                out = old;
                const bool in = rect ? x >= t.x[0] && x < t.x[0] + rw && y >= t.y[0] && y < t.y[0] + rh
                                     : ref_covered(t.x, t.y, x, y);
                if (in && !(check_bit && (old & 0x8000u)))
                    out = static_cast<uint16_t>(sw_test::ref_blend(old, colour, mode) | (set_bit ? 0x8000u : 0u));
            }
        if (rect)
            gr_draw_flat_rect(t.x[0], t.y[0], rw, rh, colour);
        else
            draw_flat(t, colour);
        for (int y = 0; y < kBox; ++y)
            for (int x = left; x < left + kBox; ++x)
                ASSERT_EQ(px(x, y), want[static_cast<size_t>(y) * kBox + (x - left)])
                    << (rect ? "rectangle " : "triangle ") << n << " " << describe(t) << " mode " << mode
                    << " pixel " << x << "," << y;
    }
}

// ---- Textures ----
class SwTexturedTriangleTest : public SwTest {
protected:
    void SetUp() override
    {
        SwTest::SetUp();
        // 15-bit page at X 512: texel (u, v) = 0x8000 | u | (v & 127) << 8
        for (int v = 0; v < 256; ++v)
            for (int u = 0; u < 256; ++u)
                set_px(512 + u, v, texel(u, v));
    }
    static uint16_t texel(int u, int v) { return static_cast<uint16_t>(0x8000 | u | ((v & 127) << 8)); }
    static int u_of(uint16_t p) { return p & 255; }
    static int v_of(uint16_t p) { return (p >> 8) & 127; }
    static constexpr uint16_t kPage = (2 << 7) | 8; // 15-bit, X 512
};

TEST_F(SwTexturedTriangleTest, AffineMappingFollowsThePixelGrid)
{
    // u = x, v = y on a right triangle: gradients of exactly one texel
    gr_draw_textured_triangle(0, 0, 0, 0, 64, 0, 64, 0, 0, 64, 0, 64, 0, 0, kPage);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x + y < 64; ++x) {
            const uint16_t p = px(x, y);
            ASSERT_EQ(u_of(p), x) << x << "," << y;
            ASSERT_EQ(v_of(p), y) << x << "," << y;
        }
    EXPECT_EQ(px(64, 0), 0);
}

TEST_F(SwTexturedTriangleTest, ModulationAndRawFlag)
{
    gr_set_color_modulation(64, 255, 128, 0);
    gr_draw_textured_triangle(0, 0, 128, 128, 16, 0, 144, 128, 0, 16, 128, 144, 0, 0, kPage);
    const uint16_t t = vram[128 * 1024 + 512 + 128];
    EXPECT_EQ(px(0, 0), 0x8000 | sw_test::ref_modulate(t, 64, 255, 128)); // bit 15 from the texel
    gr_set_color_modulation(64, 255, 128, 1);
    gr_draw_textured_triangle(100, 0, 128, 128, 116, 0, 144, 128, 100, 16, 128, 144, 0, 0, kPage);
    EXPECT_EQ(px(100, 0), t);
}

TEST_F(SwTexturedTriangleTest, ShadedTexturedSteps8BitColoursPerPixel)
{
    // red 0 on the left to 248 on the right over 32 pixels, green and blue
    // 128: red steps by 31744 / 4096 a pixel from 0x800 / 4096, so pixel x
    // has red (2048 + 31744 x) >> 12 and the texel's red 24 becomes
    // min(31, (24 * red) >> 7).
    const int left = 0x808000, right = 0x8080F8;
    gr_draw_shaded_textured_triangle(0, 0, 248, 0, left, 32, 0, 248, 0, right, 0, 32, 248, 0, left, 0, 0, kPage, 0);
    const uint16_t t = texel(248, 0); // red 24, green 7, blue 0
    const struct {
        int x, red;
    } cases[] = {{0, 0}, {1, 1}, {2, 3}, {3, 4}, {8, 11}, {16, 23}, {31, 31}};
    for (const auto &c : cases)
        EXPECT_EQ(px(c.x, 0), 0x8000 | c.red | 7 << 5) << c.x;
    // raw: unmodulated
    gr_draw_shaded_textured_triangle(100, 0, 248, 0, left, 132, 0, 248, 0, right, 100, 32, 248, 0, left, 0, 0, kPage,
                                     1);
    EXPECT_EQ(px(100, 0), t);
}

TEST_F(SwTexturedTriangleTest, UniformPerspectiveWeightsChangeNothing)
{
    const Tri t{{3, 60, 10}, {2, 20, 55}};
    const int us[3] = {10, 200, 40}, vs[3] = {5, 60, 250};
    auto draw = [&](int at_x) {
        gr_draw_textured_triangle(t.x[0] + at_x, t.y[0], us[0], vs[0], t.x[1] + at_x, t.y[1], us[1], vs[1],
                                  t.x[2] + at_x, t.y[2], us[2], vs[2], 0, 0, kPage);
    };
    draw(0);
    gr_set_perspective_triangle(1, 1.0f, 1.0f, 1.0f);
    EXPECT_EQ(g_sw.tri.perspective_valid, 1);
    draw(100);
    EXPECT_EQ(g_sw.tri.perspective_valid, 0); // consumed by the triangle
    gr_set_perspective_triangle(1, 2.0f, 2.0f, 2.0f);
    draw(200);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 80; ++x) {
            ASSERT_EQ(px(x + 100, y), px(x, y)) << x << "," << y;
            ASSERT_EQ(px(x + 200, y), px(x, y)) << x << "," << y;
        }
}

TEST_F(SwTexturedTriangleTest, PerspectiveWeightsBendTheMapping)
{
    // a horizontal span u 0 -> 248 with q 1 on the left and 3 on the right
    gr_set_perspective_triangle(1, 1.0f, 3.0f, 1.0f);
    gr_draw_textured_triangle(0, 0, 0, 0, 64, 0, 248, 0, 0, 64, 0, 0, 0, 0, kPage);
    for (int x = 0; x < 64; x += 7) {
        const float t = static_cast<float>(x) / 64.0f;
        const float q = 1.0f + t * 2.0f;
        const int u = static_cast<int>((t * 3.0f * 248.0f) / q);
        EXPECT_EQ(px(x, 0), texel(u, 0)) << x;
        EXPECT_GT(u, x * 248 / 64 - 1) << "the far side is compressed";
    }
}

TEST_F(SwTexturedTriangleTest, TransparentTexelsAreSkipped)
{
    for (int v = 0; v < 32; ++v)
        for (int u = 0; u < 32; ++u)
            set_px(512 + u, v, 0x0000);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 40; ++x)
            set_px(x, y, 0x1234);
    gr_draw_textured_triangle(0, 0, 0, 0, 16, 0, 16, 0, 0, 16, 0, 16, 0, 0, kPage);
    gr_draw_textured_triangle(20, 0, 100, 100, 36, 0, 116, 100, 20, 16, 100, 116, 0, 0, kPage);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            ASSERT_EQ(px(x, y), 0x1234) << x << "," << y;
    EXPECT_EQ(px(20, 0), texel(100, 100));
}

// The console's stepping of a vertex attribute at pixel (x, y): a plane
// through the three vertex values based at the first vertex, gradients of
// 12 fractional bits truncated toward zero, half a unit added at the base.
int ref_plane(const Tri &t, const int a[3], int x, int y)
{
    const int64_t x1 = t.x[1] - t.x[0], y1 = t.y[1] - t.y[0], x2 = t.x[2] - t.x[0], y2 = t.y[2] - t.y[0];
    const int64_t d = x1 * y2 - x2 * y1, a1 = a[1] - a[0], a2 = a[2] - a[0];
    const int64_t dx = (a1 * y2 - a2 * y1) * 4096 / d, dy = (x1 * a2 - x2 * a1) * 4096 / d;
    return static_cast<int>((int64_t(a[0]) * 4096 + 0x800 + dx * (x - t.x[0]) + dy * (y - t.y[0])) >> 12);
}

// A texel modulated by an 8-bit colour with the dither offset of (x, y):
// per channel (texel * colour) >> 4, plus the offset, clamped to 0-255,
// cut to 5 bits.
uint16_t ref_modulate_dithered(uint16_t texel, const int rgb[3], int offset)
{
    int out = 0;
    for (int c = 0; c < 3; ++c)
        out |= (std::clamp((((texel >> (5 * c)) & 31) * rgb[c] >> 4) + offset, 0, 255) >> 3) << (5 * c);
    return static_cast<uint16_t>(out);
}

// Random textured and shaded-textured triangles against the console's
// rules pixel for pixel: every depth, pages whose rows wrap at the page
// and VRAM edges, palettes anywhere, texture windows, coordinates that
// wrap, textures lying square to the screen (V constant along rows, U
// one texel a pixel, or, in the last part, U stepped up to two texels a
// pixel either way), neutral and random modulation, raw texels, the four semi-transparency
// modes, both mask bits and dithering. The triangles land away from their
// pages, so the reference reads the VRAM as it was before each draw.
TEST_P(SwPathTest, RandomTexturedTrianglesFollowTheReferenceRules)
{
    constexpr int8_t kDither[4][4] = {{-4, 0, -3, 1}, {2, -2, 3, -1}, {-3, 1, -4, 0}, {3, -1, 2, -2}};
    std::mt19937 rng(0x7E47);
    const auto pick = [&rng](int lo, int hi) { return sw_test::pick(rng, lo, hi); };
    for (int n = 0; n < 900; ++n) {
        sw_test::fill_random(vram, 1024 * 512, static_cast<uint32_t>(n) * 7919u + 3);
        sw_test::RandomTexturing r = sw_test::random_texturing(rng);
        const int dither = pick(0, 1), shaded = pick(0, 1), raw = pick(0, 4) == 0;
        const auto channel = [&] { return r.neutral ? 128 : pick(0, 255); };
        const int top = (n % 7) * 60; // the rows drawn lie in [top, top + kBox)
        Tri t;
        int us[3], vs[3], rgb[3][3];
        for (int i = 0; i < 3; ++i) {
            t.x[i] = pick(192, 260);
            t.y[i] = top + pick(0, 70);
            us[i] = pick(0, 3) ? pick(0, 255) : pick(-40, 300);
            vs[i] = pick(0, 3) ? pick(0, 255) : pick(-40, 300);
            for (int &c : rgb[i])
                c = channel();
        }
        if (pick(0, 2) == 0) { // square to the screen: V steps only down the rows
            t.y[1] = t.y[0];
            vs[1] = vs[0];
            if (pick(0, 1)) // and U one texel a pixel along them
                us[1] = us[0] + (t.x[1] - t.x[0]);
        }
        if (n >= 600) { // square, U stepped by eighths of a texel up to two a pixel, mostly inside the page
            t.y[1] = t.y[0];
            vs[1] = vs[0];
            const int step8 = pick(-16, 16), span = std::abs((t.x[1] - t.x[0]) * step8 / 8);
            us[0] = step8 >= 0 ? pick(0, std::max(0, 240 - span)) : pick(std::min(255, span), 255);
            us[1] = us[0] + (t.x[1] - t.x[0]) * step8 / 8;
            if (pick(0, 3)) {
                r.window = 0;
                gr_set_texture_window(0);
            }
        }
        if (winding(t) == 0)
            continue;
        gr_set_dither(dither);
        gr_set_color_modulation(rgb[0][0], rgb[0][1], rgb[0][2], raw);
        // What each pixel of the box should become, from the VRAM before the draw.
        std::vector<uint16_t> want(kBox * kBox);
        for (int y = top; y < top + kBox; ++y)
            for (int x = 188; x < 188 + kBox; ++x) {
                const uint16_t old = px(x, y);
                uint16_t &out = want[static_cast<size_t>(y - top) * kBox + (x - 188)];
                out = old;
                if (!ref_covered(t.x, t.y, x, y))
                    continue;
                const uint16_t texel = sw_test::ref_texel(ref_plane(t, us, x, y), ref_plane(t, vs, x, y), r.texpage,
                                                          r.clut_x, r.clut_y, r.window);
                int colour[3];
                for (int c = 0; c < 3; ++c) {
                    const int at[3] = {rgb[0][c], rgb[1][c], rgb[2][c]};
                    colour[c] = shaded ? std::clamp(ref_plane(t, at, x, y), 0, 255) : rgb[0][c];
                }
                const uint16_t c = raw ? static_cast<uint16_t>(texel & 0x7FFFu)
                                       : ref_modulate_dithered(texel, colour, dither ? kDither[y & 3][x & 3] : 0);
                out = sw_test::ref_textured_write(r, old, texel, c);
            }
        int c24[3];
        for (int i = 0; i < 3; ++i)
            c24[i] = rgb[i][0] | rgb[i][1] << 8 | rgb[i][2] << 16;
        const auto page = static_cast<uint16_t>(r.texpage);
        if (shaded)
            gr_draw_shaded_textured_triangle(t.x[0], t.y[0], us[0], vs[0], c24[0], t.x[1], t.y[1], us[1], vs[1], c24[1],
                                             t.x[2], t.y[2], us[2], vs[2], c24[2], r.clut_x, r.clut_y, page, raw);
        else
            gr_draw_textured_triangle(t.x[0], t.y[0], us[0], vs[0], t.x[1], t.y[1], us[1], vs[1], t.x[2], t.y[2],
                                      us[2], vs[2], r.clut_x, r.clut_y, page);
        for (int y = top; y < top + kBox; ++y)
            for (int x = 188; x < 188 + kBox; ++x)
                ASSERT_EQ(px(x, y), want[static_cast<size_t>(y - top) * kBox + (x - 188)])
                    << "triangle " << n << " " << describe(t) << " pixel " << x << "," << y;
    }
}

// Random Gouraud triangles against the console's rules pixel for pixel:
// 8-bit vertex colours stepped over their planes, clamped to 0-255, the
// dither offset added and the sum clamped again before the cut to 5 bits,
// the four semi-transparency modes and both mask bits. Some triangles
// reach far past the box, so that rows clip; vertex colours at 0 and 255
// let the stepped values pass the ends.
TEST_P(SwPathTest, RandomGouraudTrianglesFollowTheReferenceRules)
{
    constexpr int8_t kDither[4][4] = {{-4, 0, -3, 1}, {2, -2, 3, -1}, {-3, 1, -4, 0}, {3, -1, 2, -2}};
    std::mt19937 rng(0x60D0);
    const auto pick = [&rng](int lo, int hi) { return sw_test::pick(rng, lo, hi); };
    for (int n = 0; n < 500; ++n) {
        sw_test::fill_random(vram, 1024 * kBox, static_cast<uint32_t>(n) * 7919u + 5);
        const int semi = pick(0, 1), mode = pick(0, 3), set_bit = pick(0, 1), check_bit = pick(0, 1);
        const int dither = pick(0, 1), reach = pick(0, 3) ? 80 : 400;
        Tri t;
        int rgb[3][3];
        uint32_t c24[3];
        uint16_t c15[3];
        for (int i = 0; i < 3; ++i) {
            t.x[i] = pick(-10, reach);
            t.y[i] = pick(-10, reach);
            for (int &c : rgb[i]) // often at the ends, where rounding steps past them
                c = pick(0, 2) ? pick(0, 255) : 255 * pick(0, 1);
            c24[i] = static_cast<uint32_t>(rgb[i][0] | rgb[i][1] << 8 | rgb[i][2] << 16);
            c15[i] = static_cast<uint16_t>(rgb[i][0] >> 3 | (rgb[i][1] >> 3) << 5 | (rgb[i][2] >> 3) << 10);
        }
        if (winding(t) == 0)
            continue;
        gr_set_semi_transparency(semi, mode);
        gr_set_mask_bits(set_bit, check_bit);
        gr_set_dither(dither);
        std::vector<uint16_t> want(kBox * kBox);
        for (int y = 0; y < kBox; ++y)
            for (int x = 0; x < kBox; ++x) {
                const uint16_t old = px(x, y);
                uint16_t &out = want[static_cast<size_t>(y) * kBox + x];
                out = old;
                if (!ref_covered(t.x, t.y, x, y) || (check_bit && (old & 0x8000u)))
                    continue;
                int colour = 0;
                for (int c = 0; c < 3; ++c) {
                    const int at[3] = {rgb[0][c], rgb[1][c], rgb[2][c]};
                    const int c8 = std::clamp(ref_plane(t, at, x, y), 0, 255);
                    colour |= (std::clamp(c8 + (dither ? kDither[y & 3][x & 3] : 0), 0, 255) >> 3) << (5 * c);
                }
                const auto c16 = static_cast<uint16_t>(colour);
                out = static_cast<uint16_t>((semi ? sw_test::ref_blend(old, c16, mode) : c16) | (set_bit ? 0x8000u : 0u));
            }
        {
            const GpuPrimColourScope colours(3, c24[0], c24[1], c24[2]);
            gr_draw_gouraud_triangle(t.x[0], t.y[0], c15[0], t.x[1], t.y[1], c15[1], t.x[2], t.y[2], c15[2]);
        }
        for (int y = 0; y < kBox; ++y)
            for (int x = 0; x < kBox; ++x)
                ASSERT_EQ(px(x, y), want[static_cast<size_t>(y) * kBox + x])
                    << "triangle " << n << " " << describe(t) << " pixel " << x << "," << y;
    }
}

// A triangle over its own page reads each texel after the writes before
// it: with U one texel behind X, every pixel of the row copies the one just
// written to its left, on both forms of the rows and with the drawing area
// around the triangle alone or the whole VRAM.
TEST_P(SwPathTest, TexturedTrianglesOverTheirPageReadTheirOwnWrites)
{
    constexpr uint16_t kPage15 = 2 << 7; // 15-bit page at X 0
    for (const int tight : {0, 1}) {
        for (int x = 0; x < 64; ++x)
            set_px(x, 0, static_cast<uint16_t>(0x100 + x));
        gr_set_draw_area(0, 0, tight ? 50 : 1023, tight ? 3 : 511);
        gr_draw_textured_triangle(1, 0, 0, 0, 41, 0, 40, 0, 1, 2, 0, 2, 0, 0, kPage15);
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(px(x, 0), 0x100) << "tight " << tight << " x " << x;
        EXPECT_EQ(px(41, 0), 0x100 + 41);
    }
}

// ---- Internal resolution ----
TEST_F(SwTest, InternalResolutionScalesIntegerVertices)
{
    gr_set_scale(2);
    draw_flat(Tri{{1, 9, 1}, {1, 1, 9}}, 0x7FFF);
    const std::vector<uint32_t> out = hires(0, 0, 16, 16);
    const int xs[3] = {2, 18, 2}, ys[3] = {2, 2, 18};
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            ASSERT_EQ(out[y * 32 + x], ref_covered(xs, ys, x, y) ? 0xFFFFFFFFu : 0xFF000000u) << x << "," << y;
}

// At scale 2 each pixel samples its colours half a pixel before its
// corner, where a steep plane passes 0-255: random Gouraud triangles with
// colours at the ends draw the same picture on both forms of the rows.
TEST_F(SwTest, ScaledGouraudTrianglesAreTheSameOnBothForms)
{
    if (!g_sw.avx2)
        GTEST_SKIP() << "no AVX2 form on this build or CPU";
    const auto draw = [](int avx2) {
        gr_set_scale(1);
        gr_set_scale(2);
        g_sw.avx2 = avx2;
        std::mt19937 rng(0x5CA1);
        for (int n = 0; n < 300; ++n) {
            gr_set_dither(n & 1);
            int v[3][3];
            for (auto &p : v)
                for (int &c : p)
                    c = sw_test::pick(rng, 0, 63);
            const auto c15 = [&] { return static_cast<uint16_t>(sw_test::pick(rng, 0, 1) ? 0x7FFF : 0); };
            gr_draw_gouraud_triangle(v[0][0], v[0][1], c15(), v[1][0], v[1][1], c15(), v[2][0], v[2][1], c15());
        }
        return hires(0, 0, 64, 64);
    };
    const std::vector<uint32_t> baseline = draw(0), avx2 = draw(1);
    for (size_t i = 0; i < baseline.size(); ++i)
        ASSERT_EQ(avx2[i], baseline[i]) << "pixel " << i % 128 << "," << i / 128;
}

TEST_F(SwTest, PreciseVerticesRoundHalvesAwayFromZeroAndAreUsedOnce)
{
    gr_set_scale(2);
    // 0.25 -> 0.5 at scale 2 -> 1; 8.25 -> 16.5 -> 17; -0.25 -> -0.5 -> -1
    gr_set_precise_triangle(1, 0x4000, 0x4000, 0x84000, 0x4000, -0x4000, 0x84000);
    draw_flat(Tri{{0, 8, 0}, {0, 0, 8}}, 0x7FFF);
    EXPECT_EQ(g_sw.tri.precise_valid, 0);
    std::vector<uint32_t> out = hires(0, 0, 16, 16);
    {
        const int xs[3] = {1, 17, -1}, ys[3] = {1, 1, 17};
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                ASSERT_EQ(out[y * 32 + x] != 0xFF000000u, ref_covered(xs, ys, x, y)) << x << "," << y;
    }
    // the VRAM pass never uses precise positions
    const int vx[3] = {0, 8, 0}, vy[3] = {0, 0, 8};
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            ASSERT_EQ(px(x, y) != 0, ref_covered(vx, vy, x, y)) << x << "," << y;
    // the next triangle, without new precise positions, uses integer vertices
    gr_fill_rect(0, 0, 32, 32, 0);
    draw_flat(Tri{{0, 8, 0}, {0, 0, 8}}, 0x7FFF);
    out = hires(0, 0, 16, 16);
    const int xs[3] = {0, 16, 0}, ys[3] = {0, 0, 16};
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            ASSERT_EQ(out[y * 32 + x] != 0xFF000000u, ref_covered(xs, ys, x, y)) << x << "," << y;
}

TEST_F(SwTest, FaithfulAuthorityIgnoresPreciseVertices)
{
    gr_set_scale(2);
    sw_set_faithful_authority(1);
    gr_set_precise_triangle(1, 0x4000, 0x4000, 0x84000, 0x4000, -0x4000, 0x84000);
    EXPECT_EQ(g_sw.tri.precise_valid, 0);
    draw_flat(Tri{{0, 8, 0}, {0, 0, 8}}, 0x7FFF);
    const std::vector<uint32_t> out = hires(0, 0, 16, 16);
    const int xs[3] = {0, 16, 0}, ys[3] = {0, 0, 16};
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            ASSERT_EQ(out[y * 32 + x] != 0xFF000000u, ref_covered(xs, ys, x, y)) << x << "," << y;
}

TEST_F(SwTexturedTriangleTest, InternalResolutionSamplesTexelsMoreFinely)
{
    gr_set_scale(2);
    gr_draw_textured_triangle(0, 0, 0, 0, 64, 0, 64, 0, 0, 64, 0, 64, 0, 0, kPage);
    const std::vector<uint32_t> out = hires(0, 0, 64, 64);
    // hr pixel (x, y) samples u = x / 2, v = y / 2, within one texel below
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x + y < 128; ++x) {
            const uint32_t p = out[y * 128 + x];
            bool found = false;
            for (int du = 0; du <= 1 && !found; ++du)
                for (int dv = 0; dv <= 1 && !found; ++dv)
                    found = p == sw_test::ref_argb(texel(x / 2 - du, y / 2 - dv));
            ASSERT_TRUE(found) << x << "," << y;
        }
    // the 1x picture is unchanged by the scale
    for (int x = 0; x < 64; ++x)
        ASSERT_EQ(u_of(px(x, 0)), x);
}

// ---- Dirty rows ----
TEST_F(SwTest, TrianglesMarkTheRowsTheyWrite)
{
    gpu_vram_dirty_set_tracking(1);
    gpu_vram_dirty_clear();
    draw_flat(Tri{{0, 8, 0}, {10, 10, 14}}, 0x7FFF); // rows 10-13
    EXPECT_EQ(gpu_vram_dirty_row_count(), 4u);
    EXPECT_EQ(gpu_vram_dirty_mask()[0], 0xFull << 10);
    // rows whose pixels the mask check keeps are not written, so not marked
    gpu_vram_dirty_clear();
    for (int x = 0; x < 64; ++x)
        set_px(x, 40, 0x8000);
    gr_set_mask_bits(0, 1);
    draw_flat(Tri{{0, 64, 0}, {40, 40, 42}}, 0x7FFF); // rows 40-41
    EXPECT_EQ(gpu_vram_dirty_row_count(), 1u);
    EXPECT_EQ(gpu_vram_dirty_mask()[0], 1ull << 41);
    // the internal-resolution surface marks nothing of its own
    gr_set_scale(4);
    gpu_vram_dirty_clear();
    draw_flat(Tri{{0, 8, 0}, {100, 100, 102}}, 0x7FFF);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 2u);
}

} // namespace

namespace {

TEST_F(SwTest, FilteredTrianglesSetTheirUvLimitsFromTheIntegerVertices)
{
    gr_set_texture_filter(1);
    // u grows along x only: the extent loses its last texel; v along y likewise
    gr_draw_textured_triangle(0, 0, 10, 20, 16, 0, 26, 20, 0, 16, 10, 36, 0, 0, 2 << 7);
    EXPECT_EQ(g_sw.tri.uv_lim[0], 10);
    EXPECT_EQ(g_sw.tri.uv_lim[2], 25);
    EXPECT_EQ(g_sw.tri.uv_lim[1], 20);
    EXPECT_EQ(g_sw.tri.uv_lim[3], 35);
    // with valid weights the extent is taken as it is
    gr_set_perspective_triangle(1, 1.0f, 1.0f, 1.0f);
    gr_draw_textured_triangle(0, 0, 10, 20, 16, 0, 26, 20, 0, 16, 10, 36, 0, 0, 2 << 7);
    EXPECT_EQ(g_sw.tri.uv_lim[2], 26);
    EXPECT_EQ(g_sw.tri.uv_lim[3], 36);
    // an extent crossing a page boundary is the whole page
    gr_draw_textured_triangle(0, 0, 250, 0, 16, 0, 260, 0, 0, 16, 250, 10, 0, 0, 2 << 7);
    EXPECT_EQ(g_sw.tri.uv_lim[0], 0);
    EXPECT_EQ(g_sw.tri.uv_lim[2], 255);
}

} // namespace
