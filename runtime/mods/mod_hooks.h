// Mod runtime services that the dispatcher and exception delivery reach
// through the console's host hooks (core/exec/host_hooks.h, which also holds
// the guest-function and override hook variables).
#pragma once
#include "psx_cpu.h"
#include "core/exec/host_hooks.h"

extern "C" {
int psx_mod_dispatch_guest_function(CPUState *cpu, uint32_t pc);
// The guest-code hooks of the active plugins. This build activates no
// plugin, so none runs: an instruction hook does nothing, a hooked load or
// store keeps its address, and no native replacement takes a call (0).
void psx_mod_instruction(CPUState *cpu, uint32_t pc, uint32_t word);
uint32_t psx_mod_memory_address(CPUState *cpu, uint32_t pc, uint32_t word, uint32_t address);
int psx_mod_try_function_replacement(CPUState *cpu, uint32_t address);
// Non-zero while a mod function-entry hook, override or replacement runs.
int psx_mod_function_entry_active(void);

void mod_runtime_function_entry_context_save(PsxModFunctionEntryContext *ctx);
void mod_runtime_function_entry_context_restore(const PsxModFunctionEntryContext *ctx);

// Guest vblanks the mod runtime has seen.
extern uint64_t g_mod_vblanks;
// Called by the GPU at every vblank: counts it. Plugins' vblank hooks run
// only inside a mod session with a committed plan, which this build never
// starts, so none runs.
void mod_runtime_on_vblank(void);
}
