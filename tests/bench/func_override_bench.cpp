// An override dispatch through a full table of 128 entries, to the last
// entry (the longest scan), against calling its handler directly: under 3x.
#include "bench_runner.h"

#include "mods/func_override.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kFirst = 0x80020000u;
constexpr double kMostOverrideSlowdown = 3.0;
uint64_t g_handled = 0;

// Both passes end in this handler, so their times differ by the dispatch alone, and g_handled
// counts the calls of both.
int handler(CPUState *cpu)
{
    ++g_handled;
    cpu->gpr[2] += 1;
    return 1;
}

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The volatile pointer is read again for every call, which keeps the compiler from inlining the
// handler and timing an empty loop.
double direct_pass(int (*volatile fn)(CPUState *), CPUState *cpu, uint32_t calls)
{
    const auto t = Clock::now();
    for (uint32_t i = 0; i < calls; ++i)
        fn(cpu);
    return seconds_since(t);
}

double table_pass(CPUState *cpu, uint32_t phys, uint32_t calls)
{
    const auto t = Clock::now();
    for (uint32_t i = 0; i < calls; ++i)
        g_psx_func_override_hook(cpu, phys);
    return seconds_since(t);
}

void BM_FuncOverrideThroughAFullTable(benchmark::State &state)
{
    func_override_reset_for_tests();
    // Each slot gets its own address, one 4-byte instruction apart, so no two entries share one.
    for (int i = 0; i < kFuncOverrideSlots; ++i)
        if (func_override_add(nullptr, kFirst + 4u * i, handler, 0) != FUNC_OVERRIDE_OK) {
            state.SkipWithError("the table does not fill");
            return;
        }
    func_override_install();
    // Entries are added by their full address but dispatched with the top three bits cleared: with
    // 128 slots the last is 0x800201FC, looked up as 0x000201FC.
    const uint32_t last = (kFirst + 4u * (kFuncOverrideSlots - 1)) & 0x1FFFFFFFu;
    const uint32_t calls = uint32_t(bench::sized(2000000, 1000));
    CPUState cpu{};
    // The fastest pass of each kind is kept, so a pass slowed by other work on the machine does
    // not shift the ratio.
    double direct_best = 1e30, table_best = 1e30;
    uint64_t passes = 0;
    g_handled = 0;
    for (auto _ : state) {
        direct_best = std::min(direct_best, direct_pass(handler, &cpu, calls));
        table_best = std::min(table_best, table_pass(&cpu, last, calls));
        ++passes;
    }
    uint64_t counted = 0;
    func_override_get(kFuncOverrideSlots - 1, nullptr, 0, nullptr, &counted);
    func_override_reset_for_tests();
    // The slot counts table calls only, g_handled both kinds: 3 passes of 1,000 calls must give
    // 3,000 and 6,000.
    if (counted != bench::expected(passes * calls) || g_handled != 2 * passes * calls) {
        state.SkipWithError("the override did not count every dispatch");
        return;
    }
    const double ratio = table_best / direct_best;
    state.counters["table/direct"] = ratio;
    // Missing the goal changes only the label; the benchmark still succeeds.
    state.SetLabel(ratio < kMostOverrideSlowdown ? "best passes: under 3x" : "best passes: 3x OR MORE");
}
BENCHMARK(BM_FuncOverrideThroughAFullTable)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
