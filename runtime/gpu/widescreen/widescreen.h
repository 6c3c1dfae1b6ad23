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

// ---- The 4:3 decision and the native-wide reveal ----
// The frame is presented 4:3 although widescreen is configured.
int gpu_ws_present_native_43(void);
// Extra native-wide columns per side.
int ws_nw_configured_offset(void);
int gpu_ws_configured_x_reveal(void);
// The display width the layer works with (320 when the display has none).
int ws_disp_w(void);
}
