// Save-state loading. Only the flags that the core reads exist so far.
#include "boot_state.h"

extern "C" {
int32_t g_boot_state_cpu_timing_restored = 0;

uint32_t psx_netplay_rb_recover_null_pc(void *, uint32_t *)
{
    return 0;
}
}
