// Data shards: captures of a guest function's memory effects.
#pragma once
#include <stddef.h>
#include <stdint.h>

extern "C" {
void ds_note_read(uint32_t address, uint32_t size);
void ds_note_write(uint32_t address, uint32_t size);
void ds_note_dma_write(void);

// The switch (0/1; other values are ignored) and the statistics as JSON
// members without braces, printed into at most size bytes; returns the full
// length of the text.
void ds_set_enabled(int on);
int ds_stats_json(char *buffer, size_t size);
}
