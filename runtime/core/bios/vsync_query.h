// VSync-query fast path: the game's vertical-blank query (its VSync routine
// called with -1) answered on the host with exactly the effects of the
// translated routine, and, while the CD-ROM loads data, guest time first moved
// to the next event for calls from listed polling loops.
// psx_vsync_query_hle_try is declared with the game dispatch unit's contract.
#pragma once
#include "psx_game.h"

#include <stddef.h>

extern "C" {
// The routine: its entry, the vertical-blank counter word, the words that
// hold the GPU status register's and root counter 1's addresses, and the word
// the routine subtracts from the counter value. 0 for func: none.
void psx_vsync_query_hle_configure(uint32_t func, uint32_t counter, uint32_t gpustat_ptr, uint32_t timer1_ptr,
                                   uint32_t timer1_cache);
// No routine, the switches at their defaults, no sites and the counters at
// zero.
void psx_vsync_query_hle_reset(void);
// 1 when the call at entry a was answered on the host (cpu->pc then holds
// the caller's return address), 0 when the translated routine must run.
int psx_vsync_query_hle_enter(CPUState *cpu, uint32_t a, uint32_t counter, uint32_t gpustat_ptr,
                              uint32_t timer1_ptr, uint32_t timer1_cache);

// 1 when a call of address is answered on the host (a configured routine).
int psx_vsync_query_hle_site(uint32_t address);

// The switches; each returns the value it set.
int psx_vsync_query_hle_set_enabled(int on);
int psx_vsync_query_hle_set_horizon_enabled(int on);
int psx_vsync_query_hle_set_extra_horizon_enabled(int on);
int psx_vsync_query_hle_set_horizon_any(int on);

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
