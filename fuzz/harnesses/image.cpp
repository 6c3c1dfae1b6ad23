// An image file from outside in one of the common formats (the window
// icon, texture packs; the launcher's pictures have launcher_image): never
// more pixels than the limit, and the size it says is the size of the
// pixels it returns; as a replacement texture, the same within the texture
// limits, and a probe that agrees with the decode.
#include "fuzz_support.h"

#include "content/texture_image.h"
#include "core/base/image_reader.h"

namespace {

void texture_image(const uint8_t *data, size_t size)
{
    TextureImageProbe probe{};
    DecodedTextureImage image;
    std::string message;
    const bool probed = texture_image_probe(data, size, 64ull << 20, probe, message);
    FUZZ_CHECK(probed == message.empty());
    if (!texture_image_decode(data, size, 64ull << 20, image, message)) {
        FUZZ_CHECK(image.width == 0 && image.height == 0 && image.rgba.empty() && !message.empty());
        return;
    }
    FUZZ_CHECK(probed && probe.width == image.width && probe.height == image.height);
    FUZZ_CHECK(image.width <= kTextureImageMaxSide && image.height <= kTextureImageMaxSide);
    FUZZ_CHECK(image.rgba.size() == size_t(image.width) * image.height * 4);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    texture_image(data, size);
    DecodedImage image;
    if (!image_decode_rgba(data, size, image))
        return 0;
    FUZZ_CHECK(image.width > 0 && image.height > 0);
    FUZZ_CHECK(uint64_t(image.width) * uint64_t(image.height) <= kImageMaxPixels);
    FUZZ_CHECK(image.rgba.size() == size_t(image.width) * size_t(image.height) * 4);
    return 0;
}
