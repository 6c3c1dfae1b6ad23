// SIO0 port. Not built yet: registers read 0, writes are dropped, the
// memory-card data watch is never armed and no transfer ever progresses.
#include "sio.h"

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

uint32_t sio_read(uint32_t)
{
    return 0;
}

void sio_write(uint32_t, uint32_t) {}
void sio_tick(uint32_t) {}
void sio_card_handoff_on_imask(uint32_t, uint32_t) {}

int sio_card_protocol_active(void)
{
    return 0;
}

int sio_get_seq(void)
{
    return 0;
}
}
