// Root counters. The counters do not run yet: no interrupt is ever due.
#include "core/timers.h"

extern "C" {
uint32_t timers_cycles_to_irq(uint32_t)
{
    return 0xFFFFFFFFu;
}

void timers_advance(uint32_t) {}
}
