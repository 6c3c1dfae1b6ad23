// Overlay loader services. The overlay loader is not built yet, so these
// accept their notes and do nothing.
#include "overlay_loader.h"

extern "C" {
void overlay_loader_note_code_write(void) {}
void overlay_loader_active_write_check(uint32_t, uint32_t) {}
void overlay_loader_resync_validation_after_restore(void) {}
void overlay_loader_shadow_scheduler_escape_fixup(void) {}
void overlay_loader_shadow_escape_fixup(uint64_t) {}

int overlay_loader_shadow_native_thread_switch_bail(void)
{
    return 0;
}

int overlay_loader_is_candidate(uint32_t)
{
    return 0;
}

int overlay_loader_dispatch(CPUState *, uint32_t)
{
    return 0;
}

int overlay_loader_call_native(CPUState *, uint32_t)
{
    return 0;
}

uint32_t overlay_loader_native_inprogress(void)
{
    return 0;
}

uint32_t psx_overlay_resident_crc_at(uint32_t, uint8_t *valid)
{
    if (valid)
        *valid = 0;
    return 0;
}
}
