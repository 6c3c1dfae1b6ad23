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
#include "guest_bench_support.h"

#include "core/bus/code_tracking.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

namespace {

using bench::kCrcBytes;
using bench::kFibN;
using bench::kSeed;

bench::GuestExe g_exe;
CPUState g_cpu;
std::vector<uint8_t> g_native_buffer(kCrcBytes);
uint64_t g_crc_insns = 0, g_fib_insns = 0;
double g_crc_native_seconds = 0, g_fib_native_seconds = 0;

// The bus with the test BIOS, the program in RAM and registered as text.
bool boot()
{
    if (!bench::boot_guest(g_exe, g_cpu))
        return false;
    dirty_ram_register_text_image(g_exe.phys(), g_exe.image.data(), g_exe.size());
    return true;
}

// One call of the guest's main(command, argument); returns its answer.
uint32_t guest(uint32_t command, uint32_t argument)
{
    return bench::call_guest(g_cpu, g_exe, command, argument);
}

// Compares the translated results with the native ones and measures what the
// benchmarks report against.
bool prepare()
{
    bench::FullCounts counted;
    if (!bench::count_full_runs(g_exe, counted))
        return false;
    g_crc_insns = counted.crc_insns;
    g_fib_insns = counted.fib_insns;
    const uint32_t counted_crc = counted.crc, counted_fib = counted.fib;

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
    g_crc_native_seconds = bench::best_seconds(
        [] { benchmark::DoNotOptimize(bench_crc32(g_native_buffer.data(), kCrcBytes)); }, 5);
    g_fib_native_seconds = bench::best_seconds([] { benchmark::DoNotOptimize(bench_fib(kFibN)); }, 20);
    return true;
}

void report(benchmark::State &state, uint64_t insns, double seconds_per_run, double native_seconds)
{
    bench::report_guest_rate(state, insns);
    state.counters["x_native"] = benchmark::Counter(seconds_per_run / native_seconds);
}

void BM_Crc32Translated(benchmark::State &state)
{
    const double seconds =
        bench::seconds_per_iteration(state, [] { benchmark::DoNotOptimize(guest(BENCH_CRC, kCrcBytes)); });
    report(state, g_crc_insns, seconds, g_crc_native_seconds);
}

void BM_Crc32Native(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(bench_crc32(g_native_buffer.data(), kCrcBytes));
    bench::report_guest_rate(state, g_crc_insns);
}

void BM_FibTranslated(benchmark::State &state)
{
    const double seconds =
        bench::seconds_per_iteration(state, [] { benchmark::DoNotOptimize(guest(BENCH_FIB, kFibN)); });
    report(state, g_fib_insns, seconds, g_fib_native_seconds);
}

void BM_FibNative(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(bench_fib(kFibN));
    bench::report_guest_rate(state, g_fib_insns);
}

BENCHMARK(BM_Crc32Translated)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Crc32Native)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FibTranslated)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FibNative)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    const bool check_only = bench::check_only(argc, argv);
    if (!boot() || !prepare())
        return 1;
    if (check_only)
        return 0;
    return bench::run_benchmarks(argc, argv);
}
