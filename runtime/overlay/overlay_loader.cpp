// Overlay loader services of the shadow comparison, which is not built yet:
// no comparison ever runs, so these accept their notes and do nothing. The
// shard loader itself is overlay/shard.
#include "overlay_loader.h"

extern "C" {
void overlay_loader_shadow_scheduler_escape_fixup(void) {}
void overlay_loader_shadow_escape_fixup(uint64_t) {}

int overlay_loader_shadow_native_thread_switch_bail(void)
{
    return 0;
}
}
