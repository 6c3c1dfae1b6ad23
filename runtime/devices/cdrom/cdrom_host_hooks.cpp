// The drive's hooks into the subsystems above it, with the answers of absent
// subsystems as defaults.
#include "cdrom_host_hooks.h"

#include "core/base/hook_table.h"

namespace {

void no_scope(int) {}
uint32_t no_tick()
{
    return 0;
}

constexpr CdromHostHooks kAbsent = {
    .set_disc_scope = no_scope,
    .cd_bisect_active = psx_hook_answer_no,
    .sim_tick = no_tick,
    .resimulating = psx_hook_answer_no,
};

} // namespace

extern "C" {
CdromHostHooks g_cdrom_host = kAbsent;

void cdrom_host_hooks_install(const CdromHostHooks *hooks)
{
    psx_hook_table_install(g_cdrom_host, kAbsent, hooks);
}
}
