// The dispatch trampoline: the one place where a guest address becomes host
// code. Every BIOS dispatch unit describes itself with a PsxBiosUnit and its
// backend's two operations forward to psx_dispatch_impl (psx_bios.h); these
// are the trampoline's counters that the rest of the runtime reads.
#pragma once

#include "psx_bios.h"

#ifdef __cplusplus
extern "C" {
#endif

extern int32_t g_psx_dispatch_depth;
extern uint64_t g_psx_bail_first;
extern uint64_t g_psx_bail_resolved;
extern uint64_t g_psx_bail_flattened;
extern uint64_t g_dispatch_static_hits;
extern uint32_t g_debug_current_func_addr;

// g_psx_direct_call_depth (psx_cpu.h), read and set by those who switch
// host stacks.
int32_t psx_direct_call_depth(void);
void psx_set_direct_call_depth(int32_t depth);
// Every direct call site asks for its callee's approval again: something an
// approval depends on may have changed.
void psx_direct_calls_recheck(void);

#ifdef __cplusplus
}
#endif
