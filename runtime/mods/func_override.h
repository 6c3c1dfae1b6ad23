// The guest function override table: up to 128 entries mapping a guest
// function's physical address to a host handler, consulted through
// g_psx_func_override_hook by the dispatcher and the interpreter. Direct
// entries stay for the whole run; package entries are armed by plugin
// activation and removed by func_override_reset_package_armed.
#pragma once
#include "psx_cpu.h"

#include <stddef.h>
#include <stdint.h>

extern "C" {
constexpr int kFuncOverrideSlots = 128;
constexpr int kFuncOverrideGuardWords = 4;

// Registration statuses.
enum {
    FUNC_OVERRIDE_OK = 0,
    FUNC_OVERRIDE_FULL = 1,
    FUNC_OVERRIDE_BAD_ARGUMENT = 2,
    FUNC_OVERRIDE_DUPLICATE = 3,
};

typedef int (*FuncOverrideHandler)(CPUState *cpu);
// Runs the handler in its owner's context: its result is the handler's.
typedef int (*FuncOverrideScope)(CPUState *cpu, FuncOverrideHandler handler, const void *scope_ctx);

// The four forms; credit is the guest cycles charged after a handled call
// (0 and -1: none). Statuses as above.
int func_override_add(const char *name, uint32_t address, FuncOverrideHandler handler, int32_t credit);
int func_override_add_guarded(const char *name, uint32_t address, FuncOverrideHandler handler,
                              const uint32_t *guards, int guard_count, int32_t credit);
int func_override_add_package(const char *name, uint32_t address, FuncOverrideHandler handler,
                              const uint32_t *guards, int guard_count, int32_t credit);
int func_override_add_package_scoped(const char *name, uint32_t address, FuncOverrideHandler handler,
                                     const uint32_t *guards, int guard_count, int32_t credit,
                                     FuncOverrideScope scope, const void *scope_ctx);

// Points g_psx_func_override_hook at the table while it holds entries.
void func_override_install(void);
// Removes the package entries, packing the rest to the front: how many.
int func_override_reset_package_armed(void);
// 1 while an override handler runs.
int func_override_active(void);
// Inside a handler: runs the replaced guest function once to completion.
void func_override_call_original(CPUState *cpu);
// Inside a handler: runs guest code from target until it returns to
// return_address, the caller's ra kept.
void func_override_guest_call(CPUState *cpu, uint32_t target, uint32_t return_address);

int func_override_count(void);
int func_override_get(int index, char *name, size_t capacity, uint32_t *phys, uint64_t *calls);
// Also the guard misses, guard count and credit (-1: the handler charges
// its own).
int func_override_get_ex(int index, char *name, size_t capacity, uint32_t *phys, uint64_t *calls,
                         uint64_t *guard_misses, int32_t *guard_count, int32_t *credit);
// The hook itself, for a physical address: nonzero when handled.
int func_override_dispatch(CPUState *cpu, uint32_t phys);

// Empties the table (tests).
void func_override_reset_for_tests(void);
}
