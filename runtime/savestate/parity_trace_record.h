// Parity trace records of guest thread events.
#pragma once
#include "psx_cpu.h"
#include "core/exec/host_hooks.h"

extern "C" {
// Non-zero while the parity trace records.
int parity_trace_is_armed(void);
// Appends {kind, pc, ra, sp, value} with the current guest thread, read
// through reader, while the trace is armed.
void parity_trace_record(int kind, uint32_t pc, uint32_t ra, uint32_t sp, uint32_t value, ParityTraceReader reader,
                         CPUState *cpu);
}
