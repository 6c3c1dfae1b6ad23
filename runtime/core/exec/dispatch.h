// The dispatch trampoline: the one place where a guest address becomes host
// code. Every BIOS dispatch unit describes itself with a PsxBiosUnit and its
// backend's two operations forward to psx_dispatch_impl.
#pragma once

#include "psx_cpu.h"

#ifdef __cplusplus
extern "C" {
#endif

// One row of a BIOS unit's dispatch table, sorted by key.
typedef struct PsxDispatchEntry {
    uint32_t key; // kernel RAM address or ROM physical address
    PsxTranslatedFn fn;
} PsxDispatchEntry;

// What the trampoline needs to know of a BIOS unit.
typedef struct PsxBiosUnit {
    const PsxDispatchEntry *table;
    uint32_t row_count;
    uint32_t kernel_lo;       // kernel window in RAM: [kernel_lo, kernel_hi)
    uint32_t kernel_hi;
    uint32_t kernel_rom_phys; // where the ROM carries the kernel's code
    uint32_t shell_lo;        // shell window in RAM: [shell_lo, shell_lo + shell_len)
    uint32_t shell_len;
    uint32_t shell_rom_phys;  // where the ROM carries the shell's code
} PsxBiosUnit;

extern int32_t g_psx_dispatch_depth;
extern int32_t g_psx_call_bail;
extern uint64_t g_psx_bail_first;
extern uint64_t g_psx_bail_resolved;
extern uint64_t g_psx_bail_flattened;
extern uint64_t g_dispatch_static_hits;
extern uint32_t g_debug_current_func_addr;

// Runs guest code from pc: until it comes back to pc 0 (ret 0), or until it
// returns to ret with the entry stack.
void psx_dispatch_impl(const PsxBiosUnit *unit, CPUState *cpu, uint32_t pc, uint32_t ret);

// The unit's table key for a physical address: RAM mirrors folded, the ROM's
// kernel copy mapped onto kernel keys and the shell in RAM onto ROM keys.
uint32_t psx_dispatch_key(const PsxBiosUnit *unit, uint32_t phys);
#ifdef __cplusplus
}
#endif
