// Screen colour tables: every 15-bit pixel mapped to the RGB a chosen
// screen model shows for it (a plain bit expansion, or a CRT-like look with
// its own primaries, gamma, gain and black lift, converted to sRGB or
// Display P3). Plain computation on caller-owned tables.
#pragma once
#include <stdint.h>

// 32,768 RGB entries, then the passthrough flag byte.
#define COLOR_LUT_ENTRIES 32768u
#define COLOR_LUT_FLAG_OFFSET (COLOR_LUT_ENTRIES * 3u)
#define COLOR_LUT_BYTES (COLOR_LUT_FLAG_OFFSET + 1u)

extern "C" {
// Screen kinds.
enum { SCREEN_RAW = 0, SCREEN_CRT = 1, SCREEN_COMPOSITE = 2, SCREEN_TRINITRON = 3, SCREEN_KIND_COUNT = 4 };

typedef struct ColorLutParams {
    int32_t kind;        // a screen kind
    double gamma_amount; // negative: the kind's default
    int32_t gamut;       // 1 Display P3 output, anything else sRGB
} ColorLutParams;

// "raw", "crt", "composite", "trinitron" (exact); 1 and *kind set when one
// matches, else 0 and *kind unchanged.
int screen_kind_from_name(const char *name, int32_t *kind);

// A new table (released with color_lut_destroy), or null when it cannot be
// allocated. Null params or kind 0 give the plain bit expansion, flagged as
// passthrough.
uint8_t *color_lut_create(const ColorLutParams *params);
void color_lut_destroy(uint8_t *table);
int color_lut_is_passthrough(const uint8_t *table);
// The entry for pixel & 0x7FFF (the plain expansion for a null table).
void color_lut_map555(const uint8_t *table, uint32_t pixel, uint8_t *r, uint8_t *g, uint8_t *b);
}
