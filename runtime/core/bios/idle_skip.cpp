// Idle skip. The detector does not observe anything yet.
#include "idle_skip.h"

extern "C" {
void psx_idle_skip_resync_after_restore(uint64_t) {}

int32_t g_psx_idle_skip_enabled = -1;

int psx_idle_skip_is_enabled(void)
{
    if (g_psx_idle_skip_enabled < 0)
        g_psx_idle_skip_enabled = 0; // the detector does not exist yet
    return g_psx_idle_skip_enabled;
}

void psx_idle_note_check(CPUState *, uint32_t) {}
}
