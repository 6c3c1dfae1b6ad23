// 2D background streaming in native-wide mode: a game streams each
// scrolling background layer as 16-pixel columns of tiles into a ring in
// guest RAM. The hooks widen the game's column count, start column, start X,
// streaming edges and packet cap at its configured sites; a refill once per
// frame writes the widened columns from the game's tile map; view layers
// give every background layer its own view clamped to its blocks; a host
// arena lets host-built background packets carry 16-bit X. Every hook
// returns its input unless the frame is native-wide, not 4:3, without a host
// arena and at most 384 pixels wide. Main thread only.
#pragma once
#include "widescreen.h"

#include <stdint.h>

extern "C" {

// The game's layer records, column rings and tile map (game.toml's
// [widescreen.bg2d]); ring_cols is a power of two.
void gpu_ws_bg2d_configure(uint32_t layer_base, uint32_t ring_base, uint32_t map_size_addr,
                           uint32_t layer_stride_addr, uint32_t ring_cols, uint32_t layer_count,
                           uint32_t layer_struct_stride, uint32_t packet_cap);
// Layers add their parent's scroll (on by default).
void gpu_ws_bg2d_set_parent_links(int on);

// ---- Sites ----
// The guest instructions that reach the column hooks (game.toml's
// [widescreen.bg2d] *_site keys), in this order; 0 is no site. The
// destination of the instruction at a site takes the hook of its kind
// applied to its result, except at the cap site, an SLT, SLTU, SLTI or
// SLTIU whose result is psx_ws_bg2d_undercap(rs, its other operand).
enum WsBg2dSiteKind {
    WS_BG2D_NO_SITE,
    WS_BG2D_COUNT_SITE,
    WS_BG2D_STARTCOL_SITE,
    WS_BG2D_STARTX_SITE,
    WS_BG2D_STREAM_LEFT_SITE,
    WS_BG2D_STREAM_RIGHT_SITE,
    WS_BG2D_BUFBASE_SITE,
    WS_BG2D_CAP_SITE,
    WS_BG2D_SITE_KINDS
};
// sites[k - 1] is the site of kind k (0: none); init_func is the entry of
// the game's stage set-up, which runs psx_ws_zup6_bg_stage_init (0: none).
void gpu_ws_bg2d_set_sites(const uint32_t sites[WS_BG2D_SITE_KINDS - 1], uint32_t init_func);
// The kind of the site at pc (KSEG aliases alike), WS_BG2D_NO_SITE elsewhere.
int ws_bg2d_site_kind(uint32_t pc);
int ws_bg2d_is_init_func(uint32_t pc);
// What the destination of a result site of kind takes for the result v.
uint32_t ws_bg2d_site_value(int kind, uint32_t v);
// The configured sites' physical addresses (as many as fit), and their count.
int ws_bg2d_site_pcs(uint32_t *out, int cap);

// ---- Column hooks ----
int32_t psx_ws_bg2d_cols(int32_t n);
int32_t psx_ws_bg2d_startcol(int32_t col, int32_t mask);
int32_t psx_ws_bg2d_startx(int32_t x);
int32_t psx_ws_bg2d_stream_left(int32_t x);
int32_t psx_ws_bg2d_stream_right(int32_t x);
int32_t psx_ws_bg2d_undercap(int32_t count, int32_t cap);
// The same for an engine with a 64-column ring and a packet cap of 1000.
int32_t psx_ws_zup6_bg_cols(int32_t n);
int32_t psx_ws_zup6_bg_startcol(int32_t col);
int32_t psx_ws_zup6_bg_startx(int32_t x);
int32_t psx_ws_zup6_bg_stream_left(int32_t x);
int32_t psx_ws_zup6_bg_stream_right(int32_t x);
int32_t psx_ws_zup6_bg_undercap(int32_t count);
uint32_t psx_ws_zup6_bg_bufbase(uint32_t base);
// A stage starts: with the reveal cleared, the margins of every frame
// buffer are cleared once per frame.
void psx_ws_zup6_bg_stage_init(void);
// Rewrites the widened columns of every layer (once per frame from the
// column hooks).
void psx_ws_zup6_bg_refill_all(void);

// ---- View layers ----
void gpu_ws_bg2d_begin_view_layer(int index, uint32_t packet_addr, uint32_t independent_mask);
void gpu_ws_bg2d_end_view_layer(int index, uint32_t packet_addr);
// The layer's view and the display width; 0 without a native-wide view.
int gpu_ws_bg2d_get_view(int index, WsView *out);
// The view a layer is drawn with: the camera view, clamped to the layer's
// blocks for an independent layer without parent.
void ws_bg2d_layer_view(WsView *out, int index);

// ---- Host arena ----
// A 32-byte-aligned base and a size of at least 32 bytes, else no arena.
void gpu_ws_bg2d_set_host_arena(uint32_t base, uint32_t size);
// The header address of the GP0 command being executed when it is a host
// background packet, else 0.
uint32_t ws_bg2d_host_packet(void);
// View-layer passes that started at layer 0.
uint32_t gpu_ws_bg2d_host_generation(void);
uint32_t gpu_ws_zup6_void_generation(void);

// Back to the defaults (layer reset).
void ws_bg2d_reset(void);
}
