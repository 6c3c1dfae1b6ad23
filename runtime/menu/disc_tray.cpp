// The disc tray over the CD-ROM drive's roster.
#include "disc_tray.h"

#include "core/exec/host_hooks.h"
#include "core/time/cycles.h"
#include "devices/cdrom/cdrom.h"
#include "savestate/rewind.h"

namespace {

// Carries out disc changes and re-inserts through the CD-ROM layer and records each request,
// refused or not, in a ring of events. A request is checked for netplay, then for roster and
// range, before the drive is touched. The running total both numbers the events and picks their
// slots.
struct DiscTray {
    uint64_t total = 0;
    PsxDiscTrayEvent log[PSX_DISC_TRAY_LOG_CAPACITY] = {};
};

DiscTray s_tray;

int roster_disc()
{
    return cdrom_disc_selected();
}

// Re-inserting needs a disc in the drive.
int reinsert()
{
    if (!cdrom_has_disc())
        return PSX_DISC_TRAY_OPEN_FAILED;
    debug_force_cd_reinsert();
    return PSX_DISC_TRAY_OK;
}

int change_to(int disc, int32_t *rewind_dropped)
{
    const int count = cdrom_disc_roster_count();
    if (count < 2)
        return PSX_DISC_TRAY_NO_ROSTER;
    if (disc < 1 || disc > count)
        return PSX_DISC_TRAY_OUT_OF_RANGE;
    // The rewind history is discarded only after the select succeeds, so a failed change keeps it
    // and the logged drop count stays 0.
    if (!cdrom_disc_select(disc))
        return PSX_DISC_TRAY_OPEN_FAILED;
    *rewind_dropped = psx_rewind_discard_history();
    return PSX_DISC_TRAY_OK;
}

} // namespace

extern "C" {

int psx_disc_tray_cycle(int disc, int origin)
{
    PsxDiscTrayEvent e{};
    // Numbered before the total is incremented, so the first event is 0; event 32 lands in slot 0
    // and overwrites it.
    e.seq = s_tray.total;
    e.cycle = psx_get_cycle_count();
    e.origin = origin;
    e.requested = disc;
    e.from = roster_disc();
    if (g_psx_host.netplay_active())
        e.result = PSX_DISC_TRAY_NETPLAY;
    else
        e.result = disc == 0 ? reinsert() : change_to(disc, &e.rewind_dropped);
    // Read again after the attempt, so the log shows the disc actually selected and not the one
    // requested.
    e.to = roster_disc();
    s_tray.log[s_tray.total % PSX_DISC_TRAY_LOG_CAPACITY] = e;
    ++s_tray.total;
    return e.result;
}

uint64_t psx_disc_tray_log(const PsxDiscTrayEvent **ring)
{
    if (ring)
        *ring = s_tray.log;
    return s_tray.total;
}

int psx_disc_tray_mounted_disc(void)
{
    return cdrom_disc_roster_count() >= 2 ? cdrom_disc_selected() : 0;
}

const char *psx_disc_tray_result_name(int code)
{
    static const char *const kNames[] = {"ok", "no_roster", "out_of_range", "netplay", "open_failed"};
    return code >= 0 && code < 5 ? kNames[code] : "unknown";
}

const char *psx_disc_tray_origin_name(int code)
{
    static const char *const kNames[] = {"menu", "hotkey_reinsert", "debug_select", "debug_reinsert", "debug_menu", "auto"};
    // Origins start at 1, hence the shift by one: code 2 gives "hotkey_reinsert", and 0 or 7 gives
    // "unknown".
    return code >= 1 && code <= 6 ? kNames[code - 1] : "unknown";
}

void psx_disc_tray_reset(void)
{
    // The total goes back to 0 too, so event numbering restarts.
    s_tray = DiscTray{};
}
}
