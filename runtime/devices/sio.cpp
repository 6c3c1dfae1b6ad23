// SIO0 port. The port is not implemented yet; its memory-card data watch is
// never armed.
#include "devices/sio.h"

extern "C" int card_data_writes_check(uint32_t, uint32_t, uint32_t)
{
    return 0;
}
