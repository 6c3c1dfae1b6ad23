// The GPU linked-list walker. Timing: the first header is read one cycle
// after the start; an empty node costs 1 cycle; a node of N words costs
// N + 1 (header and accept at one instant, then one word per cycle); the
// walk ends at the step that reads the end marker or delivers the last word.
#include "dma_gpu_ll.h"

#include <cstring>

namespace {

constexpr uint32_t kNoEvent = 0xFFFFFFFFu;

uint32_t resolve(const GpuLlDmaOps *ops, uint64_t ctx, uint32_t address)
{
    return ops->resolve ? ops->resolve(ctx, address) : address;
}

uint8_t accept(const GpuLlDmaOps *ops, uint64_t ctx, uint32_t node, uint32_t count)
{
    return !ops->accept || ops->accept(ctx, node, count) ? 1 : 0;
}

void end_walk(GpuLlDmaState *s, const GpuLlDmaOps *ops, uint64_t ctx, bool stopped)
{
    s->active = 0;
    s->phase = 0;
    s->cycles_to_next = 0;
    s->stopped = stopped ? 1 : 0;
    if (ops->on_finish)
        ops->on_finish(ctx, stopped ? 1 : 0);
}

// Follows the current node's link, or ends the walk at the end marker.
void follow_link(GpuLlDmaState *s, const GpuLlDmaOps *ops, uint64_t ctx)
{
    if (s->next_node == GPU_LL_END_MARKER) {
        end_walk(s, ops, ctx, false);
        return;
    }
    s->phase = 1;
    s->current_node = resolve(ops, ctx, s->next_node);
    s->cycles_to_next = 1;
}

void step_header(GpuLlDmaState *s, const GpuLlDmaOps *ops, uint64_t ctx)
{
    if (s->nodes_visited >= s->node_limit) {
        end_walk(s, ops, ctx, true);
        return;
    }
    s->current_node = resolve(ops, ctx, s->current_node);
    const uint32_t header = ops->read_word(ctx, s->current_node);
    if (ops->on_header)
        ops->on_header(ctx, s->current_node, header);
    s->word_count = header >> 24;
    s->word_index = 0;
    s->next_node = header & 0x00FFFFFFu;
    ++s->nodes_visited;
    ++s->steps;
    if (s->word_count == 0) {
        ++s->ot_rank;
        s->deliver = accept(ops, ctx, s->current_node, 0);
        follow_link(s, ops, ctx);
        return;
    }
    s->phase = 2;
    s->deliver = 1;
    s->cycles_to_next = 0; // the accept step runs at the same instant
}

void step_accept(GpuLlDmaState *s, const GpuLlDmaOps *ops, uint64_t ctx)
{
    s->deliver = accept(ops, ctx, s->current_node, s->word_count);
    s->phase = 3;
    s->cycles_to_next = 1;
}

void step_word(GpuLlDmaState *s, const GpuLlDmaOps *ops, uint64_t ctx)
{
    const uint32_t address = resolve(ops, ctx, s->current_node + 4u * s->word_index + 4u);
    if (s->deliver == 1) {
        const uint32_t word = ops->read_word(ctx, address);
        if (ops->deliver)
            ops->deliver(ctx, address, word);
    }
    ++s->word_index;
    ++s->steps;
    if (s->word_index >= s->word_count) {
        follow_link(s, ops, ctx);
        return;
    }
    s->cycles_to_next = 1;
}

void run_step(GpuLlDmaState *s, const GpuLlDmaOps *ops, uint64_t ctx)
{
    switch (s->phase) {
    case 1:
        step_header(s, ops, ctx);
        break;
    case 2:
        step_accept(s, ops, ctx);
        break;
    case 3:
        step_word(s, ops, ctx);
        break;
    default:
        end_walk(s, ops, ctx, true);
        break;
    }
}

} // namespace

extern "C" {

void dma_gpu_ll_start(GpuLlDmaState *state, uint32_t head, uint32_t node_limit)
{
    std::memset(state, 0, sizeof *state);
    state->active = 1;
    state->phase = 1;
    state->start_address = head;
    state->current_node = head;
    state->cycles_to_next = 1;
    state->node_limit = node_limit;
    state->ot_rank = 0xFFFFFFFFu;
}

void dma_gpu_ll_cancel(GpuLlDmaState *state)
{
    std::memset(state, 0, sizeof *state);
}

uint32_t dma_gpu_ll_cycles_to_event(const GpuLlDmaState *state)
{
    if (!state->active)
        return kNoEvent;
    return state->cycles_to_next ? state->cycles_to_next : 1;
}

void dma_gpu_ll_advance(GpuLlDmaState *state, uint32_t cycles, const GpuLlDmaOps *ops, uint64_t context)
{
    if (!ops || !ops->read_word || cycles == 0 || !state->active)
        return;
    uint32_t budget = cycles;
    while (state->active) {
        const uint32_t delay = state->cycles_to_next;
        if (delay > budget) {
            state->cycles_to_next = delay - budget;
            return;
        }
        budget -= delay;
        state->cycles_to_next = 0;
        run_step(state, ops, context);
    }
}
}
