// Idle skip. The detector does not observe anything yet.
#include "core/idle_skip.h"

extern "C" {
void psx_idle_skip_resync_after_restore(uint64_t) {}

int psx_idle_skip_is_enabled(void)
{
    return 0;
}

void psx_idle_note_check(CPUState *, uint32_t) {}
}
