// The crash trace's rings and the profile fragment, read by the fatal
// reports.
#pragma once
#include "core/exec/report_hooks.h"

#include <stddef.h>
#include <stdint.h>

extern "C" {
// Addresses ever recorded in the dispatch ring.
uint64_t crash_trace_dispatch_seq_get(void);
// Ring entry index (the ring has 65,536 entries).
uint32_t crash_trace_dispatch_ring_get(uint16_t index);
// The unknown-dispatch ring as the crash trace reads it: the records ever
// written, and a copy of slot index modulo 65,536 (also into *out).
uint64_t crash_trace_unknown_seq_get(void);
PsxUnknownDispatchDiag crash_trace_unknown_get(PsxUnknownDispatchDiag *out, uint32_t index);
// The call-entry stack profile as JSON (always empty in this build); its
// length, cut to size - 1 characters.
int ce_profile_json(char *buf, size_t size);
}
