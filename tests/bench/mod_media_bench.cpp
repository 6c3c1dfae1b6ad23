// Loading donor media against the least the loader must do, in the same
// iteration: a 64 MiB "file" donor against reading the file whole and
// hashing it with SHA-256, and a 200 MiB raw Mode-2 image as "psx-mode2"
// against ReadRawSector of every sector and the same hash of what is kept.
// The images are written at set-up; every load must give the bytes the
// reference read and hashed.
#include "bench_runner.h"
#include "devices/checksum/psx_checksum.h"
#include "devices/disc/cd_sector.h"
#include "devices/disc/iso_reader.h"
#include "mods/mod_media.h"

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

void fill(uint8_t *out, size_t n, uint32_t &seed)
{
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        out[i] = uint8_t(seed >> 24);
    }
}

std::string sha_hex(PsxSha256Ctx &ctx)
{
    uint8_t digest[32];
    char hex[65];
    psx_sha256_final(&ctx, digest);
    psx_sha256_hex(digest, hex);
    return hex;
}

// The reference for a "file" donor: the file read whole into bytes and
// hashed.
std::string read_and_hash(const fs::path &path, Bytes &bytes)
{
    std::ifstream in(path, std::ios::binary);
    bytes.resize(size_t(fs::file_size(path)));
    in.read(reinterpret_cast<char *>(bytes.data()), std::streamsize(bytes.size()));
    PsxSha256Ctx ctx;
    psx_sha256_init(&ctx);
    psx_sha256_update(&ctx, bytes.data(), bytes.size());
    return sha_hex(ctx);
}

// The reference for a Mode-2 donor: every raw sector read, and bytes 16 to
// 2,351 of each hashed.
std::string raw_sectors_hashed(const fs::path &path)
{
    PS1::ISOReader reader;
    if (!reader.Open(path))
        return {};
    PsxSha256Ctx ctx;
    psx_sha256_init(&ctx);
    uint8_t raw[PS1::kSectorRawBytes];
    for (uint32_t s = 0; s < reader.GetSectorCount(); ++s) {
        if (!reader.ReadRawSector(s, raw))
            return {};
        psx_sha256_update(&ctx, raw + 16, VelmorantV4::kModMode2SectorBytes);
    }
    return sha_hex(ctx);
}

// Raw Mode 2 Form 1 sectors of filler, with a primary volume descriptor in
// sector 16 that spans them all.
bool write_mode2_image(const fs::path &path, uint32_t sectors)
{
    std::ofstream out(path, std::ios::binary);
    uint8_t user[PS1::kSectorUserBytes], raw[PS1::kSectorRawBytes];
    uint32_t seed = 7;
    for (uint32_t s = 0; s < sectors && out; ++s) {
        fill(user, sizeof user, seed);
        if (s == 16) {
            std::memset(user, 0, sizeof user);
            std::memcpy(user, "\x01" "CD001" "\x01", 7);
            for (int i = 0; i < 4; ++i) {
                user[80 + i] = uint8_t(sectors >> (8 * i));
                user[87 - i] = uint8_t(sectors >> (8 * i));
            }
            std::memcpy(user + 128, "\x00\x08\x08\x00", 4);
        }
        PS1::cd_write_mode2_form1(raw, s, user);
        out.write(reinterpret_cast<const char *>(raw), sizeof raw);
    }
    return bool(out);
}

void ModMediaFileAgainstReadAndHash(benchmark::State &state)
{
    bench::ScratchFolder folder{"velmorant-media-bench"};
    const fs::path file = folder.path() / "donor.dat";
    {
        Bytes bytes(size_t(bench::sized(64, 1)) << 20);
        uint32_t seed = 3;
        fill(bytes.data(), bytes.size(), seed);
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                                    std::streamsize(bytes.size()));
    }
    bench::RatioSamples ratios;
    size_t bytes = 0;
    for (auto _ : state) {
        // Fresh memory for each, as a loader must take.
        Bytes reference;
        const auto start = Clock::now();
        const std::string sha = read_and_hash(file, reference);
        const auto middle = Clock::now();
        VelmorantV4::ModMediaBytes out;
        std::string error;
        const bool ok = VelmorantV4::load_mod_media(file, "file", int64_t(reference.size()), bench::expected(sha),
                                                    out, &error);
        const auto end = Clock::now();
        if (!ok || *out != reference) {
            state.SkipWithError(("the donor does not load as the file it is: " + error).c_str());
            break;
        }
        bytes = reference.size();
        const std::chrono::duration<double> read = middle - start, load = end - middle;
        ratios.add(load.count(), read.count());
        state.SetIterationTime(load.count());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(bytes));
    ratios.report(state, "load/read_hash");
    state.SetLabel("goal: load/read_hash under 1.15");
}

void ModMediaMode2AgainstRawReads(benchmark::State &state)
{
    bench::ScratchFolder folder{"velmorant-media-bench"};
    const fs::path image = folder.path() / "donor.bin";
    const uint32_t sectors = uint32_t(bench::sized((200u << 20) / PS1::kSectorRawBytes, 64));
    if (!write_mode2_image(image, sectors)) {
        state.SkipWithError("the Mode-2 image could not be written");
        return;
    }
    const int64_t size = int64_t(sectors) * VelmorantV4::kModMode2SectorBytes;
    bench::RatioSamples ratios;
    for (auto _ : state) {
        const auto start = Clock::now();
        const std::string sha = raw_sectors_hashed(image);
        const auto middle = Clock::now();
        VelmorantV4::ModMediaBytes out;
        std::string error;
        const bool ok = VelmorantV4::load_mod_media(image, "psx-mode2", size, bench::expected(sha), out, &error);
        const auto end = Clock::now();
        if (sha.empty() || !ok || int64_t(out->size()) != size) {
            state.SkipWithError(("the Mode-2 donor does not load as its sectors hash: " + error).c_str());
            break;
        }
        const std::chrono::duration<double> read = middle - start, load = end - middle;
        ratios.add(load.count(), read.count());
        state.SetIterationTime(load.count());
    }
    state.SetBytesProcessed(state.iterations() * size);
    ratios.report(state, "load/raw_reads");
    state.SetLabel("goal: load/raw_reads under 1.2");
}

} // namespace

BENCHMARK(ModMediaFileAgainstReadAndHash)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench::sized(8, 1));
BENCHMARK(ModMediaMode2AgainstRawReads)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench::sized(4, 1));
