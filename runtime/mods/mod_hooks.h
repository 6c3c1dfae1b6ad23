// Mod runtime hooks that the dispatcher consults.
#pragma once
#include "psx_cpu.h"

extern "C" {
extern int32_t g_psx_mod_guest_functions; // mods registered guest-function handlers
// Installed while native function overrides exist; non-zero when one ran.
extern int (*g_psx_func_override_hook)(CPUState *cpu, uint32_t phys);

int psx_mod_dispatch_guest_function(CPUState *cpu, uint32_t pc);
// Non-zero while a mod function-entry hook, override or replacement runs.
int psx_mod_function_entry_active(void);

// The mod runtime's function-entry nesting, saved around nested guest runs.
typedef struct PsxModFunctionEntryContext {
    uint8_t bytes[32];
} PsxModFunctionEntryContext;
void mod_runtime_function_entry_context_save(PsxModFunctionEntryContext *ctx);
void mod_runtime_function_entry_context_restore(const PsxModFunctionEntryContext *ctx);
}
