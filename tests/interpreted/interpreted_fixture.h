// A guest program loaded into RAM as a plain EXE, with no translated code
// behind it (the null game unit): its range is marked as changed code, as a
// DMA load would leave it, so that the dispatcher sends it to the
// interpreter.
#pragma once

#include "guest_program.h"
#include "guest_test.h"

#include "core/bus/code_tracking.h"
#include "overlay/dirty_ram.h"

namespace interpreted {

class InterpretedProgramTest : public test_support::GuestProgramTest {
protected:
    void SetUp() override;

    // Loads the EXE and marks its image as code that changed.
    void load(const char *path);

    // Guest instructions the interpreter ran since the test began.
    uint64_t interpreted_insns() const { return g_dirty_ram_insns_run - insns_at_start_; }

    // Stops on an encoding the interpreter cannot run since the test began.
    uint64_t unsupported_stops() const { return g_dirty_ram_unsupported_midblock - unsupported_at_start_; }

    // The result words a run of a guest_test.h driver left.
    static std::vector<uint32_t> result_words();

private:
    uint64_t insns_at_start_ = 0;
    uint64_t unsupported_at_start_ = 0;
};

} // namespace interpreted
