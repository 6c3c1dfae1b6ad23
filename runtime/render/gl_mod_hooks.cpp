// The renderer's mod hooks and their answers without a mod runtime: no
// bank pixels, no batching of banks, no netplay profile, and an OpenXR
// layer that is not there (every request refused, nothing recentred).
#include "gl_mod_hooks.h"

#include "core/base/hook_table.h"

namespace {

const void *no_bank(uint32_t, int32_t *, int32_t *)
{
    return nullptr;
}
int never_batchable(int, int, int)
{
    return 0;
}
int off()
{
    return 0;
}
void no_stats(GlXrStatsView *out)
{
    if (out)
        *out = GlXrStatsView{};
}
int refuse_int(int)
{
    return 0;
}
uint64_t no_generation()
{
    return 0;
}
int refuse_quad(double, double, double)
{
    return 0;
}
int refuse_record(const void *)
{
    return 0;
}
int refuse_begin(uint32_t, uint32_t, double)
{
    return 0;
}
int refuse_mut_record(void *)
{
    return 0;
}
int refuse_end(int, int (*)(void *, int, uint32_t, int, int), void *)
{
    return 0;
}
void no_metadata(uint64_t, uint64_t) {}

const GlModHooks kAbsent = {
    .texture_bank_pixels = no_bank,
    .texture_bank_batchable = never_batchable,
    .netplay_is_active = off,
    .netplay_requires_texture_banks = off,
    .xr_stats = no_stats,
    .xr_enable = refuse_int,
    .xr_recenter = no_generation,
    .xr_quad = refuse_quad,
    .xr_surface = refuse_record,
    .xr_begin = refuse_begin,
    .xr_view = off,
    .xr_input = refuse_mut_record,
    .xr_hands = refuse_mut_record,
    .xr_end = refuse_end,
    .xr_pair_metadata = no_metadata,
};

} // namespace

GlModHooks g_gl_mod_hooks = kAbsent;

extern "C" void gl_mod_hooks_install(const GlModHooks *table)
{
    psx_hook_table_install(g_gl_mod_hooks, kAbsent, table);
}
