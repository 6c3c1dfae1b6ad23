// The interpreter against translated code and against the same C built
// natively on the same guest program: CRC-32 over 1 MiB (loops and
// branches), a recursive Fibonacci (calls and returns), CRC-32 bytewise over
// 16 MiB (loads) and a word fill and copy over 16 MiB (stores). Both run on
// the booted bus with the test BIOS through the scheduler loop. Translated:
// the text image registered, compiled code runs. Interpreted: no reference
// image and the text marked as changed code, as after a load over it, so the
// dispatcher refuses every compiled function and the interpreter runs the
// program.
//
// Built twice: velmorant_interp_bench links the program's translated game
// and runs both; velmorant_interp_bench_null links the null game unit, where
// the program is code outside any translated text (as an overlay is), and
// runs the interpreted benchmarks only. Untranslated: no page marked and no
// compiled code that may run (the translated game's text refused, or the
// null game's image registered as a title's), so that the dispatcher's miss
// hands the code to the interpreter; BM_Crc32Ways runs the CRC-32 kernel
// natively, translated (with a translated game), interpreted and
// untranslated in each iteration, the untranslated run's time being the
// iteration's, and reports x_translated, x_interpreted and x_untranslated,
// each against native. With the translated game it also times the CRC-32
// title in the program built with the title's generated game (the title
// way: 32 passes against the same passes natively), as x_title.
//
// Reports guest instructions per host second (the count of one run comes
// from the reference counting interpreter, and must equal the number of
// instructions the interpreter says it ran) and the time of an interpreted
// run relative to a native run and, with a translated game, to a translated
// run, both made just before it in the same iteration, as the median and the
// minimum over the iterations. The *Pgxp benchmarks run each interpreted
// kernel with precision geometry tracking (CPU mode on) and report its time
// relative to the same kernel interpreted without it, run just before it
// (x_pgxp_off; the goal is at most 2). BM_Crc32BytewiseInterpretedWsSites
// runs the bytewise CRC interpreted with the widescreen layer idle, then
// again with a 16:9 squash and 256 rewrite sites configured away from the
// kernel's code, whose time is the iteration's: x_native_idle is the idle
// run against native, x_ws_idle the configured run against the idle one
// (the goal is at most 1.2). Every timed run's answer must be the native
// one; a wrong one stops the benchmark with an error.
//
//   velmorant_interp_bench[_null] [benchmark options]
//   velmorant_interp_bench[_null] --check   compare results, instruction counts
//                                           and guest cycles (interpreted,
//                                           untranslated, translated and the
//                                           translated rule) on smaller inputs,
//                                           exit 1 on a mismatch
#include "guest_bench_support.h"

#include "psx_game.h"
#include "core/bus/code_tracking.h"
#include "core/bus/code_tracking_internal.h"
#include "gpu/widescreen/widescreen.h"
#include "gpu/widescreen/ws_internal.h"
#include "gte/pgxp.h"
#include "overlay/ws_rewrite.h"
#include "overlay/dirty_ram.h"

#ifdef VELMORANT_CRC_TITLE_PROGRAM
#include "crc_title.h"
#include "crc_title_run.h"
#endif

#include <benchmark/benchmark.h>

#include <cstdio>
#include <utility>
#include <vector>

namespace {

using bench::kCrcBytes;
using bench::kFibN;
using bench::kSeed;
// The check's smaller inputs.
constexpr uint32_t kCheckCrcBytes = 0x4000;
constexpr uint32_t kCheckFibN = 15;

enum class Mode { Translated, Interpreted, InterpretedPgxp, Untranslated };

// One full run: the guest command and argument, the same work natively,
// its counted instructions and the native answer.
struct Run {
    uint32_t command, argument;
    uint32_t (*native)(uint32_t argument);
    uint64_t insns = 0;
    uint32_t answer = 0;
};

std::vector<uint8_t> g_native_buffer(kCrcBytes);
uint32_t g_native_table[256];

uint32_t native_crc(uint32_t length)
{
    return bench_crc32(g_native_buffer.data(), length);
}

uint32_t native_crc_bytewise(uint32_t passes)
{
    return bench_crc32_bytewise(g_native_buffer.data(), kCrcBytes, passes, g_native_table);
}

uint32_t native_stores(uint32_t passes)
{
    return bench_stores(reinterpret_cast<uint32_t *>(g_native_buffer.data()), kCrcBytes / 4, passes);
}

bench::GuestExe g_exe;
// A text reference that matches nothing in RAM (every byte inverted): with
// it registered, the translated game's text is refused everywhere.
std::vector<uint8_t> g_refused_image;
CPUState g_cpu;
bool g_translated_game = false; // the linked game unit has the program's text
Run g_crc{BENCH_CRC, kCrcBytes, native_crc}, g_fib{BENCH_FIB, kFibN, bench_fib},
    g_crc_bytewise{BENCH_CRC_BYTEWISE, bench::kCrcBytewisePasses, native_crc_bytewise},
    g_stores{BENCH_STORES, bench::kStorePasses, native_stores};

// The bus with the test BIOS and the program in RAM.
bool boot()
{
    if (!bench::boot_guest(g_exe, g_cpu))
        return false;
    g_translated_game = psx_game_address_in_text(g_exe.entry) != 0;
    g_refused_image = g_exe.image;
    for (uint8_t &b : g_refused_image)
        b = static_cast<uint8_t>(~b);
    return true;
}

// Translated: RAM equals the registered image and no page is marked.
// Interpreted: no reference to compare with and the text marked changed.
// Untranslated: no page marked, and no compiled code that may run: with a
// translated game its text refused everywhere (code whose translation
// compiled code refuses, which asks compiled code at each block), with the
// null game unit the program's image registered as a title's is (code
// outside any translated text, as code the discovery missed); the
// dispatcher's miss hands the code to the interpreter.
void set_mode(Mode mode)
{
    const uint32_t size = g_exe.size();
    pgxp_set_enabled(mode == Mode::InterpretedPgxp);
    pgxp_set_cpu_mode(mode == Mode::InterpretedPgxp);
    if (mode == Mode::Translated) {
        dirty_ram_set_bitmap_words(nullptr, 0);
        dirty_ram_register_text_image(g_exe.phys(), g_exe.image.data(), size);
    } else if (mode == Mode::Untranslated) {
        dirty_ram_set_bitmap_words(nullptr, 0);
        dirty_ram_register_text_image(g_exe.phys(), (g_translated_game ? g_refused_image : g_exe.image).data(),
                                      size);
        dirty_ram_text_guard_resync_after_restore(); // the refused pages marked as differing
    } else {
        dirty_ram_forget_text_image();
        dirty_ram_mark_executable_range(g_exe.phys(), size);
    }
}

// One call of the guest's main(command, argument); returns its answer.
uint32_t guest(uint32_t command, uint32_t argument)
{
    return bench::call_guest(g_cpu, g_exe, command, argument);
}

// A kernel of the check: its command and argument on the smaller inputs
// and the native answer.
struct CheckRun {
    const char *what;
    uint32_t command, argument, native;
};

// One interpreted call of the check: its answer must be the native one, the
// interpreter's instruction count the reference count and its guest cycles
// what translated code charges for those instructions (one per instruction,
// two more per load: the kernels neither multiply nor divide).
bool check_interpreted(bench::GuestCounter &counter, const CheckRun &k, uint64_t *cycles)
{
    const bench::KernelCount counted = bench::count_kernel(counter, g_exe, k.command, k.argument);
    const uint64_t before = g_dirty_ram_insns_run;
    const uint32_t answer = bench::call_guest(g_cpu, g_exe, k.command, k.argument, cycles);
    const uint64_t ran = g_dirty_ram_insns_run - before;
    std::printf("%s: interpreted %08X, native %08X, counted %08X; %llu instructions counted, %llu interpreted; "
                "%llu guest cycles, %llu expected\n",
                k.what, answer, k.native, counted.answer, static_cast<unsigned long long>(counted.insns),
                static_cast<unsigned long long>(ran), static_cast<unsigned long long>(*cycles),
                static_cast<unsigned long long>(counted.cycles()));
    const uint32_t expected = bench::expected(k.native);
    return answer == expected && counted.answer == expected && ran == counted.insns && counter.error.empty() &&
           *cycles == counted.cycles();
}

// The results on small inputs, in both modes: answers, instruction counts,
// and the same guest cycles in both.
bool check()
{
    bench::GuestCounter counter;
    bench::load_counter(counter, g_exe);
    std::vector<uint8_t> buffer(kCrcBytes);
    bench_fill(buffer.data(), kCrcBytes, kSeed);
    const uint32_t native_crc = bench_crc32(buffer.data(), kCheckCrcBytes);
    const uint32_t native_fib = bench_fib(kCheckFibN);
    const uint32_t native_bytewise = bench_crc32_bytewise(buffer.data(), kCrcBytes, 1, g_native_table);
    const uint32_t native_stores = bench_stores(reinterpret_cast<uint32_t *>(buffer.data()), kCrcBytes / 4, 1);
    // In running order: the stores overwrite the buffer, so they come last.
    const CheckRun runs[] = {
        {"crc32(16 KiB)", BENCH_CRC, kCheckCrcBytes, native_crc},
        {"fib(15)", BENCH_FIB, kCheckFibN, native_fib},
        {"crc32 bytewise(1 MiB)", BENCH_CRC_BYTEWISE, 1, native_bytewise},
        {"stores(1 MiB)", BENCH_STORES, 1, native_stores},
    };
    uint64_t interpreted[4] = {};

    bool ok = true;
    set_mode(Mode::Interpreted);
    bench::count_call(counter, g_exe, BENCH_FILL, kSeed);
    guest(BENCH_FILL, kSeed);
    for (int i = 0; i < 4; ++i)
        ok &= check_interpreted(counter, runs[i], &interpreted[i]);

    // Tracked: the same answers and guest cycles.
    guest(BENCH_FILL, kSeed);
    set_mode(Mode::InterpretedPgxp);
    for (int i = 0; i < 4; ++i) {
        uint64_t cycles = 0;
        const uint32_t answer = bench::call_guest(g_cpu, g_exe, runs[i].command, runs[i].argument, &cycles);
        std::printf("%s: tracked %08X, %llu guest cycles\n", runs[i].what, answer,
                    static_cast<unsigned long long>(cycles));
        ok &= answer == bench::expected(runs[i].native) && cycles == interpreted[i];
    }
    set_mode(Mode::Interpreted);

    // Untranslated: all of it interpreted from the dispatcher's miss, with
    // the same answers, instruction counts and guest cycles.
    bench::count_call(counter, g_exe, BENCH_FILL, kSeed);
    guest(BENCH_FILL, kSeed);
    set_mode(Mode::Untranslated);
    for (int i = 0; i < 4; ++i) {
        uint64_t cycles = 0;
        ok &= check_interpreted(counter, runs[i], &cycles) && cycles == interpreted[i];
    }
    set_mode(Mode::Interpreted);

    if (g_translated_game) {
        set_mode(Mode::Translated);
        guest(BENCH_FILL, kSeed);
        const uint64_t before = g_dirty_ram_insns_run;
        for (int i = 0; i < 4; ++i) {
            uint64_t cycles = 0;
            const uint32_t answer = bench::call_guest(g_cpu, g_exe, runs[i].command, runs[i].argument, &cycles);
            std::printf("%s: translated %08X, %llu guest cycles\n", runs[i].what, answer,
                        static_cast<unsigned long long>(cycles));
            ok &= answer == bench::expected(runs[i].native) && cycles == interpreted[i];
        }
        std::printf("translated: %llu instructions interpreted\n",
                    static_cast<unsigned long long>(g_dirty_ram_insns_run - before));
        ok &= g_dirty_ram_insns_run == before;
    }
    if (!ok)
        std::fprintf(stderr, "results, instruction counts or guest cycles differ\n");
    return ok;
}

// The guest's buffer and the native one filled from the same seed (the
// guest's by compiled code where the game has it); the stores overwrite
// them, and their benchmark fills them again after every run (untimed), so
// that the benchmarks may run in any order.
void fill_buffers()
{
    set_mode(g_translated_game ? Mode::Translated : Mode::Interpreted);
    guest(BENCH_FILL, kSeed);
    bench_fill(g_native_buffer.data(), kCrcBytes, kSeed);
}

// The full inputs: native results, counts, and the interpreted and
// translated results against them.
bool prepare()
{
    bench::FullCounts counted;
    if (!bench::count_full_runs(g_exe, counted))
        return false;
    const std::pair<Run *, const bench::KernelCount *> runs[] = {
        {&g_crc, &counted.crc}, {&g_fib, &counted.fib}, {&g_crc_bytewise, &counted.crc_bytewise},
        {&g_stores, &counted.stores}}; // in running order: the stores overwrite the buffers
    fill_buffers();
    for (const auto &[run, count] : runs) {
        run->insns = count->insns;
        run->answer = run->native(run->argument);
        if (count->answer != bench::expected(run->answer)) {
            std::fprintf(stderr, "counted and native results differ\n");
            return false;
        }
    }

    std::printf("crc32(1 MiB): %llu guest instructions\nfib(%u): %llu guest instructions\n",
                static_cast<unsigned long long>(g_crc.insns), kFibN, static_cast<unsigned long long>(g_fib.insns));
    for (const Mode mode : {Mode::Interpreted, Mode::Translated}) {
        if (mode == Mode::Translated && !g_translated_game)
            break;
        fill_buffers();
        set_mode(mode);
        for (const auto &[run, count] : runs)
            if (guest(run->command, run->argument) != run->answer) {
                std::fprintf(stderr, "%s and native results differ\n",
                             mode == Mode::Translated ? "translated" : "interpreted");
                return false;
            }
    }
    fill_buffers();
    return true;
}

// A timed guest run in a mode; false, with the benchmark stopped, when its
// answer is not the native one.
bool timed_guest_run(benchmark::State &state, Mode mode, const Run &run, double *seconds)
{
    set_mode(mode);
    uint32_t answer = 0;
    *seconds = bench::seconds_of([&] { answer = guest(run.command, run.argument); });
    const char *what = mode == Mode::Translated      ? "the translated run"
                       : mode == Mode::Interpreted   ? "the interpreted run"
                       : mode == Mode::Untranslated  ? "the untranslated run"
                                                     : "the tracked interpreted run";
    return bench::answer_ok(state, what, answer, run.answer);
}

// Each iteration: the kernel interpreted without tracking, then with
// tracking, whose time alone is the iteration's.
void run_pgxp_bench(benchmark::State &state, const Run &run)
{
    bench::RatioSamples x_off;
    for (auto _ : state) {
        double off_seconds = 0, seconds = 0;
        if (!timed_guest_run(state, Mode::Interpreted, run, &off_seconds))
            break;
        if (run.command == BENCH_STORES)
            fill_buffers();
        if (!timed_guest_run(state, Mode::InterpretedPgxp, run, &seconds))
            break;
        state.SetIterationTime(seconds);
        x_off.add(seconds, off_seconds);
        if (run.command == BENCH_STORES)
            fill_buffers();
    }
    set_mode(Mode::Interpreted);
    if (state.error_occurred())
        return;
    bench::report_guest_rate(state, run.insns);
    x_off.report(state, "x_pgxp_off");
}

// Each iteration: for an interpreted run, a native run and, with a
// translated game, a translated one; then the run in `mode`, whose time
// alone is the iteration's.
void run_bench(benchmark::State &state, Mode mode, const Run &run)
{
    const bool against_translated = mode == Mode::Interpreted && g_translated_game;
    bench::RatioSamples x_native, x_translated;
    for (auto _ : state) {
        double native_seconds = 0, translated_seconds = 0, seconds = 0;
        if (against_translated && !timed_guest_run(state, Mode::Translated, run, &translated_seconds))
            break;
        if (mode == Mode::Interpreted) {
            uint32_t answer = 0;
            native_seconds = bench::seconds_of([&] { answer = run.native(run.argument); });
            if (!bench::answer_ok(state, "the native run", answer, run.answer))
                break;
        }
        if (!timed_guest_run(state, mode, run, &seconds))
            break;
        state.SetIterationTime(seconds);
        if (mode == Mode::Interpreted)
            x_native.add(seconds, native_seconds);
        if (against_translated)
            x_translated.add(seconds, translated_seconds);
        if (run.command == BENCH_STORES)
            fill_buffers();
    }
    if (state.error_occurred())
        return;
    bench::report_guest_rate(state, run.insns);
    x_native.report(state, "x_native");
    x_translated.report(state, "x_translated");
}

#ifdef VELMORANT_CRC_TITLE_PROGRAM
// The title way: the CRC-32 title (crc_title.h) in the program built with
// its generated game, started once for the benchmark. Its runs are
// CRC_TITLE_PASSES passes over the buffer; their native reference is the
// same passes folded the same way, run just before.
struct TitleWay {
    bench::TitleRun title;
    bool started = false;
};

uint32_t native_title_passes()
{
    uint32_t acc = 0;
    for (uint32_t pass = 0; pass < CRC_TITLE_PASSES; ++pass)
        acc = crc_title_fold(acc, bench_crc32(g_native_buffer.data(), kCrcBytes));
    return acc;
}

// One title run and its native reference; false, with the benchmark
// stopped, when the title's answer is not the native one.
bool timed_title_run(benchmark::State &state, TitleWay &way, double *seconds, double *native_seconds)
{
    uint32_t native = 0, answer = 0;
    *native_seconds = bench::seconds_of([&] { native = native_title_passes(); });
    if (!bench::title_timed_run(way.title, seconds, &answer)) {
        state.SkipWithError("the title gave no answer or two different ones");
        return false;
    }
    return bench::answer_ok(state, "the title run", answer, native);
}
#endif

// Each iteration: the kernel natively, in the title build (when the
// benchmark has its program), translated (with a translated game),
// interpreted and untranslated, each checked against the native answer;
// the untranslated run's time is the iteration's. Reports each against
// native: x_title, x_translated, x_interpreted and x_untranslated.
void run_ways_bench(benchmark::State &state, const Run &run)
{
    bench::RatioSamples x_title, x_translated, x_interpreted, x_untranslated;
#ifdef VELMORANT_CRC_TITLE_PROGRAM
    TitleWay way;
    bench::ScratchFolder folder("crc_title");
    if (!bench::succeeded(!folder.path().empty() &&
                          bench::title_start(way.title, VELMORANT_CRC_TITLE_PROGRAM, VELMORANT_CRC_TITLE_CUE,
                                             VELMORANT_CRC_TITLE_CONFIG, folder.path().string()))) {
        state.SkipWithError("the title program did not start");
        return;
    }
    way.started = true;
#endif
    for (auto _ : state) {
        uint32_t answer = 0;
        const double native_seconds = bench::seconds_of([&] { answer = run.native(run.argument); });
        if (!bench::answer_ok(state, "the native run", answer, run.answer))
            break;
#ifdef VELMORANT_CRC_TITLE_PROGRAM
        double title_seconds = 0, title_native_seconds = 0;
        if (!timed_title_run(state, way, &title_seconds, &title_native_seconds))
            break;
        x_title.add(title_seconds, title_native_seconds);
#endif
        double translated_seconds = 0, interpreted_seconds = 0, seconds = 0;
        if (g_translated_game && !timed_guest_run(state, Mode::Translated, run, &translated_seconds))
            break;
        if (!timed_guest_run(state, Mode::Interpreted, run, &interpreted_seconds) ||
            !timed_guest_run(state, Mode::Untranslated, run, &seconds))
            break;
        state.SetIterationTime(seconds);
        if (g_translated_game)
            x_translated.add(translated_seconds, native_seconds);
        x_interpreted.add(interpreted_seconds, native_seconds);
        x_untranslated.add(seconds, native_seconds);
    }
#ifdef VELMORANT_CRC_TITLE_PROGRAM
    if (way.started)
        bench::title_stop(way.title);
#endif
    set_mode(Mode::Interpreted);
    if (state.error_occurred())
        return;
    bench::report_guest_rate(state, run.insns);
    x_title.report(state, "x_title");
    x_translated.report(state, "x_translated");
    x_interpreted.report(state, "x_interpreted");
    x_untranslated.report(state, "x_untranslated");
}

// The widescreen layer as a title configures it: a 16:9 squash and 256
// rewrite sites, 64 in each of four lists, in RAM the guest program never
// runs (above its result word), so that every instruction asks the layer
// and none is rewritten.
void configure_ws_sites()
{
    constexpr int kPerList = 64;
    uint32_t pcs[4][kPerList];
    for (int list = 0; list < 4; ++list)
        for (int i = 0; i < kPerList; ++i)
            pcs[list][i] = BENCH_RESULT_ADDRESS + 0x1000u + 4u * static_cast<uint32_t>(list * kPerList + i);
    gpu_ws_configure(16, 9, 0, 0, 1);
    gpu_ws_set_negsub_cull_sites(pcs[0], kPerList);
    gpu_ws_set_cull_screen_x_sites(pcs[1], kPerList);
    gpu_ws_set_bias_lower_cull_sites(pcs[2], kPerList);
    gpu_ws_set_explicit_cull_sites(pcs[3], kPerList, nullptr, 0, nullptr, 0);
}

// Each iteration: a native run, the kernel interpreted with the widescreen
// layer idle, then interpreted with its sites configured, whose time alone
// is the iteration's. The configured run must have had its rewrites live.
void run_ws_sites_bench(benchmark::State &state, const Run &run)
{
    bench::RatioSamples x_native_idle, x_ws_idle;
    for (auto _ : state) {
        double native_seconds = 0, idle_seconds = 0, seconds = 0;
        uint32_t answer = 0;
        native_seconds = bench::seconds_of([&] { answer = run.native(run.argument); });
        if (!bench::answer_ok(state, "the native run", answer, run.answer) ||
            !timed_guest_run(state, Mode::Interpreted, run, &idle_seconds))
            break;
        configure_ws_sites();
        const bool ran = timed_guest_run(state, Mode::Interpreted, run, &seconds);
        const bool live = g_psx_ws_interp_live != 0;
        ws_state_reset();
        ws_rewrite_refresh();
        if (!ran)
            break;
        if (!bench::succeeded(live)) {
            state.SkipWithError("the configured run's widescreen rewrites were not live");
            break;
        }
        state.SetIterationTime(seconds);
        x_native_idle.add(idle_seconds, native_seconds);
        x_ws_idle.add(seconds, idle_seconds);
    }
    if (state.error_occurred())
        return;
    bench::report_guest_rate(state, run.insns);
    x_native_idle.report(state, "x_native_idle");
    x_ws_idle.report(state, "x_ws_idle");
}

void BM_Crc32Translated(benchmark::State &state)
{
    run_bench(state, Mode::Translated, g_crc);
}

void BM_Crc32Interpreted(benchmark::State &state)
{
    run_bench(state, Mode::Interpreted, g_crc);
}

void BM_FibTranslated(benchmark::State &state)
{
    run_bench(state, Mode::Translated, g_fib);
}

void BM_FibInterpreted(benchmark::State &state)
{
    run_bench(state, Mode::Interpreted, g_fib);
}

void BM_Crc32BytewiseInterpreted(benchmark::State &state)
{
    run_bench(state, Mode::Interpreted, g_crc_bytewise);
}

void BM_StoresInterpreted(benchmark::State &state)
{
    run_bench(state, Mode::Interpreted, g_stores);
}

void BM_Crc32InterpretedPgxp(benchmark::State &state)
{
    run_pgxp_bench(state, g_crc);
}

void BM_FibInterpretedPgxp(benchmark::State &state)
{
    run_pgxp_bench(state, g_fib);
}

void BM_Crc32BytewiseInterpretedPgxp(benchmark::State &state)
{
    run_pgxp_bench(state, g_crc_bytewise);
}

void BM_StoresInterpretedPgxp(benchmark::State &state)
{
    run_pgxp_bench(state, g_stores);
}

void BM_Crc32Ways(benchmark::State &state)
{
    run_ways_bench(state, g_crc);
}

void BM_Crc32BytewiseInterpretedWsSites(benchmark::State &state)
{
    run_ws_sites_bench(state, g_crc_bytewise);
}

void register_benchmarks()
{
    // Translated runs: long enough for a steady rate.
    const auto add_timed = [](const char *name, void (*bm)(benchmark::State &)) {
        benchmark::internal::Benchmark *b =
            benchmark::RegisterBenchmark(name, bm)->UseManualTime()->Unit(benchmark::kMillisecond);
        if (!bench::quick())
            b->MinTime(3.0);
    };
    // Interpreted runs: a fixed count of interleaved iterations, enough for
    // their ratios' medians.
    const auto add_counted = [](const char *name, void (*bm)(benchmark::State &)) {
        benchmark::RegisterBenchmark(name, bm)
            ->UseManualTime()
            ->Iterations(bench::sized(12))
            ->Unit(benchmark::kMillisecond);
    };
    if (g_translated_game)
        add_timed("BM_Crc32Translated", BM_Crc32Translated);
    add_counted("BM_Crc32Interpreted", BM_Crc32Interpreted);
    if (g_translated_game)
        add_timed("BM_FibTranslated", BM_FibTranslated);
    add_counted("BM_FibInterpreted", BM_FibInterpreted);
    add_counted("BM_Crc32BytewiseInterpreted", BM_Crc32BytewiseInterpreted);
    add_counted("BM_StoresInterpreted", BM_StoresInterpreted);
    add_counted("BM_Crc32InterpretedPgxp", BM_Crc32InterpretedPgxp);
    add_counted("BM_FibInterpretedPgxp", BM_FibInterpretedPgxp);
    add_counted("BM_Crc32BytewiseInterpretedPgxp", BM_Crc32BytewiseInterpretedPgxp);
    add_counted("BM_StoresInterpretedPgxp", BM_StoresInterpretedPgxp);
    add_counted("BM_Crc32BytewiseInterpretedWsSites", BM_Crc32BytewiseInterpretedWsSites);
    add_counted("BM_Crc32Ways", BM_Crc32Ways);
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
