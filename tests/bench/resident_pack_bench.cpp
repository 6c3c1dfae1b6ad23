// Resident asset packs, each against the plain work in the same run, passes
// alternating and the best pass of each compared:
//   ResidentLoadOverReadAndHash: preparing a pack of 64 files (256 MiB in
//     all) that the cache holds verified, against reading the same pack file
//     whole and hashing its blobs with the project's SHA-256. Every load
//     must be "verified" and give the files' bytes. The label says whether
//     it costs under 1.2 times.
//   ResidentFindLbaOverUpperBound: psx_resident_find_lba over a pack of
//     10,000 files, against std::upper_bound on their sorted first sectors;
//     both must name the same file for every sector asked. The label says
//     whether it costs under 1.5 times.
#include "bench_runner.h"

#include "devices/checksum/psx_checksum.h"
#include "mods/mod_commands.h"
#include "mods/mod_commit.h"
#include "mods/mod_runtime.h"
#include "mods/resident_pack.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The two limits only choose the wording of the result label; a ratio above its limit does not
// make the benchmark fail.
constexpr double kMostLoadSlowdown = 1.2;
constexpr double kMostFindSlowdown = 1.5;
constexpr uint32_t kSector = 2048;

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A xorshift generator, so the same seed gives the same bytes again; the load benchmark relies on
// this to rebuild the first file for its check instead of keeping it. The state must not start at
// zero, where it would stay, so the seed may not equal the constant; the seeds used are 0 to 63.
std::vector<uint8_t> filler(size_t n, uint32_t seed)
{
    std::vector<uint8_t> bytes(n);
    uint32_t x = 0x9E3779B9u ^ seed;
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

// Gives 0 for a name that is not listed, so a counter that was never raised and one missing from
// the snapshot look alike. The search stops at 128 even when the snapshot reports more, as the
// arrays end there.
uint64_t counter(const char *name)
{
    const char *names[128] = {};
    uint64_t counts[128] = {};
    const int n = psx_mod_counters_snapshot(names, counts, nullptr, 128, nullptr);
    for (int i = 0; i < n && i < 128; ++i)
        if (std::strcmp(names[i], name) == 0)
            return counts[i];
    return 0;
}

// A session with a committed plan on the disc image.
bool start_session(const fs::path &folder, const fs::path &disc)
{
    VelmorantV4::mod_runtime_reset_for_tests();
    psx_mod_commands_reset();
    psx_resident_reset_for_tests();
    VelmorantV4::ModResolution plan;
    plan.ok = true;
    plan.fingerprint = std::string(64, 'b');
    std::string error;
    if (!VelmorantV4::mod_runtime_initialize(folder / "mods", "BENCH", 0, {}, &error) ||
        !VelmorantV4::install_plan(std::move(plan), false, false, &error))
        return false;
    VelmorantV4::state().measured_disc_path = disc;
    return true;
}

// Reads the pack file whole into a new buffer and hashes every blob of the
// pack at its offset.
double read_and_hash_pass(const fs::path &file, const PSXResidentPack &pack, size_t size)
{
    // The clock starts before the buffer is allocated, so the cost of fresh memory counts as part
    // of the plain work. The array form of new leaves the bytes unset, which spares a needless
    // clearing pass.
    const auto t = Clock::now();
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[size]);
    std::FILE *f = std::fopen(file.c_str(), "rb");
    const size_t got = f ? std::fread(buffer.get(), 1, size, f) : 0;
    if (f)
        std::fclose(f);
    // A file that did not open counts as 0 bytes read and fails here like a short read; -1 marks
    // the pass as failed for the caller.
    if (got != size)
        return -1;
    // The payload is the tail of the file and blob offsets count from its start: in a file of
    // 1,100 bytes with a payload of 1,000, a blob at offset 200 is read from byte 300.
    const uint64_t payload = size - pack.payload_size;
    uint8_t digest[32];
    for (const PSXResidentPack::Blob &b : pack.blobs) {
        psx_sha256_compute(buffer.get() + payload + b.offset, b.size, digest);
        if (std::memcmp(digest, b.sha256.data(), 32) != 0)
            return -1;
    }
    return seconds_since(t);
}

// The pack goes back through the reference, so the caller always holds the result of the newest
// load, or null when it failed.
double load_pass(const PSXResidentSpec &spec, PSXResidentPack *&pack)
{
    const auto t = Clock::now();
    pack = psx_resident_prepare(&spec);
    return pack ? seconds_since(t) : -1;
}

void BM_ResidentLoadOverReadAndHash(benchmark::State &state)
{
    const bench::ScratchFolder folder("resident-load");
    const uint32_t files = 64;
    // 64 files of 4 MiB make the 256 MiB pack; at the smaller size they make 1 MiB.
    const uint32_t each = uint32_t(bench::sized(4u << 20, 16u << 10));
    std::vector<std::string> names;
    for (uint32_t i = 0; i < files; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "DATA/F%02u.BIN", i);
        names.push_back(name);
        if (!write_file(folder.path() / "tree" / name, filler(each, i))) {
            state.SkipWithError("the files cannot be written");
            return;
        }
    }
    const fs::path image = folder.path() / "disc.iso";
    const std::string make = "genisoimage -quiet -l -o '" + image.string() + "' '" + (folder.path() / "tree").string() +
                             "' >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0 || !start_session(folder.path(), image)) {
        state.SkipWithError("the image cannot be made with genisoimage");
        return;
    }
    fs::remove_all(folder.path() / "tree");
    setenv("PSX_RESIDENT_CACHE", (folder.path() / "cache").c_str(), 1);
    // The specs keep pointers into the strings of names, so they are taken only after that vector
    // has stopped growing and it must stay unchanged while spec is in use.
    std::vector<PSXResidentFileSpec> list;
    for (const std::string &name : names)
        list.push_back({name.c_str(), 0, nullptr});
    PSXResidentSpec spec{};
    spec.struct_size = sizeof spec;
    spec.title = "Bench";
    spec.format = "bench";
    spec.files = list.data();
    spec.file_count = files;
    // This untimed load fills the cache, so that the timed ones find the pack stored. Its file is
    // then looked up in the folder named after the title, which must hold nothing else, as the
    // loop keeps the last entry it meets.
    PSXResidentPack *pack = psx_resident_prepare(&spec);
    fs::path file;
    for (const auto &e : fs::directory_iterator(folder.path() / "cache" / "Bench"))
        file = e.path();
    if (!pack || file.empty()) {
        unsetenv("PSX_RESIDENT_CACHE");
        VelmorantV4::mod_runtime_reset_for_tests();
        state.SkipWithError("the pack is not stored");
        return;
    }
    const size_t size = fs::file_size(file);
    double plain_best = 1e30, load_best = 1e30;
    bool done = true;
    uint64_t passes = 0;
    for (auto _ : state) {
        const double l = load_pass(spec, pack);
        const double p = pack ? read_and_hash_pass(file, *pack, size) : -1;
        // A failed pass gives -1, which would win both minimums; done then stays false and no
        // ratio is reported.
        done = done && l >= 0 && p >= 0;
        load_best = std::min(load_best, l);
        plain_best = std::min(plain_best, p);
        ++passes;
    }
    const std::vector<uint8_t> first = filler(each, 0);
    // The check of done comes first and keeps a null pack from being read.
    const bool same = done && std::memcmp(psx_resident_file(pack, 0, nullptr, nullptr), first.data(), each) == 0;
    // Only the timed loads may count as verified: 4 passes need exactly 4, so the load that filled
    // the cache must not add one.
    const bool verified = counter("resident.verified") == bench::expected(passes);
    psx_resident_reset_for_tests();
    unsetenv("PSX_RESIDENT_CACHE");
    VelmorantV4::mod_runtime_reset_for_tests();
    if (!done || !same || !verified) {
        state.SkipWithError(!done ? "a pass failed" : !same ? "the pack gave other bytes" : "a load was not verified");
        return;
    }
    const double ratio = load_best / plain_best;
    state.counters["load/read+hash"] = ratio;
    // Doubled because each iteration goes through the pack twice, once per kind of pass.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size) * 2);
    state.SetLabel(ratio < kMostLoadSlowdown ? "best passes: under 1.2x" : "best passes: 1.2x OR MORE");
}
BENCHMARK(BM_ResidentLoadOverReadAndHash)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(bench::sized(4, 1));

// A pack of files with first sectors ascending by 1 to 4 sectors, each four
// sectors long (so every sector up to the next file's is covered), all
// sharing one blob.
PSXResidentPack sorted_pack(uint32_t files)
{
    PSXResidentPack pack;
    pack.blob_data.push_back(std::vector<uint8_t>(4 * kSector, 1));
    pack.blobs.push_back({0, 4 * kSector, {}});
    uint32_t lba = 100;
    // First sectors run 100, 101, 103, 106, 110 and so on. Files overlap but leave no gap: the one
    // at 106 reaches 109, just before the next. Since they are added in ascending order, lba_index
    // is simply 0, 1, 2 and so on, parallel to index_lbas.
    for (uint32_t i = 0; i < files; ++i) {
        pack.files.push_back({lba, 4 * kSector, 4 * kSector, 0, 0});
        pack.lba_index.push_back(i);
        pack.index_lbas.push_back(lba);
        lba += 1 + i % 4;
    }
    return pack;
}

double find_pass(const PSXResidentPack &pack, const std::vector<uint32_t> &asks, std::vector<uint32_t> &out)
{
    const auto t = Clock::now();
    for (size_t i = 0; i < asks.size(); ++i) {
        // Starts as the value upper_bound_pass gives for no file, so that misses compare equal.
        uint32_t file = ~0u;
        psx_resident_find_lba(&pack, asks[i], kSector, &file);
        out[i] = file;
    }
    benchmark::DoNotOptimize(out.data());
    return seconds_since(t);
}

double upper_bound_pass(const std::vector<uint32_t> &lbas, const std::vector<uint32_t> &asks,
                        std::vector<uint32_t> &out)
{
    const auto t = Clock::now();
    for (size_t i = 0; i < asks.size(); ++i) {
        // The file wanted is the last one starting at or before the sector. For 102 the first
        // start above it is 103, at index 2, so the answer is 1, although file 0 also covers that
        // sector. No length is checked, which is right only because the pack has no gaps.
        const auto after = std::upper_bound(lbas.begin(), lbas.end(), asks[i]);
        out[i] = after == lbas.begin() ? ~0u : uint32_t(after - lbas.begin() - 1);
    }
    benchmark::DoNotOptimize(out.data());
    return seconds_since(t);
}

void BM_ResidentFindLbaOverUpperBound(benchmark::State &state)
{
    const PSXResidentPack pack = sorted_pack(10000);
    // One past the last covered sector: the last file starts at 25,096, so this is 25,100 and the
    // sectors asked run from 100 to 25,099.
    const uint32_t last = pack.files.back().lba + 4;
    std::vector<uint32_t> asks(size_t(bench::sized(1000000, 1000)));
    uint32_t x = 12345;
    for (uint32_t &a : asks) {
        x = x * 1664525u + 1013904223u;
        a = 100 + x % (last - 100); // a sector of some file
    }
    std::vector<uint32_t> found(asks.size()), bound(asks.size());
    double plain_best = 1e30, find_best = 1e30;
    for (auto _ : state) {
        find_best = std::min(find_best, find_pass(pack, asks, found));
        plain_best = std::min(plain_best, upper_bound_pass(pack.index_lbas, asks, bound));
    }
    // Compares the answers of the last iteration, outside the timed passes; the pack and the
    // sectors asked are the same in every iteration.
    if ((found == bound) != bench::expected(true)) {
        state.SkipWithError("the searches named other files");
        return;
    }
    const double ratio = find_best / plain_best;
    state.counters["find/upper_bound"] = ratio;
    state.SetLabel(ratio < kMostFindSlowdown ? "best passes: under 1.5x" : "best passes: 1.5x OR MORE");
}
BENCHMARK(BM_ResidentFindLbaOverUpperBound)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
