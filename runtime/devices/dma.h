// DMA controller.
#pragma once
#include <stdint.h>

extern "C" {
extern uint32_t g_dma_initiator_pc; // guest pc that started the transfer in progress
extern uint32_t g_dma_cur_ch;
extern uint32_t g_dma_cur_madr;
extern uint32_t g_dma_cur_bcr;

uint32_t dma_cycles_to_internal_event(void);
uint32_t dma_cycles_to_deliverable_irq(uint32_t i_mask);
// Cycles to the next completion of any active channel; none unless I_MASK
// bit 3 is set.
uint32_t dma_cycles_to_irq(uint32_t i_mask);
void dma_advance(uint32_t cycles);
// 1 while a CD-ROM transfer (channel 3) is enabled and running.
int dma_cdrom_transfer_active(void);

// Registers 0x1F801080..0x1F8010FF as 32-bit words.
uint32_t dma_read(uint32_t phys);
void dma_write(uint32_t phys, uint32_t value);
// Writes only the bits of `value` enabled in `byte_mask` (word address).
void dma_write_masked(uint32_t phys, uint32_t value, uint32_t byte_mask);
}
