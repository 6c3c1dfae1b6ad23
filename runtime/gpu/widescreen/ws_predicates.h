// What guest code run by the interpreter or by overlay shards asks of the
// widescreen layer: whether a guest PC is a configured screen-edge site, and
// the widened value or comparison result to use there instead of the
// instruction's own. Every answer follows the X margin: the extra pixels
// beyond each screen edge that still count as on screen. With a margin of 0
// every rewriter gives the vanilla result. None changes guest state.
#pragma once
#include <stdint.h>

extern "C" {

// A mode is set and some site or automatic hook is configured: interpreted
// code has questions to ask.
int gpu_ws_interp_rewrites_live(void);
// Raised whenever the configured sites, the screen-width immediates or the
// automatic hooks change (the interpreter keeps what it derived from them
// while it stays the same).
extern uint32_t g_ws_interp_sites_gen;
// The physical addresses of every configured site of interpreted code (any
// kind, whatever word it expects), unordered and possibly repeated: the
// count, of which the first cap are written to out.
int gpu_ws_interp_site_pcs(uint32_t *out, int cap);

// ---- Margins ----
int psx_ws_x_margin(void);
// The margin rescaled to a 320-pixel screen.
int psx_ws_x_margin_320(void);
// The margin plus the activation guard, 0 without a margin.
int psx_ws_activation_margin(void);

// ---- Site predicates (pc masked to its physical address) ----
int psx_ws_is_cull_screen_x_site(uint32_t pc);
int psx_ws_is_cull_bias_site(uint32_t pc);
int psx_ws_is_cull_bias_lower_site(uint32_t pc);
int psx_ws_is_cull_slti_site(uint32_t pc);
int psx_ws_is_cull_slti_lower_site(uint32_t pc);
int psx_ws_is_cull_range_site(uint32_t pc);
int psx_ws_is_cull_negsub_site(uint32_t pc);
int psx_ws_is_cull_vxrange_site(uint32_t pc);
int psx_ws_is_cull_depth_site(uint32_t pc);
int psx_ws_is_cull_plane_nx_site(uint32_t pc);
int psx_ws_is_cull_xclip_load_site(uint32_t pc);
int psx_ws_is_cull_bltz_site(uint32_t pc);
int psx_ws_is_cull_bgez_site(uint32_t pc);
int psx_ws_is_cull_branch_keep_site(uint32_t pc);
int psx_ws_is_cull_clip_edge_x_load_site(uint32_t pc);
int psx_ws_is_local_viewport_width_site(uint32_t pc);
int psx_ws_is_backdrop_site(uint32_t pc);
int psx_ws_is_sprite_tag_func(uint32_t pc);
// Both the PC and the instruction word must match.
int psx_ws_is_signed_x_bound_site(uint32_t pc, uint32_t word);
int psx_ws_is_cull_w_imm(uint32_t v);
int psx_ws_auto_cull_on(void);
int psx_ws_clip_edge_width(void);

// ---- Rewriters (m: the X margin now) ----
int psx_ws_cull_bltz(int32_t v);
int psx_ws_cull_bgez(int32_t v);
int psx_ws_cull_bltz_hi(int32_t v);
int psx_ws_cull_slti(int32_t v, int32_t bound);
int psx_ws_cull_slti_lower(int32_t v, uint32_t word);
int psx_ws_cull_sltiu(uint32_t v, uint32_t bound);
int psx_ws_cull_sltu_band(uint32_t v, uint32_t bound);
int psx_ws_cull_vxrange(uint32_t v, uint32_t word);
uint32_t psx_ws_cull_lui_hi(uint32_t word);
int32_t psx_ws_screen_x_bound(int32_t v);
int32_t psx_ws_xclip_bound(int32_t v);
int32_t psx_ws_clip_edge_x(int32_t v, int32_t width);
int32_t psx_ws_depth_bound(int32_t v);
int32_t psx_ws_plane_nx(int32_t v);
int32_t psx_ws_player_x_bound(int32_t v);
int32_t psx_ws_local_viewport_width(int32_t v);

// ---- Automatic screen-width cull detection over a window of guest words ----
// Among the window's SLTI/SLTIU, one compares with a screen-width immediate
// and another with a screen-height one.
int psx_ws_func_has_screen_cull(const uint32_t *words, int n);
// Word i is a BLTZ that tests the screen width (by its delay slot, or by the
// ADDU before it and a SUBU/SLTI pair after it).
int psx_ws_cull_bltz_at(const uint32_t *words, int n, int i);
}
