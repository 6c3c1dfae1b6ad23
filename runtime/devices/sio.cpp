// SIO0 port. The port is not implemented yet: its memory-card data watch is
// never armed and it never has an event due.
#include "devices/sio.h"

extern "C" {
int card_data_writes_check(uint32_t, uint32_t, uint32_t)
{
    return 0;
}

uint32_t sio_cycles_to_irq(uint32_t)
{
    return 0xFFFFFFFFu;
}

void sio_advance(uint32_t) {}
}
