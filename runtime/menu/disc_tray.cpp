// The disc tray over the CD-ROM drive's roster.
#include "disc_tray.h"

#include "core/exec/host_hooks.h"
#include "core/time/cycles.h"
#include "devices/cdrom/cdrom.h"
#include "savestate/rewind.h"
#include "savestate/savestate_menu.h"

#include <iterator>

namespace {

struct DiscTray {
    uint64_t total = 0;
    PsxDiscTrayEvent log[PSX_DISC_TRAY_LOG_CAPACITY] = {};
    int episode_disc = 0; // the automatic request last seen
    bool attempted = false;
    PsxDiscTrayHostHook hook = nullptr;
    void *hook_ctx = nullptr;
};

DiscTray s_tray;

bool has_roster()
{
    return cdrom_disc_roster_count() >= 2;
}

// Re-inserting needs a disc in the drive.
int reinsert()
{
    if (!cdrom_has_disc())
        return PSX_DISC_TRAY_OPEN_FAILED;
    debug_force_cd_reinsert();
    return PSX_DISC_TRAY_OK;
}

// Disc n of the roster, already checked.
int change_to(PsxDiscTrayEvent &e)
{
    const int disc = e.requested;
    const bool ok = cdrom_disc_select(disc) != 0;
    if (disc != e.from || !ok)
        e.rewind_dropped = psx_rewind_discard_history();
    if (!ok)
        return PSX_DISC_TRAY_OPEN_FAILED;
    psx_savestate_menu_note_slots_changed();
    if (disc != e.from && s_tray.hook)
        s_tray.hook(s_tray.hook_ctx, disc, psx_disc_tray_disc_path(disc));
    return PSX_DISC_TRAY_OK;
}

int request_result(PsxDiscTrayEvent &e)
{
    const int disc = e.requested;
    if (!has_roster() && disc != 0)
        return PSX_DISC_TRAY_NO_ROSTER;
    if (disc < 0 || disc > psx_disc_tray_disc_count())
        return PSX_DISC_TRAY_OUT_OF_RANGE;
    if (g_psx_host.netplay_active())
        return PSX_DISC_TRAY_NETPLAY;
    return disc == 0 ? reinsert() : change_to(e);
}

} // namespace

extern "C" {

int psx_disc_tray_cycle(int disc, int origin)
{
    PsxDiscTrayEvent e{};
    e.seq = s_tray.total;
    e.cycle = psx_get_cycle_count();
    e.origin = origin;
    e.requested = disc;
    e.from = psx_disc_tray_mounted_disc();
    e.result = request_result(e);
    e.to = psx_disc_tray_mounted_disc();
    s_tray.log[s_tray.total % PSX_DISC_TRAY_LOG_CAPACITY] = e;
    ++s_tray.total;
    return e.result;
}

int psx_disc_tray_auto_poll(int disc, int allowed)
{
    if (disc != s_tray.episode_disc) {
        s_tray.episode_disc = disc;
        s_tray.attempted = false;
    }
    if (disc <= 0 || !allowed || s_tray.attempted || (has_roster() && disc == cdrom_disc_selected()))
        return -1;
    s_tray.attempted = true;
    return psx_disc_tray_cycle(disc, PSX_DISC_TRAY_AUTO);
}

void psx_disc_tray_reset_session(void)
{
    s_tray.episode_disc = 0;
    s_tray.attempted = false;
}

void psx_disc_tray_set_host_hook(PsxDiscTrayHostHook hook, void *ctx)
{
    s_tray.hook = hook;
    s_tray.hook_ctx = hook ? ctx : nullptr;
}

uint64_t psx_disc_tray_log(const PsxDiscTrayEvent **ring)
{
    if (ring)
        *ring = s_tray.log;
    return s_tray.total;
}

int psx_disc_tray_disc_count(void)
{
    return has_roster() ? cdrom_disc_roster_count() : 0;
}

int psx_disc_tray_mounted_disc(void)
{
    return has_roster() ? cdrom_disc_selected() : 0;
}

const char *psx_disc_tray_disc_path(int disc)
{
    return has_roster() ? cdrom_disc_roster_path(disc) : nullptr;
}

const char *psx_disc_tray_result_name(int code)
{
    static const char *const kNames[] = {"ok", "no_roster", "out_of_range", "netplay", "open_failed"};
    return code >= 0 && code < static_cast<int>(std::size(kNames)) ? kNames[code] : "unknown";
}

const char *psx_disc_tray_origin_name(int code)
{
    static const char *const kNames[] = {"menu",           "hotkey_reinsert", "debug_select",
                                         "debug_reinsert", "debug_menu",      "auto"};
    return code >= 1 && code <= static_cast<int>(std::size(kNames)) ? kNames[code - 1] : "unknown";
}

void psx_disc_tray_reset(void)
{
    s_tray = DiscTray{};
}
}
