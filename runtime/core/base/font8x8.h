// The 8x8 bitmap font of the on-screen display and the overlay panels: the
// public-domain font8x8 "basic" glyphs of the characters 32 to 126, eight
// bytes per character, one byte per row from the top, bit 0 the leftmost
// pixel.
#pragma once
#include <stdint.h>

// The glyph of a code point; "?" for anything outside 32..126.
const uint8_t *font8x8_glyph(uint32_t code_point);
