// Interrupts delivered into a nested guest handler, on top of a fixture that
// booted the bus with the test BIOS: the CAUSE register wired to the fixture's
// CPU, delivery state fresh, the kernel's vector at 0x80000080 jumping to the
// test BIOS handler at 0xBFC00700, interrupts enabled and VBLANK unmasked.
// TearDown puts the interrupt state back before the base fixture's.
#pragma once

#include "psx_cpu.h"
#include "core/bus/psx_memory.h"
#include "core/exec/exception.h"
#include "core/time/psx_irq.h"

namespace test_support {

// Wires delivery to cpu and arms the vector, as InterruptDeliveryTest's SetUp.
void interrupt_delivery_arm(CPUState &cpu);

// Puts the interrupt state back, as InterruptDeliveryTest's TearDown.
void interrupt_delivery_disarm();

template <class Base> class InterruptDeliveryTest : public Base {
protected:
    void SetUp() override
    {
        Base::SetUp();
        interrupt_delivery_arm(this->cpu);
    }

    void TearDown() override
    {
        interrupt_delivery_disarm();
        Base::TearDown();
    }
};

} // namespace test_support
