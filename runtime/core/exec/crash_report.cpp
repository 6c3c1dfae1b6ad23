// Fatal halt and the process's last-resort handlers. The last-run report
// and freeze dump are not written yet: the halt prints the message and
// exits with status 1, and an interrupt or termination request ends the run
// with status 0 after recording its origin.
#include "crash_report.h"

#include "core/base/fatal.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace {

std::atomic<const char *> s_exit_origin{nullptr};

// Async-signal-safe: one atomic store and _exit.
void psx_soft_exit_handler(int signal_number)
{
    s_exit_origin.store(signal_number == SIGINT    ? "signal_sigint"
                        : signal_number == SIGTERM ? "signal_sigterm"
                                                   : "signal_soft");
    _exit(0);
}

} // namespace

extern "C" [[noreturn]] void psx_fatal_halt(const char *message)
{
    psx_fatal_exit("velmorant: FATAL: %s", message ? message : "(no message)");
}

extern "C" int psx_crash_trace_install_handlers(void)
{
    struct sigaction action = {};
    action.sa_handler = psx_soft_exit_handler;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    return 0;
}

extern "C" void psx_crash_trace_set_exit_origin(const char *origin)
{
    s_exit_origin.store(origin);
}

extern "C" const char *psx_crash_trace_exit_origin(void)
{
    return s_exit_origin.load();
}
