// Interrupts delivered into a nested guest handler, on top of a fixture that
// booted the bus with the test BIOS: the CAUSE register wired to the fixture's
// CPU, delivery state fresh, the kernel's vector at 0x80000080 jumping to the
// test BIOS handler at 0xBFC00700, interrupts enabled and VBLANK unmasked.
// TearDown puts the interrupt state back before the base fixture's.
#pragma once

#include "core/bus/psx_memory.h"
#include "core/exec/exception.h"
#include "core/time/psx_irq.h"

namespace test_support {

template <class Base> class InterruptDeliveryTest : public Base {
protected:
    void SetUp() override
    {
        Base::SetUp();
        psx_irq_set_cause_ptr(&this->cpu.cop0[PSX_COP0_CAUSE]);
        psx_irq_delivery_reset();
        psx_write_word(0x80000080, 0x3C1ABFC0); // lui k0,0xBFC0 / addiu k0,k0,0x0700
        psx_write_word(0x80000084, 0x275A0700);
        this->cpu.cop0[PSX_COP0_SR] = 0x401;
        i_mask = 1;
    }

    void TearDown() override
    {
        psx_irq_set_cause_ptr(nullptr);
        psx_irq_delivery_reset();
        i_stat = i_mask = 0;
        Base::TearDown();
    }
};

} // namespace test_support
