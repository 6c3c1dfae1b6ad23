// Safe-point services. Save states, rewind and the self-check are not built
// yet: nothing is ever pending and the polls do nothing.
#include "safe_point.h"

extern "C" {
void savestate_poll(CPUState *, uint32_t) {}
void psx_selfcheck_poll(CPUState *, uint32_t) {}
void psx_rewind_poll(CPUState *, uint32_t) {}

int psx_selfcheck_enabled(void)
{
    return 0;
}
}
