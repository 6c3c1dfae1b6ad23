// Register decode. No device is wired in yet: reads answer 0 and writes are
// dropped, as for an unmapped address.
#include "core/mmio.h"

extern "C" {
uint32_t mmio_read32(uint32_t)
{
    return 0;
}

uint32_t mmio_read16(uint32_t)
{
    return 0;
}

uint32_t mmio_read8(uint32_t)
{
    return 0;
}

void mmio_write32(uint32_t, uint32_t) {}
void mmio_write16(uint32_t, uint32_t) {}
void mmio_write8(uint32_t, uint32_t) {}

uint32_t mmio_read_sized(uint32_t phys, uint32_t size)
{
    return size == 4 ? mmio_read32(phys) : size == 2 ? mmio_read16(phys) : mmio_read8(phys);
}

void mmio_write_sized(uint32_t phys, uint32_t value, uint32_t size)
{
    if (size == 4)
        mmio_write32(phys, value);
    else if (size == 2)
        mmio_write16(phys, value);
    else
        mmio_write8(phys, value);
}

void render_pass_mmio_write(uint32_t phys, uint32_t value, uint32_t size)
{
    mmio_write_sized(phys, value, size);
}
}
