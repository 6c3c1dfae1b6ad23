// Interrupt controller (I_STAT, I_MASK and the CAUSE.IP2 wire) and the
// scheduled events of the interrupt module: the vblank and the SPU sample
// tick that lets the host audio pump run in the middle of a frame.
#pragma once
#include "psx_cpu.h"
#include "psx_irq.h"

extern "C" {
// Full interrupt evaluations outside handlers since the last vblank; counted
// by delivery, reset by the vblank.
extern uint32_t dispatch_count;

// VBlank interrupts raised (diagnostic).
extern uint64_t g_vblank_raise_count;

// Fires scheduled events whose cycle has come (the vblank).
void interrupts_service_scheduled_events(void);
uint32_t interrupts_cycles_to_vblank(void);
// The same as device service schedules it: a vblank held past its time
// waits for no device event while a handler runs (its return asks for
// service: interrupts_handler_returned), and while a card exchange holds it,
// for the hold's end ten frames after the exchange's last progress.
uint32_t interrupts_cycles_to_vblank_service(void);
// A guest handler returned to code outside any handler: a vblank held for
// it is due at once.
void interrupts_handler_returned(void);
// Vblank bookkeeping after the clock moved by k cycles.
void interrupts_advance_cycles(uint32_t cycles);
uint32_t interrupts_get_cycles_since_vblank(void);
void interrupts_set_cycles_since_vblank(uint32_t cycles);

// The SPU sample event: a horizon at the next 768-cycle boundary and the
// service that calls the mid-frame audio pump there.
uint32_t psx_spu_sample_event_cycles_to_next(void);
void psx_spu_sample_event_service(void);
void psx_set_midframe_audio_pump(void (*pump)(void));

// Sets CAUSE bit 10 from the controller's pending-and-enabled state.
void psx_irq_refresh_cause_ip2(void);

// Cycles to the next event whose interrupt is enabled in I_MASK.
uint32_t cycles_to_next_event(void);

void interrupts_init(void);
void interrupts_resync_after_restore(void);

// Digest and dump of this module's state for co-simulation comparisons.
uint64_t interrupts_cosim_hash(uint64_t seed);
void interrupts_cosim_dump(uint32_t *since_vblank, uint32_t *in_exception);
// Prints the newest interrupt-context record taken for a vblank.
void interrupts_log_last_vblank_irqctx(const char *tag);
}
