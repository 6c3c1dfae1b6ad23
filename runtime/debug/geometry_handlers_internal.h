// The handlers of the graphics commands: the emulated GPU's state, command
// counters, transfer histories and quad capture (cmd_gpu.cpp); the geometry
// coprocessor's registers and rings, geometry correction and PGXP
// (cmd_gte.cpp); the widescreen layer (cmd_widescreen.cpp). Each reads its
// parameters from the request line and appends its reply. Beside them, the
// reply builders of the rings and tables that the commands format, over the
// records a caller hands them.
#pragma once

#include "gte/pgxp.h"

#include <stdint.h>

// GPU state and history (cmd_gpu.cpp).
void handle_gpu_state(int id, const char *line);
void handle_gpu_opcodes(int id, const char *line);
void handle_gpu_ring_stats(int id, const char *line);
void handle_gpu_frame_dump(int id, const char *line);
void handle_a0_history(int id, const char *line);
void handle_c0_history(int id, const char *line);
void handle_capture_quads(int id, const char *line);
void handle_get_quads(int id, const char *line);

// Geometry correction, PGXP and the GTE (cmd_gte.cpp).
void handle_geom_correction(int id, const char *line);
void handle_pgxp(int id, const char *line);
void handle_pgxp_tri_ring(int id, const char *line);
void handle_pgxp_store_ring(int id, const char *line);
void handle_pgxp_shadow(int id, const char *line);
void handle_pgxp_miss_ring(int id, const char *line);
void handle_gte_state(int id, const char *line);
void handle_gte_ring_dump(int id, const char *line);
void handle_gte_intpl_dump(int id, const char *line);
void handle_gte_frame_stats(int id, const char *line);
void handle_gte_latch_dump(int id, const char *line);

// The PGXP ring replies over a ring of capacity records of which total were
// ever written (ring may be null while total is 0).
void pgxp_tri_ring_reply(int id, const char *line, const PgxpTriRecord *ring, uint32_t capacity, uint64_t total);
void pgxp_store_ring_reply(int id, const char *line, const PgxpStoreRecord *ring, uint32_t capacity,
                           uint64_t total);
void pgxp_miss_ring_reply(int id, const char *line, const PgxpMissRecord *ring, uint32_t capacity, uint64_t total);

// The filters of the GTE ring dumps as the module is asked for them.
struct GteDumpParams {
    int count;
    int newest;
    int frame;
    int offset;
    int render; // 0 or 1, -1: any
};
GteDumpParams gte_dump_params(const char *line, int count_max);

// The widescreen layer (cmd_widescreen.cpp), beside the aspect-cone,
// margin, HUD and display-aspect commands of debug_handlers_internal.h.
void handle_ws_tag_stats(int id, const char *line);
void handle_ws_aspect(int id, const char *line);
void handle_ws_nw(int id, const char *line);
void handle_ws_backdrop_ring(int id, const char *line);
void handle_ws_ui_groups(int id, const char *line);
void handle_ws_backdrop_margin(int id, const char *line);
void handle_ws_backdrop_stretch(int id, const char *line);
void handle_ws_dbg_stretch(int id, const char *line);
void handle_ws_far_threshold(int id, const char *line);
void handle_ws_dome(int id, const char *line);
void handle_ws_dome_probe(int id, const char *line);
void handle_ws_census(int id, const char *line);
void handle_zup6_freshfix(int id, const char *line);
void handle_nclip_stats(int id, const char *line);

// The dome probe's reply over n rows in dump order: the rows by descending
// sample count, rows of equal count in their order.
void ws_dome_probe_reply(int id, const uint32_t *ra, const uint32_t *counts, const int32_t *max_sz, int n);
