// Boundary probes: per-frame statistics and a detail ring of watched calls
// that cross between native shards, compiled code and the interpreter, with
// an optional trip that stops the program when the crossings per frame or
// the host stack exceed armed limits; per-frame counters of the re-entry
// hot spots; a one-record instruction log marker. Diagnostics only.
#pragma once
#include "psx_cpu.h"

#include <stdint.h>

extern "C" {

// A per-frame counter of the entries at one address, with the history of
// finished frames.
#define BOUNDARY_SITE_HISTORY 32u
typedef struct BoundarySiteFrame {
    uint32_t frame, count;
    uint64_t cycle;
} BoundarySiteFrame;
typedef struct BoundarySite {
    uint32_t address;
    BoundarySiteFrame history[BOUNDARY_SITE_HISTORY];
    uint64_t history_n;
    uint32_t count, frame, max_per_frame;
} BoundarySite;

// Entries at 0x8001A954 from the interpreter's compiled calls, and RAM-code
// dispatches of 0x8001A954 and 0x80046264.
extern BoundarySite g_site_interp, g_site_dd954, g_site_dd264;

// One entry at the site in the current host frame.
void boundary_site_note(BoundarySite *site);
// Counts an entry of target at the site when it is the site's address.
static inline void boundary_site_count(BoundarySite *site, uint32_t target)
{
    if (target == site->address)
        boundary_site_note(site);
}

// ---- The boundary probe ----
// 1 when the low 29 bits of address are in the watch list (read from
// PSX_XPROBE_WATCH on the first test unless a list was set).
int g_xprobe_watch(uint32_t address);
// Replaces the watch list: numbers (decimal, octal with a leading 0,
// hexadecimal with 0x) separated by blanks, tabs, commas or semicolons; at
// most 32, parsing stops at text that is no number.
void dirty_ram_xprobe_watch_set(const char *text);
int dirty_ram_xprobe_watch_get(int32_t index, uint32_t *out);
int32_t dirty_ram_xprobe_watch_count(void);
// The trip thresholds (0: off); clears the tripped flag.
void dirty_ram_xprobe_arm(int32_t frame_trip, int32_t stk_kb_trip, int32_t warmup);
// Notes a call of target from source (kind 0 a call, 1 its return) when the
// target is watched; may stop the program through the fatal halt.
void dirty_ram_xprobe_call_note(CPUState *cpu, uint32_t target, uint32_t source, uint8_t kind);
// Forgets the watch list, the thresholds, the frame and the rings (tests).
void dirty_ram_xprobe_reset(void);
// The probe's report; the length written.
int32_t dirty_ram_xprobe_json(char *buf, int32_t size);
// The three site counters' report; the length written.
int32_t dirty_ram_re954_json(char *buf, int32_t size);

// Replaces the instruction log's record unless it is frozen.
void dirty_ram_log_marker(uint32_t pc, uint32_t word, uint8_t kind);
}
