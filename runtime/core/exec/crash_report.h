// Crash report and fatal halt.
#pragma once

extern "C" {
// Stops the program after a fatal guest condition; never returns.
[[noreturn]] void psx_fatal_halt(const char *message);

// Installs the process's last-resort handlers: SIGINT and SIGTERM record
// why the run ended and exit with status 0. Returns 0.
int psx_crash_trace_install_handlers(void);
// Records why the process is about to end (a static text).
void psx_crash_trace_set_exit_origin(const char *origin);
// The recorded exit origin, or null.
const char *psx_crash_trace_exit_origin(void);
}
