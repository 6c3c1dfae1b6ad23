// The drive's hooks into the subsystems above it, with the answers of absent
// subsystems as defaults.
#include "cdrom_host_hooks.h"

#include "core/base/hook_table.h"

namespace {

void no_scope(int) {}
int answer_no()
{
    return 0;
}
uint32_t no_tick()
{
    return 0;
}

constexpr CdromHostHooks kAbsent = {
    .set_disc_scope = no_scope,
    .cd_bisect_active = answer_no,
    .sim_tick = no_tick,
    .resimulating = answer_no,
};

} // namespace

extern "C" {
CdromHostHooks g_cdrom_host = kAbsent;

void cdrom_host_hooks_install(const CdromHostHooks *hooks)
{
    g_cdrom_host = kAbsent;
    if (hooks)
        psx_hook_table_merge(g_cdrom_host, *hooks);
}
}
