// MDEC movie decoder.
#pragma once
#include <stdint.h>

extern "C" {
// The two 32-bit registers: data/command at 0x1F801820 and status/control at
// 0x1F801824 (low three address bits 0 select the first, else the second).
uint32_t mdec_read(uint32_t phys);
void mdec_write(uint32_t phys, uint32_t value);
}
