// Every benchmark program's main: the benchmark library's own run, with a
// reporter that remembers whether any benchmark stopped with an error, so
// that a failed check ends the program with 1 rather than 0.
//
// Two switches of the environment, read when the program starts, serve the
// test that every benchmark checks what it times (bench_checks.py):
//   VELMORANT_BENCH_QUICK=1          every benchmark as short as it goes: one
//                                    iteration where the count is fixed, the
//                                    smallest inputs, the least time per run;
//                                    the checks as they are. Its figures mean
//                                    nothing.
//   VELMORANT_BENCH_BREAK_CHECKS=1   the checks compare with wrong values (a
//                                    pixel count one off, a save that fails),
//                                    so that every benchmark must stop with an
//                                    error instead of a time.
#pragma once

#include "platform/atomic_file.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace benchmark {
class State;
}

namespace bench {

// Initialises the library from the command line, registers what the
// callback adds (may be null), runs the benchmarks the command line selects
// and returns the program's exit code: 1 for unrecognised arguments or a
// benchmark that reported an error, else 0. A quick run takes the least
// time per benchmark that the command line does not set otherwise.
int run_benchmarks(int argc, char **argv, void (*register_benchmarks)());

// Whether this is a quick run.
bool quick();

// A benchmark's fixed count (of iterations, frames, inputs): full, or
// quick_count in a quick run.
int64_t sized(int64_t full, int64_t quick_count = 1);

// Whether the checks are broken on purpose.
bool checks_broken();

// What a check compares with: value, or one that differs from it when the
// checks are broken (a number one more, the opposite truth, a longer text).
template <class T> T expected(T value)
{
    if (!checks_broken())
        return value;
    if constexpr (std::is_same_v<T, bool>)
        return !value;
    else if constexpr (std::is_arithmetic_v<T>)
        return static_cast<T>(value + 1);
    else
        return value + "?";
}

// Ratios of a run's time to a reference run's taken in the same benchmark
// iteration, so that a noisy moment spoils one sample and not every ratio.
// Reported as the counters <name>_median and <name>_min.
struct RatioSamples {
    std::vector<double> ratios;

    void add(double seconds, double reference_seconds) { ratios.push_back(seconds / reference_seconds); }
    void report(benchmark::State &state, const std::string &name);
};

// Whether a step the benchmark needs succeeded as its check sees it: ok,
// or a failure when the checks are broken.
inline bool succeeded(bool ok)
{
    return ok && !checks_broken();
}


// A scratch folder of a benchmark in the temporary folder, named from
// `name` and removed with everything in it at the end; its path is empty
// when it could not be made.
// Writes a benchmark's input file whole, through a temporary file and a
// rename, making its folder first; false, with the reason on standard
// error, when it could not.
inline bool write_file(const std::filesystem::path &path, std::string_view bytes)
{
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    std::string error;
    if (psx::atomic_write_file(path, bytes, &error))
        return true;
    std::fprintf(stderr, "cannot write %s: %s\n", path.string().c_str(), error.c_str());
    return false;
}

class ScratchFolder {
public:
    explicit ScratchFolder(const char *name);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;
    const std::filesystem::path &path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace bench
