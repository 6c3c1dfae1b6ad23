// Data shards: memoised calls of guest functions (their inputs, effects,
// returned registers and cycle cost), in memory and as ".dss" files.
#pragma once
#include "psx_cpu.h"

#include <stddef.h>
#include <stdint.h>

extern "C" {
// A range of the flag space: RAM bytes 0 to 0x7FFFFF, then the scratchpad's
// 1 KiB from 0x800000.
typedef struct DsRange {
    uint32_t start, length;
} DsRange;

// The shard folder "<root>/<game>/datashards", made when missing; 0 (no
// files) when it cannot be made.
int ds_init(const char *cache_root, const char *game_id);
// The shard folder, empty when there is none.
const char *ds_folder(void);
// Back to the start-up state: off, no folder, no shards, nothing recorded
// (the recording maps, once made, are kept for the next recording).
void ds_reset(void);

// Entering guest function f from context cpu: 1 when a recorded shard of
// equal arguments and input bytes was applied (the context returns to its
// caller); 0 to run the function, a recording armed when none matched.
int psx_datashard_enter(CPUState *cpu, uint32_t f);
// The armed function returns (same context, stack pointer and return
// address as at entry): the recording becomes a shard, and a file.
void psx_datashard_ret(CPUState *cpu);

// The memory bus's notes while recording; accesses to hardware registers,
// DMA writes and the hooks below spoil the recording.
void ds_note_read(uint32_t address, uint32_t size);
void ds_note_write(uint32_t address, uint32_t size);
void ds_note_dma_write(void);
void ds_note_mmio(void);

// The switch (0/1; other values are ignored) and the statistics as JSON
// members without braces, printed into at most size bytes; returns the full
// length of the text.
void ds_set_enabled(int on);
int ds_stats_json(char *buffer, size_t size);
}
