// The second texture-pack format. Opening a pack of 50,000 replacements in
// nested folders against listing the same folders, in the same iteration:
// the parsing, sorting and indexing must cost little beside the directory
// walk both do (goal: open/list under 3). And the rectangle hash of a
// 256 x 256 VRAM area, streamed row by row, against XXH3 over the same
// bytes copied out in one piece (goal: rect/flat under 1.5). Each iteration
// checks that the pack has every replacement the listing found, and that
// both hashes agree.
//
// Matching a frame of 2,000 textured draws with 500 tracked uploads and
// 1,000 page groups: the first pass (page rectangles hashed) and the second
// (answers cached) against hashing the draws' rectangles once in the same
// iteration (goals: first/hash under 3, second/hash under 0.5); it checks
// that every draw gets the replacements of the uploads it samples. A pack
// keeps at most 256 answers, so the frame's 2,000 draws ask 250 distinct
// queries, each over two uploads, as a frame that a cache can hold: the
// second pass answers every draw from it, and the first computes each
// query once. Where no answer can be cached, a frame of 500 distinct
// queries, each over one upload, asked four times round, is computed at
// every draw; its pass is held to the first pass's goal (uncached/hash
// under 3). And an invalidation of an area nothing tracks against an empty
// one (goal: untracked/empty under 2), checking that the revision stays.
#include "bench_runner.h"

#include "content/duck_texture_pack.h"

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <xxhash.h>

#include <algorithm>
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

constexpr int kUploads = 500, kPageGroups = 1000, kDraws = 2000, kTile = 32;

// The pack of the matching benchmark: a C16 replacement for each tracked
// upload and kPageGroups page geometries whose hashes never match.
std::string make_match_pack(const std::vector<uint16_t> &vram)
{
    std::string dir = (fs::temp_directory_path() / "velmorant-duck-match-XXXXXX").string();
    if (!::mkdtemp(dir.data()))
        return "";
    const fs::path folder = fs::path(dir) / "replacements";
    fs::create_directories(folder);
    auto touch = [&](const char *name) {
        std::FILE *file = std::fopen((folder / name).c_str(), "wb");
        if (file)
            std::fclose(file);
        return file != nullptr;
    };
    for (int i = 0; i < kUploads; ++i) {
        char name[128];
        const uint64_t hash = duck_texture_hash_rect(vram.data(), vram.size(), uint16_t(i % 32 * kTile),
                                                     uint16_t(i / 32 * kTile), kTile, kTile);
        std::snprintf(name, sizeof name, "texupload-C16-%016" PRIX64 "-32x32-0-0-32x32.png", hash);
        if (!touch(name))
            return "";
    }
    for (int g = 0; g < kPageGroups; ++g) {
        char name[128];
        const int side = 1 + g / 256; // 1 to 4 texels on a 16-texel grid
        std::snprintf(name, sizeof name, "texpage-C16-%016" PRIX64 "-256x256-%d-%d-%dx%d.png",
                      uint64_t(g + 1) * 0x9E3779B97F4A7C15u, g % 16 * 16, g / 16 % 16 * 16, side, side);
        if (!touch(name))
            return "";
    }
    return dir;
}

// A frame's draws: draw d asks query d % queries, which samples the 32 x 32
// texels of each of `across` uploads side by side, in their page.
struct Frame {
    int queries, across;
};
constexpr Frame kCachedFrame{250, 2}, kUncachedFrame{500, 1};

HdTextureDrawQuery frame_draw(const std::vector<uint16_t> &vram, const Frame &frame, int d)
{
    const int i = d % frame.queries * frame.across, x = i % 32 * kTile, y = i / 32 * kTile;
    const int page_x = std::min(x / 64 * 64, 768), u = x - page_x;
    return {uint16_t(page_x), uint16_t(y / 256 * 256), 2, uint8_t(u), uint8_t(u + kTile * frame.across - 1),
            uint8_t(y % 256), uint8_t(y % 256 + kTile - 1), 0, 480, vram.data(), vram.size()};
}

// Matches the frame; the number of draws that got exactly the replacements
// of the uploads they sample.
int match_frame(DuckTexturePack *pack, const std::vector<uint16_t> &vram, const Frame &frame)
{
    int matched = 0;
    for (int d = 0; d < kDraws; ++d) {
        const HdTextureDrawQuery q = frame_draw(vram, frame, d);
        DuckTextureMatch parts[64];
        uint64_t count = 0;
        bool whole = duck_texture_pack_match_parts(pack, &q, 0, parts, 64, &count) == 1 && count == uint64_t(frame.across);
        for (uint64_t p = 0; whole && p < count; ++p)
            whole = parts[p].clip_w == kTile && parts[p].clip_h == kTile;
        matched += whole;
    }
    return matched;
}

uint64_t hash_draw_rects(const std::vector<uint16_t> &vram, const Frame &frame)
{
    uint64_t sum = 0;
    for (int d = 0; d < kDraws; ++d) {
        const HdTextureDrawQuery q = frame_draw(vram, frame, d);
        sum += duck_texture_hash_rect(vram.data(), vram.size(), uint16_t(q.page_x + q.u_min), uint16_t(q.page_y + q.v_min),
                                      uint16_t(kTile * frame.across), kTile);
    }
    return sum;
}

// The VRAM and the pack of the matching benchmarks; false when the pack
// cannot be written.
struct MatchSetup {
    std::vector<uint16_t> vram = std::vector<uint16_t>(1024 * 512);
    std::string dir;

    bool make()
    {
        std::mt19937 rng(7);
        for (uint16_t &w : vram)
            w = static_cast<uint16_t>(rng());
        dir = make_match_pack(vram);
        return !dir.empty();
    }
    ~MatchSetup()
    {
        std::error_code ec;
        if (!dir.empty())
            fs::remove_all(dir, ec);
    }
};

// A pack opened on the setup's folder with the 500 uploads tracked; null
// (the benchmark stopped with an error) when it fails.
DuckTexturePack *tracked_pack(benchmark::State &state, const MatchSetup &setup)
{
    DuckTexturePack *pack = nullptr;
    char error[256];
    if (duck_texture_pack_create(setup.dir.c_str(), &pack, error, sizeof error) != 1) {
        state.SkipWithError(error);
        return nullptr;
    }
    int tracked = 0;
    for (int i = 0; i < kUploads; ++i)
        tracked += duck_texture_pack_track_upload(pack, i % 32 * kTile, i / 32 * kTile, kTile, kTile,
                                                  setup.vram.data(), setup.vram.size());
    if (tracked != bench::expected(kUploads)) {
        duck_texture_pack_destroy(pack);
        state.SkipWithError("an upload was not tracked");
        return nullptr;
    }
    return pack;
}

void DuckTextureMatchFrameAgainstHashing(benchmark::State &state)
{
    MatchSetup setup;
    if (!setup.make()) {
        state.SkipWithError("the generated pack could not be written");
        return;
    }
    const std::vector<uint16_t> &vram = setup.vram;
    bench::RatioSamples first_ratios, second_ratios;
    for (auto _ : state) {
        DuckTexturePack *pack = tracked_pack(state, setup);
        if (!pack)
            break;
        const auto start = Clock::now();
        const uint64_t hashed = hash_draw_rects(vram, kCachedFrame);
        const auto hashed_at = Clock::now();
        const int first = match_frame(pack, vram, kCachedFrame);
        const auto first_at = Clock::now();
        const int second = match_frame(pack, vram, kCachedFrame);
        const auto end = Clock::now();
        duck_texture_pack_destroy(pack);
        benchmark::DoNotOptimize(hashed);
        if (first != bench::expected(kDraws) || second != kDraws) {
            state.SkipWithError("a draw did not get the replacements of the uploads it samples");
            break;
        }
        const std::chrono::duration<double> hash = hashed_at - start, one = first_at - hashed_at, two = end - first_at;
        first_ratios.add(one.count(), hash.count());
        second_ratios.add(two.count(), hash.count());
        state.SetIterationTime(one.count());
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
    first_ratios.report(state, "first/hash");
    second_ratios.report(state, "second/hash");
    state.SetLabel("goals: first/hash under 3, second/hash under 0.5");
}

void DuckTextureMatchUncachedFrameAgainstHashing(benchmark::State &state)
{
    MatchSetup setup;
    if (!setup.make()) {
        state.SkipWithError("the generated pack could not be written");
        return;
    }
    const std::vector<uint16_t> &vram = setup.vram;
    bench::RatioSamples ratios;
    for (auto _ : state) {
        DuckTexturePack *pack = tracked_pack(state, setup);
        if (!pack)
            break;
        const auto start = Clock::now();
        const uint64_t hashed = hash_draw_rects(vram, kUncachedFrame);
        const auto hashed_at = Clock::now();
        const int matched = match_frame(pack, vram, kUncachedFrame);
        const auto end = Clock::now();
        duck_texture_pack_destroy(pack);
        benchmark::DoNotOptimize(hashed);
        if (matched != bench::expected(kDraws)) {
            state.SkipWithError("a draw did not get the replacement of the upload it samples");
            break;
        }
        const std::chrono::duration<double> hash = hashed_at - start, uncached = end - hashed_at;
        ratios.add(uncached.count(), hash.count());
        state.SetIterationTime(uncached.count());
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
    ratios.report(state, "uncached/hash");
    state.SetLabel("goal: uncached/hash under 3");
}

void DuckTextureInvalidateUntrackedAgainstEmpty(benchmark::State &state)
{
    constexpr int kCalls = 20000;
    std::vector<uint16_t> vram(1024 * 512);
    DuckTexturePack *pack = nullptr;
    if (duck_texture_pack_create("/nonexistent-velmorant-pack", &pack, nullptr, 0) != 1) {
        state.SkipWithError("the empty pack could not be opened");
        return;
    }
    for (int i = 0; i < 4; ++i)
        duck_texture_pack_track_upload(pack, i * 16, 0, 16, 16, vram.data(), vram.size());
    const uint64_t revision = duck_texture_pack_revision(pack);
    bench::RatioSamples ratios;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (int i = 0; i < kCalls; ++i)
            duck_texture_pack_invalidate(pack, uint32_t(i % 1000), 300, 8, 0);
        const auto middle = Clock::now();
        for (int i = 0; i < kCalls; ++i)
            duck_texture_pack_invalidate(pack, uint32_t(i % 1000), 300, 8, 8);
        const auto end = Clock::now();
        if (duck_texture_pack_revision(pack) != bench::expected(revision)) {
            state.SkipWithError("an untracked write changed the revision");
            break;
        }
        const std::chrono::duration<double> empty = middle - start, untracked = end - middle;
        ratios.add(untracked.count(), empty.count());
        state.SetIterationTime(untracked.count() / kCalls);
    }
    duck_texture_pack_destroy(pack);
    ratios.report(state, "untracked/empty");
    state.SetLabel("goal: untracked/empty under 2");
}

} // namespace

BENCHMARK(DuckTextureMatchFrameAgainstHashing)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench::sized(10, 1));
BENCHMARK(DuckTextureMatchUncachedFrameAgainstHashing)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench::sized(10, 1));
BENCHMARK(DuckTextureInvalidateUntrackedAgainstEmpty)->UseManualTime()->Iterations(bench::sized(50, 1));
BENCHMARK(DuckTexturePackOpenAgainstListing)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench::sized(10, 1));
BENCHMARK(DuckTextureRectHashAgainstFlatHash)->UseManualTime()->Iterations(bench::sized(400, 1));
