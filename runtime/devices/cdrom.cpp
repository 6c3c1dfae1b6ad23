// CD-ROM drive. There is no drive yet: nothing is ever due.
#include "devices/cdrom.h"

extern "C" {
uint32_t cdrom_cycles_to_irq(uint32_t)
{
    return 0xFFFFFFFFu;
}

void cdrom_advance(uint32_t) {}
}
