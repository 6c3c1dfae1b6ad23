// The cost of the hot diagnostics writers to the code that calls them: 10^6
// calls each of the guest cycle profile's sampling hook, the GPU timeline's
// note and a latency mark, against as many calls of an empty function of
// the same shape through a function pointer, in the same run (goal: each
// under 5 times the empty call, counters x_empty_*). A latency mark must
// read the performance counter, which alone costs many empty calls here:
// x_clock_latency_mark is the mark against a function that only reads it.
// Checked: every call was recorded (the rings' totals rose by the count,
// the newest record holds the last values).
#include "bench_runner.h"
#include "present/gpu_timeline.h"
#include "present/present_diag.h"

#include <SDL_timer.h>
#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kCalls = 1000000;

__attribute__((noinline)) void empty_two(uint64_t, uint32_t) { benchmark::ClobberMemory(); }
__attribute__((noinline)) void empty_three(int, int, int) { benchmark::ClobberMemory(); }
__attribute__((noinline)) uint64_t empty_one(int) { benchmark::ClobberMemory(); return 0; }
__attribute__((noinline)) uint64_t clock_only(int) { return SDL_GetPerformanceCounter(); }

// Calls through pointers the compiler cannot see through, as the core and
// the presenter make them.
void (*volatile s_sample)(uint64_t, uint32_t) = gcp_record;
void (*volatile s_note)(int, int, int) = gpu_timeline_note;
uint64_t (*volatile s_mark)(int) = latency_ring_mark;
void (*volatile s_empty_two)(uint64_t, uint32_t) = empty_two;
void (*volatile s_empty_three)(int, int, int) = empty_three;
uint64_t (*volatile s_empty_one)(int) = empty_one;
uint64_t (*volatile s_clock_only)(int) = clock_only;


void BM_DiagRingWriters(benchmark::State &state)
{
    const int calls = static_cast<int>(bench::sized(kCalls, 1000));
    double sample_s = 0, note_s = 0, mark_s = 0, empty2_s = 0, empty3_s = 0, empty1_s = 0, clock_s = 0;
    bool recorded = true;
    latency_ring_frame_begin();
    for (auto _ : state) {
        const uint64_t gcp_before = guest_cycle_profile_total(), timeline_before = gpu_timeline_total();
        void (*sample)(uint64_t, uint32_t) = s_sample;
        void (*note)(int, int, int) = s_note;
        uint64_t (*mark)(int) = s_mark;
        void (*e2)(uint64_t, uint32_t) = s_empty_two;
        void (*e3)(int, int, int) = s_empty_three;
        uint64_t (*e1)(int) = s_empty_one;
        uint64_t (*clock)(int) = s_clock_only;
        const auto each = [calls](auto call) {
            const Clock::time_point start = Clock::now();
            for (int i = 0; i < calls; ++i)
                call(i);
            return std::chrono::duration<double>(Clock::now() - start).count();
        };
        empty2_s += each([e2](int i) { e2(static_cast<uint64_t>(i), 1); });
        sample_s += each([sample](int i) { sample(static_cast<uint64_t>(i), 1); });
        empty3_s += each([e3](int i) { e3(6, i, 0); });
        note_s += each([note](int i) { note(6, i, 0); });
        empty1_s += each([e1](int i) { e1(2 + (i & 1)); });
        mark_s += each([mark](int i) { mark(2 + (i & 1)); });
        clock_s += each([clock](int i) { clock(i); });
        GuestCycleSample s{};
        GpuTimelineEvent e{};
        recorded = recorded && guest_cycle_profile_total() == bench::expected(gcp_before + calls) &&
                   guest_cycle_profile_get(guest_cycle_profile_total() - 1, &s) &&
                   s.cycle == static_cast<uint64_t>(calls - 1) &&
                   gpu_timeline_total() == timeline_before + calls &&
                   gpu_timeline_get(gpu_timeline_total() - 1, &e) && e.a == static_cast<uint32_t>(calls - 1);
    }
    char dump[512];
    recorded = recorded && latency_ring_dump_json(dump, sizeof dump, 1) > 0 &&
               std::string(dump).find("\"swap_end\":-1.0") == std::string::npos;
    guest_cycle_profile_reset();
    gpu_timeline_reset();
    if (!recorded) {
        state.SkipWithError("a write was not recorded");
        return;
    }
    const double n = static_cast<double>(state.iterations()) * calls;
    state.counters["gcp_record_ns"] = sample_s / n * 1e9;
    state.counters["timeline_note_ns"] = note_s / n * 1e9;
    state.counters["latency_mark_ns"] = mark_s / n * 1e9;
    state.counters["empty_call_ns"] = empty2_s / n * 1e9;
    state.counters["x_empty_gcp_record"] = sample_s / empty2_s;
    state.counters["x_empty_timeline_note"] = note_s / empty3_s;
    state.counters["x_empty_latency_mark"] = mark_s / empty1_s;
    state.counters["x_clock_latency_mark"] = mark_s / clock_s;
}
BENCHMARK(BM_DiagRingWriters)->Unit(benchmark::kMillisecond);

} // namespace
