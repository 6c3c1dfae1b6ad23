// Rewind: the last few seconds of play kept as raw save states in a snapshot
// ring, one every few frames, each with a 128 x 96 thumbnail. The player
// opens a browser strip, steps back through the snapshots and loads one;
// the snapshots newer than it are dropped and play continues from there.
// The presenter counts frames (psx_rewind_note_frame) and drives the
// browser's slide; captures and loads happen at the interrupt check's safe
// point (psx_rewind_poll). Main thread only.
#pragma once
#include "psx_cpu.h"

#include <stdint.h>

extern "C" {
#define REWIND_PANEL_W 640
#define REWIND_PANEL_H 176

// ---- Settings (start-up) ----
// Preferences: once the configuration is resolved they also change the
// effective values (PSX_REWIND, when set, keeps its say over enabling).
// Depth snaps to 50, 100, 150 or 200, the interval to 1, 4, 8, 12 or 15.
void psx_rewind_set_enabled(int on);
void psx_rewind_set_depth(int n);
void psx_rewind_set_interval(int n);
// The effective values (resolving the configuration at the first query).
uint32_t psx_rewind_depth(void);
uint32_t psx_rewind_interval(void);
uint32_t psx_rewind_fmv_interval(void);
// Forgets the resolved configuration and the preferences, so the next query
// reads the environment again (tests).
void psx_rewind_forget_settings(void);

// ---- Lifecycle ----
// Creates the ring and thumbnails for this title; 0 when rewind is not
// wanted (or memory ran out, which turns it off for the run).
int psx_rewind_configure(uint32_t bios, uint32_t entry);
void psx_rewind_shutdown(void);
// Drops every snapshot (a disc change); returns how many there were.
int psx_rewind_discard_history(void);

// ---- Queries ----
int psx_rewind_enabled(void);
int psx_rewind_is_open(void);
int psx_rewind_snap_count(void); // thumbnail records
float psx_rewind_slide(void);
int psx_rewind_title_blocked(void);
int psx_rewind_needs_present(void);
// Ticks of the thumbnail records, oldest first, and the selection
// (diagnostics and tests): returns the record count, fills up to max ticks.
int psx_rewind_records(uint32_t *ticks, int max, int *selected);

// ---- Frames and the safe point ----
void psx_rewind_note_frame(void);
// A capture is due or a load waits: the interrupt check is to poll now.
int psx_rewind_wants_poll(void);
void psx_rewind_poll(CPUState *cpu, uint32_t hint);

// ---- The browser ----
int psx_rewind_toggle(void);
int psx_rewind_set_title_blocked(int blocked);
void psx_rewind_move(int delta);
int psx_rewind_accept(void);
int psx_rewind_cancel(void);
void psx_rewind_nav_held(int left, int right, int accept, int cancel, uint32_t now_ms);
void psx_rewind_present_tick(uint32_t now_ms);
// The 640 x 176 strip while it is shown (slide above 0.01): 1 with the
// panel; otherwise 0 with null, 0, 0.
int psx_rewind_overlay_image(const uint32_t **pixels, int *width, int *height);

// The resume-PC choice and validator of save states.
uint32_t rewind_resolve_resume_pc(CPUState *cpu, uint32_t hint);
int resume_pc_ok(uint32_t pc);
}
