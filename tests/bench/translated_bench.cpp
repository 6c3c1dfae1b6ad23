// Translated code against the same C built natively: CRC-32 over 1 MiB
// bitwise (loops and branches) and over 16 MiB bytewise through a table
// (loads), a recursive Fibonacci (calls and returns) and a word fill and copy
// (stores). The guest program runs on the booted bus with the test BIOS, its
// text registered, through the scheduler loop, as a game would.
//
// Reports guest instructions per host second (the instruction count of one
// run comes from stepping the same program once through a counting
// interpreter) and the time of a translated run relative to the native one;
// for the stores, whose native loops the compiler vectorises, also relative
// to the same C built as scalar code.
// Before any timing, every answer must be the native one and every run must
// have charged exactly the guest cycles its instructions and loads cost.
//
//   velmorant_translated_bench [benchmark options]
//   velmorant_translated_bench --check   only compare results and cycles, exit 1 on a mismatch
#include "guest_bench_support.h"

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

// One kernel: its guest command and argument, the same work natively, and
// what the counting interpreter and the native run measured.
struct Kernel {
    const char *name;
    uint32_t command, argument;
    uint32_t (*native)(uint32_t argument);
    int native_runs;
    bench::KernelCount counted{};
    double native_seconds = 0;
    // A second native baseline built as scalar code, where the compiler
    // vectorises the first; its time, once measured.
    uint32_t (*scalar)(uint32_t argument) = nullptr;
    double scalar_seconds = 0;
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

// In running order: the stores overwrite the buffer, so they come last.
Kernel g_kernels[] = {
    {"crc32 bitwise, 1 MiB", BENCH_CRC, kCrcBytes, native_crc, 5},
    {"fib", BENCH_FIB, bench::kFibN, bench_fib, 20},
    {"crc32 bytewise, 16 MiB", BENCH_CRC_BYTEWISE, bench::kCrcBytewisePasses, native_crc_bytewise, 5},
    {"stores, 16 MiB", BENCH_STORES, bench::kStorePasses, native_stores, 5, {}, 0, native_stores_scalar},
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

// A translated run against the native and the counted one: same answer,
// and the cycles its instructions and loads cost.
bool check_kernel(Kernel &k)
{
    uint64_t cycles = 0;
    const uint32_t translated = guest(k.command, k.argument, &cycles);
    const uint32_t native = k.native(k.argument);
    std::printf("%s: translated %08X, native %08X, counted %08X; %" PRIu64 " guest instructions, %" PRIu64
                " cycles charged, %" PRIu64 " expected\n",
                k.name, translated, native, k.counted.answer, k.counted.insns, cycles, k.counted.cycles());
    const bool scalar_ok = !k.scalar || k.scalar(k.argument) == native;
    return translated == native && k.counted.answer == native && cycles == k.counted.cycles() && scalar_ok;
}

// Compares the translated results and cycles with the native and counted
// ones and measures what the benchmarks report against.
bool prepare()
{
    bench::FullCounts counted;
    if (!bench::count_full_runs(g_exe, counted))
        return false;
    g_kernels[kCrc].counted = counted.crc;
    g_kernels[kFib].counted = counted.fib;
    g_kernels[kCrcBytewise].counted = counted.crc_bytewise;
    g_kernels[kStores].counted = counted.stores;

    guest(BENCH_FILL, kSeed);
    bench_fill(g_native_buffer.data(), kCrcBytes, kSeed);
    bool ok = true;
    for (Kernel &k : g_kernels)
        ok &= check_kernel(k);
    if (!ok) {
        std::fprintf(stderr, "translated, native and counted runs differ\n");
        return false;
    }
    for (Kernel &k : g_kernels) {
        k.native_seconds =
            bench::best_seconds([&k] { benchmark::DoNotOptimize(k.native(k.argument)); }, k.native_runs);
        if (k.scalar)
            k.scalar_seconds =
                bench::best_seconds([&k] { benchmark::DoNotOptimize(k.scalar(k.argument)); }, k.native_runs);
    }
    return true;
}

void BM_Translated(benchmark::State &state, Kernel *k)
{
    const double seconds = bench::seconds_per_iteration(
        state, [k] { benchmark::DoNotOptimize(guest(k->command, k->argument)); });
    bench::report_guest_rate(state, k->counted.insns);
    state.counters["x_native"] = benchmark::Counter(seconds / k->native_seconds);
    if (k->scalar)
        state.counters["x_scalar_native"] = benchmark::Counter(seconds / k->scalar_seconds);
}

void BM_Native(benchmark::State &state, Kernel *k)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(k->native(k->argument));
    bench::report_guest_rate(state, k->counted.insns);
}

void BM_ScalarNative(benchmark::State &state, Kernel *k)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(k->scalar(k->argument));
    bench::report_guest_rate(state, k->counted.insns);
}

void register_benchmarks()
{
    static const char *const kNames[][2] = {{"BM_Crc32Translated", "BM_Crc32Native"},
                                            {"BM_FibTranslated", "BM_FibNative"},
                                            {"BM_Crc32BytewiseTranslated", "BM_Crc32BytewiseNative"},
                                            {"BM_StoresTranslated", "BM_StoresNative"}};
    for (int i = 0; i < 4; ++i) {
        benchmark::RegisterBenchmark(kNames[i][0], BM_Translated, &g_kernels[i])->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(kNames[i][1], BM_Native, &g_kernels[i])->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("BM_StoresScalarNative", BM_ScalarNative, &g_kernels[kStores])
        ->Unit(benchmark::kMillisecond);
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
