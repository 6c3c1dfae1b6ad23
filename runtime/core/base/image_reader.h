// The program's one reader of image files from outside (the window icon,
// the launcher's pictures, and texture packs as they come), decoded to
// 8-bit RGBA. A file larger than the limit is refused before it is read, and
// an image's size is read from its header first: one larger than the limit
// is refused before any pixel buffer is allocated, so that a file of a few
// bytes cannot ask for gigabytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// The largest image accepted unless the caller says otherwise: 4096 x 4096
// pixels, and no side above 16384.
constexpr uint32_t kImageMaxPixels = 4096u * 4096u;
constexpr uint32_t kImageMaxSide = 16384u;
// The largest file accepted, before it is read.
constexpr uint64_t kImageMaxFileBytes = 64ull << 20;

// An image decoded to 8-bit RGBA rows, top row first.
struct DecodedImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};

// The formats a caller takes. Common: PNG, JPEG, still WebP and BMP, known by their
// first bytes. AnyKnown: every format the decoder knows (TGA, GIF, PSD, PNM,
// HDR and PIC besides), for the launcher's pictures, which are TGA files
// (a format without a signature).
enum class ImageFormats { Common, AnyKnown };

// The largest image one caller takes: at most area x area pixels, and no
// side above side.
struct ImageLimits {
    uint32_t area = 4096u;
    uint32_t side = kImageMaxSide;
};
static_assert(uint64_t(ImageLimits{}.area) * ImageLimits{}.area == kImageMaxPixels);

// What reading only an image's header found.
enum class ImageHeader {
    Read,       // the size was read
    Empty,      // no bytes
    TooLarge,   // more than kImageMaxFileBytes
    Format,     // not one of the formats taken
    JpegTables, // a JPEG whose Huffman tables the decoder would overrun
    Animated,   // an animated WebP
    Malformed,  // the header does not read, or gives no pixels
};
// Reads only an image's size from its header, with no limit on the size:
// for callers that check a size against their own limits. No pixel data is
// looked at; image_read_header makes the checks of the data.
ImageHeader image_peek_header(const uint8_t *bytes, size_t length, int &width, int &height,
                              ImageFormats formats = ImageFormats::Common);
// Reads a whole image file's header from memory, with every check
// image_decode_rgba makes before it takes pixel memory: the format, the size
// limits, and image data no larger than the header says. True with the
// image's size; false, with *why when given, as image_decode_rgba refuses
// (the size then 0 x 0).
bool image_read_header(const uint8_t *bytes, size_t length, int &width, int &height, std::string *why = nullptr,
                       ImageFormats formats = ImageFormats::Common, const ImageLimits &limits = {});
// Decodes a whole image file held in memory. False, with *why saying so
// when given, for another format, a header that does not read, an image
// above the limits, or pixel data that does not decode.
bool image_decode_rgba(const uint8_t *bytes, size_t length, DecodedImage &image, std::string *why = nullptr,
                       ImageFormats formats = ImageFormats::Common, const ImageLimits &limits = {});
// Reads a whole file of 1 byte to kImageMaxFileBytes into bytes; a missing
// file, a folder, an empty file or a larger one is refused before anything
// of it is read (false, with *why when given).
bool image_file_bytes(const std::filesystem::path &file, std::vector<uint8_t> &bytes, std::string *why = nullptr);
// Reads a whole image file and decodes it as image_decode_rgba does; a
// missing file, a folder, or a file above kImageMaxFileBytes is refused
// before anything of it is read.
bool image_read_file_rgba(const std::filesystem::path &file, DecodedImage &image, std::string *why = nullptr,
                          ImageFormats formats = ImageFormats::Common, const ImageLimits &limits = {});
