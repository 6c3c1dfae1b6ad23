// MDEC decode command: run-length decoding with dequantisation into
// transposed coefficient blocks, the IDCT, and the assembly of macroblocks
// (colour, 15- or 24-bit) or single blocks (monochrome, 4- or 8-bit) into
// the output buffer.
#include "mdec_internal.h"

#include "core/time/cycles.h"

#include <cstring>

// The JPEG zigzag order, transposed: blocks are held column-major.
const uint8_t mdec_zigzag_to_linear[64] = {
    0,  8,  1,  2,  9,  16, 24, 17, 10, 3,  4,  11, 18, 25, 32, 40, 33, 26, 19, 12, 5,  6,
    13, 20, 27, 34, 41, 48, 56, 49, 42, 35, 28, 21, 14, 7,  15, 22, 29, 36, 43, 50, 57, 58,
    51, 44, 37, 30, 23, 31, 38, 45, 52, 59, 60, 53, 46, 39, 47, 54, 61, 62, 55, 63,
};

namespace {

constexpr uint16_t kPadding = 0xFE00;
constexpr uint32_t kColourMacroblockBytes24 = 16 * 16 * 3;
constexpr uint32_t kColourMacroblockBytes15 = 16 * 16 * 2;

int32_t sign_extend10(uint16_t h)
{
    return static_cast<int32_t>(static_cast<uint32_t>(h & 0x3FFu) << 22) >> 22;
}

int32_t rounding(int32_t v)
{
    return v == 0 ? 0 : v < 0 ? 8 : -8;
}

int16_t clamp_coefficient(int32_t v)
{
    return static_cast<int16_t>(v < -0x4000 ? -0x4000 : v > 0x3FFF ? 0x3FFF : v);
}

int16_t dc_term(uint16_t h, uint8_t q0)
{
    const int32_t v = sign_extend10(h);
    return clamp_coefficient(q0 ? v * q0 * 16 + rounding(v) : v * 32);
}

// Quantiser scale 0 is the decoder's raw mode: each value is v x 2 (v x 32
// here) whatever the table says.
int16_t raw_term(uint16_t h)
{
    return clamp_coefficient(sign_extend10(h) * 32);
}

// Coefficient k in raster order, held transposed like the zigzag table.
uint8_t raster_to_column(uint32_t k)
{
    return static_cast<uint8_t>((k & 7u) << 3 | k >> 3);
}

int16_t ac_term(uint16_t h, uint32_t q)
{
    const int32_t v = sign_extend10(h);
    if (q == 0)
        return clamp_coefficient(v * 32);
    const int32_t product = v * static_cast<int32_t>(q);
    return clamp_coefficient((product & ~7) * 2 + rounding(v));
}

uint16_t param(uint32_t position)
{
    return static_cast<uint16_t>(g_mdec_buffers.param_buf[position]);
}

} // namespace

uint32_t mdec_skip_padding(uint32_t position, uint32_t end)
{
    while (position < end && param(position) == kPadding)
        ++position;
    return position;
}

namespace {

// ---- Output assembly ----
// Row y of a colour macroblock from blocks Cr, Cb, Y1..Y4 (rows of 8).
void emit_colour_rows(int16_t blocks[6][64], uint8_t *out)
{
    const bool depth24 = g_mdec.output_depth == MDEC_DEPTH_24;
    const uint8_t xor24 = g_mdec.output_signed ? 0x80 : 0x00;
    const uint16_t xor15 = g_mdec.output_signed ? 0x4210 : 0x0000;
    const uint16_t or15 = g_mdec.output_bit15 ? 0x8000 : 0x0000;
    for (uint32_t y = 0; y < 16; ++y) {
        for (uint32_t half = 0; half < 2; ++half) {
            const int16_t *luma = blocks[2 + (y >> 3) * 2 + half] + (y & 7u) * 8;
            const uint32_t c = (y >> 1) * 8 + half * 4;
            if (depth24)
                mdec_encode_row24_sse2(luma, blocks[1] + c, blocks[0] + c, xor24, out + y * 48 + half * 24);
            else
                mdec_encode_row15_sse2(luma, blocks[1] + c, blocks[0] + c, xor15, or15, out + y * 32 + half * 16);
        }
    }
}

// A pixel (-128..127) at 4 bits: rounded to the nearest sixteenth (at most
// 7), as a signed nibble or offset by 8.
uint8_t nibble(int16_t v, uint8_t xor_mask)
{
    const int32_t n = (v + 8 > 127 ? 127 : v + 8) >> 4;
    return static_cast<uint8_t>((n & 0xF) ^ (xor_mask >> 4));
}

// A monochrome block: one byte per pixel, or two pixels per byte (low
// nibble first) at depth 0.
void emit_mono_block(const int16_t block[64], uint8_t *out)
{
    const uint8_t xor_mask = g_mdec.output_signed ? 0x00 : 0x80;
    if (g_mdec.output_depth == MDEC_DEPTH_8) {
        for (uint32_t i = 0; i < 64; ++i)
            out[i] = static_cast<uint8_t>(block[i] ^ xor_mask);
        return;
    }
    for (uint32_t i = 0; i < 64; i += 2)
        out[i / 2] = static_cast<uint8_t>(nibble(block[i], xor_mask) | nibble(block[i + 1], xor_mask) << 4);
}

// Appends `bytes` of output through `emit`; when the buffer cannot grow the
// macroblock or block is dropped.
template <typename Emit> void append_output(uint32_t bytes, Emit emit)
{
    const uint64_t need = static_cast<uint64_t>(g_mdec.output_size) + bytes;
    if (need > 0xFFFFFFFFu || !mdec_ensure_output_capacity(static_cast<uint32_t>(need)))
        return;
    emit(g_mdec_buffers.out_buf + g_mdec.output_size);
    g_mdec.output_size = static_cast<uint32_t>(need);
}

void decode_colour(uint32_t &position, uint32_t end)
{
    alignas(16) int16_t blocks[6][64];
    const uint32_t bytes = g_mdec.output_depth == MDEC_DEPTH_24 ? kColourMacroblockBytes24 : kColourMacroblockBytes15;
    g_mdec.decode_stop_reason = MDEC_STOP_COMPLETE;
    while ((position = mdec_skip_padding(position, end)) < end) {
        for (uint32_t b = 0; b < 6; ++b) {
            const uint8_t *table = b < 2 ? g_mdec.quant_c : g_mdec.quant_y;
            if (!mdec_decode_rle_block(blocks[b], table, &position, end)) {
                g_mdec.decode_stop_reason = MDEC_STOP_CR + b;
                return;
            }
        }
        ++g_mdec.decode_macroblocks;
        append_output(bytes, [&blocks](uint8_t *out) { emit_colour_rows(blocks, out); });
    }
}

void decode_mono(uint32_t &position, uint32_t end)
{
    alignas(16) int16_t block[64];
    const uint32_t bytes = g_mdec.output_depth == MDEC_DEPTH_8 ? 64 : 32;
    g_mdec.decode_stop_reason = MDEC_STOP_COMPLETE;
    while ((position = mdec_skip_padding(position, end)) < end) {
        if (!mdec_decode_rle_block(block, g_mdec.quant_y, &position, end)) {
            g_mdec.decode_stop_reason = MDEC_STOP_MONO;
            return;
        }
        ++g_mdec.decode_macroblocks;
        append_output(bytes, [&block](uint8_t *out) { emit_mono_block(block, out); });
    }
}

} // namespace

int mdec_rle_dequantize(int16_t block[64], const uint8_t table[64], uint32_t *position, uint32_t end, int *ac)
{
    std::memset(block, 0, 64 * sizeof(int16_t));
    *ac = 0;
    const uint32_t p0 = mdec_skip_padding(*position, end);
    *position = p0;
    if (p0 >= end)
        return 0;
    ++g_mdec.decode_blocks;
    uint32_t p = p0;
    const uint16_t first = param(p++);
    const uint32_t q_scale = first >> 10;
    const bool raw = q_scale == 0;
    block[0] = raw ? raw_term(first) : dc_term(first, table[0]);
    // The block is complete once coefficient 63 is written: what follows
    // starts the next block (an end code there is skipped as padding).
    for (uint32_t k = 0; p < end && k < 63;) {
        const uint16_t h = param(p++);
        if (h == kPadding)
            break;
        k += (h >> 10) + 1u;
        if (k > 63)
            break;
        const int16_t v = raw ? raw_term(h) : ac_term(h, table[k] * q_scale);
        block[raw ? raster_to_column(k) : mdec_zigzag_to_linear[k]] = v;
        *ac |= v != 0;
    }
    *position = p;
    return 1;
}

int mdec_decode_rle_block(int16_t block[64], const uint8_t table[64], uint32_t *position, uint32_t end)
{
    int ac = 0;
    if (!mdec_rle_dequantize(block, table, position, end, &ac))
        return 0;
    if (ac)
        mdec_idct_block_sse2(block);
    else
        mdec_idct_block_dc_only(block);
    return 1;
}

void mdec_decode_macroblocks(void)
{
    ++g_mdec_stats.decode_count;
    g_mdec.output_size = g_mdec.output_pos = 0;
    g_mdec.decode_macroblocks = g_mdec.decode_blocks = g_mdec.decode_stop_reason = 0;
    g_mdec.decode_input_pos = 0;
    g_mdec.dma_in_words = g_mdec.dma_out_words = g_mdec.dma_read_underflows = 0;
    g_mdec.decode_input_end = g_mdec.input_count;
    uint32_t position = 0;
    if (g_mdec.output_depth == MDEC_DEPTH_24 || g_mdec.output_depth == MDEC_DEPTH_15) {
        decode_colour(position, g_mdec.input_count);
        g_mdec.last_color_decode_cycle = static_cast<int64_t>(psx_get_cycle_count());
    } else {
        decode_mono(position, g_mdec.input_count);
    }
    g_mdec.decode_input_pos = position;
}
