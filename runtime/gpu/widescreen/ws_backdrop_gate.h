// Backdrops: the guest hooks that place a game's backdrop (squashed like
// everything else, or widened over the revealed columns in native-wide
// mode), the ring of backdrop decisions for tools, and the per-primitive
// gate the renderers ask to know whether the primitive being drawn belongs
// to the backdrop. Main thread only.
#pragma once
#include <stdint.h>

extern "C" {

// ---- Guest hooks (interpreter and overlay callbacks) ----
// The X an SH at a backdrop site stores instead of the register's halfword.
int32_t psx_ws_backdrop_x(int32_t x);
// The automatic backdrop-loader detection applies: automatic hooks on,
// native-wide and the frame not 4:3.
int psx_ws_backdrop_preload(void);
// The widened start (upper 0) or end (upper 1) of a backdrop loader's range
// over `extent` columns. Adds a ring entry unless g_ws_bd_from_interp was
// set (the interpreter notes a fuller one); clears that flag.
int32_t psx_ws_backdrop_value(int32_t bound, int32_t upper, int32_t extent);
// Set by the interpreter just before it calls psx_ws_backdrop_value.
extern int32_t g_ws_bd_from_interp;
// The loader's source range the interpreter saw last.
extern uint32_t g_ws_backdrop_lo, g_ws_backdrop_hi;

// ---- The backdrop ring: the 512 most recent decisions ----
constexpr int kWsBdRingSize = 512;
typedef struct WsBdRingEntry {
    uint32_t frame, pc, o, fin, base, dl, kind, wc, ext, cam, cnt;
} WsBdRingEntry;
void psx_ws_backdrop_ring_note(uint32_t pc, int kind, int wc, int o, int fin, int ext, int cam, int cnt, uint32_t base,
                               uint32_t dl);
// Entries ever written (entry i at index i & 511), and entry i (null once
// overwritten or not yet written).
uint32_t ws_backdrop_ring_seq(void);
const WsBdRingEntry *ws_backdrop_ring_entry(uint32_t i);
// The state at start: an empty ring, no source range, no debug counts.
void ws_backdrop_reset(void);

// ---- The gate ----
// For the current GP0 command: 0 not backdrop, 1 backdrop, 2 a textured
// edge source (its texture stretched into the reveal).
int psx_ws_prim_in_backdrop(void);
// Background tags were made at most 2 frames ago, native-wide, not 4:3.
int gpu_ws_background_stretch_active(void);
// Native-wide wider than 4:3 with the phase backdrop, the flat backdrop or
// background tags in use: the renderer composites the whole frame.
int gpu_ws_background_requires_full_composite(void);
// A value the frame's drawing passes: on a new frame the phase restarts;
// 48..63 ends the background phase.
void ws_bg_phase_note(uint32_t v);
// Once per presented frame: the debug gate's counters become last frame's.
void psx_ws_dbg_gate_frame_snapshot(void);
}
