// CD-ROM drive.
#pragma once
#include <stdint.h>

extern "C" {
uint32_t cdrom_cycles_to_irq(uint32_t i_mask);
void cdrom_advance(uint32_t cycles);
}
