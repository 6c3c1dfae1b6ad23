// The memory bus's module state and the pieces of the bus shared with the
// register decode and the mod arenas' render-pass stores.
#pragma once
#include "psx_memory.h"

#include <stdint.h>

// Four spare bytes behind each store keep a misaligned access at the very
// end inside the host array; those bytes are never part of the guest map.
constexpr uint32_t kMemorySpareBytes = 4;

// The backing stores, the registers the bus keeps beside mem_ctrl, i_stat
// and i_mask, and the bus's links. memory_init clears the RAM, the
// scratchpad, RAM_SIZE and the I/O bus word and loads the BIOS image; the
// cache control, the size request and the SR link outlive it.
struct MemoryState {
    alignas(64) uint8_t ram[PSX_RAM_STORE_BYTES + kMemorySpareBytes];
    alignas(64) uint8_t scratchpad[PSX_SCRATCHPAD_BYTES + kMemorySpareBytes];
    alignas(64) uint8_t bios_rom[PSX_BIOS_BYTES + kMemorySpareBytes];
    uint32_t ram_size_reg;  // guest 0x1F801060
    uint32_t io_bus_word;   // the word the I/O bus carried last (mmio.cpp)
    uint32_t cache_ctrl;    // guest 0xFFFE0130
    uint32_t bios_checksum; // sum of the loaded image's little-endian words
    int ram_8mb_requested;  // the RAM size the next memory_init applies
    uint32_t *sr;           // the CPU context's SR word, or null
    // Set while a slot function performs the raw access of a recorded
    // operation, so that nested accesses are not recorded twice.
    uint8_t ls_op_active;
};

extern MemoryState g_memory;

// True when SR isolates the cache for a guest store: SR bit 16 set, no DMA
// transfer executing and no host store in progress.
bool memory_store_is_cache_isolated();
// What an isolated store does instead of reaching memory: lockstep mark,
// instruction-cache note and, with cache_ctrl & 0x81 == 0x80, scratchpad bytes.
void memory_isolated_cache_store(uint32_t address, uint32_t value, uint32_t size);
