// GP0 decode through the widescreen layer's table: the same rounds of small
// triangles, 8x8 sprites and variable sprites from guest packets with the
// layer off and in squash mode with no tags or UI items, one after the
// other in each iteration. Both must draw the same VRAM picture and count
// every command as a draw; otherwise the benchmark stops with an error. The
// speed goal (squash mode within 1.1 times off) is a counter.
#include "bench_runner.h"

#include "core/base/psx_fnv.h"
#include "gpu/gpu_ports.h"
#include "gpu/gpu_state.h"
#include "gpu/widescreen/widescreen.h"
#include "gpu/widescreen/ws_internal.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

constexpr int kPrimitives = 256;
constexpr int kCommandsPerRound = 3 * kPrimitives;
constexpr uint32_t kPackets = 0x80040000u;

uint32_t vtx(int x, int y)
{
    return static_cast<uint32_t>(y) << 16 | static_cast<uint32_t>(x);
}

void send(uint32_t source, std::initializer_list<uint32_t> words)
{
    gpu_set_gp0_source(source);
    for (uint32_t w : words)
        gpu_write_gp0(w);
}

// One round: per primitive a 4-pixel triangle, an 8x8 sprite and a
// variable 6x6 sprite, each from its own packet address.
void round()
{
    for (int i = 0; i < kPrimitives; ++i) {
        const int x = 16 + (i % 32) * 9, y = 16 + (i / 32) * 9;
        const uint32_t at = kPackets + 64u * i;
        send(at, {0x20000000u | (0x10101u * i & 0xFFFFFFu), vtx(x, y), vtx(x + 4, y), vtx(x, y + 4)});
        send(at + 16, {0x74808080u, vtx(x + 300, y), 0});
        send(at + 32, {0x64808080u, vtx(x + 600, y), 0, vtx(6, 6)});
    }
    gpu_set_gp0_source(0xFFFFFFFFu);
}

uint64_t draws()
{
    uint64_t draw = 0;
    gpu_get_gp0_stats(nullptr, nullptr, &draw, nullptr, nullptr);
    return draw;
}

uint64_t picture()
{
    return psx_fnv1a64(PSX_FNV64_START, gpu_get_vram(), GPU_VRAM_BYTES);
}

void reset_gpu()
{
    gpu_init();
    gpu_write_gp0(0xE3000000u);
    gpu_write_gp0(0xE4000000u | 511u << 10 | 1023u);
}

// One timed round in `mode` (0 off, 1 squash): its seconds, whether it
// drew every command, and its picture.
double timed_round(int mode, bool *all_drawn, uint64_t *drawn)
{
    reset_gpu();
    ws_state_reset();
    gpu_ws_set_full_2d(1);
    gpu_ws_configure(mode ? 16 : 4, mode ? 9 : 3, 0, 0, mode);
    const uint64_t before = draws();
    const auto start = std::chrono::steady_clock::now();
    round();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    *all_drawn = draws() - before == static_cast<uint64_t>(bench::expected(kCommandsPerRound));
    *drawn = picture();
    return took.count();
}

// Timed: the squash-mode rounds; the ratio to the rounds with the layer
// off is the counter the goal reads.
void Gp0WidescreenDecode(benchmark::State &state)
{
    double off_total = 0, squash_total = 0;
    for (auto _ : state) {
        bool off_drawn = false, squash_drawn = false;
        uint64_t off_picture = 0, squash_picture = 0;
        off_total += timed_round(0, &off_drawn, &off_picture);
        const double squash = timed_round(1, &squash_drawn, &squash_picture);
        squash_total += squash;
        if (!off_drawn || !squash_drawn) {
            state.SkipWithError("a round did not draw every command");
            break;
        }
        if (bench::expected(off_picture) != squash_picture) {
            state.SkipWithError("squash mode without tags drew another picture than the layer off");
            break;
        }
        state.SetIterationTime(squash);
    }
    ws_state_reset();
    reset_gpu();
    state.SetItemsProcessed(state.iterations() * kCommandsPerRound);
    state.counters["squash/off"] = off_total > 0 ? squash_total / off_total : 0;
    state.SetLabel("goal: squash/off at most 1.1");
}

} // namespace

BENCHMARK(Gp0WidescreenDecode)->UseManualTime()->Iterations(bench::sized(200, 1));
