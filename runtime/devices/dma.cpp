// DMA controller. Not built yet: registers read 0, writes are dropped, no
// transfer runs; this holds the state the memory bus reads while one executes.
#include "devices/dma.h"
#include "psx_cpu.h"

extern "C" {
int32_t g_dma_exec_depth = 0;
uint32_t g_dma_initiator_pc = 0;
uint32_t g_dma_cur_ch = 0;
uint32_t g_dma_cur_madr = 0;
uint32_t g_dma_cur_bcr = 0;

uint32_t dma_cycles_to_internal_event(void)
{
    return 0xFFFFFFFFu;
}

uint32_t dma_cycles_to_deliverable_irq(uint32_t)
{
    return 0xFFFFFFFFu;
}

uint32_t dma_cycles_to_irq(uint32_t)
{
    return 0xFFFFFFFFu;
}

void dma_advance(uint32_t) {}

int dma_cdrom_transfer_active(void)
{
    return 0;
}

uint32_t dma_read(uint32_t)
{
    return 0;
}

void dma_write(uint32_t phys, uint32_t value)
{
    dma_write_masked(phys, value, 0xFFFFFFFFu);
}

void dma_write_masked(uint32_t, uint32_t, uint32_t) {}
}
