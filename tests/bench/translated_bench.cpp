// Translated code against the same C built natively: CRC-32 over 1 MiB
// (loops and branches) and a recursive Fibonacci (calls and returns through
// the dispatcher). The guest program runs on the booted bus with the test
// BIOS, its text registered, through the scheduler loop, as a game would.
//
// Reports guest instructions per host second (the instruction count of one
// run comes from stepping the same program once through a counting
// interpreter) and the time of a translated run relative to the native one.
//
//   velmorant_translated_bench [benchmark options]
//   velmorant_translated_bench --check   only compare the results, exit 1 on a mismatch
#include "bench.h"
#include "guest_insn_counter.h"

#include "core/code_tracking.h"
#include "core/cycles.h"
#include "core/scheduler.h"
#include "psx_bios.h"
#include "psx_cpu.h"
#include "psx_env.h"
#include "psx_memory.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" const PsxBiosBackend TestBIOS_psx_bios_backend;

namespace {

constexpr uint32_t kCrcBytes = BENCH_BUFFER_BYTES;
constexpr uint32_t kFibN = 24;
constexpr uint32_t kSeed = 0x1234567u;

struct Exe {
    std::vector<uint8_t> image; // the registered text image: lives for the run
    uint32_t entry = 0, gp = 0, load = 0, stack = 0;
};

Exe g_exe;
CPUState g_cpu;
std::vector<uint8_t> g_native_buffer(kCrcBytes);
uint64_t g_crc_insns = 0, g_fib_insns = 0;
double g_crc_native_seconds = 0, g_fib_native_seconds = 0;

uint32_t le32(const uint8_t *p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

bool load_exe(const char *path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 0x800 || std::memcmp(bytes.data(), "PS-X EXE", 8) != 0)
        return false;
    g_exe.entry = le32(&bytes[0x10]);
    g_exe.gp = le32(&bytes[0x14]);
    g_exe.load = le32(&bytes[0x18]);
    const uint32_t size = le32(&bytes[0x1C]);
    g_exe.stack = le32(&bytes[0x30]);
    if (0x800 + size > bytes.size())
        return false;
    g_exe.image.assign(bytes.begin() + 0x800, bytes.begin() + 0x800 + size);
    return true;
}

// The bus with the test BIOS, the program in RAM and registered as text.
bool boot()
{
    if (!load_exe(VELMORANT_BENCH_EXE)) {
        std::fprintf(stderr, "cannot read %s\n", VELMORANT_BENCH_EXE);
        return false;
    }
    setenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "0", 1); // a gap shows as a wrong result
    psx_env_forget_all();
    memory_init(VELMORANT_TEST_BIOS_IMAGE);
    if (psx_bios_activate(&TestBIOS_psx_bios_backend) != 1)
        return false;
    psx_cpu_init_state(&g_cpu);
    g_cpu.cop0[PSX_COP0_SR] = 0;
    memory_set_sr_ptr(&g_cpu.cop0[PSX_COP0_SR]);
    psx_cycles_reset_for_boot();
    const uint32_t phys = g_exe.load & 0x1FFFFFFFu;
    std::memcpy(memory_get_ram_ptr() + phys, g_exe.image.data(), g_exe.image.size());
    dirty_ram_register_text_image(phys, g_exe.image.data(), static_cast<uint32_t>(g_exe.image.size()));
    g_text_image_lo = phys;
    return true;
}

// One call of the guest's main(command, argument); returns its answer.
uint32_t guest(uint32_t command, uint32_t argument)
{
    g_cpu.pc = g_exe.entry;
    g_cpu.gpr[4] = command;
    g_cpu.gpr[5] = argument;
    g_cpu.gpr[28] = g_exe.gp;
    g_cpu.gpr[29] = g_exe.stack;
    g_cpu.gpr[31] = 0;
    psx_scheduler_run(&g_cpu);
    const uint8_t *r = memory_get_ram_ptr() + (BENCH_RESULT_ADDRESS & 0x1FFFFFu);
    return le32(r);
}

// Instructions of one guest call, counted by the interpreter over its own RAM.
uint64_t count(bench::GuestCounter &counter, uint32_t command, uint32_t argument)
{
    counter.gpr[4] = command;
    counter.gpr[5] = argument;
    counter.gpr[28] = g_exe.gp;
    counter.gpr[29] = g_exe.stack;
    counter.gpr[31] = 0;
    return counter.run(g_exe.entry);
}

template <typename F> double best_seconds(F &&work, int runs)
{
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        work();
        const std::chrono::duration<double> dt = std::chrono::steady_clock::now() - t0;
        best = std::min(best, dt.count());
    }
    return best;
}

// Compares the translated results with the native ones and measures what the
// benchmarks report against.
bool prepare()
{
    bench::GuestCounter counter;
    const uint32_t phys = g_exe.load & 0x1FFFFFu;
    std::copy(g_exe.image.begin(), g_exe.image.end(), counter.ram.begin() + phys);
    count(counter, BENCH_FILL, kSeed);
    g_crc_insns = count(counter, BENCH_CRC, kCrcBytes);
    const uint32_t counted_crc = counter.gpr[2];
    g_fib_insns = count(counter, BENCH_FIB, kFibN);
    const uint32_t counted_fib = counter.gpr[2];
    if (!counter.error.empty()) {
        std::fprintf(stderr, "instruction counter: %s\n", counter.error.c_str());
        return false;
    }

    guest(BENCH_FILL, kSeed);
    const uint32_t crc = guest(BENCH_CRC, kCrcBytes);
    const uint32_t fib = guest(BENCH_FIB, kFibN);
    bench_fill(g_native_buffer.data(), kCrcBytes, kSeed);
    const uint32_t native_crc = bench_crc32(g_native_buffer.data(), kCrcBytes);
    const uint32_t native_fib = bench_fib(kFibN);
    std::printf("crc32(1 MiB): translated %08X, native %08X, counted %08X; %llu guest instructions\n", crc,
                native_crc, counted_crc, static_cast<unsigned long long>(g_crc_insns));
    std::printf("fib(%u): translated %u, native %u, counted %u; %llu guest instructions\n", kFibN, fib, native_fib,
                counted_fib, static_cast<unsigned long long>(g_fib_insns));
    if (crc != native_crc || fib != native_fib || counted_crc != native_crc || counted_fib != native_fib) {
        std::fprintf(stderr, "translated and native results differ\n");
        return false;
    }
    g_crc_native_seconds = best_seconds(
        [] { benchmark::DoNotOptimize(bench_crc32(g_native_buffer.data(), kCrcBytes)); }, 5);
    g_fib_native_seconds = best_seconds([] { benchmark::DoNotOptimize(bench_fib(kFibN)); }, 20);
    return true;
}

void report(benchmark::State &state, uint64_t insns, double seconds_per_run, double native_seconds)
{
    state.counters["guest_insn/s"] =
        benchmark::Counter(static_cast<double>(insns) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
    state.counters["x_native"] = benchmark::Counter(seconds_per_run / native_seconds);
}

void BM_Crc32Translated(benchmark::State &state)
{
    double total = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(guest(BENCH_CRC, kCrcBytes));
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    report(state, g_crc_insns, total / static_cast<double>(state.iterations()), g_crc_native_seconds);
}

void BM_Crc32Native(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(bench_crc32(g_native_buffer.data(), kCrcBytes));
    state.counters["guest_insn/s"] = benchmark::Counter(
        static_cast<double>(g_crc_insns) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_FibTranslated(benchmark::State &state)
{
    double total = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(guest(BENCH_FIB, kFibN));
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    report(state, g_fib_insns, total / static_cast<double>(state.iterations()), g_fib_native_seconds);
}

void BM_FibNative(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(bench_fib(kFibN));
    state.counters["guest_insn/s"] = benchmark::Counter(
        static_cast<double>(g_fib_insns) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_Crc32Translated)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Crc32Native)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FibTranslated)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FibNative)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    const bool check_only = argc > 1 && std::strcmp(argv[1], "--check") == 0;
    if (!boot() || !prepare())
        return 1;
    if (check_only)
        return 0;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
