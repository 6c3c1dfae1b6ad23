// Save and load of the bundled demo's whole machine, booted from its disc by
// the open BIOS to a dozen frames into its run: to memory (raw, as rewind
// and the load rollback take it, and compressed) and to a slot file; and a
// rewind snapshot with its thumbnail captured every frame. Every save and
// load must succeed, the last container saved must pass the loader's
// check, and rewind must have captured every frame. Then the determinism
// tools: the self-check's full digest set on the demo's state against a
// plain CRC-32 over the same bytes (goal: under 1.3 times), and guest
// stores through the bus with the parity trace's hook disarmed against the
// hook table's empty default (goal: under 1.05 times).
#include "bench_runner.h"
#include "demo.h"

#include "openbios_boot.h"
#include "devices/cdrom/cdrom.h"
#include "gpu/gpu_vram_dirty.h"
#include "host/startup/console_wiring.h"
#include "core/bus/code_tracking.h"
#include "core/bus/psx_memory.h"
#include "core/exec/host_hooks.h"
#include "core/time/icache.h"
#include "devices/checksum/psx_checksum.h"
#include "devices/spu/spu.h"
#include "gpu/gpu_ports.h"
#include "savestate/boot_state.h"
#include "savestate/parity_trace_record.h"
#include "savestate/rewind.h"
#include "savestate/state_digests.h"
#include "savestate/state_units.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace test_support;

constexpr uint32_t kFrames = 12;

CPUState s_cpu;
uint32_t s_bios = 0;
uint32_t s_entry = 0;

// The demo booted once for all benchmarks.
bool boot_demo()
{
    static int booted = -1;
    if (booted >= 0)
        return booted != 0;
    psx_console_wire();
    booted = 0;
    const ExeFile demo = read_exe_file(VELMORANT_DEMO_EXE);
    if (demo.payload.empty() || !boot_bring_up(s_cpu).empty())
        return false;
    power_on_disc_devices();
    static const Bytes text = demo.payload;
    dirty_ram_register_text_image(demo.load, text.data(), static_cast<uint32_t>(text.size()));
    g_psx_func_override_hook = boot_stop_at_idle;
    psx_devices_install(boot_disc_devices());
    cdrom_init(VELMORANT_DEMO_CUE);
    boot_run().stop_when = [] {
        return demo_result(DEMO_R_IO_MARKER) == DEMO_IO_MARKER && demo_result(DEMO_R_FRAMES) >= kFrames;
    };
    boot_run().budget_left = 400000000;
    s_cpu.pc = PSX_RESET_VECTOR;
    psx_scheduler_run(&s_cpu);
    g_psx_func_override_hook = nullptr;
    s_bios = memory_get_bios_checksum();
    s_entry = demo.entry;
    booted = boot_run().stopped ? 1 : 0;
    return booted != 0;
}

// The load timing line of every load, out of the way of the results.
class QuietStderr {
public:
    QuietStderr() : saved_(::dup(2))
    {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 2);
        ::close(null);
    }
    ~QuietStderr()
    {
        ::dup2(saved_, 2);
        ::close(saved_);
    }

private:
    int saved_;
};

std::string state_path()
{
    return (std::filesystem::temp_directory_path() / ("velmorant_bench_" + std::to_string(::getpid()) + ".pst"))
        .string();
}

// Stops the benchmark with an error unless a save succeeded.
bool saved(benchmark::State &state, int ok)
{
    if (!bench::succeeded(ok != 0)) {
        state.SkipWithError("the save failed");
        return false;
    }
    return true;
}

// Stops the benchmark with an error unless a load was taken.
bool loaded(benchmark::State &state, int ok)
{
    if (!bench::succeeded(ok != 0)) {
        state.SkipWithError("the load was refused");
        return false;
    }
    return true;
}

// Stops the benchmark with an error unless the last container saved passes
// the loader's check; its size as the bytes counter.
void check_container(benchmark::State &state, const uint8_t *data, size_t len)
{
    char reason[256];
    if (!boot_state_check_buffer(data, len, bench::expected(s_bios), s_entry, reason, sizeof reason))
        return state.SkipWithError((std::string("the saved container does not check: ") + reason).c_str());
    state.counters["bytes"] = static_cast<double>(len);
}

void BM_SaveRawToMemory(benchmark::State &state)
{
    if (!boot_demo())
        return state.SkipWithError("the demo did not boot");
    uint8_t *data = nullptr;
    size_t capacity = 0, len = 0;
    for (auto _ : state)
        if (!saved(state, boot_state_capture_raw(&s_cpu, s_bios, s_entry, &data, &capacity, &len)))
            break;
    if (!state.error_occurred())
        check_container(state, data, len);
    std::free(data);
}
BENCHMARK(BM_SaveRawToMemory)->Unit(benchmark::kMillisecond);

void BM_SaveCompressedToMemory(benchmark::State &state)
{
    if (!boot_demo())
        return state.SkipWithError("the demo did not boot");
    uint8_t *data = nullptr;
    size_t len = 0;
    for (auto _ : state) {
        std::free(data);
        data = nullptr;
        if (!saved(state, boot_state_save_buffer(&s_cpu, s_bios, s_entry, &data, &len)))
            break;
    }
    if (!state.error_occurred())
        check_container(state, data, len);
    std::free(data);
}
BENCHMARK(BM_SaveCompressedToMemory)->Unit(benchmark::kMillisecond);

void BM_SaveToFile(benchmark::State &state)
{
    if (!boot_demo())
        return state.SkipWithError("the demo did not boot");
    const std::string path = state_path();
    for (auto _ : state)
        if (!saved(state, boot_state_save(&s_cpu, s_bios, s_entry, path.c_str())))
            break;
    if (!state.error_occurred()) {
        std::ifstream in(path, std::ios::binary);
        const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        check_container(state, file.data(), file.size());
    }
    std::filesystem::remove(path);
}
BENCHMARK(BM_SaveToFile)->Unit(benchmark::kMillisecond);

// Loads of one container made before timing starts.
template <bool Raw> void load_from_memory(benchmark::State &state)
{
    if (!boot_demo())
        return state.SkipWithError("the demo did not boot");
    uint8_t *data = nullptr;
    size_t len = 0;
    if (!(Raw ? boot_state_save_buffer_raw : boot_state_save_buffer)(&s_cpu, s_bios, s_entry, &data, &len))
        return state.SkipWithError("no container");
    QuietStderr quiet;
    for (auto _ : state)
        if (!loaded(state, boot_state_load_buffer(data, len, s_bios, s_entry, &s_cpu)))
            break;
    std::free(data);
}

void BM_LoadRawFromMemory(benchmark::State &state)
{
    load_from_memory<true>(state);
}
BENCHMARK(BM_LoadRawFromMemory)->Unit(benchmark::kMillisecond);

void BM_LoadCompressedFromMemory(benchmark::State &state)
{
    load_from_memory<false>(state);
}
BENCHMARK(BM_LoadCompressedFromMemory)->Unit(benchmark::kMillisecond);

void BM_LoadFromFile(benchmark::State &state)
{
    if (!boot_demo())
        return state.SkipWithError("the demo did not boot");
    const std::string path = state_path();
    if (!boot_state_save(&s_cpu, s_bios, s_entry, path.c_str()))
        return state.SkipWithError("no file");
    QuietStderr quiet;
    for (auto _ : state)
        if (!loaded(state, boot_state_load(path.c_str(), s_bios, s_entry, &s_cpu)))
            break;
    std::filesystem::remove(path);
}
BENCHMARK(BM_LoadFromFile)->Unit(benchmark::kMillisecond);

// Rewind at its shortest interval: every frame counted and captured into a
// full ring (its buffers recycled), with the thumbnail. Every VRAM row is
// marked changed before each capture, so the raw container copies all of
// VRAM as after a frame that redrew the whole of it.
void BM_RewindCaptureEveryFrame(benchmark::State &state)
{
    if (!boot_demo())
        return state.SkipWithError("the demo did not boot");
    ::setenv("PSX_REWIND", "1", 1);
    psx_rewind_forget_settings();
    psx_rewind_set_interval(1);
    psx_rewind_set_depth(50);
    {
        QuietStderr quiet;
        if (!psx_rewind_configure(s_bios, s_entry))
            return state.SkipWithError("rewind refused to configure");
    }
    gpu_vram_dirty_set_tracking(1);
    for (int warm = 0; warm < 60; ++warm) {
        psx_rewind_note_frame();
        psx_rewind_poll(&s_cpu, s_cpu.pc);
    }
    if (psx_rewind_snap_count() != 50)
        return state.SkipWithError("no capture at the demo's resume pc");
    for (auto _ : state) {
        gpu_vram_dirty_mark_all();
        psx_rewind_note_frame();
        psx_rewind_poll(&s_cpu, s_cpu.pc);
    }
    uint32_t newest = 0;
    uint32_t ticks[50];
    const int n = psx_rewind_records(ticks, 50, nullptr);
    if (n > 0)
        newest = ticks[n - 1];
    if (newest != bench::expected(60 + state.iterations()))
        state.SkipWithError("a frame went without its capture");
    psx_rewind_shutdown();
    psx_rewind_forget_settings();
    ::unsetenv("PSX_REWIND");
}
BENCHMARK(BM_RewindCaptureEveryFrame)->Unit(benchmark::kMillisecond);

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The self-check's digests of one frame, as its capture takes them.
struct DigestSet {
    PsxCoreDigestParts core;
    uint32_t av, aux, cd, spad, dma;
    PsxSioDigestParts sio;
};

DigestSet digest_set()
{
    DigestSet d{};
    CPUState copy = s_cpu;
    copy.pc = 0;
    netplay_core_digest_parts(&copy, &d.core);
    d.av = netplay_av_digest();
    d.aux = netplay_aux_digest();
    d.cd = netplay_cdrom_digest();
    d.spad = netplay_spad_digest();
    d.dma = netplay_dma_digest();
    netplay_sio_digest_parts(&d.sio);
    return d;
}

// One CRC-32 over the bytes the set covers: RAM, VRAM, SPU RAM, the
// scratchpad, the icache tags and every unit's section.
uint32_t plain_crc()
{
    uint32_t reg = 0xFFFFFFFFu;
    reg = crc32_update(reg, memory_get_ram_ptr(), memory_get_ram_bytes());
    reg = crc32_update(reg, gpu_get_vram(), 1024 * 1024);
    reg = crc32_update(reg, spu_get_ram_ptr(), spu_get_ram_bytes());
    reg = crc32_update(reg, memory_get_scratchpad_ptr(), PSX_SCRATCHPAD_BYTES);
    reg = crc32_update(reg, g_psx_icache_tv, sizeof g_psx_icache_tv);
    uint32_t count = 0;
    const PsxStateUnit *units = psx_state_units(&count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t size = 0;
        const uint8_t *bytes = psx_state_unit_section(&units[i], &size);
        reg = crc32_update(reg, bytes, size);
    }
    return ~reg;
}

// Each iteration times a digest set, then the plain CRC; the set's RAM part
// must be the RAM's CRC-32 and a second set must equal the first.
void BM_DeviceDigestSet(benchmark::State &state)
{
    if (!boot_demo())
        return state.SkipWithError("the demo did not boot");
    bench::RatioSamples x_crc;
    const uint32_t ram_crc = crc32_compute(memory_get_ram_ptr(), memory_get_ram_bytes());
    const DigestSet first = digest_set();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const DigestSet d = digest_set();
        const double set_seconds = seconds_since(start);
        const auto crc_start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(plain_crc());
        const double crc_seconds = seconds_since(crc_start);
        if (d.core.ram != bench::expected(ram_crc) || std::memcmp(&d, &first, sizeof d) != 0)
            return state.SkipWithError("the digest set does not cover the state it was taken on");
        state.SetIterationTime(set_seconds);
        x_crc.add(set_seconds, crc_seconds);
    }
    x_crc.report(state, "x_plain_crc");
}
BENCHMARK(BM_DeviceDigestSet)->UseManualTime()->Unit(benchmark::kMillisecond);

constexpr uint32_t kStoreBase = 0x80100000u;
constexpr uint32_t kStores = 65536;

// A guest store loop through the bus's word slot; the sum of what it left.
uint64_t store_loop(uint32_t seed)
{
    for (uint32_t i = 0; i < kStores; ++i)
        psx_write_word(kStoreBase + 4 * (i & 0x3FFF), seed + i);
    uint64_t sum = 0;
    for (uint32_t i = 0; i < 0x4000; ++i)
        sum += psx_read_word(kStoreBase + 4 * i);
    return sum;
}

// Each iteration runs the loop with the wired parity hook (the trace
// disarmed) and with the hook table's empty default; both must leave the
// same words.
void BM_GuestStoresParityHookDisarmed(benchmark::State &state)
{
    if (!boot_demo())
        return state.SkipWithError("the demo did not boot");
    if (parity_trace_is_armed())
        return state.SkipWithError("the parity trace is armed");
    const auto wired = g_psx_host.trace_parity_write;
    psx_host_hooks_install(nullptr);
    const auto empty = g_psx_host.trace_parity_write;
    psx_console_wire();
    bench::RatioSamples x_empty;
    for (auto _ : state) {
        g_psx_host.trace_parity_write = empty;
        auto start = std::chrono::steady_clock::now();
        const uint64_t plain = store_loop(7);
        const double empty_seconds = seconds_since(start);
        g_psx_host.trace_parity_write = wired;
        start = std::chrono::steady_clock::now();
        const uint64_t hooked = store_loop(7);
        const double hook_seconds = seconds_since(start);
        if (hooked != bench::expected(plain))
            return state.SkipWithError("the stores left different words");
        state.SetIterationTime(hook_seconds);
        x_empty.add(hook_seconds, empty_seconds);
    }
    g_psx_host.trace_parity_write = wired;
    state.counters["stores"] = kStores;
    x_empty.report(state, "x_empty_hook");
}
BENCHMARK(BM_GuestStoresParityHookDisarmed)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
