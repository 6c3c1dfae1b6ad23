// SIO0: controllers and memory cards.
#pragma once
#include <stdint.h>

extern "C" {
// Memory-card data watch over RAM stores; 1 when the store was recorded.
int card_data_writes_check(uint32_t phys, uint32_t value, uint32_t size);

uint32_t sio_cycles_to_irq(uint32_t i_mask);
void sio_advance(uint32_t cycles);
}
