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
extern int32_t g_psx_call_bail;
extern uint64_t g_psx_bail_first;
extern uint64_t g_psx_bail_resolved;
extern uint64_t g_psx_bail_flattened;
extern uint64_t g_dispatch_static_hits;
extern uint32_t g_debug_current_func_addr;

// Direct calls now on the running host stack. The count belongs to that
// stack: whoever switches to another stack saves it and puts it back.
int32_t psx_direct_call_depth(void);
void psx_set_direct_call_depth(int32_t depth);

#ifdef __cplusplus
}
#endif
