// The bundled demo booted from its disc by the open BIOS, as often as a
// test needs: its program read once, the whole machine put back to
// power-on before each boot, and the run ended by the test's own watch.
#pragma once

#include "openbios_boot.h"

namespace test_support {

class DemoDiscBootTest : public OpenBiosBootTest {
protected:
    ExeFile demo_;

    void SetUp() override;
    void TearDown() override;

    // The memory with the open BIOS image, the CPU, guest time, the root
    // counters, interrupts, dirty-RAM tracking and every device as at
    // power-on.
    void power_on();

    // Runs from the reset vector until watch ends the run; a run the budget
    // ended instead fails the test.
    void run_until(bool (*watch)());
};

} // namespace test_support
