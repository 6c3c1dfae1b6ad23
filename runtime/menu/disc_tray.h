// The disc tray: every disc change of a running game passes through here
// (the in-game menus, the reinsert hotkey, a mod's automatic switch, the
// debug server). It checks the request, performs it through the drive's
// disc roster, drops the rewind history when the medium changes, tells the
// host, and logs every attempt in a ring of the last 32. Disc numbers are
// 1-based; a single-disc game has disc count 0 and mounted disc 0 here.
// Main thread only.
#pragma once
#include <stdint.h>

// Results of a switch.
enum {
    DISC_TRAY_OK = 0,
    DISC_TRAY_NO_ROSTER = 1,   // a disc number for a game without a roster
    DISC_TRAY_OUT_OF_RANGE = 2,
    DISC_TRAY_NETPLAY = 3,     // refused during netplay
    DISC_TRAY_OPEN_FAILED = 4, // the drive could not open the image
};

// Who asked.
enum {
    DISC_TRAY_ORIGIN_MENU = 1,
    DISC_TRAY_ORIGIN_HOTKEY_REINSERT = 2,
    DISC_TRAY_ORIGIN_DEBUG_SELECT = 3,
    DISC_TRAY_ORIGIN_DEBUG_REINSERT = 4,
    DISC_TRAY_ORIGIN_DEBUG_MENU = 5,
    DISC_TRAY_ORIGIN_AUTO = 6,
};

enum { DISC_TRAY_LOG_SIZE = 32 };

struct DiscTrayEvent {
    uint64_t sequence; // from 0
    uint64_t cycle;    // guest cycle count
    int32_t origin;
    int32_t requested; // 0: reinsert
    int32_t before;    // mounted disc before, 0 without a roster
    int32_t after;
    int32_t result;
    int32_t rewind_dropped; // rewind snapshots dropped
};

typedef void (*DiscTrayHostHook)(void *ctx, int disc, const char *path);

// Forgets the automatic-switch memory (each new game).
void psx_disc_tray_reset_session(void);
// Called after every switch that changed the disc; null clears ctx too.
void psx_disc_tray_set_host_hook(DiscTrayHostHook hook, void *ctx);

int psx_disc_tray_disc_count(void);   // 2 or more, else 0
int psx_disc_tray_mounted_disc(void); // 0 without a roster
const char *psx_disc_tray_disc_path(int disc); // null without a roster

// Disc 0 reinserts the mounted disc (single-disc games too); returns the
// result code.
int psx_disc_tray_cycle(int disc, int origin);
// Each frame with the disc a mod asks for: -1 when nothing was done, else
// the switch result. A request is tried once until it changes.
int psx_disc_tray_auto_poll(int disc, int allowed);

const char *psx_disc_tray_result_name(uint32_t code);
const char *psx_disc_tray_origin_name(uint32_t code);
// The ring (event n in entry n % 32) into out; returns the total count.
uint64_t psx_disc_tray_log(const DiscTrayEvent **out);
// Forgets the log too (tests).
void psx_disc_tray_reset(void);
