// The disc tray: changes between the discs of a multi-disc title's roster
// and re-inserts the current disc, for the in-game menu, hotkeys and the
// debug server, with a log of the last 32 tray events. Main thread only.
#pragma once

#include <stdint.h>

extern "C" {
// Results.
enum {
    PSX_DISC_TRAY_OK = 0,
    PSX_DISC_TRAY_NO_ROSTER = 1,
    PSX_DISC_TRAY_OUT_OF_RANGE = 2,
    PSX_DISC_TRAY_NETPLAY = 3,
    PSX_DISC_TRAY_OPEN_FAILED = 4,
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
    int32_t from, to;  // roster discs before and after (0: none)
    int32_t result;
    int32_t rewind_dropped; // rewind snapshots dropped with the old disc
} PsxDiscTrayEvent;

// Disc 0 re-inserts the current disc (the lid opens and closes on it);
// disc n (1-based) changes to roster disc n, dropping the rewind history of
// the old one. Refused under netplay, without a roster of two or more
// discs, for a disc outside it, or when the image does not open (nothing
// changes then). Every call is logged; returns the result.
int psx_disc_tray_cycle(int disc, int origin);
// The event total; the 32-entry ring through ring (event n in slot n mod 32).
uint64_t psx_disc_tray_log(const PsxDiscTrayEvent **ring);
// The mounted roster disc, 0 without a roster of two or more.
int psx_disc_tray_mounted_disc(void);
const char *psx_disc_tray_result_name(int code);
const char *psx_disc_tray_origin_name(int code);
// Forgets the log.
void psx_disc_tray_reset(void);
}
