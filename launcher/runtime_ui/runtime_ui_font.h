// The menu's built-in font: 5 x 7 pixel capitals for the characters 32 to
// 95, lower case drawn as capitals, one substitute glyph for the rest.
#pragma once

#include <cstdint>

enum { RUI_GLYPH_WIDTH = 5, RUI_GLYPH_HEIGHT = 7, RUI_GLYPH_ADVANCE = 6 };

// The glyph of a character: row r (0 at the top) in bits 5r to 5r + 4, bit
// 4 of a row being its leftmost column.
uint64_t rui_glyph(unsigned char c);
