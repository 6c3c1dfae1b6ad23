// Geometry commands run per vertex in 3D scenes; this reports commands per
// second for the projection and winding commands on a steady workload.
#include "psx_cpu.h"

#include <benchmark/benchmark.h>

extern "C" void psx_hle_gte_execute(CPUState *cpu, uint32_t command);

namespace {

void load_scene(CPUState &cpu)
{
    // Identity-ish rotation, a translation in front of the camera, a
    // projection plane distance and screen offset.
    cpu.gte_ctrl[0] = 0x00001000; // R11 R12
    cpu.gte_ctrl[2] = 0x00001000; // R22 R23
    cpu.gte_ctrl[4] = 0x00001000; // R33
    cpu.gte_ctrl[7] = 0x00000800; // TRZ
    cpu.gte_ctrl[24] = 160 << 16; // OFX
    cpu.gte_ctrl[25] = 120 << 16; // OFY
    cpu.gte_ctrl[26] = 0x100;     // H
    for (int v = 0; v < 3; ++v) {
        cpu.gte_data[2 * v] = static_cast<uint32_t>((v * 37) & 0xFF) | (static_cast<uint32_t>(v * 53) << 16);
        cpu.gte_data[2 * v + 1] = static_cast<uint32_t>(v * 11);
    }
}

void run_command(benchmark::State &state, uint32_t command)
{
    CPUState cpu{};
    load_scene(cpu);
    for (auto _ : state) {
        psx_hle_gte_execute(&cpu, command);
        benchmark::DoNotOptimize(cpu.gte_data[14]);
    }
    state.counters["commands/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Rtpt(benchmark::State &state)
{
    run_command(state, 0x00280030); // RTPT, sf=1
}
BENCHMARK(BM_Rtpt);

void BM_Nclip(benchmark::State &state)
{
    run_command(state, 0x01400006); // NCLIP
}
BENCHMARK(BM_Nclip);

} // namespace
