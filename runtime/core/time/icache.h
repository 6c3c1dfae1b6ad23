// Instruction-cache timing model: a 4 KiB direct-mapped cache of 256 lines of
// four words that code executed instruction by instruction asks for the cost
// of each fetch. Translated code does not use it.
#pragma once
#include "psx_cpu.h"

#include <stdint.h>

#define PSX_ICACHE_WORDS 1024u

extern "C" {
// One entry per word slot: the entry of word address a, at index
// (a >> 2) & 0x3FF, holds (a & ~0xF) | (word index in line << 2) | (2 when the
// word is not valid). A fetch at pc hits when the entry equals pc.
extern uint32_t g_psx_icache_tv[PSX_ICACHE_WORDS];
extern int32_t g_psx_icache_active; // -1 until the switch is first read

// Reads PSX_ICACHE and empties the cache.
void psx_icache_reset(void);
int psx_icache_enabled(void);

// Charges a fetch at pc: nothing on a hit; on a miss, the refill from pc's
// word to the end of its line (uncached: a single word).
void psx_icache_fetch(CPUState *cpu, uint32_t pc);
void psx_icache_fetch_fn(CPUState *cpu, uint32_t pc);
void psx_icache_fetch_miss(CPUState *cpu, uint32_t pc);

// A guest store made while SR bit 16 (isolate cache) is set.
void psx_icache_isc_store(uint32_t cache_control, uint32_t address, uint32_t value);

// Shadow copy for lockstep replay: recording takes a copy of the cache; a
// replay runs on that copy with the live cache put aside, restored when the
// replay ends or is aborted. Begin calls return 1 when accepted.
int psx_icache_shadow_record_begin(void);
int psx_icache_shadow_replay_begin(void);
void psx_icache_shadow_replay_end(void);
void psx_icache_shadow_abort(void);
}
