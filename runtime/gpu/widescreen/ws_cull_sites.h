// Instruction-matched cull sites: each names a guest PC together with the
// instruction word expected there, and acts only while both match, so code
// of another overlay loaded at the same address runs vanilla. The first
// matching site of a list wins. The *_site functions return 1 when a site
// matched (writing the result through a non-null out) and 0 otherwise.
#pragma once
#include <stdint.h>

extern "C" {

// ---- Masked reject (BNE reg,$zero or BLTZ reg) ----
int psx_ws_masked_reject_site(uint32_t pc, uint32_t word, uint32_t value, int taken);
int psx_ws_masked_reject(uint32_t value, uint32_t mask);

// ---- Native-wide NCLIP ----
// Bad input (over 256 sites, a null list, an unaligned PC, a word of the
// wrong branch) is a broken caller: the process ends at once.
void psx_mod_set_native_wide_nclip_zero_sites(const uint32_t *pcs, const uint32_t *words, int n);
void psx_mod_set_native_wide_nclip_sites(const uint32_t *pcs, const uint32_t *words, int n);
void psx_mod_set_native_wide_nclip_previous_site(uint32_t pc, uint32_t word);
// The outcome of the branch after an NCLIP whose result is value.
int psx_ws_nclip_branch(uint32_t pc, uint32_t word, int32_t value, int taken);
uint64_t gpu_ws_native_wide_nclip_rescues(void);
// Precise NCLIP is configured and the margin is positive.
int gpu_ws_precise_nclip_enabled(void);

// ---- Packed X (SLTU on packed 16.16 values) ----
int psx_ws_cull_packed_x_site(uint32_t pc, uint32_t word, uint32_t rs, uint32_t rt, int *out);

// ---- Keep ----
int psx_ws_cull_keep_site(uint32_t pc, uint32_t word, int vanilla, int *out);
int psx_ws_cull_keep_result(int vanilla, int result);

// ---- SXY fold ----
// The vertex register of the fold AND at pc while guest memory still holds
// the site's whole pattern; 0 when none.
typedef uint32_t (*WsReadWord)(uint32_t addr);
uint32_t psx_ws_sxy_cull_vertex_reg(uint32_t pc, uint32_t word, WsReadWord read_word);
uint32_t psx_ws_cull_sxy_and(uint32_t other, uint32_t vertex);

// ---- Scale ----
int32_t psx_ws_cull_scale(int32_t v, int32_t half_extent);
int psx_ws_cull_scale_site(uint32_t pc, uint32_t word, uint32_t rs, uint32_t rt, int *out);

// ---- Angle (Q12 half field of view) ----
int psx_ws_angle_site(uint32_t pc, uint32_t word, int32_t *out);
int32_t psx_ws_angle_widen(int32_t angle);
int32_t psx_ws_widen_angle_q12(int32_t angle, int32_t margin);
// Calls, identities at 4:3, largest vanilla and widened angle.
void gpu_ws_angle_stats(uint64_t *calls, uint64_t *identity_43, uint32_t *max_vanilla, uint32_t *max_widened);
}
