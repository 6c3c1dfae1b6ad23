// The plugin hooks keyed by guest address, which the dispatcher and the
// interpreter reach through the console's host hooks (core/exec/host_hooks.h,
// which also holds the guest-function and override hook variables):
// function-entry and filter hooks, guest functions in the fake window
// 0x0F000000..0x0FFFFFFF, instruction and memory-address hooks, the game's
// own netplay hooks, function override registration and the function
// replacement table. Each is guarded by a plain count.
#pragma once
#include "psx_cpu.h"
#include "core/exec/host_hooks.h"
#include "plugin_activation.h"

#include <stddef.h>

namespace VelmorantV4 {
size_t mod_game_netplay_hook_count();
// Forgets the game's netplay hooks, the function replacements and the
// offline probe's reading (tests).
void mod_hooks_reset_for_tests();
} // namespace VelmorantV4

extern "C" {
// ---- Registration (1 registered, 0 refused) ----
int psx_mod_register_function_entry_plugin(const char *id, uint32_t address, void (*entry)(CPUState *, uint32_t));
int psx_mod_register_function_filter_plugin(const char *id, uint32_t address, int (*filter)(CPUState *, uint32_t));
int psx_mod_register_guest_function_plugin(const char *id, uint32_t address,
                                           void (*routine)(CPUState *, uint32_t));
int psx_mod_register_instruction_plugin(const char *id, uint32_t address, uint32_t instruction,
                                        void (*hook)(CPUState *, uint32_t));
int psx_mod_register_memory_address_plugin(const char *id, uint32_t address, uint32_t instruction,
                                           uint32_t (*hook)(const CPUState *, uint32_t, uint32_t, uint32_t));
// An override named "<plugin id>" or "<plugin id>:<suffix>", armed when
// that plugin is in the committed plan.
int psx_mod_register_function_override(const char *name, uint32_t address, int (*handler)(CPUState *),
                                       const uint32_t *guards, unsigned guard_count, int cycle_cost);
// The translated game's own netplay hooks, run after the plugins' entry
// hooks during netplay (or offline with PSX_GAME_FILTER_OFFLINE_PROBE=1).
int psx_game_register_netplay_function_entry(uint32_t address, void (*entry)(CPUState *, uint32_t));
int psx_game_register_netplay_function_filter(uint32_t address, int (*filter)(CPUState *, uint32_t));

// ---- Dispatch ----
// 1 when a hook took the call over (pc = ra).
int psx_mod_function_entry(CPUState *cpu, uint32_t address);
// From inside a function-entry hook: the guest function is not to run.
int psx_mod_finish_function(CPUState *cpu);
int psx_mod_dispatch_guest_function(CPUState *cpu, uint32_t address);
void psx_mod_instruction(CPUState *cpu, uint32_t address, uint32_t instruction);
uint32_t psx_mod_memory_address(CPUState *cpu, uint32_t address, uint32_t instruction, uint32_t effective);
// Non-zero while a function-entry hook, an override or a replacement runs.
int psx_mod_function_entry_active(void);

// ---- Function replacements: at most 64, by address AND 0x1FFFFFFC ----
int psx_mod_set_function_replacement(uint32_t address, int (*routine)(CPUState *, uint32_t));
int psx_mod_try_function_replacement(CPUState *cpu, uint32_t address);
void psx_mod_clear_function_replacements(void);
int psx_mod_function_replacement_depth(void);
void psx_mod_function_replacement_restore_depth(int depth);
}
