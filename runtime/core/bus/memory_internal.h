// Pieces of the memory bus shared with the mod arenas' render-pass stores.
#pragma once
#include <stdint.h>

// True when SR isolates the cache for a guest store: SR bit 16 set, no DMA
// transfer executing and no host store in progress.
bool memory_store_is_cache_isolated();
// What an isolated store does instead of reaching memory: lockstep mark,
// instruction-cache note and, with cache_ctrl & 0x81 == 0x80, scratchpad bytes.
void memory_isolated_cache_store(uint32_t address, uint32_t value, uint32_t size);
