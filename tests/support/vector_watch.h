// The guest's exception vector watched by the tests of the exceptions the
// console delivers: the test BIOS's vector stand-in notes what it saw at
// 0x80001E80, and a function override can take the vector's place to record
// the exception and go on at $ra.
#pragma once

#include "psx_cpu.h"

#include <cstdint>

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

} // namespace test_support
