// Patch-site tables. Nothing installs sites yet: lookups find none and
// words pass unchanged.
#include "patch_sites.h"

extern "C" {
int32_t g_psx_mod_immediate_live = 0;

const PsxDrawDistanceClampSite *psx_draw_distance_clamp_find(uint32_t, uint32_t)
{
    return nullptr;
}

uint32_t psx_mod_immediate_patch(uint32_t, uint32_t word)
{
    return word;
}
}
