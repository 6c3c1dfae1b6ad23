/*
 * Wires a CPU's CAUSE register into interrupt delivery and unhooks it again; disarm before that
 * CPU object goes away.
 */
#include "interrupt_delivery.h"

namespace test_support {

void interrupt_delivery_arm(CPUState &cpu)
{
    psx_irq_set_cause_ptr(&cpu.cop0[PSX_COP0_CAUSE]);
    psx_irq_delivery_reset();
    psx_write_word(0x80000080, 0x3C1ABFC0); // lui k0,0xBFC0 / addiu k0,k0,0x0700
    psx_write_word(0x80000084, 0x275A0700);
    // Bit 0 enables interrupts, bit 10 unmasks the hardware line.
    cpu.cop0[PSX_COP0_SR] = 0x401;
    i_mask = 1;
}

void interrupt_delivery_disarm()
{
    psx_irq_set_cause_ptr(nullptr);
    psx_irq_delivery_reset();
    i_stat = i_mask = 0;
}

} // namespace test_support
