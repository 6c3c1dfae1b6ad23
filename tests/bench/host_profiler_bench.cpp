// The host profiler's costs to the emulator.
//
// Short span: bracketing host work shorter than 50 us with host_span_begin
// and host_span_end, against the two clock reads it cannot do without
// (goal: at most 1.2 times, counter x_two_clock_reads). Checked: the spans
// kept are the few the scheduler stretched to 50 us or more, and a long one
// is kept. The phase sampler's cost is measured with the debug server's.
#include "bench_runner.h"
#include "core/base/host_profiler.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSpansPerIteration = 1000;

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
    bool none_short = kept < static_cast<uint64_t>(state.iterations()) * kSpansPerIteration / 100;
    for (uint64_t seq = 0; seq < kept && seq < kHostSpanSlots; ++seq) {
        HostSpan s{};
        none_short = none_short && (!host_span_get(seq, &s) || s.duration_us >= kHostSpanMinUs);
    }
    host_span_record(HOST_SPAN_DISC_READ, 0, 60, 1);
    const bool long_kept = host_span_total() == bench::expected(kept + 1) && host_span_get(kept, nullptr) == 1;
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


} // namespace
