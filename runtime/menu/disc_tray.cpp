// The disc tray.
#include "disc_tray.h"

#include "core/exec/host_hooks.h"
#include "devices/cdrom/cdrom.h"
#include "psx_cpu.h"
#include "savestate/rewind.h"
#include "savestate/savestate_menu.h"

#include <iterator>

namespace {

struct DiscTrayState {
    int episode_disc = 0; // the automatic request last seen
    bool attempted = false;
    DiscTrayHostHook hook = nullptr;
    void *hook_ctx = nullptr;
    DiscTrayEvent log[DISC_TRAY_LOG_SIZE] = {};
    uint64_t log_total = 0;
};

DiscTrayState s;

bool has_roster()
{
    return cdrom_disc_roster_count() > 1;
}

void log_event(DiscTrayEvent e)
{
    e.sequence = s.log_total;
    e.cycle = psx_cycle_count;
    s.log[s.log_total % DISC_TRAY_LOG_SIZE] = e;
    ++s.log_total;
}

// Disc > 0 on a roster game, already checked: select it.
void select_disc(DiscTrayEvent &e)
{
    const int disc = e.requested;
    const bool ok = cdrom_disc_select(disc) != 0;
    e.after = cdrom_disc_selected();
    if (disc != e.before || !ok)
        e.rewind_dropped = psx_rewind_discard_history();
    if (!ok) {
        e.result = DISC_TRAY_OPEN_FAILED;
        return;
    }
    psx_savestate_menu_note_slots_changed();
    if (disc != e.before && s.hook)
        s.hook(s.hook_ctx, disc, psx_disc_tray_disc_path(disc));
    e.result = DISC_TRAY_OK;
}

} // namespace

void psx_disc_tray_reset_session(void)
{
    s.episode_disc = 0;
    s.attempted = false;
}

void psx_disc_tray_set_host_hook(DiscTrayHostHook hook, void *ctx)
{
    s.hook = hook;
    s.hook_ctx = hook ? ctx : nullptr;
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

int psx_disc_tray_cycle(int disc, int origin)
{
    DiscTrayEvent e{};
    e.origin = origin;
    e.requested = disc;
    e.before = psx_disc_tray_mounted_disc();
    e.after = e.before;
    if (!has_roster() && disc != 0)
        e.result = DISC_TRAY_NO_ROSTER, e.after = 0;
    else if (disc < 0 || disc > psx_disc_tray_disc_count())
        e.result = DISC_TRAY_OUT_OF_RANGE;
    else if (g_psx_host.netplay_active())
        e.result = DISC_TRAY_NETPLAY;
    else if (disc == 0)
        debug_force_cd_reinsert(), e.result = DISC_TRAY_OK;
    else
        select_disc(e);
    log_event(e);
    return e.result;
}

int psx_disc_tray_auto_poll(int disc, int allowed)
{
    if (disc != s.episode_disc) {
        s.episode_disc = disc;
        s.attempted = false;
    }
    if (disc <= 0 || !allowed || s.attempted || (has_roster() && disc == cdrom_disc_selected()))
        return -1;
    s.attempted = true;
    return psx_disc_tray_cycle(disc, DISC_TRAY_ORIGIN_AUTO);
}

const char *psx_disc_tray_result_name(uint32_t code)
{
    static const char *const kNames[] = {"ok", "no_roster", "out_of_range", "netplay", "open_failed"};
    return code < std::size(kNames) ? kNames[code] : "unknown";
}

const char *psx_disc_tray_origin_name(uint32_t code)
{
    static const char *const kNames[] = {"menu",       "hotkey_reinsert", "debug_select",
                                         "debug_reinsert", "debug_menu",  "auto"};
    return code >= 1 && code <= std::size(kNames) ? kNames[code - 1] : "unknown";
}

uint64_t psx_disc_tray_log(const DiscTrayEvent **out)
{
    if (out)
        *out = s.log;
    return s.log_total;
}

void psx_disc_tray_reset(void)
{
    s = DiscTrayState{};
}
