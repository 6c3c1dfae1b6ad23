// Widescreen rewrites of interpreted code. At the screen-edge culls, clip
// bounds, bias constants and angle limits that the widescreen layer names
// (or finds: automatic cull sites), the interpreter takes the layer's
// answer instead of the instruction's own result. Only while
// g_psx_ws_interp_live is set (a widescreen mode with sites or automatic
// hooks); plain runs never ask.
#pragma once
#include "psx_cpu.h"
#include "core/bus/code_tracking.h"
#include "gpu/widescreen/ws_predicates.h"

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
// After the instruction w at pc completed: its destination takes the
// layer's value at a load site or a background streaming site.
void ws_rewrite_after(CPUState *cpu, uint32_t pc, uint32_t w);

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

// ---- Where a rewrite can be ----
// While the rewrites are live, the interpreter's common instructions run
// without asking the layer except where a site may claim them. What it
// decoded says which words may be sites as of the key below: the rewrites'
// live flag, the layer's sites, and with automatic hooks the code
// generation (their sites are found by scans of the code around) and
// whether the backdrop preload was on.
typedef struct WsDecodeKey {
    int32_t live;
    uint32_t sites_gen;
    int32_t auto_cull;
    int32_t preload;
    uint32_t code_gen; // counts only with auto_cull or preload
} WsDecodeKey;
extern WsDecodeKey g_ws_decode_key;

// Takes the key from now (with_preload: asks the layer whether the backdrop
// preload is on, else keeps what was known): 1 when it changed, and words
// decoded before must be decoded again.
int ws_rewrite_decode_sync(int with_preload);

// Whether the word w at pc may be a rewrite site as of the key: configured
// at that address (whatever word the site expects), a screen-width compare
// or a BLTZ of a screen cull with automatic culling, a backdrop site with the
// preload on. Only these need the core's full step.
int ws_rewrite_site_possible(uint32_t pc, uint32_t w);

// The key no longer holds (the live flag, the sites or the scanned code
// changed since it was taken).
static inline int ws_rewrite_decode_stale(void)
{
    const WsDecodeKey *k = &g_ws_decode_key;
    if (k->live != g_psx_ws_interp_live)
        return 1;
    return k->live && (k->sites_gen != g_ws_interp_sites_gen ||
                       ((k->auto_cull | k->preload) && k->code_gen != g_dirty_ram_code_gen));
}
}
