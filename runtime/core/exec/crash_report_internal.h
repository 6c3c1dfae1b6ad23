// What the crash report's files share with each other and with their tests.
#pragma once

#include "crash_report.h"

#include <cstddef>

// The exit origin a soft-exit signal records, by signal number and si_code:
// SIGINT from the terminal (Ctrl-C) "console_ctrl_c", from a process
// "signal_sigint"; SIGTERM "signal_sigterm"; SIGHUP (the terminal went away)
// "console_close"; any other "signal_soft".
const char *crash_exit_origin_for_signal(int signal, int code);

// Whether one of the crash handlers is running.
bool crash_in_signal_handler(void);

// Replaces the file name with size bytes, checked: through the whole-file
// replacement of the platform layer, or inside a crash handler through the
// async-signal-safe writer. False when the file was not written.
bool crash_write_file(const char *name, const void *bytes, size_t size);

// The report writer: learns, outside any handler, where the program's code
// lies (the native walk needs it)...
void crash_report_prepare(void);
// ...and formats and writes the report (twice: whole before the native
// stack walk, then with it).
void crash_report_write(const char *reason, const PsxHostFault *fault);
