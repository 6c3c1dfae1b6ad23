// Overlay capture's costs on the main thread.
//
// Snapshot: capture_snapshot_create over 2 MiB of RAM (RAM and the 1.25 MiB
// of evidence bitmaps copied), against one frame at 60 Hz (goal: at most
// 0.25 frame, counter frame_fraction). Checked: the copy holds RAM's bytes
// and the executed word, and sequence numbers grow.
//
// CD-ROM block: a 64 KiB overlay loaded sector by sector through the
// CD-ROM DMA path into pages that never ran code, with capture on against
// off (goal: at most 1.1 times, counter x_capture_off). Each pass loads
// other bytes, so every block replaces its kept copy. Checked: RAM holds the
// last pass and capture kept one block per sector.
#include "bench_runner.h"

#include "psx_cpu.h"
#include "core/bus/interp_cache.h"
#include "core/bus/psx_memory.h"
#include "core/exec/host_hooks.h"
#include "devices/dma/dma.h"
#include "overlay/capture/capture_internal.h"
#include "overlay/capture/overlay_capture.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kSector = 2048;
constexpr uint32_t kOverlay = 0x10000;
constexpr uint32_t kLoadAt = 0x100000;

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Capture enabled and active with the game started, nothing kept.
void capture_ready(bool on)
{
    overlay_capture_reset();
    static const PsxHostHooks started = [] {
        PsxHostHooks h = g_psx_host;
        h.trace_game_started = [] { return 1; };
        return h;
    }();
    g_psx_host = started;
    overlay_capture_set_enabled(on);
    g_capture.file.active = on;
}

void BM_CaptureSnapshotCreate(benchmark::State &state)
{
    capture_ready(true);
    std::memset(g_dirty_ram_exec_pc_bitmap, 0, sizeof g_dirty_ram_exec_pc_bitmap);
    g_psx_ram[kLoadAt] = 0xA5;
    g_dirty_ram_exec_pc_bitmap[kLoadAt >> 5] = 1;
    bool ok = true;
    uint64_t last = 0;
    double seconds = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        PsxCaptureSnapshot *s = capture_snapshot_create(0, g_psx_ram_size);
        seconds += seconds_since(start);
        ok = ok && s && s->ram[kLoadAt] == 0xA5 && s->executed[kLoadAt >> 5] == 1 && s->sequence > last &&
             (s->pages[kLoadAt >> 17] >> ((kLoadAt >> 12) & 31) & 1);
        last = s ? s->sequence : last;
        capture_snapshot_free(s);
    }
    g_dirty_ram_exec_pc_bitmap[kLoadAt >> 5] = 0;
    overlay_capture_reset();
    if (!bench::succeeded(ok)) {
        state.SkipWithError("a snapshot did not hold RAM and its evidence");
        return;
    }
    const double mean = seconds / static_cast<double>(state.iterations());
    state.counters["snapshot_ms"] = mean * 1e3;
    state.counters["frame_fraction"] = mean * 60.0;
}
BENCHMARK(BM_CaptureSnapshotCreate)->Unit(benchmark::kMillisecond);

// One pass of the overlay through the DMA path; seconds taken.
double load_overlay(std::vector<uint8_t> &bytes, uint8_t pass)
{
    for (uint32_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 31 + pass);
    const Clock::time_point start = Clock::now();
    for (uint32_t s = 0; s < kOverlay / kSector; ++s)
        dma_host_cdrom_write(0x80000000u | (kLoadAt + s * kSector), bytes.data() + s * kSector, kSector, -1);
    return seconds_since(start);
}

void BM_CaptureCdromBlock(benchmark::State &state)
{
    std::vector<uint8_t> bytes(kOverlay);
    double on = 0, off = 0;
    uint8_t pass = 0;
    for (auto _ : state) {
        capture_ready(false);
        off += load_overlay(bytes, ++pass);
        capture_ready(true);
        on += load_overlay(bytes, pass);
        on += load_overlay(bytes, ++pass);
    }
    const bool ram = std::memcmp(g_psx_ram + kLoadAt, bytes.data(), kOverlay) == 0;
    const int kept = overlay_capture_count();
    overlay_capture_reset();
    if (!bench::succeeded(ram) || kept != bench::expected(static_cast<int>(kOverlay / kSector))) {
        state.SkipWithError("the overlay was not loaded or not kept block by block");
        return;
    }
    const double blocks = static_cast<double>(state.iterations()) * (kOverlay / kSector);
    state.counters["block_on_us"] = on / 2 / blocks * 1e6;
    state.counters["block_off_us"] = off / blocks * 1e6;
    state.counters["x_capture_off"] = on / 2 / off;
}
BENCHMARK(BM_CaptureCdromBlock);

} // namespace
