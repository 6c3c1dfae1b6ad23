// Every benchmark program's main: the benchmark library's own run, with a
// reporter that remembers whether any benchmark stopped with an error, so
// that a failed check ends the program with 1 rather than 0.
#pragma once

namespace bench {

// Initialises the library from the command line, registers what the
// callback adds (may be null), runs the benchmarks the command line selects
// and returns the program's exit code: 1 for unrecognised arguments or a
// benchmark that reported an error, else 0.
int run_benchmarks(int argc, char **argv, void (*register_benchmarks)());

} // namespace bench
