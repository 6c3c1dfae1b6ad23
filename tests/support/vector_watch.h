// The guest's exception vector watched by the tests of the exceptions the
// console delivers: the test BIOS's vector stand-in notes what it saw at
// 0x80001E80, and a function override can take the vector's place to record
// the exception and go on at $ra.
#pragma once

#include "psx_cpu.h"

#include <cstdint>
#include <functional>

namespace test_support {

// SR, CAUSE, EPC and a0 as the test BIOS's vector saw them.
constexpr uint32_t kVectorNotes = 0x80001E80;

struct VectorHit {
    int count;
    uint32_t epc, cause, badvaddr;
};

// While alive, a dispatch of the RAM exception vector records the
// exception into hit() and continues at $ra instead of running the vector.
class VectorWatch {
public:
    VectorWatch();
    ~VectorWatch();
    VectorWatch(const VectorWatch &) = delete;
    VectorWatch &operator=(const VectorWatch &) = delete;
    static const VectorHit &hit();
};

// Has jump_to(target) run a guest jump to each target whose instruction
// fetch ends in a bus error (where no memory answers, the scratchpad, I/O
// register rows that serve data only in KUSEG, KSEG0 and KSEG1) and expects
// the bus error there, with no register read.
void expect_fetch_bus_errors(const std::function<void(uint32_t target)> &jump_to);

} // namespace test_support
