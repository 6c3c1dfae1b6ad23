// One textured draw as the texture packs' matchers and the dumper see it:
// the texture page, the texel depth, the texels it samples (after the
// texture window) and its palette, with the VRAM it samples from.
#pragma once
#include <stdint.h>

extern "C" {
typedef struct HdTextureDrawQuery {
    uint16_t page_x; // (texpage & 15) * 64
    uint16_t page_y; // ((texpage >> 4) & 1) * 256
    uint8_t depth;   // 0 4-bit indexed, 1 8-bit indexed, 2 15-bit direct
    uint8_t u_min, u_max, v_min, v_max; // inclusive
    uint16_t clut_x, clut_y;
    const uint16_t *vram;
    uint64_t vram_words; // 1024 * 512
} HdTextureDrawQuery;
}
