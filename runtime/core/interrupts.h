// Interrupt controller and the scheduled events (vblank, SPU sample tick).
#pragma once
#include "psx_cpu.h"

extern "C" {
// Fires scheduled events whose cycle has come (the vblank).
void interrupts_service_scheduled_events(void);
uint32_t interrupts_cycles_to_vblank(void);
// Vblank bookkeeping after the clock moved by k cycles.
void interrupts_advance_cycles(uint32_t cycles);
uint32_t psx_spu_sample_event_cycles_to_next(void);
void psx_spu_sample_event_service(void);
// Sets CAUSE bit 10 from the controller's pending-and-enabled state.
void psx_irq_refresh_cause_ip2(void);
}
