// Widescreen rewrites of interpreted code. At the screen-edge culls, clip
// bounds, bias constants and angle limits that the widescreen layer names
// (or finds: automatic cull sites), the interpreter takes the layer's
// answer instead of the instruction's own result. Only while
// g_psx_ws_interp_live is set (a widescreen mode with sites or automatic
// hooks); plain runs never ask.
#pragma once
#include "psx_cpu.h"

extern "C" {

// Read by the interpreter's step policy; refreshed from the widescreen
// layer each time interpretation starts.
extern int32_t g_psx_ws_interp_live;
void ws_rewrite_refresh(void);

// Before the core runs the word *w at pc: 1 when the instruction's effect
// was done here (its register written with the layer's answer); 0 when the
// core runs it, *w then possibly replaced by a branch of the same kind and
// link whose decision is the layer's.
int ws_rewrite_before(CPUState *cpu, uint32_t pc, uint32_t *w);
// The value an SH at pc stores: at a backdrop site the layer's X for it.
uint32_t ws_rewrite_store_half(uint32_t pc, uint32_t v);
// After the load w at pc completed: its register takes the layer's value.
void ws_rewrite_after_load(CPUState *cpu, uint32_t pc, uint32_t w);

// Automatic cull sites: whether the code around pc holds a screen cull
// (and for the second, whether pc is a screen-width BLTZ too). Cached per
// pc, valid while the code generation and the word at pc stay the same.
int ws_cull_site(uint32_t pc);
int ws_cull_bltz_site(uint32_t pc);
// The widened clip-edge X for a value loaded at pc (the value elsewhere).
int32_t ws_clip_edge_load(uint32_t pc, int32_t value);
// The RAM word at address for the SXY fold pattern check; all ones above
// the RAM window.
uint32_t sxy_fold_word(uint32_t address);

// Scans made by the automatic cull caches (for tests and diagnostics).
extern uint64_t g_ws_cull_scans;
}
