// Reading and hashing a game.toml with many widescreen sites: the loader
// sets no limit on its lists, so the sites read per second
// (items_per_second) must stay about flat from 1,000 to 100,000 sites.
// Every iteration checks that each site was read. (The library's own
// complexity fit is not used: in this version it crashes when the last
// size stops with an error.)
#include "bench_runner.h"
#include "config/codegen_hash.h"
#include "config/game_config.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// A game.toml with n sites, a quarter in each of a plain cull list (one
// value a line, as a title writes a long list: the TOML library scans the
// whole line of every value it reads, so a list of 100,000 values on one
// line takes it quadratic time), the keep table, the scale table and the
// signed-bound table.
std::string many_sites(int n)
{
    const int quarter = n / 4;
    const auto address = [](int i) { return 0x80100000u + 4u * static_cast<uint32_t>(i); };
    std::string text = "[game]\nname = \"b\"\nexe = \"e\"\nload_address = \"0x80010000\"\ntext_size = \"0x1000\"\n"
                       "[vidazeiler]\nseeds = \"s\"\n[widescreen]\n";
    for (int i = 0; i < quarter; ++i)
        text += fmt::format("[[widescreen.signed_x_bound]]\naddress = \"0x{:08X}\"\nexpected = \"0x2401FEC0\"\n",
                            address(i));
    text += "[widescreen.cull]\nbias_sites = [";
    for (int i = 0; i < quarter; ++i)
        text += fmt::format("{}\n\"0x{:08X}\"", i ? "," : "", address(i));
    text += "]\n";
    for (int i = 0; i < quarter; ++i)
        text += fmt::format("[[widescreen.cull.keep]]\naddress = \"0x{:08X}\"\nexpected = \"0x28410140\"\nresult = 1\n"
                            "[[widescreen.cull.scale]]\naddress = \"0x{:08X}\"\nexpected = \"0x0043082A\"\n"
                            "operand = \"rs\"\nhalf_extent = 16\n",
                            address(i), address(i));
    return text;
}

void BM_LoadAndHashWidescreenSites(benchmark::State &state)
{
    const int n = static_cast<int>(state.range(0));
    std::string dir = (fs::temp_directory_path() / "velmorant-config-bench-XXXXXX").string();
    if (!::mkdtemp(dir.data())) {
        state.SkipWithError("no scratch folder");
        return;
    }
    const fs::path file = fs::path(dir) / "game.toml";
    std::ofstream(file) << many_sites(n);
    for (auto _ : state) {
        const VelmorantV4::GameConfig c = VelmorantV4::load_game_config(file);
        benchmark::DoNotOptimize(VelmorantV4::overlay_codegen_config_hash(c));
        const size_t sites = bench::expected(static_cast<size_t>(n / 4));
        if (c.signed_x_bound_sites.size() != sites || c.bias_sites.size() != sites ||
            c.cull_keep_sites.size() != sites || c.cull_scale_sites.size() != sites) {
            state.SkipWithError("a site was not read");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * n);
    std::error_code ec;
    fs::remove_all(dir, ec);
}
BENCHMARK(BM_LoadAndHashWidescreenSites)
    ->RangeMultiplier(10)
    ->Range(1000, bench::sized(100000, 1000))
    ->Unit(benchmark::kMillisecond);

} // namespace
