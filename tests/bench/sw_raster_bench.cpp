// Software rasterizer throughput in drawn pixels per second: flat,
// Gouraud, textured (4-bit CLUT and 15-bit) and shaded-textured triangles,
// sprites, and semi-transparent variants, at native resolution and at
// internal scale 2.
#include "gpu/gpu_state.h"
#include "gpu/gr_backend.h"
#include "gpu/sw/sw_raster.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

// A triangle strip of 32 x 32 quads over a 256 x 240 area: about 61,440
// covered pixels per round.
constexpr int kQuadsX = 8, kQuadsY = 8, kQuad = 32, kOriginX = 32, kOriginY = 0;
constexpr int64_t kPixelsPerRound = int64_t(kQuadsX) * kQuad * kQuadsY * kQuad;

// A 4-bit page at X 640 with its CLUT at (0, 480), a 15-bit page at X 768.
constexpr uint16_t kPage4 = 10, kPage15 = (2 << 7) | 12;
constexpr uint16_t kClutX = 0, kClutY = 480;

std::vector<uint16_t> &image()
{
    static std::vector<uint16_t> pixels(GPU_VRAM_PIXELS);
    return pixels;
}

void setup(int scale, int semi)
{
    std::mt19937 rng(7);
    for (uint16_t &p : image())
        p = static_cast<uint16_t>(rng() | 1);
    SW_BACKEND.init(image().data());
    SW_BACKEND.set_scale(scale);
    SW_BACKEND.set_semi_transparency(semi, 0);
    SW_BACKEND.set_color_modulation(100, 140, 180, 0);
}

void finish(benchmark::State &state)
{
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kPixelsPerRound);
    state.counters["pixels/s"] = benchmark::Counter(static_cast<double>(state.iterations() * kPixelsPerRound),
                                                    benchmark::Counter::kIsRate);
    SW_BACKEND.set_scale(1);
}

template <class Quad>
void each_quad(Quad &&quad)
{
    for (int j = 0; j < kQuadsY; ++j)
        for (int i = 0; i < kQuadsX; ++i)
            quad(kOriginX + i * kQuad, kOriginY + j * kQuad);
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
    setup(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state)
        each_quad(flat);
    benchmark::DoNotOptimize(image().data());
    finish(state);
}
BENCHMARK(SwFlatTriangle)->ArgNames({"scale", "semi"})->Args({1, 0})->Args({1, 1})->Args({2, 0});

void SwGouraudTriangle(benchmark::State &state)
{
    setup(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state)
        each_quad(gouraud);
    benchmark::DoNotOptimize(image().data());
    finish(state);
}
BENCHMARK(SwGouraudTriangle)->ArgNames({"scale", "semi"})->Args({1, 0})->Args({1, 1})->Args({2, 0});

void SwTexturedTriangle4Bit(benchmark::State &state)
{
    setup(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state)
        each_quad([](int x, int y) { textured(x, y, kPage4); });
    benchmark::DoNotOptimize(image().data());
    finish(state);
}
BENCHMARK(SwTexturedTriangle4Bit)->ArgNames({"scale", "semi"})->Args({1, 0})->Args({1, 1})->Args({2, 0});

void SwTexturedTriangle15Bit(benchmark::State &state)
{
    setup(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state)
        each_quad([](int x, int y) { textured(x, y, kPage15); });
    benchmark::DoNotOptimize(image().data());
    finish(state);
}
BENCHMARK(SwTexturedTriangle15Bit)->ArgNames({"scale", "semi"})->Args({1, 0});

void SwTexturedTriangleFiltered(benchmark::State &state)
{
    setup(1, 0);
    SW_BACKEND.set_texture_filter(1);
    for (auto _ : state)
        each_quad([](int x, int y) { textured(x, y, kPage4); });
    benchmark::DoNotOptimize(image().data());
    SW_BACKEND.set_texture_filter(0);
    finish(state);
}
BENCHMARK(SwTexturedTriangleFiltered);

void SwShadedTexturedTriangle(benchmark::State &state)
{
    setup(static_cast<int>(state.range(0)), 0);
    for (auto _ : state)
        each_quad(shaded_textured);
    benchmark::DoNotOptimize(image().data());
    finish(state);
}
BENCHMARK(SwShadedTexturedTriangle)->ArgNames({"scale"})->Arg(1)->Arg(2);

void SwSprite4Bit(benchmark::State &state)
{
    setup(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state)
        each_quad([](int x, int y) { sprite(x, y, kPage4); });
    benchmark::DoNotOptimize(image().data());
    finish(state);
}
BENCHMARK(SwSprite4Bit)->ArgNames({"scale", "semi"})->Args({1, 0})->Args({1, 1})->Args({2, 0});

void SwSprite15Bit(benchmark::State &state)
{
    setup(1, 0);
    for (auto _ : state)
        each_quad([](int x, int y) { sprite(x, y, kPage15); });
    benchmark::DoNotOptimize(image().data());
    finish(state);
}
BENCHMARK(SwSprite15Bit);

void SwFlatRect(benchmark::State &state)
{
    setup(1, static_cast<int>(state.range(0)));
    for (auto _ : state)
        each_quad([](int x, int y) { SW_BACKEND.draw_flat_rect(x, y, kQuad, kQuad, 0x2345); });
    benchmark::DoNotOptimize(image().data());
    finish(state);
}
BENCHMARK(SwFlatRect)->ArgNames({"semi"})->Arg(0)->Arg(1);

} // namespace
