// Warm CD routes: sequences of seek targets the game configuration names
// for a known set of file loads. A seek to a route's arm LBA arms it, the
// next seek to its first entry makes it active, and while the game keeps
// seeking along it (or repeats the last seek) the stream delivers a fixed
// number of sectors per 60 Hz frame and waits for the guest between
// sectors. Any other seek abandons it.
#include "cdrom_internal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kMaxRoutes = 16;
constexpr uint32_t kMaxEntries = 64;
constexpr int32_t kMaxRate = 4096;
constexpr int32_t kFallbackRate = 32;

struct WarmRoute {
    int32_t arm_lba;
    uint32_t lbas[kMaxEntries];
    int32_t count;
    int32_t rate;
};

struct WarmRouteState {
    WarmRoute routes[kMaxRoutes];
    int32_t count;
    int configured, enabled;
    int armed;
    int32_t armed_lba;
    int active;
    int32_t active_index;
    int32_t next;
    int32_t last_lba;
    uint64_t matches, mismatches, sectors;
    uint64_t consumer_waits, consumer_wait_cycles;
};

WarmRouteState s_routes;

void disarm()
{
    s_routes.armed = 0;
    s_routes.armed_lba = -1;
}

void abandon()
{
    s_routes.active = 0;
    s_routes.active_index = -1;
    disarm();
    s_routes.next = 0;
    s_routes.last_lba = -1;
    ++s_routes.mismatches;
}

bool is_arm_lba(int32_t lba)
{
    for (int32_t i = 0; i < s_routes.count; ++i)
        if (s_routes.routes[i].arm_lba == lba)
            return true;
    return false;
}

// Follows the active route: a repeat of the last seek or its next entry.
void follow(int32_t lba)
{
    if (lba == s_routes.last_lba)
        return;
    const int32_t i = s_routes.active_index;
    const bool valid = i >= 0 && i < s_routes.count;
    if (valid && s_routes.next < s_routes.routes[i].count && uint32_t(lba) == s_routes.routes[i].lbas[s_routes.next]) {
        s_routes.last_lba = lba;
        ++s_routes.next;
        return;
    }
    abandon();
}

// The first route armed at the armed LBA whose first entry is `lba`.
void activate(int32_t lba)
{
    const int32_t armed_lba = s_routes.armed_lba;
    disarm();
    for (int32_t i = 0; i < s_routes.count; ++i) {
        const WarmRoute &r = s_routes.routes[i];
        if (r.arm_lba == armed_lba && uint32_t(lba) == r.lbas[0]) {
            s_routes.active = 1;
            s_routes.active_index = i;
            s_routes.next = 1;
            s_routes.last_lba = lba;
            ++s_routes.matches;
            return;
        }
    }
    ++s_routes.mismatches;
}

// The route the statistics describe: the active one, else the first.
const WarmRoute *described_route()
{
    const int32_t i = s_routes.active_index;
    if (s_routes.active && i >= 0 && i < s_routes.count)
        return &s_routes.routes[i];
    return s_routes.count > 0 ? &s_routes.routes[0] : nullptr;
}

} // namespace

int cdrom_warm_route_active(void)
{
    return s_routes.active ? 1 : 0;
}

int32_t cdrom_warm_route_rate(void)
{
    const int32_t i = s_routes.active_index;
    return i >= 0 && i < s_routes.count ? s_routes.routes[i].rate : kFallbackRate;
}

void cdrom_warm_route_on_setloc(int32_t lba)
{
    if (!s_routes.configured || !s_routes.enabled)
        return;
    if (is_arm_lba(lba)) {
        s_routes.armed = 1;
        s_routes.armed_lba = lba;
        s_routes.active = 0;
        s_routes.active_index = -1;
        s_routes.next = 0;
        s_routes.last_lba = lba;
    } else if (s_routes.active) {
        follow(lba);
    } else if (s_routes.armed) {
        activate(lba);
    }
}

void cdrom_warm_route_reset(void)
{
    s_routes.active = 0;
    s_routes.active_index = -1;
    disarm();
    s_routes.next = 0;
    s_routes.last_lba = -1;
}

void cdrom_warm_routes_clear(void)
{
    s_routes = WarmRouteState{};
    cdrom_warm_route_reset();
}

void cdrom_warm_route_note_sector(void)
{
    if (s_routes.active)
        ++s_routes.sectors;
}

void cdrom_warm_route_note_wait(uint32_t elapsed)
{
    ++s_routes.consumer_waits;
    s_routes.consumer_wait_cycles += elapsed;
}

extern "C" {

int cdrom_register_warm_route(int32_t arm_lba, const uint32_t *lbas, uint32_t count, int32_t rate)
{
    if (s_routes.count >= kMaxRoutes || count < 1 || count > kMaxEntries || arm_lba < 0 || !lbas)
        return 0;
    WarmRoute &r = s_routes.routes[s_routes.count++];
    r = WarmRoute{};
    r.arm_lba = arm_lba;
    std::memcpy(r.lbas, lbas, count * sizeof *lbas);
    r.count = int32_t(count);
    r.rate = std::clamp(rate, 1, kMaxRate);
    s_routes.configured = 1;
    s_routes.enabled = 1;
    cdrom_warm_route_reset();
    return 1;
}

int cdrom_warm_route_set_enabled(int on)
{
    s_routes.enabled = on != 0;
    if (!s_routes.enabled)
        cdrom_warm_route_reset();
    return s_routes.enabled;
}

int cdrom_warm_route_stats_json(char *buffer, int size)
{
    if (!buffer || size <= 0)
        return 0;
    const WarmRoute *r = described_route();
    return std::snprintf(
        buffer, size_t(size),
        "\"configured\":%d,\"enabled\":%d,\"armed\":%d,\"active\":%d,\"routes\":%d,\"active_route\":%d,"
        "\"arm_lba\":%d,\"route_entries\":%d,\"next_entry\":%d,\"rate\":%d,\"matches\":%llu,\"mismatches\":%llu,"
        "\"sectors\":%llu,\"consumer_waits\":%llu,\"consumer_wait_cycles\":%llu",
        s_routes.configured, s_routes.enabled, s_routes.armed, s_routes.active, s_routes.count,
        s_routes.active ? s_routes.active_index : -1, r ? r->arm_lba : -1, r ? r->count : 0, s_routes.next,
        r ? r->rate : 0, (unsigned long long)s_routes.matches, (unsigned long long)s_routes.mismatches,
        (unsigned long long)s_routes.sectors, (unsigned long long)s_routes.consumer_waits,
        (unsigned long long)s_routes.consumer_wait_cycles);
}

} // extern "C"
