// Patch-site tables: draw-distance clamp sites and mod immediate sites that
// change what interpreted code computes at listed instructions. No table is
// installed yet, so neither is ever live.
#pragma once
#include <stdint.h>

extern "C" {
typedef struct PsxDrawDistanceClampSite {
    uint32_t address; // physical
    uint32_t word;    // the instruction expected there
    uint32_t reg;
    int32_t max;
} PsxDrawDistanceClampSite;

// Mod immediate sites are installed; consulted before every interpreted
// instruction, as is g_overlay.draw_distance_clamp_live for clamp sites.
extern int32_t g_psx_mod_immediate_live;

// The clamp site at pc for this word, or null.
const PsxDrawDistanceClampSite *psx_draw_distance_clamp_find(uint32_t pc, uint32_t word);
// The word with its immediate replaced as the mod selectors say.
uint32_t psx_mod_immediate_patch(uint32_t pc, uint32_t word);
}
