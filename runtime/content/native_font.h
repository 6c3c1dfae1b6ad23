// Native font glyph composition: builds an accented letter in a free cell of
// the game's 4-bit font atlas from an existing glyph, so that a native text
// glyph map can point the accented code point at it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace VelmorantV4 {

// Pixel (x, y) is value y * width + x, two values a byte, the even one in
// the low four bits. 0 is empty, 1 to 15 are colours. Glyph g sits in the
// cell at column g % (width / cell_width), row g / (width / cell_width).
struct NativeFontAtlas {
    uint32_t width = 0;       // even
    uint32_t height = 0;
    uint32_t cell_width = 0;  // 1 to 64, divides width
    uint32_t cell_height = 0; // 1 to 64, divides height
    std::vector<uint8_t> pixels;
};

// Any other value draws the diaeresis.
enum class NativeGlyphMark : uint8_t {
    Acute = 0,
    Tilde = 1,
    Diaeresis = 2,
    Inverted = 3, // the whole cell turned half round
    Grave = 4,
    Circumflex = 5,
    Cedilla = 6,
};

// Copies the source glyph into the empty target cell with the mark drawn in
// the glyph's most common colour, after clearing its first clear_rows rows.
// Marks above move a glyph too close to the top down to make room. Every
// check comes before the one write: on failure the atlas is unchanged and
// the error text holds the reason.
bool native_font_compose(NativeFontAtlas &atlas, uint16_t source, uint16_t target, NativeGlyphMark mark,
                         std::string *error, uint32_t clear_rows = 0);

} // namespace VelmorantV4
