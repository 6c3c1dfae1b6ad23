// CRC-32 against copying the same bytes with memcpy, for a 64 x 64 texture
// upload's 8 KiB and a 2 MiB RAM image. Each iteration checks every CRC
// against one worked out bit by bit beforehand.
#include "bench_runner.h"

#include "devices/checksum/psx_checksum.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

uint32_t bitwise_crc32(const uint8_t *bytes, size_t size)
{
    uint32_t reg = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        reg ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            reg = (reg & 1u) ? (reg >> 1) ^ 0xEDB88320u : reg >> 1;
    }
    return ~reg;
}

// The argument is the buffer's size; each iteration goes over 16 MiB.
void Crc32AgainstMemcpy(benchmark::State &state)
{
    const size_t size = size_t(state.range(0));
    const int rounds = int(bench::sized((size_t{16} << 20) / size, 1));
    // Source and copy start on pages of their own: a copy whose destination
    // sits a few bytes past a page offset of its source takes the C library's
    // slow path on some CPUs, which would make a poor reference.
    constexpr size_t kPage = 4096;
    const size_t span = (size + kPage - 1) / kPage * kPage;
    std::vector<uint8_t> storage(2 * span + kPage);
    uint8_t *const bytes = storage.data() + (kPage - reinterpret_cast<uintptr_t>(storage.data()) % kPage) % kPage;
    uint8_t *const copy = bytes + span;
    std::mt19937 random(5);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(random());
    const uint32_t expected = bitwise_crc32(bytes, size);

    bench::RatioSamples ratios;
    for (auto _ : state) {
        uint32_t wrong = 0;
        const auto start = Clock::now();
        for (int i = 0; i < rounds; ++i) {
            benchmark::DoNotOptimize(bytes);
            wrong += crc32_compute(bytes, size) != bench::expected(expected);
        }
        const auto middle = Clock::now();
        for (int i = 0; i < rounds; ++i) {
            std::memcpy(copy, bytes, size);
            benchmark::ClobberMemory();
        }
        const auto end = Clock::now();
        if (wrong || std::memcmp(copy, bytes, size) != 0) {
            state.SkipWithError("a CRC-32 differs from the bitwise one, or the copy from its bytes");
            break;
        }
        const std::chrono::duration<double> crc = middle - start, reference = end - middle;
        ratios.add(crc.count(), reference.count());
        state.SetIterationTime(crc.count());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(rounds) * int64_t(size));
    ratios.report(state, "crc/copy");
}

} // namespace

BENCHMARK(Crc32AgainstMemcpy)->Arg(8 << 10)->Arg(2 << 20)->UseManualTime()->Iterations(bench::sized(20, 1));
