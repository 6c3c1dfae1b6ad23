// GL_BACKEND's primitives against the software rasterizer: the same script
// of backend calls runs on both from the same VRAM, and the GPU surface,
// packed into words, is compared with the software result. At 1x with
// accurate blending, dithering off and nearest filtering, rectangles and
// sprites are exact; triangles stay within one 5-bit step per channel with
// exact interiors; lines match by endpoints and pixel count. Each case
// records its difference count.
#include "gl_vram_support.h"

#include "gpu/gpu_state.h"
#include "gpu/gr_backend.h"
#include "gpu/sw/sw_raster.h"
#include "render/gl_batch.h"
#include "render/gl_renderer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

namespace {

using gl_test::GlBackendTest;
using gl_test::gpu_words;
using gl_test::load_vram;
using gl_test::pattern_words;

using Script = std::function<void(const GrBackend &)>;

constexpr int kW = 1024;
constexpr int kPageX = 512; // texture page 8
constexpr int kClutX = 0, kClutY = 480;

// Texture page 8 (15-bit texels, or 4/8-bit indices), a palette row at
// (0, 480) and a patterned background with mask bits elsewhere. Some texels
// and palette entries are 0 (transparent) or carry bit 15.
std::vector<uint16_t> scene_vram()
{
    // Patterned words everywhere first; the zero words go in afterwards, since the pattern fill
    // would otherwise cover them.
    std::vector<uint16_t> v = pattern_words(1024 * 512, 7);
    // Entries 0, 13, 26 and so on up to 247 become transparent. Two of them, 0 and 13, fall in the
    // first sixteen entries, so 4-bit sprites meet see-through palette entries as well.
    for (int i = 0; i < 256; i += 13)
        v[kClutY * kW + kClutX + i] = 0;
    // Holes in the page itself. A zero word is one transparent texel at 15 bits, two texels of
    // index 0 at 8 bits and four at 4 bits. Palette entry 0 was zeroed above, so the holes are
    // transparent at every depth.
    for (int y = 0; y < 256; y += 3)
        for (int x = 0; x < 256; x += 7)
            v[y * kW + kPageX + x] = 0;
    return v;
}

// Per-channel comparison of two VRAM images.
struct Diff {
    int words = 0;         // differing words
    int max_step = 0;      // largest channel difference in 5-bit steps
    int mask_bits = 0;     // words whose mask bits differ
    int interior = 0;      // differing words inside the drawn area
};

// Largest difference over the three 5-bit channels; bit 15 is left out because compare counts it
// separately. Example: 0x0421 holds 1, 1, 1 and 0x0C22 holds 2, 1, 3, so the result is 2.
int channel_step(uint16_t a, uint16_t b)
{
    int m = 0;
    for (int s = 0; s < 15; s += 5)
        m = std::max(m, std::abs(((a >> s) & 31) - ((b >> s) & 31)));
    return m;
}

// Interior: the reference drew the pixel and its eight neighbours.
Diff compare(const std::vector<uint16_t> &gl, const std::vector<uint16_t> &sw, const std::vector<uint16_t> &before)
{
    Diff d;
    // A pixel counts as drawn only if the software result differs from the starting image, so one
    // rewritten with its old value counts as untouched. The bounds come first in the condition,
    // which keeps the index valid for neighbours of border pixels; those pixels can therefore
    // never be interior.
    auto drawn = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < kW && y < 512 && sw[y * kW + x] != before[y * kW + x];
    };
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < kW; ++x) {
            const int i = y * kW + x;
            if (gl[i] == sw[i])
                continue;
            ++d.words;
            d.max_step = std::max(d.max_step, channel_step(gl[i], sw[i]));
            // Both words are 16 bits wide, so the shift leaves just the differing bit 15, which
            // adds 0 or 1.
            d.mask_bits += (gl[i] ^ sw[i]) >> 15;
            bool inside = true;
            // The loop includes the centre pixel. A word that only the GPU changed is therefore
            // counted in words and max_step but never in interior, and the same goes for pixels
            // next to a transparent texel.
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    inside = inside && drawn(x + dx, y + dy);
            d.interior += inside;
        }
    return d;
}

// Fixture that plays one script on both backends. The tests differ in the script and in how strict
// they are about the Diff: run only measures and reports, and the caller has to assert.
class GlPrimCompareTest : public GlBackendTest {
protected:
    void SetUp() override
    {
        GlBackendTest::SetUp();
        // A skip in the base SetUp only returns from that function, so without this check the
        // renderer settings below would still be made.
        if (IsSkipped())
            return;
        // Both rasterizers need matching settings before a script runs, or the comparison would
        // measure the settings. Tests that want dithering switch it on for both sides themselves,
        // after this.
        gl_renderer_set_accurate_blending(1);
        gl_renderer_set_dithering(0);
        sw_set_dithering(0);
        glb_set_texture_filter(0);
    }
    void TearDown() override
    {
        // The software dithering switch lives outside the fixture, so it is turned on again here
        // for whatever test runs next in the process.
        sw_set_dithering(1);
        GlBackendTest::TearDown();
    }

    // Runs the script on both backends from `before`; the GPU words and the
    // software words.
    Diff run(const std::vector<uint16_t> &before, const Script &script, const std::string &name)
    {
        // Loading the image anew for each call keeps cases independent: what an earlier script
        // drew is gone before this one starts.
        load_vram(before);
        neutral_state(GL_BACKEND);
        script(GL_BACKEND);
        gl_renderer_sync_cpu();
        const std::vector<uint16_t> gl = gpu_words();
        // Kept as a member because the line test looks at the words themselves, which the Diff
        // does not hold.
        gl_result_ = gl;

        // The software pass draws into its own copy, so the GPU pass cannot influence it. The
        // pointer is taken after the assignment, which may reallocate the vector, and sw_ref_ must
        // keep its size until the next rebind.
        sw_ref_ = before;
        sw_renderer_rebind_vram(sw_ref_.data());
        neutral_state(SW_BACKEND);
        script(SW_BACKEND);
        // Without this the software rasterizer would keep pointing into sw_ref_, which the next
        // run reassigns and which dies with the fixture.
        sw_renderer_rebind_vram(vram_.data());

        const Diff d = compare(gl, sw_ref_, before);
        // Setting GL_COMPARE_DUMP prints the first 40 differing words in row order. Index 307220,
        // for example, is shown as (20,300), since 300 * 1024 + 20 = 307220.
        if (std::getenv("GL_COMPARE_DUMP")) {
            int shown = 0;
            for (int i = 0; i < 1024 * 512 && shown < 40; ++i)
                if (gl[i] != sw_ref_[i]) {
                    std::printf("    (%d,%d) gl %04x sw %04x before %04x\n", i % 1024, i / 1024, gl[i], sw_ref_[i], before[i]);
                    ++shown;
                }
        }
        // Case names have to differ within one test, because googletest keeps only the last value
        // recorded under a key.
        RecordProperty(name, d.words);
        std::printf("  case %-48s differing words %d (interior %d, max step %d)\n", name.c_str(), d.words, d.interior,
                    d.max_step);
        return d;
    }

    // Gives both backends the same starting state, so a script sets only what its case is about.
    // The draw area limits are inclusive and take in all of VRAM, and 128 per channel leaves texel
    // colours unchanged.
    static void neutral_state(const GrBackend &b)
    {
        b.set_draw_area(0, 0, 1023, 511);
        b.set_draw_offset(0, 0);
        b.set_mask_bits(0, 0);
        b.set_semi_transparency(0, 0);
        b.set_texture_window(0);
        b.set_color_modulation(128, 128, 128, 0);
        b.set_dither(0);
    }

    std::vector<uint16_t> gl_result_, sw_ref_;
};

// The low bits hold the page column in steps of 64 words, 512 / 64 = 8, and depth goes in from bit
// 7: 0 for 4-bit, 1 for 8-bit, 2 for 15-bit. So page_word(2) is 0x108. The row bit stays 0, which
// puts the page at the top of VRAM.
uint16_t page_word(int depth)
{
    return static_cast<uint16_t>((kPageX / 64) | depth << 7);
}

// Indexed by semi + 1, so that -1, meaning no blending, finds the first name.
const char *kModeNames[] = {"opaque", "average", "add", "subtract", "add-quarter"};

// ---- Rectangles and sprites: every blend mode under every mask flag ----

TEST_F(GlPrimCompareTest, RectanglesAndSpritesMatchUnderEveryBlendModeAndMaskFlag)
{
    const std::vector<uint16_t> before = scene_vram();
    for (int semi = -1; semi < 4; ++semi)
        for (int mask = 0; mask < 4; ++mask) {
            // Bit 0 of the counter is mask-set and bit 1 is mask-check, so the value 2 means
            // checking without setting.
            const int set = mask & 1, check = mask >> 1;
            const Script script = [&](const GrBackend &b) {
                // With blending off the mode is passed as 0, so the -1 of the loop never reaches a
                // backend.
                b.set_semi_transparency(semi >= 0, semi < 0 ? 0 : semi);
                b.set_mask_bits(set, check);
                // The two rectangles share columns 50 to 79 and rows 320 to 339. Neither colour
                // has bit 15, so with set and check both on it is the first rectangle's forced
                // mask bit that keeps the second one out of this area. The sprites below overlap
                // for the same purpose.
                b.draw_flat_rect(20, 300, 60, 40, 0x4A52);
                b.draw_flat_rect(50, 320, 60, 40, 0x1234); // over the first
                b.draw_textured_rect(140, 300, 64, 48, 8, 16, kClutX, kClutY, page_word(2));
                b.draw_textured_rect(170, 320, 64, 48, 40, 60, kClutX, kClutY, page_word(2));
            };
            const std::string name = std::string(kModeNames[semi + 1]) + " set " + std::to_string(set) + " check " +
                                     std::to_string(check);
            const Diff d = run(before, script, name);
            EXPECT_EQ(d.words, 0) << name;
        }
}

// Texels that carry bit 15 set the mask bit without mask-set; a draw that
// checks afterwards must see them (the stencil is rebuilt from alpha).
TEST_F(GlPrimCompareTest, MaskCheckingAfterUncheckedSpritesSeesTheirTexelBits)
{
    const std::vector<uint16_t> before = scene_vram();
    // The step of 2 picks opaque, add and add-quarter.
    for (int semi = -1; semi < 4; semi += 2) {
        const Script script = [&](const GrBackend &b) {
            b.set_semi_transparency(semi >= 0, semi < 0 ? 0 : semi);
            b.draw_textured_rect(400, 300, 64, 48, 8, 16, kClutX, kClutY, page_word(2));
            b.set_mask_bits(0, 1);
            // This rectangle surrounds the whole sprite, from column 380 to 479 against 400 to
            // 463. Words where the sprite left bit 15 must survive it, so a mask check that works
            // from older bits shows up as differing words.
            b.draw_flat_rect(380, 290, 100, 80, 0x7FFF);
            b.draw_textured_rect(420, 310, 64, 48, 100, 100, kClutX, kClutY, page_word(2));
        };
        const std::string name = std::string("checked after unchecked, ") + kModeNames[semi + 1];
        EXPECT_EQ(run(before, script, name).words, 0) << name;
    }
}

// ---- Sprites: depths with palettes, windows, mirroring, modulation ----

TEST_F(GlPrimCompareTest, SpritesMatchForEveryDepthWindowMirrorAndModulation)
{
    const std::vector<uint16_t> before = scene_vram();
    struct Case {
        const char *name;
        int depth;
        uint32_t window;
        int mirrored;
        int r, g, b, raw;
        int semi;
    } cases[] = {
        {"4-bit raw", 0, 0, 0, 128, 128, 128, 1, -1},
        {"4-bit modulated", 0, 0, 0, 200, 90, 37, 0, -1},
        {"8-bit raw", 1, 0, 0, 128, 128, 128, 1, -1},
        {"8-bit modulated average", 1, 0, 0, 255, 130, 64, 0, 0},
        {"15-bit modulated", 2, 0, 0, 77, 160, 255, 0, -1},
        {"15-bit window 16x16 at (32,48)", 2, 0x1E | 0x1E << 5 | 4 << 10 | 6 << 15, 0, 128, 128, 128, 1, -1},
        {"4-bit window 8x8", 0, 0x1F | 0x1F << 5 | 3 << 10 | 1 << 15, 0, 128, 128, 128, 0, 1},
        {"15-bit mirrored in u", 2, 0, 1, 128, 128, 128, 1, -1},
        {"8-bit mirrored in u and v modulated", 1, 0, 3, 180, 60, 140, 0, -1},
    };
    for (const Case &c : cases) {
        const Script script = [&](const GrBackend &b) {
            // The window word packs four 5-bit fields in units of 8 texels: mask u, mask v, offset
            // u, offset v. In the 16x16 case the mask 0x1E leaves only the lowest 16 texels of u
            // free, and offsets 4 and 6 move the window to 4 * 8 = 32 and 6 * 8 = 48.
            b.set_texture_window(c.window);
            b.set_color_modulation(c.r, c.g, c.b, c.raw);
            b.set_semi_transparency(c.semi >= 0, c.semi < 0 ? 0 : c.semi);
            if (c.mirrored) {
                // Bit 0 of mirrored swaps the ends of u and bit 1 those of v. The spans stay 50
                // texels over 50 pixels, so mirroring is tested without stretching.
                const int u0 = (c.mirrored & 1) ? 60 : 10, u1 = (c.mirrored & 1) ? 10 : 60;
                const int v0 = (c.mirrored & 2) ? 70 : 20, v1 = (c.mirrored & 2) ? 20 : 70;
                b.draw_textured_rect_scaled(300, 100, 50, 50, u0, v0, u1, v1, kClutX, kClutY, page_word(c.depth));
            } else {
                b.draw_textured_rect(300, 100, 90, 70, 5, 9, kClutX, kClutY, page_word(c.depth));
                // Rows v = 230 to 269 pass the page's last row, so the final 14 rows sample v = 0
                // to 13 again. Columns end at u = 239 and stay inside the page.
                b.draw_textured_rect(330, 140, 40, 40, 200, 230, kClutX, kClutY, page_word(c.depth)); // wraps
            }
        };
        const Diff d = run(before, script, c.name);
        EXPECT_EQ(d.words, 0) << c.name;
    }
}

// Pages and palettes running past column 1023 wrap to column 0: texels
// and palette entries the GPU drew there just before are sampled drawn.
TEST_F(GlPrimCompareTest, PagesAndPalettesWrappingPastTheLastColumnSeeFreshDraws)
{
    const std::vector<uint16_t> before = scene_vram();
    // The sampled data lands inside the fill each time. At 15 bits, u = 64 on page 960 is column
    // 1024, hence 0. At 8 bits two texels share a word, so u = 130 is column 960 + 65 = 1025,
    // hence 1. A palette at 1008 has 16 entries before the edge, and the other 240 fall on columns
    // 0 to 239.
    struct Case {
        const char *name;
        int fill_x, fill_y, fill_w, fill_h;
        int u, depth, page_x, clut_x;
    } cases[] = {
        {"15-bit page 15 past column 1023", 0, 0, 64, 64, 64, 2, 960, kClutX},
        {"8-bit page 15 past column 1023", 0, 0, 64, 64, 130, 1, 960, kClutX},
        {"8-bit palette at column 1008", 0, kClutY, 240, 1, 0, 1, kPageX, 1008},
    };
    for (const Case &c : cases) {
        const uint16_t page = static_cast<uint16_t>(c.page_x / 64 | c.depth << 7);
        const Script script = [&](const GrBackend &b) {
            // The fill belongs in the script and not in the starting image: only then is the
            // sampled area newer than the loaded VRAM.
            b.draw_flat_rect(c.fill_x, c.fill_y, c.fill_w, c.fill_h, 0x001F);
            b.draw_textured_rect(400, 300, 64, 48, c.u, 0, c.clut_x, kClutY, page);
        };
        EXPECT_EQ(run(before, script, c.name).words, 0) << c.name;
    }
}

// Stretched sprites (forward and mirrored, magnified and shrunk) pick the
// software rasterizer's texels too.
TEST_F(GlPrimCompareTest, StretchedSpritesMatch)
{
    const std::vector<uint16_t> before = scene_vram();
    struct Case {
        const char *name;
        int w, h, u0, v0, u1, v1;
    } cases[] = {
        {"magnified 2x", 100, 60, 10, 20, 60, 50},
        {"magnified 3x mirrored", 96, 48, 80, 60, 48, 44},
        {"shrunk by half", 40, 30, 0, 0, 80, 60},
        {"shrunk mirrored", 40, 30, 90, 70, 10, 10},
    };
    for (const Case &c : cases) {
        const Script script = [&](const GrBackend &b) {
            // Raw texels, so a differing word points to the choice of texel and not to the
            // rounding of modulation.
            b.set_color_modulation(128, 128, 128, 1);
            b.draw_textured_rect_scaled(300, 100, c.w, c.h, c.u0, c.v0, c.u1, c.v1, kClutX, kClutY, page_word(2));
        };
        EXPECT_EQ(run(before, script, c.name).words, 0) << c.name;
    }
}

// ---- Triangles ----

TEST_F(GlPrimCompareTest, GouraudTrianglesStayWithinOneStepWithExactInteriors)
{
    const std::vector<uint16_t> before = scene_vram();
    struct Case {
        const char *name;
        int semi;
        int xs[3], ys[3];
        uint32_t c24[3];
    } cases[] = {
        {"flat-shaded wide", -1, {10, 300, 120}, {10, 40, 200}, {0x204080, 0x204080, 0x204080}},
        {"gouraud opaque", -1, {400, 700, 500}, {20, 60, 250}, {0x0000FF, 0x00FF00, 0xFF0000}},
        {"gouraud additive", 1, {40, 260, 90}, {260, 300, 470}, {0x102030, 0x7F7F7F, 0xF0E0D0}},
        {"gouraud subtractive thin", 2, {600, 900, 610}, {300, 310, 330}, {0x808080, 0x404040, 0xFFFFFF}},
    };
    for (const Case &c : cases) {
        const Script script = [&](const GrBackend &b) {
            b.set_semi_transparency(c.semi >= 0, c.semi < 0 ? 0 : c.semi);
            // Keeps the top five bits of each 8-bit channel, red lowest. 0x204080 has red 0x80,
            // green 0x40 and blue 0x20, which become 16, 8 and 4, giving 0x1110.
            auto c15 = [](uint32_t c) {
                return static_cast<int>(((c >> 3) & 31) | ((c >> 11) & 31) << 5 | ((c >> 19) & 31) << 10);
            };
            // The same three vertex colours at 8 bits per channel, in the same order as the 15-bit
            // arguments below. The object has to stay alive across the draw call.
            const GpuPrimColourScope colours(3, c.c24[0], c.c24[1], c.c24[2]);
            b.draw_gouraud_triangle(c.xs[0], c.ys[0], c15(c.c24[0]), c.xs[1], c.ys[1], c15(c.c24[1]), c.xs[2],
                                    c.ys[2], c15(c.c24[2]));
        };
        const Diff d = run(before, script, c.name);
        // The limit covers edge pixels too. A pixel drawn on one side only also fails here, unless
        // its colour happens to lie within one step of the background.
        EXPECT_LE(d.max_step, 1) << c.name;
        EXPECT_EQ(d.interior, 0) << c.name;
        EXPECT_EQ(d.mask_bits, 0) << c.name;
    }
}

TEST_F(GlPrimCompareTest, TexturedTrianglesStayWithinOneStepWithExactInteriors)
{
    const std::vector<uint16_t> before = scene_vram();
    // Each triangle maps one texel to one pixel: in the shaded case u is x - 600 and v is y - 50
    // at all three corners. The mirrored case has u growing by 100 while x falls by 100.
    struct Case {
        const char *name;
        int depth;
        int shaded;
        int xs[3], ys[3], us[3], vs[3];
    } cases[] = {
        {"15-bit one to one", 2, 0, {100, 200, 100}, {100, 100, 180}, {0, 100, 0}, {0, 0, 80}},
        {"8-bit mirrored", 1, 0, {400, 300, 400}, {100, 100, 180}, {10, 110, 10}, {20, 20, 100}},
        {"4-bit shaded", 0, 1, {600, 700, 650}, {50, 60, 150}, {0, 100, 50}, {0, 10, 100}},
    };
    for (const Case &c : cases) {
        const Script script = [&](const GrBackend &b) {
            b.set_color_modulation(100, 150, 200, 0);
            if (c.shaded)
                b.draw_shaded_textured_triangle(c.xs[0], c.ys[0], c.us[0], c.vs[0], 0x808080, c.xs[1], c.ys[1],
                                                c.us[1], c.vs[1], 0x40C0FF, c.xs[2], c.ys[2], c.us[2], c.vs[2],
                                                0xFF2010, kClutX, kClutY, page_word(c.depth), 0);
            else
                b.draw_textured_triangle(c.xs[0], c.ys[0], c.us[0], c.vs[0], c.xs[1], c.ys[1], c.us[1], c.vs[1],
                                         c.xs[2], c.ys[2], c.us[2], c.vs[2], kClutX, kClutY, page_word(c.depth));
        };
        const Diff d = run(before, script, c.name);
        EXPECT_LE(d.max_step, 1) << c.name;
        EXPECT_EQ(d.interior, 0) << c.name;
    }
}

// ---- Lines ----

TEST_F(GlPrimCompareTest, LinesMatchByEndpointsAndPixelCount)
{
    // An empty VRAM makes every non-zero word a drawn pixel, which the counting below relies on;
    // the line colours are non-zero for that reason.
    const std::vector<uint16_t> before(1024 * 512, 0);
    struct Case {
        const char *name;
        int x0, y0, x1, y1;
        int shaded;
    } cases[] = {
        {"horizontal", 10, 5, 20, 5, 0},     {"vertical up", 30, 60, 30, 10, 0},
        {"x-major down-left", 300, 20, 100, 90, 1}, {"y-major", 400, 10, 430, 200, 1},
        {"single point", 500, 300, 500, 300, 0},  {"diagonal", 600, 100, 700, 200, 1},
    };
    for (const Case &c : cases) {
        const Script script = [&](const GrBackend &b) {
            if (c.shaded)
                b.draw_shaded_line(c.x0, c.y0, 0x001F, c.x1, c.y1, 0x7C00);
            else
                b.draw_line(c.x0, c.y0, c.x1, c.y1, 0x03E0);
        };
        // The Diff is ignored on purpose, since the backends may step to different pixels along a
        // slope.
        run(before, script, c.name);
        auto count = [](const std::vector<uint16_t> &v) {
            return std::count_if(v.begin(), v.end(), [](uint16_t w) { return w != 0; });
        };
        // Equal counts catch gaps and doubled steps between the ends. The single point case must
        // still set one word, although its length is zero.
        EXPECT_EQ(count(gl_result_), count(sw_ref_)) << c.name;
        EXPECT_NE(gl_result_[c.y0 * kW + c.x0], 0) << c.name;
        EXPECT_NE(gl_result_[c.y1 * kW + c.x1], 0) << c.name;
    }
}

// ---- Dithering ----

// With dithering on (the setting and GP0 E1), Gouraud-shaded and modulated
// textured triangles dither by native pixel exactly as the software
// rasterizer does; sprites never dither.
TEST_F(GlPrimCompareTest, DitheredTrianglesMatchTheSoftwareRasterizer)
{
    gl_renderer_set_dithering(1);
    sw_set_dithering(1);
    const std::vector<uint16_t> before = scene_vram();
    const Script script = [&](const GrBackend &b) {
        // neutral_state has just turned this off, so it has to be set inside the script; the two
        // settings above are not enough.
        b.set_dither(1);
        {
            // The inner block ends the colour scope before the textured triangles are drawn.
            const GpuPrimColourScope colours(3, 0x0000FF, 0x10F080, 0xFF0033);
            b.draw_gouraud_triangle(400, 20, 0x001F, 700, 60, 0x43C2, 500, 250, 0x001F);
        }
        b.set_color_modulation(100, 150, 200, 0);
        b.draw_textured_triangle(100, 100, 0, 0, 200, 100, 100, 0, 100, 180, 0, 80, kClutX, kClutY, page_word(1));
        b.draw_shaded_textured_triangle(600, 300, 0, 0, 0x808080, 700, 310, 100, 10, 0x40C0FF, 650, 400, 50, 100,
                                        0xFF2010, kClutX, kClutY, page_word(0), 0);
        // Drawn while dithering is on, so it differs if just one side dithers sprites.
        b.draw_textured_rect(300, 300, 64, 48, 8, 16, kClutX, kClutY, page_word(2));
    };
    // Stricter than the undithered triangle tests: edge pixels have to match exactly as well.
    EXPECT_EQ(run(before, script, "dithered triangles").words, 0);
}

// Dual rasterisation draws every primitive into the CPU copy too; with
// dithering on, the copy dithers as the GPU does.
TEST_F(GlPrimCompareTest, DualRasterisationCopyDithersLikeTheGpu)
{
    gl_renderer_set_dithering(1);
    sw_set_dithering(1);
    load_vram(scene_vram());
    gl_renderer_set_cpu_auth_dual(1);
    // Only GL_BACKEND is called here, without run: the second picture is the fixture's own vram_,
    // which the dual mode has to keep up to date.
    GL_BACKEND.set_dither(1);
    {
        const GpuPrimColourScope colours(3, 0x0000FF, 0x10F080, 0xFF0033);
        GL_BACKEND.draw_gouraud_triangle(400, 20, 0x001F, 700, 60, 0x43C2, 500, 250, 0x001F);
    }
    const std::vector<uint16_t> gpu = gpu_words();
    gl_renderer_set_cpu_auth_dual(0);
    int differing = 0;
    // The whole image is compared, so stray writes outside the triangle count too, and so does a
    // triangle that reached the GPU but not the copy.
    for (size_t i = 0; i < gpu.size(); ++i)
        differing += gpu[i] != vram_[i];
    EXPECT_EQ(differing, 0);
}

// ---- Scale 4 ----

// At internal scale 4 every VRAM pixel's top-left internal pixel samples
// the same point as at 1x, so the packed words still equal the software
// rasterizer's 1x picture.
class GlPrimCompareScale4Test : public GlPrimCompareTest {
protected:
    // The rest of the fixture is inherited, so run still compares 1024 by 512 words against a
    // software picture drawn at 1x.
    int scale() const override { return 4; }
};

TEST_F(GlPrimCompareScale4Test, PackedWordsEqualTheSoftwarePicture)
{
    const std::vector<uint16_t> before = scene_vram();
    const Script script = [&](const GrBackend &b) {
        b.set_semi_transparency(1, 0);
        b.set_mask_bits(1, 0);
        b.draw_textured_rect(140, 300, 64, 48, 8, 16, kClutX, kClutY, page_word(2));
        // The sprite above was drawn with mask-set, so each word it wrote carries bit 15. The
        // rectangle overlaps it in columns 150 to 203 and may show there only through transparent
        // texels whose background has no mask bit.
        b.set_mask_bits(0, 1);
        b.draw_flat_rect(150, 310, 60, 40, 0x1234);
        b.set_semi_transparency(0, 0);
        b.set_color_modulation(100, 150, 200, 0);
        b.draw_textured_triangle(400, 100, 10, 110, 300, 100, 110, 110, 400, 180, 10, 190, kClutX, kClutY,
                                 page_word(1));
        // Declared after the textured triangle, so these colours are in force for the last draw
        // alone.
        const GpuPrimColourScope colours(3, 0x0000FF, 0x00FF00, 0xFF0000);
        b.draw_gouraud_triangle(600, 20, 0x001F, 900, 60, 0x03E0, 700, 250, 0x7C00);
    };
    const Diff d = run(before, script, "scale 4 mixed scene");
    EXPECT_EQ(d.words, 0);
}

} // namespace
