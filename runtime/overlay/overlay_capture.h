// Overlay capture: blocks that CD-ROM DMA writes into RAM, kept as overlay
// images, and the evidence of the overlay they replace.
#pragma once
#include <stdint.h>

extern "C" {
// Before a CD-ROM block overwrites RAM at `address` (length in bytes).
void overlay_capture_before_dma(uint32_t address, uint32_t length);
// After the block landed at physical `address`; `bytes` are the written bytes.
void overlay_capture_on_dma(uint32_t address, uint32_t length, const uint8_t *bytes);
// Writes the capture file of the kept images now; its signature, 0 when
// nothing was written (no image is kept yet).
uint64_t overlay_capture_write_json(void);
// The kept images.
int overlay_capture_count(void);
}
