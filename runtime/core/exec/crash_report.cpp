// Fatal halt. The last-run report and freeze dump are not written yet: the
// halt prints the message and exits with status 1.
#include "crash_report.h"

#include <cstdio>
#include <cstdlib>

extern "C" [[noreturn]] void psx_fatal_halt(const char *message)
{
    std::fprintf(stderr, "velmorant: FATAL: %s\n", message ? message : "(no message)");
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(1);
}
