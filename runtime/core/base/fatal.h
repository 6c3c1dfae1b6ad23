// The one way out after a condition the program cannot go on from.
#pragma once

extern "C" {
// Prints the formatted line on standard error as given, runs the fatal hook
// once when one is installed (the place for a crash report), flushes both
// streams and exits with status 1.
[[noreturn]] void psx_fatal_exit(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Installs the hook psx_fatal_exit runs with the formatted line before the
// exit (null: none).
void psx_fatal_set_hook(void (*hook)(const char *line));
}
