// Save states, rewind and the rollback self-check at the interrupt check's
// safe point.
#pragma once
#include "psx_cpu.h"
#include "core/exec/host_hooks.h"

extern "C" {
void savestate_poll(CPUState *cpu, uint32_t pc);
void psx_selfcheck_poll(CPUState *cpu, uint32_t pc);
void psx_rewind_poll(CPUState *cpu, uint32_t pc);
int psx_selfcheck_enabled(void);
}
