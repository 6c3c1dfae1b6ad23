// MDEC decode throughput in macroblocks per second: a frame's worth of
// macroblocks through the data port at 15- and 24-bit depth, for sparse
// (typical movie) and dense coefficient streams, plus the IDCT alone. The
// decodes must give a whole frame's output, the IDCT the result of its
// rules as plain loops.
#include "bench_runner.h"
#include "devices/mdec/mdec.h"
#include "devices/mdec/mdec_internal.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kData = 0x1F801820u;
constexpr int kFrameMacroblocks = 300; // 320 x 240

uint32_t s_seed = 1;
int rnd(int lo, int hi)
{
    s_seed = s_seed * 1103515245u + 12345u;
    return lo + static_cast<int>((s_seed >> 8) % static_cast<uint32_t>(hi - lo + 1));
}

void upload_tables()
{
    mdec_init();
    mdec_write(kData, 0x40000001u);
    for (int i = 0; i < 32; ++i)
        mdec_write(kData, 0x10101010u);
    mdec_write(kData, 0x60000000u);
    const double pi = std::acos(-1.0);
    std::vector<int16_t> s(64);
    for (int f = 0; f < 8; ++f)
        for (int x = 0; x < 8; ++x)
            s[f * 8 + x] = static_cast<int16_t>(
                std::lround(32767.0 * (f ? 1.0 : std::sqrt(0.5)) * std::cos((2 * x + 1) * f * pi / 16)));
    for (int i = 0; i < 64; i += 2)
        mdec_write(kData, static_cast<uint16_t>(s[i]) | static_cast<uint32_t>(static_cast<uint16_t>(s[i + 1])) << 16);
}

// Command words for `count` macroblocks with up to `ac` AC terms per block.
std::vector<uint32_t> stream(int count, int ac, uint32_t depth_bits)
{
    std::vector<uint16_t> h;
    for (int b = 0; b < count * 6; ++b) {
        h.push_back(static_cast<uint16_t>(rnd(1, 20) << 10 | (rnd(-300, 300) & 0x3FF)));
        int k = 0;
        for (int n = rnd(0, ac); n > 0 && k < 60; --n) {
            const int run = rnd(0, 3);
            k += run + 1;
            h.push_back(static_cast<uint16_t>(run << 10 | (rnd(-60, 60) & 0x3FF)));
        }
        h.push_back(0xFE00);
    }
    if (h.size() % 2)
        h.push_back(0xFE00);
    std::vector<uint32_t> words{1u << 29 | depth_bits | static_cast<uint32_t>(h.size() / 2)};
    for (size_t i = 0; i < h.size(); i += 2)
        words.push_back(h[i] | static_cast<uint32_t>(h[i + 1]) << 16);
    return words;
}

// Output words of a frame's macroblocks: 16 x 16 pixels of 2 or 3 bytes.
uint32_t frame_output_words(uint32_t depth_bits)
{
    return kFrameMacroblocks * 16 * 16 * (depth_bits == 2u << 27 ? 3 : 2) / 4;
}

// Every iteration takes the whole stream; a frame decoded after the timed
// ones must give a whole frame's output. Stops the benchmark with an error
// when not.
void decode_frames(benchmark::State &state, int ac, uint32_t depth_bits)
{
    upload_tables();
    const std::vector<uint32_t> words = stream(kFrameMacroblocks, ac, depth_bits);
    const auto count = static_cast<uint32_t>(words.size());
    for (auto _ : state) {
        if (mdec_dma_write_words(words.data(), count) != bench::expected(count)) {
            state.SkipWithError("the decoder did not take the whole stream");
            return;
        }
        benchmark::DoNotOptimize(mdec_dma_read_ready());
        mdec_write(0x1F801824u, 0x80000000u); // drop the output
    }
    mdec_dma_write_words(words.data(), count);
    std::vector<uint32_t> out(frame_output_words(depth_bits) + 1);
    const uint32_t produced = mdec_dma_read_words(out.data(), static_cast<uint32_t>(out.size()));
    mdec_write(0x1F801824u, 0x80000000u);
    const uint32_t expected = bench::expected(frame_output_words(depth_bits));
    if (produced != expected) {
        state.SkipWithError(
            ("a frame gave " + std::to_string(produced) + " output words, not " + std::to_string(expected)).c_str());
        return;
    }
    state.counters["macroblocks/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kFrameMacroblocks, benchmark::Counter::kIsRate);
}

void BM_MdecDecode15Sparse(benchmark::State &state)
{
    decode_frames(state, 6, 3u << 27);
}
BENCHMARK(BM_MdecDecode15Sparse);

void BM_MdecDecode24Sparse(benchmark::State &state)
{
    decode_frames(state, 6, 2u << 27);
}
BENCHMARK(BM_MdecDecode24Sparse);

void BM_MdecDecode15Dense(benchmark::State &state)
{
    decode_frames(state, 40, 3u << 27);
}
BENCHMARK(BM_MdecDecode15Dense);

void BM_MdecDecode24Dense(benchmark::State &state)
{
    decode_frames(state, 40, 2u << 27);
}
BENCHMARK(BM_MdecDecode24Dense);

void BM_MdecIdctBlock(benchmark::State &state)
{
    upload_tables();
    alignas(16) int16_t blocks[64][64];
    for (auto &b : blocks)
        for (int16_t &v : b)
            v = static_cast<int16_t>(rnd(-500, 500));
    alignas(16) int16_t work[64];
    size_t n = 0;
    for (auto _ : state) {
        for (int i = 0; i < 64; ++i)
            work[i] = blocks[n & 63][i];
        mdec_idct_block_sse2(work);
        benchmark::DoNotOptimize(work[0]);
        ++n;
    }
    // The last block again through the rules as plain loops.
    int16_t reference[64];
    std::copy(blocks[(n - 1) & 63], blocks[(n - 1) & 63] + 64, reference);
    mdec_idct_reference(g_mdec.scale_table, reference);
    int differ = 0;
    for (int i = 0; i < 64; ++i)
        differ += work[i] != reference[i];
    const int expected = bench::expected(0);
    if (differ != expected)
        return state.SkipWithError(("the last block: " + std::to_string(differ) +
                                    " values differ from the plain loops', not " + std::to_string(expected))
                                       .c_str());
    state.counters["blocks/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MdecIdctBlock);

} // namespace
