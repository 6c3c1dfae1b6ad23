// The disc roster of a multi-disc game and the disc change: up to eight
// image paths from the launcher's disc set; selecting one opens its image,
// runs the lid-open sequence and mounts it behind the closed lid two
// seconds later. Save-slot names are scoped to the disc when the roster
// holds more than one.
#include "cdrom_internal.h"

#include "cdrom_host_hooks.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int32_t kRosterSlots = 8;
constexpr size_t kPathBytes = 1024;

struct DiscRoster {
    char paths[kRosterSlots][kPathBytes];
    int32_t count;
    int32_t selected; // 1-based, 0 = none
};

DiscRoster s_roster;

// The mounted image's sectors are gone: nothing of the old disc is left to
// read, and the next read needs a new Setloc.
void forget_old_disc()
{
    cdrom_clear_sector_ring();
    cdrom_forget_last_sector();
    g_cdrom.cmd.setloc_lba = -1;
    ++g_cdrom.cmd.stream_generation;
    cdrom_warm_route_reset();
}

} // namespace

extern "C" {

void cdrom_disc_roster_set(const char *const *paths, int32_t count, int32_t selected)
{
    s_roster.count = 0;
    s_roster.selected = 0;
    const int32_t n = count < kRosterSlots ? count : kRosterSlots;
    for (int32_t i = 0; paths && i < n; ++i) {
        const char *p = paths[i];
        if (!p || std::strlen(p) >= kPathBytes)
            continue;
        std::memcpy(s_roster.paths[s_roster.count++], p, std::strlen(p) + 1);
    }
    if (selected >= 1 && selected <= s_roster.count)
        s_roster.selected = selected;
}

int32_t cdrom_disc_roster_count(void)
{
    return s_roster.count;
}

const char *cdrom_disc_roster_path(int32_t n)
{
    return n >= 1 && n <= s_roster.count ? s_roster.paths[n - 1] : nullptr;
}

int32_t cdrom_disc_selected(void)
{
    return s_roster.selected;
}

uint32_t cdrom_mounted_sector_count(void)
{
    return g_cdrom.disc ? iso_sector_count(g_cdrom.disc) : 0;
}

uint32_t cdrom_mounted_track_count(void)
{
    return g_cdrom.disc ? iso_track_count(g_cdrom.disc) : 0;
}

int cdrom_disc_select(int32_t n)
{
    const char *path = cdrom_disc_roster_path(n);
    if (!path || !path[0])
        return 0;
    // The new image is opened before anything changes, so a disc that does
    // not open leaves the game running on the one it has.
    IsoDisc *disc = iso_open(path);
    if (!disc) {
        std::fprintf(stderr, "cdrom: disc %d (%s) could not be opened; the current disc stays\n", int(n), path);
        return 0;
    }
    cdrom_open_lid_cycle();
    if (g_cdrom.disc)
        iso_close(g_cdrom.disc);
    g_cdrom.disc = disc;
    forget_old_disc();
    s_roster.selected = n;
    g_cdrom_host.set_disc_scope(s_roster.count >= 2 ? int(n) : 0);
    cdrom_trace(kCdTraceMounted, uint32_t(n), 1);
    return 1;
}

} // extern "C"
