// The image reader over PNG files built chunk by chunk (every colour type
// and depth, plain and interlaced, with exactly the image data their header
// says or more), and over files read from a scratch folder: the formats each
// caller takes and the file-size limit.
#include "core/base/image_reader.h"

#include "scratch_files.h"

#include <gtest/gtest.h>
#include <stb_image.h>
#include <stb_image_write.h>
#include <webp/encode.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace {

using test_files::Bytes;
using test_files::ScratchDir;

void put_be32(Bytes &out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(v >> shift));
}

void chunk(Bytes &png, const char *type, const Bytes &data)
{
    put_be32(png, static_cast<uint32_t>(data.size()));
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    png.insert(png.end(), body.begin(), body.end());
    put_be32(png, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

// A PNG of the header's size whose image data is `raw` zero bytes
// (every row unfiltered, every pixel 0), compressed as one zlib stream.
Bytes png_with_data(uint32_t width, uint32_t height, uint8_t depth, uint8_t colour, bool interlaced, size_t raw)
{
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    put_be32(ihdr, width);
    put_be32(ihdr, height);
    ihdr.insert(ihdr.end(), {depth, colour, 0, 0, static_cast<uint8_t>(interlaced)});
    chunk(png, "IHDR", ihdr);
    if (colour == 3)
        chunk(png, "PLTE", Bytes(3 * 2, 0x40));
    const Bytes zeros(raw, 0);
    uLongf packed_size = compressBound(static_cast<uLong>(raw));
    Bytes packed(packed_size);
    EXPECT_EQ(compress2(packed.data(), &packed_size, zeros.data(), static_cast<uLong>(raw), 9), Z_OK);
    packed.resize(packed_size);
    chunk(png, "IDAT", packed);
    chunk(png, "IEND", {});
    return png;
}

std::string refusal(const Bytes &file, ImageFormats formats = ImageFormats::Common)
{
    DecodedImage image;
    std::string why;
    if (image_decode_rgba(file.data(), file.size(), image, &why, formats))
        return "";
    EXPECT_TRUE(image.rgba.empty());
    return why;
}

const char kTooMuchData[] = "the image data is larger than its header or its file says, or does not decode";

// Each case's data size is what the decoder needs for its header: one
// filter byte per row of each pass, then the row's pixels.
TEST(ImageReader, APngWithMoreImageDataThanItsHeaderSaysIsRefusedBeforeDecoding)
{
    struct Case {
        uint32_t width, height;
        uint8_t depth, colour;
        bool interlaced;
        size_t raw;
    };
    const Case cases[] = {
        {13, 5, 1, 0, false, 5 * (2 + 1)},    // grey, 1 bit: 13 bits a row
        {3, 2, 16, 6, false, 2 * (24 + 1)},   // RGBA, 16 bits
        {7, 3, 8, 2, false, 3 * (21 + 1)},    // RGB
        {5, 4, 4, 3, false, 4 * (3 + 1)},     // palette, 4 bits
        {9, 2, 8, 4, false, 2 * (18 + 1)},    // grey and alpha
        // Adam7 passes of 9 x 9 (RGBA, 4 bytes a pixel): 2x2, 1x2, 3x1, 2x3, 5x2, 4x5, 9x4.
        {9, 9, 8, 6, true, 2 * 9 + 2 * 5 + 1 * 13 + 3 * 9 + 2 * 21 + 5 * 17 + 4 * 37},
        // 1 x 1 interlaced: only the first pass has a pixel.
        {1, 1, 8, 0, true, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " depth " << int(c.depth) << " colour "
                                        << int(c.colour) << (c.interlaced ? " interlaced" : ""));
        DecodedImage image;
        const Bytes exact = png_with_data(c.width, c.height, c.depth, c.colour, c.interlaced, c.raw);
        ASSERT_TRUE(image_decode_rgba(exact.data(), exact.size(), image));
        EXPECT_EQ(image.width, int(c.width));
        EXPECT_EQ(image.rgba.size(), size_t(c.width) * c.height * 4);
        EXPECT_EQ(refusal(png_with_data(c.width, c.height, c.depth, c.colour, c.interlaced, c.raw + 1)),
                  kTooMuchData);
    }
    // A 1 x 1 image carrying 64 MiB of zeros, some 65 KB of file, which the
    // decoder would inflate whole before looking at its size.
    const Bytes bomb = png_with_data(1, 1, 8, 0, false, 64u << 20);
    EXPECT_LT(bomb.size(), 100000u);
    EXPECT_EQ(refusal(bomb), kTooMuchData);
    EXPECT_EQ(refusal(bomb, ImageFormats::AnyKnown), kTooMuchData);
    Bytes broken = png_with_data(2, 2, 8, 0, false, 2 * 3);
    broken[broken.size() - 12 - 6] ^= 0xFF; // inside the stream's checksum
    EXPECT_EQ(refusal(broken), kTooMuchData);
}

// A 300 x 70 RGBA PNG (two stored blocks of filtered data) whose zlib
// stream of `raw` filtered bytes is cut into IDAT chunks of the given
// sizes (the last takes the rest, then `tail`), with large text chunks
// before the image data and among its chunks.
Bytes png_in_pieces(size_t raw, const std::vector<size_t> &cuts, const Bytes &tail = {})
{
    constexpr uint32_t kWidth = 300, kHeight = 70;
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    put_be32(ihdr, kWidth);
    put_be32(ihdr, kHeight);
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    chunk(png, "IHDR", ihdr);
    chunk(png, "tEXt", Bytes(20000, 'a'));
    Bytes filtered(raw);
    uint32_t noise = 7;
    for (size_t i = 0; i < raw; ++i) {
        noise = noise * 1103515245u + 12345u;
        filtered[i] = i % (kWidth * 4 + 1) == 0 ? 0 : static_cast<uint8_t>(noise >> 24); // little to compress
    }
    uLongf packed_size = compressBound(static_cast<uLong>(raw));
    Bytes packed(packed_size);
    EXPECT_EQ(compress2(packed.data(), &packed_size, filtered.data(), static_cast<uLong>(raw), 6), Z_OK);
    packed.resize(packed_size);
    packed.insert(packed.end(), tail.begin(), tail.end());
    size_t at = 0;
    for (const size_t cut : cuts) {
        chunk(png, "IDAT", Bytes(packed.begin() + at, packed.begin() + at + cut));
        at += cut;
        if (cut == 1000)
            chunk(png, "tEXt", Bytes(5000, 'b'));
    }
    chunk(png, "IDAT", Bytes(packed.begin() + at, packed.end()));
    chunk(png, "IEND", {});
    return png;
}

// The image data, inflated once by zlib and handed to the decoder in
// stored blocks, decodes to the pixels the decoder finds in the file
// itself, however it is cut into chunks and whatever lies among them;
// data that ends short of the header's size does not decode, and bytes
// after the end of the zlib stream are not looked at.
TEST(ImageReader, APngDecodesToTheDecodersOwnPixelsWhateverItsChunks)
{
    constexpr size_t kRaw = 70 * (300 * 4 + 1);
    const std::vector<size_t> cuttings[] = {{}, {1, 0, 1000}, {2, 65535, 3}};
    for (const auto &cuts : cuttings) {
        SCOPED_TRACE(cuts.size());
        for (const Bytes &tail : {Bytes{}, Bytes{1, 2, 3, 4, 5}}) {
            const Bytes png = png_in_pieces(kRaw, cuts, tail);
            DecodedImage image;
            std::string why;
            ASSERT_TRUE(image_decode_rgba(png.data(), png.size(), image, &why)) << why;
            int w = 0, h = 0, n = 0;
            stbi_uc *own = stbi_load_from_memory(png.data(), int(png.size()), &w, &h, &n, 4);
            ASSERT_NE(own, nullptr);
            ASSERT_EQ(image.width, w);
            ASSERT_EQ(image.height, h);
            EXPECT_TRUE(std::equal(image.rgba.begin(), image.rgba.end(), own));
            stbi_image_free(own);
        }
        EXPECT_EQ(refusal(png_in_pieces(kRaw - 1, cuts)), "the image data does not decode");
        EXPECT_EQ(refusal(png_in_pieces(kRaw + 1, cuts)), kTooMuchData);
    }
}

// A zlib stream that holds every byte the header asks for but stops before
// its end (no final block, no Adler-32) is a cut file: refused, not
// decoded from what arrived.
TEST(ImageReader, APngWhoseStreamStopsBeforeItsEndIsRefused)
{
    const Bytes whole = png_with_data(4, 4, 8, 0, false, 4 * 5);
    DecodedImage image;
    ASSERT_TRUE(image_decode_rgba(whole.data(), whole.size(), image));
    Bytes filtered(4 * 5, 0x11);
    for (size_t row = 0; row < 4; ++row)
        filtered[row * 5] = 0;
    z_stream z{};
    ASSERT_EQ(deflateInit(&z, 6), Z_OK);
    Bytes packed(256);
    z.next_in = filtered.data();
    z.avail_in = static_cast<uInt>(filtered.size());
    z.next_out = packed.data();
    z.avail_out = static_cast<uInt>(packed.size());
    ASSERT_EQ(deflate(&z, Z_SYNC_FLUSH), Z_OK); // every byte out, the stream left open
    packed.resize(packed.size() - z.avail_out);
    deflateEnd(&z);
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    put_be32(ihdr, 4);
    put_be32(ihdr, 4);
    ihdr.insert(ihdr.end(), {8, 0, 0, 0, 0});
    chunk(png, "IHDR", ihdr);
    chunk(png, "IDAT", packed);
    chunk(png, "IEND", {});
    EXPECT_EQ(refusal(png), kTooMuchData);
}

// The decoder sizes its buffer for the image data from each IDAT chunk's
// declared length before reading it: a chunk running past the end of the
// file is refused first.
TEST(ImageReader, APngChunkLongerThanItsFileIsRefusedBeforeDecoding)
{
    Bytes png = png_with_data(1, 1, 8, 0, false, 2);
    const Bytes iend(png.end() - 12, png.end());
    png.resize(png.size() - 12);
    Bytes past = png;
    put_be32(past, 0x40000000); // an IDAT of 1 GiB, of which the file holds nothing
    past.insert(past.end(), {'I', 'D', 'A', 'T'});
    EXPECT_EQ(refusal(past), kTooMuchData);
    Bytes no_checksum = png;
    no_checksum.resize(no_checksum.size() - 4); // the last chunk's CRC cut off
    EXPECT_EQ(refusal(no_checksum), kTooMuchData);
    png.insert(png.end(), iend.begin(), iend.end());
    png.insert(png.end(), {1, 2, 3}); // after IEND, not read
    DecodedImage image;
    EXPECT_TRUE(image_decode_rgba(png.data(), png.size(), image));
}

// stb's writers' output, appended to the Bytes given as context.
void append_to(void *context, void *data, int size)
{
    auto *out = static_cast<Bytes *>(context);
    out->insert(out->end(), static_cast<uint8_t *>(data), static_cast<uint8_t *>(data) + size);
}

// A TGA of 2 x 1 RGB pixels, as the launcher's pictures are written.
Bytes tga_2x1()
{
    Bytes bytes;
    const uint8_t rgb[6] = {1, 2, 3, 4, 5, 6};
    stbi_write_tga_to_func(append_to, &bytes, 2, 1, 3, rgb);
    return bytes;
}

// An 8 x 8 JPEG of one grey, as stb's writer makes it.
Bytes jpeg_8x8()
{
    Bytes bytes;
    const Bytes grey(8 * 8, 0x80);
    stbi_write_jpg_to_func(append_to, &bytes, 8, 8, 1, grey.data(), 90);
    return bytes;
}

// The decoder writes a Huffman table's code lengths and values into arrays
// of 256 before it counts them: a table of more codes is refused before
// the header is read, wherever its definition stands.
TEST(ImageReader, AJpegHuffmanTableOfMoreThan256CodesIsRefused)
{
    const Bytes jpeg = jpeg_8x8();
    DecodedImage image;
    ASSERT_TRUE(image_decode_rgba(jpeg.data(), jpeg.size(), image));
    EXPECT_EQ(image.width, 8);
    size_t dht = 0;
    while (dht + 1 < jpeg.size() && !(jpeg[dht] == 0xFF && jpeg[dht + 1] == 0xC4))
        ++dht;
    ASSERT_LT(dht + 21, jpeg.size()) << "the writer's first table definition";
    const char reason[] = "a JPEG Huffman table holds more than 256 codes, or the tables are too many to check";
    Bytes many = jpeg;
    many[dht + 5 + 15] = 255; // the first table's count of 16-bit codes
    EXPECT_EQ(refusal(many), reason);
    EXPECT_EQ(refusal(many, ImageFormats::AnyKnown), reason);
    // The same table where no segment of the decoder's would find it: the
    // check reads every definition the decoder could meet.
    Bytes appended = jpeg;
    appended.insert(appended.end(), many.begin() + long(dht), many.begin() + long(dht) + 21);
    EXPECT_EQ(refusal(appended), reason);
}

// An uncompressed TGA holds its pixels whole after its header: one that ends
// before them is refused rather than filled from memory never written.
TEST(ImageReader, AnUncompressedTgaCutShortOfItsPixelsIsRefused)
{
    Bytes tga(18, 0);
    tga[2] = 2; // true-colour, uncompressed
    tga[12] = 2; // 2 x 1
    tga[14] = 1;
    tga[16] = 24;
    const Bytes pixels = {1, 2, 3, 4, 5, 6}; // blue, green, red
    Bytes whole = tga;
    whole.insert(whole.end(), pixels.begin(), pixels.end());
    DecodedImage image;
    ASSERT_TRUE(image_decode_rgba(whole.data(), whole.size(), image, nullptr, ImageFormats::AnyKnown));
    EXPECT_EQ(image.rgba, (Bytes{3, 2, 1, 255, 6, 5, 4, 255}));
    whole.pop_back();
    EXPECT_EQ(refusal(whole, ImageFormats::AnyKnown), "the image data is shorter than its header says");
}

// A caller's own limits bound both sides and the area, and the size read
// from the header comes with the same checks as decoding.
TEST(ImageReader, EachCallerTakesImagesUpToItsOwnLimits)
{
    const struct {
        uint32_t width, height;
        ImageLimits limits;
        bool taken;
    } cases[] = {
        {4097, 1, {}, true},             // the default area limit, not its side
        {4097, 4097, {}, false},         // above 4096 x 4096 pixels
        {16385, 1, {}, false},           // above the default side limit
        {8192, 1, {8192, 8192}, true},
        {8193, 1, {8192, 8192}, false},  // one pixel past the caller's side
        {1, 8193, {8192, 8192}, false},
        {64, 64, {63, 8192}, false},     // above the caller's area
        {63, 64, {63, 8192}, false},
        {63, 63, {63, 8192}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " within " << c.limits.area << " area, "
                                        << c.limits.side << " side");
        // Grey, 1 bit: the data stays small whatever the size.
        const Bytes png = png_with_data(c.width, c.height, 1, 0, false, size_t(c.height) * ((c.width + 7) / 8 + 1));
        int width = -1, height = -1;
        std::string why;
        EXPECT_EQ(image_read_header(png.data(), png.size(), width, height, &why, ImageFormats::Common, c.limits),
                  c.taken);
        EXPECT_EQ(width, c.taken ? int(c.width) : 0);
        EXPECT_EQ(height, c.taken ? int(c.height) : 0);
        DecodedImage image;
        EXPECT_EQ(image_decode_rgba(png.data(), png.size(), image, &why, ImageFormats::Common, c.limits), c.taken);
        if (!c.taken)
            EXPECT_EQ(why, "the image is larger than " + std::to_string(c.limits.area) + " x " +
                               std::to_string(c.limits.area) + " pixels");
        else
            EXPECT_EQ(image.rgba.size(), size_t(c.width) * c.height * 4);
    }
    int width = 0, height = 0;
    std::string why;
    const Bytes tga = tga_2x1();
    EXPECT_FALSE(image_read_header(tga.data(), tga.size(), width, height, &why));
    EXPECT_EQ(why, "not a PNG, JPEG, WebP or BMP image");
}

// Run-length data takes a packet byte and a pixel for every 128 pixels at
// least: a TGA shorter than that for its size is refused, not decoded from
// nothing to the size its header claims.
TEST(ImageReader, ARunLengthTgaTooShortForItsPixelsIsRefused)
{
    Bytes tga(18, 0);
    tga[2] = 10; // true-colour, run-length encoded
    tga[13] = 1; // 256 x 1
    tga[14] = 1;
    tga[16] = 24;
    const Bytes runs = {0xFF, 1, 2, 3, 0xFF, 4, 5, 6}; // two runs of 128
    Bytes whole = tga;
    whole.insert(whole.end(), runs.begin(), runs.end());
    DecodedImage image;
    ASSERT_TRUE(image_decode_rgba(whole.data(), whole.size(), image, nullptr, ImageFormats::AnyKnown));
    ASSERT_EQ(image.rgba.size(), 256u * 4);
    EXPECT_EQ(Bytes(image.rgba.end() - 4, image.rgba.end()), (Bytes{6, 5, 4, 255}));
    whole.pop_back();
    EXPECT_EQ(refusal(whole, ImageFormats::AnyKnown), "the image data is shorter than its header says");
    whole[13] = 16; // 4096 x 4096 from the same bytes
    whole[15] = 16;
    whole[14] = 0;
    EXPECT_EQ(refusal(whole, ImageFormats::AnyKnown), "the image data is shorter than its header says");
}

TEST(ImageReader, FilesAreTakenInTheCallersFormatsAndRefusedAboveTheSizeLimitUnread)
{
    ScratchDir dir;
    test_files::write_bytes(dir / "picture.tga", tga_2x1());
    DecodedImage image;
    std::string why;
    EXPECT_FALSE(image_read_file_rgba(dir / "picture.tga", image, &why));
    EXPECT_EQ(why, "not a PNG, JPEG, WebP or BMP image");
    ASSERT_TRUE(image_read_file_rgba(dir / "picture.tga", image, &why, ImageFormats::AnyKnown)) << why;
    EXPECT_EQ(image.rgba, (Bytes{1, 2, 3, 255, 4, 5, 6, 255}));

    // The same picture followed by zeros up to one byte past the limit (a
    // sparse file: nothing of it is read).
    test_files::write_bytes(dir / "long.tga", tga_2x1());
    std::filesystem::resize_file(dir / "long.tga", kImageMaxFileBytes + 1);
    test_files::write_bytes(dir / "empty.tga", {});
    std::filesystem::create_directories(dir / "folder.tga");
    const struct {
        const char *name, *reason;
    } cases[] = {
        {"long.tga", "the file is larger than 64 MiB"},
        {"empty.tga", "the file is empty"},
        {"folder.tga", "not a file"},
        {"missing.tga", "not a file"},
    };
    for (const auto &c : cases) {
        DecodedImage refused;
        EXPECT_FALSE(image_read_file_rgba(dir / c.name, refused, &why, ImageFormats::AnyKnown)) << c.name;
        EXPECT_EQ(why, c.reason) << c.name;
        EXPECT_TRUE(refused.rgba.empty()) << c.name;
    }
}

} // namespace

namespace {

TEST(ImageReader, ReadsStillWebpAndRefusesAnimatedWebp)
{
    Bytes rgba(6 * 4 * 4);
    for (size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = static_cast<uint8_t>(i * 11);
    uint8_t *encoded = nullptr;
    const size_t size = WebPEncodeLosslessRGBA(rgba.data(), 6, 4, 6 * 4, &encoded);
    const Bytes webp(encoded, encoded + size);
    WebPFree(encoded);
    DecodedImage image;
    std::string why;
    ASSERT_TRUE(image_decode_rgba(webp.data(), webp.size(), image, &why)) << why;
    EXPECT_EQ(image.width, 6);
    EXPECT_EQ(image.height, 4);
    EXPECT_EQ(image.rgba, rgba);
    // The extended header with the animation flag, and its animation chunk.
    const Bytes animated = {'R', 'I', 'F', 'F', 30, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'X', 10, 0, 0, 0,
                            0x02, 0, 0, 0, 7, 0, 0, 7, 0, 0, 'A', 'N', 'I', 'M', 6, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_FALSE(image_decode_rgba(animated.data(), animated.size(), image, &why));
    EXPECT_EQ(why, "an animated WebP image is not a still image");
    // Too large for a caller's limits, refused before decoding.
    EXPECT_FALSE(image_decode_rgba(webp.data(), webp.size(), image, &why, ImageFormats::Common, ImageLimits{4, 5}));
    EXPECT_EQ(why, "the image is larger than 4 x 4 pixels");
}

} // namespace
