// Precise slices: translated blocks that an interrupt or device event would
// fall inside are run instruction by instruction in the interpreter.
// Blocks that would run past the margin of PSX_PRECISE_MARGIN cycles before
// the next event are sliced; PSX_PRECISE_ALWAYS slices every block.
#pragma once
#include "psx_cpu.h"

extern "C" {
// 1 while a slice runs; the call bridge then makes plain transfers.
extern int32_t g_precise_mode;

// Sets g_psx_precise_slice (psx_cpu.h), the switch every translated block
// reads, to 1 when PSX_PRECISE_SLICE begins with "1", else 0; returns the
// variable's text, null when unset. Called once at start-up.
const char *psx_precise_slice_init_from_env(void);

// An interrupt would be taken now: pending and enabled (controller or
// software lines), interrupts on and no handler running.
int psx_slice_interrupt_deliverable(const CPUState *cpu);
// The gate's decision for a block of block_cycles cycles: 1 when it is to
// be sliced (slicing on, no slice or handler running, and the always switch,
// force, a deliverable interrupt or an event within the block and margin).
int psx_slice_gate_fires(const CPUState *cpu, uint32_t block_cycles, int force);

// Diagnostics of precise slicing, reported when the guest stops: slices
// fired, interrupts taken inside them, the last slice's block and the state
// at its last interrupt, and why and where the last one ended (reason 1 a
// dispatchable pc, 2 an unsupported instruction, 3 a bail, 4 the step limit).
extern uint64_t g_slice_fired, g_slice_irq_taken;
extern uint32_t g_slice_entry_deliverable, g_slice_last_block, g_slice_last_first_pc, g_slice_last_first_insn;
extern uint32_t g_slice_last_committed, g_slice_last_istat, g_slice_last_imask, g_slice_last_sr;
extern uint32_t g_slice_exit_pc, g_slice_exit_reason, g_slice_exit_iter, g_slice_exit_dispatchable, g_slice_exit_dirty,
    g_slice_exit_in_text, g_slice_exit_want;
// The run's slice counters and last exit record, one verbose line printed
// however the run ends.
void psx_precise_slice_report(void);
}
