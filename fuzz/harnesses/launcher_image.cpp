// A picture the launcher loads from its assets folder or a profile
// (launcher_image_load_rgba; its textures are decoded by the same reader):
// every format the decoder knows, never more pixels than the limit, and a
// buffer as large as the size it says.
#include "fuzz_support.h"

#include "core/base/image_reader.h"
#include "launcher_platform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto file = fuzz::write_input(data, size, "picture.tga");
    int width = -1, height = -1;
    uint8_t *pixels = launcher_image_load_rgba(file.c_str(), &width, &height);
    if (!pixels) {
        FUZZ_CHECK(width == 0 && height == 0);
        return 0;
    }
    FUZZ_CHECK(width > 0 && height > 0);
    FUZZ_CHECK(uint64_t(width) * uint64_t(height) <= kImageMaxPixels);
    // Under AddressSanitizer a buffer shorter than the size reads past its end.
    const size_t last = size_t(width) * size_t(height) * 4 - 1;
    volatile uint8_t touch = pixels[0] ^ pixels[last];
    (void)touch;
    launcher_image_free(pixels);
    return 0;
}
