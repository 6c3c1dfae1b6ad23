// CD-ROM drive.
#pragma once
#include <stdint.h>

extern "C" {
uint32_t cdrom_cycles_to_irq(uint32_t i_mask);
void cdrom_advance(uint32_t cycles);

// The four byte registers 0x1F801800..0x1F801803.
uint32_t cdrom_read(uint32_t phys);
void cdrom_write(uint32_t phys, uint32_t value);
}
