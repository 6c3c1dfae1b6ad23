// A straightforward MDEC model for the tests, written in natural orientation
// (coefficient row = vertical frequency, pixel row = y) straight from the
// decoder's rules, plus stream builders and the standard tables games use.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace mdec_ref {

using Block = std::array<int32_t, 64>; // [row * 8 + column]

// Zigzag position k -> natural index row * 8 + column, walking the
// anti-diagonals alternately upward and downward.
std::array<int, 64> zigzag();

// Run-length decoding and dequantisation into natural order, signed 11-bit
// coefficients (DC v x q0, AC (v x q x scale + 4) / 8 truncated toward
// zero); false when the stream has no block at `pos`. A block ends at an
// end code, a run past coefficient 63, once coefficient 63 is written, or
// with the data; scale 0 stores raw values (v x 2) in raster order.
bool dequantize(const std::vector<uint16_t> &in, size_t &pos, const uint8_t q[64], Block &c);

// The IDCT with the uploaded table M[f][x] (all 16 bits): pixel (y, x) is
// sum over v, u of C[v][u] M[v][y] M[u][x], divided by 2^32 rounding halves
// up, as a signed 9-bit value, clamped to -128..127.
Block idct(const Block &c, const std::array<int16_t, 64> &upload);

// The plain floating-point IDCT of dequantised coefficients (for sanity
// checks against the standard table): out = idct2(c) / 4 in this scaling.
double float_pixel(const Block &c, int y, int x);

// The three component bytes of a pixel from Y, Cb and Cr.
std::array<int, 3> rgb(int y, int cb, int cr);

// A 15-bit pixel of the three components.
uint16_t pixel15(const std::array<int, 3> &c, bool is_signed, bool bit15);

struct Tables {
    uint8_t qy[64];
    uint8_t qc[64];
    std::array<int16_t, 64> scale;
};

// Decodes a colour stream as the MDEC does: macroblocks of Cr, Cb, Y1-Y4.
std::vector<uint8_t> decode_colour(const std::vector<uint16_t> &in, const Tables &t, bool depth24, bool is_signed,
                                   bool bit15);

// Monochrome: each block's pixels in raster order, one byte each (0x80
// offset unless signed), or two per byte, low nibble first, at 4 bits
// (each rounded to the nearest sixteenth).
std::vector<uint8_t> decode_mono(const std::vector<uint16_t> &in, const Tables &t, bool four_bit, bool is_signed);

// A 15-bit colour output (decode_colour's rows) in the CPU port's order:
// each macroblock's four 8x8 blocks in turn, each row by row.
std::vector<uint8_t> in_block_order(const std::vector<uint8_t> &rows);

// ---- A hand-computed colour macroblock ----
// Tables under which a DC-only block of value d decodes to d / 2 in every
// pixel, and one AC step splits a block into halves: quantiser 16 with
// q0 = 2 for luma and chroma; scale row 0 all 0x7FF8, row 1 +0x7FF8 for
// columns 0-3 and -0x7FF8 for 4-7.
Tables halving_tables();

// Under halving_tables: Cr 100 on the left half of its block and 0 on the
// right, Cb -100 on the top half and 0 below, Y1-Y4 = -60, 0, 40, 100. With
// chroma placed at (x >> 1, y >> 1) each 8 x 8 quadrant is one colour:
// Y -60 Cb -100 Cr 100, Y 0 Cb -100 Cr 0, Y 40 Cb 0 Cr 100, Y 100 Cb 0 Cr 0.
std::vector<uint16_t> quadrant_macroblock();
// Its unsigned R, G, B per quadrant (top left, top right, bottom left,
// bottom right), worked out by hand from the conversion rule.
constexpr std::array<std::array<int, 3>, 4> kQuadrantRgb = {{{208, 31, 0}, {128, 162, 0}, {255, 97, 168}, {228, 228, 228}}};
// The 15-bit pixels of those colours: min(((u & 0xFC) + 4) >> 3, 31).
constexpr std::array<uint16_t, 4> kQuadrant15 = {26 | 4 << 5 | 0 << 10, 16 | 20 << 5 | 0 << 10,
                                                 31 | 12 << 5 | 21 << 10, 29 | 29 << 5 | 29 << 10};
// The quadrant (0-3) of pixel (x, y) of a macroblock.
inline int quadrant(int x, int y)
{
    return (y >> 3) * 2 + (x >> 3);
}

// ---- Stream building ----
// One block: DC with its quantiser scale, then (zigzag index, value) pairs
// in increasing order, then the end code.
void encode_block(std::vector<uint16_t> &out, int q_scale, int dc, const std::vector<std::pair<int, int>> &ac);

struct Lcg {
    uint32_t x;
    uint32_t next()
    {
        x = x * 1103515245u + 12345u;
        return x >> 8;
    }
    int range(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<uint32_t>(hi - lo + 1)); }
};

// A block of `n` random AC terms at increasing zigzag positions.
void random_block(std::vector<uint16_t> &out, Lcg &rng, int n);

// The quantisation tables and IDCT matrix games use.
Tables standard_tables();

// The words of the two table commands that upload `t`: both quantisation
// tables, then the scale table.
std::vector<uint32_t> table_commands(const Tables &t);

// One block per entry of `blocks`, each padded with 0xFE00 after its end
// code to a whole number of words, so that a block's data ends with a word.
std::vector<uint16_t> word_aligned(const std::vector<std::vector<uint16_t>> &blocks);

} // namespace mdec_ref
