// The widescreen layer's configuration: the mode and aspect the presenter
// sets, the title's switches, gates and guest-site lists that start-up
// copies from game.toml, and the few values the mod runtime and the debug
// server change at run time. Every stored guest PC is a physical address
// (KSEG0 and KSEG1 aliases match). Setters take any pointer and count: a
// null list or a negative count stores nothing, longer lists keep their
// first entries.
#pragma once
#include <stdint.h>

extern "C" {

// ---- Mode and aspect ----
// num or den <= 0 read as 4 and 3; mode 0 off, 1 X-squash (squash ratio
// 4 den : 3 num reduced), 2 native-wide. Pushes the native-wide geometry to
// the renderer.
void gpu_ws_configure(int num, int den, uint32_t anchor_addr, int hud_sprt, int mode);
int ws_mode(void);
// The configured aspect, the squash ratio, the sprite anchor word and the
// HUD sprite switch.
void gpu_ws_get_aspect(int *num, int *den);
void gpu_ws_get_squash(int *xnum, int *xden);
uint32_t gpu_ws_anchor_addr(void);
int gpu_ws_hud_sprt(void);
// The configured aspect is wider than 4:3.
int ws_aspect_wider(void);

// ---- Switches ----
void gpu_ws_set_full_2d(int on);
void gpu_ws_set_gte_game_mode(int on);
void gpu_ws_set_precise_nclip(int on);
void gpu_ws_set_auto_ui_squash(int on);
void gpu_ws_set_auto_ui_in_place(int on);
void gpu_ws_set_auto_ui_proportional(int on);
void gpu_ws_set_clear_reveal(int on);
void gpu_ws_set_nw_hud_corners(int on);
void gpu_ws_set_nw_backdrop(int on);
void gpu_ws_set_nw_flat_backdrop(int on);
void gpu_ws_set_nw_phase_backdrop(int on);
void gpu_ws_set_nw_textured_edges(int on, int pct);
void gpu_ws_set_nw_left_hud_packet_range(uint32_t lo, uint32_t hi);
int gpu_ws_set_nw_hud_tag_rects(int on);
void gpu_ws_set_local_view_only(int on);
void gpu_ws_set_local_view_scope(int on);
void gpu_ws_set_local_viewport_native_wide(int on);
// v >= 0 forces the X margin, -1 clears the override.
void gpu_ws_set_margin_override(int v);
// Clamped to 0..256.
void gpu_ws_set_cull_guard_pixels(int pixels);
void gpu_ws_set_activation_guard_pixels(int pixels);
void gpu_ws_set_auto_hooks(int cull, int backdrop);
int gpu_ws_set_gte_sxy_tracking(int on);
void gpu_ws_set_adaptive_backdrop_preload(int on);

// Read-back of the switches others consult.
int ws_clear_reveal(void);
int gpu_ws_full_2d(void);
int gpu_ws_gte_game_mode(void);
int gpu_ws_precise_nclip_configured(void);
int gpu_ws_auto_ui_squash(void);
int gpu_ws_auto_ui_in_place(void);
int gpu_ws_auto_ui_proportional(void);
int gpu_ws_nw_hud_corners(void);
int gpu_ws_nw_backdrop(void);
int gpu_ws_nw_flat_backdrop_enabled(void);
int gpu_ws_nw_phase_backdrop(void);
int gpu_ws_nw_textured_edges(int *pct);
void gpu_ws_nw_left_hud_packet_range(uint32_t *lo, uint32_t *hi);
int gpu_ws_nw_hud_tag_rects(void);
int gpu_ws_local_view_only(void);
int gpu_ws_margin_override(void);
int gpu_ws_cull_guard_pixels(void);
int gpu_ws_activation_guard_pixels(void);
int gpu_ws_auto_backdrop_on(void);
int gpu_ws_adaptive_backdrop_margin(void);

// ---- Gates ----
// The gameplay gate: the address is kept even without values; up to 16.
void gpu_ws_set_gameplay_state_gate(uint32_t addr, const uint32_t *values, int n);
uint32_t gpu_ws_gameplay_state_gate(uint32_t *values_out, int capacity, int *count_out);
// The local-viewport gate: the address is kept only when values are given.
void gpu_ws_set_local_viewport_state_gate(uint32_t address, const uint32_t *values, int count);
uint32_t gpu_ws_local_viewport_state_gate(uint32_t *values_out, int capacity, int *count_out);
int gpu_ws_local_viewport_native_wide(void);

// ---- Screen immediates and site lists ----
// Each list is replaced only when given (non-null, count above 0); at most 8.
void gpu_ws_set_cull_imms(const uint32_t *w, int wn, const uint32_t *h, int hn);
void gpu_ws_set_cull_screen_x_sites(const uint32_t *pcs, int n);
void gpu_ws_set_explicit_cull_sites(const uint32_t *bias, int bias_n, const uint32_t *slti, int slti_n,
                                    const uint32_t *range, int range_n);
void gpu_ws_set_bias_lower_cull_sites(const uint32_t *pcs, int n);
void gpu_ws_set_slti_lower_cull_sites(const uint32_t *pcs, int n);
void gpu_ws_set_negsub_cull_sites(const uint32_t *pcs, int n);
void gpu_ws_set_vxrange_cull_sites(const uint32_t *pcs, int n);
void gpu_ws_set_depth_cull_sites(const uint32_t *pcs, int n);
void gpu_ws_set_plane_nx_sites(const uint32_t *pcs, int n);
void gpu_ws_set_xclip_load_sites(const uint32_t *pcs, int n);
void gpu_ws_set_branch_cull_sites(const uint32_t *bltz, int bltz_n, const uint32_t *bgez, int bgez_n,
                                  const uint32_t *keep, int keep_n);
// A width of 0 stores 320.
void gpu_ws_set_clip_edge_x_load_sites(const uint32_t *pcs, int n, int width);
// The entries of the game's sprite builders, where the sprite tag is made.
void gpu_ws_set_sprite_tag_funcs(const uint32_t *pcs, int n);
void gpu_ws_set_local_viewport_width_sites(const uint32_t *sites, int count);
int gpu_ws_local_viewport_width_sites(uint32_t *out, int capacity);
void psx_ws_set_backdrop_sites(const uint32_t *pcs, int n);
void gpu_ws_set_signed_x_bound_sites(const uint32_t *pcs, const uint32_t *expected, int n);
// More than 256 sites ends the process.
void gpu_ws_set_masked_reject_sites(const uint32_t *pcs, const uint32_t *expected, const uint32_t *masks, int n);
void gpu_ws_set_packed_x_sites(const uint32_t *pcs, const uint32_t *expected, int n);
void gpu_ws_set_cull_keep_sites(const uint32_t *pcs, const uint32_t *expected, const uint32_t *results, int n);
// Four slots per site (slot j of site i at 4i + j); sites whose vertex count
// is not 3 or 4 are skipped.
void gpu_ws_set_sxy_cull_sites(const uint32_t *kinds, const uint32_t *fold_pcs, const uint32_t *fold_expected,
                               const uint32_t *vertex_regs, const uint32_t *consumer_pcs,
                               const uint32_t *consumer_expected, int n);
void gpu_ws_set_cull_scale_sites(const uint32_t *pcs, const uint32_t *expected, const uint32_t *operands,
                                 const int32_t *half_extents, int n);
void gpu_ws_set_angle_sites(const uint32_t *pcs, const uint32_t *expected, int n);

// The common store of the explicit lists: values masked to physical
// addresses, at most 256 (more prints one line naming the list), sorted
// ascending without duplicates. Returns the stored count.
int ws_explicit_store(uint32_t *items, const uint32_t *values, int n, const char *name);
int ws_explicit_cmp_u32(const void *a, const void *b);

// ---- Precision geometry ----
// Vertex tracking is on while texture correction, geometry correction or
// precise NCLIP wants it, else it follows the native-wide projection
// correction.
void gpu_pgxp_rederive_enable(void);

// ---- Mod scene predicates (null clears) ----
void psx_mod_set_world_scene_predicate(int (*fn)(void));
void psx_mod_set_retained_scene_predicate(int (*fn)(void));
void gpu_ws_set_native_scene_predicate(int (*fn)(void));

// ---- Scene classification and the 4:3 decision ----
// The overhang count of the GP0 unit: polygons reaching past a screen edge.
typedef struct WsOverhang {
    uint32_t frame, count, prev; // frame of the running count, its count, the frame before's
    uint32_t last_stamp, sust_stamp;
} WsOverhang;

// The GTE: every perspective transform with its vertex count, and every
// projected screen coordinate.
void psx_ws_note_gte_project(int n);
void gpu_ws_note_gte_sxy(int x, int y);
// The GTE produced that screen position within the last 8 frames (0 while
// tracking is off).
int gpu_ws_gte_sxy_recent(int x, int y);
// The GP0 unit: a shaded polygon in `frame`; an untagged polygon reaching
// more than the slack beyond a screen edge.
void ws_scene_note_3d(uint32_t frame);
void ws_scene_note_overhang(uint32_t frame);
// The sprite-tag hook tagged a packet; the backdrop evaluator vetoed widening.
void ws_scene_note_tag(uint32_t frame);
void ws_scene_note_backdrop_veto(uint32_t frame);
// The overhang count, saved and put back around a render pass.
void ws_scene_get_overhang(WsOverhang *out);
void ws_scene_set_overhang(const WsOverhang *in);
// Puts every activity stamp out of reach, clears the 3D latch and the
// projection and overhang counts, and drops the guarded tags and the
// backdrop coverage grid (GPU reset, save-state load); the retained hold
// stays.
void ws_scene_reset_history(void);
// Forgets the retained decision and the cached movie test (GPU reset).
void ws_scene_reset_memory(void);
// The frame counts as a game frame (not a title, menu or 2D screen).
int ws_game_mode(void);
// The frame is presented 4:3 although widescreen is configured.
int gpu_ws_present_native_43(void);
// The display changed its colour depth: the frame's movie test, which the
// presenter's question at the frame's vertical blank may have made before
// a movie's first frame turned the display 24-bit, is made again.
void gpu_ws_note_display_depth(void);
// Native-wide mode and the frame is not 4:3.
int ws_native_wide_active(void);

// ---- Native-wide geometry ----
// The native-wide view: columns revealed left and right, the shift of the
// game's picture inside the wide surface, columns without level content.
typedef struct WsView {
    int32_t left, right, shift, pad_left, pad_right;
} WsView;

// Extra native-wide columns per side (the local viewport's when active).
int ws_nw_configured_offset(void);
int gpu_ws_configured_x_reveal(void);
// Both sides' columns while the frame is native-wide, else 0.
int ws_nw_extra(void);
// The width of the presented picture.
int ws_nw_present_width(void);
// The display width the layer works with (the local viewport's half, else
// the display's, 320 when it has none), and its VRAM X base.
int ws_disp_w(void);
int gpu_ws_display_width(void);
int ws_disp_x(void);
// Pushes the native-wide geometry to the renderer.
void ws_nw_sync_target(void);

// The netplay split screen: one half widened to a full picture.
void gpu_ws_set_netplay_local_viewport(int on, int slot);
// Active with its outputs (each may be null).
int ws_local_viewport_layout(int *base_x, int *half_w, int *present_w, int *reveal);
int gpu_ws_netplay_local_viewport_base_x(void);
int gpu_ws_netplay_local_viewport_width(void);
// Both split halves drawn within 8 frames and the local-viewport gate
// absent or holding.
int ws_vertical_split_active(void);
int gpu_last_frame_vertical_split_screen(void);

// ---- Render-pass checkpoints ----
// What a render pass must leave as it found it: every tag table, the
// pre-pass's items, the scene history and the backdrop coverage grid.
typedef struct WsPresentation WsPresentation;
// Null when the memory cannot be had.
WsPresentation *ws_presentation_new(void);
void ws_presentation_save(WsPresentation *p);
// Everything, or only the scene history and the backdrop grid.
void ws_presentation_restore(const WsPresentation *p, int history_only);

// The layer's table for the GP0 decode, installed at start-up.
struct Gp0WsHooks;
const struct Gp0WsHooks *gpu_ws_gp0_hooks(void);

// ---- View anchor ----
void gpu_ws_set_view_anchor(uint32_t camera_addr, uint32_t min_addr, uint32_t max_addr, uint32_t active_addr);
int gpu_ws_set_view_bounds_override(int on, int min, int max);
// Returns the previous manual flag.
int gpu_ws_set_manual_view_anchor(int on, int anchor);
int ws_view_enabled(void);
// Refreshes the view from guest RAM (camera anchor only).
void ws_view_sample(void);
// The view was sampled in this frame or the last.
int ws_view_fresh(void);
// The view sampled in this or the last frame, else the centred view.
void ws_view_current(WsView *out);
}
