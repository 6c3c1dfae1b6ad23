// The stored-block PNG writer: the exact bytes of a one-pixel image, the
// split into stored blocks at 65,535 bytes, and images read back through a
// PNG decoder.
#include "png_decode.h"
#include "scratch_files.h"

#include "core/base/png_writer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <vector>

namespace {

namespace fs = std::filesystem;
using test_files::Bytes;

// Writes the image and returns the finished file's bytes. The checks are EXPECT because gtest's
// ASSERT macros cannot be used in a function that returns a value. Closing the stream before
// reading back flushes what stdio still buffers.
Bytes write_png(const fs::path &path, const std::vector<uint8_t> &rgb, unsigned w, unsigned h)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    EXPECT_EQ(png_write_rgb(f, rgb.data(), w, h), 1);
    std::fclose(f);
    return test_files::read_bytes(path);
}

// PNG integers are big-endian. Widening each byte first keeps the shift by 24 out of signed int,
// where a byte of 0x80 or more would not fit.
uint32_t be32(const Bytes &b, size_t at)
{
    return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}

// The stored blocks of the IDAT of a one-row image: (length, final) pairs.
std::vector<std::pair<uint32_t, int>> stored_blocks(const Bytes &png)
{
    std::vector<std::pair<uint32_t, int>> blocks;
    // 33 is the 8-byte signature plus the 25-byte IHDR chunk (length 4, type 4, data 13, CRC 4).
    // The walk relies on the whole zlib stream sitting in one IDAT.
    size_t at = 33 + 8 + 2; // signature and IHDR, IDAT length and type, zlib header
    for (;;) {
        // A stored block starts with one byte for the final flag and type, then LEN and its
        // complement NLEN, both little-endian unlike the PNG fields around them.
        const uint32_t len = png[at + 1] | uint32_t{png[at + 2]} << 8;
        EXPECT_EQ(len ^ 0xFFFFu, png[at + 3] | uint32_t{png[at + 4]} << 8) << "NLEN";
        blocks.emplace_back(len, png[at]);
        if (png[at] == 1)
            return blocks;
        // Steps over the 5 header bytes and the payload; the loop ends only at a block marked
        // final.
        at += 5 + len;
    }
}

TEST(PngWriter, AOnePixelImageIsByteExact)
{
    test_files::ScratchDir dir;
    const Bytes b = write_png(dir / "one.png", {255, 0, 0}, 1, 1);
    // The filtered data is 4 bytes, filter 0 and then FF 00 00, so LEN is 04 00 and NLEN FB FF.
    // IDAT holds 2 + 5 + 4 + 4 = 15 bytes: zlib header, block header, data and Adler-32. The sum
    // 0x03010100 has low half 1 + 255 = 0x100 and high half 1 + 256 + 256 + 256 = 0x301.
    const Bytes golden = {
        0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A,                               // signature
        0x00, 0x00, 0x00, 0x0D, 'I',  'H',  'D',  'R',  0x00, 0x00, 0x00, 0x01,       // IHDR, width
        0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53, 0xDE, // height .. CRC
        0x00, 0x00, 0x00, 0x0F, 'I',  'D',  'A',  'T',                                // IDAT
        0x78, 0x01, 0x01, 0x04, 0x00, 0xFB, 0xFF, 0x00, 0xFF, 0x00, 0x00, 0x03, 0x01, 0x01, 0x00,
        0x8D, 0x1D, 0xE5, 0x82,                                                       // IDAT CRC
        0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82,       // IEND
    };
    EXPECT_EQ(b, golden);
    test_png::Image image;
    ASSERT_TRUE(test_png::decode(dir / "one.png", image));
    EXPECT_EQ(image.at(0, 0), 0xFF0000u);
}

TEST(PngWriter, StoredBlocksSplitAt65535Bytes)
{
    struct Case {
        unsigned w, h;
        std::vector<std::pair<uint32_t, int>> blocks; // for one-row images
        uint32_t idat_length;
    };
    // A row of 21845 pixels is 65535 bytes plus its filter byte, one more than a block holds, so a
    // final block of length 1 follows. The second image filters to 240 * 961 = 230640 bytes in
    // four blocks: 4 * 5 header bytes and 6 for the zlib header and sum give 230666.
    const Case cases[] = {
        {21845, 1, {{65535, 0}, {1, 1}}, 65536 + 10 + 6},
        {320, 240, {}, 230666},
    };
    test_files::ScratchDir dir;
    for (const Case &c : cases) {
        std::vector<uint8_t> rgb(size_t{c.w} * c.h * 3);
        // The i / 5 term keeps the pattern from repeating every 256 bytes, so lost or shifted
        // bytes at a block's edge show up in the comparison.
        for (size_t i = 0; i < rgb.size(); ++i)
            rgb[i] = static_cast<uint8_t>(i * 7 + i / 5);
        const fs::path path = dir / "split.png";
        const Bytes b = write_png(path, rgb, c.w, c.h);
        EXPECT_EQ(be32(b, 33), c.idat_length) << c.w;
        if (!c.blocks.empty()) {
            EXPECT_EQ(stored_blocks(b), c.blocks) << c.w;
        }
        // The file must end with an empty IEND chunk: zero length, type and CRC, 12 bytes in all.
        const Bytes iend(b.end() - 12, b.end());
        EXPECT_EQ(iend, (Bytes{0, 0, 0, 0, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82}));
        test_png::Image image;
        ASSERT_TRUE(test_png::decode(path, image)) << c.w;
        EXPECT_EQ(image.width, static_cast<int>(c.w));
        EXPECT_EQ(image.height, static_cast<int>(c.h));
        EXPECT_EQ(image.rgb, rgb) << c.w;
        fs::remove(path);
    }
}

// Every chunk's CRC and the zlib stream's Adler-32, as zlib works them out
// (the stream inflated by zlib, which checks the sum), over images whose
// filtered data ends inside a group of 16 bytes, at a block's edge and
// past several blocks.
TEST(PngWriter, ChunkCrcsAndTheAdlerSumAreTheStandardOnes)
{
    struct Case {
        unsigned w, h, channels;
    };
    // Filtered sizes are 5, 66, 65536, 65533, 307440 and 131000 bytes. 65533 just fits one block,
    // 65536 spills a single byte into a second, and 307440 needs five.
    const Case cases[] = {{1, 1, 4}, {7, 3, 3}, {21845, 1, 3}, {16383, 1, 4}, {320, 240, 4}, {999, 131, 1}};
    test_files::ScratchDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.w * 1000 + c.h);
        std::vector<uint8_t> pixels(size_t{c.w} * c.h * c.channels);
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<uint8_t>(255 - i * 13 - i / 7);
        const fs::path path = dir / "sums.png";
        FILE *f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(png_write_channels(f, pixels.data(), c.w, c.h, c.channels), 1);
        std::fclose(f);
        const Bytes b = test_files::read_bytes(path);
        Bytes zlib_stream;
        // Starts after the signature. Twelve bytes is the smallest chunk, so a length field is
        // read only when a whole empty chunk could still fit.
        for (size_t at = 8; at + 12 <= b.size();) {
            const uint32_t length = be32(b, at);
            // Must stop the test here, since the CRC and data reads below trust this length.
            ASSERT_LE(at + 12 + length, b.size());
            // A chunk's CRC covers the type and the data but not the length field, hence 4 +
            // length bytes from at + 4.
            EXPECT_EQ(be32(b, at + 8 + length), uint32_t(crc32(0, &b[at + 4], 4 + length))) << "chunk at " << at;
            // assign replaces rather than appends, so a stream divided over several IDAT chunks
            // would fail to inflate below.
            if (std::equal(&b[at + 4], &b[at + 8], "IDAT"))
                zlib_stream.assign(&b[at + 8], &b[at + 8 + length]);
            at += 12 + length;
        }
        const size_t row = size_t{c.w} * c.channels;
        Bytes filtered(size_t{c.h} * (row + 1));
        // uncompress takes the buffer's capacity in size and stores the number of bytes produced
        // there, which is why size is compared again afterwards.
        uLongf size = uLongf(filtered.size());
        ASSERT_EQ(uncompress(filtered.data(), &size, zlib_stream.data(), uLong(zlib_stream.size())), Z_OK);
        ASSERT_EQ(size, filtered.size());
        // Each row is one filter byte followed by its pixels. Filter 0 leaves the bytes unchanged,
        // so they can be compared directly with the source.
        for (unsigned y = 0; y < c.h; ++y) {
            EXPECT_EQ(filtered[y * (row + 1)], 0) << "filter None";
            EXPECT_TRUE(std::equal(&filtered[y * (row + 1) + 1], &filtered[y * (row + 1) + 1] + row, &pixels[y * row]));
        }
        fs::remove(path);
    }
}

TEST(PngWriter, RefusesEmptyImagesAndReportsStreamErrors)
{
    const uint8_t rgb[3] = {};
    FILE *f = std::tmpfile();
    // Zero width, null pixels and a null stream each return 0. The writer leaves the stream open
    // on refusal, and the test closes it.
    EXPECT_EQ(png_write_rgb(f, rgb, 0, 1), 0);
    EXPECT_EQ(png_write_rgb(f, nullptr, 1, 1), 0);
    EXPECT_EQ(png_write_rgb(nullptr, rgb, 1, 1), 0);
    std::fclose(f);
    // The stream is valid but opened for reading, so the arguments pass and the failure can only
    // come from the writes themselves.
    FILE *read_only = std::fopen("/proc/self/cmdline", "rb");
    ASSERT_NE(read_only, nullptr);
    EXPECT_EQ(png_write_rgb(read_only, rgb, 1, 1), 0) << "writes to a read-only stream fail";
    std::fclose(read_only);
}

} // namespace
