// Crash report and fatal halt.
#pragma once

extern "C" {
// Stops the program after a fatal guest condition; never returns.
[[noreturn]] void psx_fatal_halt(const char *message);
}
