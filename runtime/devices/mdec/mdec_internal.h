// The MDEC's module state and the steps its files share.
#pragma once
#include "mdec.h"

#include <stdint.h>

// Output depths (command bits 27-28).
enum : uint8_t { MDEC_DEPTH_4 = 0, MDEC_DEPTH_8 = 1, MDEC_DEPTH_24 = 2, MDEC_DEPTH_15 = 3 };

// The blocks of a colour macroblock, as the status word's current-block
// field names them; the decoder takes them in the order Cr, Cb, Y1..Y4. A
// monochrome decode always reports 4.
enum : uint8_t { MDEC_BLOCK_Y1 = 0, MDEC_BLOCK_Y4 = 3, MDEC_BLOCK_CR = 4, MDEC_BLOCK_CB = 5 };

// Why a decode ended.
enum : uint32_t {
    MDEC_STOP_COMPLETE = 1,
    MDEC_STOP_CR = 2, // 2..7: ran out in Cr, Cb, Y1, Y2, Y3, Y4
    MDEC_STOP_MONO = 4,
};

constexpr int64_t kMdecNeverDecoded = -1000;

// The decoder's emulation state: exactly what its save-state section holds
// besides the buffered data, in section order, with no padding.
struct MdecState {
    uint32_t command;
    uint32_t expected_halfwords;
    uint32_t last_status;
    // Counters of the decode command in progress or last run (the DMA words
    // too); decode_input_pos is where the decoder stands in the parameters.
    uint32_t decode_macroblocks, decode_blocks, decode_stop_reason;
    uint32_t decode_input_pos, decode_input_end;
    uint32_t dma_in_words, dma_out_words, dma_read_underflows;
    uint32_t output_pos;
    uint8_t output_bit15, output_signed, output_depth;
    uint8_t current_block; // the block the decoder waits for (MDEC_BLOCK_*)
    uint8_t busy, input_full, enable_dma_in, enable_dma_out;
    uint8_t quant_y[64]; // zigzag order
    uint8_t quant_c[64];
    int16_t scale_table[64]; // the uploaded entries whole, transposed
    uint32_t input_count;    // parameter halfwords received
    uint32_t output_size;    // bytes of decoded output
    // Guest cycle of the last colour decode, kMdecNeverDecoded when none.
    int64_t last_color_decode_cycle;
};

// The two growable buffers behind the state; they grow by doubling and are
// never shrunk, and a reset keeps them.
struct MdecBuffers {
    int16_t *param_buf;
    uint32_t param_capacity; // halfwords
    uint8_t *out_buf;
    uint32_t out_capacity;
};

// Counters outside the saved state.
struct MdecStats {
    uint32_t decode_count; // decode commands since start-up
};

// Both quantisation tables all ones, no colour decode yet, and the rest as
// command word 0 leaves it (4-bit output, no parameters): after a reset the
// console's status reads 0x80040000.
constexpr MdecState mdec_power_on_state()
{
    MdecState s{};
    for (uint32_t i = 0; i < 64; ++i)
        s.quant_y[i] = s.quant_c[i] = 1;
    s.current_block = 4;
    s.last_color_decode_cycle = kMdecNeverDecoded;
    return s;
}

// What the decoder holds between the blocks of a colour macroblock. Not
// saved: a load rebuilds it from the parameters received
// (mdec_decode_rebuild).
constexpr uint32_t kMdecNoSlot = 0xFFFFFFFFu;
struct MdecPipeline {
    alignas(16) int16_t chroma[2][64]; // Cr and Cb pixels of the macroblock in progress
    uint32_t slot;                     // its place in the output once Y1 is done, else kMdecNoSlot
    bool lost;                         // its output could not be placed (out of memory)
};

extern MdecState g_mdec;
extern MdecBuffers g_mdec_buffers;
extern MdecStats g_mdec_stats;
extern MdecPipeline g_mdec_pipeline;

// Command kinds (bits 29-31 of a command word); the others do nothing.
constexpr uint32_t kMdecDecodeCommand = 1;
constexpr uint32_t kMdecQuantCommand = 2;
constexpr uint32_t kMdecScaleCommand = 3;
constexpr uint32_t mdec_command_kind(uint32_t word)
{
    return word >> 29;
}

// A decode command receiving its parameters.
constexpr bool mdec_is_decoding(const MdecState &s)
{
    return s.busy && mdec_command_kind(s.command) == kMdecDecodeCommand && s.input_count < s.expected_halfwords;
}

// What the save-state section carries besides the state: its version, eight
// reserved bytes (the first holds the layout revision, mdec_snapshot.cpp;
// the rest are written 0) and the buffered data, taken from or put into the
// buffers named here.
struct MdecSectionFrame {
    uint32_t version;
    uint8_t reserved[8];
    int16_t *params; // input_count halfwords
    uint8_t *output; // output_size bytes, the part already read included
};

// The save-state section's fixed header (id 15, 340 bytes). The state is
// visited in its section form, which holds the last colour decode as its age
// (mdec_snapshot.cpp).
template <class V> constexpr void mdec_header_visit(V &v, MdecState &s, MdecSectionFrame &f)
{
    v.u32(f.version);
    v.u32(s.command);
    v.u32(s.expected_halfwords);
    v.u32(s.last_status);
    v.u32(s.decode_macroblocks);
    v.u32(s.decode_blocks);
    v.u32(s.decode_stop_reason);
    v.u32(s.decode_input_pos);
    v.u32(s.decode_input_end);
    v.u32(s.dma_in_words);
    v.u32(s.dma_out_words);
    v.u32(s.dma_read_underflows);
    v.u32(s.output_pos);
    v.bytes(f.reserved);
    v.u8(s.output_bit15);
    v.u8(s.output_signed);
    v.u8(s.output_depth);
    v.u8(s.current_block);
    v.u8(s.busy);
    v.u8(s.input_full);
    v.u8(s.enable_dma_in);
    v.u8(s.enable_dma_out);
    v.bytes(s.quant_y);
    v.bytes(s.quant_c);
    v.template array<2>(s.scale_table);
    v.u32(s.input_count);
    v.u32(s.output_size);
    v.u64(s.last_color_decode_cycle);
}

// The section's variable part: the parameter halfwords received, then the
// output bytes.
template <class V> constexpr void mdec_buffers_visit(V &v, MdecState &s, MdecSectionFrame &f)
{
    v.template run<2>(f.params, s.input_count);
    v.template run<1>(f.output, s.output_size);
}

// The whole section: the header, then the buffered data.
template <class V> constexpr void mdec_state_visit(V &v, MdecState &s, MdecSectionFrame &f)
{
    mdec_header_visit(v, s, f);
    mdec_buffers_visit(v, s, f);
}

// ---- Ports and commands (mdec.cpp) ----
void mdec_write_data(uint32_t word);
void mdec_execute_command(void);
// Output held, readable or not yet.
bool mdec_output_pending(void);
// The decoder takes input now: a decode command still receiving its
// parameters always does; otherwise only with no output held.
bool mdec_input_acceptable(void);
// The next output word, as the CPU port (true) or DMA (false) reads it.
uint32_t mdec_read_data(bool cpu_port);
int mdec_ensure_input_capacity(uint32_t halfwords);
int mdec_ensure_output_capacity(uint32_t bytes);
void mdec_set_defaults(void);

// ---- Queries (mdec_dma.cpp) ----
constexpr uint64_t kMdecNoAge = ~0ull;
// Guest cycles since the last colour decode; kMdecNoAge when there was none
// or the clock is behind it.
uint64_t mdec_colour_age(void);

// ---- Decoding (mdec_decode.cpp) ----
// Where coefficient (vertical frequency `row`, horizontal frequency `col`)
// sits in a decoder block: held transposed, one horizontal frequency per
// group of eight, and within it the even vertical frequencies before the
// odd ones (0, 2, 4, 6, 1, 3, 5, 7), the order the IDCT's butterflies take.
constexpr uint8_t mdec_block_index(uint32_t row, uint32_t col)
{
    return static_cast<uint8_t>(col * 8 + (row & 1u) * 4 + row / 2);
}
// The first halfword at or after `position` that is not the 0xFE00 padding.
uint32_t mdec_skip_padding(uint32_t position, uint32_t end);
// Run-length decoding and dequantisation of one block from
// param_buf[*position, end) into a transposed block of signed 11-bit
// coefficients; *ac tells whether an AC coefficient is nonzero, *ended
// whether the block ended by itself (an end code, a run past coefficient
// 63, which is consumed, or coefficient 63 written) rather than with the
// data. 0 when the block finds no data. A quantiser scale of 0 takes the
// values raw (v x 2, no table) in raster order.
int mdec_rle_dequantize(int16_t block[64], const uint8_t table[64], uint32_t *position, uint32_t end, int *ac,
                        int *ended = nullptr);
// Where the readable output ends for the CPU port (true) or DMA (false): a
// macroblock in progress is readable up to its last Y block done.
uint32_t mdec_readable_end(bool cpu_port);
// The decode command's start, the blocks its parameters so far complete,
// and its end with its last parameter.
void mdec_decode_start(void);
void mdec_decode_advance(void);
void mdec_decode_finish(void);
// After a load: the pipeline of a decode in progress from its parameters.
void mdec_decode_rebuild(void);

// ---- IDCT (mdec_idct.cpp) ----
// Loads the IDCT matrix the fast forms multiply with; after every change of
// the scale table.
void mdec_idct_prepare(const int16_t scale[64]);
// Both take coefficients in -1024..1023 (as the decoder gives them).
void mdec_idct_block_sse2(int16_t block[64]);
void mdec_idct_block_dc_only(int16_t block[64]);
// The rules as plain loops, for the self-check.
void mdec_idct_reference(const int16_t scale[64], int16_t block[64]);

// ---- Colour (mdec_color.cpp) ----
// One pixel's components from Y, Cb and Cr (each -128..127): the byte
// values 0..255 before any signed-output XOR.
void mdec_ycbcr_to_rgb(int y, int cb, int cr, uint8_t rgb[3]);
// Eight pixels of one row: eight luma values, four Cb and four Cr.
// row24: 24 bytes R, G, B, each XOR `xor_mask` (0x80 for signed output,
// else 0). row15: eight little-endian halfwords OR'd with `or_mask` after
// the signed XOR `xor_mask` (0x4210 or 0).
void mdec_encode_row24_sse2(const int16_t *luma, const int16_t *cb, const int16_t *cr, uint8_t xor_mask,
                            uint8_t *destination);
void mdec_encode_row15_sse2(const int16_t *luma, const int16_t *cb, const int16_t *cr, uint16_t xor_mask,
                            uint16_t or_mask, uint8_t *destination);
uint16_t mdec_pixel15(const uint8_t rgb[3], uint16_t xor_mask, uint16_t or_mask);

// ---- Self-check (mdec_selfcheck.cpp) ----
void mdec_self_check(void);
