// The MDEC's module state and the steps its files share.
#pragma once
#include "mdec.h"

#include <stdint.h>

// Output depths (command bits 27-28).
enum : uint8_t { MDEC_DEPTH_4 = 0, MDEC_DEPTH_8 = 1, MDEC_DEPTH_24 = 2, MDEC_DEPTH_15 = 3 };

// Why a decode ended.
enum : uint32_t {
    MDEC_STOP_COMPLETE = 1,
    MDEC_STOP_CR = 2, // 2..7: ran out in Cr, Cb, Y1, Y2, Y3, Y4
    MDEC_STOP_MONO = 4,
};

struct MdecState {
    uint32_t command;
    uint32_t expected_halfwords;
    uint32_t input_count;
    int16_t *param_buf;
    uint32_t param_capacity; // halfwords
    uint8_t *out_buf;
    uint32_t output_size;
    uint32_t output_pos;
    uint32_t out_capacity;
    uint8_t quant_y[64]; // zigzag order
    uint8_t quant_c[64];
    int16_t scale_table[64]; // row-major, transposed from the upload
    uint8_t output_bit15, output_signed, output_depth, current_block;
    uint8_t busy, input_full, enable_dma_in, enable_dma_out;
    uint32_t last_status;
    uint32_t decode_macroblocks, decode_blocks, decode_stop_reason;
    uint32_t decode_input_pos, decode_input_end;
    uint32_t dma_in_words, dma_out_words, dma_read_underflows;
};

extern MdecState mdec;
extern int64_t mdec_last_color_decode_cycle; // -1000: never

constexpr int64_t kMdecNeverDecoded = -1000;

// ---- Ports and commands (mdec.cpp) ----
void mdec_write_data(uint32_t word);
void mdec_execute_command(void);
bool mdec_output_pending(void);
bool mdec_input_acceptable(void);
uint32_t mdec_read_data(void);
int mdec_ensure_input_capacity(uint32_t halfwords);
int mdec_ensure_output_capacity(uint32_t bytes);
void mdec_set_defaults(void);

// ---- Decoding (mdec_decode.cpp) ----
extern const uint8_t mdec_zigzag_to_linear[64];
// The first halfword at or after `position` that is not the 0xFE00 padding.
uint32_t mdec_skip_padding(uint32_t position, uint32_t end);
// Run-length decoding and dequantisation of one block from
// param_buf[*position, end) into a transposed coefficient block; *ac tells
// whether an AC coefficient is nonzero. 0 when the block finds no data.
int mdec_rle_dequantize(int16_t block[64], const uint8_t table[64], uint32_t *position, uint32_t end, int *ac);
// Decodes one run-length coded block from param_buf[*position, end) into a
// transposed coefficient block and runs the IDCT on it; 0 when no data.
int mdec_decode_rle_block(int16_t block[64], const uint8_t table[64], uint32_t *position, uint32_t end);
void mdec_decode_macroblocks(void);

// ---- IDCT (mdec_idct.cpp) ----
// Loads the IDCT matrix the fast forms multiply with; after every change of
// the scale table.
void mdec_idct_prepare(const int16_t scale[64]);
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
