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
void dma_advance(uint32_t cycles);
}
