// The GPU linked-list walker: follows a list of nodes in guest memory (a
// header word with the word count in bits 24-31 and the next node in bits
// 0-23, then the packet) at a fixed cost per step in guest cycles. It knows
// nothing of the GPU; the caller connects it through six callbacks.
#pragma once
#include <stdint.h>

extern "C" {
#define GPU_LL_END_MARKER 0x00FFFFFFu

typedef struct GpuLlDmaState {
    uint8_t active;
    uint8_t phase;    // 1 read header, 2 accept packet, 3 deliver words
    uint8_t deliver;  // the accept step's answer
    uint8_t stopped;  // ended without reaching the end marker
    uint32_t start_address;
    uint32_t current_node;
    uint32_t next_node;
    uint32_t word_count;
    uint32_t word_index;
    uint32_t cycles_to_next;
    uint32_t nodes_visited;
    uint32_t node_limit;
    uint32_t steps;   // headers read plus words stepped
    uint32_t ot_rank; // empty nodes seen minus one
} GpuLlDmaState;

// Each slot takes the caller's context first. Only read_word is required.
typedef struct GpuLlDmaOps {
    uint32_t (*resolve)(uint64_t context, uint32_t address);
    uint32_t (*read_word)(uint64_t context, uint32_t address);
    void (*on_header)(uint64_t context, uint32_t node, uint32_t header);
    int (*accept)(uint64_t context, uint32_t node, uint32_t word_count);
    void (*deliver)(uint64_t context, uint32_t address, uint32_t word);
    void (*on_finish)(uint64_t context, int stopped);
} GpuLlDmaOps;

void dma_gpu_ll_start(GpuLlDmaState *state, uint32_t head, uint32_t node_limit);
void dma_gpu_ll_cancel(GpuLlDmaState *state);
// 0xFFFFFFFF when inactive, else the cycles to the next step (at least 1).
uint32_t dma_gpu_ll_cycles_to_event(const GpuLlDmaState *state);
// Runs the steps that fall within `cycles`; 0xFFFFFFFF runs to the end.
void dma_gpu_ll_advance(GpuLlDmaState *state, uint32_t cycles, const GpuLlDmaOps *ops, uint64_t context);
}
