// Translated code against the same C built natively: CRC-32 over 1 MiB
// bitwise (loops and branches) and over 16 MiB bytewise through a table
// (loads), a recursive Fibonacci (calls and returns: fib(24) runs 150,049
// times in both builds) and a word fill and copy (stores). The guest program
// runs on the booted bus with the test BIOS, its text registered, through the
// scheduler loop, as a game would.
//
// Reports guest instructions per host second (the instruction count of one
// run comes from stepping the same program once through a counting
// interpreter) and the time of a translated run relative to a native run
// made just before it in the same iteration, as the median and the minimum
// over the iterations; for the stores, whose native loops the compiler
// may vectorise, also relative to the same C built as scalar code.
// Before any timing, every answer must be the native one, every run must
// have charged exactly the guest cycles its instructions and loads cost, and
// the guest's Fibonacci must make every call. Every timed run's answer is
// checked again; a wrong one stops the benchmark with an error. The same
// Fibonacci also measures text translation's hook (text_xlate_bench.cpp).
// velmorant_translated_bench_sites is the same benchmark on the program
// translated with widescreen sites in both CRC kernels' set-up
// (demo/tests/bench/bench_sites.py), whose ratios to native are compared
// with the plain translation's.
//
//   velmorant_translated_bench [benchmark options]
//   velmorant_translated_bench --check   only compare results, cycles and calls, exit 1 on a mismatch
#include "guest_bench_support.h"
#include "text_xlate_bench.h"

#include "core/bus/code_tracking.h"

#include <benchmark/benchmark.h>

#include <cinttypes>
#include <cstdio>
#include <vector>

// The stores kernel built as scalar host code (bench_scalar.c).
extern "C" uint32_t bench_scalar_stores(uint32_t *words, uint32_t count, uint32_t passes);

namespace {

using bench::kCrcBytes;
using bench::kSeed;

bench::GuestExe g_exe;
CPUState g_cpu;
std::vector<uint8_t> g_native_buffer(kCrcBytes);

// One kernel: its guest command and argument, the same work natively, what
// the counting interpreter measured, and the answer every run must give.
struct Kernel {
    const char *name;
    uint32_t command, argument;
    uint32_t (*native)(uint32_t argument);
    // A second native build as scalar code, where the compiler may vectorise the first.
    uint32_t (*scalar)(uint32_t argument) = nullptr;
    bench::KernelCount counted{};
    uint32_t answer = 0;
};

uint32_t native_crc(uint32_t length)
{
    return bench_crc32(g_native_buffer.data(), length);
}

uint32_t native_crc_bytewise(uint32_t passes)
{
    static uint32_t table[256];
    return bench_crc32_bytewise(g_native_buffer.data(), kCrcBytes, passes, table);
}

uint32_t native_stores(uint32_t passes)
{
    return bench_stores(reinterpret_cast<uint32_t *>(g_native_buffer.data()), kCrcBytes / 4, passes);
}

uint32_t native_stores_scalar(uint32_t passes)
{
    return bench_scalar_stores(reinterpret_cast<uint32_t *>(g_native_buffer.data()), kCrcBytes / 4, passes);
}

// The stores overwrite the buffers, which their benchmarks fill again after
// every run (untimed), so that the benchmarks may run in any order.
Kernel g_kernels[] = {
    {"crc32 bitwise, 1 MiB", BENCH_CRC, kCrcBytes, native_crc},
    {"fib", BENCH_FIB, bench::kFibN, bench_fib},
    {"crc32 bytewise, 16 MiB", BENCH_CRC_BYTEWISE, bench::kCrcBytewisePasses, native_crc_bytewise},
    {"stores, 16 MiB", BENCH_STORES, bench::kStorePasses, native_stores, native_stores_scalar},
};
enum { kCrc, kFib, kCrcBytewise, kStores };

// The bus with the test BIOS, the program in RAM and registered as text.
bool boot()
{
    if (!bench::boot_guest(g_exe, g_cpu))
        return false;
    dirty_ram_register_text_image(g_exe.phys(), g_exe.image.data(), g_exe.size());
    return true;
}

// One call of the guest's main(command, argument); returns its answer.
uint32_t guest(uint32_t command, uint32_t argument, uint64_t *cycles = nullptr)
{
    return bench::call_guest(g_cpu, g_exe, command, argument, cycles);
}

// The guest's buffer and the native one filled from the same seed.
void fill_buffers()
{
    guest(BENCH_FILL, kSeed);
    bench_fill(g_native_buffer.data(), kCrcBytes, kSeed);
}

// A translated run against the native and the counted one: same answer,
// and the cycles its instructions and loads cost.
bool check_kernel(Kernel &k)
{
    uint64_t cycles = 0;
    const uint32_t translated = guest(k.command, k.argument, &cycles);
    const uint32_t native = k.native(k.argument);
    std::printf("%s: translated %08X, native %08X, counted %08X; %" PRIu64 " guest instructions, %" PRIu64
                " calls, %" PRIu64 " cycles charged, %" PRIu64 " expected\n",
                k.name, translated, native, k.counted.answer, k.counted.insns, k.counted.calls, cycles,
                k.counted.cycles());
    k.answer = native;
    const uint32_t expected = bench::expected(native);
    const bool scalar_ok = !k.scalar || k.scalar(k.argument) == expected;
    return translated == expected && k.counted.answer == expected && cycles == k.counted.cycles() && scalar_ok;
}

// The calls fib(n) makes of itself: it runs 2 fib(n + 1) - 1 times, once
// called by the driver as the bitwise CRC is.
uint64_t fib_self_calls()
{
    return 2 * uint64_t{bench_fib(bench::kFibN + 1)} - 2;
}

// The guest's Fibonacci makes every call of the recursion, as the native
// build does.
bool check_fib_calls(const bench::FullCounts &counted)
{
    const uint64_t expected = bench::expected(fib_self_calls());
    const uint64_t made = counted.fib.calls - counted.crc.calls;
    if (made == expected)
        return true;
    std::fprintf(stderr, "the guest's fib(%u) called itself %" PRIu64 " times, not %" PRIu64 "\n", bench::kFibN,
                 made, expected);
    return false;
}

// Compares the translated results and cycles with the native and counted
// ones.
bool prepare()
{
    bench::FullCounts counted;
    if (!bench::count_full_runs(g_exe, counted) || !check_fib_calls(counted))
        return false;
    g_kernels[kCrc].counted = counted.crc;
    g_kernels[kFib].counted = counted.fib;
    g_kernels[kCrcBytewise].counted = counted.crc_bytewise;
    g_kernels[kStores].counted = counted.stores;

    fill_buffers();
    bool ok = true;
    for (Kernel &k : g_kernels)
        ok &= check_kernel(k);
    if (!ok)
        std::fprintf(stderr, "translated, native and counted runs differ\n");
    // The stores overwrote both buffers.
    fill_buffers();
    return ok;
}

// Each iteration: a native run (and a scalar one where there is one), then
// the translated run, whose time alone is the iteration's.
void BM_Translated(benchmark::State &state, Kernel *k)
{
    bench::RatioSamples x_native, x_scalar;
    for (auto _ : state) {
        uint32_t native = 0, scalar = 0, translated = 0;
        const double native_seconds = bench::seconds_of([&] { native = k->native(k->argument); });
        const double scalar_seconds = k->scalar ? bench::seconds_of([&] { scalar = k->scalar(k->argument); }) : 0;
        const double seconds = bench::seconds_of([&] { translated = guest(k->command, k->argument); });
        state.SetIterationTime(seconds);
        if (!bench::answer_ok(state, "the native run", native, k->answer) ||
            (k->scalar && !bench::answer_ok(state, "the scalar native run", scalar, k->answer)) ||
            !bench::answer_ok(state, "the translated run", translated, k->answer))
            break;
        x_native.add(seconds, native_seconds);
        if (k->scalar)
            x_scalar.add(seconds, scalar_seconds);
        if (k->command == BENCH_STORES)
            fill_buffers();
    }
    if (state.error_occurred())
        return;
    bench::report_guest_rate(state, k->counted.insns);
    x_native.report(state, "x_native");
    x_scalar.report(state, "x_scalar_native");
}

void BM_Native(benchmark::State &state, uint32_t (*native)(uint32_t), const Kernel *k)
{
    for (auto _ : state) {
        if (!bench::answer_ok(state, "the native run", native(k->argument), k->answer))
            break;
        if (k->command == BENCH_STORES) {
            state.PauseTiming();
            fill_buffers();
            state.ResumeTiming();
        }
    }
    if (!state.error_occurred())
        bench::report_guest_rate(state, k->counted.insns);
}

uint32_t guest_fib()
{
    return guest(BENCH_FIB, bench::kFibN);
}

bench::TextXlateRun g_text_xlate_run{guest_fib, 0, 0};

void register_benchmarks()
{
    static const char *const kNames[][2] = {{"BM_Crc32Translated", "BM_Crc32Native"},
                                            {"BM_FibTranslated", "BM_FibNative"},
                                            {"BM_Crc32BytewiseTranslated", "BM_Crc32BytewiseNative"},
                                            {"BM_StoresTranslated", "BM_StoresNative"}};
    for (int i = 0; i < 4; ++i) {
        Kernel *k = &g_kernels[i];
        benchmark::RegisterBenchmark(kNames[i][0], BM_Translated, k)->UseManualTime()->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(kNames[i][1], BM_Native, k->native, k)->Unit(benchmark::kMillisecond);
    }
    Kernel *stores = &g_kernels[kStores];
    benchmark::RegisterBenchmark("BM_StoresScalarNative", BM_Native, stores->scalar, stores)
        ->Unit(benchmark::kMillisecond);
    g_text_xlate_run.answer = g_kernels[kFib].answer;
    g_text_xlate_run.calls = fib_self_calls();
    bench::register_text_xlate_benchmarks(&g_text_xlate_run);
}

} // namespace

int main(int argc, char **argv)
{
    const bool check_only = bench::check_only(argc, argv);
    if (!boot() || !prepare())
        return 1;
    if (check_only)
        return 0;
    return bench::run_benchmarks(argc, argv, register_benchmarks);
}
