// Save-state loading. Only the flags that the core reads exist so far.
#include "boot_state.h"

extern "C" {
uint32_t psx_netplay_rb_recover_null_pc(void *, uint32_t *)
{
    return 0;
}
}
