// The block charge runs at every translated block: with no device due it
// must stay a handful of instructions. Reports charged blocks per second.
#include "bench_runner.h"
#include "core/time/cycle_scale.h"
#include "core/time/cycles.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

namespace {

constexpr int kChargesPerIteration = 1000;

// The guest clock must have advanced by the cycles charged divided by the
// cycle scale: exactly at 1:1, else within a cycle plus the error of the
// Q16 reciprocal. The benchmark stops with an error when not.
bool clock_ok(benchmark::State &state, uint64_t start, uint64_t cycles_per_charge, uint32_t scale)
{
    const uint64_t charged =
        static_cast<uint64_t>(bench::expected(state.iterations())) * kChargesPerIteration * cycles_per_charge;
    const uint64_t advanced = psx_get_cycle_count() - start;
    const double ideal = static_cast<double>(charged) / scale;
    if (scale == 1 ? advanced == charged : std::fabs(static_cast<double>(advanced) - ideal) <= 1 + ideal / 32768)
        return true;
    state.SkipWithError(("the clock advanced " + std::to_string(advanced) + " cycles for " + std::to_string(charged) +
                         " charged at scale " + std::to_string(scale))
                            .c_str());
    return false;
}

void run_blocks(benchmark::State &state, uint32_t scale)
{
    psx_guest_cycle_scale_set(scale);
    psx_cycles_reset_for_boot();
    psx_devices_service_to_now();
    const uint64_t start = psx_get_cycle_count();
    for (auto _ : state) {
        for (int i = 0; i < kChargesPerIteration; ++i) {
            psx_native_span_charge(7);
            benchmark::ClobberMemory();
        }
    }
    const bool ok = clock_ok(state, start, 7, scale);
    psx_guest_cycle_scale_set(1);
    if (ok)
        state.counters["blocks/s"] = benchmark::Counter(
            static_cast<double>(state.iterations()) * kChargesPerIteration, benchmark::Counter::kIsRate);
}

// 1:1 scale: compare against the deadline, add, and a device service every
// 0x4000 cycles (the deadline cap with no device events).
void BM_BlockChargeNoDeviceDue(benchmark::State &state)
{
    run_blocks(state, 1);
}
BENCHMARK(BM_BlockChargeNoDeviceDue);

// A scale of 3 adds one multiply and the kept fraction.
void BM_BlockChargeScaled(benchmark::State &state)
{
    run_blocks(state, 3);
}
BENCHMARK(BM_BlockChargeScaled);

// Per-instruction batched charges as the load-delay model makes them.
void BM_BatchedInstructionCharge(benchmark::State &state)
{
    psx_cycles_reset_for_boot();
    psx_devices_service_to_now();
    const uint64_t start = psx_get_cycle_count();
    for (auto _ : state) {
        for (int i = 0; i < kChargesPerIteration; ++i) {
            psx_cyc_charge(1);
            benchmark::ClobberMemory();
        }
    }
    if (clock_ok(state, start, 1, 1))
        state.counters["charges/s"] = benchmark::Counter(
            static_cast<double>(state.iterations()) * kChargesPerIteration, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BatchedInstructionCharge);

} // namespace
