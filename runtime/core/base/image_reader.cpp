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

// A run of bytes of a PNG file.
struct PngSpan {
    const uint8_t *data;
    size_t size;
};

// A PNG's chunks as its image data needs them.
struct PngChunks {
    uint64_t expected = 0; // what the image data inflates to by the IHDR chunk before it; 0 for none
    size_t first_idat = 0; // offset of the first IDAT chunk; 0 for none
    bool raw_deflate = false;
    std::vector<PngSpan> idat; // each IDAT chunk's data, in order
};

// Walks a PNG's chunks up to IEND; false when one runs past the file.
bool png_chunks(const uint8_t *b, size_t n, PngChunks &found)
{
    for (size_t at = 8; at + 8 <= n;) {
        const uint32_t length = be32(b + at);
        const uint8_t *type = b + at + 4, *data = b + at + 8;
        if (std::memcmp(type, "IEND", 4) == 0)
            break;
        if (n - at < 12 || length > n - at - 12)
            return false;
        if (std::memcmp(type, "CgBI", 4) == 0) {
            found.raw_deflate = true;
        } else if (std::memcmp(type, "IHDR", 4) == 0 && length >= 13 && found.idat.empty()) {
            found.expected = png_raw_size(data);
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            found.first_idat = found.first_idat ? found.first_idat : at;
            found.idat.push_back({data, length});
        }
        at += 12 + size_t(length);
    }
    return true;
}

// A PNG's image data (one zlib stream over the IDAT chunks' data; raw
// deflate after Apple's CgBI chunk) being inflated.
struct PngInflate {
    z_stream z{};
    const PngChunks *chunks = nullptr;
    size_t next = 0; // the IDAT chunk to feed next
    bool started = false, ended = false, failed = false;
    uint64_t total = 0;

    ~PngInflate()
    {
        if (started)
            inflateEnd(&z);
    }
};

bool png_inflate_start(PngInflate &f, const PngChunks &chunks)
{
    f.chunks = &chunks;
    f.started = inflateInit2(&f.z, chunks.raw_deflate ? -15 : 15) == Z_OK;
    return f.started;
}

// Inflates up to n more bytes into out: the count, fewer once the stream
// ended, its data ran out, or it is in error (failed then).
size_t png_inflate_some(PngInflate &f, uint8_t *out, size_t n)
{
    size_t produced = 0;
    while (produced < n && !f.ended && !f.failed) {
        if (f.z.avail_in == 0 && f.next < f.chunks->idat.size()) {
            const PngSpan &chunk = f.chunks->idat[f.next++];
            f.z.next_in = const_cast<uint8_t *>(chunk.data);
            f.z.avail_in = static_cast<uInt>(chunk.size);
            continue;
        }
        const size_t room = std::min<size_t>(n - produced, size_t(1) << 30);
        f.z.next_out = out + produced;
        f.z.avail_out = static_cast<uInt>(room);
        const int rc = inflate(&f.z, Z_NO_FLUSH); // also with no input: it may hold output back
        const size_t got = room - f.z.avail_out;
        produced += got;
        f.ended = rc == Z_STREAM_END;
        if (rc == Z_BUF_ERROR && got == 0 && f.z.avail_in == 0)
            break; // the data ran out
        f.failed = rc != Z_OK && !f.ended;
    }
    f.total += produced;
    return produced;
}

// Whether a PNG's chunks lie within the file and its image data inflates
// without error to no more than its header says. The decoder sizes its
// buffers from what the file declares before it reads or compares: the
// image data's buffer from each IDAT chunk's length (a 660-byte file asked
// for 2 GiB) and the inflated data's from whatever the stream holds (a few
// hundred kilobytes declaring one pixel took gigabytes).
bool png_data_fits_header(const uint8_t *b, size_t n)
{
    PngChunks chunks;
    if (!png_chunks(b, n, chunks))
        return false;
    if (chunks.idat.empty())
        return true;
    PngInflate f;
    if (!png_inflate_start(f, chunks))
        return false;
    uint8_t sink[16384];
    while (png_inflate_some(f, sink, sizeof sink) == sizeof sink && f.total <= chunks.expected) {
    }
    return !f.failed && f.total <= chunks.expected;
}

uint8_t *put_be32(uint8_t *out, uint32_t v)
{
    out[0] = uint8_t(v >> 24);
    out[1] = uint8_t(v >> 16);
    out[2] = uint8_t(v >> 8);
    out[3] = uint8_t(v);
    return out + 4;
}

// The data bytes of a stored deflate block but the last, and a block's
// header (final flag, length, its complement).
constexpr size_t kStoredBlock = 65535, kStoredHeader = 5;

// One run of the rebuilt file: bytes as they stand, inflated image data,
// or the zlib stream's Adler-32.
struct PngPiece {
    enum Kind : uint8_t { Bytes, Inflated, Adler } kind;
    const uint8_t *bytes; // for Bytes
    size_t size;
};

// A PNG as the decoder reads it through callbacks: the chunks before the
// first IDAT chunk, one IDAT chunk of stored deflate blocks holding exactly
// the bytes the header says, and the file's other chunks, as they stood.
// zlib inflates the image data straight into the decoder's buffer as it
// reads, with the checks of png_data_fits_header: once it has all the
// bytes, the stream must end there without error. Image data that
// does not inflate so ends the file early, and the decoder fails. The
// decoder reads past chunk CRCs without checking them (the file's own go
// unchecked too, and zlib has checked the stream's Adler-32), so the
// rebuilt chunk's is left 0 rather than worked out over its megabytes.
struct PngRebuilt {
    PngChunks chunks;
    PngInflate inflate;
    std::vector<PngPiece> pieces;
    std::vector<uint8_t> fixed; // the IDAT chunk's head, block headers and CRC
    uint8_t adler[4] = {};      // big-endian
    size_t piece = 0, offset = 0;
    bool broken = false;  // the file ended early: the image data did not inflate to its size
    bool refused = false; // ... because png_data_fits_header would refuse it
    bool checked = false; // all of the image data was inflated
};

// Lays out the rebuilt file of a PNG whose chunks were walked.
void png_rebuild_layout(PngRebuilt &r, const uint8_t *b, size_t n)
{
    const PngChunks &c = r.chunks;
    const uint64_t blocks = c.expected ? (c.expected + kStoredBlock - 1) / kStoredBlock : 1;
    r.fixed.assign(size_t(10 + blocks * kStoredHeader + 4), 0);
    uint8_t *head = r.fixed.data();
    put_be32(head, uint32_t(2 + blocks * kStoredHeader + c.expected + 4));
    std::memcpy(head + 4, "IDAT\x78\x01", 6);
    r.pieces.push_back({PngPiece::Bytes, b, c.first_idat});
    r.pieces.push_back({PngPiece::Bytes, head, 10});
    for (uint64_t k = 0; k < blocks; ++k) {
        const size_t len = size_t(std::min<uint64_t>(kStoredBlock, c.expected - k * kStoredBlock));
        uint8_t *header = head + 10 + k * kStoredHeader;
        const uint8_t bytes[kStoredHeader] = {uint8_t(k + 1 == blocks), uint8_t(len), uint8_t(len >> 8),
                                              uint8_t(~len), uint8_t(~len >> 8)};
        std::memcpy(header, bytes, kStoredHeader);
        r.pieces.push_back({PngPiece::Bytes, header, kStoredHeader});
        if (len)
            r.pieces.push_back({PngPiece::Inflated, nullptr, len});
    }
    r.pieces.push_back({PngPiece::Adler, nullptr, 4});
    r.pieces.push_back({PngPiece::Bytes, head + 10 + blocks * kStoredHeader, 4}); // the CRC, 0
    // The chunks after the first IDAT chunk but the IDAT chunks, up to IEND.
    for (size_t at = c.first_idat; at + 12 <= n;) {
        const size_t length = be32(b + at);
        if (length > n - at - 12)
            break;
        const bool end = std::memcmp(b + at + 4, "IEND", 4) == 0;
        if (std::memcmp(b + at + 4, "IDAT", 4) != 0)
            r.pieces.push_back({PngPiece::Bytes, b + at, 12 + length});
        at += 12 + length;
        if (end)
            break;
    }
}

// The rebuilt file's next bytes into out: the count, fewer at its end or
// once it broke.
size_t png_rebuilt_read(PngRebuilt &r, uint8_t *out, size_t n)
{
    size_t done = 0;
    while (done < n && !r.broken && r.piece < r.pieces.size()) {
        const PngPiece &p = r.pieces[r.piece];
        size_t take = std::min(n - done, p.size - r.offset);
        uint8_t *to = out + done;
        switch (p.kind) {
        case PngPiece::Bytes:
            std::memcpy(to, p.bytes + r.offset, take);
            break;
        case PngPiece::Inflated: {
            const size_t got = png_inflate_some(r.inflate, to, take);
            r.broken = got < take;
            r.refused = r.inflate.failed;
            take = got;
            break;
        }
        case PngPiece::Adler:
            if (r.offset == 0) {
                uint8_t extra = 0;
                // More than the header says, or a stream that stops before
                // its end (and, for zlib, the Adler-32 zlib then checks).
                r.refused = png_inflate_some(r.inflate, &extra, 1) != 0 || r.inflate.failed || !r.inflate.ended;
                r.broken = r.refused;
                r.checked = true;
                put_be32(r.adler, uint32_t(r.inflate.z.adler));
            }
            if (!r.broken)
                std::memcpy(to, r.adler + r.offset, take);
            break;
        }
        if (r.broken)
            take = 0;
        done += take;
        r.offset += take;
        if (r.offset == p.size) {
            ++r.piece;
            r.offset = 0;
        }
    }
    return done;
}

int png_rebuilt_read_callback(void *user, char *data, int size)
{
    return int(png_rebuilt_read(*static_cast<PngRebuilt *>(user), reinterpret_cast<uint8_t *>(data),
                                size > 0 ? size_t(size) : 0));
}

void png_rebuilt_skip_callback(void *user, int n)
{
    auto &r = *static_cast<PngRebuilt *>(user);
    uint8_t sink[4096];
    r.broken |= n < 0; // the decoder never steps back
    while (n > 0 && !r.broken) {
        const size_t got = png_rebuilt_read(r, sink, std::min<size_t>(size_t(n), sizeof sink));
        if (got == 0)
            break;
        n -= int(got);
    }
}

int png_rebuilt_eof_callback(void *user)
{
    const auto &r = *static_cast<const PngRebuilt *>(user);
    return r.broken || r.piece == r.pieces.size();
}

// What decoding a PNG found.
enum class PngDecode { Decoded, DataRefused, Undecoded };

// Decodes a PNG to RGBA with its image data checked as
// png_data_fits_header checks it and inflated once, by zlib, straight
// into the decoder's buffer through the rebuilt file, so that the decoder
// copies it rather than inflating it a second time, more slowly. A PNG of
// raw deflate or without image data is checked first and decoded as it is.
PngDecode png_decode(const uint8_t *b, size_t n, std::unique_ptr<stbi_uc, void (*)(void *)> &pixels, int &width,
                     int &height)
{
    int channels = 0;
    auto rebuilt = std::make_unique<PngRebuilt>();
    if (!png_chunks(b, n, rebuilt->chunks))
        return PngDecode::DataRefused;
    const PngChunks &c = rebuilt->chunks;
    if (c.raw_deflate || c.idat.empty() || c.expected == 0 || c.expected > (1u << 30)) {
        if (!png_data_fits_header(b, n))
            return PngDecode::DataRefused;
        pixels.reset(stbi_load_from_memory(b, static_cast<int>(n), &width, &height, &channels, 4));
        return pixels ? PngDecode::Decoded : PngDecode::Undecoded;
    }
    if (!png_inflate_start(rebuilt->inflate, c))
        return PngDecode::DataRefused;
    png_rebuild_layout(*rebuilt, b, n);
    const stbi_io_callbacks callbacks{png_rebuilt_read_callback, png_rebuilt_skip_callback, png_rebuilt_eof_callback};
    pixels.reset(stbi_load_from_callbacks(&callbacks, rebuilt.get(), &width, &height, &channels, 4));
    if (pixels)
        return PngDecode::Decoded;
    // The decoder may have stopped before it read all of the image data.
    const PngRebuilt &r = *rebuilt;
    const bool refused = r.refused || (!r.broken && !r.checked && !png_data_fits_header(b, n));
    return refused ? PngDecode::DataRefused : PngDecode::Undecoded;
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
    std::unique_ptr<stbi_uc, void (*)(void *)> pixels(nullptr, stbi_image_free);
    if (is_png(bytes, length)) {
        const PngDecode decoded = png_decode(bytes, length, pixels, width, height);
        if (decoded == PngDecode::DataRefused)
            return refuse(why, kPngDataRefusal);
    } else {
        pixels.reset(stbi_load_from_memory(bytes, static_cast<int>(length), &width, &height, &channels, 4));
    }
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
