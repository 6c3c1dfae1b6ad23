// VSync-query fast path: the horizon site lists start-up fills and the
// statistics. No routine is configured yet, so no call is answered on the
// host and the counters stay at 0.
#include "vsync_query.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

namespace {

constexpr uint32_t kMaxSites = 48;

struct HorizonSites {
    uint32_t address[kMaxSites];
    uint32_t count;
};

struct VsyncQueryState {
    int32_t enabled = 1;
    int32_t horizon_enabled = 1;
    int32_t extra_horizon_enabled = 1;
    int32_t horizon_any = 0;
    HorizonSites horizon{};
    HorizonSites extra_horizon{};
};

struct VsyncQueryStats {
    uint64_t calls, handled, fallback_mode, fallback_diagnostic, fallback_layout;
    uint64_t horizon_hits, horizon_cycles, extra_horizon_hits, extra_horizon_cycles;
};

VsyncQueryState s_vq;
VsyncQueryStats s_vq_stats;

void add_site(HorizonSites &list, uint32_t address)
{
    const uint32_t *begin = list.address, *end = begin + list.count;
    if (address == 0 || list.count == kMaxSites || std::find(begin, end, address) != end)
        return;
    list.address[list.count++] = address;
}

} // namespace

extern "C" {

int psx_vsync_query_hle_try(CPUState *, uint32_t)
{
    return 0;
}

void psx_vsync_query_hle_add_event_horizon_site(uint32_t address)
{
    add_site(s_vq.horizon, address);
}

void psx_vsync_query_hle_add_extra_event_horizon_site(uint32_t address)
{
    add_site(s_vq.extra_horizon, address);
}

int psx_vsync_query_hle_stats_json(char *buffer, size_t size)
{
    const VsyncQueryStats &s = s_vq_stats;
    return std::snprintf(buffer, size,
                         "\"enabled\":%d,\"horizon_enabled\":%d,\"extra_horizon_enabled\":%d,\"horizon_any\":%d,"
                         "\"calls\":%" PRIu64 ",\"handled\":%" PRIu64 ",\"fallback_mode\":%" PRIu64
                         ",\"fallback_diagnostic\":%" PRIu64 ",\"fallback_layout\":%" PRIu64 ","
                         "\"horizon_sites\":%u,\"horizon_hits\":%" PRIu64 ",\"horizon_cycles\":%" PRIu64 ","
                         "\"extra_horizon_sites\":%u,\"extra_horizon_hits\":%" PRIu64
                         ",\"extra_horizon_cycles\":%" PRIu64,
                         s_vq.enabled, s_vq.horizon_enabled, s_vq.extra_horizon_enabled, s_vq.horizon_any, s.calls,
                         s.handled, s.fallback_mode, s.fallback_diagnostic, s.fallback_layout, s_vq.horizon.count,
                         s.horizon_hits, s.horizon_cycles, s_vq.extra_horizon.count, s.extra_horizon_hits,
                         s.extra_horizon_cycles);
}

void psx_vsync_query_hle_horizon_totals(uint64_t *hits, uint64_t *cycles)
{
    if (hits)
        *hits = s_vq_stats.horizon_hits + s_vq_stats.extra_horizon_hits;
    if (cycles)
        *cycles = s_vq_stats.horizon_cycles + s_vq_stats.extra_horizon_cycles;
}
}
