// The DMA transfer in progress as the bus sees it: the DMA controller keeps
// these up to date while a channel moves words, and the bus's watches and
// traces read them to tell DMA stores from CPU stores.
#pragma once
#include <stdint.h>

extern "C" {
extern uint32_t g_dma_initiator_pc; // guest pc that started the transfer in progress
extern uint32_t g_dma_cur_ch;       // channel moving words, 0xFFFFFFFF (-1) when none
extern uint32_t g_dma_cur_madr;     // RAM address of the word being moved
extern uint32_t g_dma_cur_bcr;
}
