// The drawing benchmarks' check of what they drew: their draws set the mask
// bit, which is cleared beforehand in the drawing half of VRAM (X below
// 512, Y below 480, away from their textures and CLUTs), so that afterwards
// the pixels drawn can be counted in every surface that was drawn into.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

// Clears the mask bit in the drawing half of a 1x VRAM image.
void drawn_clear_marks(uint16_t *vram);

// Pixels with the mask bit in the drawing half of a surface of `width`
// pixels a row at `scale` surface pixels per VRAM pixel.
int64_t drawn_count_marks(const uint16_t *pixels, int width, int scale);

// Stops the benchmark with an error unless a surface has `expected` pixels
// marked; whether it may report.
bool drawn_expect(benchmark::State &state, const char *surface, int64_t marked, int64_t expected);

// The software rasterizer's surfaces, its 1x VRAM and the internal-
// resolution one above scale 1, against `pixels` VRAM pixels drawn.
bool drawn_check_software(benchmark::State &state, const uint16_t *vram, int64_t pixels);
