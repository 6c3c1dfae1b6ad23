// stb_image's decoder from Debian's stb library, which the launcher uses
// too (a PNG-only copy compiled here would stand in for it in the tests).
#include "png_decode.h"

#include <stb/stb_image.h>

#include <cstdlib>

namespace test_png {

bool decode(const std::string &path, Image &out)
{
    int channels = 0;
    unsigned char *data = stbi_load(path.c_str(), &out.width, &out.height, &channels, 3);
    if (!data)
        return false;
    out.rgb.assign(data, data + static_cast<size_t>(out.width) * out.height * 3);
    stbi_image_free(data);
    return true;
}

bool close_colours(uint32_t have, uint32_t expected)
{
    for (int channel = 0; channel < 3; ++channel)
        if (std::abs(static_cast<int>(have >> (8 * channel) & 0xFF) - static_cast<int>(expected >> (8 * channel) & 0xFF)) >= 8)
            return false;
    return true;
}

} // namespace test_png
