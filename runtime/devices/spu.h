// SPU sound processor.
#pragma once
#include <stdint.h>

extern "C" {
// Half-word registers 0x1F801C00..0x1F801FFF.
uint32_t spu_read(uint32_t phys);
void spu_write(uint32_t phys, uint32_t value);
// SPUCNT; bit 6 enables the SPU interrupt.
uint16_t spu_ctrl_read(void);
}
