// PNG files read back for tests, through stb_image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace test_png {

struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb; // tightly packed rows

    uint32_t at(int x, int y) const
    {
        const uint8_t *p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
        return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
    }
};

// False when the file cannot be read or decoded.
bool decode(const std::string &path, Image &out);

// Two 0xRRGGBB colours within the 15-bit colour depth's step in every
// channel.
bool close_colours(uint32_t have, uint32_t expected);

} // namespace test_png
