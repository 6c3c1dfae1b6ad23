// stb_image's decoder from Debian's stb library, which the launcher uses
// too (a PNG-only copy compiled here would stand in for it in the tests).
#include "png_decode.h"

#include <stb/stb_image.h>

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

} // namespace test_png
