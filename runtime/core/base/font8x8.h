// The 8x8 bitmap font of the on-screen display and the overlay panels: the
// public-domain font8x8 "basic" glyphs of the characters 32 to 126 and the
// dashes and ellipsis of the program's own texts, eight bytes per
// character, one byte per row from the top, bit 0 the leftmost pixel.
#pragma once
#include <stdint.h>

// The glyph of a code point; "?" for a character the font does not have.
const uint8_t *font8x8_glyph(uint32_t code_point);
