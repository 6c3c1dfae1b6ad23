// Replacement texture images: the table of refusals by first bytes, sizes
// and budget, over PNG headers built chunk by chunk and JPEG and WebP files
// encoded here; decoding to RGBA, still WebP with its alpha.
#include "content/texture_image.h"

#include <gtest/gtest.h>
#include <stb_image_write.h>
#include <webp/encode.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
// This equals 8192 x 2048 pixels at 4 bytes each, the largest image accepted in the tests below,
// so one more row at full width goes over it.
constexpr uint64_t kBudget = 64ull << 20;

void put_be32(Bytes &out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(v >> shift));
}

// Writes the low `bytes` bytes of v, lowest first. A count of 3 gives the 24-bit size fields of
// the extended WebP header.
void put_le(Bytes &out, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

// The length field counts the data alone, while the CRC covers the type and the data. That is why
// the two are joined in `body` before the checksum is taken.
void chunk(Bytes &png, const char *type, const Bytes &data)
{
    put_be32(png, uint32_t(data.size()));
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    png.insert(png.end(), body.begin(), body.end());
    put_be32(png, uint32_t(crc32(0, body.data(), uInt(body.size()))));
}

// A PNG's signature and an RGBA header of the given size, nothing more.
Bytes png_header(uint32_t width, uint32_t height)
{
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    put_be32(ihdr, width);
    put_be32(ihdr, height);
    // Bit depth 8, colour type 6 (RGBA), then the standard compression and filter methods and no
    // interlacing.
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    chunk(png, "IHDR", ihdr);
    return png;
}

// Output callback for the stb writers. It appends instead of assigning, so an encoder may hand
// over its file in several pieces.
void append(void *context, void *data, int size)
{
    auto *out = static_cast<Bytes *>(context);
    out->insert(out->end(), static_cast<uint8_t *>(data), static_cast<uint8_t *>(data) + size);
}

// A w x h RGBA pattern whose alpha changes across the image.
Bytes pattern(int w, int h)
{
    Bytes rgba(size_t(w) * h * 4);
    // The sum wraps at 256: byte 3, the first alpha, is 111, and byte 7, the second, is 259 - 256
    // = 3. No pixel of the 7 x 5 image used for the exact comparison gets alpha 0, which matters
    // because the lossless WebP encoder may by default change the colour under fully transparent
    // pixels.
    for (size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = uint8_t(i * 37 + (i >> 4));
    return rgba;
}

Bytes png_file(int w, int h, const Bytes &rgba)
{
    Bytes out;
    stbi_write_png_to_func(append, &out, w, h, 4, rgba.data(), w * 4);
    return out;
}

Bytes jpeg_file(int w, int h)
{
    Bytes out;
    const Bytes rgba = pattern(w, h);
    stbi_write_jpg_to_func(append, &out, w, h, 4, rgba.data(), 90);
    return out;
}

Bytes webp_file(int w, int h, const Bytes &rgba)
{
    uint8_t *encoded = nullptr;
    // libwebp allocates the output, which therefore goes back through WebPFree once copied. A
    // failed encode returns 0 and yields an empty vector here.
    const size_t size = WebPEncodeLosslessRGBA(rgba.data(), w, h, w * 4, &encoded);
    Bytes out(encoded, encoded + size);
    WebPFree(encoded);
    return out;
}

// The extended header of an animated WebP (the animation flag set) with its
// animation chunk and no frames.
Bytes animated_webp(uint32_t w, uint32_t h)
{
    Bytes body = {'W', 'E', 'B', 'P', 'V', 'P', '8', 'X'};
    put_le(body, 10, 4);
    body.insert(body.end(), {0x02, 0, 0, 0});
    // The canvas sizes are stored minus one in three bytes, so 16 is written as 15 and a width or
    // height of 0 cannot be expressed.
    put_le(body, w - 1, 3);
    put_le(body, h - 1, 3);
    body.insert(body.end(), {'A', 'N', 'I', 'M'});
    put_le(body, 6, 4);
    body.insert(body.end(), {0, 0, 0, 0, 0, 0});
    Bytes file = {'R', 'I', 'F', 'F'};
    // The RIFF size counts what follows the size field, starting at "WEBP": 36 bytes here, in a
    // file of 44.
    put_le(file, uint32_t(body.size()), 4);
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

// Kind 0 is also what a successful PNG probe reports, so it doesn't mark a refusal by itself; the
// zero sizes and the false return do.
void expect_empty(const TextureImageProbe &p)
{
    EXPECT_EQ(p.width, 0u);
    EXPECT_EQ(p.height, 0u);
    EXPECT_EQ(p.kind, 0);
}

struct RefusalCase {
    const char *name;
    Bytes bytes;
    uint64_t budget;
    const char *message;
};

TEST(TextureImage, RefusesByFirstBytesSizesAndBudget)
{
    const char *kFormat = "texture image must be PNG, JPEG, or WebP";
    const char *kBudgetMessage = "texture image exceeds decoded RGBA budget (maximum 64 MiB)";
    Bytes broken_png = png_header(16, 16);
    // Twenty bytes hold the signature (8), the chunk length (4), the chunk type (4) and the width
    // (4), so the height is the first thing lacking.
    broken_png.resize(20); // the header cut short
    // The 8192 x 2049 case passes a budget without a practical limit and still gets the 64 MiB
    // message, so the fixed maximum holds whatever the caller allows. 8193 x 1 would need just
    // 32,772 bytes and is refused for its side alone. The 4 x 4 image needs 64 bytes against a
    // budget of 63. Seven bytes starting with FF D8 already count as a JPEG, though a malformed
    // one.
    const RefusalCase cases[] = {
        {"empty", {}, kBudget, "texture image is empty"},
        {"one byte", {0x89}, kBudget, kFormat},
        {"seven bytes not JPEG", {'G', 'I', 'F', '8', '9', 'a', 0}, kBudget, kFormat},
        {"eleven bytes RIFF", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B'}, kBudget, kFormat},
        {"BMP", {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, kBudget, kFormat},
        {"seven bytes FF D8", {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J'}, kBudget, "malformed JPEG texture image header"},
        {"broken PNG header", broken_png, kBudget, "malformed PNG texture image header"},
        {"8192 x 2049", png_header(8192, 2049), ~0ull, kBudgetMessage},
        {"8193 x 1", png_header(8193, 1), kBudget, "texture image dimensions exceed 8192 pixels per side"},
        {"1 x 8193", png_header(1, 8193), kBudget, "texture image dimensions exceed 8192 pixels per side"},
        {"budget 0 PNG", png_file(2, 2, pattern(2, 2)), 0, kBudgetMessage},
        {"budget 0 JPEG", jpeg_file(8, 8), 0, kBudgetMessage},
        {"budget 0 WebP", webp_file(2, 2, pattern(2, 2)), 0, kBudgetMessage},
        {"budget one byte short", png_file(4, 4, pattern(4, 4)), 63, kBudgetMessage},
        {"animated WebP", animated_webp(16, 16), kBudget, "animated WebP texture images are unsupported"},
        {"broken WebP", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', ' '}, kBudget,
         "malformed WebP texture image header"},
    };
    for (const RefusalCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Non-zero starting values, and the stale message, show that a refusal overwrites its
        // outputs and doesn't leave the caller's old ones standing.
        TextureImageProbe probe{7, 7, 2};
        std::string message = "stale";
        EXPECT_FALSE(texture_image_probe(c.bytes.data(), c.bytes.size(), c.budget, probe, message));
        EXPECT_EQ(message, c.message);
        expect_empty(probe);
        // A plausible earlier result: 3 x 3 pixels at 4 bytes make the 36 bytes that the refusal
        // must clear.
        DecodedTextureImage image{3, 3, Bytes(36, 1)};
        EXPECT_FALSE(texture_image_decode(c.bytes.data(), c.bytes.size(), c.budget, image, message));
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(image.width, 0u);
        EXPECT_EQ(image.height, 0u);
        EXPECT_TRUE(image.rgba.empty());
    }
}

TEST(TextureImage, NullAndOversizedInputsAreRefusedBeforeTheirContent)
{
    TextureImageProbe probe{};
    std::string message;
    // A null pointer gets the same answer as an empty input, even with a length of 100.
    EXPECT_FALSE(texture_image_probe(nullptr, 100, kBudget, probe, message));
    EXPECT_EQ(message, "texture image is empty");
    // One byte over the encoded limit, with a valid PNG at its start.
    Bytes big = png_file(2, 2, pattern(2, 2));
    // The added bytes are zeros after a complete PNG, so the content would be acceptable and the
    // length must decide.
    big.resize(kTextureImageMaxEncoded + 1);
    EXPECT_FALSE(texture_image_probe(big.data(), big.size(), kBudget, probe, message));
    EXPECT_EQ(message, "texture image exceeds 64 MiB encoded limit");
    expect_empty(probe);
}

TEST(TextureImage, ProbeReadsTheLargestAcceptedSizeAndTheKind)
{
    TextureImageProbe probe{};
    std::string message = "stale";
    // A probe needs no image data: these 33 bytes are the signature and one header chunk. The size
    // comes to exactly 64 MiB, so the budget is inclusive.
    const Bytes png = png_header(8192, 2048);
    ASSERT_TRUE(texture_image_probe(png.data(), png.size(), kBudget, probe, message));
    EXPECT_EQ(message, "");
    EXPECT_EQ(probe.width, 8192u);
    EXPECT_EQ(probe.height, 2048u);
    EXPECT_EQ(probe.kind, 0);
    const Bytes jpeg = jpeg_file(24, 8);
    ASSERT_TRUE(texture_image_probe(jpeg.data(), jpeg.size(), kBudget, probe, message));
    EXPECT_EQ(probe.width, 24u);
    EXPECT_EQ(probe.kind, 1);
    const Bytes webp = webp_file(5, 3, pattern(5, 3));
    // 5 x 3 x 4 = 60 bytes, again a budget met exactly.
    ASSERT_TRUE(texture_image_probe(webp.data(), webp.size(), 60, probe, message));
    EXPECT_EQ(probe.width, 5u);
    EXPECT_EQ(probe.height, 3u);
    EXPECT_EQ(probe.kind, 2);
}

TEST(TextureImage, DecodesPngAndStillWebpToTheirExactRgba)
{
    const Bytes rgba = pattern(7, 5);
    for (const Bytes &file : {png_file(7, 5, rgba), webp_file(7, 5, rgba)}) {
        DecodedTextureImage image;
        std::string message = "stale";
        // The budget of 140 bytes is the decoded size itself, not the size of the encoded file.
        ASSERT_TRUE(texture_image_decode(file.data(), file.size(), 7 * 5 * 4, image, message));
        EXPECT_EQ(message, "");
        EXPECT_EQ(image.width, 7u);
        EXPECT_EQ(image.height, 5u);
        EXPECT_EQ(image.rgba, rgba); // alpha kept
    }
}

TEST(TextureImage, DecodesJpegOpaque)
{
    const Bytes jpeg = jpeg_file(16, 8);
    DecodedTextureImage image;
    std::string message;
    ASSERT_TRUE(texture_image_decode(jpeg.data(), jpeg.size(), kBudget, image, message));
    ASSERT_EQ(image.rgba.size(), 16u * 8 * 4);
    // JPEG is lossy and has no alpha, so the colours aren't compared; the fourth byte of each
    // pixel must be filled in as 255.
    for (size_t i = 3; i < image.rgba.size(); i += 4)
        EXPECT_EQ(image.rgba[i], 255);
}

TEST(TextureImage, BrokenPayloadsFailWithTheirFormatsMessage)
{
    Bytes png = png_file(8, 8, pattern(8, 8));
    Bytes webp = webp_file(8, 8, pattern(8, 8));
    // The closing IEND chunk takes 12 of these 20 bytes; the other 8 are the image data's CRC and
    // the end of its compressed stream. The header stays whole, so the failure comes from the
    // payload.
    png.resize(png.size() - 20); // image data and end cut
    webp.resize(webp.size() - 8);
    DecodedTextureImage image;
    std::string message;
    EXPECT_FALSE(texture_image_decode(png.data(), png.size(), kBudget, image, message));
    EXPECT_EQ(message, "malformed PNG/JPEG texture image payload");
    EXPECT_TRUE(image.rgba.empty());
    EXPECT_FALSE(texture_image_decode(webp.data(), webp.size(), kBudget, image, message));
    // A cut WebP may be turned down while its header is read or later by the decoder, so both
    // messages are accepted.
    EXPECT_TRUE(message == "malformed WebP texture image payload" ||
                message == "malformed WebP texture image header")
        << message;
    EXPECT_TRUE(image.rgba.empty());
}

} // namespace
