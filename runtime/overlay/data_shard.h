// Data shards: captures of a guest function's memory effects.
#pragma once
#include <stdint.h>

extern "C" {
void ds_note_read(uint32_t address, uint32_t size);
void ds_note_write(uint32_t address, uint32_t size);
void ds_note_dma_write(void);
}
