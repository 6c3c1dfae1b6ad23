// The widescreen layer's state: the configured mode and aspect, the
// switches, gates and screen immediates, every guest-site list and the
// aspect cone's records. One struct, written by the setters on the main
// thread and read by the predicates and hooks between guest instructions.
#pragma once
#include "ws_diag.h"

#include <stdint.h>

constexpr uint32_t kWsPhysicalMask = 0x1FFFFFFFu;
constexpr int kWsSiteCap = 256;
constexpr int kWsShortCap = 16;
constexpr int kWsSignedCap = 64;
constexpr int kWsSxyCap = 64;
constexpr int kWsImmCap = 8;
constexpr int kWsGateValues = 16;
constexpr int kWsConeObjects = 512;
constexpr int kWsConeCounters = 8;

// The explicit lists, each sorted and searched by halving.
enum WsList {
    WS_LIST_SCREEN_X,
    WS_LIST_BIAS,
    WS_LIST_BIAS_LOWER,
    WS_LIST_SLTI,
    WS_LIST_SLTI_LOWER,
    WS_LIST_RANGE,
    WS_LIST_NEGSUB,
    WS_LIST_VXRANGE,
    WS_LIST_DEPTH,
    WS_LIST_PLANE_NX,
    WS_LIST_XCLIP_LOAD,
    WS_LIST_BLTZ,
    WS_LIST_BGEZ,
    WS_LIST_BRANCH_KEEP,
    WS_LIST_CLIP_EDGE_X_LOAD,
    WS_LIST_COUNT,
};

struct WsPcList {
    uint32_t pcs[kWsSiteCap];
    int count;
};

struct WsPcWord {
    uint32_t pc, word;
};

struct WsMaskedSite {
    uint32_t pc, word, mask;
};

struct WsKeepSite {
    uint32_t pc, word, result;
};

struct WsSxySite {
    uint32_t vertices; // 3 or 4
    uint32_t fold_pc[4], fold_word[4], vertex_reg[4];
    uint32_t consumer_pc, consumer_word;
};

struct WsScaleSite {
    uint32_t pc, word, operand; // 0 rs, 1 rt
    int32_t half_extent;
};

// The eight counters of the aspect-cone decision, per site and overall.
enum WsConeCounter {
    WS_CONE_CALLS,
    WS_CONE_IDENTITY_43,
    WS_CONE_VANILLA_KEEP,
    WS_CONE_VISIBLE_KEEP,
    WS_CONE_GUARD_KEEP,
    WS_CONE_HYSTERESIS_KEEP,
    WS_CONE_OUTSIDE_REJECT,
    WS_CONE_QUEUE_REJECT,
};

struct WsConeSite {
    uint32_t pc, word;
    int32_t threshold; // Q10 cosine
    uint8_t object_reg, x_reg, z_reg, y_reg, queue_guard;
    uint64_t counters[kWsConeCounters];
};

struct WsConeObject {
    uint32_t site_pc, object, last_frame;
    uint8_t visible;
};

struct WsCone {
    uint32_t forward_addr;
    int32_t forward_offsets[3]; // X, Z, Y
    int32_t object_type_offset;
    int32_t hysteresis_pixels;
    uint32_t queue_reserve;
    uint32_t queue_count_addrs[3], queue_capacities[3], queue_type_masks[3];
    WsConeSite sites[kWsSiteCap];
    int site_count;
    WsConeObject objects[kWsConeObjects];
    uint64_t counters[kWsConeCounters];
    uint32_t queue_highwater[3];
    int32_t wide_latched;
};

struct WsState {
    // ---- Mode and aspect (gpu_ws_configure) ----
    int32_t mode; // 0 off, 1 X-squash, 2 native-wide
    int32_t cfg_num, cfg_den;
    int32_t xnum, xden;
    uint32_t anchor_addr;
    int32_t hud_sprt;

    // ---- Switches ----
    int32_t full_2d, gte_game_mode, precise_nclip;
    int32_t auto_ui_squash, auto_ui_in_place, auto_ui_proportional;
    int32_t clear_reveal, nw_hud_corners, nw_backdrop, nw_flat_backdrop, nw_phase_backdrop;
    int32_t nw_textured_edges, tex_edge_pct;
    uint32_t nw_left_hud_packet_lo, nw_left_hud_packet_hi;
    int32_t nw_hud_tag_rects, local_view_only, local_view_scope, local_viewport_native;
    int32_t local_viewport_cfg; // the netplay local viewport is enabled
    int32_t margin_override;
    int32_t cull_guard_pixels, activation_guard_pixels;
    int32_t auto_cull_on, auto_backdrop_on, gte_sxy_tracking;
    GpuWsBackdropTuning backdrop; // margin -2: adaptive backdrop preload

    // ---- UI pre-pass bookkeeping, reset with the automatic UI switch ----
    uint32_t ui_prepass_count, ui_prepass_node_count, ui_prepass_generation;
    uint16_t ui_prepass_rank; // 0xFFFF none
    int32_t auto_ui_dense;
    uint64_t auto_ui_candidates, auto_ui_transforms;

    // ---- View anchor (read by the margin) ----
    int32_t view_manual;
    uint32_t view_camera_addr;

    // ---- Gates ----
    uint32_t gameplay_state_addr;
    uint32_t gameplay_state_values[kWsGateValues];
    int gameplay_state_value_count;
    uint32_t local_viewport_state_addr;
    uint32_t local_viewport_state_values[kWsGateValues];
    int local_viewport_state_value_count;

    // ---- Screen-size immediates and the clip edge ----
    uint32_t cull_w_imms[kWsImmCap];
    int cull_w_count;
    uint32_t cull_h_imms[kWsImmCap];
    int cull_h_count;
    int32_t clip_edge_width;

    // ---- Site lists ----
    WsPcList lists[WS_LIST_COUNT];
    uint32_t local_viewport_width_sites[kWsShortCap];
    int local_viewport_width_count;
    uint32_t backdrop_sites[kWsShortCap];
    int backdrop_count;
    WsPcWord signed_x_bound[kWsSignedCap];
    int signed_x_bound_count;
    WsMaskedSite masked_reject[kWsSiteCap];
    int masked_reject_count;
    WsPcWord nclip_zero[kWsSiteCap];
    int nclip_zero_count;
    WsPcWord nclip[kWsSiteCap];
    uint8_t nclip_previous[kWsSiteCap];
    int nclip_count;
    uint64_t nclip_rescues;
    WsPcWord packed_x[kWsSiteCap];
    int packed_x_count;
    WsKeepSite keep[kWsSiteCap];
    int keep_count;
    WsSxySite sxy[kWsSxyCap];
    int sxy_count;
    WsScaleSite scale[kWsSiteCap];
    int scale_count;
    WsPcWord angle[kWsSiteCap];
    int angle_count;
    uint64_t angle_calls, angle_43_identity;
    uint32_t angle_max_vanilla, angle_max_widened;

    // ---- Mod scene predicates (null: none) ----
    int (*world_scene_predicate)(void);
    int (*retained_scene_predicate)(void);
    int (*native_scene_predicate)(void);

    WsCone cone;

    // ---- Diagnostics (ws_diag.h) ----
    GpuWsTagStats tags[4]; // HUD, background, HUD roles, world roles
    int32_t zup6_freshfix;
    long zup6_refill_cols;
};

extern WsState g_ws;

// The state before any configuration: 4:3, everything off, the built-in
// screen immediates.
void ws_state_reset(void);

// The 320-unit form of a margin for the current display width.
int32_t ws_margin_320_of(int32_t margin);
