// Root counters.
#pragma once
#include <stdint.h>

extern "C" {
// The value 0xFFFFFFFF means that no counter interrupt is due.
uint32_t timers_cycles_to_irq(uint32_t i_mask);
void timers_advance(uint32_t cycles);
}
