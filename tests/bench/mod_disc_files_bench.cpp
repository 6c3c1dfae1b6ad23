// The virtual disc's read paths, each against the plain work in the same
// run, passes alternating and the best pass of each compared:
//   ModDiscFileOverIsoReader: a 16 MiB file of an image the system's ISO
//     maker built, read whole by psx_mod_read_disc_file inside one
//     ModDiscReadSession (its lookup included), against ReadSector of the
//     same sectors on an open PS1::ISOReader. Both reads must give the
//     file's bytes. The label says whether it costs under 1.2 times.
//   ModDiscExtentOverCopy: raw reads of 4,096 extent sectors through
//     mod_runtime_read_disc_extent, against plain 2,352-byte copies of as
//     many sectors; every read sector must carry the sync pattern, its
//     header and the stored bytes. The label says whether it costs under
//     1.5 times.
#include "bench_runner.h"

#include "devices/disc/cd_sector.h"
#include "devices/disc/iso_reader.h"
#include "mods/mod_commit.h"
#include "mods/mod_disc_extents.h"
#include "mods/mod_disc_files.h"
#include "mods/mod_runtime.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using VelmorantV4::ModResolution;

constexpr uint32_t kUser = 2048;
constexpr uint32_t kRaw = 2352;
// An extent stores a raw sector without its 12 sync and 4 header bytes: 2352 - 16 = 2336.
constexpr uint32_t kStored = 2336;
constexpr double kMostFileSlowdown = 1.2;
constexpr double kMostExtentSlowdown = 1.5;

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::vector<uint8_t> filler(size_t n)
{
    std::vector<uint8_t> bytes(n);
    // A xorshift generator must not start at 0, which it would keep for ever. With a fixed seed
    // each run gets the same bytes, and a shorter filler is the beginning of a longer one.
    uint32_t x = 0x9E3779B9u;
    for (uint8_t &b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = uint8_t(x);
    }
    return bytes;
}

bool write_file(const fs::path &path, const std::vector<uint8_t> &bytes)
{
    return bench::write_file(path, {reinterpret_cast<const char *>(bytes.data()), bytes.size()});
}

// A session on an empty mods folder with a plan of one plugin, whose
// resource "x" holds `resource`, on the disc image.
bool start_session(const fs::path &folder, const fs::path &disc, std::vector<uint8_t> resource = {})
{
    // The runtime state is shared by the benchmarks of the process, so the session of an earlier
    // one is dropped before this one is built.
    VelmorantV4::mod_runtime_reset_for_tests();
    ModResolution plan;
    plan.ok = true;
    plan.fingerprint = std::string(64, 'c');
    plan.plugins.push_back({"bench.disc", "pkg", "feat"});
    ModResolution::Resource r;
    r.package_id = "pkg";
    r.feature_id = "feat";
    r.resource_id = "x";
    r.bytes = std::make_shared<const std::vector<uint8_t>>(std::move(resource));
    plan.resources.push_back(std::move(r));
    std::string error;
    if (!VelmorantV4::mod_runtime_initialize(folder / "mods", "BENCH", 0, {}, &error) ||
        !VelmorantV4::install_plan(std::move(plan), false, false, &error))
        return false;
    VelmorantV4::state().measured_disc_path = disc;
    return true;
}

// Seconds for reading the file sector by sector, or -1 when a read fails, a value no elapsed time
// can take. The last copy is cut to what is left: a size of 5000 would copy 2048, 2048 and 904
// bytes.
double reader_pass(PS1::ISOReader &reader, uint32_t first, uint32_t size, uint8_t *out)
{
    const auto t = Clock::now();
    uint8_t sector[kUser];
    for (uint32_t at = 0; at < size; at += kUser) {
        if (!reader.ReadSector(first + at / kUser, sector))
            return -1;
        std::memcpy(out + at, sector, std::min(kUser, size - at));
    }
    benchmark::DoNotOptimize(out);
    return seconds_since(t);
}

double mod_pass(uint8_t *out, uint32_t size)
{
    const auto t = Clock::now();
    uint32_t got = 0;
    // The clock is already running, so opening the session and looking up the path count. The
    // return value is computed before the session's destructor runs, so closing it does not. A
    // short read is a failure, as got must equal size.
    VelmorantV4::ModDiscReadSession session;
    if (!psx_mod_read_disc_file("DATA/BIG.BIN", out, size, &got) || got != size)
        return -1;
    benchmark::DoNotOptimize(out);
    return seconds_since(t);
}

void BM_ModDiscFileOverIsoReader(benchmark::State &state)
{
    const bench::ScratchFolder folder("mod-disc-file");
    const uint32_t size = uint32_t(bench::sized(16u << 20, 1u << 20));
    const std::vector<uint8_t> file = filler(size);
    const fs::path image = folder.path() / "disc.iso";
    const std::string make = "genisoimage -quiet -l -o '" + image.string() + "' '" + (folder.path() / "tree").string() +
                             "' >/dev/null 2>&1";
    // The order matters: genisoimage needs the file in the tree, and the session is given the
    // finished image.
    if (!write_file(folder.path() / "tree" / "DATA" / "BIG.BIN", file) || std::system(make.c_str()) != 0 ||
        !start_session(folder.path(), image)) {
        state.SkipWithError("the image cannot be made with genisoimage");
        return;
    }
    uint32_t first = 0, found = 0;
    PS1::ISOReader reader;
    // The extent's first sector lets the plain reader go straight to the data, so both passes ask
    // for the same part of the image.
    if (!psx_mod_disc_file_extent("DATA/BIG.BIN", &first, &found) || found != size || !reader.Open(image)) {
        VelmorantV4::mod_runtime_reset_for_tests();
        state.SkipWithError("the file is not on the image");
        return;
    }
    std::vector<uint8_t> plain(size), through(size);
    double plain_best = 1e30, mod_best = 1e30;
    bool read = true;
    for (auto _ : state) {
        const double p = reader_pass(reader, first, size, plain.data());
        const double m = mod_pass(through.data(), size);
        // A failed pass returns -1, which would win the minimum below; read remembers the failure
        // and keeps such a ratio from being reported.
        read = read && p >= 0 && m >= 0;
        plain_best = std::min(plain_best, p);
        mod_best = std::min(mod_best, m);
    }
    // Reset ahead of the checks, so that a failing exit also leaves no session behind.
    VelmorantV4::mod_runtime_reset_for_tests();
    const bool same = plain == file && through == file;
    if (!read || same != bench::expected(true)) {
        state.SkipWithError(read ? "a read gave other bytes than the file's" : "a read failed");
        return;
    }
    const double ratio = mod_best / plain_best;
    state.counters["mod/reader"] = ratio;
    // Twice the size, since each iteration reads the file once through each path.
    state.SetBytesProcessed(int64_t(state.iterations()) * size * 2);
    state.SetLabel(ratio < kMostFileSlowdown ? "best passes: under 1.2x" : "best passes: 1.2x OR MORE");
}
BENCHMARK(BM_ModDiscFileOverIsoReader)->Unit(benchmark::kMillisecond)->UseRealTime();

// Extent sectors with agreeing subheaders and data of their own.
std::vector<uint8_t> extent_data(uint32_t sectors)
{
    std::vector<uint8_t> data = filler(size_t(sectors) * kStored);
    // Mode 2 sectors hold their 4-byte subheader twice. Plain filler would make the two copies
    // differ, so bytes 4 to 7 of each sector repeat bytes 0 to 3.
    for (uint32_t i = 0; i < sectors; ++i)
        std::memcpy(&data[size_t(i) * kStored + 4], &data[size_t(i) * kStored], 4);
    return data;
}

// The sector as the drive must read it.
bool sector_right(const uint8_t *raw, uint32_t sector, const uint8_t *stored)
{
    uint8_t header[4];
    // The header's address counts from before sector 0: on a CD, sector 0 is at 00:02:00. The
    // fourth byte is the mode. Together the three comparisons cover 12 + 4 + 2336 = 2352 bytes,
    // the whole raw sector.
    PS1::cd_put_msf(header, sector + PS1::kCdFramesBeforeLba0);
    header[3] = 2;
    return std::memcmp(raw, PS1::kCdSync, 12) == 0 && std::memcmp(raw + 12, header, 4) == 0 &&
           std::memcmp(raw + 16, stored, kStored) == 0;
}

void BM_ModDiscExtentOverCopy(benchmark::State &state)
{
    const bench::ScratchFolder folder("mod-disc-extent");
    const uint32_t sectors = uint32_t(bench::sized(4096, 64));
    const fs::path image = folder.path() / "disc.iso";
    const bool made = write_file(image, std::vector<uint8_t>(kUser * 100, 0));
    const std::vector<uint8_t> data = extent_data(sectors);
    uint32_t start = 0;
    if (!made || !start_session(folder.path(), image, data)) {
        state.SkipWithError("the session does not start");
        return;
    }
    VelmorantV4::RuntimeMods &m = VelmorantV4::state();
    // The extent is appended as from the plugin's own activation, so both fields are set just for
    // this call and cleared before the first read.
    m.activating = true;
    m.current_plugin = &m.plan.plugins[0];
    const int appended = psx_mod_append_disc_extent("x", 0, sectors, &start);
    m.activating = false;
    m.current_plugin = nullptr;
    mod_runtime_enable_disc_patches();
    // Points into the plan's resource, so it is used only until the runtime is reset.
    const uint8_t *stored = m.plan.resources[0].bytes->data();
    const std::vector<uint8_t> source(size_t(sectors) * kRaw, 0x5A);
    uint8_t buffer[kRaw];
    double copy_best = 1e30, extent_best = 1e30;
    bool read = appended == 1;
    for (auto _ : state) {
        auto t = Clock::now();
        for (uint32_t i = 0; i < sectors; ++i) {
            // Each sector comes from its own place in a source as long as the whole extent, so the
            // copy walks through memory instead of rereading one sector.
            std::memcpy(buffer, &source[size_t(i) * kRaw], kRaw);
            benchmark::DoNotOptimize(buffer);
        }
        copy_best = std::min(copy_best, seconds_since(t));
        t = Clock::now();
        for (uint32_t i = 0; i < sectors; ++i) {
            // The call stands to the left of read, so a failure is kept but the remaining sectors
            // are still read.
            read = mod_runtime_read_disc_extent(int32_t(start + i), 1, buffer, kRaw) == 1 && read;
            benchmark::DoNotOptimize(buffer);
        }
        extent_best = std::min(extent_best, seconds_since(t));
    }
    uint32_t wrong = 0;
    // A second, untimed read of each sector checks its contents, which the timed loop leaves out.
    // After a failed read this is skipped, and the message then gives 0 wrong sectors along with
    // the failure.
    for (uint32_t i = 0; i < sectors && read; ++i)
        wrong += !mod_runtime_read_disc_extent(int32_t(start + i), 1, buffer, kRaw) ||
                 !sector_right(buffer, start + i, stored + size_t(i) * kStored);
    VelmorantV4::mod_runtime_reset_for_tests();
    if (!read || wrong != bench::expected(0u)) {
        state.SkipWithError((std::to_string(wrong) + " extent sectors read wrong" + (read ? "" : ", a read failed"))
                                .c_str());
        return;
    }
    const double ratio = extent_best / copy_best;
    state.counters["extent/copy"] = ratio;
    state.SetLabel(ratio < kMostExtentSlowdown ? "best passes: under 1.5x" : "best passes: 1.5x OR MORE");
}
BENCHMARK(BM_ModDiscExtentOverCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
