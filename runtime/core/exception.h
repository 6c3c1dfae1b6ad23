// Interrupt and exception delivery into translated code.
#pragma once
#include "psx_cpu.h"

extern "C" {
// Non-zero while a guest exception handler runs nested under delivery.
int psx_get_in_exception(void);

// Interrupt check at the end of a dispatch run (psx_check_interrupts_at is
// part of the translated-code contract, psx_cpu.h).
void psx_check_interrupts(CPUState *cpu);
// A pending interrupt is taken before compiled code at pc is entered.
void psx_check_interrupts_dispatch_entry(CPUState *cpu, uint32_t pc);
// Remembers the pc at which compiled code resumes after a restore.
void psx_irq_arm_compiled_resume_pc(uint32_t pc);

// Resets the delivery state (in-exception flag, nesting, deferred switch,
// resume latches and counters) for interrupts_init, and its transient part
// for interrupts_resync_after_restore.
void psx_irq_delivery_reset(void);
void psx_irq_delivery_resync_after_restore(void);
}
