// SPU. Not built yet: registers read 0 and writes are dropped.
#include "devices/spu.h"

extern "C" {
uint32_t spu_read(uint32_t)
{
    return 0;
}

void spu_write(uint32_t, uint32_t) {}

uint16_t spu_ctrl_read(void)
{
    return 0;
}
}
