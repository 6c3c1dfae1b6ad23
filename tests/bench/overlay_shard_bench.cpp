// The overlay code's CPU-bound routine (demo/tests/overlay, overlay_mix) in
// three ways on the booted bus with the test BIOS: natively from its
// generated shard through the overlay loader, interpreted, and translated
// into the main image (this program links the overlay code as its game).
// Each iteration times one run of each, with the same answer as the host
// build of the same C or the benchmark stops with an error, and reports the
// ratios native/translated (goal: at most 1.5) and interpreted/native (goal:
// at least 10) as counters.
//
// A second benchmark times many short interpreted calls of an overlay no
// shard covers, with the loader active over an empty cache and inactive:
// the ratio active/inactive (goal: at most 1.05) is its counter.
#include "guest_bench_support.h"
#include "scratch_files.h"

#include "core/bus/code_tracking.h"
#include "core/bus/code_tracking_internal.h"
#include "core/exec/scheduler.h"
#include "overlay/shard/shard_loader.h"

#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <utility>

extern "C" uint32_t overlay_mix(uint32_t seed, uint32_t rounds);

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kSeed = 0xDEADBEEFu;
constexpr uint32_t kStack = 0x801FFF00u;

enum class Mode { Native, Interpreted, Translated };

bench::GuestExe g_exe;
CPUState g_cpu;
fs::path g_cache;       // holds the generated shard
fs::path g_empty_cache; // holds nothing

uint32_t rounds()
{
    return static_cast<uint32_t>(bench::sized(200000, 2000));
}

// The cache folder tree the loader reads, the shard and its manifest in it.
bool install_shard(const fs::path &root)
{
    char tag[64];
    std::snprintf(tag, sizeof tag, "cg18_%08x_gc%08x_f0", overlay_loader_codegen_hash(), 0u);
    const fs::path folder = root / "BENCH" / "gcc" / overlay_loader_arch_abi() / tag;
    std::error_code error;
    fs::create_directories(folder, error);
    for (fs::path p = folder; p != root; p = p.parent_path())
        ::chmod(p.c_str(), 0700);
    const fs::path shards = VELMORANT_SHARD_DIR;
    fs::copy_file(shards / "overlay_code_shard.so", folder / "00100000_00000001.so", error);
    fs::copy_file(shards / "overlay_code_shard.ranges", folder / "00100000_00000001.ranges", error);
    ::chmod((folder / "00100000_00000001.so").c_str(), 0644);
    return !error;
}

// Translated: RAM equals the registered image, the loader off. Otherwise
// the image is marked changed code, so that compiled code is refused, and
// the loader reads the shard's cache (native) or an empty one, or is off.
void set_mode(Mode mode, const fs::path *cache = nullptr)
{
    overlay_loader_shutdown();
    if (mode == Mode::Translated) {
        dirty_ram_set_bitmap_words(nullptr, 0);
        dirty_ram_register_text_image(g_exe.phys(), g_exe.image.data(), g_exe.size());
        return;
    }
    g_code_tracking.text.ref = TextReference{};
    dirty_ram_mark_executable_range(g_exe.phys(), g_exe.size());
    if (mode == Mode::Native || cache)
        overlay_loader_init((cache ? *cache : g_cache).c_str(), "BENCH", 0);
}

uint32_t guest_mix(uint32_t seed, uint32_t n)
{
    g_cpu.pc = g_exe.entry;
    g_cpu.gpr[4] = seed;
    g_cpu.gpr[5] = n;
    g_cpu.gpr[29] = kStack;
    g_cpu.gpr[31] = 0;
    psx_scheduler_run(&g_cpu);
    return g_cpu.gpr[2];
}

// One timed run in a mode; false, with the benchmark stopped, on a wrong
// answer (or no native dispatch where the shard should run).
bool timed(benchmark::State &state, Mode mode, uint32_t expected, double *seconds)
{
    set_mode(mode);
    guest_mix(kSeed, 1); // a native run loads the shard here, untimed
    PsxOverlayLoaderCounts before{};
    overlay_loader_counts(&before);
    uint32_t answer = 0;
    *seconds = bench::seconds_of([&] { answer = guest_mix(kSeed, rounds()); });
    static const char *const names[] = {"the native run", "the interpreted run", "the translated run"};
    if (!bench::answer_ok(state, names[static_cast<int>(mode)], answer, expected))
        return false;
    PsxOverlayLoaderCounts after{};
    overlay_loader_counts(&after);
    if (mode == Mode::Native && !bench::succeeded(after.disp_native > before.disp_native)) {
        state.SkipWithError("the shard did not run");
        return false;
    }
    return true;
}

void BM_OverlayMixNativeInterpretedTranslated(benchmark::State &state)
{
    const uint32_t expected = overlay_mix(kSeed, rounds());
    bench::RatioSamples native_x_translated, interpreted_x_native;
    for (auto _ : state) {
        double native = 0, interpreted = 0, translated = 0;
        if (!timed(state, Mode::Translated, expected, &translated) ||
            !timed(state, Mode::Native, expected, &native) ||
            !timed(state, Mode::Interpreted, expected, &interpreted))
            break;
        state.SetIterationTime(native);
        native_x_translated.add(native, translated);
        interpreted_x_native.add(interpreted, native);
    }
    overlay_loader_shutdown();
    if (state.error_occurred())
        return;
    native_x_translated.report(state, "native_x_translated");
    interpreted_x_native.report(state, "interpreted_x_native");
}

// Many short interpreted calls: each enters the overlay through the
// dispatcher and calls its helper through the interpreter's call bridge.
double interpreted_calls(benchmark::State &state, const fs::path *cache, uint32_t expected, bool *ok)
{
    set_mode(Mode::Interpreted, cache);
    const int64_t calls = bench::sized(4000, 20);
    uint32_t answer = 0;
    const double seconds = bench::seconds_of([&] {
        for (int64_t i = 0; i < calls; ++i)
            answer ^= guest_mix(kSeed + static_cast<uint32_t>(i), 8);
    });
    PsxOverlayLoaderCounts counts{};
    overlay_loader_counts(&counts);
    *ok = bench::answer_ok(state, cache ? "the loader's run" : "the run without loader", answer, expected) &&
          (!cache || bench::succeeded(counts.disp_interp > 0 && counts.disp_native == 0));
    if (*ok == false && !state.error_occurred())
        state.SkipWithError("the loader saw no interpreted dispatch");
    return seconds;
}

void BM_InterpretedOverlayDispatchLoaderActive(benchmark::State &state)
{
    uint32_t expected = 0;
    for (int64_t i = 0; i < bench::sized(4000, 20); ++i)
        expected ^= overlay_mix(kSeed + static_cast<uint32_t>(i), 8);
    bench::RatioSamples active_x_inactive;
    for (auto _ : state) {
        bool ok = false;
        const double inactive = interpreted_calls(state, nullptr, expected, &ok);
        if (!ok)
            break;
        const double active = interpreted_calls(state, &g_empty_cache, expected, &ok);
        if (!ok)
            break;
        state.SetIterationTime(active);
        active_x_inactive.add(active, inactive);
    }
    overlay_loader_shutdown();
    if (state.error_occurred())
        return;
    active_x_inactive.report(state, "active_x_inactive");
}

void register_benchmarks()
{
    using Bench = void (*)(benchmark::State &);
    const std::pair<const char *, Bench> benches[] = {
        {"BM_OverlayMixNativeInterpretedTranslated", BM_OverlayMixNativeInterpretedTranslated},
        {"BM_InterpretedOverlayDispatchLoaderActive", BM_InterpretedOverlayDispatchLoaderActive}};
    for (const auto &[name, bm] : benches)
        benchmark::RegisterBenchmark(name, bm)
            ->UseManualTime()
            ->Iterations(bench::sized(9))
            ->Unit(benchmark::kMillisecond);
}

} // namespace

int main(int argc, char **argv)
{
    if (!bench::boot_guest_exe(VELMORANT_OVERLAY_CODE_EXE, g_exe, g_cpu))
        return 1;
    // The overlay's text is the game's text: the region floor lies above it.
    g_overlay_region_floor = g_exe.phys() + ((g_exe.size() + 0xFFFu) & ~0xFFFu);
    test_files::ScratchDir cache, empty;
    g_cache = cache.path();
    g_empty_cache = empty.path();
    if (!install_shard(g_cache)) {
        std::fprintf(stderr, "cannot install the shard in %s\n", g_cache.c_str());
        return 1;
    }
    return bench::run_benchmarks(argc, argv, register_benchmarks);
}
