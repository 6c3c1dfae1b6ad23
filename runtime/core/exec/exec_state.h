// Execution state shared by the dispatcher, exception delivery, the system
// call services and the RAM-code path of the overlay subsystem (the
// interpreter and native overlays), which sits above them and keeps these
// up to date while it runs guest code.
#pragma once
#include "psx_cpu.h"

#include <stdint.h>

extern "C" {
// The guest CPU context start-up registered for the debug server, the crash
// report and the freeze watchdog; null until it is registered.
extern CPUState *debug_cpu_ptr;

// Depth of native calls made through the interpreter and the overlay loader.
extern int32_t g_call_unit_depth;
// The pc at which the interpreter's current run can be resumed safely (0: none).
extern uint32_t g_dirty_safe_resume_pc;
// Which of the interpreter's device-pump points it is at (0: none).
extern uint32_t g_cosim_dirty_pump_site;
extern int32_t g_dirty_interp_active;
// Execution phase marker: 1 interpreting, 3 while a guest handler, a BIOS
// event callback or compiled code on the interpreter's behalf runs.
extern int32_t g_exec_phase;
// While non-zero the lockstep verifier records nothing.
extern int32_t g_ls_suppress_record;

// Arrivals at the exception sentinel: from the RAM-code path, from the
// system-call services, and the asynchronous returns from exception taken
// there (with the last resume pc).
extern uint64_t g_sentinel_reach_dirty, g_sentinel_reach_traps, g_async_rfe_fire_count;
extern uint32_t g_sentinel_reach_async;

// The execution counters and last-seen records (delivery counters, the
// escape ring, the bail ledger, the first bail, the return-address
// tripwire) back to none.
void psx_exec_stats_reset(void);
}
