// The self-check's safe-point service. It is not built yet: its poll does
// nothing. Save states poll through savestate_poll, rewind through
// psx_rewind_poll.
#include "safe_point.h"

extern "C" {
void psx_selfcheck_poll(CPUState *, uint32_t) {}

int psx_selfcheck_enabled(void)
{
    return 0;
}
}
