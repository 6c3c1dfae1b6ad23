// The RAM-code interpreter: guest code outside the translated image.
#pragma once
#include "psx_cpu.h"

extern "C" {
// Depth of native calls made through the interpreter and the overlay loader.
extern int32_t g_call_unit_depth;
// The pc at which the interpreter's current run can be resumed safely (0: none).
extern uint32_t g_dirty_safe_resume_pc;
// Which of the interpreter's device-pump points it is at (0: none).
extern uint32_t g_cosim_dirty_pump_site;
extern int32_t g_dirty_interp_active;
// Execution phase marker: 3 while a guest handler or BIOS event callback runs.
extern int32_t g_exec_phase;

void dirty_ram_ld_delay_discard(void);
void dirty_ram_irq_ambient_resync_after_restore(void);
// Runs guest code at pc that cannot run from the BIOS table: compiled game
// code when its bytes are unchanged, else a native overlay or the
// interpreter. Non-zero when it ran something.
int dirty_ram_dispatch(CPUState *cpu, uint32_t pc, uint32_t ret);
// Diagnostic note of a dispatch whose segment differs from the canonical one.
void psx_segment_miss_record_kind(uint32_t pc, uint32_t canonical, uint32_t ra, uint32_t sp, uint32_t frame,
                                  int kind);
}
