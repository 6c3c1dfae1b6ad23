// Register decode of the I/O window 0x1F801000..0x1F803FFF (physical
// addresses), by access width.
#pragma once
#include <stdint.h>

extern "C" {
uint32_t mmio_read32(uint32_t phys);
uint32_t mmio_read16(uint32_t phys);
uint32_t mmio_read8(uint32_t phys);
void mmio_write32(uint32_t phys, uint32_t value);
void mmio_write16(uint32_t phys, uint32_t value);
void mmio_write8(uint32_t phys, uint32_t value);
// The same, with the width as a byte count (4, 2, else 1).
uint32_t mmio_read_sized(uint32_t phys, uint32_t size);
void mmio_write_sized(uint32_t phys, uint32_t value, uint32_t size);
// The register callback of render-pass stores: forwards by size.
void render_pass_mmio_write(uint32_t phys, uint32_t value, uint32_t size);
}
