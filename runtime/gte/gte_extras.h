// The settings and small stores that steer the perspective transform from
// outside: the widescreen horizontal ratio, the far-depth test with its
// statistics, the sky-dome expansion and its probe, and the geometry-
// correction switch with its counters. They are kept here as the presenter,
// the widescreen layer and the debug server set them; the projection does
// not consult them yet, nothing records far projections, probe samples or
// correction lookups, so their statistics stay at zero. The GTE's trace rings
// are not kept: their totals are 0 and their dumps write empty texts.
// Main thread only.
#pragma once
#include <stddef.h>
#include <stdint.h>

extern "C" {

// The settings and counters as at power-on.
void gte_extras_reset(void);

// ---- Widescreen ratio ----
// For num, den > 0 the squash 4 den : 3 num in lowest terms (16:9 gives
// 3/4), returning its denominator; otherwise 1/1, returning num > 0.
int gte_set_display_aspect(int num, int den);
void gte_get_display_squash(int32_t *xnum, int32_t *xden);

// ---- Far geometry ----
void gte_ws_set_far_threshold(int32_t depth);
uint32_t gte_ws_get_far_threshold(void);
// The depth statistics since the last read (minimum 0 while none was
// counted; null outputs skipped), then starts them afresh.
void gte_ws_get_sz_stats(int32_t *sz_min, int32_t *sz_max, uint32_t *sz_n, uint32_t *sz_far);

// ---- Sky dome ----
// Switch on != 0; the ratio 3 num : 4 den (unreduced) when both are above 0
// and num:den is wider than 4:3, else 1/1. Returns the ratio's numerator.
int gte_ws_set_dome_expand(int on, int num, int den);
// Arms (on != 0, clearing the table) or disarms the probe; a threshold above
// 0 replaces its depth threshold.
void gte_dome_probe(int on, int threshold);
// The used probe rows in table order, at most max; returns how many.
int gte_dome_probe_dump(uint32_t *sites, uint32_t *counts, int32_t *max_depths, int max);

// ---- Geometry correction ----
// Sets the switch and zeroes the four counters; returns the switch.
int gte_geometry_correction_set(int on);
int gte_geometry_correction_enabled(void);
// Lookups, vertex hits, misses not recorded, ambiguous misses (null outputs
// skipped).
void gte_geometry_correction_stats(uint32_t *lookups, uint32_t *hits, uint32_t *unrecorded, uint32_t *ambiguous);

// ---- Trace rings (not kept) ----
// Each writes an empty text into a non-empty buffer and returns 0 entries.
int gte_rtp_ring_dump_json(char *text, size_t size, int count, int newest, int frame, int offset, int render);
int gte_intpl_ring_dump_json(char *text, size_t size, int count, int newest, int frame, int offset);
int gte_fstat_dump_json(char *text, size_t size, int frames);
int gte_latch_dump_json(char *text, size_t size, int count);
uint64_t gte_rtp_ring_total(void);
uint64_t gte_intpl_ring_total(void);
uint64_t gte_latch_total(void);
}
