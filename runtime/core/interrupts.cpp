// Interrupt controller and scheduled events. No event is scheduled yet: the
// horizons answer "none" and servicing changes nothing.
#include "core/interrupts.h"

extern "C" {
void interrupts_service_scheduled_events(void) {}

uint32_t interrupts_cycles_to_vblank(void)
{
    return 0xFFFFFFFFu;
}

void interrupts_advance_cycles(uint32_t) {}

uint32_t psx_spu_sample_event_cycles_to_next(void)
{
    return 0xFFFFFFFFu;
}

void psx_spu_sample_event_service(void) {}

void psx_irq_refresh_cause_ip2(void) {}
}
