// What the GPU ports ask of the widescreen layer: its mode and 4:3
// decision, the world-primitive tag (from the layer itself), and the
// ordering-table walks with the pre-pass that groups the HUD.
#pragma once
#include "gpu/widescreen/widescreen.h"
#include "gpu/widescreen/ws_backdrop_gate.h"
#include "gpu/widescreen/ws_tags.h"

#include <stdint.h>

extern "C" {

// ---- Ordering-table walks (the GPU linked-list DMA) ----
// Start and end of a walk; the ordering-table rank restarts at each start.
void gpu_ws_begin_linked_list(void);
void gpu_ws_end_linked_list(void);
// The pre-pass that reads the whole list in guest memory before the walk.
void gpu_ws_prepass_linked_list(uint32_t head);
// Checks for the grouping pre-pass: each header read, each node started;
// a node unlike the one the pre-pass read drops its results.
void gpu_ws_validate_linked_list_header(uint32_t node, uint32_t header);
void gpu_ws_validate_linked_list_node(uint32_t node, uint32_t word_count);
// The walker starts a node: an empty one advances the ordering-table rank.
void gpu_set_gp0_linked_list_node(uint32_t node, uint32_t word_count);
// Puts the rank back after a DMA save-state section was loaded.
void gpu_ws_restore_linked_list_rank(uint32_t rank);
}
