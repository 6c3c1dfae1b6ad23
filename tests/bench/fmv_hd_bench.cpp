// HD movie frame matching against computing one source thumbnail, in the
// same iteration: a lookup that follows the current match (about 20 entries
// at one placement) must cost under twice the thumbnail, and a full search
// (16 movies of 1,000 entries, all seven placements) under 150 times. The
// pack is made in a temporary folder: 15 movies of unrelated thumbnails
// and, last, one whose entry 500 is the shown picture, 4 rows lower than
// its index says, so that only the last placement finds it. Each lookup is
// checked to answer entry 500's HD frame, with the learned offset.
#include "bench_runner.h"

#include "content/fmv_hd.h"
#include "content/fmv_hd_internal.h"
#include "core/base/png_writer.h"
#include "core/base/psx_env.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kW = 320, kH = 240, kPicH = 176, kTop = 32, kShift = 4;
constexpr uint32_t kTw = 16, kTh = 12;
constexpr int kMovies = 16, kEntries = 1000, kShown = 500;
constexpr int kRuns = 20; // lookups of each kind per iteration

void put32(std::vector<uint8_t> &b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}

// A smooth picture: bands of grey ramping down its rows, steeply enough
// that 4 rows of shift are more than the distance that ends a search.
std::vector<uint32_t> picture()
{
    std::vector<uint32_t> p(size_t(kW) * kPicH);
    for (int y = 0; y < kPicH; ++y)
        for (int x = 0; x < kW; ++x) {
            const uint32_t g = uint32_t(10 + (x * 8 / kW) * 6 + y * 200 / kPicH);
            p[size_t(y) * kW + size_t(x)] = 0xFF000000u | g << 16 | g << 8 | g;
        }
    return p;
}

// A version-2 index of letterboxed 176-row pictures at row 32 of 240.
std::vector<uint8_t> index_of(const std::vector<uint8_t> &thumbs)
{
    std::vector<uint8_t> b(reinterpret_cast<const uint8_t *>("FMVHD002"), reinterpret_cast<const uint8_t *>("FMVHD002") + 8);
    for (uint32_t v : {uint32_t(kEntries), kTw, kTh, 1u, 0u, 1u, 0u, uint32_t(kPicH), uint32_t(kW), uint32_t(kH), 0u,
                       uint32_t(kTop)})
        put32(b, v);
    b.insert(b.end(), thumbs.begin(), thumbs.end());
    return b;
}

void write_file(const fs::path &path, const std::vector<uint8_t> &bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), long(bytes.size()));
}

struct Pack {
    fs::path folder;
    std::vector<uint32_t> shown; // the frame on screen
};

Pack make_pack()
{
    Pack pack;
    std::string dir = (fs::temp_directory_path() / "velmorant-fmv-hd-bench-XXXXXX").string();
    if (!::mkdtemp(dir.data()))
        return pack;
    pack.folder = dir;
    const std::vector<uint32_t> pic = picture();
    std::vector<uint8_t> real(kTw * kTh);
    fmv_hd_thumbnail(pic.data(), kW, 0, 0, kW, kPicH, kTw, kTh, real.data());
    pack.shown.assign(size_t(kW) * kH, 0xFF000000u);
    std::memcpy(pack.shown.data() + size_t(kTop + kShift) * kW, pic.data(), pic.size() * 4);
    std::string list;
    uint32_t seed = 12345;
    for (int m = 0; m < kMovies; ++m) {
        std::vector<uint8_t> thumbs(size_t(kEntries) * kTw * kTh);
        for (uint8_t &t : thumbs)
            t = uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
        if (m == kMovies - 1)
            std::memcpy(thumbs.data() + size_t(kShown) * kTw * kTh, real.data(), real.size());
        const fs::path movie = pack.folder / ("m" + std::to_string(m));
        fs::create_directories(movie / "frames");
        write_file(movie / "index.bin", index_of(thumbs));
        list += "m" + std::to_string(m) + "\n";
    }
    const std::vector<uint8_t> rgb(8 * 8 * 3, 0x5A);
    if (FILE *f = std::fopen((pack.folder / ("m" + std::to_string(kMovies - 1)) / "frames" / "000500.png").c_str(), "wb")) {
        png_write_rgb(f, rgb.data(), 8, 8);
        std::fclose(f);
    }
    write_file(pack.folder / "liste.txt", std::vector<uint8_t>(list.begin(), list.end()));
    return pack;
}

FmvHdTimeline timeline_at(uint64_t cycle)
{
    FmvHdTimeline t{};
    t.guest_cycle = cycle;
    t.guest_frame = cycle;
    t.stream_generation = 1;
    t.decode_serial = 1;
    return t;
}

// The lookup answers entry 500's HD frame, found at the last placement.
bool answered(const Pack &pack, uint64_t cycle)
{
    const FmvHdTimeline t = timeline_at(cycle);
    FmvHdFrame out{};
    if (!gpu_fmv_hd_lookup(pack.shown.data(), kW, kH, 0, &t, &out))
        return false;
    const FmvHdState &s = g_fmv_hd;
    return out.width == 8 && out.pixels[0] == 0x5A && s.cur_movie == kMovies - 1 &&
           s.cur_src == bench::expected(kShown) && s.movies[s.cur_movie].dy == kShift;
}

void FmvHdLookupAgainstThumbnail(benchmark::State &state)
{
    const Pack pack = make_pack();
    ::setenv("PSX_FMV_HD_DIR", pack.folder.c_str(), 1);
    ::setenv("PSX_FMV_HD_LEGACY", "1", 1);
    psx_env_forget_all();
    gpu_fmv_hd_shutdown();
    uint64_t cycle = 1;
    bool ready = false;
    for (int i = 0; i < 2000 && !ready; ++i) { // until the decoders have the frame
        ready = answered(pack, cycle++);
        gpu_fmv_hd_reset_tracking();
    }
    bench::RatioSamples follow_ratios, search_ratios;
    std::vector<uint8_t> thumb(kTw * kTh);
    for (auto _ : state) {
        bool ok = ready;
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kRuns; ++i)
            fmv_hd_thumbnail(pack.shown.data(), kW, 0, kTop, kW, kPicH, kTw, kTh, thumb.data());
        const auto t1 = std::chrono::steady_clock::now();
        for (int i = 0; i < kRuns; ++i) {
            gpu_fmv_hd_reset_tracking();
            ok = ok && answered(pack, cycle++);
        }
        const auto t2 = std::chrono::steady_clock::now();
        for (int i = 0; i < kRuns; ++i)
            ok = ok && answered(pack, cycle++);
        const auto t3 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(thumb.data());
        if (!ok) {
            state.SkipWithError("a lookup did not answer entry 500 of the last movie at offset +4");
            break;
        }
        const std::chrono::duration<double> one = t1 - t0, search = t2 - t1, follow = t3 - t2;
        follow_ratios.add(follow.count(), one.count());
        search_ratios.add(search.count(), one.count());
        state.SetIterationTime(search.count() / kRuns);
    }
    follow_ratios.report(state, "follow/thumbnail");
    search_ratios.report(state, "search/thumbnail");
    state.SetLabel("goal: follow/thumbnail under 2, search/thumbnail under 150");
    gpu_fmv_hd_shutdown();
    ::unsetenv("PSX_FMV_HD_DIR");
    ::unsetenv("PSX_FMV_HD_LEGACY");
    psx_env_forget_all();
    std::error_code ec;
    fs::remove_all(pack.folder, ec);
}

} // namespace

BENCHMARK(FmvHdLookupAgainstThumbnail)->UseManualTime()->Iterations(bench::sized(50, 1));
