// The main of the benchmark programs whose benchmarks register themselves.
#include "bench_runner.h"

int main(int argc, char **argv)
{
    return bench::run_benchmarks(argc, argv, nullptr);
}
