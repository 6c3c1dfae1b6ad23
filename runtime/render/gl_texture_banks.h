// Texture banks: sets of 16-bit VRAM-format texels a mod supplies, which a
// textured primitive samples instead of VRAM while its bank is selected.
// A bank's GL texture (R16UI, width x height of raw words) is made on its
// first selection from the mod runtime's pixels and lives until the mod
// runtime forgets it or the context ends.
#pragma once
#include "gl_api.h"

#include <stdint.h>

constexpr int kGlTextureBanks = 65536;

struct GlTextureBanks {
    GLuint tex[kGlTextureBanks]; // by bank id; entry 0 is never used
    GLuint selected;             // the selected bank's texture; 0 none
    int selected_live_clut;      // its palette comes from the live VRAM CLUT
};

extern GlTextureBanks g_glbank;

// Deletes every bank texture (when a context exists) and the selection.
void gl_texture_banks_release(void);
// Forgets every bank texture and the selection without deleting (a new
// context).
void gl_texture_banks_forget(void);

extern "C" {
// 1 when banks can be used now: the raster path is usable, HD-native
// authority is off, and dual rasterisation is off or an active title
// netplay profile requires banks.
int gl_renderer_texture_banks_supported(void);
// Select bank (id & 0xFFFF; 0 deselects, always 1) for the following
// textured draws; 0 (nothing selected) when banks cannot be used or the
// bank's texture cannot be made.
int gl_renderer_select_texture_bank(uint32_t id);
// The same, the bank's palette read from the live VRAM CLUT.
int gl_renderer_select_texture_bank_live_clut(uint32_t id);
// Deletes the textures of banks first .. first + count - 1 (first taken
// modulo 65,536); a range reaching past bank 0xFFFF is ignored whole.
void gl_renderer_forget_texture_bank_range(uint32_t first, uint32_t count);
}
