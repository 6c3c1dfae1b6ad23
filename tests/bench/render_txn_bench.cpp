// Render-pass transactions on a booted bus with a renderer that accepts
// every pass. A whole transaction whose guest call only stores into RAM is
// timed against copying RAM, scratchpad and the instruction-cache table out
// and back with memcpy in the same iteration; both must leave RAM as it
// was. The short checkpoint of a pair's second eye is timed against the
// full checkpoint it follows; both must restore the state the full one
// saved. Speed goals (transaction at most 1.5 times the copies, short
// checkpoint at most 0.25 times the full one) are counters.
#include "bench_runner.h"

#include "psx_cpu.h"
#include "core/bus/psx_memory.h"
#include "core/time/icache.h"
#include "mods/render_pass.h"
#include "mods/render_pass_internal.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kScratchpadBytes = 1024;
constexpr uint32_t kMarkWord = 0x80020000;

double since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

PsxRenderPassHost accepting_host()
{
    PsxRenderPassHost h{};
    h.pass_unavailable = [] { return 0; };
    h.pass_begin = [](int, int, int, int, int, int, int) { return 1; };
    h.pass_end = [](uint32_t, int) {};
    return h;
}

struct Console {
    bench::ScratchFolder folder{"render_txn_bench"};
    CPUState cpu{};
    bool ok = false;

    Console()
    {
        const std::filesystem::path bios = folder.path() / "bios.bin";
        const bool written = bench::write_file(bios, std::string(512 * 1024, '\0'));
        memory_init(bios.c_str());
        psx_cpu_init_state(&cpu);
        cpu.cop0[PSX_COP0_SR] = 0;
        memory_set_sr_ptr(&cpu.cop0[PSX_COP0_SR]);
        const PsxRenderPassHost h = accepting_host();
        psx_render_pass_host_install(&h);
        render_pass_reset_session();
        cpu.write32(kMarkWord, 0x12345678);
        ok = written && memory_get_ram_ptr() && memory_get_ram_bytes() >= 2u << 20;
    }
    ~Console()
    {
        memory_set_sr_ptr(nullptr);
        psx_render_pass_host_install(nullptr);
        render_pass_reset_session();
    }
};

int stores_once(CPUState *cpu, void *, uint32_t)
{
    cpu->write32(kMarkWord, 0x87654321);
    return 1;
}

// RAM, scratchpad and the cache table copied out and back.
double copy_round(std::vector<uint8_t> &ram, std::vector<uint8_t> &pad, std::vector<uint32_t> &icache)
{
    const auto start = std::chrono::steady_clock::now();
    std::memcpy(ram.data(), memory_get_ram_ptr(), ram.size());
    std::memcpy(pad.data(), memory_get_scratchpad_ptr(), pad.size());
    std::memcpy(icache.data(), g_psx_icache_tv, sizeof(g_psx_icache_tv));
    benchmark::ClobberMemory();
    std::memcpy(memory_get_ram_ptr(), ram.data(), ram.size());
    std::memcpy(memory_get_scratchpad_ptr(), pad.data(), pad.size());
    std::memcpy(g_psx_icache_tv, icache.data(), sizeof(g_psx_icache_tv));
    return since(start);
}

void RenderPassTransaction(benchmark::State &state)
{
    Console console;
    std::vector<uint8_t> ram(memory_get_ram_bytes()), pad(kScratchpadBytes);
    std::vector<uint32_t> icache(PSX_ICACHE_WORDS);
    const PSXModRenderRect rect{16, 32768, 0, 0, 320, 240};
    bench::RatioSamples ratios;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        const int committed = psx_mod_render_pass(&console.cpu, &rect, stores_once, nullptr);
        const double txn = since(start);
        const bool restored = console.cpu.read32(kMarkWord) == 0x12345678u;
        const double copied = copy_round(ram, pad, icache);
        if (!bench::succeeded(console.ok && committed == 1 && restored)) {
            state.SkipWithError("the transaction did not commit and give back RAM");
            break;
        }
        if (console.cpu.read32(kMarkWord) != 0x12345678u) {
            state.SkipWithError("the copies did not give back RAM");
            break;
        }
        ratios.add(txn, copied);
        state.SetIterationTime(txn);
    }
    ratios.report(state, "transaction/memcpy");
    state.SetLabel("goal: transaction/memcpy at most 1.5");
}

void RenderPassShortCheckpoint(benchmark::State &state)
{
    Console console;
    bench::RatioSamples ratios;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        bool ok = render_pass_checkpoint_save(&console.cpu, false);
        const double full = since(start);
        console.cpu.write32(kMarkWord, 1);
        render_pass_checkpoint_restore(&console.cpu);
        const bool full_restored = console.cpu.read32(kMarkWord) == 0x12345678u;
        start = std::chrono::steady_clock::now();
        ok = render_pass_checkpoint_save(&console.cpu, true) && ok;
        const double brief = since(start);
        console.cpu.write32(kMarkWord, 2);
        render_pass_checkpoint_restore(&console.cpu);
        const bool short_restored = console.cpu.read32(kMarkWord) == 0x12345678u;
        if (!bench::succeeded(console.ok && ok && full_restored && short_restored)) {
            state.SkipWithError("a checkpoint did not restore the saved state");
            break;
        }
        ratios.add(brief, full);
        state.SetIterationTime(brief);
    }
    ratios.report(state, "short/full");
    state.SetLabel("goal: short/full at most 0.25");
}

} // namespace

BENCHMARK(RenderPassTransaction)->UseManualTime()->Iterations(bench::sized(200, 1));
BENCHMARK(RenderPassShortCheckpoint)->UseManualTime()->Iterations(bench::sized(200, 1));
