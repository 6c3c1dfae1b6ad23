// Save and load of the bundled demo's whole machine, booted from its disc by
// the open BIOS to a dozen frames into its run: to memory (raw, as rewind
// and the load rollback take it, and compressed) and to a slot file; and a
// rewind snapshot with its thumbnail captured every frame. Every save and
// load must succeed, the last container saved must pass the loader's
// check, and rewind must have captured every frame.
#include "bench_runner.h"
#include "demo.h"

#include "openbios_boot.h"
#include "devices/cdrom/cdrom.h"
#include "gpu/gpu_vram_dirty.h"
#include "host/startup/console_wiring.h"
#include "savestate/boot_state.h"
#include "savestate/rewind.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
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

} // namespace
