// MDEC movie decoder: commands and parameters arrive at the data port (by
// DMA channel 0), decoded pixels leave it (by DMA channel 1). Decoding is
// bit-exact fixed point and takes no guest time of its own: a table command
// runs the moment its last parameter halfword arrives, and a decode command
// decodes each block as soon as its data is in, so output becomes readable
// block by block while the parameters still arrive.
#pragma once
#include <stdint.h>

extern "C" {
// Power-on state, then the start-up self-check of the IDCT and the colour
// conversion (a mismatch aborts the process).
void mdec_init(void);

// The two 32-bit registers: data/command at 0x1F801820 and status/control at
// 0x1F801824 (low three address bits 0 select the first, else the second).
uint32_t mdec_read(uint32_t phys);
void mdec_write(uint32_t phys, uint32_t value);

// ---- DMA entry points ----
int mdec_dma_write_ready(void);
// 1 while output is readable in DMA order (a macroblock's rows).
int mdec_dma_read_ready(void);
void mdec_dma_write_word(uint32_t word);
// Feeds up to `count` words; stops when the current command has all its
// parameters, or before a word the decoder does not take now (a new command
// while output is held). Returns the words taken.
uint32_t mdec_dma_write_words(const uint32_t *words, uint32_t count);
uint32_t mdec_dma_read_word(void);
// Copies up to `count` output words; returns how many.
uint32_t mdec_dma_read_words(uint32_t *words, uint32_t count);
void mdec_debug_dma_in_start(uint32_t address);
void mdec_debug_dma_in_end(uint32_t address, uint32_t words);
void mdec_debug_dma_out_start(uint32_t address);
void mdec_debug_dma_out_end(uint32_t address, uint32_t words);

// ---- Queries ----
// Decode commands since start-up.
uint32_t mdec_get_decode_count(void);
// Guest cycles since the last colour decode; -1 when none or the clock is
// behind it.
int64_t mdec_color_age_cycles(void);
// 1 when a colour decode happened at most n x 10 ms + 5 ms of guest time ago.
int mdec_recently_active(uint32_t n);

// ---- Save-state section 15 (version 2, 340 bytes + buffers) ----
#define MDEC_SNAPSHOT_HEADER_BYTES 340u
uint32_t mdec_snapshot_bytes(void);
void mdec_snapshot_write(uint8_t *destination);
// Shortest possible section: the header.
int mdec_snapshot_len_ok(uint32_t length);
int mdec_snapshot_validate(const uint8_t *section, uint32_t length);
int mdec_snapshot_read(const uint8_t *section, uint32_t length);
// CRC-32 of the section as mdec_snapshot_write would write it now.
uint32_t mdec_state_digest(void);

// ---- Diagnostics ----
typedef struct MdecDebugState {
    uint32_t command, expected_halfwords, input_count, output_size, output_pos;
    uint32_t output_depth, output_signed, output_bit15, busy, input_full;
    uint32_t enable_dma_in, enable_dma_out, last_status;
    uint32_t decode_macroblocks, decode_blocks, decode_stop_reason, decode_input_pos, decode_input_end;
    uint32_t dma_in_words, dma_out_words, dma_read_underflows;
} MdecDebugState;

// The record an MDEC event ring would hold (kinds 1 to 11: reset,
// control write, command begin and done, decode done, DMA in start and end,
// DMA out start and end, output drained, read underflow).
typedef struct MdecDebugEvent {
    uint64_t seq;
    uint32_t frame, kind, value, command, input_count, expected_halfwords;
    uint32_t output_size, output_pos, macroblocks, blocks, stop_reason, underruns;
} MdecDebugEvent;

void mdec_debug_get_state(MdecDebugState *record);
// The MDEC keeps no event ring: no events, nothing copied, nothing cleared.
uint64_t mdec_debug_get_event_total(void);
uint32_t mdec_debug_copy_events(void *destination, uint32_t count);
void mdec_debug_clear(void);
}
