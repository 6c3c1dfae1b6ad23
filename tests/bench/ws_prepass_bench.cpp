// A frame's linked list through the GPU walker in 16:9 squash mode, with
// automatic UI placement on against off: 3,000 packets, 2,880 world
// triangles and lines over 15 ordering-table depths and 120 HUD sprites at
// the front (the lines keep the candidates within the pre-pass's 2,048).
// With the switch on the pre-pass walks the list first, the walker's
// reports check every node and the decode moves every HUD sprite. Each run
// must draw every packet, and the run with the switch on must keep its 120
// items to the end and move each HUD sprite once; otherwise the benchmark
// stops with an error. The speed goal (on within 1.6 times off) is a
// counter.
#include "bench_runner.h"

#include "core/bus/psx_memory.h"
#include "core/bus/psx_mod_memory.h"
#include "devices/dma/dma_gpu_ll.h"
#include "gpu/gp0_hooks.h"
#include "gpu/gpu_ports.h"
#include "gpu/widescreen/widescreen.h"
#include "gpu/widescreen/ws_internal.h"
#include "gpu/ws_config.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

namespace {

constexpr int kDepths = 16;
constexpr int kHud = 120;
constexpr int kPackets = 3000;
constexpr int kWorld = kPackets - kHud;
constexpr uint32_t kList = 0x00040000u;
constexpr uint32_t kEnd = 0x00FFFFFFu;

uint32_t vtx(int x, int y)
{
    return static_cast<uint32_t>(y) << 16 | (static_cast<uint32_t>(x) & 0xFFFFu);
}

// The list: per depth an empty slot and its packets, one command a node;
// world triangles and lines on the first 15 depths, HUD sprites on the
// last.
std::vector<uint32_t> frame_words()
{
    std::vector<std::vector<uint32_t>> nodes;
    for (int d = 0; d < kDepths; ++d) {
        nodes.push_back({});
        const bool hud = d == kDepths - 1;
        for (int i = 0; i < (hud ? kHud : kWorld / (kDepths - 1)); ++i) {
            const int x = (i * 37 + d * 11) % 300, y = (i * 53 + d * 7) % 220;
            if (hud)
                nodes.push_back({0x74808080u, vtx(i % 2 ? 300 - (i % 10) * 8 : (i % 10) * 8, (i / 10) * 12), 0});
            else if (i % 3 == 2)
                nodes.push_back({0x40000000u | (0x30201u * i & 0xFFFFFFu), vtx(x, y), vtx(x + 12, y + 12)});
            else
                nodes.push_back({0x20000000u | (0x10203u * i & 0xFFFFFFu), vtx(x, y), vtx(x + 12, y), vtx(x, y + 12)});
        }
    }
    std::vector<uint32_t> words;
    for (size_t n = 0; n < nodes.size(); ++n) {
        const uint32_t next = kList + 4u * static_cast<uint32_t>(words.size() + 1 + nodes[n].size());
        words.push_back(static_cast<uint32_t>(nodes[n].size()) << 24 | (n + 1 < nodes.size() ? next : kEnd));
        words.insert(words.end(), nodes[n].begin(), nodes[n].end());
    }
    return words;
}

uint32_t ll_resolve(uint64_t, uint32_t a)
{
    return psx_mod_gpu_dma_resolve_address(a);
}
uint32_t ll_read(uint64_t, uint32_t a)
{
    return psx_read_word(a);
}
void ll_header(uint64_t, uint32_t node, uint32_t header)
{
    gpu_ws_validate_linked_list_header(node, header);
}
int ll_node(uint64_t, uint32_t node, uint32_t count)
{
    gpu_ws_validate_linked_list_node(node, count);
    gpu_set_gp0_linked_list_node(node, count);
    return 1;
}
void ll_emit(uint64_t, uint32_t a, uint32_t w)
{
    gpu_set_gp0_source(a);
    gpu_write_gp0(w);
}
void ll_done(uint64_t, int) {}

const GpuLlDmaOps kOps = {ll_resolve, ll_read, ll_header, ll_node, ll_emit, ll_done};

uint64_t draws()
{
    uint64_t draw = 0;
    gpu_get_gp0_stats(nullptr, nullptr, &draw, nullptr, nullptr);
    return draw;
}

struct Run {
    double seconds;
    uint64_t drawn, transforms;
    uint32_t items;
};

// One frame with the switch in `auto_ui`, from the layer's and the GPU's
// reset state.
Run timed_frame(int auto_ui)
{
    gpu_init();
    gpu_write_gp1(0x08000001u);
    gpu_write_gp0(0xE3000000u);
    gpu_write_gp0(0xE4000000u | 239u << 10 | 319u);
    ws_state_reset();
    gp0_ws_hooks_install(gpu_ws_gp0_hooks());
    gpu_ws_set_full_2d(1);
    gpu_ws_configure(16, 9, 0, 0, 1);
    gpu_ws_set_auto_ui_squash(auto_ui);
    const uint64_t before = draws();
    const auto start = std::chrono::steady_clock::now();
    GpuLlDmaState w;
    gpu_ws_begin_linked_list();
    gpu_ws_prepass_linked_list(kList);
    dma_gpu_ll_start(&w, kList, 0x40000);
    while (w.active)
        dma_gpu_ll_advance(&w, 0xFFFFFFFFu, &kOps, 0);
    gpu_ws_end_linked_list();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return Run{took.count(), draws() - before, g_ws.auto_ui_transforms, g_ws.ui_prepass_count};
}

void WsLinkedListAutoUi(benchmark::State &state)
{
    const std::vector<uint32_t> words = frame_words();
    std::memcpy(memory_get_ram_ptr() + kList, words.data(), 4 * words.size());
    bench::RatioSamples ratios;
    for (auto _ : state) {
        const Run off = timed_frame(0), on = timed_frame(1);
        const uint64_t all = bench::expected(static_cast<uint64_t>(kPackets));
        if (off.drawn != all || on.drawn != all) {
            state.SkipWithError("a frame did not draw every packet");
            break;
        }
        if (on.items != kHud || on.transforms != static_cast<uint64_t>(kHud) || off.transforms != 0) {
            state.SkipWithError("the pre-pass did not keep and move the frame's HUD");
            break;
        }
        ratios.add(on.seconds, off.seconds);
        state.SetIterationTime(on.seconds);
    }
    gp0_ws_hooks_install(nullptr);
    ws_state_reset();
    gpu_init();
    state.SetItemsProcessed(state.iterations() * kPackets);
    ratios.report(state, "auto_ui/off");
    state.SetLabel("goal: auto_ui/off at most 1.6");
}

} // namespace

BENCHMARK(WsLinkedListAutoUi)->UseManualTime()->Iterations(bench::sized(100, 1));
