// What the widescreen layer tells tools about itself: its debug record, the
// vertical split detection, the tag and role statistics, the backdrop
// settings and diagnostics the debug server reads and writes directly, the
// backdrop ring and UI-group fragments, and the background refill fix. The
// UI groups and the 2D background refill are not built: their fields read
// zero, their lists are empty. Main thread only.
#pragma once
#include <stdint.h>

extern "C" {

typedef struct GpuWsDebug {
    int32_t configured, active, game_mode, present_native_43;
    int32_t x_margin, activation_margin;
    int32_t squash[2];
    int32_t mode, nw_extra;
    int32_t view_anchor, view_left, view_right, view_shift;
    int32_t view_padding[2];
    uint64_t cur_frame;
    uint32_t bg2d_generations;
    uint32_t last_tag_frame, last_3d_frame, gte_verts, last_world3d_frame, ovh_prims, last_ovh_frame;
    struct {
        int32_t configured, in_place, dense;
        uint32_t ot_rank; // 0xFFFFFFFF: none
        uint64_t candidates, transforms;
    } auto_ui;
    struct {
        // calls, identity_43, vanilla_keep, visible_keep, guard_keep,
        // hysteresis_keep, outside_reject, queue_reject
        uint64_t counters[8];
        uint32_t queue_highwater[3];
    } aspect_cone;
    struct {
        uint64_t calls, identity_43;
        uint32_t max_vanilla, max_widened;
    } terrain_angle;
    struct {
        int32_t veto;
        uint32_t eval_frame, rects;
        int32_t full, short_;
        int32_t x[2];
        int32_t reveal;
        uint32_t canon_pct, left_pct, right_pct, last_short;
        uint64_t evaluations, short_frames;
    } backdrop;
} GpuWsDebug;

// Fills the record (nothing for null).
void gpu_ws_get_debug(GpuWsDebug *out);

// Whether both halves of a vertical split were drawn within the last 8
// frames with the local-viewport gate absent or holding, and the frames
// since each half was drawn (255: never). Null outputs are skipped.
void gpu_vertical_split_debug(int32_t *active, int32_t *left_age, int32_t *right_age);

typedef struct GpuWsTagStats {
    uint64_t tag_calls, tag_rejected, hit, stale, guard_mismatch;
    uint32_t last_tag_frame, last_hit_frame;
} GpuWsTagStats;

// The HUD and background tag statistics, and those of the HUD and world
// roles (null outputs skipped).
void gpu_ws_get_tag_stats(GpuWsTagStats *hud, GpuWsTagStats *background);
void gpu_ws_get_role_stats(GpuWsTagStats *hud_roles, GpuWsTagStats *world_roles);

// The backdrop settings (margin: -2 adaptive, other negatives whole rows,
// 0 off, positive a column widening), the last stretch's diagnostics and
// the debug matcher.
typedef struct GpuWsBackdropTuning {
    int32_t margin, stretch_on, stretch_pct, phase_thresh, phase_mode;
    int32_t applied, prims, cur, base, w, off;
    uint32_t backdrop_lo, backdrop_hi, src_lo, src_hi;
    int32_t dbg_mode;
    uint32_t dbg_lo, dbg_hi; // physical
    uint16_t dbg_clut;
    int32_t dbg_match_n, dbg_match_tagged;
} GpuWsBackdropTuning;

GpuWsBackdropTuning *gpu_ws_backdrop_tuning(void);

// The JSON fragments (no braces) written within size bytes; their length.
int psx_ws_backdrop_ring_json(char *buf, int size);
int psx_ws_ui_groups_json(char *buf, int size);

// The background refill fix: its switch (on at start), the columns of the
// last refill, and the check of the background layers against their tile
// maps (entries compared; the mismatches through bad).
void gpu_ws_zup6_set_freshfix(int on);
int gpu_ws_zup6_freshfix_get(void);
long gpu_ws_zup6_refill_cols(void);
int gpu_ws_zup6_validate(int *bad);
}
