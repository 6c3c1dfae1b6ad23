// Data-shard recorder. Capturing is not implemented yet, so recording is
// never switched on and the notes do nothing.
#include "data_shard.h"
#include "psx_cpu.h"

extern "C" {
void ds_note_read(uint32_t, uint32_t) {}
void ds_note_write(uint32_t, uint32_t) {}
void ds_note_dma_write(void) {}
}
