// Widescreen primitive tags: what mods and guest hooks know about a GPU
// packet (HUD at a screen edge, background, full-screen mask, world
// polygon), keyed by the packet's address and honoured in the frame the tag
// was made and the two after. Most tags carry a guard over the packet's
// command words, so an address reused for other content does not match.
#pragma once
#include "ws_diag.h"

#include <stdint.h>

extern "C" {

// Word count and 64-bit hash of a packet's command words.
typedef struct WsPacketGuard {
    uint32_t count, reserved;
    uint64_t hash;
} WsPacketGuard;

WsPacketGuard ws_packet_guard(const uint32_t *words, int count);

// The command words at `address` (word-aligned, wholly in RAM or in the
// GPU-DMA arena, first opcode 0x20..0x7F with a fixed word count): 1 with
// up to 12 words and their count, else 0.
int ws_hud_command_words(uint32_t address, uint32_t words[12], int *count);

// ---- Tagging (header: the packet's header address) ----
// Each returns 1 when it stored a tag.
int gpu_ws_tag_screen_prim(uint32_t header, int anchor);
int gpu_ws_tag_tiled_strip(uint32_t header, int anchor, int total, int tile);
int gpu_ws_tag_stretched_prim(uint32_t header, int x0, int x1, int y, int value);
int gpu_ws_tag_hud_prim(uint32_t header, int side);
int gpu_ws_tag_hud_prim_projected(uint32_t header, int side);
int gpu_ws_tag_background_prim(uint32_t header);
int gpu_ws_tag_black_reveal_rect(uint32_t header);
int gpu_ws_tag_repeat_rect(uint32_t header, int width);
int gpu_ws_tag_feedback_rect(uint32_t header);
int gpu_ws_tag_screen_mask_quad(uint32_t header);
int gpu_ws_tag_radial_screen_mask_quad(uint32_t header, float factor);
int gpu_ws_tag_hud_primitive(uint32_t header, int side);
int gpu_ws_tag_world_primitive(uint32_t header, int world);

// ---- Lookups for the command the GP0 unit executes ----
int psx_ws_prim_is_tagged(void);
// The packet carries a world role (mods tag native-wide world primitives).
int ws_tagged_world_primitive(void);
enum WsAnchorTable { WS_ANCHOR_HUD, WS_ANCHOR_BACKGROUND, WS_ANCHOR_REVEAL, WS_ANCHOR_MASK };
// 1 with side and extra; 0 no tag; -1 stale (older than 2 frames or from a
// later frame); -2 the guard does not match the first `count` command words.
int ws_hud_anchor_lookup_result_ex(int table, uint32_t key, int count, uint32_t now, int *side, int *extra);
// The lookup for the current command (word-aligned source in RAM or in mod
// DMA memory, 1..12 words), counting hits, stale tags and guard mismatches
// in st: 1 with side and extra.
int ws_anchor_lookup_counted(int table, GpuWsTagStats *st, int *side, int *extra);
// Background tags were ever made (since the last invalidation), with the
// frame of the last.
int ws_background_tags_frame(uint32_t *frame);

// The fresh screen tag of the current command in squash mode (not 4:3,
// ratio not 1:1, the source known, the guard matching): its anchor, tiling
// step and tile width, and the stretch range with its left and right
// anchors (from < to when stretched).
typedef struct WsScreenTagInfo {
    int32_t anchor, step, tile;
    int32_t stretch_from, stretch_to, stretch_left, stretch_right;
} WsScreenTagInfo;
int ws_screen_tag(WsScreenTagInfo *out);
// The anchor of a sprite or screen tag on the current command: first by
// its header key (in squash mode a screen tag needs its guard), then by the
// key of its first word (sprite tags only). 1 with the anchor.
int ws_tag_anchor_lookup(int *anchor);
// The HUD side of the current command's fresh role (0 none).
int ws_role_hud_side(void);
// The scale of the current command's fresh, guard-matching radial mask tag.
int ws_radial_mask_lookup(float *scale);
// The value of a fresh repeat or feedback tag at `address` whose guard
// matches the first `words` command words, else 0.
enum WsRectTable { WS_RECT_REPEAT, WS_RECT_FEEDBACK };
int ws_repeat_rect_tag_lookup(int table, uint32_t address, int words, uint32_t frame);

// The overlay callback at the entry of the game's sprite builders: tags
// the packet in a0 with the sprite anchor word read through the context.
struct CPUState;
void psx_ws_sprite_tag(struct CPUState *cpu);
// The node rank of the ordering-table walk (0xFFFF: none).
uint32_t gpu_ws_linked_list_rank(void);

// Drops the anchor, background, reveal, mask, radial, repeat and feedback
// tags (GPU reset, snapshot load); screen tags and roles only age out.
void ws_tags_invalidate(void);
}
