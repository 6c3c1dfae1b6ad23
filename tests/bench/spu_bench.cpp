// SPU mixing throughput: 24 voices playing looped ADPCM at different pitches
// with envelopes, volume sweeps and the reverb writing its work area,
// reported as voice-seconds of guest audio mixed per host second and as
// multiples of real time.
#include "bench_runner.h"
#include "psx_cpu.h"
#include "devices/spu/spu.h"
#include "devices/spu/spu_envelope_internal.h"
#include "devices/spu/spu_internal.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

constexpr uint32_t kBase = 0x1F801C00u;
constexpr uint32_t kToneBlocks = 64;
constexpr double kFramesPerSecond = 44100.0;

void wr(uint32_t offset, uint16_t value)
{
    spu_write(kBase + offset, value);
}

// ADPCM filters, for encoding the benchmark's tone.
constexpr int kFilters[5][2] = {{0, 0}, {60, 0}, {115, -52}, {98, -55}, {122, -60}};

// A looped tone of two sines encoded into ADPCM blocks, each block through
// another filter, uploaded through the transfer FIFO.
void upload_tone(uint32_t address)
{
    wr(0x1A6, static_cast<uint16_t>(address / 8));
    int h1 = 0, h2 = 0;
    for (uint32_t b = 0; b < kToneBlocks; ++b) {
        const int filter = static_cast<int>(b % 5), shift = 4;
        const uint8_t flags = b == 0 ? 0x04 : (b == kToneBlocks - 1 ? 0x03 : 0x00);
        uint8_t bytes[16] = {static_cast<uint8_t>(filter << 4 | shift), flags};
        for (int i = 0; i < 28; ++i) {
            const int t = (b * 28 + i);
            const int target = static_cast<int>(12000 * std::sin(t * 0.17) + 5000 * std::sin(t * 0.61));
            const int predicted = (kFilters[filter][0] * h1 + kFilters[filter][1] * h2 + 32) >> 6;
            const int nibble = std::clamp((target - predicted + (1 << (11 - shift))) >> (12 - shift), -8, 7);
            const int s = std::clamp((static_cast<int16_t>(nibble << 12) >> shift) + predicted, -32768, 32767);
            h2 = h1;
            h1 = s;
            bytes[2 + i / 2] |= static_cast<uint8_t>((nibble & 15) << (4 * (i & 1)));
        }
        for (int i = 0; i < 16; i += 2)
            wr(0x1A8, static_cast<uint16_t>(bytes[i] | bytes[i + 1] << 8));
    }
}

// A reverb configured like a room: delay lines spread over a 32 KiB area.
void configure_reverb()
{
    const uint16_t regs[32] = {0x007D, 0x005B, 0x6D80, 0x54B8, 0xBED0, 0x0000, 0x0000, 0xBA80,
                               0x5800, 0x5300, 0x04D6, 0x0333, 0x03F0, 0x0227, 0x0374, 0x01EF,
                               0x0334, 0x01B5, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
                               0x0000, 0x0000, 0x01B4, 0x0136, 0x00B8, 0x005C, 0x8000, 0x8000};
    for (uint32_t i = 0; i < 32; ++i)
        wr(0x1C0 + 2 * i, regs[i]);
    wr(0x1A2, 0xF000); // work area from 0x78000
    wr(0x184, 0x3000);
    wr(0x186, 0x3000);
}

void setup_voices()
{
    for (uint32_t k = 0; k < kSpuHwVoices; ++k) {
        const uint32_t r = k * 16;
        wr(r + 0x0, k % 3 ? 0x2000 : 0x8000 | 0x40); // some volumes sweep
        wr(r + 0x2, 0x1800);
        wr(r + 0x4, static_cast<uint16_t>(0x0800 + 0x0173 * k));
        wr(r + 0x6, 0x1000 / 8);
        wr(r + 0x8, 0x0A8F);
        wr(r + 0xA, 0x8C5F); // slow exponential sustain
    }
    wr(0x198, 0xFFFF); // every voice feeds the reverb
    wr(0x19A, 0x00FF);
    wr(0x188, 0xFFFF);
    wr(0x18A, 0x00FF);
}

void BM_SpuMix24VoicesWithReverb(benchmark::State &state)
{
    const uint64_t saved_cycle = psx_cycle_count;
    spu_init();
    wr(0x1AA, 0xC080); // SPU on, reverb writing
    wr(0x180, 0x3FFF);
    wr(0x182, 0x3FFF);
    upload_tone(0x1000);
    configure_reverb();
    setup_voices();
    uint64_t frames = 0;
    for (auto _ : state) {
        psx_cycle_count += static_cast<uint64_t>(kSpuChunkFrames) * kSpuFrameCycles;
        spu_catch_up();
        frames += kSpuChunkFrames;
    }
    benchmark::DoNotOptimize(g_spu_mixer.block[0][0]);
    uint32_t active = 0;
    for (uint32_t k = 0; k < kSpuHwVoices; ++k)
        active += g_spu.voices[k].active != 0;
    if (active != bench::expected(kSpuHwVoices))
        state.SkipWithError("a voice stopped");
    const double guest_seconds = static_cast<double>(frames) / kFramesPerSecond;
    state.counters["voice_s/s"] = benchmark::Counter(guest_seconds * kSpuHwVoices, benchmark::Counter::kIsRate);
    // Guest seconds per host second: mixing at real time takes 100 / x
    // percent of one core.
    state.counters["x_realtime"] = benchmark::Counter(guest_seconds, benchmark::Counter::kIsRate);
    spu_init();
    psx_cycle_count = saved_cycle;
}
BENCHMARK(BM_SpuMix24VoicesWithReverb)->Unit(benchmark::kMillisecond);

} // namespace
