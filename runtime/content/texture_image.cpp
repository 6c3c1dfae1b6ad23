// Replacement texture images, through the program's image reader.
#include "texture_image.h"

#include "core/base/image_reader.h"

#include <cstring>
#include <new>

namespace {

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr const char *kNotAnImage = "texture image must be PNG, JPEG, or WebP";
// The reader's own limits for a texture image: no side above 8192, and
// 4096 x 4096 pixels at most.
constexpr ImageLimits kTextureLimits{4096u, kTextureImageMaxSide};
// The reader's first limit is the side of a square, 4096 * 4096 = 16777216, so the reader and the
// probe agree on the largest pixel count; changing one constant alone stops the build.
static_assert(uint64_t(kTextureLimits.area) * kTextureLimits.area == kTextureImageMaxPixels);

// Returns false so that a check can set its message and leave in one statement.
bool fail(std::string &message, const char *text)
{
    message = text;
    return false;
}

// The format by the first bytes: 0 PNG, 1 JPEG, 2 WebP, -1 none.
int32_t kind_of(const uint8_t *b, size_t n)
{
    if (n >= 8 && std::memcmp(b, kPngSignature, 8) == 0)
        return 0;
    // JPEG is told by two bytes, so shorter input ends here before b[1] is read.
    if (n < 2)
        return -1;
    if (b[0] == 0xFF && b[1] == 0xD8)
        return 1;
    // Bytes 4 to 7 hold the RIFF chunk's size and are not compared; the second tag ends at byte
    // 12, hence the length test first.
    if (n >= 12 && std::memcmp(b, "RIFF", 4) == 0 && std::memcmp(b + 8, "WEBP", 4) == 0)
        return 2;
    return -1;
}

bool probe_impl(const uint8_t *bytes, size_t size, uint64_t budget, TextureImageProbe &probe, std::string &message)
{
    probe = {};
    message.clear();
    if (!bytes || size == 0)
        return fail(message, "texture image is empty");
    if (size > kTextureImageMaxEncoded)
        return fail(message, "texture image exceeds 64 MiB encoded limit");
    const int32_t kind = kind_of(bytes, size);
    if (kind < 0)
        return fail(message, kNotAnImage);
    // Indexed by kind, so the order must follow the numbers kind_of returns.
    static const char *const kMalformed[3] = {"malformed PNG texture image header",
                                              "malformed JPEG texture image header",
                                              "malformed WebP texture image header"};
    int w = 0, h = 0;
    const ImageHeader header = image_peek_header(bytes, size, w, h, ImageFormats::AnyKnown);
    if (header == ImageHeader::Animated)
        return fail(message, "animated WebP texture images are unsupported");
    if (header != ImageHeader::Read)
        return fail(message, kMalformed[kind]);
    // A negative side would become a huge unsigned value here and fail the range test below.
    const uint32_t width = uint32_t(w), height = uint32_t(h);
    if (width < 1 || width > kTextureImageMaxSide || height < 1 || height > kTextureImageMaxSide)
        return fail(message, "texture image dimensions exceed 8192 pixels per side");
    // Both sides are at most 8192 by now, so neither product can overflow. 8192 x 2048 is exactly
    // 16777216 pixels and passes with a budget of 67108864 bytes; 8192 x 2049 fails whatever the
    // budget.
    const uint64_t pixels = uint64_t(width) * height;
    if (pixels > kTextureImageMaxPixels || pixels * 4 > budget)
        return fail(message, "texture image exceeds decoded RGBA budget (maximum 64 MiB)");
    probe = {width, height, kind};
    return true;
}

void clear(DecodedTextureImage &image)
{
    image.width = image.height = 0;
    // Swapping with a temporary gives the memory back, where vector's clear() would keep the
    // capacity.
    std::vector<uint8_t>().swap(image.rgba);
}

} // namespace

bool texture_image_probe(const uint8_t *bytes, size_t size, uint64_t budget, TextureImageProbe &probe,
                         std::string &message)
{
    return probe_impl(bytes, size, budget, probe, message);
}

bool texture_image_decode(const uint8_t *bytes, size_t size, uint64_t budget, DecodedTextureImage &image,
                          std::string &message)
{
    // Comes before the probe, so that a refused file does not leave the caller's previous pixels
    // in place.
    clear(image);
    TextureImageProbe probe{};
    if (!probe_impl(bytes, size, budget, probe, message))
        return false;
    try {
        // The reader checks the image data against its header (a PNG's
        // inflated size among them) before it takes pixel memory.
        DecodedImage decoded;
        if (!image_decode_rgba(bytes, size, decoded, nullptr, ImageFormats::Common, kTextureLimits))
            return fail(message, probe.kind == 2 ? "malformed WebP texture image payload"
                                                 : "malformed PNG/JPEG texture image payload");
        // The budget was checked against the probed size, so pixels of any other size are refused.
        // The image is filled only after this last check.
        if (uint32_t(decoded.width) != probe.width || uint32_t(decoded.height) != probe.height)
            return fail(message, "texture dimensions changed during decode");
        image.width = probe.width;
        image.height = probe.height;
        image.rgba = std::move(decoded.rgba);
        return true;
    } catch (const std::bad_alloc &) {
        clear(image);
        return fail(message, "texture image allocation failed");
    }
}
