// The numeric-PNG pack's two costs per frame, each against the work it
// stands beside:
//   - matching 1,000 textured draws in a pack of 10,000 keys over 2,000
//     tracked 16 x 16 uploads, against one CRC-32 of each draw's sampled
//     words (goal: under 3 times);
//   - tracking 10,000 uploads into a texture area, each followed by a write
//     into VRAM, against copying their words out of VRAM (goal: under 5
//     times).
// Each iteration checks that every draw over a named upload matched it at
// its first word and no other did, that the CRC-32s are the uploads'
// hashes, and that the tracking ends with the uploads the sequence leaves.
#include "bench_runner.h"

#include "content/hd_texture_pack.h"
#include "devices/checksum/psx_checksum.h"

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kW = 1024, kH = 512;

// A pack folder of empty files named by the keys; removed with the object.
class PackFolder {
public:
    explicit PackFolder(const std::vector<uint64_t> &keys)
    {
        std::string dir = (fs::temp_directory_path() / "velmorant-hd-texture-bench-XXXXXX").string();
        if (!::mkdtemp(dir.data()))
            return;
        path_ = dir;
        for (const uint64_t key : keys) {
            char name[40];
            std::snprintf(name, sizeof name, "%08x-%08x.png", uint32_t(key >> 32), uint32_t(key));
            std::ofstream(path_ / name).put('\0');
        }
        hd_texture_pack_create(path_.c_str(), &pack_, nullptr, 0);
    }
    ~PackFolder()
    {
        hd_texture_pack_destroy(pack_);
        if (!path_.empty())
            fs::remove_all(path_);
    }
    HdTexturePack *pack() const { return pack_; }

private:
    fs::path path_;
    HdTexturePack *pack_ = nullptr;
};

std::vector<uint16_t> random_vram(uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<uint16_t> vram(size_t(kW) * kH);
    for (uint16_t &word : vram)
        word = uint16_t(random());
    return vram;
}

// The words of a rectangle of VRAM, row by row.
void copy_words(const std::vector<uint16_t> &vram, uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint16_t *out)
{
    for (uint32_t row = 0; row < h; ++row)
        std::memcpy(out + size_t(row) * w, &vram[size_t(y + row) * kW + x], w * sizeof(uint16_t));
}

uint32_t rect_crc(const std::vector<uint16_t> &vram, uint32_t x, uint32_t y, uint32_t w, uint32_t h)
{
    uint32_t reg = 0xFFFFFFFFu;
    for (uint32_t row = 0; row < h; ++row)
        reg = crc32_update(reg, &vram[size_t(y + row) * kW + x], w * 2u);
    return ~reg;
}

constexpr uint32_t kTile = 16, kTiles = 2000, kTilesPerRow = kW / kTile, kDraws = 1000;

void HdTextureMatchAgainstCrc(benchmark::State &state)
{
    const std::vector<uint16_t> vram = random_vram(1);
    // The tiles' hashes, every other one named by the pack, and 9,000 keys besides.
    std::vector<uint32_t> hashes(kTiles);
    std::vector<uint16_t> words(kTile * kTile);
    std::vector<uint64_t> keys;
    for (uint32_t i = 0; i < kTiles; ++i) {
        copy_words(vram, i % kTilesPerRow * kTile, i / kTilesPerRow * kTile, kTile, kTile, words.data());
        hashes[i] = hd_texture_crc32_words_le(words.data(), words.size());
        if (i % 2 == 0)
            keys.push_back(uint64_t(hashes[i]) << 32);
    }
    std::mt19937_64 random(2);
    while (keys.size() < 10000)
        keys.push_back(random() | 1); // odd palette halves: never a direct-colour key
    const PackFolder folder(keys);
    HdTexturePack *pack = folder.pack();
    if (!pack) {
        state.SkipWithError("the pack did not open");
        return;
    }
    for (uint32_t i = 0; i < kTiles; ++i) {
        const uint32_t x = i % kTilesPerRow * kTile, y = i / kTilesPerRow * kTile;
        copy_words(vram, x, y, kTile, kTile, words.data());
        hd_texture_pack_track_upload(pack, int32_t(x), int32_t(y), kTile, kTile, words.data(), words.size(), nullptr);
    }
    std::vector<uint32_t> drawn(kDraws);
    for (uint32_t &tile : drawn)
        tile = uint32_t(random() % kTiles);

    bench::RatioSamples ratios;
    for (auto _ : state) {
        uint32_t matched = 0, wrong = 0, crcs_right = 0;
        const auto start = Clock::now();
        for (const uint32_t tile : drawn) {
            const uint32_t x = tile % kTilesPerRow * kTile, y = tile / kTilesPerRow * kTile;
            const uint32_t texpage = 2u << 7 | (y >= 256 ? 16u : 0u) | x / 64;
            HdTextureMatch m;
            const int result = hd_texture_pack_match_draw(pack, texpage, 0, 0, x % 64, x % 64 + kTile - 1, y % 256,
                                                          y % 256 + kTile - 1, vram.data(), vram.size(), &m);
            const bool named = tile % 2 == 0;
            matched += result == 1;
            wrong += result != (named ? 1 : 0) || (named && (m.texture_hash != hashes[tile] || m.src_x || m.src_y));
        }
        const auto middle = Clock::now();
        for (const uint32_t tile : drawn)
            crcs_right += rect_crc(vram, tile % kTilesPerRow * kTile, tile / kTilesPerRow * kTile, kTile, kTile) ==
                          hashes[tile];
        const auto end = Clock::now();
        uint32_t named_draws = 0;
        for (const uint32_t tile : drawn)
            named_draws += tile % 2 == 0;
        if (wrong || matched != bench::expected(named_draws) || crcs_right != kDraws) {
            state.SkipWithError("a draw did not match its named upload at its first word, or the CRCs differ");
            break;
        }
        const std::chrono::duration<double> match = middle - start, crc = end - middle;
        ratios.add(match.count(), crc.count());
        state.SetIterationTime(match.count());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kDraws));
    ratios.report(state, "match/crc");
    state.SetLabel("goal: match/crc under 3");
}

// 10,000 uploads into a texture area of 16 slots of 64 x 64 words and 64
// palette slots, each followed by a write into VRAM (drawing into a texture
// or onto the screen).
struct Step {
    uint32_t x, y, w, h;
    uint32_t write_x, write_y;
};

std::vector<Step> upload_sequence()
{
    std::mt19937 random(3);
    std::vector<Step> steps(10000);
    for (Step &s : steps) {
        if (random() % 4 == 0) {
            s = {uint32_t(random() % 16) * 16, 480 + uint32_t(random() % 4), 16, 1, 0, 0};
        } else {
            const uint32_t slot = random() % 16;
            s = {512 + slot % 4 * 64, slot / 4 * 64, 64, 64, 0, 0};
        }
        const bool on_texture = random() % 8 == 0;
        s.write_x = on_texture ? 512 + random() % 248 : random() % 312;
        s.write_y = on_texture ? random() % 248 : random() % 232;
    }
    return steps;
}

void HdTextureTrackAgainstCopy(benchmark::State &state)
{
    const std::vector<uint16_t> vram = random_vram(4);
    const PackFolder folder({1});
    HdTexturePack *pack = folder.pack();
    if (!pack) {
        state.SkipWithError("the pack did not open");
        return;
    }
    const std::vector<Step> steps = upload_sequence();
    std::vector<std::vector<uint16_t>> words(steps.size());
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step &s = steps[i];
        words[i].resize(size_t(s.w) * s.h);
        copy_words(vram, s.x, s.y, s.w, s.h, words[i].data());
    }
    // What the sequence leaves, run once beforehand.
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step &s = steps[i];
        hd_texture_pack_track_upload(pack, int32_t(s.x), int32_t(s.y), s.w, s.h, words[i].data(), words[i].size(),
                                     nullptr);
        hd_texture_pack_invalidate(pack, s.write_x, s.write_y, 8, 8);
    }
    const uint64_t left = hd_texture_pack_tracking_upload_count(pack);
    const uint32_t last_hash = hd_texture_crc32_words_le(words.back().data(), words.back().size());
    std::vector<uint16_t> copy(64 * 64);

    bench::RatioSamples ratios;
    for (auto _ : state) {
        hd_texture_pack_reset_tracking(pack);
        uint32_t tracked = 0, hash = 0;
        const auto start = Clock::now();
        for (size_t i = 0; i < steps.size(); ++i) {
            const Step &s = steps[i];
            tracked += hd_texture_pack_track_upload(pack, int32_t(s.x), int32_t(s.y), s.w, s.h, words[i].data(),
                                                    words[i].size(), &hash);
            hd_texture_pack_invalidate(pack, s.write_x, s.write_y, 8, 8);
        }
        const auto middle = Clock::now();
        uint64_t copied = 0;
        for (const Step &s : steps) {
            copy_words(vram, s.x, s.y, s.w, s.h, copy.data());
            benchmark::ClobberMemory();
            copied += copy[s.w * s.h - 1];
        }
        const auto end = Clock::now();
        benchmark::DoNotOptimize(copied);
        if (tracked != steps.size() || hash != last_hash ||
            hd_texture_pack_tracking_upload_count(pack) != bench::expected(left)) {
            state.SkipWithError("an upload was refused, hashed wrongly, or the tracking ended otherwise");
            break;
        }
        const std::chrono::duration<double> track = middle - start, reference = end - middle;
        ratios.add(track.count(), reference.count());
        state.SetIterationTime(track.count());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(steps.size()));
    ratios.report(state, "track/copy");
    state.SetLabel("goal: track/copy under 5");
}

} // namespace

BENCHMARK(HdTextureMatchAgainstCrc)->UseManualTime()->Iterations(bench::sized(50, 1));
BENCHMARK(HdTextureTrackAgainstCopy)->UseManualTime()->Iterations(bench::sized(20, 1));
