// Software rasterizer throughput in drawn pixels per second: flat,
// Gouraud, textured (4-bit and 8-bit CLUT, 15-bit) and shaded-textured
// triangles, sprites, and semi-transparent variants, at native resolution
// and at internal scale 2.
//
// Pixels are counted at the scale drawn: at scale 2 each VRAM pixel is four
// pixels of the internal-resolution surface (the 1x VRAM is written as well
// and not counted). Before the timed rounds one round is drawn from the
// set-up VRAM and the drawing halves of both surfaces must hash to the
// picture that round drew when the case was written. Every draw sets the
// mask bit, so after the timed rounds the pixels marked in both surfaces
// must be exactly the area the strip covers (drawn_pixels.h). Otherwise the
// benchmark stops with an error.
#include "bench_runner.h"
#include "drawn_pixels.h"

#include "gpu/gpu_state.h"
#include "gpu/gr_backend.h"
#include "gpu/sw/sw_raster.h"

#include <benchmark/benchmark.h>

#include <cinttypes>
#include <cstdio>
#include <initializer_list>
#include <random>
#include <vector>

namespace {

// A triangle strip of 32 x 32 quads over a 256 x 256 area: 65,536 covered
// VRAM pixels per round.
constexpr int kQuadsX = 8, kQuadsY = 8, kQuad = 32, kOriginX = 32, kOriginY = 0;
constexpr int64_t kPixelsPerRound = int64_t(kQuadsX) * kQuad * kQuadsY * kQuad;

// A 4-bit page at X 640 with its CLUT at (0, 480), an 8-bit page at X 704
// with its 256-entry CLUT there too, a 15-bit page at X 768.
constexpr uint16_t kPage4 = 10, kPage8 = (1 << 7) | 11, kPage15 = (2 << 7) | 12;
constexpr uint16_t kClutX = 0, kClutY = 480;

std::vector<uint16_t> &image()
{
    static std::vector<uint16_t> pixels(GPU_VRAM_PIXELS);
    return pixels;
}

// Random VRAM (no transparent texel or CLUT entry) with the mask bit clear
// in the drawing half (drawn_pixels.h); every draw sets it.
void setup(int scale, int semi, int filter)
{
    std::mt19937 rng(7);
    for (uint16_t &p : image())
        p = static_cast<uint16_t>(rng() | 1);
    drawn_clear_marks(image().data());
    SW_BACKEND.init(image().data());
    SW_BACKEND.set_scale(scale);
    SW_BACKEND.set_semi_transparency(semi, 0);
    SW_BACKEND.set_color_modulation(100, 140, 180, 0);
    SW_BACKEND.set_mask_bits(1, 0);
    SW_BACKEND.set_texture_filter(filter);
}

// Checks what the rounds drew and reports the pixels drawn at the scale
// drawn.
void report(benchmark::State &state)
{
    if (!drawn_check_software(state, image().data(), kPixelsPerRound))
        return;
    const int scale = SW_BACKEND.scale();
    const int64_t pixels = kPixelsPerRound * scale * scale;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * pixels);
    state.counters["pixels/s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * pixels), benchmark::Counter::kIsRate);
}

// Back to scale 1 without mask bits or a filter.
void restore()
{
    SW_BACKEND.set_scale(1);
    SW_BACKEND.set_mask_bits(0, 0);
    SW_BACKEND.set_texture_filter(0);
}

// What one round draws from the set-up VRAM at a scale and
// semi-transparency: the hash of drawn_software_picture.
struct Picture {
    int scale, semi;
    uint64_t hash;
};
using Pictures = std::initializer_list<Picture>;

template <class Quad>
void round(Quad &&quad)
{
    for (int j = 0; j < kQuadsY; ++j)
        for (int i = 0; i < kQuadsX; ++i)
            quad(kOriginX + i * kQuad, kOriginY + j * kQuad);
}

// Whether one round drew the case's picture; stops the benchmark otherwise.
bool expect_picture(benchmark::State &state, int scale, int semi, Pictures pictures)
{
    const uint64_t drawn = drawn_software_picture(image().data());
    for (const Picture &p : pictures)
        if (p.scale == scale && p.semi == semi && bench::expected(p.hash) == drawn)
            return true;
    char text[96];
    std::snprintf(text, sizeof text, "one round drew picture 0x%016" PRIx64 ", not the case's", drawn);
    state.SkipWithError(text);
    return false;
}

// The picture check, then the timed rounds of one case.
template <class Quad>
void run(benchmark::State &state, int scale, int semi, Quad &&quad, Pictures pictures, int filter = 0)
{
    setup(scale, semi, filter);
    round(quad);
    if (expect_picture(state, scale, semi, pictures)) {
        setup(scale, semi, filter);
        for (auto _ : state)
            round(quad);
        benchmark::DoNotOptimize(image().data());
        report(state);
    }
    restore();
}

// Scale and semi-transparency from the arguments {scale, semi}.
template <class Quad>
void run_args(benchmark::State &state, Quad &&quad, Pictures pictures)
{
    run(state, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), quad, pictures);
}

void flat(int x, int y)
{
    SW_BACKEND.draw_flat_triangle(x, y, x + kQuad, y, x, y + kQuad, 0x1234);
    SW_BACKEND.draw_flat_triangle(x + kQuad, y, x + kQuad, y + kQuad, x, y + kQuad, 0x4321);
}

void gouraud(int x, int y)
{
    SW_BACKEND.draw_gouraud_triangle(x, y, 0x001F, x + kQuad, y, 0x03E0, x, y + kQuad, 0x7C00);
    SW_BACKEND.draw_gouraud_triangle(x + kQuad, y, 0x03E0, x + kQuad, y + kQuad, 0x7FFF, x, y + kQuad, 0x7C00);
}

void textured(int x, int y, uint16_t page)
{
    SW_BACKEND.draw_textured_triangle(x, y, 0, 0, x + kQuad, y, 63, 0, x, y + kQuad, 0, 63, kClutX, kClutY, page);
    SW_BACKEND.draw_textured_triangle(x + kQuad, y, 63, 0, x + kQuad, y + kQuad, 63, 63, x, y + kQuad, 0, 63, kClutX,
                                      kClutY, page);
}

void shaded_textured(int x, int y)
{
    SW_BACKEND.draw_shaded_textured_triangle(x, y, 0, 0, 0x204080, x + kQuad, y, 63, 0, 0x808080, x, y + kQuad, 0, 63,
                                             0xFF8040, kClutX, kClutY, kPage4, 0);
    SW_BACKEND.draw_shaded_textured_triangle(x + kQuad, y, 63, 0, 0x808080, x + kQuad, y + kQuad, 63, 63, 0x404040,
                                             x, y + kQuad, 0, 63, 0xFF8040, kClutX, kClutY, kPage4, 0);
}

void sprite(int x, int y, uint16_t page)
{
    SW_BACKEND.draw_textured_rect(x, y, kQuad, kQuad, 16, 16, kClutX, kClutY, page);
}

void SwFlatTriangle(benchmark::State &state)
{
    run_args(state, flat,
             {{1, 0, 0x05b7eb7a8b0777ebull}, {1, 1, 0x1e246d498e4b5b78ull}, {2, 0, 0x28eea5f800c937ebull}});
}
BENCHMARK(SwFlatTriangle)->ArgNames({"scale", "semi"})->Args({1, 0})->Args({1, 1})->Args({2, 0});

void SwGouraudTriangle(benchmark::State &state)
{
    run_args(state, gouraud,
             {{1, 0, 0x81b5cd452a80eaabull}, {1, 1, 0xb82ba4b820a314fbull}, {2, 0, 0x004aa2100da19d2bull}});
}
BENCHMARK(SwGouraudTriangle)->ArgNames({"scale", "semi"})->Args({1, 0})->Args({1, 1})->Args({2, 0});

void SwTexturedTriangle4Bit(benchmark::State &state)
{
    run_args(state, [](int x, int y) { textured(x, y, kPage4); },
             {{1, 0, 0x337575b016262dcbull}, {1, 1, 0x07ec850b7c381a4full}, {2, 0, 0x3843afad4bc7ea4bull}});
}
BENCHMARK(SwTexturedTriangle4Bit)->ArgNames({"scale", "semi"})->Args({1, 0})->Args({1, 1})->Args({2, 0});

void SwTexturedTriangle8Bit(benchmark::State &state)
{
    run_args(state, [](int x, int y) { textured(x, y, kPage8); },
             {{1, 0, 0x70ac88199be5368bull}, {1, 1, 0xd935113fa1b12e80ull}, {2, 0, 0xce8280c34e02ca0bull}});
}
BENCHMARK(SwTexturedTriangle8Bit)->ArgNames({"scale", "semi"})->Args({1, 0})->Args({1, 1})->Args({2, 0});

void SwTexturedTriangle15Bit(benchmark::State &state)
{
    run_args(state, [](int x, int y) { textured(x, y, kPage15); }, {{1, 0, 0xaedaedc73dc9c90bull}});
}
BENCHMARK(SwTexturedTriangle15Bit)->ArgNames({"scale", "semi"})->Args({1, 0});

void SwTexturedTriangleFiltered(benchmark::State &state)
{
    run(state, 1, 0, [](int x, int y) { textured(x, y, kPage4); }, {{1, 0, 0x33cc7677bba0c3ebull}}, 1);
}
BENCHMARK(SwTexturedTriangleFiltered);

void SwShadedTexturedTriangle(benchmark::State &state)
{
    run(state, static_cast<int>(state.range(0)), 0, shaded_textured,
        {{1, 0, 0x7f2b969fcaf18f0bull}, {2, 0, 0x6b88b2e7def32c8bull}});
}
BENCHMARK(SwShadedTexturedTriangle)->ArgNames({"scale"})->Arg(1)->Arg(2);

void SwSprite4Bit(benchmark::State &state)
{
    run_args(state, [](int x, int y) { sprite(x, y, kPage4); },
             {{1, 0, 0x3e9705754298c2cbull}, {1, 1, 0x5363ee43cc29f897ull}, {2, 0, 0x6596ec457fa6a2cbull}});
}
BENCHMARK(SwSprite4Bit)->ArgNames({"scale", "semi"})->Args({1, 0})->Args({1, 1})->Args({2, 0});

void SwSprite8Bit(benchmark::State &state)
{
    run(state, 1, 0, [](int x, int y) { sprite(x, y, kPage8); }, {{1, 0, 0x2f2b475665a66a6bull}});
}
BENCHMARK(SwSprite8Bit);

void SwSprite15Bit(benchmark::State &state)
{
    run(state, 1, 0, [](int x, int y) { sprite(x, y, kPage15); }, {{1, 0, 0x7e355a8bfd646dcbull}});
}
BENCHMARK(SwSprite15Bit);

void SwFlatRect(benchmark::State &state)
{
    run(state, 1, static_cast<int>(state.range(0)),
        [](int x, int y) { SW_BACKEND.draw_flat_rect(x, y, kQuad, kQuad, 0x2345); },
        {{1, 0, 0x313112194e9d124bull}, {1, 1, 0x2c83dbb8c28743c6ull}});
}
BENCHMARK(SwFlatRect)->ArgNames({"semi"})->Arg(0)->Arg(1);

} // namespace
