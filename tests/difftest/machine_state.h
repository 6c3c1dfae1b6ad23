// The end state of a guest run that the comparison holds against another:
// what the program can leave behind in the CPU, the coprocessors, memory and
// the I/O registers, and the guest clock.
#pragma once

#include "psx_cpu.h"

#include <cstdint>
#include <string>
#include <vector>

namespace difftest {

// One store to an I/O register, with the guest clock at the store.
struct IoWrite {
    uint32_t phys, value, size;
    uint64_t cycle;
};

struct MachineState {
    bool finished = false;
    // Not compared: they differ by design.
    uint64_t interpreted_insns = 0; // guest instructions the interpreter ran
    uint64_t compiled_runs = 0;     // compiled code the dispatcher entered
    CPUState cpu{};
    uint64_t cycles = 0;
    std::vector<uint8_t> ram, scratchpad;
    std::vector<IoWrite> io;
    // Whole-machine runs only (empty otherwise).
    std::vector<uint8_t> vram, spu_ram;
    std::string tty;
};

// Copies the CPU context, RAM, the scratchpad and the clock into state
// (its finished flag and I/O log are the run's).
void capture(const CPUState &cpu, MachineState *state);

// The first differences of b from a as one line ("gpr[4]: ..."), starting
// with the name of the first state that differs; empty when they are equal.
std::string compare(const MachineState &a, const MachineState &b);

} // namespace difftest
