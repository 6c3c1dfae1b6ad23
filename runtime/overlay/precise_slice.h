// Precise slices: translated blocks that an interrupt or device event would
// fall inside are run instruction by instruction in the interpreter.
// Slicing is not built yet: the gate never fires.
#pragma once
#include "psx_cpu.h"

extern "C" {
// 1 while a slice runs; the call bridge then makes plain transfers.
extern int32_t g_precise_mode;

// Sets g_psx_precise_slice (psx_cpu.h), the switch every translated block
// reads, to 1 when PSX_PRECISE_SLICE begins with "1", else 0; returns the
// variable's text, null when unset. Called once at start-up.
const char *psx_precise_slice_init_from_env(void);

// Diagnostics of precise slicing, reported when the guest stops: slices
// fired, interrupts taken inside them, and why and where the last one ended.
extern uint64_t g_slice_fired, g_slice_irq_taken;
extern uint32_t g_slice_exit_pc, g_slice_exit_reason, g_slice_exit_iter, g_slice_exit_dispatchable, g_slice_exit_dirty,
    g_slice_exit_in_text, g_slice_exit_want;
}
