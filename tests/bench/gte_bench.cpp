// Geometry commands run per vertex in 3D scenes; this reports commands per
// second for the projection and winding commands on a steady workload.
#include "bench_runner.h"
#include "psx_cpu.h"

#include <benchmark/benchmark.h>

#include <cmath>

extern "C" void psx_hle_gte_execute(CPUState *cpu, uint32_t command);

namespace {

// The three vertices (x, y, z) and the screen triangle of the SXY FIFO.
constexpr int kVertices[3][3] = {{0, 0, 0}, {37, 53, 11}, {74, 106, 22}};
constexpr int kScreen[3][2] = {{10, 20}, {100, 30}, {50, 90}};
constexpr int kTrz = 0x800, kOfx = 160, kOfy = 120, kH = 0x100;

void load_scene(CPUState &cpu)
{
    // Identity rotation, a translation in front of the camera, a projection
    // plane distance and screen offset.
    cpu.gte_ctrl[0] = 0x00001000; // R11 R12
    cpu.gte_ctrl[2] = 0x00001000; // R22 R23
    cpu.gte_ctrl[4] = 0x00001000; // R33
    cpu.gte_ctrl[7] = kTrz;
    cpu.gte_ctrl[24] = kOfx << 16;
    cpu.gte_ctrl[25] = kOfy << 16;
    cpu.gte_ctrl[26] = kH;
    for (int v = 0; v < 3; ++v) {
        cpu.gte_data[2 * v] = static_cast<uint32_t>(kVertices[v][0]) | static_cast<uint32_t>(kVertices[v][1]) << 16;
        cpu.gte_data[2 * v + 1] = static_cast<uint32_t>(kVertices[v][2]);
        cpu.gte_data[12 + v] = static_cast<uint32_t>(kScreen[v][0]) | static_cast<uint32_t>(kScreen[v][1]) << 16;
    }
}

// RTPT: SZ1-SZ3 the vertices' depths and SXY0-SXY2 their ideal projections
// (whose fractions here are far from whole numbers).
bool rtpt_ok(const CPUState &cpu)
{
    bool ok = true;
    for (int v = 0; v < 3; ++v) {
        const int z = kTrz + kVertices[v][2];
        const int sx = kOfx + static_cast<int>(std::floor(kVertices[v][0] * static_cast<double>(kH) / z));
        const int sy = kOfy + static_cast<int>(std::floor(kVertices[v][1] * static_cast<double>(kH) / z));
        ok &= cpu.gte_data[17 + v] == bench::expected(static_cast<uint32_t>(z));
        ok &= cpu.gte_data[12 + v] == bench::expected(static_cast<uint32_t>(sx) | static_cast<uint32_t>(sy) << 16);
    }
    return ok;
}

// NCLIP: MAC0 the screen triangle's doubled signed area.
bool nclip_ok(const CPUState &cpu)
{
    const auto &p = kScreen;
    const int area = p[0][0] * p[1][1] + p[1][0] * p[2][1] + p[2][0] * p[0][1] - p[0][0] * p[2][1] -
                     p[1][0] * p[0][1] - p[2][0] * p[1][1];
    return cpu.gte_data[24] == bench::expected(static_cast<uint32_t>(area));
}

// Runs the command on the scene every iteration; its results must be right
// before a rate is reported.
void run_command(benchmark::State &state, uint32_t command, bool (*result_ok)(const CPUState &))
{
    CPUState cpu{};
    load_scene(cpu);
    for (auto _ : state) {
        psx_hle_gte_execute(&cpu, command);
        benchmark::DoNotOptimize(cpu.gte_data[14]);
    }
    if (!result_ok(cpu))
        return state.SkipWithError("the command's results are wrong");
    state.counters["commands/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Rtpt(benchmark::State &state)
{
    run_command(state, 0x00280030, rtpt_ok); // RTPT, sf=1
}
BENCHMARK(BM_Rtpt);

void BM_Nclip(benchmark::State &state)
{
    run_command(state, 0x01400006, nclip_ok); // NCLIP
}
BENCHMARK(BM_Nclip);

} // namespace
