// Reading a whole disc image front to back: a CHD against the track file it
// was made from, sector by sector through the disc image reader, as user
// data (ReadSector) and as raw sectors (ReadRawSector). The disc is made at
// set-up: a few MiB of pseudo-random files in an ISO 9660 image from the
// system's ISO maker, wrapped into raw Mode 2 Form 1 sectors, and converted
// by the system's CHD tool with its default CD codecs.
//
// Rates are of wall-clock time, as the CHD reader decodes ahead on helper
// threads; DiscReadChdOneThread decodes on the calling thread alone. The
// reader keeps the hunks it decoded, so that after the first pass of a
// benchmark a CHD's sectors come from decoded hunks, as a game's reads of
// files it read before do; DiscReadChdOneThread decodes every pass.
// DiscChdOverBin compares the two images; its label says whether the CHD
// takes at most 4 times as long. After the timed passes, one more must give
// every sector as the track file the images were made from holds it.
#include "bench_runner.h"
#include "devices/disc/cd_sector.h"
#include "devices/disc/chd_reader.h"
#include "devices/disc/iso_reader.h"

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 6;
constexpr size_t kFileBytes = 1u << 20;
constexpr double kMostChdSlowdown = 4.0;

bool run_quiet(const std::string &cmd)
{
    return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0;
}

bool write_file(const fs::path &p, const uint8_t *data, size_t size)
{
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char *>(data), std::streamsize(size));
    return bool(out);
}

class BenchDisc {
public:
    BenchDisc() { ok_ = Make(); }
    ~BenchDisc()
    {
        std::error_code ec;
        if (!dir_.empty())
            fs::remove_all(dir_, ec);
    }
    bool ok() const { return ok_; }
    const std::string &why() const { return why_; }
    fs::path cue() const { return dir_ / "disc.cue"; }
    fs::path chd() const { return dir_ / "disc.chd"; }
    uint32_t sectors() const { return uint32_t(raw_.size() / PS1::kSectorRawBytes); }
    // A sector of the track file: all of it, or its user data.
    const uint8_t *sector(uint32_t lba, bool raw) const
    {
        return raw ? &raw_[size_t(lba) * PS1::kSectorRawBytes] : &cooked_[size_t(lba) * PS1::kSectorUserBytes];
    }

private:
    bool Fail(const std::string &text)
    {
        why_ = text;
        return false;
    }

    bool Make()
    {
        std::string pattern = (fs::temp_directory_path() / "velmorant-disc-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            return Fail("no scratch folder");
        dir_ = pattern;
        const fs::path tree = dir_ / "tree";
        fs::create_directories(tree);
        const std::string cnf = "BOOT = cdrom:\\BENCH.EXE;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFFF0\r\n";
        write_file(tree / "SYSTEM.CNF", reinterpret_cast<const uint8_t *>(cnf.data()), cnf.size());
        std::vector<uint8_t> data(kFileBytes);
        uint32_t s = 12345;
        for (int f = 0; f < kFiles; ++f) {
            for (auto &b : data) {
                s = s * 1664525u + 1013904223u;
                b = uint8_t(s >> 24);
            }
            char name[32];
            std::snprintf(name, sizeof(name), "DATA%02d.BIN", f);
            if (!write_file(tree / name, data.data(), data.size()))
                return Fail("cannot write the disc's files");
        }
        const fs::path iso = dir_ / "disc.iso";
        if (!run_quiet("genisoimage -quiet -l -V BENCH -o '" + iso.string() + "' '" + tree.string() + "'"))
            return Fail("genisoimage failed or is not installed");
        std::ifstream in(iso, std::ios::binary);
        cooked_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        raw_ = PS1::cd_mode2_form1_track(cooked_.data(), cooked_.size());
        const std::string sheet = "FILE \"disc.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
        if (!write_file(dir_ / "disc.bin", raw_.data(), raw_.size()) ||
            !write_file(cue(), reinterpret_cast<const uint8_t *>(sheet.data()), sheet.size()))
            return Fail("cannot write the track file");
        if (!run_quiet("chdman createcd -i '" + cue().string() + "' -o '" + chd().string() + "'"))
            return Fail("chdman createcd failed or is not installed");
        return true;
    }

    fs::path dir_;
    bool ok_ = false;
    std::string why_;
    std::vector<uint8_t> cooked_, raw_; // the ISO image and the track file
};

const BenchDisc &bench_disc()
{
    static BenchDisc disc;
    return disc;
}

// Reads every sector once; false when one fails.
bool read_all(PS1::ISOReader &reader, bool raw, uint8_t *buf)
{
    const uint32_t n = reader.GetSectorCount();
    for (uint32_t lba = 0; lba < n; ++lba) {
        if (!(raw ? reader.ReadRawSector(lba, buf) : reader.ReadSector(lba, buf)))
            return false;
    }
    benchmark::DoNotOptimize(buf);
    return true;
}

// Stops the benchmark with an error unless an image held the track file's
// sectors and `wrong` of them read otherwise.
bool sectors_right(benchmark::State &state, bool whole, uint32_t wrong)
{
    const uint32_t expected = bench::expected(0u);
    if (whole && wrong == expected)
        return true;
    state.SkipWithError(whole ? (std::to_string(wrong) + " sectors read unlike the track file's, not " +
                                 std::to_string(expected))
                                    .c_str()
                              : "the image holds fewer sectors than the track file");
    return false;
}

// One untimed pass: every sector must read as the track file holds it.
bool image_checks(benchmark::State &state, PS1::ISOReader &reader, bool raw)
{
    const BenchDisc &disc = bench_disc();
    const size_t bytes = raw ? PS1::kSectorRawBytes : PS1::kSectorUserBytes;
    uint8_t buf[PS1::kSectorRawBytes];
    uint32_t wrong = 0;
    for (uint32_t lba = 0; lba < disc.sectors(); ++lba)
        wrong += !(raw ? reader.ReadRawSector(lba, buf) : reader.ReadSector(lba, buf)) ||
                 std::memcmp(buf, disc.sector(lba, raw), bytes) != 0;
    return sectors_right(state, reader.GetSectorCount() == disc.sectors(), wrong);
}

bool open_image(benchmark::State &state, PS1::ISOReader &reader, const fs::path &path)
{
    const BenchDisc &disc = bench_disc();
    if (!disc.ok()) {
        state.SkipWithError(disc.why().c_str());
        return false;
    }
    std::string why;
    if (!reader.Open(path, &why)) {
        state.SkipWithError(("the image does not open: " + why).c_str());
        return false;
    }
    return true;
}

void read_image(benchmark::State &state, bool chd, bool raw)
{
    PS1::ISOReader reader;
    if (!open_image(state, reader, chd ? bench_disc().chd() : bench_disc().cue()))
        return;
    uint8_t buf[PS1::kSectorRawBytes];
    for (auto _ : state) {
        if (!read_all(reader, raw, buf)) {
            state.SkipWithError("a sector does not read");
            return;
        }
    }
    if (!image_checks(state, reader, raw))
        return;
    state.counters["sectors/s"] = benchmark::Counter(double(state.iterations()) * reader.GetSectorCount(),
                                                     benchmark::Counter::kIsRate);
}

void BM_DiscReadBin(benchmark::State &state) { read_image(state, false, state.range(0) != 0); }
void BM_DiscReadChd(benchmark::State &state) { read_image(state, true, state.range(0) != 0); }
BENCHMARK(BM_DiscReadBin)->ArgName("raw")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DiscReadChd)->ArgName("raw")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The CHD's hunks decoded on the calling thread alone, each sector copied
// out as the reader does: the decoding cost without helpers, every pass
// with a cache of its own, which holds no hunk decoded before it.
void BM_DiscReadChdOneThread(benchmark::State &state)
{
    const BenchDisc &disc = bench_disc();
    if (!disc.ok()) {
        state.SkipWithError(disc.why().c_str());
        return;
    }
    PS1::CHDFile file;
    std::string why;
    if (!file.Open(disc.chd(), &why)) {
        state.SkipWithError(("the image does not open: " + why).c_str());
        return;
    }
    const uint32_t per_hunk = file.HunkBytes() / PS1::kCHDFrameBytes;
    const uint32_t frames = uint32_t(file.LogicalBytes() / PS1::kCHDFrameBytes);
    uint8_t buf[PS1::kSectorRawBytes];
    for (auto _ : state) {
        PS1::CHDHunkCache cache(file, 0);
        for (uint32_t f = 0; f < frames; ++f) {
            const uint8_t *hunk = cache.Get(f / per_hunk, nullptr);
            if (!hunk) {
                state.SkipWithError("a hunk does not decode");
                return;
            }
            std::memcpy(buf, hunk + size_t(f % per_hunk) * PS1::kCHDFrameBytes, sizeof(buf));
            benchmark::DoNotOptimize(buf);
        }
    }
    PS1::CHDHunkCache cache(file, 0);
    uint32_t wrong = 0;
    for (uint32_t f = 0; f < disc.sectors() && f < frames; ++f) {
        const uint8_t *hunk = cache.Get(f / per_hunk, nullptr);
        wrong += !hunk || std::memcmp(hunk + size_t(f % per_hunk) * PS1::kCHDFrameBytes, disc.sector(f, true),
                                      PS1::kSectorRawBytes) != 0;
    }
    if (!sectors_right(state, frames >= disc.sectors(), wrong))
        return;
    state.counters["sectors/s"] = benchmark::Counter(double(state.iterations()) * frames, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DiscReadChdOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

double process_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Both images in turn, timed apart: their rates and how many times longer
// the CHD takes, over all passes and between the best pass of each (which
// shows the code rather than other work on a busy machine), and the CPU
// time of all threads.
void BM_DiscChdOverBin(benchmark::State &state)
{
    const bool raw = state.range(0) != 0;
    PS1::ISOReader bin, chd;
    if (!open_image(state, bin, bench_disc().cue()) || !open_image(state, chd, bench_disc().chd()))
        return;
    uint8_t buf[PS1::kSectorRawBytes];
    using Clock = std::chrono::steady_clock;
    double bin_seconds = 0, chd_seconds = 0, bin_cpu = 0, chd_cpu = 0;
    double bin_best = 1e30, chd_best = 1e30;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const double c0 = process_seconds();
        const bool a = read_all(bin, raw, buf);
        const auto t1 = Clock::now();
        const double c1 = process_seconds();
        const bool b = read_all(chd, raw, buf);
        const auto t2 = Clock::now();
        const double c2 = process_seconds();
        if (!a || !b) {
            state.SkipWithError("a sector does not read");
            return;
        }
        const double bin_pass = std::chrono::duration<double>(t1 - t0).count();
        const double chd_pass = std::chrono::duration<double>(t2 - t1).count();
        bin_seconds += bin_pass;
        chd_seconds += chd_pass;
        bin_best = std::min(bin_best, bin_pass);
        chd_best = std::min(chd_best, chd_pass);
        bin_cpu += c1 - c0;
        chd_cpu += c2 - c1;
    }
    if (!image_checks(state, bin, raw) || !image_checks(state, chd, raw))
        return;
    const double sectors = double(state.iterations()) * bin.GetSectorCount();
    const double best = chd_best / bin_best;
    state.counters["bin_sectors/s"] = sectors / bin_seconds;
    state.counters["chd_sectors/s"] = sectors / chd_seconds;
    state.counters["chd_time/bin_time"] = chd_seconds / bin_seconds;
    state.counters["best_chd/best_bin"] = best;
    state.counters["chd_cpu/bin_cpu"] = chd_cpu / bin_cpu;
    state.SetLabel(best > kMostChdSlowdown ? "best passes: CHD MORE THAN 4x SLOWER THAN BIN"
                                           : "best passes: CHD within 4x of BIN");
}
BENCHMARK(BM_DiscChdOverBin)->ArgName("raw")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
