// Fixture and reference helpers for the software rasterizer's tests: a
// freshly reset GPU behind the software table at scale 1, and plain
// per-pixel reference rules written independently of the rasterizer.
#pragma once

#include "gpu_test_support.h"

#include "gpu/sw/sw_internal.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace sw_test {

constexpr int kVramW = 1024, kVramH = 512;

class SwTest : public gpu_test::GpuTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Every rasterizer setting back to its default.
    static void reset_rasterizer();

    static void clear_vram();
    static void clear_box(int x0, int y0, int x1, int y1);

    // The internal-resolution picture of VRAM rectangle (x, y, w, h) as ARGB.
    static std::vector<uint32_t> hires(int x, int y, int w, int h);
};

// The span loops' two forms, the baseline (parameter 0) and AVX2 (1); an
// AVX2 test is skipped where the build or the CPU lacks it.
class SwPathTest : public SwTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override;
};

// The wide picture of a base as ARGB, read through the full dump; 0 x 0
// when the base has no surface.
struct WidePicture {
    int width = 0, height = 0;
    std::vector<uint32_t> argb;
    uint32_t at(int x, int y) const { return argb[static_cast<size_t>(y) * width + x]; }
};

WidePicture wide_picture(int base);

// ---- Reference rules ----

// Coverage of pixel (px, py) by a triangle, from edge functions: rows from
// the top vertex down to, not including, the bottom vertex; on or right of
// every edge that bounds the triangle on the left, strictly left of every
// edge that bounds it on the right. Horizontal edges are left to the rows.
bool ref_covered(const int xs[3], const int ys[3], int px, int py);

// The four semi-transparency formulas, per 5-bit channel of two pixels.
uint16_t ref_blend(uint16_t b, uint16_t f, int mode);

// A texel modulated by the 8-bit colour (r, g, b), 128 = unchanged:
// min(31, (texel * colour) >> 7) per channel, without dithering.
uint16_t ref_modulate(uint16_t texel, int r, int g, int b);

// Texel of page coordinates (u, v) read straight from `vram`, window
// applied: the console's addressing written out longhand.
uint16_t ref_texel(int u, int v, int texpage, int clut_x, int clut_y, uint32_t window);

// A 15-bit pixel as 32-bit ARGB, the top bits repeated into the low ones.
uint32_t ref_argb(uint16_t p);

// Fills n pixels with a seeded pseudo-random pattern.
void fill_random(uint16_t *pixels, size_t n, uint32_t seed);

// A uniform pick from [lo, hi].
inline int pick(std::mt19937 &rng, int lo, int hi)
{
    return std::uniform_int_distribution<int>(lo, hi)(rng);
}

// The texturing of a random textured draw: any depth on a page that never
// reaches X 192-319 (where the draws land), a palette anywhere, a texture
// window one time in three, semi-transparency, both mask bits, and whether
// the modulation is neutral.
struct RandomTexturing {
    int texpage, clut_x, clut_y;
    uint32_t window;
    int semi, mode, set_bit, check_bit;
    int neutral;
};

// Picks one and sets the draw state it names (all but the modulation).
RandomTexturing random_texturing(std::mt19937 &rng);

// What a textured write makes of pixel `old` from a texel and its colour
// (modulated or not): transparent texels and pixels the mask check keeps
// stay, only texels with bit 15 blend, bit 15 from mask-set or the texel.
uint16_t ref_textured_write(const RandomTexturing &r, uint16_t old, uint16_t texel, uint16_t colour);

} // namespace sw_test
