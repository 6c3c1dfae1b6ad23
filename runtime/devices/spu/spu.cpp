// SPU sound RAM as DMA channel 4 and the host reach it. The transfer mode
// bits of SPUCNT are not consulted: DMA works in any mode. A word that would
// run past the end of sound RAM is dropped (reads give 0) while the address
// still advances and wraps.
#include "spu_internal.h"

namespace {

// The little-endian word of sound RAM at a (0 when it would cross the end).
uint32_t ram_word(uint32_t a)
{
    if (a + 3 > kSpuRamMask)
        return 0;
    const uint8_t *p = &g_spu.spu_ram[a];
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

} // namespace

extern "C" {

uint32_t spu_dma_write(uint32_t word)
{
    spu_catch_up();
    const uint32_t a = g_spu.transfer_addr;
    spu_irq_check(a, 4);
    if (a + 3 <= kSpuRamMask)
        for (uint32_t i = 0; i < 4; ++i)
            g_spu.spu_ram[a + i] = static_cast<uint8_t>(word >> (8 * i));
    g_spu.transfer_addr = (a + 4) & kSpuRamMask;
    return g_spu.transfer_addr;
}

uint32_t spu_dma_read(void)
{
    spu_catch_up();
    const uint32_t a = g_spu.transfer_addr;
    spu_irq_check(a, 4);
    const uint32_t word = ram_word(a);
    g_spu.transfer_addr = (a + 4) & kSpuRamMask;
    return word;
}

int spu_dma_ready(void)
{
    return 1;
}

uint8_t *spu_get_ram(void)
{
    return g_spu.spu_ram;
}

uint8_t *spu_get_ram_ptr(void)
{
    return g_spu.spu_ram;
}

uint32_t spu_get_ram_bytes(void)
{
    return kSpuRamBytes;
}

uint32_t spu_ram_peek(uint32_t address, uint8_t *destination, uint32_t length)
{
    if (address > kSpuRamMask || !destination)
        return 0;
    const uint32_t n = length < kSpuRamBytes - address ? length : kSpuRamBytes - address;
    std::memcpy(destination, &g_spu.spu_ram[address], n);
    return n;
}
}
