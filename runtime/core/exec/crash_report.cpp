// Fatal halt. The last-run report and freeze dump are not written yet: the
// halt prints the message and exits with status 1.
#include "crash_report.h"

#include "core/base/fatal.h"

extern "C" [[noreturn]] void psx_fatal_halt(const char *message)
{
    psx_fatal_exit("velmorant: FATAL: %s", message ? message : "(no message)");
}
