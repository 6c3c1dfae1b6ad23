// The block charge runs at every translated block: with no device due it
// must stay a handful of instructions. Reports charged blocks per second.
#include "core/time/cycle_scale.h"
#include "core/time/cycles.h"

#include <benchmark/benchmark.h>

namespace {

void run_blocks(benchmark::State &state)
{
    psx_cycles_reset_for_boot();
    psx_devices_service_to_now();
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            psx_native_span_charge(7);
            benchmark::ClobberMemory();
        }
    }
    state.counters["blocks/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 1000, benchmark::Counter::kIsRate);
}

// 1:1 scale: compare against the deadline, add, and a device service every
// 0x4000 cycles (the deadline cap with no device events).
void BM_BlockChargeNoDeviceDue(benchmark::State &state)
{
    psx_guest_cycle_scale_set(1);
    run_blocks(state);
}
BENCHMARK(BM_BlockChargeNoDeviceDue);

// A scale of 3 adds one multiply and the kept fraction.
void BM_BlockChargeScaled(benchmark::State &state)
{
    psx_guest_cycle_scale_set(3);
    run_blocks(state);
    psx_guest_cycle_scale_set(1);
}
BENCHMARK(BM_BlockChargeScaled);

// Per-instruction batched charges as the load-delay model makes them.
void BM_BatchedInstructionCharge(benchmark::State &state)
{
    psx_cycles_reset_for_boot();
    psx_devices_service_to_now();
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            psx_cyc_charge(1);
            benchmark::ClobberMemory();
        }
    }
    state.counters["charges/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 1000, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BatchedInstructionCharge);

} // namespace
