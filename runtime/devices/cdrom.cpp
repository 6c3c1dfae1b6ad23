// CD-ROM drive. Not built yet: registers read 0, writes are dropped and
// nothing is ever due.
#include "devices/cdrom.h"

extern "C" {
uint32_t cdrom_cycles_to_irq(uint32_t)
{
    return 0xFFFFFFFFu;
}

void cdrom_advance(uint32_t) {}

uint32_t cdrom_read(uint32_t)
{
    return 0;
}

void cdrom_write(uint32_t, uint32_t) {}
}
