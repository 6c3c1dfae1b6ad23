// A guest program called like a function (its entry with a0 and a1, $ra = 0)
// on the test BIOS, once translated and once with every guest word
// interpreted, each from a freshly booted machine: the end state of each
// call, for the comparison.
#pragma once

#include "machine_state.h"

#include "guest_program.h"

namespace difftest {

class CallFixture : public test_support::GuestProgramTest {
protected:
    // Which devices share the guest's time line: the root counters alone,
    // or the console's (DMA, the GPU, the SPU, the root counters and the
    // vertical blank), whose VRAM and SPU RAM the state then holds too.
    enum class Devices { Timers, Console };

    // Calls exe's entry with a0 and a1, translated or interpreted.
    MachineState run_call(const test_support::ExeImage &exe, uint32_t a0, uint32_t a1, bool interpreted,
                          Devices devices);

    void TearDown() override;

private:
    void fresh_machine(const test_support::ExeImage &exe, Devices devices);
};

} // namespace difftest
