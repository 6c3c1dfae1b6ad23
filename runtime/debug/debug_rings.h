// The debug server's records of what the guest did, read by its commands
// and by the run reports.
#pragma once
#include "core/exec/report_hooks.h"

#include <stdint.h>

// Unknown dispatches: a ring of the newest 65,536 dispatches to guest
// addresses without compiled code, and the distinct physical targets among
// them (at most 1,024 are told apart; hits of further targets are not
// counted).
uint64_t debug_unknown_dispatch_total(void);
int debug_unknown_dispatch_unique(void);
// Record seq (zeroed when it is no longer held).
void debug_unknown_dispatch_get(uint64_t seq, PsxUnknownDispatchDiag *out);
// Forgets every record.
void debug_unknown_dispatch_reset(void);
