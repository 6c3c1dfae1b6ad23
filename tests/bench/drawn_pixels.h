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

// FNV-1a of the drawing half of a surface of `width` pixels a row at
// `scale` surface pixels per VRAM pixel, continuing from `h`.
uint64_t drawn_picture_hash(const uint16_t *pixels, int width, int scale, uint64_t h);

// The drawing halves of the software rasterizer's surfaces (the 1x VRAM,
// then the internal-resolution one above scale 1) hashed together.
uint64_t drawn_software_picture(const uint16_t *vram);

// The software rasterizer's surfaces, its 1x VRAM and the internal-
// resolution one above scale 1, against `pixels` VRAM pixels drawn.
bool drawn_check_software(benchmark::State &state, const uint16_t *vram, int64_t pixels);
