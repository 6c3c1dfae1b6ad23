// Image files from outside, through stb_image with the size checked first.
#include "image_reader.h"

#include <stb_image.h>

#include <climits>
#include <cstring>
#include <memory>

namespace {

// The formats accepted, by their first bytes.
bool known_format(const uint8_t *b, size_t n)
{
    static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const bool png = n >= 8 && std::memcmp(b, kPng, 8) == 0;
    const bool jpeg = n >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF;
    const bool bmp = n >= 2 && b[0] == 'B' && b[1] == 'M';
    return png || jpeg || bmp;
}

bool refuse(std::string *why, const char *text)
{
    if (why)
        *why = text;
    return false;
}

} // namespace

bool image_decode_rgba(const uint8_t *bytes, size_t length, DecodedImage &image, std::string *why)
{
    if (!bytes || length == 0 || length > kImageMaxFileBytes || length > size_t(INT_MAX))
        return refuse(why, "no image or a file too large");
    if (!known_format(bytes, length))
        return refuse(why, "not a PNG, JPEG or BMP image");
    const int n = static_cast<int>(length);
    int width = 0, height = 0, channels = 0;
    if (!stbi_info_from_memory(bytes, n, &width, &height, &channels) || width <= 0 || height <= 0)
        return refuse(why, "the image header does not read");
    if (uint32_t(width) > kImageMaxSide || uint32_t(height) > kImageMaxSide ||
        uint64_t(width) * uint64_t(height) > kImageMaxPixels)
        return refuse(why, "the image is larger than 4096 x 4096 pixels");
    std::unique_ptr<stbi_uc, void (*)(void *)> pixels(stbi_load_from_memory(bytes, n, &width, &height, &channels, 4),
                                                      stbi_image_free);
    // The decoder reads the header again: the size it went by is checked too.
    if (!pixels || width <= 0 || height <= 0 || uint64_t(width) * uint64_t(height) > kImageMaxPixels)
        return refuse(why, "the image data does not decode");
    image.width = width;
    image.height = height;
    image.rgba.assign(pixels.get(), pixels.get() + size_t(width) * size_t(height) * 4);
    return true;
}
