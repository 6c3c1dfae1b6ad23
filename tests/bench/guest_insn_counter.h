// Counts the instructions a guest program executes, so that a benchmark can
// state guest instructions per second. It steps the program through a small
// R3000 integer interpreter (ALU, RAM loads and stores, branches and jumps
// with their delay slots, multiply and divide) over a private copy of 2 MiB
// of RAM. Loads take effect at once, as in translated code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

struct GuestCounter {
    std::vector<uint8_t> ram = std::vector<uint8_t>(0x200000);
    uint32_t gpr[32] = {};
    uint32_t hi = 0;
    uint32_t lo = 0;
    std::string error; // set when an instruction is outside the supported set
    uint64_t loads = 0; // loads of the last run, for its cycle charge
    uint64_t calls = 0; // jumps and taken branches that link, of the last run

    // Runs from pc until the program jumps to address 0; returns the number
    // of instructions executed (delay slots included).
    uint64_t run(uint32_t pc);
};

} // namespace bench
