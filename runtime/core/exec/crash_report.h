// Crash report and fatal halt: the fatal stop of the emulation, the
// process's last-resort signal and exit handlers, and the writer of
// "psx_last_run_report.json", a snapshot of the guest CPU, guest memory
// around the failing code, the layers above the core and the host stack.
#pragma once

#include <signal.h>

extern "C" {

// The reason of the first fatal stop, fatal signal or host fault; null
// until one happened. The freeze watchdog stops its automatic dumps once it
// is set.
extern const char *g_psx_fatal_reason;

// A host fault a report describes: the signal with its information and the
// faulting thread's context (a ucontext_t).
typedef struct PsxHostFault {
    int signal;
    const siginfo_t *info;
    const void *ucontext;
} PsxHostFault;

// Writes message and a newline as "psx_crash.txt" (replacing it), then
// halts with psx_fatal_halt.
[[noreturn]] void trap_crash(const char *message);
// Stops the emulation after a condition it cannot go on from. The first
// call writes the last-run report and a fatal freeze dump. Then, with the
// debug server running, the main thread stays to serve debug requests;
// otherwise the process exits with status 1.
[[noreturn]] void psx_fatal_halt(const char *message);

// Installs, once, the handlers that leave a report behind: SIGINT, SIGTERM
// and SIGHUP record why the run ended and exit with status 0; SIGABRT and
// the host faults (SIGSEGV, SIGBUS, SIGILL, SIGFPE, handled on an
// alternate stack) write the report and a fatal freeze dump and end the
// process by their default action; a normal exit writes the report with
// reason "atexit". Returns atexit's result.
int psx_crash_trace_install_handlers(void);
// Records which component asked the process to end (a static text; null is
// ignored). Initially "unknown".
void psx_crash_trace_set_exit_origin(const char *origin);
const char *psx_crash_trace_exit_origin(void);

// Writes "psx_last_run_report.json" for reason, describing fault when it is
// given. A report asked for while another is being written is skipped.
void psx_crash_trace_dump(const char *reason, const PsxHostFault *fault);
}
