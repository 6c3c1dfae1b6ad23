// The exit trace start-up writes when the guest scheduler returns: where the
// CPU stopped, the last function entries and the words around the stack.
#pragma once
#include "psx_cpu.h"

#include <cstdio>

// Writes the trace of cpu to out in its fixed JSON layout.
void write_exit_trace_to(std::FILE *out, const CPUState &cpu);
// Writes it to the file at path, replacing the old file whole; a failed
// write is reported on standard error and leaves the old file.
void write_exit_trace(const char *path, const CPUState &cpu);
