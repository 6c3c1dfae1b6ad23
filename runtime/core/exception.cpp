// Interrupt and exception delivery. Delivery itself is not in place yet;
// until it is, no handler is ever running and interrupt checks return at once.
#include "core/exception.h"

static int s_in_exception = 0;

static uint32_t s_compiled_resume_pc = 0;

extern "C" {
int psx_get_in_exception(void)
{
    return s_in_exception;
}

void psx_check_interrupts_at(CPUState *, uint32_t) {}
void psx_check_interrupts(CPUState *) {}
void psx_check_interrupts_dispatch_entry(CPUState *, uint32_t) {}

void psx_irq_arm_compiled_resume_pc(uint32_t pc)
{
    s_compiled_resume_pc = pc;
}

void psx_irq_delivery_reset(void) {}
void psx_irq_delivery_resync_after_restore(void) {}
}
