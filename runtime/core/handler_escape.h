// Handler escapes: leaving a running guest exception handler by RFE or a
// restored context, and the snapshot-safety bookkeeping around them.
#pragma once
#include "psx_cpu.h"

extern "C" {
// Called by the dispatcher after every function it ran; leaves a nested
// handler that returned by RFE.
void psx_rfe_escape_check(CPUState *cpu);
void psx_snapshot_host_call_reset(void);
}
