// Image files from outside, through stb_image with the size checked first.
#include "image_reader.h"

#include <stb_image.h>
#include <webp/decode.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

// The decoder takes the length as an int.
static_assert(kImageMaxFileBytes <= uint64_t(INT_MAX));

namespace {

constexpr const char *kPngDataRefusal =
    "the image data is larger than its header or its file says, or does not decode";
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

bool is_png(const uint8_t *b, size_t n)
{
    return n >= 8 && std::memcmp(b, kPngSignature, 8) == 0;
}

bool is_webp(const uint8_t *b, size_t n)
{
    return n >= 12 && std::memcmp(b, "RIFF", 4) == 0 && std::memcmp(b + 8, "WEBP", 4) == 0;
}

// The common formats, by their first bytes.
bool known_format(const uint8_t *b, size_t n)
{
    const bool png = is_png(b, n);
    const bool jpeg = n >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF;
    const bool bmp = n >= 2 && b[0] == 'B' && b[1] == 'M';
    return png || jpeg || bmp || is_webp(b, n);
}

uint32_t be32(const uint8_t *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The bytes a PNG's image data inflates to when it holds what its header
// says: each row of each pass a filter byte and its pixels. 0 for a header
// that does not read.
uint64_t png_raw_size(const uint8_t *ihdr)
{
    const uint64_t width = be32(ihdr), height = be32(ihdr + 4);
    const unsigned depth = ihdr[8], colour = ihdr[9];
    static const uint8_t kChannels[7] = {1, 0, 3, 1, 2, 0, 4}; // by colour type
    if (colour > 6 || kChannels[colour] == 0 || depth == 0 || depth > 16)
        return 0;
    const uint64_t bits = uint64_t(kChannels[colour]) * depth;
    const auto pass = [&](uint64_t w, uint64_t h) { return w && h ? h * ((w * bits + 7) / 8 + 1) : 0; };
    if (ihdr[12] == 0)
        return pass(width, height);
    // Adam7: the first column and row, and the steps, of the seven passes.
    static const uint8_t kPass[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                        {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    uint64_t total = 0;
    for (const auto &p : kPass)
        total += pass(width > p[0] ? (width - p[0] + p[2] - 1) / p[2] : 0,
                      height > p[1] ? (height - p[1] + p[3] - 1) / p[3] : 0);
    return total;
}

// The data bytes of a stored deflate block but the last, and a block's
// header (final flag, length, its complement).
constexpr size_t kStoredBlock = 65535, kStoredHeader = 5;

// A PNG rebuilt with its image data in stored deflate blocks: the chunks
// before the first IDAT chunk as they were, then one IDAT chunk whose
// blocks the inflater fills in place (each block's header left free), then
// the file's other chunks. idat is the offset of that chunk.
struct PngStored {
    std::unique_ptr<uint8_t[]> bytes;
    size_t size = 0, capacity = 0, idat = 0;

    // Where inflated byte `at` goes: past the chunk's length, type and
    // zlib header, and the headers of its block and the blocks before.
    uint8_t *data_at(uint64_t at) const
    {
        return bytes.get() + idat + 10 + (at / kStoredBlock) * (kStoredBlock + kStoredHeader) + kStoredHeader +
               at % kStoredBlock;
    }
};

// A PNG's image data being inflated: only counted, into a small buffer, or
// kept, into the stored blocks of *stored (room for one byte past the
// limit, so that more shows).
struct PngCount {
    z_stream z{};
    bool started = false;
    bool ended = false;
    uint64_t total = 0;
    PngStored *stored = nullptr;
};

// Inflates one IDAT chunk's share of the stream; false on a stream error or
// once more than limit bytes came out.
bool png_count_chunk(PngCount &c, const uint8_t *data, uint32_t length, bool raw_deflate, uint64_t limit)
{
    if (!c.started && inflateInit2(&c.z, raw_deflate ? -15 : 15) != Z_OK)
        return false;
    c.started = true;
    c.z.next_in = const_cast<uint8_t *>(data);
    c.z.avail_in = length;
    uint8_t sink[16384];
    while (!c.ended && c.z.avail_in > 0) {
        uint8_t *out = c.stored ? c.stored->data_at(c.total) : sink;
        const size_t room = c.stored ? size_t(std::min<uint64_t>(kStoredBlock - c.total % kStoredBlock,
                                                                 limit + 1 - c.total))
                                     : sizeof sink;
        c.z.next_out = out;
        c.z.avail_out = static_cast<uInt>(room);
        const int rc = inflate(&c.z, Z_NO_FLUSH);
        c.total += room - c.z.avail_out;
        c.ended = rc == Z_STREAM_END;
        if ((rc != Z_OK && !c.ended) || c.total > limit)
            return false;
    }
    return true;
}

// Where a PNG's image data starts and how it is coded.
struct PngData {
    size_t first_idat = 0; // offset of the first IDAT chunk; 0 for none
    bool raw_deflate = false;
};

// Makes room in stored for the PNG up to its first IDAT chunk at idat, an
// IDAT chunk of blocks holding up to expected + 1 bytes, and the chunks
// after it (at most the rest of the file), and copies the chunks before.
void png_stored_start(PngStored &stored, const uint8_t *b, size_t n, size_t idat, uint64_t expected)
{
    const uint64_t blocks = (expected + 1) / kStoredBlock + 1;
    stored.capacity = size_t(idat + 10 + blocks * kStoredHeader + expected + 1 + 8 + (n - idat));
    stored.bytes.reset(new uint8_t[stored.capacity]); // within the caller's limits, checked before
    stored.idat = idat;
    std::memcpy(stored.bytes.get(), b, idat);
}

// Whether a PNG's chunks lie within the file and its image data (the IDAT
// chunks, one zlib stream; raw deflate after Apple's CgBI chunk) inflates
// without error to no more than its header says; the inflated data into
// the stored blocks of *stored when given (not for raw deflate). The
// decoder sizes its buffers from what the file declares before it reads or
// compares: the image data's buffer from each IDAT chunk's length (a
// 660-byte file asked for 2 GiB) and the inflated data's from whatever the
// stream holds (a few hundred kilobytes declaring one pixel took
// gigabytes).
bool png_inflate_data(const uint8_t *b, size_t n, PngData &found, PngCount &count, PngStored *stored)
{
    uint64_t expected = 0;
    bool ok = true;
    for (size_t at = 8; ok && at + 8 <= n;) {
        const uint32_t length = be32(b + at);
        const uint8_t *type = b + at + 4, *data = b + at + 8;
        if (std::memcmp(type, "IEND", 4) == 0)
            break;
        if (n - at < 12 || length > n - at - 12) {
            ok = false;
            break;
        }
        const size_t chunk = at;
        at += 12 + size_t(length);
        if (std::memcmp(type, "CgBI", 4) == 0) {
            found.raw_deflate = true;
        } else if (std::memcmp(type, "IHDR", 4) == 0 && length >= 13) {
            expected = png_raw_size(data);
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            if (!count.started && stored && !found.raw_deflate) {
                png_stored_start(*stored, b, n, chunk, expected);
                count.stored = stored;
            }
            found.first_idat = found.first_idat ? found.first_idat : chunk;
            ok = png_count_chunk(count, data, length, found.raw_deflate, expected);
        }
    }
    if (count.started)
        inflateEnd(&count.z);
    return ok;
}

bool png_data_fits_header(const uint8_t *b, size_t n)
{
    PngData found;
    PngCount count;
    return png_inflate_data(b, n, found, count, nullptr);
}

uint8_t *put_be32(uint8_t *out, uint32_t v)
{
    out[0] = uint8_t(v >> 24);
    out[1] = uint8_t(v >> 16);
    out[2] = uint8_t(v >> 8);
    out[3] = uint8_t(v);
    return out + 4;
}

// Closes the IDAT chunk of total inflated bytes whose Adler-32 zlib worked
// out as it inflated them: the block headers, the zlib trailer, the chunk's
// length and CRC. stored.size is then the end of the chunk.
void png_stored_close(PngStored &stored, uint64_t total, uint32_t adler)
{
    uint8_t *const chunk = stored.bytes.get() + stored.idat;
    const uint64_t blocks = total ? (total + kStoredBlock - 1) / kStoredBlock : 1;
    for (uint64_t k = 0; k < blocks; ++k) {
        const size_t len = size_t(std::min<uint64_t>(kStoredBlock, total - k * kStoredBlock));
        uint8_t *header = chunk + 10 + k * (kStoredBlock + kStoredHeader);
        header[0] = uint8_t(k + 1 == blocks);
        header[1] = uint8_t(len);
        header[2] = uint8_t(len >> 8);
        header[3] = uint8_t(~len);
        header[4] = uint8_t(~len >> 8);
    }
    const size_t zlib_size = size_t(2 + blocks * kStoredHeader + total + 4);
    put_be32(chunk, uint32_t(zlib_size));
    std::memcpy(chunk + 4, "IDAT\x78\x01", 6);
    uint8_t *end = put_be32(chunk + 8 + zlib_size - 4, adler);
    end = put_be32(end, uint32_t(crc32(0, chunk + 4, uInt(4 + zlib_size))));
    stored.size = size_t(end - stored.bytes.get());
}

// The PNG with its image data checked as png_data_fits_header checks it,
// inflated once by zlib straight into stored deflate blocks, so that the
// decoder copies it rather than inflating it a second time, more slowly.
// Its other chunks stay as they were. False when the check fails; stored
// left without bytes for a PNG kept as it is (raw deflate, no image data).
bool png_restored(const uint8_t *b, size_t n, PngStored &stored)
{
    PngData found;
    PngCount count;
    if (!png_inflate_data(b, n, found, count, &stored)) {
        stored = {};
        return false;
    }
    if (found.raw_deflate)
        stored = {}; // a CgBI chunk after the image data began
    if (!stored.bytes)
        return true;
    png_stored_close(stored, count.total, uint32_t(count.z.adler));
    for (size_t at = found.first_idat; at + 12 <= n;) {
        const size_t length = be32(b + at);
        if (length > n - at - 12)
            break;
        const bool end = std::memcmp(b + at + 4, "IEND", 4) == 0;
        if (std::memcmp(b + at + 4, "IDAT", 4) != 0) {
            std::memcpy(stored.bytes.get() + stored.size, b + at, 12 + length); // within the room left for them
            stored.size += 12 + length;
        }
        at += 12 + length;
        if (end)
            break;
    }
    return true;
}

// The byte the decoder reads at a position: 0 past the end, as it does.
uint8_t byte_at(const uint8_t *b, size_t n, size_t at)
{
    return at < n ? b[at] : 0;
}

// Whether every Huffman table a JPEG defines holds at most 256 codes. The
// decoder writes a table's code lengths and then its values into arrays of
// 256 before it looks at their number (16 counts of up to 255 each), so a
// table of more ran past them over the decoder's own state. As the decoder
// meets a table definition (FF C4) after any segment or scan, every FF C4
// is read as one, its tables followed as the decoder follows them. A file
// whose FF C4 pairs lead to more tables than kJpegTableChecks is refused
// too, so that the check stays short whatever the file (a real JPEG holds
// a few dozen at most).
constexpr unsigned kJpegTableChecks = 1u << 20;

bool jpeg_tables_fit(const uint8_t *b, size_t n)
{
    unsigned checks = 0;
    for (size_t at = 0; at + 1 < n; ++at) {
        if (b[at] != 0xFF || b[at + 1] != 0xC4)
            continue;
        long left = long(byte_at(b, n, at + 2)) << 8 | byte_at(b, n, at + 3);
        left -= 2;
        for (size_t p = at + 4; left > 0;) {
            const uint8_t q = byte_at(b, n, p);
            if (++checks > kJpegTableChecks)
                return false;
            if (q >> 4 > 1 || (q & 15) > 3)
                break; // the decoder refuses the table
            unsigned codes = 0;
            for (size_t i = 1; i <= 16; ++i)
                codes += byte_at(b, n, p + i);
            if (codes > 256)
                return false;
            p += 17 + codes;
            left -= 17 + long(codes);
        }
    }
    return true;
}

// A TGA (colour-mapped, true-colour or grey, uncompressed or run-length
// encoded) whose file ends before its pixels can: the decoder would fill
// the rest from memory it never wrote, or from nothing, pixel by pixel up
// to the size the header claims. Run-length data takes at least a packet
// byte and one pixel for every 128 pixels. The header's size must be the
// one the decoder reported, which tells a TGA from another format's first
// bytes.
bool tga_pixels_cut(const uint8_t *b, size_t n, int width, int height)
{
    const bool rle = n >= 18 && b[2] >= 9 && b[2] <= 11;
    if (n < 18 || !(rle || (b[2] >= 1 && b[2] <= 3)) || (b[12] | b[13] << 8) != width ||
        (b[14] | b[15] << 8) != height)
        return false;
    const uint64_t palette = b[1] ? uint64_t(b[5] | b[6] << 8) * ((b[7] + 7u) / 8u) : 0;
    const uint64_t count = uint64_t(width) * uint64_t(height), bytes = (b[16] + 7u) / 8u;
    const uint64_t pixels = rle ? (count + 127) / 128 * (1 + bytes) : count * bytes;
    return n < 18u + b[0] + palette + pixels;
}

// Whether a width x height image is within a caller's limits.
bool within(int width, int height, const ImageLimits &limits)
{
    return uint32_t(width) <= limits.side && uint32_t(height) <= limits.side &&
           uint64_t(width) * uint64_t(height) <= uint64_t(limits.area) * limits.area;
}

bool refuse(std::string *why, const char *text)
{
    if (why)
        *why = text;
    return false;
}

} // namespace

ImageHeader image_peek_header(const uint8_t *bytes, size_t length, int &width, int &height, ImageFormats formats)
{
    width = height = 0;
    if (!bytes || length == 0)
        return ImageHeader::Empty;
    if (length > kImageMaxFileBytes)
        return ImageHeader::TooLarge;
    if (formats == ImageFormats::Common && !known_format(bytes, length))
        return ImageHeader::Format;
    int w = 0, h = 0;
    if (is_webp(bytes, length)) {
        WebPBitstreamFeatures features{};
        if (WebPGetFeatures(bytes, length, &features) != VP8_STATUS_OK)
            return ImageHeader::Malformed;
        if (features.has_animation)
            return ImageHeader::Animated;
        w = features.width;
        h = features.height;
    } else {
        // Before the header is read: reading it reads the tables too.
        if (bytes[0] == 0xFF && !jpeg_tables_fit(bytes, length))
            return ImageHeader::JpegTables;
        int channels = 0;
        if (!stbi_info_from_memory(bytes, static_cast<int>(length), &w, &h, &channels))
            return ImageHeader::Malformed;
    }
    if (w <= 0 || h <= 0)
        return ImageHeader::Malformed;
    width = w;
    height = h;
    return ImageHeader::Read;
}

namespace {

// image_read_header, the check of a PNG's image data left to the caller
// when check_png_data is false.
bool read_header(const uint8_t *bytes, size_t length, int &width, int &height, std::string *why,
                 ImageFormats formats, const ImageLimits &limits, bool check_png_data)
{
    int w = 0, h = 0;
    const bool common = formats == ImageFormats::Common;
    switch (image_peek_header(bytes, length, w, h, formats)) {
    case ImageHeader::Read:
        break;
    case ImageHeader::Empty:
        return refuse(why, "the file is empty");
    case ImageHeader::TooLarge:
        return refuse(why, "the file is larger than 64 MiB");
    case ImageHeader::Format:
        return refuse(why, "not a PNG, JPEG, WebP or BMP image");
    case ImageHeader::JpegTables:
        return refuse(why, "a JPEG Huffman table holds more than 256 codes, or the tables are too many to check");
    case ImageHeader::Animated:
        return refuse(why, "an animated WebP image is not a still image");
    case ImageHeader::Malformed:
        return refuse(why, common ? "the image header does not read" : "not an image of a known format");
    }
    width = height = 0;
    if (!within(w, h, limits)) {
        if (why)
            *why = "the image is larger than " + std::to_string(limits.area) + " x " + std::to_string(limits.area) +
                   " pixels";
        return false;
    }
    if (!common && !known_format(bytes, length) && tga_pixels_cut(bytes, length, w, h))
        return refuse(why, "the image data is shorter than its header says");
    if (check_png_data && is_png(bytes, length) && !png_data_fits_header(bytes, length))
        return refuse(why, kPngDataRefusal);
    width = w;
    height = h;
    return true;
}

} // namespace

bool image_read_header(const uint8_t *bytes, size_t length, int &width, int &height, std::string *why,
                       ImageFormats formats, const ImageLimits &limits)
{
    return read_header(bytes, length, width, height, why, formats, limits, true);
}

bool image_decode_rgba(const uint8_t *bytes, size_t length, DecodedImage &image, std::string *why,
                       ImageFormats formats, const ImageLimits &limits)
{
    int width = 0, height = 0, channels = 0;
    if (!read_header(bytes, length, width, height, why, formats, limits, false))
        return false;
    if (is_webp(bytes, length)) {
        // Straight into the image's own buffer, zero-filled first.
        image.rgba.assign(size_t(width) * size_t(height) * 4, 0);
        const int stride = width * 4;
        if (!WebPDecodeRGBAInto(bytes, length, image.rgba.data(), image.rgba.size(), stride)) {
            image.rgba.clear();
            image.rgba.shrink_to_fit();
            return refuse(why, "the image data does not decode");
        }
        image.width = width;
        image.height = height;
        return true;
    }
    PngStored restored;
    if (is_png(bytes, length)) {
        if (!png_restored(bytes, length, restored))
            return refuse(why, kPngDataRefusal);
        if (restored.bytes && restored.size <= size_t(INT_MAX)) {
            bytes = restored.bytes.get();
            length = restored.size;
        }
    }
    const int n = static_cast<int>(length);
    std::unique_ptr<stbi_uc, void (*)(void *)> pixels(stbi_load_from_memory(bytes, n, &width, &height, &channels, 4),
                                                      stbi_image_free);
    restored = {}; // its memory free for the image's
    // The decoder reads the header again: the size it went by is checked too.
    if (!pixels || width <= 0 || height <= 0 || !within(width, height, limits))
        return refuse(why, "the image data does not decode");
    image.width = width;
    image.height = height;
    image.rgba.assign(pixels.get(), pixels.get() + size_t(width) * size_t(height) * 4);
    return true;
}

bool image_file_bytes(const std::filesystem::path &file, std::vector<uint8_t> &bytes, std::string *why)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec))
        return refuse(why, "not a file");
    const uintmax_t size = std::filesystem::file_size(file, ec);
    if (ec)
        return refuse(why, "the file cannot be read");
    if (size == 0)
        return refuse(why, "the file is empty");
    if (size > kImageMaxFileBytes)
        return refuse(why, "the file is larger than 64 MiB");
    bytes.assign(size, 0);
    std::ifstream in(file, std::ios::binary);
    if (!in || !in.read(reinterpret_cast<char *>(bytes.data()), std::streamsize(size)))
        return refuse(why, "the file cannot be read");
    return true;
}

bool image_read_file_rgba(const std::filesystem::path &file, DecodedImage &image, std::string *why,
                          ImageFormats formats, const ImageLimits &limits)
{
    std::vector<uint8_t> bytes;
    return image_file_bytes(file, bytes, why) &&
           image_decode_rgba(bytes.data(), bytes.size(), image, why, formats, limits);
}
