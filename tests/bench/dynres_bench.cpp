// 10,000 VBlank samples of each dynamic-resolution controller against an
// empty loop over the same samples. The samples ramp the load so that the
// controllers close windows and step; each iteration checks the windows
// closed and the final levels against a run worked out beforehand.
#include "bench_runner.h"
#include "present/dynres_ctl.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSamples = 10000;
constexpr double kPeriod = 1.0 / 60.0;

// What a run is judged by; both fields must match for two runs to count as equal.
struct Outcome {
    uint64_t windows;
    int level;
    bool operator==(const Outcome &o) const { return windows == o.windows && level == o.level; }
};

std::vector<DynresSample> load_samples()
{
    std::vector<DynresSample> v(kSamples);
    for (int i = 0; i < kSamples; ++i) {
        // The load changes every 600 samples, 10 seconds at 60 Hz: samples 0 to 599 use 0.97 of
        // the period, 600 to 1199 use 0.3, and so on.
        const double load = (i / 600) % 2 ? 0.3 : 0.97;
        // In the heavy stretches every tenth sample has a second field 30% above the period, about
        // 21.7 ms instead of 16.7; the light stretches have none.
        v[size_t(i)] = {kPeriod, i % 10 == 0 && load > 0.9 ? 1.3 * kPeriod : kPeriod, load * kPeriod, 0};
    }
    return v;
}

std::vector<DynrtSample> rt_samples()
{
    std::vector<DynrtSample> v(kSamples);
    for (int i = 0; i < kSamples; ++i) {
        // The heavy stretches ask for more than a whole period here, 1.1 * 16.7 = 18.3 ms.
        const double load = (i / 600) % 2 ? 0.3 : 1.1;
        v[size_t(i)] = {kPeriod, kPeriod, 1, load * kPeriod, 0.0, 0, 0.0};
    }
    return v;
}

Outcome run_load(const std::vector<DynresSample> &in)
{
    // Each run starts from a newly initialised state and a clock at zero, so that repeated runs
    // over the same samples can be compared.
    DynresState s;
    dynres_init(&s, nullptr, 1, 8, 8);
    double t = 0;
    // The clock advances before the call, so the first sample is stamped with its own dt_s, not 0.
    for (const DynresSample &x : in)
        dynres_sample(&s, t += x.dt_s, &x);
    return {s.windows, s.level};
}

Outcome run_rt(const std::vector<DynrtSample> &in)
{
    DynrtState s;
    dynrt_init(&s, nullptr, 1, 8, 8);
    double t = 0;
    for (const DynrtSample &x : in)
        dynrt_sample(&s, t += x.dt_s, &x);
    return {s.windows, s.level};
}

template <typename Sample> double empty_loop(const std::vector<Sample> &in)
{
    double t = 0;
    for (const Sample &x : in) {
        t += x.dt_s;
        // Keeps the compiler from folding the additions away, which would leave nothing to time as
        // the reference.
        benchmark::DoNotOptimize(t);
    }
    return t;
}

template <typename Sample>
void controller_bench(benchmark::State &state, const std::vector<Sample> &in, Outcome (*run)(const std::vector<Sample> &))
{
    // This untimed run sets the outcome that each timed run must repeat. One that closes no window
    // is refused, as matching it would show nothing about the controller stepping.
    const Outcome expected = run(in);
    if (expected.windows == 0) {
        state.SkipWithError("the samples closed no window");
        return;
    }
    bench::RatioSamples ratios;
    for (auto _ : state) {
        const auto start = Clock::now();
        const Outcome got = run(in);
        const auto middle = Clock::now();
        benchmark::DoNotOptimize(empty_loop(in));
        const auto end = Clock::now();
        if (!(got == Outcome{bench::expected(expected.windows), expected.level})) {
            state.SkipWithError("a run closed other windows or ended at another level");
            break;
        }
        const std::chrono::duration<double> work = middle - start, reference = end - middle;
        ratios.add(work.count(), reference.count());
        // Only the controller's run is reported as the iteration's time; the empty loop enters
        // through the ratio alone.
        state.SetIterationTime(work.count());
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
    ratios.report(state, "samples/empty");
}

void DynresSampleAgainstEmptyLoop(benchmark::State &state)
{
    controller_bench(state, load_samples(), run_load);
}

void DynrtSampleAgainstEmptyLoop(benchmark::State &state)
{
    controller_bench(state, rt_samples(), run_rt);
}

} // namespace

BENCHMARK(DynresSampleAgainstEmptyLoop)->UseManualTime()->Iterations(bench::sized(50, 1));
BENCHMARK(DynrtSampleAgainstEmptyLoop)->UseManualTime()->Iterations(bench::sized(50, 1));
