// Colour emoji through FreeType and HarfBuzz: shapes a UTF-8 sequence with
// a colour font, loads its colour glyphs, scales them to the asked size and
// hands back straight-alpha RGBA. Built without the two libraries, every
// draw fails and the backend is "none".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace psx {

// Rows top to bottom without gaps, bytes red, green, blue, alpha (alpha not
// premultiplied).
struct ColorEmojiImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};

// Each side of a drawn image lies in 1 to this many pixels.
constexpr int kColorEmojiMaxSide = 1024;

// "freetype" when the program was built with the colour-font path, else
// "none".
const char *color_emoji_backend_name();

// Draws text with the font at font_path as a line set at pixel_size / 1.33
// pixels per em: the image is the line's advance wide and its ascent plus
// descent high. False (out emptied) when the font does not open, the text
// shapes to nothing, or a side falls outside 1 to kColorEmojiMaxSide. The
// last font opened stays open for the next call.
bool color_emoji_draw(const std::string &font_path, std::string_view text, int pixel_size, ColorEmojiImage &out);

} // namespace psx
