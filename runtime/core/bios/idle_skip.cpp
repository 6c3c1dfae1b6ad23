// Idle skip: the configuration start-up installs. The detector does not
// observe anything yet.
#include "idle_skip.h"

#include "core/base/psx_env.h"
#include "core/exec/host_hooks.h"

#include <algorithm>

namespace {

// Stand-ins for the bus's tracker words until start-up installs them.
struct IdleTrackerDummies {
    int32_t track;
    uint32_t last_address;
    uint32_t last_value;
};

IdleTrackerDummies s_dummies;
IdleSkipConfig s_config = {nullptr, &s_dummies.track, &s_dummies.last_address, &s_dummies.last_value, {}, 0};

} // namespace

extern "C" {
int32_t g_idle_skip_enabled = -1;
int32_t g_idle_skip_ext = -1;

int psx_idle_skip_is_enabled(void)
{
    if (g_psx_host.netplay_active() || g_psx_host.selfcheck_enabled())
        return 0;
    if (g_idle_skip_enabled < 0)
        g_idle_skip_enabled = psx_env_flag("PSX_IDLE_SKIP", PSX_ENV_BEGINS_WITH_1);
    return g_idle_skip_enabled;
}

void psx_idle_skip_set_host_writer(PsxIdleHostWriter write)
{
    s_config.host_write = write;
}

void psx_idle_skip_set_store_tracker(int32_t *track_flag, uint32_t *last_address, uint32_t *last_value)
{
    s_config.track = track_flag ? track_flag : &s_dummies.track;
    s_config.last_address = last_address ? last_address : &s_dummies.last_address;
    s_config.last_value = last_value ? last_value : &s_dummies.last_value;
}

void psx_idle_skip_set_store_counter_sites(const uint32_t *sites, int count)
{
    s_config.site_count = sites && count > 0 ? std::min(count, kIdleSkipMaxSites) : 0;
    std::copy_n(sites, s_config.site_count, s_config.sites);
}

void psx_idle_skip_resync_after_restore(uint64_t) {}

void psx_idle_note_check(CPUState *, uint32_t) {}
}

const IdleSkipConfig &idle_skip_config()
{
    return s_config;
}

bool idle_skip_tracker_is_dummy()
{
    return s_config.track == &s_dummies.track || s_config.last_address == &s_dummies.last_address ||
           s_config.last_value == &s_dummies.last_value;
}
