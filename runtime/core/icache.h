// Instruction-cache timing model.
#pragma once
#include <stdint.h>

extern "C" {
void psx_icache_reset(void);
// A guest store made while SR bit 16 (isolate cache) is set.
void psx_icache_isc_store(uint32_t cache_control, uint32_t address, uint32_t value);
}
