// The linked-list pre-pass: before DMA channel 2 sends an ordering table,
// the layer walks the list in guest memory, records every node, picks the
// 2D elements of the front-most depth with the panels behind them, groups
// them and stores where each group is anchored. The DMA walker then reports
// every node back; one that no longer matches what the walk saw drops the
// results for the rest of the list.
#pragma once
#include "ws_ui_groups.h"

#include <stdint.h>

extern "C" {

constexpr int kWsPrepassNodes = 8192;
constexpr int kWsPrepassItems = 2048;
// A list that has not ended after this many nodes loops.
constexpr uint32_t kWsPrepassWalkLimit = 262145;
constexpr int kWsRankDrops = 8;

typedef struct WsUiPrepassNode {
    uint32_t key;        // packet key of the node's address
    uint32_t header;     // word count (bits 24-31) and next address
    uint32_t word_count; // words after the header
    uint64_t words_hash;
} WsUiPrepassNode;

typedef struct WsUiPrepassItem {
    WsUiGroupItem group_item; // x relative to the local viewport
    uint32_t source_key;      // packet key of the command's first word
    uint16_t ot_rank;
    int32_t span_y, span_height;
    int32_t offset_x; // drawing offset X minus the frame buffer's X
    uint8_t opcode, full_width, split_centred, not_axis_aligned;
    int32_t pivot_y;
    uint32_t word_count;
    uint64_t words_hash;
} WsUiPrepassItem;

typedef struct WsUiRankDrop {
    int32_t x, y, width, height;
    uint16_t ot_rank;
    uint8_t opcode;
} WsUiRankDrop;

// Why candidates were not kept, reset at every pre-pass start (stale
// invalidations are counted in the layer's state, by the GP0 decode too).
enum WsUiReject {
    WS_UI_REJECT_OPCODE,
    WS_UI_REJECT_NOT_AXIS,
    WS_UI_REJECT_DEGENERATE,
    WS_UI_REJECT_TOO_BIG,
    WS_UI_REJECT_CAP,
    WS_UI_REJECT_RANK,
    WS_UI_REJECT_STALE,
    WS_UI_REJECT_BACKING_PANELS,
    WS_UI_REJECT_ENCLOSED_PARTS,
    WS_UI_REJECT_COUNT,
};

// The pre-pass's records; the counts, generation, depth and dense flag are
// the layer's (g_ws.ui_prepass_*), shared with the GP0 decode.
typedef struct WsUiPrepass {
    WsUiPrepassNode nodes[kWsPrepassNodes];
    WsUiPrepassItem items[kWsPrepassItems];
    uint16_t order[kWsPrepassNodes]; // node indices sorted by key
    uint32_t order_gen, order_count;
    uint32_t last_node; // the node the walker reported last
    uint32_t reject[WS_UI_REJECT_COUNT];
    WsUiRankDrop rankdrop[kWsRankDrops];
    uint32_t rankdrop_count;
    // Scratch kept here for its size: keep flags, the list handed to
    // grouping, group extents.
    uint8_t keep[kWsPrepassItems];
    WsUiGroupItem group_list[kWsPrepassItems];
    int32_t group_top[kWsPrepassItems], group_bottom[kWsPrepassItems];
} WsUiPrepass;

const WsUiPrepass *ws_ui_prepass_state(void);
// No records, no counters (layer reset).
void ws_ui_prepass_reset(void);

// Orders two node indices (uint16_t) by their nodes' keys, then by index.
int ws_ui_prepass_order_cmp(const void *a, const void *b);

}
