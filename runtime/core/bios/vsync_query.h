// VSync-query fast path: the game's vsync-query routine answered natively
// (psx_vsync_query_hle_try, declared with the game dispatch unit's contract).
// So far only the horizon site lists and the statistics exist: no routine is
// configured, so no call is answered on the host yet.
#pragma once
#include "psx_game.h"

#include <stddef.h>

extern "C" {
// Return addresses of calls that, during a CD-ROM load, may first move guest
// time to the next event (main list) or do so under the extra switch. Each
// list holds 48; 0, a duplicate or an address past a full list is ignored.
void psx_vsync_query_hle_add_event_horizon_site(uint32_t address);
void psx_vsync_query_hle_add_extra_event_horizon_site(uint32_t address);

// The switches and counters as JSON members without braces, printed into
// at most size bytes; returns the full length of the text.
int psx_vsync_query_hle_stats_json(char *buffer, size_t size);
// Main plus extra horizon hits and cycles (either pointer may be null).
void psx_vsync_query_hle_horizon_totals(uint64_t *hits, uint64_t *cycles);
}
