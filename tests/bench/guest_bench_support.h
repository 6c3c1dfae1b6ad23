// What the benchmarks of the guest program in demo/tests/bench/ have in
// common: reading the program, booting the bus with the test BIOS around it,
// calling its main through the scheduler loop, counting the instructions of
// a call, and the timing and the counters they report.
//
// The program's path and the test BIOS image come from the executable's
// VELMORANT_BENCH_EXE and VELMORANT_TEST_BIOS_IMAGE.
#pragma once

#include "bench.h"
#include "bench_runner.h"
#include "guest_insn_counter.h"

#include "psx_cpu.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// The inputs of the full runs.
constexpr uint32_t kCrcBytes = BENCH_BUFFER_BYTES;
constexpr uint32_t kFibN = 24;
constexpr uint32_t kSeed = 0x1234567u;
// Passes over the 1 MiB buffer of the bytewise CRC (16 MiB) and of the stores.
constexpr uint32_t kCrcBytewisePasses = 16;
constexpr uint32_t kStorePasses = 16;

// The program: header fields and the memory image.
struct GuestExe {
    std::vector<uint8_t> image; // may be registered as the text image: lives for the run
    uint32_t entry = 0, gp = 0, load = 0, stack = 0;

    uint32_t phys() const { return load & 0x1FFFFFFFu; }
    uint32_t size() const { return static_cast<uint32_t>(image.size()); }
};

// Reads the program into exe and boots the bus with the test BIOS active,
// cpu fresh and the program's image copied into RAM at its load address,
// where the text image starts. How the code may run (registered text or
// changed code) is left to the caller. False, with a message, on failure.
bool boot_guest(GuestExe &exe, CPUState &cpu);
// The same with another guest program.
bool boot_guest_exe(const char *path, GuestExe &exe, CPUState &cpu);

// One call of the program's main(command, argument) through the scheduler
// loop; returns its answer from the result word. The guest cycles the call
// took in *cycles when cycles is not null.
uint32_t call_guest(CPUState &cpu, const GuestExe &exe, uint32_t command, uint32_t argument,
                    uint64_t *cycles = nullptr);

// The program's image in the counter's own RAM.
void load_counter(GuestCounter &counter, const GuestExe &exe);

// Instructions of one call, counted by the counting interpreter over its
// own RAM; the answer (v0) in *answer when answer is not null.
uint64_t count_call(GuestCounter &counter, const GuestExe &exe, uint32_t command, uint32_t argument,
                    uint32_t *answer = nullptr);

// One run as the counting interpreter sees it: instructions, loads, calls
// and the answer. Without multiply or divide, translated code charges exactly one
// cycle per instruction and two more per load.
struct KernelCount {
    uint64_t insns = 0, loads = 0, calls = 0;
    uint32_t answer = 0;

    uint64_t cycles() const { return insns + 2 * loads; }
};

// The full runs as the counting interpreter sees them, after the fill:
// CRC-32 over kCrcBytes, fib(kFibN), the bytewise CRC and the stores.
struct FullCounts {
    KernelCount crc, fib, crc_bytewise, stores;
};

// count_call with its loads and answer.
KernelCount count_kernel(GuestCounter &counter, const GuestExe &exe, uint32_t command, uint32_t argument);

// Counts the full runs; false, with a message, when the program left the
// counter's instruction set.
bool count_full_runs(const GuestExe &exe, FullCounts &counts);

// The wall seconds of one run of work.
template <typename F> double seconds_of(F &&work)
{
    const auto t0 = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Stops the benchmark with an error unless a run answered `expected`;
// whether it may go on.
bool answer_ok(benchmark::State &state, const char *run, uint32_t answer, uint32_t expected);

// The guest_insn/s counter: insns guest instructions per iteration.
void report_guest_rate(benchmark::State &state, uint64_t insns);

// True when the command line asks for the check only.
bool check_only(int argc, char **argv);

} // namespace bench
