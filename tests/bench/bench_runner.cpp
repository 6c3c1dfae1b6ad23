// The benchmark programs' shared run (see bench_runner.h).
#include "bench_runner.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

namespace {

bool switch_set(const char *name)
{
    const char *value = std::getenv(name);
    return value && *value && std::strcmp(value, "0") != 0;
}

// The least time per benchmark of a quick run, before the command line's
// own options, which may set another.
char s_quick_min_time[] = "--benchmark_min_time=0.001";

// The console report, noting each run that ended in an error; in colour
// on a terminal only, as the library's own report is by default.
class ErrorNotingReporter : public benchmark::ConsoleReporter {
public:
    ErrorNotingReporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs)
            if (run.error_occurred)
                ++errors_;
        ConsoleReporter::ReportRuns(runs);
    }
    int errors() const { return errors_; }

private:
    int errors_ = 0;
};

} // namespace

namespace bench {

// Read at their first use, which may come before main: benchmark
// registrations use them.
bool quick()
{
    static const bool set = switch_set("VELMORANT_BENCH_QUICK");
    return set;
}

int64_t sized(int64_t full, int64_t quick_count)
{
    return quick() ? quick_count : full;
}

bool checks_broken()
{
    static const bool set = switch_set("VELMORANT_BENCH_BREAK_CHECKS");
    return set;
}

int run_benchmarks(int argc, char **argv, void (*register_benchmarks)())
{
    std::vector<char *> args(argv, argv + argc);
    if (quick())
        args.insert(args.begin() + (argc > 0 ? 1 : 0), s_quick_min_time);
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    if (register_benchmarks)
        register_benchmarks();
    ErrorNotingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (reporter.errors() == 0)
        return 0;
    std::fprintf(stderr, "%d benchmark(s) stopped with an error\n", reporter.errors());
    return 1;
}

void RatioSamples::report(benchmark::State &state, const std::string &name)
{
    if (ratios.empty())
        return;
    std::sort(ratios.begin(), ratios.end());
    const size_t n = ratios.size();
    const double median = n % 2 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2;
    state.counters[name + "_median"] = median;
    state.counters[name + "_min"] = ratios.front();
}


ScratchFolder::ScratchFolder(const char *name)
{
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()))
        path_ = pattern;
}

ScratchFolder::~ScratchFolder()
{
    std::error_code ec;
    if (!path_.empty())
        std::filesystem::remove_all(path_, ec);
}

} // namespace bench
