/*
 * Puts the global rasterizer state into a known condition around each test and computes, one pixel
 * at a time, what a draw ought to leave in VRAM. The fixture resets the state on the way in and
 * again on the way out, so settings left by one test don't reach the next. A textured expectation
 * chains the helpers: coverage first, then the texel fetch, modulation, and finally the write
 * rule, which applies the mask check and blending. The texel fetch reads the live `vram`, so
 * expectations must be computed before the draw under test changes it.
 */
#include "sw_test_support.h"

namespace sw_test {

void SwTest::SetUp()
{
    GpuTest::SetUp();
    reset_rasterizer();
}

void SwTest::TearDown()
{
    reset_rasterizer();
    GpuTest::TearDown();
}

void SwTest::reset_rasterizer()
{
    sw_set_faithful_authority(0);
    gr_set_scale(1);
    gr_set_texture_filter(0);
    gr_set_semi_transparency(0, 0);
    gr_set_mask_bits(0, 0);
    gr_set_dither(0);
    gr_set_texture_window(0);
    gr_set_color_modulation(128, 128, 128, 0);
    gr_set_draw_area(0, 0, 1023, 511);
    gr_wide_configure(0, 0);
    gr_wide_set_view(0, 0, 0, 0);
    sw_wide_set_sharing(1);
    // A draw consumes these flags, so a test that sets one without drawing would otherwise pass it
    // on to the next triangle.
    g_sw.tri.precise_valid = 0;
    g_sw.tri.perspective_valid = 0;
    g_sw.tri.uv_lim[0] = g_sw.tri.uv_lim[1] = 0;
    g_sw.tri.uv_lim[2] = g_sw.tri.uv_lim[3] = 255;
}

void SwPathTest::SetUp()
{
    SwTest::SetUp();
    // The flag must be read before the assignment below overwrites it. GTEST_SKIP returns from
    // SetUp, so a skipped test never turns AVX2 on.
    if (GetParam() && !g_sw.avx2)
        GTEST_SKIP() << "no AVX2 form on this build or CPU";
    g_sw.avx2 = GetParam();
}

INSTANTIATE_TEST_SUITE_P(Paths, SwPathTest, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int> &info) { return info.param ? "Avx2" : "Baseline"; });

void SwTest::clear_vram()
{
    std::fill(vram, vram + kVramW * kVramH, uint16_t(0));
}

// x1 and y1 are exclusive. Nothing is clipped, so the box must lie inside VRAM.
void SwTest::clear_box(int x0, int y0, int x1, int y1)
{
    for (int y = y0; y < y1; ++y)
        std::fill(vram + y * kVramW + x0, vram + y * kVramW + x1, uint16_t(0));
}

std::vector<uint32_t> SwTest::hires(int x, int y, int w, int h)
{
    const int s = gr_scale();
    // Scale applies to both axes: 16 x 16 at scale 2 gives 32 x 32 pixels with a pitch of 128
    // bytes.
    std::vector<uint32_t> out(static_cast<size_t>(w) * s * h * s);
    gr_render_display_hires(out.data(), w * s * 4, x, y, w, h);
    return out;
}

WidePicture wide_picture(int base)
{
    WidePicture p;
    // Room for 4096 x 2048 pixels. The vector keeps this size even when the dump fails, so check
    // width and height rather than argb.empty().
    p.argb.assign(static_cast<size_t>(1024) * 4 * 512 * 4, 0);
    if (gr_wide_dump_full(p.argb.data(), static_cast<int>(p.argb.size()), &p.width, &p.height, base) <= 0)
        p.width = p.height = 0;
    return p;
}

bool ref_covered(const int xs[3], const int ys[3], int px, int py)
{
    const int64_t area = int64_t(xs[1] - xs[0]) * (ys[2] - ys[0]) - int64_t(xs[2] - xs[0]) * (ys[1] - ys[0]);
    if (area == 0)
        return false;
    const int y_min = std::min({ys[0], ys[1], ys[2]}), y_max = std::max({ys[0], ys[1], ys[2]});
    if (py < y_min || py >= y_max)
        return false;
    // Multiplying by the winding sign makes the inside positive for either vertex order.
    const int64_t sigma = area > 0 ? 1 : -1;
    for (int i = 0; i < 3; ++i) {
        const int ax = xs[i], ay = ys[i], bx = xs[(i + 1) % 3], by = ys[(i + 1) % 3];
        if (ay == by)
            continue;
        const int64_t e = sigma * (int64_t(bx - ax) * (py - ay) - int64_t(by - ay) * (px - ax));
        const bool left_edge = sigma * -(by - ay) > 0; // the inside lies towards +x
        // For (0,0) (4,0) (0,4), pixel (0,0) has e = 0 on the left edge and is kept, while (4,0)
        // has e = 0 on the diagonal and is rejected. This is why triangles sharing an edge don't
        // both claim its pixels.
        if (left_edge ? e < 0 : e <= 0)
            return false;
    }
    return true;
}

namespace {

// Per 5-bit channel: the four semi-transparency formulas.
int ref_blend_channel(int b, int f, int mode)
{
    // With b = 16 and f = 8, modes 0 to 3 give 12, 24, 8 and 18.
    switch (mode) {
    case 0:
        return (b + f) >> 1;
    case 1:
        return std::min(b + f, 31);
    case 2:
        return std::max(b - f, 0);
    default:
        return std::min(b + (f >> 2), 31);
    }
}

} // namespace

// Bit 15 of both inputs is dropped; the caller adds it back.
uint16_t ref_blend(uint16_t b, uint16_t f, int mode)
{
    int out = 0;
    for (int shift = 0; shift <= 10; shift += 5)
        out |= ref_blend_channel((b >> shift) & 31, (f >> shift) & 31, mode) << shift;
    return static_cast<uint16_t>(out);
}

uint16_t ref_modulate(uint16_t texel, int r, int g, int b)
{
    const int f[3] = {r, g, b};
    int out = 0;
    // Colours above 128 brighten and can saturate: texel 24 with colour 248 gives 46, clamped to
    // 31.
    for (int c = 0; c < 3; ++c)
        out |= std::min((((texel >> (5 * c)) & 31) * f[c]) >> 7, 31) << (5 * c);
    return static_cast<uint16_t>(out);
}

uint16_t ref_texel(int u, int v, int texpage, int clut_x, int clut_y, uint32_t window)
{
    const int mx = window & 31, my = (window >> 5) & 31, ox = (window >> 10) & 31, oy = (window >> 15) & 31;
    u &= 255;
    v &= 255;
    // Mask and offset count in units of 8 texels. With mx = 1 and ox = 1, u = 20 becomes 28.
    u = (u & ~(mx * 8)) | ((ox & mx) * 8);
    v = (v & ~(my * 8)) | ((oy & my) * 8);
    const int page_x = (texpage & 15) * 64, page_y = (texpage & 16) ? 256 : 0;
    const int depth = (texpage >> 7) & 3;
    const int row = (page_y + v) % 512;
    if (depth >= 2)
        return vram[row * kVramW + (page_x + u) % kVramW];
    int index;
    if (depth == 1) {
        const uint16_t word = vram[row * kVramW + (page_x + u / 2) % kVramW];
        index = (u % 2) ? word >> 8 : word & 0xFF;
    } else {
        const uint16_t word = vram[row * kVramW + (page_x + u / 4) % kVramW];
        // Four texels share a word, lowest bits first: u = 6 reads bits 8-11 of the page's second
        // word.
        index = (word >> (4 * (u % 4))) & 0xF;
    }
    return vram[(clut_y % 512) * kVramW + (clut_x + index) % kVramW];
}

uint32_t ref_argb(uint16_t p)
{
    auto expand = [](int c) { return static_cast<uint32_t>((c << 3) | (c >> 2)); }; // top bits repeated
    return 0xFF000000u | expand(p & 31) << 16 | expand((p >> 5) & 31) << 8 | expand((p >> 10) & 31);
}

void fill_random(uint16_t *pixels, size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    for (size_t i = 0; i < n; ++i)
        pixels[i] = static_cast<uint16_t>(rng());
}

RandomTexturing random_texturing(std::mt19937 &rng)
{
    RandomTexturing r;
    const int depth = pick(rng, 0, 2);
    // Page 15 starts at X 960, so a 15-bit row wraps round to X 191 at most, still short of the
    // draw columns.
    r.texpage = pick(rng, 5, 15) | pick(rng, 0, 1) << 4 | depth << 7;
    r.clut_x = pick(rng, 0, 1023);
    r.clut_y = pick(rng, 0, 511);
    r.window = pick(rng, 0, 2) ? 0 : static_cast<uint32_t>(pick(rng, 0, (1 << 20) - 1));
    r.semi = pick(rng, 0, 1);
    r.mode = pick(rng, 0, 3);
    r.set_bit = pick(rng, 0, 1);
    r.check_bit = pick(rng, 0, 1);
    r.neutral = pick(rng, 0, 1);
    gr_set_texture_window(r.window);
    gr_set_semi_transparency(r.semi, r.mode);
    gr_set_mask_bits(r.set_bit, r.check_bit);
    return r;
}

uint16_t ref_textured_write(const RandomTexturing &r, uint16_t old, uint16_t texel, uint16_t colour)
{
    // Only an all-zero texel is transparent; 0x8000 is black and gets written.
    if (texel == 0 || (r.check_bit && (old & 0x8000u)))
        return old;
    if (r.semi && (texel & 0x8000u))
        colour = ref_blend(old, colour, r.mode);
    return static_cast<uint16_t>(colour | (r.set_bit ? 0x8000u : 0u) | (texel & 0x8000u));
}

} // namespace sw_test
