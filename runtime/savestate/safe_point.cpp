// Safe-point services of rewind and the self-check. Neither is built yet:
// their polls do nothing. Save states poll through savestate_poll.
#include "safe_point.h"

extern "C" {
void psx_selfcheck_poll(CPUState *, uint32_t) {}
void psx_rewind_poll(CPUState *, uint32_t) {}

int psx_selfcheck_enabled(void)
{
    return 0;
}
}
