// The widescreen layer's state: the configured mode and aspect, the
// switches, gates and screen immediates, every guest-site list and the
// aspect cone's records. One struct, written by the setters on the main
// thread and read by the predicates and hooks between guest instructions.
#pragma once
#include "widescreen.h"
#include "ws_diag.h"
#include "ws_tags.h"

#include <stddef.h>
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
constexpr int kWsUiItems = 2048;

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
    WS_LIST_SPRITE_TAG,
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

// Scene classification (ws_scene.cpp): activity stamps are frame numbers,
// compared by unsigned 32-bit age.
struct WsSceneLatch {
    int32_t armed, latched;
    uint32_t latch_frame, hold_frame;
};

struct WsSceneHold {
    int32_t valid, decision, latched; // decision 1: 4:3
    uint32_t key;                     // (display Y << 10) | display X
};

struct WsScene {
    uint32_t last_gte_stamp;
    uint32_t world_scale[2]; // heavy-projection frame, sustained
    uint32_t last_world3d_stamp, sust_world3d_stamp;
    uint32_t last_3d_stamp, last_tag_stamp;
    uint32_t backdrop_veto_stamp;
    uint32_t gte_frame, gte_count, gte_prev_verts;
    WsOverhang overhang;
    WsSceneLatch latch;
    WsSceneHold hold;
    uint32_t fmv_frame;
    int32_t fmv_cached, fmv_valid;
};

constexpr uint32_t kWsHistoryAge = 1000;

// The scene after a reset at `frame`: every stamp kWsHistoryAge frames back,
// no counts, no latch, no retained decision (4:3 when one is made).
constexpr WsScene ws_scene_at(uint32_t frame)
{
    const uint32_t long_ago = frame - kWsHistoryAge;
    WsScene s{};
    s.last_gte_stamp = long_ago;
    s.world_scale[0] = s.world_scale[1] = long_ago;
    s.last_world3d_stamp = s.sust_world3d_stamp = long_ago;
    s.last_3d_stamp = s.last_tag_stamp = s.backdrop_veto_stamp = long_ago;
    s.overhang.last_stamp = s.overhang.sust_stamp = long_ago;
    s.overhang.frame = 0xFFFFFFFFu;
    s.gte_frame = 0xFFFFFFFFu;
    s.hold.decision = 1;
    return s;
}

// One 2D element of the linked-list pre-pass: its packet, the anchor X and
// vertical pivot of its group, the guard of its command words, and whether
// both split-screen halves share it.
struct WsUiItem {
    uint32_t key;
    int32_t anchor, pivot;
    WsPacketGuard guard;
    uint8_t shared;
};

// The backdrop coverage grid of one native-wide frame and its verdicts.
struct WsBdx {
    int32_t frame, armed, pending;
    int32_t w, h, margin, origin, columns, row_height, rows;
    int32_t min_x, max_x, rects;
    uint32_t masks[1024]; // bit r of column c: cell (c, r) covered
    // Results of the last evaluation.
    uint32_t eval_frame, eval_rects;
    int32_t eval_x[2], reveal, full, short_;
    uint32_t canon_pct, left_pct, right_pct;
    int32_t had_short, stable;
    uint32_t last_short, stable_frame;
    uint64_t evaluations, short_frames;
};

// Answers that cannot change while the GP0 decode asks the layer about one
// command: the 4:3 decision, the HUD anchor tag and the screen tags, kept
// from the first question to the end of the layer's hook (-1: not asked).
struct WsCommandMemo {
    int32_t active;
    int32_t present_43, hud, tagged;
    int32_t side, flag;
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
    WsUiItem ui_items[kWsUiItems]; // the first ui_prepass_count are valid
    uint64_t ui_stale_why[6], ui_reject_stale;
    uint32_t ui_stale_addr;
    int32_t shared_ui_copy; // -1 none, else the split-screen copy drawn

    // ---- Native-wide view anchor (ws_view.cpp) ----
    int32_t view_manual;
    uint32_t view_camera_addr, view_min_addr, view_max_addr, view_active_addr;
    int32_t view_bounds_override, view_bounds_min, view_bounds_max;
    WsView view;
    int64_t view_frame; // -1: never sampled
    uint32_t margin_clear_frame[512]; // per draw-area top: frame + 1 of its last margin clear
    int32_t local_viewport_slot; // 1: the right half is local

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
    WsScene scene;
    WsBdx bdx;
    WsCommandMemo cmd;
    uint16_t ot_rank; // nodes of the ordering-table walk, 0xFFFF none

    // ---- Diagnostics (ws_diag.h) ----
    GpuWsTagStats tags[4]; // HUD, background, HUD roles, world roles
    int32_t zup6_freshfix;
    long zup6_refill_cols;
};

extern WsState g_ws;

// The state before any configuration: 4:3, everything off, the built-in
// screen immediates.
void ws_state_reset(void);

// Every tag table as one block of ws_tags_bytes() bytes (render-pass
// checkpoints).
size_t ws_tags_bytes(void);
void ws_tags_save(void *out);
void ws_tags_restore(const void *in);
// Empties every tag table (configuration reset).
void ws_tags_clear_all(void);
// A new retained predicate: no hold, the heavy-projection stamps out of reach.
void ws_scene_forget_retained(void);

// The guest word at a RAM address (0 without RAM), and a gate test over it.
uint32_t ws_ram_word(uint32_t addr);
bool ws_gate_holds(uint32_t addr, const uint32_t *values, int count);
// The local-viewport gate is absent or holds.
bool ws_local_viewport_gate_holds();
// Both halves of a vertical split were drawn within the last 8 frames.
bool ws_split_halves_recent();

// The span of one of the layer's GP0 hooks: answers about the command are
// asked once (nested spans end the memo early, which only costs time).
class WsCommandScope {
public:
    WsCommandScope() { g_ws.cmd = WsCommandMemo{1, -1, -1, -1, 0, 0}; }
    ~WsCommandScope() { g_ws.cmd.active = 0; }
    WsCommandScope(const WsCommandScope &) = delete;
    WsCommandScope &operator=(const WsCommandScope &) = delete;
};

// Forgets the linked-list pre-pass's items (a new switch, a stale packet).
void ws_ui_prepass_invalidate(void);

// A setter changed which guest addresses or words some site may claim
// (g_ws_interp_sites_gen moves on).
void ws_interp_sites_changed(void);

// The 320-unit form of a margin for the current display width.
int32_t ws_margin_320_of(int32_t margin);

// Appends text to the JSON in buf within size, keeping the terminating NUL;
// the new length.
int ws_json_append(char *buf, int size, int len, const char *text);
