// The host profiler's costs to the emulator.
//
// Short span: bracketing host work shorter than 50 us with host_span_begin
// and host_span_end, against the two clock reads it cannot do without
// (goal: at most 1.2 times, counter x_two_clock_reads). Checked: the spans
// kept are the few the scheduler stretched to 50 us or more, and a long one
// is kept.
//
// Phase sampler: a headless vblank with a frame's worth of work (a CRC-32
// of 2 MiB) with the phase sampler thread waking every millisecond, against
// the same frames before it started (goal: at most 1.02 times, counter
// x_without_sampler). Checked: every frame's CRC is the same, the frame
// count advanced by every vblank, and the sampler took samples. The thread
// is never stopped, so this benchmark must run before anything starts the
// debug server: run it on its own (--benchmark_filter=BM_VblankFramePhaseSampler).
#include "core/base/host_profiler.h"
#include "core/time/video_timing.h"
#include "debug/phase_sampler.h"
#include "devices/checksum/psx_checksum.h"
#include "present/vblank_presenter.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSpansPerIteration = 1000;
constexpr size_t kFrameBytes = 2u << 20;
constexpr int kFramesPerRun = 120;

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_HostSpanShort(benchmark::State &state)
{
    host_profiler_reset();
    double span_seconds = 0, clock_seconds = 0;
    uint32_t sink = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        for (int i = 0; i < kSpansPerIteration; ++i) {
            const uint64_t s = host_span_begin();
            host_span_end(HOST_SPAN_DISC_READ, s, static_cast<uint32_t>(i));
        }
        span_seconds += seconds_since(start);
        start = Clock::now();
        for (int i = 0; i < kSpansPerIteration; ++i) {
            const Clock::time_point a = Clock::now();
            const Clock::time_point b = Clock::now();
            sink += static_cast<uint32_t>((b - a).count());
        }
        clock_seconds += seconds_since(start);
    }
    benchmark::DoNotOptimize(sink);
    // A span kept here was stretched past 50 us by the scheduler.
    const uint64_t kept = host_span_total();
    bool none_short = kept < state.iterations() * kSpansPerIteration / 100;
    for (uint64_t seq = 0; seq < kept && seq < kHostSpanSlots; ++seq) {
        HostSpan s{};
        none_short = none_short && (!host_span_get(seq, &s) || s.duration_us >= kHostSpanMinUs);
    }
    host_span_record(HOST_SPAN_DISC_READ, 0, 60, 1);
    const bool long_kept = host_span_total() == kept + 1 && host_span_get(kept, nullptr) == 1;
    host_profiler_reset();
    if (!none_short || !long_kept) {
        state.SkipWithError("short spans were kept or a long one was not");
        return;
    }
    const double n = static_cast<double>(state.iterations()) * kSpansPerIteration;
    state.counters["span_ns"] = span_seconds / n * 1e9;
    state.counters["two_clock_reads_ns"] = clock_seconds / n * 1e9;
    state.counters["x_two_clock_reads"] = span_seconds / clock_seconds;
}
BENCHMARK(BM_HostSpanShort);

// One frame: the headless vblank and the frame's work; its CRC.
uint32_t frame(const std::vector<uint8_t> &work)
{
    sdl_vblank_present();
    return crc32_compute(work.data(), work.size());
}

// Runs the frames; their seconds, false when a CRC differed.
bool run_frames(const std::vector<uint8_t> &work, uint32_t expected, double *seconds)
{
    bool same = true;
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < kFramesPerRun; ++i)
        same = frame(work) == expected && same;
    *seconds += seconds_since(start);
    return same;
}

void BM_VblankFramePhaseSampler(benchmark::State &state)
{
    if (phase_sampler_started()) {
        state.SkipWithError("the phase sampler already runs: run this benchmark on its own");
        return;
    }
    PresentSettings settings;
    settings.headless = true;
    present_configure(settings);
    std::vector<uint8_t> work(kFrameBytes);
    for (size_t i = 0; i < work.size(); ++i)
        work[i] = static_cast<uint8_t>(i * 31 + 7);
    const uint32_t expected = crc32_compute(work.data(), work.size());
    const uint64_t frames_before = s_frame_count;
    double without = 0, with = 0;
    bool same = true;
    for (auto _ : state)
        same = run_frames(work, expected, &without) && same;
    phase_sampler_start();
    const uint64_t samples_before = phase_sampler().samples_all.load();
    for (int64_t i = 0; i < state.iterations(); ++i)
        same = run_frames(work, expected, &with) && same;
    const uint64_t samples = phase_sampler().samples_all.load() - samples_before;
    const uint64_t frames = s_frame_count - frames_before;
    if (!same || frames != 2u * kFramesPerRun * static_cast<uint64_t>(state.iterations()) || samples == 0) {
        state.SkipWithError("a frame's work differed, a vblank was not counted, or nothing was sampled");
        return;
    }
    const double n = static_cast<double>(state.iterations()) * kFramesPerRun;
    state.counters["frame_us"] = with / n * 1e6;
    state.counters["frame_without_sampler_us"] = without / n * 1e6;
    state.counters["x_without_sampler"] = with / without;
    state.counters["samples"] = static_cast<double>(samples);
}
BENCHMARK(BM_VblankFramePhaseSampler)->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace
