// MDEC decode command: run-length decoding with dequantisation into
// transposed coefficient blocks, the IDCT, and the output of colour
// macroblocks (15- or 24-bit) or single blocks (monochrome, 4- or 8-bit).
//
// The decoder works through the parameters as they arrive, one block at a
// time, as the console does: a block is decoded once its data is complete
// (its end code, a run past coefficient 63, or coefficient 63 written). A
// colour macroblock decodes Cr, Cb, then Y1..Y4; each Y block's pixels are
// converted and become readable as soon as that block is done, so the
// first output of a macroblock is there after Y1. A monochrome block is
// output as it is decoded. The last parameter of the command ends the block
// in progress with the data, and a macroblock left incomplete then is
// withdrawn.
#include "mdec_internal.h"

#include "core/time/cycles.h"

#include <cstring>

namespace {

// The JPEG zigzag order: position k -> row * 8 + column.
constexpr uint8_t kZigzag[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

struct ZigzagTable {
    uint8_t index[64];
};

constexpr ZigzagTable zigzag_in_block_order()
{
    ZigzagTable t{};
    for (uint32_t k = 0; k < 64; ++k)
        t.index[k] = mdec_block_index(kZigzag[k] / 8u, kZigzag[k] % 8u);
    return t;
}

// Zigzag position k -> block index.
constexpr ZigzagTable kZigzagBlock = zigzag_in_block_order();

} // namespace

MdecPipeline g_mdec_pipeline = {{}, kMdecNoSlot, false};

namespace {

constexpr uint16_t kPadding = 0xFE00;
constexpr int32_t kCoefficientMin = -0x400;
constexpr int32_t kCoefficientMax = 0x3FF;

int32_t sign_extend10(uint16_t h)
{
    return static_cast<int32_t>(static_cast<uint32_t>(h & 0x3FFu) << 22) >> 22;
}

// Coefficients saturate to signed 11 bits.
int16_t clamp_coefficient(int32_t v)
{
    return static_cast<int16_t>(v < kCoefficientMin ? kCoefficientMin : v > kCoefficientMax ? kCoefficientMax : v);
}

// Quantiser scale 0 is the decoder's raw mode: each value is v x 2 whatever
// the table says, in raster order.
int16_t raw_term(uint16_t h)
{
    return clamp_coefficient(sign_extend10(h) * 2);
}

// The DC term takes the table's first entry alone (no scale, no rounding).
int16_t dc_term(uint16_t h, uint8_t q0)
{
    return clamp_coefficient(sign_extend10(h) * q0);
}

// An AC term: v x q x scale / 8, rounded by adding 4 first; the division
// truncates toward zero, so a negative product rounds toward zero too.
int16_t ac_term(uint16_t h, uint32_t q)
{
    return clamp_coefficient((sign_extend10(h) * static_cast<int32_t>(q) + 4) / 8);
}

// Coefficient k in raster order (row * 8 + column), in the block layout.
uint8_t raster_to_block(uint32_t k)
{
    return mdec_block_index(k >> 3, k & 7u);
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

// The AC terms of a block from param_buf[*position, end) into `block`, in
// raw mode (v x 2, raster order) or dequantised (zigzag order). True when
// the block ended by itself: a run past coefficient 63 (an end code is one)
// or coefficient 63 written; what follows that starts the next block. ORs
// every value stored into *nonzero.
template <bool kRaw>
bool ac_terms(int16_t block[64], const uint8_t table[64], uint32_t q_scale, uint32_t *position, uint32_t end,
              int32_t *nonzero)
{
    uint32_t p = *position, k = 0;
    int32_t any = 0;
    bool complete = false;
    while (p < end) {
        const uint16_t h = param(p++);
        k += (h >> 10) + 1u;
        if (k > 63) {
            complete = true;
            break;
        }
        const int16_t v = kRaw ? raw_term(h) : ac_term(h, table[k] * q_scale);
        block[kRaw ? raster_to_block(k) : kZigzagBlock.index[k]] = v;
        any |= v;
        if (k == 63) {
            complete = true;
            break;
        }
    }
    *position = p;
    *nonzero = any;
    return complete;
}

} // namespace

int mdec_rle_dequantize(int16_t block[64], const uint8_t table[64], uint32_t *position, uint32_t end, int *ac,
                        int *ended)
{
    std::memset(block, 0, 64 * sizeof(int16_t));
    *ac = 0;
    if (ended)
        *ended = 0;
    uint32_t p = mdec_skip_padding(*position, end);
    *position = p;
    if (p >= end)
        return 0;
    const uint16_t first = param(p++);
    const uint32_t q_scale = first >> 10;
    int32_t nonzero = 0;
    bool complete;
    if (q_scale == 0) {
        block[0] = raw_term(first);
        complete = ac_terms<true>(block, table, q_scale, &p, end, &nonzero);
    } else {
        block[0] = dc_term(first, table[0]);
        complete = ac_terms<false>(block, table, q_scale, &p, end, &nonzero);
    }
    *ac = nonzero != 0;
    if (ended)
        *ended = complete;
    *position = p;
    return 1;
}

namespace {

// ---- Blocks of a colour macroblock ----
// By block (MDEC_BLOCK_*): the block decoded after it, and how many blocks
// of the macroblock are done when the decoder waits for it.
constexpr uint8_t kNextBlock[6] = {1, 2, 3, MDEC_BLOCK_CR, MDEC_BLOCK_CB, MDEC_BLOCK_Y1};
constexpr uint8_t kBlocksDone[6] = {2, 3, 4, 5, 0, 1};

bool colour_depth(void)
{
    return g_mdec.output_depth == MDEC_DEPTH_24 || g_mdec.output_depth == MDEC_DEPTH_15;
}

uint32_t pixel_bytes(void)
{
    return g_mdec.output_depth == MDEC_DEPTH_24 ? 3u : 2u;
}

uint32_t macroblock_bytes(void)
{
    return 16u * 16u * pixel_bytes();
}

const uint8_t *table_for(uint8_t block)
{
    return colour_depth() && block >= MDEC_BLOCK_CR ? g_mdec.quant_c : g_mdec.quant_y;
}

void run_idct(int16_t block[64], int ac)
{
    if (ac)
        mdec_idct_block_sse2(block);
    else
        mdec_idct_block_dc_only(block);
}

// ---- Output ----
// Y block q (0..3: top left, top right, bottom left, bottom right) of the
// macroblock at `out`, with the macroblock's chroma: its eight rows, each
// half of a macroblock row.
void emit_luma_block(uint32_t q, const int16_t luma[64], uint8_t *out)
{
    const int16_t *cr = g_mdec_pipeline.chroma[0], *cb = g_mdec_pipeline.chroma[1];
    const uint32_t bytes = pixel_bytes(), half = q & 1u;
    const uint8_t xor24 = g_mdec.output_signed ? 0x80 : 0x00;
    const uint16_t xor15 = g_mdec.output_signed ? 0x4210 : 0x0000;
    const uint16_t or15 = g_mdec.output_bit15 ? 0x8000 : 0x0000;
    for (uint32_t y = 0; y < 8; ++y) {
        const uint32_t row = (q >> 1) * 8 + y;
        const uint32_t c = (row >> 1) * 8 + half * 4;
        uint8_t *d = out + row * 16 * bytes + half * 8 * bytes;
        if (bytes == 3)
            mdec_encode_row24_sse2(luma + y * 8, cb + c, cr + c, xor24, d);
        else
            mdec_encode_row15_sse2(luma + y * 8, cb + c, cr + c, xor15, or15, d);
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

// Room for `bytes` more output; its offset, or kMdecNoSlot when the buffer
// cannot grow (the output is then dropped).
uint32_t reserve_output(uint32_t bytes)
{
    const uint64_t need = static_cast<uint64_t>(g_mdec.output_size) + bytes;
    if (need > 0xFFFFFFFFu || !mdec_ensure_output_capacity(static_cast<uint32_t>(need)))
        return kMdecNoSlot;
    const uint32_t at = g_mdec.output_size;
    g_mdec.output_size = static_cast<uint32_t>(need);
    return at;
}

// Where block b of a colour macroblock is decoded: Cr and Cb straight into
// the pipeline, which keeps them for the Y blocks.
int16_t *colour_block_home(uint8_t b, int16_t *scratch)
{
    return b >= MDEC_BLOCK_CR ? g_mdec_pipeline.chroma[b - MDEC_BLOCK_CR] : scratch;
}

// A decoded colour block into the macroblock in progress: a Y block is
// output at once (Y1 first takes the macroblock's place in the output).
void take_colour_block(const int16_t block[64])
{
    const uint8_t b = g_mdec.current_block;
    g_mdec.current_block = kNextBlock[b];
    if (b >= MDEC_BLOCK_CR)
        return;
    if (b == MDEC_BLOCK_Y1) {
        g_mdec_pipeline.slot = reserve_output(macroblock_bytes());
        g_mdec_pipeline.lost = g_mdec_pipeline.slot == kMdecNoSlot;
    }
    if (!g_mdec_pipeline.lost)
        emit_luma_block(b, block, g_mdec_buffers.out_buf + g_mdec_pipeline.slot);
    if (b == MDEC_BLOCK_Y4) {
        ++g_mdec.decode_macroblocks;
        g_mdec_pipeline.slot = kMdecNoSlot;
        g_mdec_pipeline.lost = false;
    }
}

void take_mono_block(const int16_t block[64])
{
    ++g_mdec.decode_macroblocks;
    const uint32_t at = reserve_output(g_mdec.output_depth == MDEC_DEPTH_8 ? 64 : 32);
    if (at != kMdecNoSlot)
        emit_mono_block(block, g_mdec_buffers.out_buf + at);
}

// Decodes the block the decoder waits for when its data is complete, or
// runs into the end of the data with `data_ended`; false when it must wait
// for more (padding before it is consumed all the same). A Cr or Cb block
// that must wait leaves its place in the pipeline half written, which only
// that block uses.
bool decode_next_block(bool data_ended)
{
    const uint32_t end = g_mdec.input_count;
    uint32_t p = g_mdec.decode_input_pos = mdec_skip_padding(g_mdec.decode_input_pos, end);
    alignas(16) int16_t scratch[64];
    int16_t *block = colour_depth() ? colour_block_home(g_mdec.current_block, scratch) : scratch;
    int ac = 0, ended = 0;
    if (!mdec_rle_dequantize(block, table_for(g_mdec.current_block), &p, end, &ac, &ended) || (!ended && !data_ended))
        return false;
    g_mdec.decode_input_pos = p;
    ++g_mdec.decode_blocks;
    run_idct(block, ac);
    if (colour_depth())
        take_colour_block(block);
    else
        take_mono_block(block);
    return true;
}

// A macroblock the data left incomplete: its unread output is withdrawn.
void withdraw_partial_macroblock(void)
{
    if (g_mdec_pipeline.slot == kMdecNoSlot)
        return;
    const uint32_t slot = g_mdec_pipeline.slot;
    g_mdec.output_size = slot > g_mdec.output_pos ? slot : g_mdec.output_pos;
    if (g_mdec.output_pos >= g_mdec.output_size)
        g_mdec.output_pos = g_mdec.output_size = 0;
    g_mdec_pipeline.slot = kMdecNoSlot;
    g_mdec_pipeline.lost = false;
}

// Bytes of the first `done` Y blocks of a macroblock in the reader's order:
// block by block at the CPU port in 15-bit mode, else in rows, which need
// Y1 and Y2 for the upper half.
uint32_t ready_prefix(uint32_t done, bool cpu_port)
{
    const uint32_t bytes = pixel_bytes();
    if (cpu_port && g_mdec.output_depth == MDEC_DEPTH_15)
        return done * 64u * bytes;
    return (done >= 2 ? 8u * 16u * bytes : 0u) + ((done & 1u) ? 8u * bytes : 0u);
}

} // namespace

uint32_t mdec_readable_end(bool cpu_port)
{
    if (g_mdec_pipeline.slot == kMdecNoSlot)
        return g_mdec.output_size;
    return g_mdec_pipeline.slot + ready_prefix(g_mdec.current_block, cpu_port);
}

// Unread output of an earlier command is discarded.
void mdec_decode_start(void)
{
    g_mdec.output_size = g_mdec.output_pos = 0;
    g_mdec.decode_macroblocks = g_mdec.decode_blocks = g_mdec.decode_stop_reason = 0;
    g_mdec.decode_input_pos = g_mdec.decode_input_end = 0;
    g_mdec.dma_in_words = g_mdec.dma_out_words = g_mdec.dma_read_underflows = 0;
    g_mdec.current_block = MDEC_BLOCK_CR;
    g_mdec_pipeline.slot = kMdecNoSlot;
    g_mdec_pipeline.lost = false;
}

void mdec_decode_advance(void)
{
    g_mdec.decode_input_end = g_mdec.input_count;
    while (decode_next_block(false)) {
    }
}

void mdec_decode_finish(void)
{
    ++g_mdec_stats.decode_count;
    g_mdec.decode_input_end = g_mdec.input_count;
    while (decode_next_block(true)) {
    }
    g_mdec.decode_stop_reason = MDEC_STOP_COMPLETE;
    if (colour_depth()) {
        if (g_mdec.current_block != MDEC_BLOCK_CR)
            g_mdec.decode_stop_reason = MDEC_STOP_CR + kBlocksDone[g_mdec.current_block];
        withdraw_partial_macroblock();
        g_mdec.last_color_decode_cycle = static_cast<int64_t>(psx_get_cycle_count());
    }
    g_mdec.current_block = MDEC_BLOCK_CR;
}

void mdec_decode_rebuild(void)
{
    g_mdec_pipeline.slot = kMdecNoSlot;
    g_mdec_pipeline.lost = false;
    if (!mdec_is_decoding(g_mdec) || !colour_depth() || g_mdec.current_block == MDEC_BLOCK_CR)
        return;
    const uint8_t current = g_mdec.current_block;
    const uint32_t done = kBlocksDone[current];
    // A Y block after Y1 goes into the macroblock's place at the output's
    // end; an output too short to hold it (a section can say so) has lost
    // the macroblock, whose pixels are then dropped.
    if (current <= MDEC_BLOCK_Y4 && current != MDEC_BLOCK_Y1) {
        if (g_mdec.output_size >= macroblock_bytes())
            g_mdec_pipeline.slot = g_mdec.output_size - macroblock_bytes();
        else
            g_mdec_pipeline.lost = true;
    }
    // Walk to the macroblock's Cr through the blocks before it, then decode
    // its chroma again. The walk ends with the parameters: a section may
    // count more blocks than they hold.
    const uint32_t before = g_mdec.decode_blocks >= done ? g_mdec.decode_blocks - done : 0;
    uint32_t p = 0;
    alignas(16) int16_t block[64];
    int ac = 0;
    for (uint32_t n = 0; n < before && p < g_mdec.input_count; ++n)
        mdec_rle_dequantize(block, g_mdec.quant_y, &p, g_mdec.input_count, &ac);
    for (uint32_t c = 0; c < 2 && c < done; ++c) {
        int16_t *chroma = g_mdec_pipeline.chroma[c];
        mdec_rle_dequantize(chroma, g_mdec.quant_c, &p, g_mdec.input_count, &ac);
        run_idct(chroma, ac);
    }
}
