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
//
// A third times the publication of a shard of 200 functions: its
// preparation (the path proved inside the cache, the library loaded from
// the checked descriptor) and its commit on the emulator thread, which must
// register all 200 and make the first and last run natively; the ratio
// commit/preparation (goal: at most 0.2) is its counter.
//
// A fourth records one call of overlay_mix as a data shard and times its
// replays against running the translated function, each with the host
// build's answer; the ratio replay/run is its counter.
//
// A fifth times overlay_mix interpreted while no shard covers it, has the
// background compiler publish its shard (a compile child that announces
// the library put in the cache, prepared and committed as in a game) and
// times it again, natively: the ratio interpreted/native (goal: at least 5)
// is its counter. (A presented frame's time beside a running compile job
// is the demo benchmark's BM_DemoHeadlessBesideCompileJob.)
#include "guest_bench_support.h"
#include "scratch_files.h"

#include "core/bus/code_tracking.h"
#include "core/bus/code_tracking_internal.h"
#include "core/bus/psx_memory.h"
#include "core/exec/scheduler.h"
#include "devices/checksum/psx_checksum.h"
#include "mips_asm.h"
#include "overlay/autocompile/autocompile.h"
#include "overlay/data_shard.h"
#include "overlay/dirty_ram.h"
#include "overlay/shard/shard_loader.h"

#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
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
fs::path g_wide_cache;  // holds the 200-function shard's manifest
fs::path g_ds_cache;    // the data shards' cache root
fs::path g_pub_cache;   // the shard published by a compile job

constexpr uint32_t kWideEntry = 0x80180000u; // above the overlay code
constexpr int kWideRoutines = 200;

uint32_t rounds()
{
    return static_cast<uint32_t>(bench::sized(200000, 2000));
}

// Where the shard lies in the cache folder tree the loader reads.
fs::path shard_path_in(const fs::path &root, uint32_t region = 0x00100000u)
{
    char tag[64];
    std::snprintf(tag, sizeof tag, "cg18_%08x_gc%08x_f0", overlay_loader_codegen_hash(), 0u);
    char name[32];
    std::snprintf(name, sizeof name, "%08X_00000001.so", region);
    return root / "BENCH" / "gcc" / overlay_loader_arch_abi() / tag / name;
}

// The cache folder tree the loader reads, made private to its owner.
fs::path make_shard_folder(const fs::path &root, std::error_code &error)
{
    const fs::path folder = shard_path_in(root).parent_path();
    fs::create_directories(folder, error);
    for (fs::path p = folder; p != root; p = p.parent_path())
        ::chmod(p.c_str(), 0700);
    return folder;
}

// The cache folder tree with the shard and its manifest in it.
bool install_shard(const fs::path &root)
{
    std::error_code error;
    const fs::path folder = make_shard_folder(root, error);
    const fs::path shards = VELMORANT_SHARD_DIR;
    fs::copy_file(shards / "overlay_code_shard.so", folder / "00100000_00000001.so", error);
    fs::copy_file(shards / "overlay_code_shard.ranges", folder / "00100000_00000001.ranges", error);
    ::chmod((folder / "00100000_00000001.so").c_str(), 0644);
    return !error;
}

// The 200 routines in RAM, and the cache folder the library is published
// into holding only their manifest.
bool install_wide_shard(const fs::path &root)
{
    std::string manifest;
    uint8_t *ram = memory_get_ram_ptr();
    for (int k = 0; k < kWideRoutines; ++k) {
        const uint32_t entry = kWideEntry + 16u * static_cast<uint32_t>(k);
        const uint32_t words[4] = {mips::addiu(mips::v0, mips::a0, k), mips::jr(mips::ra), mips::nop(), mips::nop()};
        std::memcpy(ram + (entry & 0x1FFFFFu), words, sizeof words);
        char line[64];
        std::snprintf(line, sizeof line, "F %08X %08X\nR %08X C\n", entry, crc32_compute(words, 12), entry);
        manifest += line;
    }
    dirty_ram_mark_executable_range(kWideEntry & 0x1FFFFFu, 16u * kWideRoutines);
    std::error_code error;
    make_shard_folder(root, error);
    const fs::path library = shard_path_in(root, kWideEntry & 0x1FFFFFu);
    std::FILE *f = std::fopen(fs::path(library).replace_extension(".ranges").c_str(), "w");
    const bool written = f && std::fputs(manifest.c_str(), f) >= 0;
    return f && std::fclose(f) == 0 && written && !error;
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
    dirty_ram_forget_text_image();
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

// One routine of the published shard with a0 = 1: v0 afterwards.
uint32_t wide_call(int k)
{
    g_cpu.pc = kWideEntry + 16u * static_cast<uint32_t>(k);
    g_cpu.gpr[4] = 1;
    g_cpu.gpr[29] = kStack;
    g_cpu.gpr[31] = 0;
    psx_scheduler_run(&g_cpu);
    return g_cpu.gpr[2];
}

// One publication: the loader started over the cache without the library,
// which then appears in it (untimed); its preparation and commit timed.
// False, with the benchmark stopped, when the commit does not register
// every routine or the first and last do not run natively with their
// answers.
bool publish_once(benchmark::State &state, double *prepare, double *commit)
{
    set_mode(Mode::Interpreted, &g_wide_cache);
    const fs::path library = shard_path_in(g_wide_cache, kWideEntry & 0x1FFFFFu);
    std::error_code error;
    fs::copy_file(VELMORANT_SHARD_200, library, fs::copy_options::overwrite_existing, error);
    ::chmod(library.c_str(), 0644);
    PsxOverlayPrepared *prepared = nullptr;
    *prepare = bench::seconds_of([&] { prepared = overlay_loader_prepare_published(library.c_str()); });
    int committed = 0;
    *commit = bench::seconds_of([&] { committed = overlay_loader_commit_published(prepared); });
    fs::remove(library, error);
    if (!bench::answer_ok(state, "the commit", static_cast<uint32_t>(committed), kWideRoutines))
        return false;
    PsxOverlayLoaderCounts before{};
    overlay_loader_counts(&before);
    const uint32_t first = wide_call(0), last = wide_call(kWideRoutines - 1);
    PsxOverlayLoaderCounts after{};
    overlay_loader_counts(&after);
    if (!bench::answer_ok(state, "the first routine", first, 1u) ||
        !bench::answer_ok(state, "the last routine", last, static_cast<uint32_t>(kWideRoutines)))
        return false;
    if (!bench::succeeded(after.disp_native == before.disp_native + 2)) {
        state.SkipWithError("the published routines did not run natively");
        return false;
    }
    return true;
}

void BM_ShardCommitAgainstPreparation(benchmark::State &state)
{
    bench::RatioSamples commit_x_prepare;
    for (auto _ : state) {
        double prepare = 0, commit = 0;
        if (!publish_once(state, &prepare, &commit))
            break;
        state.SetIterationTime(commit);
        commit_x_prepare.add(commit, prepare);
    }
    overlay_loader_shutdown();
    if (state.error_occurred())
        return;
    commit_x_prepare.report(state, "commit_x_prepare");
}

constexpr uint32_t kReplayRounds = 2000;

// The context of a call of overlay_mix with the seed: its four argument
// registers (a data shard's key with the function), stack and return.
void set_mix_call()
{
    g_cpu.gpr[4] = kSeed;
    g_cpu.gpr[5] = kReplayRounds;
    g_cpu.gpr[6] = g_cpu.gpr[7] = 0;
    g_cpu.gpr[29] = kStack;
    g_cpu.gpr[31] = 0;
}


// Calls of overlay_mix with the seed, each replayed from its data shard or
// run translated; false, with the benchmark stopped, on a wrong answer or a
// replay refused.
bool mix_calls(benchmark::State &state, bool replay, uint32_t expected, double *seconds)
{
    const int64_t calls = bench::sized(200, 4);
    bool ok = true;
    *seconds = bench::seconds_of([&] {
        for (int64_t i = 0; i < calls && ok; ++i) {
            if (!replay) {
                ok = guest_mix(kSeed, kReplayRounds) == expected;
                continue;
            }
            set_mix_call();
            g_cpu.gpr[2] = 0;
            ok = psx_datashard_enter(&g_cpu, g_exe.entry) == 1 && g_cpu.gpr[2] == expected;
        }
    });
    if (!ok)
        state.SkipWithError(replay ? "a replay was refused or answered wrong" : "a run answered wrong");
    return ok;
}

// One recorded call: entered with no shard, run translated, returned.
bool record_mix(uint32_t expected)
{
    set_mix_call();
    if (psx_datashard_enter(&g_cpu, g_exe.entry) != 0)
        return false;
    const uint32_t answer = guest_mix(kSeed, kReplayRounds);
    psx_datashard_ret(&g_cpu);
    return answer == expected;
}

void BM_DataShardReplayAgainstRun(benchmark::State &state)
{
    const uint32_t expected = bench::expected(overlay_mix(kSeed, kReplayRounds));
    set_mode(Mode::Translated);
    ds_reset();
    ds_init(g_ds_cache.c_str(), "BENCH");
    ds_set_enabled(1);
    if (!record_mix(overlay_mix(kSeed, kReplayRounds)))
        state.SkipWithError("the call was not recorded");
    bench::RatioSamples replay_x_run;
    for (auto _ : state) {
        double replay = 0, run = 0;
        if (state.error_occurred() || !mix_calls(state, false, expected, &run) ||
            !mix_calls(state, true, expected, &replay))
            break;
        state.SetIterationTime(replay);
        replay_x_run.add(replay, run);
    }
    ds_reset();
    if (state.error_occurred())
        return;
    replay_x_run.report(state, "replay_x_run");
}

// Runs a compile job of command to its end, polling as the presenter does
// once per frame; false when it did not start or end without a failure.
bool run_job(const std::string &command)
{
    autocompile_configure(command.c_str(), nullptr);
    if (!autocompile_request())
        return false;
    for (int i = 0; i < 100000 && autocompile_busy(); ++i) {
        autocompile_poll_main();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    char status[8192];
    autocompile_status_json(status, sizeof status);
    return !autocompile_busy() && std::strstr(status, "\"consecutive_fails\":0,");
}

// One interpreted run of the routine with its answer; false, with the
// benchmark stopped, on a wrong answer.
bool mix_once(benchmark::State &state, const char *run, uint32_t expected, double *seconds)
{
    uint32_t answer = 0;
    *seconds = bench::seconds_of([&] { answer = guest_mix(kSeed, rounds()); });
    return bench::answer_ok(state, run, answer, expected);
}

// The routine before and after a compile job published its shard.
bool before_and_after_publication(benchmark::State &state, uint32_t expected, double *before, double *after)
{
    const fs::path library = shard_path_in(g_pub_cache);
    std::error_code error;
    fs::remove(library, error);
    set_mode(Mode::Interpreted, &g_pub_cache);
    if (!mix_once(state, "the run before publication", expected, before))
        return false;
    fs::copy_file(fs::path(VELMORANT_SHARD_DIR) / "overlay_code_shard.so", library, error);
    ::chmod(library.c_str(), 0644);
    PsxOverlayLoaderCounts start{};
    overlay_loader_counts(&start);
    if (!bench::succeeded(run_job("printf 'PSX_SHARD_PUBLISHED %s\\nPSX_SHARD_RESULT ok=1 failed=0 skipped=0\\n' '" +
                                  library.string() + "'"))) {
        state.SkipWithError("the compile job did not publish the shard");
        return false;
    }
    if (!mix_once(state, "the run after publication", expected, after))
        return false;
    PsxOverlayLoaderCounts end{};
    overlay_loader_counts(&end);
    if (!bench::succeeded(end.disp_native > start.disp_native)) {
        state.SkipWithError("the published shard did not run");
        return false;
    }
    return true;
}

void BM_PublishedShardAgainstInterpreter(benchmark::State &state)
{
    const uint32_t expected = overlay_mix(kSeed, rounds());
    autocompile_set_cache_paths(g_pub_cache.c_str(), nullptr);
    bench::RatioSamples interpreted_x_published;
    for (auto _ : state) {
        double before = 0, after = 0;
        if (!before_and_after_publication(state, expected, &before, &after))
            break;
        state.SetIterationTime(after);
        interpreted_x_published.add(before, after);
    }
    autocompile_shutdown();
    autocompile_configure("", nullptr);
    overlay_loader_shutdown();
    if (state.error_occurred())
        return;
    interpreted_x_published.report(state, "interpreted_x_published");
}

void register_benchmarks()
{
    using Bench = void (*)(benchmark::State &);
    const std::pair<const char *, Bench> benches[] = {
        {"BM_OverlayMixNativeInterpretedTranslated", BM_OverlayMixNativeInterpretedTranslated},
        {"BM_InterpretedOverlayDispatchLoaderActive", BM_InterpretedOverlayDispatchLoaderActive},
        {"BM_ShardCommitAgainstPreparation", BM_ShardCommitAgainstPreparation},
        {"BM_DataShardReplayAgainstRun", BM_DataShardReplayAgainstRun},
        {"BM_PublishedShardAgainstInterpreter", BM_PublishedShardAgainstInterpreter}};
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
    test_files::ScratchDir cache, empty, wide, data_shards, published;
    g_cache = cache.path();
    g_empty_cache = empty.path();
    g_wide_cache = wide.path();
    g_ds_cache = data_shards.path();
    g_pub_cache = published.path();
    std::error_code folder_error;
    make_shard_folder(g_pub_cache, folder_error);
    fs::copy_file(fs::path(VELMORANT_SHARD_DIR) / "overlay_code_shard.ranges",
                  fs::path(shard_path_in(g_pub_cache)).replace_extension(".ranges"), folder_error);
    if (!install_shard(g_cache) || !install_wide_shard(g_wide_cache) || folder_error) {
        std::fprintf(stderr, "cannot install the shard in %s\n", g_cache.c_str());
        return 1;
    }
    return bench::run_benchmarks(argc, argv, register_benchmarks);
}
