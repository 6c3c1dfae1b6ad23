// Warm CD routes: sequences of seek targets that, once followed, are
// streamed at a fixed rate. No route can be registered yet, so none is ever
// active and the drive keeps its own timing.
#include "cdrom_internal.h"

namespace {

constexpr int32_t kDefaultRouteRate = 32;

} // namespace

int cdrom_warm_route_active(void)
{
    return 0;
}

int32_t cdrom_warm_route_rate(void)
{
    return kDefaultRouteRate;
}

void cdrom_warm_route_on_setloc(int32_t) {}

void cdrom_warm_route_reset(void) {}
