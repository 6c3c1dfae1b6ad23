// Text translation's cost on the dispatched calls of the translated bench
// program (text_xlate_bench.cpp), registered by its main.
#pragma once

#include "guest_bench_support.h"

#include <cstdint>

namespace bench {

// The guest's fib(kFibN) as the bench program runs it, its answer, and the
// calls the recursion makes of itself.
struct TextXlateRun {
    uint32_t (*fib)();
    uint32_t answer;
    uint64_t calls;
};

void register_text_xlate_benchmarks(const TextXlateRun *run);

} // namespace bench
