// Draws the launcher's country-flag sheet from the colour emoji font: a PNG
// grid of 26 x 26 cells, row r for the first letter 'A' + r and column c for
// the second letter 'A' + c, each cell the flag of that pair of regional
// indicators centred on a transparent ground. Pairs the font has no flag
// for, which it draws as the same unknown-flag picture as "ZZ", stay clear. Run by the build:
//   velmorant_make_flag_sheet <font> <out.png>
#include "platform/color_emoji.h"

#include <stb_image_write.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kGrid = 26;
constexpr int kPixelSize = 32;

// The UTF-8 of the regional indicator for letter 'A' + i.
std::string indicator(int i)
{
    const unsigned cp = 0x1F1E6u + static_cast<unsigned>(i);
    return {char(0xF0), char(0x80 | ((cp >> 12) & 0x3F)), char(0x80 | ((cp >> 6) & 0x3F)), char(0x80 | (cp & 0x3F))};
}

bool same_picture(const psx::ColorEmojiImage &a, const psx::ColorEmojiImage &b)
{
    return a.width == b.width && a.height == b.height && a.rgba == b.rgba;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: velmorant_make_flag_sheet <font> <out.png>\n");
        return 2;
    }
    const std::string font = argv[1];
    psx::ColorEmojiImage unknown, sample;
    if (!psx::color_emoji_draw(font, indicator('Z' - 'A') + indicator('Z' - 'A'), kPixelSize, unknown) ||
        !psx::color_emoji_draw(font, indicator('F' - 'A') + indicator('R' - 'A'), kPixelSize, sample)) {
        std::fprintf(stderr, "make_flag_sheet: %s draws no flags (backend %s)\n", argv[1],
                     psx::color_emoji_backend_name());
        return 1;
    }
    const int cw = sample.width, ch = sample.height, width = cw * kGrid;
    std::vector<uint8_t> sheet(static_cast<size_t>(width) * ch * kGrid * 4, 0);
    int flags = 0;
    for (int r = 0; r < kGrid; ++r)
        for (int c = 0; c < kGrid; ++c) {
            psx::ColorEmojiImage flag;
            if (!psx::color_emoji_draw(font, indicator(r) + indicator(c), kPixelSize, flag) || same_picture(flag, unknown))
                continue;
            ++flags;
            const int w = std::min(flag.width, cw), h = std::min(flag.height, ch);
            const int x0 = c * cw + (cw - w) / 2, y0 = r * ch + (ch - h) / 2;
            for (int y = 0; y < h; ++y)
                std::copy_n(flag.rgba.begin() + static_cast<std::ptrdiff_t>(y) * flag.width * 4, w * 4,
                            sheet.begin() + (static_cast<std::ptrdiff_t>(y0 + y) * width + x0) * 4);
        }
    if (!stbi_write_png(argv[2], width, ch * kGrid, 4, sheet.data(), width * 4)) {
        std::fprintf(stderr, "make_flag_sheet: cannot write %s\n", argv[2]);
        return 1;
    }
    std::printf("make_flag_sheet: %d flags in %d x %d cells\n", flags, cw, ch);
    return 0;
}
