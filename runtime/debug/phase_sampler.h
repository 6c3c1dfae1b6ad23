// The phase sampler: a thread that wakes every millisecond, asks the
// emulator which execution phase it is in, and keeps per-second counts of
// the phases (64 one-second buckets) and tables of the hottest guest
// addresses of native overlay and static compiled code. It is the only
// writer of its state; the commands read it on the main thread without
// locks (a sum may mix two neighbouring milliseconds).
#pragma once

#include <atomic>
#include <stddef.h>
#include <stdint.h>

constexpr uint32_t kPhaseBuckets = 64;
constexpr uint32_t kPhotSlots = 4096;
constexpr uint32_t kPhotProbes = 16;

// The execution phases psx_exec_phase reports.
enum ExecPhase { kPhaseInterp = 1, kPhaseNative = 2, kPhaseStatic = 3, kPhaseGpu = 4 };

struct PhaseBucket {
    std::atomic<uint64_t> second; // the second the counters hold
    std::atomic<uint32_t> total, interp, native, statik, gpu, exc;
};

// A hot-address table: guest address and samples per slot, and the samples
// of addresses that found their 16 probe slots taken.
struct PhotTable {
    std::atomic<uint32_t> addr[kPhotSlots];
    std::atomic<uint64_t> count[kPhotSlots];
    std::atomic<uint64_t> drops;
};

struct PhaseSampler {
    PhaseBucket buckets[kPhaseBuckets];
    std::atomic<uint64_t> samples_all, interp_all, native_all, static_all;
    PhotTable native_hot, static_hot;
};

// The process's sampler state.
PhaseSampler &phase_sampler(void);
// Starts the sampler thread once (later calls do nothing); it runs until
// the process ends.
void phase_sampler_start(void);
// Whether the sampler thread was started.
bool phase_sampler_started(void);
// The sampler's clock: seconds of the monotonic tick count.
uint64_t phase_sampler_now_s(void);
// Counts one sample taken in second: its phase, the native function and
// static function entered last (used by their phases), and whether a guest
// exception is being handled.
void phase_sampler_count(PhaseSampler &s, uint64_t second, int phase, uint32_t native_fn, uint32_t static_fn,
                         bool in_exception);
// Counts one sample of a guest address (0 is ignored) in the table.
void phot_add_to(PhotTable &table, uint32_t address);

// The "phase_profile" reply for the seconds up to last_second (window
// clamped to 1..62), and the "phase_hot" reply (top clamped to 1..64,
// the static table when set starts with 's'). The reply's length.
int phase_profile_json(const PhaseSampler &s, int id, uint64_t last_second, int32_t window, char *buf, size_t size);
int phase_hot_json(const PhaseSampler &s, int id, int32_t top, const char *set, char *buf, size_t size);
