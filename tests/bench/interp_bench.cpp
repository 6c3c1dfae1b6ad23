// The interpreter against translated code on the same guest program: CRC-32
// over 1 MiB (loops and branches) and a recursive Fibonacci (calls and
// returns). Both run on the booted bus with the test BIOS through the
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
#include "bench.h"
#include "guest_insn_counter.h"

#include "core/code_tracking.h"
#include "core/cycles.h"
#include "core/scheduler.h"
#include "overlay/dirty_ram.h"
#include "psx_bios.h"
#include "psx_cpu.h"
#include "psx_env.h"
#include "psx_game.h"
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
// The check's smaller inputs.
constexpr uint32_t kCheckCrcBytes = 0x4000;
constexpr uint32_t kCheckFibN = 15;

enum class Mode { Translated, Interpreted };

struct Exe {
    std::vector<uint8_t> image; // the registered text image: lives for the run
    uint32_t entry = 0, gp = 0, phys = 0, stack = 0;
};

Exe g_exe;
CPUState g_cpu;
bool g_translated_game = false; // the linked game unit has the program's text
uint64_t g_crc_insns = 0, g_fib_insns = 0;
double g_crc_translated_seconds = 0, g_fib_translated_seconds = 0;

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
    g_exe.phys = le32(&bytes[0x18]) & 0x1FFFFFFFu;
    const uint32_t size = le32(&bytes[0x1C]);
    g_exe.stack = le32(&bytes[0x30]);
    if (0x800 + size > bytes.size())
        return false;
    g_exe.image.assign(bytes.begin() + 0x800, bytes.begin() + 0x800 + size);
    return true;
}

// The bus with the test BIOS and the program in RAM.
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
    std::memcpy(memory_get_ram_ptr() + g_exe.phys, g_exe.image.data(), g_exe.image.size());
    g_text_image_lo = g_exe.phys;
    g_translated_game = psx_game_address_in_text(g_exe.entry) != 0;
    return true;
}

// Translated: RAM equals the registered image and no page is marked.
// Interpreted: no reference to compare with and the text marked changed.
void set_mode(Mode mode)
{
    const uint32_t size = static_cast<uint32_t>(g_exe.image.size());
    if (mode == Mode::Translated) {
        dirty_ram_set_bitmap_words(nullptr, 0);
        dirty_ram_register_text_image(g_exe.phys, g_exe.image.data(), size);
    } else {
        text_ref_image = nullptr;
        text_ref_lo = 0;
        text_ref_hi = 0;
        dirty_ram_mark_executable_range(g_exe.phys, size);
    }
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
    return le32(memory_get_ram_ptr() + (BENCH_RESULT_ADDRESS & 0x1FFFFFu));
}

// Instructions of one guest call, counted by the reference interpreter over
// its own copy of RAM; the answer in *answer.
uint64_t count(bench::GuestCounter &counter, uint32_t command, uint32_t argument, uint32_t *answer)
{
    counter.gpr[4] = command;
    counter.gpr[5] = argument;
    counter.gpr[28] = g_exe.gp;
    counter.gpr[29] = g_exe.stack;
    counter.gpr[31] = 0;
    const uint64_t n = counter.run(g_exe.entry);
    if (answer)
        *answer = counter.gpr[2];
    return n;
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

// One interpreted call: its answer must be the native one and the
// interpreter's instruction count the reference count.
bool check_interpreted(bench::GuestCounter &counter, const char *what, uint32_t command, uint32_t argument,
                       uint32_t native)
{
    uint32_t counted_answer = 0;
    const uint64_t counted = count(counter, command, argument, &counted_answer);
    const uint64_t before = g_dirty_ram_insns_run;
    const uint32_t answer = guest(command, argument);
    const uint64_t ran = g_dirty_ram_insns_run - before;
    std::printf("%s: interpreted %08X, native %08X, counted %08X; %llu instructions counted, %llu interpreted\n",
                what, answer, native, counted_answer, static_cast<unsigned long long>(counted),
                static_cast<unsigned long long>(ran));
    return answer == native && counted_answer == native && ran == counted && counter.error.empty();
}

// The results on small inputs, in both modes, and the counts.
bool check()
{
    bench::GuestCounter counter;
    std::copy(g_exe.image.begin(), g_exe.image.end(), counter.ram.begin() + (g_exe.phys & 0x1FFFFFu));
    std::vector<uint8_t> buffer(kCrcBytes);
    bench_fill(buffer.data(), kCrcBytes, kSeed);
    const uint32_t native_crc = bench_crc32(buffer.data(), kCheckCrcBytes);
    const uint32_t native_fib = bench_fib(kCheckFibN);

    bool ok = true;
    set_mode(Mode::Interpreted);
    count(counter, BENCH_FILL, kSeed, nullptr);
    guest(BENCH_FILL, kSeed);
    ok &= check_interpreted(counter, "crc32(16 KiB)", BENCH_CRC, kCheckCrcBytes, native_crc);
    ok &= check_interpreted(counter, "fib(15)", BENCH_FIB, kCheckFibN, native_fib);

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
    bench::GuestCounter counter;
    std::copy(g_exe.image.begin(), g_exe.image.end(), counter.ram.begin() + (g_exe.phys & 0x1FFFFFu));
    count(counter, BENCH_FILL, kSeed, nullptr);
    uint32_t counted_crc = 0, counted_fib = 0;
    g_crc_insns = count(counter, BENCH_CRC, kCrcBytes, &counted_crc);
    g_fib_insns = count(counter, BENCH_FIB, kFibN, &counted_fib);
    if (!counter.error.empty()) {
        std::fprintf(stderr, "instruction counter: %s\n", counter.error.c_str());
        return false;
    }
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
    std::printf("crc32(1 MiB): %llu guest instructions\nfib(%u): %llu guest instructions\n",
                static_cast<unsigned long long>(g_crc_insns), kFibN, static_cast<unsigned long long>(g_fib_insns));
    if (!g_translated_game)
        return true;

    set_mode(Mode::Translated);
    if (guest(BENCH_CRC, kCrcBytes) != native_crc || guest(BENCH_FIB, kFibN) != native_fib) {
        std::fprintf(stderr, "translated and native results differ\n");
        return false;
    }
    g_crc_translated_seconds = best_seconds([] { benchmark::DoNotOptimize(guest(BENCH_CRC, kCrcBytes)); }, 5);
    g_fib_translated_seconds = best_seconds([] { benchmark::DoNotOptimize(guest(BENCH_FIB, kFibN)); }, 5);
    std::printf("translated: crc32 %.2f ms (%.1f M guest instructions/s), fib %.2f ms (%.1f M/s)\n",
                g_crc_translated_seconds * 1e3, static_cast<double>(g_crc_insns) / g_crc_translated_seconds * 1e-6,
                g_fib_translated_seconds * 1e3, static_cast<double>(g_fib_insns) / g_fib_translated_seconds * 1e-6);
    return true;
}

void report(benchmark::State &state, uint64_t insns, double seconds_per_run, double translated_seconds)
{
    state.counters["guest_insn/s"] =
        benchmark::Counter(static_cast<double>(insns) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
    if (translated_seconds > 0)
        state.counters["x_translated"] = benchmark::Counter(seconds_per_run / translated_seconds);
}

void run_bench(benchmark::State &state, Mode mode, uint32_t command, uint32_t argument, uint64_t insns,
               double translated_seconds)
{
    set_mode(mode);
    double total = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(guest(command, argument));
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    report(state, insns, total / static_cast<double>(state.iterations()), translated_seconds);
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

void register_benchmarks()
{
    if (g_translated_game)
        benchmark::RegisterBenchmark("BM_Crc32Translated", BM_Crc32Translated)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_Crc32Interpreted", BM_Crc32Interpreted)->Unit(benchmark::kMillisecond);
    if (g_translated_game)
        benchmark::RegisterBenchmark("BM_FibTranslated", BM_FibTranslated)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_FibInterpreted", BM_FibInterpreted)->Unit(benchmark::kMillisecond);
}

} // namespace

int main(int argc, char **argv)
{
    const bool check_only = argc > 1 && std::strcmp(argv[1], "--check") == 0;
    if (!boot())
        return 1;
    if (check_only)
        return check() ? 0 : 1;
    if (!prepare())
        return 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    register_benchmarks();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
