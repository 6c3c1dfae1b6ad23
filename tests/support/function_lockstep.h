// A guest run under function lockstep: every compiled function entered from
// the interpreter's path, in every frame, is recorded access by access,
// replayed through the interpreter from its starting registers and
// compared.
#pragma once
#include "overlay/lockstep.h"

#include <functional>
#include <string>

namespace test_support {

// What the lockstep found: its record (counters and the first divergence)
// and the record as the debug server reports it.
struct FunctionLockstep {
    LsFuncDivergence record;
    std::string json;
};

// Runs `run` with function lockstep armed over every frame, from the
// lockstep's reset state, and leaves it reset afterwards.
FunctionLockstep run_under_function_lockstep(const std::function<void()> &run);

} // namespace test_support
