// The interpreter against translated code on the same guest program: CRC-32
// over 1 MiB (loops and branches), a recursive Fibonacci (calls and
// returns), and CRC-32 bytewise over 16 MiB against the same C built natively. Both run on the booted bus with the test BIOS through the
// scheduler loop. Translated: the text image registered, compiled code runs.
// Interpreted: no reference image and the text marked as changed code, as
// after a load over it, so the dispatcher refuses every compiled function
// and the interpreter runs the program.
//
// Built twice: velmorant_interp_bench links the program's translated game
// and runs both; velmorant_interp_bench_null links the null game unit, where
// the program is code outside any translated text (as an overlay is), and
// runs the interpreted benchmarks only.
//
// Reports guest instructions per host second (the count of one run comes
// from the reference counting interpreter, and must equal the number of
// instructions the interpreter says it ran) and, with a translated game, the
// time of an interpreted run relative to the translated one.
//
//   velmorant_interp_bench[_null] [benchmark options]
//   velmorant_interp_bench[_null] --check   compare results and counts on
//                                           smaller inputs, exit 1 on a mismatch
#include "guest_bench_support.h"

#include "psx_game.h"
#include "core/bus/code_tracking.h"
#include "core/bus/code_tracking_internal.h"
#include "overlay/dirty_ram.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

namespace {

using bench::kCrcBytes;
using bench::kFibN;
using bench::kSeed;
// The check's smaller inputs.
constexpr uint32_t kCheckCrcBytes = 0x4000;
constexpr uint32_t kCheckFibN = 15;

enum class Mode { Translated, Interpreted };

bench::GuestExe g_exe;
CPUState g_cpu;
bool g_translated_game = false; // the linked game unit has the program's text
uint64_t g_crc_insns = 0, g_fib_insns = 0, g_crc_bytewise_insns = 0;
double g_crc_translated_seconds = 0, g_fib_translated_seconds = 0, g_crc_bytewise_native_seconds = 0;
std::vector<uint8_t> g_native_buffer(kCrcBytes);
uint32_t g_native_table[256];

// The bus with the test BIOS and the program in RAM.
bool boot()
{
    if (!bench::boot_guest(g_exe, g_cpu))
        return false;
    g_translated_game = psx_game_address_in_text(g_exe.entry) != 0;
    return true;
}

// Translated: RAM equals the registered image and no page is marked.
// Interpreted: no reference to compare with and the text marked changed.
void set_mode(Mode mode)
{
    const uint32_t size = g_exe.size();
    if (mode == Mode::Translated) {
        dirty_ram_set_bitmap_words(nullptr, 0);
        dirty_ram_register_text_image(g_exe.phys(), g_exe.image.data(), size);
    } else {
        g_code_tracking.text.ref = TextReference{};
        dirty_ram_mark_executable_range(g_exe.phys(), size);
    }
}

// One call of the guest's main(command, argument); returns its answer.
uint32_t guest(uint32_t command, uint32_t argument)
{
    return bench::call_guest(g_cpu, g_exe, command, argument);
}

// One interpreted call: its answer must be the native one and the
// interpreter's instruction count the reference count.
bool check_interpreted(bench::GuestCounter &counter, const char *what, uint32_t command, uint32_t argument,
                       uint32_t native)
{
    uint32_t counted_answer = 0;
    const uint64_t counted = bench::count_call(counter, g_exe, command, argument, &counted_answer);
    const uint64_t before = g_dirty_ram_insns_run;
    uint64_t cycles = 0;
    const uint32_t answer = bench::call_guest(g_cpu, g_exe, command, argument, &cycles);
    const uint64_t ran = g_dirty_ram_insns_run - before;
    std::printf("%s: interpreted %08X, native %08X, counted %08X; %llu instructions counted, %llu interpreted, "
                "%llu guest cycles\n",
                what, answer, native, counted_answer, static_cast<unsigned long long>(counted),
                static_cast<unsigned long long>(ran), static_cast<unsigned long long>(cycles));
    return answer == native && counted_answer == native && ran == counted && counter.error.empty();
}

// The results on small inputs, in both modes, and the counts.
bool check()
{
    bench::GuestCounter counter;
    bench::load_counter(counter, g_exe);
    std::vector<uint8_t> buffer(kCrcBytes);
    bench_fill(buffer.data(), kCrcBytes, kSeed);
    const uint32_t native_crc = bench_crc32(buffer.data(), kCheckCrcBytes);
    const uint32_t native_fib = bench_fib(kCheckFibN);

    bool ok = true;
    set_mode(Mode::Interpreted);
    bench::count_call(counter, g_exe, BENCH_FILL, kSeed);
    guest(BENCH_FILL, kSeed);
    ok &= check_interpreted(counter, "crc32(16 KiB)", BENCH_CRC, kCheckCrcBytes, native_crc);
    ok &= check_interpreted(counter, "fib(15)", BENCH_FIB, kCheckFibN, native_fib);
    ok &= check_interpreted(counter, "crc32 bytewise(1 MiB)", BENCH_CRC_BYTEWISE, 1,
                            bench_crc32_bytewise(buffer.data(), kCrcBytes, 1, g_native_table));

    if (g_translated_game) {
        set_mode(Mode::Translated);
        const uint64_t before = g_dirty_ram_insns_run;
        const uint32_t crc = guest(BENCH_CRC, kCheckCrcBytes);
        const uint32_t fib = guest(BENCH_FIB, kCheckFibN);
        std::printf("translated: crc32 %08X, fib %08X, %llu instructions interpreted\n", crc, fib,
                    static_cast<unsigned long long>(g_dirty_ram_insns_run - before));
        ok &= crc == native_crc && fib == native_fib && g_dirty_ram_insns_run == before;
    }
    if (!ok)
        std::fprintf(stderr, "results or instruction counts differ\n");
    return ok;
}

// The full inputs: results, counts, and the translated times the interpreted
// benchmarks are reported against.
bool prepare()
{
    bench::FullCounts counted;
    if (!bench::count_full_runs(g_exe, counted))
        return false;
    g_crc_insns = counted.crc.insns;
    g_fib_insns = counted.fib.insns;
    g_crc_bytewise_insns = counted.crc_bytewise.insns;
    const uint32_t counted_crc = counted.crc.answer, counted_fib = counted.fib.answer;
    std::vector<uint8_t> buffer(kCrcBytes);
    bench_fill(buffer.data(), kCrcBytes, kSeed);
    const uint32_t native_crc = bench_crc32(buffer.data(), kCrcBytes);
    const uint32_t native_fib = bench_fib(kFibN);

    set_mode(Mode::Interpreted);
    guest(BENCH_FILL, kSeed);
    if (guest(BENCH_CRC, kCrcBytes) != native_crc || guest(BENCH_FIB, kFibN) != native_fib ||
        counted_crc != native_crc || counted_fib != native_fib) {
        std::fprintf(stderr, "interpreted and native results differ\n");
        return false;
    }
    g_native_buffer = buffer;
    const uint32_t native_crc_bytewise = bench_crc32_bytewise(buffer.data(), kCrcBytes, bench::kCrcBytewisePasses, g_native_table);
    if (guest(BENCH_CRC_BYTEWISE, bench::kCrcBytewisePasses) != native_crc_bytewise ||
        counted.crc_bytewise.answer != native_crc_bytewise) {
        std::fprintf(stderr, "interpreted and native bytewise CRCs differ\n");
        return false;
    }
    g_crc_bytewise_native_seconds = bench::best_seconds(
        [] {
            benchmark::DoNotOptimize(
                bench_crc32_bytewise(g_native_buffer.data(), kCrcBytes, bench::kCrcBytewisePasses, g_native_table));
        },
        5);
    std::printf("crc32(1 MiB): %llu guest instructions\nfib(%u): %llu guest instructions\n",
                static_cast<unsigned long long>(g_crc_insns), kFibN, static_cast<unsigned long long>(g_fib_insns));
    if (!g_translated_game)
        return true;

    set_mode(Mode::Translated);
    if (guest(BENCH_CRC, kCrcBytes) != native_crc || guest(BENCH_FIB, kFibN) != native_fib) {
        std::fprintf(stderr, "translated and native results differ\n");
        return false;
    }
    g_crc_translated_seconds =
        bench::best_seconds([] { benchmark::DoNotOptimize(guest(BENCH_CRC, kCrcBytes)); }, 5);
    g_fib_translated_seconds = bench::best_seconds([] { benchmark::DoNotOptimize(guest(BENCH_FIB, kFibN)); }, 5);
    std::printf("translated: crc32 %.2f ms (%.1f M guest instructions/s), fib %.2f ms (%.1f M/s)\n",
                g_crc_translated_seconds * 1e3, static_cast<double>(g_crc_insns) / g_crc_translated_seconds * 1e-6,
                g_fib_translated_seconds * 1e3, static_cast<double>(g_fib_insns) / g_fib_translated_seconds * 1e-6);
    return true;
}

void report(benchmark::State &state, uint64_t insns, double seconds_per_run, double translated_seconds)
{
    bench::report_guest_rate(state, insns);
    if (translated_seconds > 0)
        state.counters["x_translated"] = benchmark::Counter(seconds_per_run / translated_seconds);
}

void run_bench(benchmark::State &state, Mode mode, uint32_t command, uint32_t argument, uint64_t insns,
               double translated_seconds)
{
    set_mode(mode);
    const double seconds =
        bench::seconds_per_iteration(state, [&] { benchmark::DoNotOptimize(guest(command, argument)); });
    report(state, insns, seconds, translated_seconds);
}

void BM_Crc32Translated(benchmark::State &state)
{
    run_bench(state, Mode::Translated, BENCH_CRC, kCrcBytes, g_crc_insns, g_crc_translated_seconds);
}

void BM_Crc32Interpreted(benchmark::State &state)
{
    run_bench(state, Mode::Interpreted, BENCH_CRC, kCrcBytes, g_crc_insns, g_crc_translated_seconds);
}

void BM_FibTranslated(benchmark::State &state)
{
    run_bench(state, Mode::Translated, BENCH_FIB, kFibN, g_fib_insns, g_fib_translated_seconds);
}

void BM_FibInterpreted(benchmark::State &state)
{
    run_bench(state, Mode::Interpreted, BENCH_FIB, kFibN, g_fib_insns, g_fib_translated_seconds);
}

// The bytewise CRC against the same C built natively.
void BM_Crc32BytewiseInterpreted(benchmark::State &state)
{
    set_mode(Mode::Interpreted);
    const double seconds = bench::seconds_per_iteration(
        state, [] { benchmark::DoNotOptimize(guest(BENCH_CRC_BYTEWISE, bench::kCrcBytewisePasses)); });
    bench::report_guest_rate(state, g_crc_bytewise_insns);
    state.counters["x_native"] = benchmark::Counter(seconds / g_crc_bytewise_native_seconds);
}

void register_benchmarks()
{
    if (g_translated_game)
        benchmark::RegisterBenchmark("BM_Crc32Translated", BM_Crc32Translated)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_Crc32Interpreted", BM_Crc32Interpreted)->Unit(benchmark::kMillisecond);
    if (g_translated_game)
        benchmark::RegisterBenchmark("BM_FibTranslated", BM_FibTranslated)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_FibInterpreted", BM_FibInterpreted)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_Crc32BytewiseInterpreted", BM_Crc32BytewiseInterpreted)
        ->Unit(benchmark::kMillisecond);
}

} // namespace

int main(int argc, char **argv)
{
    if (!boot())
        return 1;
    if (bench::check_only(argc, argv))
        return check() ? 0 : 1;
    if (!prepare())
        return 1;
    return bench::run_benchmarks(argc, argv, register_benchmarks);
}
