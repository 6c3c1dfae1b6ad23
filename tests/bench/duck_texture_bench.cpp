// The second texture-pack format. Opening a pack of 50,000 replacements in
// nested folders against listing the same folders, in the same iteration:
// the parsing, sorting and indexing must cost little beside the directory
// walk both do (goal: open/list under 3). And the rectangle hash of a
// 256 x 256 VRAM area, streamed row by row, against XXH3 over the same
// bytes copied out in one piece (goal: rect/flat under 1.5). Each iteration
// checks that the pack has every replacement the listing found, and that
// both hashes agree.
#include "bench_runner.h"

#include "content/duck_texture_pack.h"

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <xxhash.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <random>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFolders = 50;

// count replacements, C16 uploads and P8 pages by turns, in kFolders
// folders two levels below the replacements folder; "" when it cannot.
std::string make_pack(int count)
{
    std::string dir = (fs::temp_directory_path() / "velmorant-duck-bench-XXXXXX").string();
    if (!::mkdtemp(dir.data()))
        return "";
    for (int f = 0; f < kFolders; ++f)
        fs::create_directories(fs::path(dir) / "replacements" / ("set" + std::to_string(f % 5)) /
                               ("group" + std::to_string(f)));
    for (int i = 0; i < count; ++i) {
        char name[128];
        if (i % 2)
            std::snprintf(name, sizeof name, "texupload-C16-%016" PRIX64 "-32x32-0-0-32x32.png",
                          uint64_t(i) * 0x9E3779B97F4A7C15u);
        else
            std::snprintf(name, sizeof name, "texpage-P8-%016" PRIX64 "-%016" PRIX64 "-128x256-%d-%d-32x32-P0-255.png",
                          uint64_t(i) * 0xC2B2AE3D27D4EB4Fu, uint64_t(i % 16), 32 * (i % 8), 32 * (i / 8 % 8));
        const int f = i % kFolders;
        const fs::path path =
            fs::path(dir) / "replacements" / ("set" + std::to_string(f % 5)) / ("group" + std::to_string(f)) / name;
        if (std::FILE *file = std::fopen(path.c_str(), "wb"))
            std::fclose(file);
        else
            return "";
    }
    return dir;
}

// The regular files below the folder, as a plain listing finds them.
size_t list_files(const fs::path &folder)
{
    size_t files = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        files += it->is_regular_file(ec);
    return files;
}

void DuckTexturePackOpenAgainstListing(benchmark::State &state)
{
    const int count = static_cast<int>(bench::sized(50000, 500));
    const std::string dir = make_pack(count);
    if (dir.empty()) {
        state.SkipWithError("the generated pack could not be written");
        return;
    }
    bench::RatioSamples ratios;
    for (auto _ : state) {
        const auto start = Clock::now();
        const size_t listed = list_files(fs::path(dir) / "replacements");
        const auto middle = Clock::now();
        DuckTexturePack *pack = nullptr;
        char error[256];
        const int opened = duck_texture_pack_create(dir.c_str(), &pack, error, sizeof error);
        const auto end = Clock::now();
        DuckTexturePackInfo info{};
        duck_texture_pack_get_info(pack, &info);
        duck_texture_pack_destroy(pack);
        if (listed != size_t(count) || !bench::succeeded(opened == 1) ||
            info.replacements != bench::expected(uint64_t(listed)) || info.ignored != 0) {
            state.SkipWithError("the pack does not hold every replacement the listing found");
            break;
        }
        const std::chrono::duration<double> list = middle - start, open = end - middle;
        ratios.add(open.count(), list.count());
        state.SetIterationTime(open.count());
    }
    state.SetItemsProcessed(state.iterations() * count);
    ratios.report(state, "open/list");
    state.SetLabel("goal: open/list under 3");
    std::error_code ec;
    fs::remove_all(dir, ec);
}

void DuckTextureRectHashAgainstFlatHash(benchmark::State &state)
{
    constexpr unsigned kX = 128, kY = 64, kSide = 256;
    constexpr int kRuns = 50; // of each, per iteration, so that a sample is long enough to time
    std::vector<uint16_t> vram(1024 * 512);
    std::mt19937 rng(99);
    for (uint16_t &w : vram)
        w = static_cast<uint16_t>(rng());
    std::vector<uint8_t> flat;
    for (unsigned row = kY; row < kY + kSide; ++row)
        for (unsigned col = kX; col < kX + kSide; ++col) {
            flat.push_back(static_cast<uint8_t>(vram[row * 1024 + col]));
            flat.push_back(static_cast<uint8_t>(vram[row * 1024 + col] >> 8));
        }
    bench::RatioSamples ratios;
    for (auto _ : state) {
        uint64_t rect = 0, whole = 0;
        const auto start = Clock::now();
        for (int i = 0; i < kRuns; ++i) {
            rect = duck_texture_hash_rect(vram.data(), vram.size(), kX, kY, kSide, kSide);
            benchmark::DoNotOptimize(rect);
        }
        const auto middle = Clock::now();
        for (int i = 0; i < kRuns; ++i) {
            whole = XXH3_64bits(flat.data(), flat.size());
            benchmark::DoNotOptimize(whole);
        }
        const auto end = Clock::now();
        if (rect != bench::expected(whole)) {
            state.SkipWithError("the rectangle hash differs from the hash of its bytes");
            break;
        }
        const std::chrono::duration<double> streamed = middle - start, one_piece = end - middle;
        ratios.add(streamed.count(), one_piece.count());
        state.SetIterationTime(streamed.count() / kRuns);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(flat.size()));
    ratios.report(state, "rect/flat");
    state.SetLabel("goal: rect/flat under 1.5");
}

} // namespace

BENCHMARK(DuckTexturePackOpenAgainstListing)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench::sized(10, 1));
BENCHMARK(DuckTextureRectHashAgainstFlatHash)->UseManualTime()->Iterations(bench::sized(400, 1));
