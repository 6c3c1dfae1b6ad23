// The disc tray: every disc change of a running game passes through here
// (the in-game menus, the reinsert hotkey, a mod's automatic switch, the
// debug server). It checks the request, performs it through the drive's
// disc roster, drops the rewind history when the medium changes, tells the
// host, and logs every attempt in a ring of the last 32. Disc numbers are
// 1-based; a single-disc game has disc count 0 and mounted disc 0 here.
// Main thread only.
#pragma once

#include <stdint.h>

extern "C" {
// Results.
enum {
    PSX_DISC_TRAY_OK = 0,
    PSX_DISC_TRAY_NO_ROSTER = 1,   // a disc number for a game without a roster
    PSX_DISC_TRAY_OUT_OF_RANGE = 2,
    PSX_DISC_TRAY_NETPLAY = 3,     // refused during netplay
    PSX_DISC_TRAY_OPEN_FAILED = 4, // the image did not open (or no disc to reinsert)
};

// Origins.
enum {
    PSX_DISC_TRAY_MENU = 1,
    PSX_DISC_TRAY_HOTKEY_REINSERT = 2,
    PSX_DISC_TRAY_DEBUG_SELECT = 3,
    PSX_DISC_TRAY_DEBUG_REINSERT = 4,
    PSX_DISC_TRAY_DEBUG_MENU = 5,
    PSX_DISC_TRAY_AUTO = 6,
};

#define PSX_DISC_TRAY_LOG_CAPACITY 32u

typedef struct PsxDiscTrayEvent {
    uint64_t seq;
    uint64_t cycle; // guest cycle of the event
    int32_t origin;
    int32_t requested; // 0: re-insert
    int32_t from, to;  // mounted roster discs before and after (0: no roster)
    int32_t result;
    int32_t rewind_dropped; // rewind snapshots dropped with the old disc
} PsxDiscTrayEvent;

typedef void (*PsxDiscTrayHostHook)(void *ctx, int disc, const char *path);

// Disc 0 re-inserts the current disc (the lid opens and closes on it; a
// single-disc game too); disc n changes to roster disc n. Refused without a
// roster of two or more discs, for a disc outside it, under netplay, or
// when the image does not open (nothing changes then). A change to another
// disc, or a failed one, drops the rewind history; a change to another disc
// calls the host hook. Every call is logged; returns the result.
int psx_disc_tray_cycle(int disc, int origin);
// Each frame with the disc a mod asks for (0: none): -1 when nothing was
// done, else the switch result. A request is tried once, again only after
// it changed in between (or after a new session).
int psx_disc_tray_auto_poll(int disc, int allowed);
// Forgets the automatic-switch memory (each new game).
void psx_disc_tray_reset_session(void);
// Called after every switch to another disc; a null hook clears ctx too.
void psx_disc_tray_set_host_hook(PsxDiscTrayHostHook hook, void *ctx);
// The event total; the 32-entry ring through ring (event n in slot n mod 32).
uint64_t psx_disc_tray_log(const PsxDiscTrayEvent **ring);
// The roster's disc count when 2 or more, else 0.
int psx_disc_tray_disc_count(void);
// The mounted roster disc, 0 without a roster of two or more.
int psx_disc_tray_mounted_disc(void);
// A roster disc's image path; null without a roster of two or more.
const char *psx_disc_tray_disc_path(int disc);
const char *psx_disc_tray_result_name(int code);
const char *psx_disc_tray_origin_name(int code);
// Forgets the log, the automatic-switch memory and the hook.
void psx_disc_tray_reset(void);
}
