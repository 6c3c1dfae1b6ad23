// SIO0: controllers and memory cards.
#pragma once
#include <stdint.h>

extern "C" {
// Memory-card data watch over RAM stores; 1 when the store was recorded.
int card_data_writes_check(uint32_t phys, uint32_t value, uint32_t size);

uint32_t sio_cycles_to_irq(uint32_t i_mask);
void sio_advance(uint32_t cycles);

// Registers 0x1F801040..0x1F80105F.
uint32_t sio_read(uint32_t phys);
void sio_write(uint32_t phys, uint32_t value);
// With 0: moves a pending serial interrupt one step on.
void sio_tick(uint32_t cycles);
// Diagnostic record of I_MASK bit 7 being enabled or disabled.
void sio_card_handoff_on_imask(uint32_t old_mask, uint32_t new_mask);
// Non-zero while a memory-card exchange runs on either slot.
int sio_card_protocol_active(void);
// Changes whenever the port makes progress on a transfer.
int sio_get_seq(void);
}
