// An image file from outside in one of the common formats (the window
// icon, texture packs; the launcher's pictures have launcher_image): never
// more pixels than the limit, and the size it says is the size of the
// pixels it returns.
#include "fuzz_support.h"

#include "core/base/image_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    DecodedImage image;
    if (!image_decode_rgba(data, size, image))
        return 0;
    FUZZ_CHECK(image.width > 0 && image.height > 0);
    FUZZ_CHECK(uint64_t(image.width) * uint64_t(image.height) <= kImageMaxPixels);
    FUZZ_CHECK(image.rgba.size() == size_t(image.width) * size_t(image.height) * 4);
    return 0;
}
