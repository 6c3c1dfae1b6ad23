// The mod arenas' module state: the two arenas with their used parts, the
// render pass's page log, and its counter.
#pragma once
#include "psx_mod_memory.h"

#include <stdint.h>

constexpr uint32_t kModArenaPageShift = 12;
constexpr uint32_t kModArenaPageBytes = 1u << kModArenaPageShift;
// One bit per arena page: the mod arena's pages first, then the GPU-DMA arena's.
constexpr uint32_t kModArenaPageBits = (PSX_MOD_ARENA_BYTES + PSX_GPU_DMA_ARENA_BYTES) >> kModArenaPageShift;

// A page as it was before its first change in the current render pass.
struct RpLogEntry {
    uint8_t *page;
    uint32_t bit;
    uint8_t bytes[kModArenaPageBytes];
};

// The pages a render pass changed, undone by the rollback; the log grows
// on the heap and is kept for the next pass.
struct RpPageLog {
    uint8_t bits[kModArenaPageBits / 8]; // pages already saved
    RpLogEntry *entries;
    uint32_t count;
    uint32_t capacity;
};

// Bump-allocated arenas: only [0, used) is ever handed out or decoded.
struct ModArenaState {
    alignas(64) uint8_t mod_memory[PSX_MOD_ARENA_BYTES];
    alignas(64) uint8_t gpu_dma_memory[PSX_GPU_DMA_ARENA_BYTES];
    uint32_t mod_memory_used;
    uint32_t gpu_dma_memory_used;
    RpPageLog rp;
};

struct ModArenaStats {
    uint64_t render_pass_pages; // pages saved by render passes this session
};

extern ModArenaState g_mod_arena;
extern ModArenaStats g_mod_arena_stats;
