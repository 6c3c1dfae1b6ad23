// The audio ring's pull path in output frames per second: SPU-rate stereo
// resampled to a 48 kHz device in the callback's 1,024-frame (and a smaller
// 256-frame) pulls, with the ring kept at its target fill between pulls.
#include "bench_runner.h"
#include "host/audio/audio_ring.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <vector>

namespace {

void BM_AudioRingPull(benchmark::State &state)
{
    const int frames = static_cast<int>(state.range(0));
    rab_config c;
    rab_config_defaults(&c);
    c.in_rate = 44100.0;
    rab_ring ring;
    if (rab_init(&ring, &c) != RAB_OK) {
        state.SkipWithError("rab_init failed");
        return;
    }
    std::vector<int16_t> in(2 * 8192);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<int16_t>(12000.0 * std::sin(0.0712 * static_cast<double>(i / 2)));
    std::vector<int16_t> out(2 * static_cast<size_t>(frames));
    // Queue the target before timing, then top the ring up outside the timed
    // region whenever it falls below it.
    rab_push(&ring, in.data(), 8192);
    for (auto _ : state) {
        if (rab_fill_ms(&ring) < 185.0) {
            state.PauseTiming();
            rab_push(&ring, in.data(), 2048);
            state.ResumeTiming();
        }
        if (rab_pull(&ring, out.data(), frames) != bench::expected(frames)) {
            state.SkipWithError("a pull fell short");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    rab_stats s;
    rab_get_stats(&ring, &s);
    int16_t peak = 0;
    for (int16_t v : out)
        peak = std::max<int16_t>(peak, static_cast<int16_t>(std::abs(v)));
    if (!state.error_occurred() && s.underruns != bench::expected(0u))
        state.SkipWithError("the ring ran dry");
    if (!state.error_occurred() && peak < 6000) // the tone's amplitude is 12,000
        state.SkipWithError("the last pull is not the tone");
    if (!state.error_occurred())
        state.SetItemsProcessed(state.iterations() * frames);
    rab_free(&ring);
}
BENCHMARK(BM_AudioRingPull)->Arg(256)->Arg(1024);

} // namespace
