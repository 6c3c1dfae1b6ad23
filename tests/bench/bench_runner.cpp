// The benchmark programs' shared run (see bench_runner.h).
#include "bench_runner.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

// The console report, noting each run that ended in an error.
class ErrorNotingReporter : public benchmark::ConsoleReporter {
public:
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

int run_benchmarks(int argc, char **argv, void (*register_benchmarks)())
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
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

} // namespace bench
