// The stored-block PNG writer.
#include "png_writer.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kStoredBlockMax = 65535;
constexpr uint32_t kAdlerModulus = 65521;
constexpr size_t kAdlerRun = 5552;
constexpr size_t kBlockHeader = 5;
constexpr size_t kZlibFraming = 2 + 4; // header and Adler-32

// The CRC-32 table of PNG chunks (the reflected polynomial EDB88320), made
// at compile time, so that writers on several threads share it without a
// first-use race.
struct PngCrc {
    uint32_t tbl[256];
};

constexpr PngCrc build_crc_table()
{
    PngCrc t{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t.tbl[n] = c;
    }
    return t;
}

constexpr PngCrc s_png_crc = build_crc_table();

uint32_t crc_update(uint32_t crc, const uint8_t *bytes, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        crc = s_png_crc.tbl[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

uint32_t adler32(const uint8_t *bytes, size_t n)
{
    uint32_t a = 1, b = 0;
    while (n > 0) {
        const size_t run = n < kAdlerRun ? n : kAdlerRun;
        for (size_t i = 0; i < run; ++i) {
            a += bytes[i];
            b += a;
        }
        a %= kAdlerModulus;
        b %= kAdlerModulus;
        bytes += run;
        n -= run;
    }
    return b << 16 | a;
}

uint8_t *put_be32(uint8_t *out, uint32_t v)
{
    out[0] = static_cast<uint8_t>(v >> 24);
    out[1] = static_cast<uint8_t>(v >> 16);
    out[2] = static_cast<uint8_t>(v >> 8);
    out[3] = static_cast<uint8_t>(v);
    return out + 4;
}

// Every row behind a filter byte 0 (none); null when memory runs out.
uint8_t *filtered_rows(const uint8_t *pixels, size_t row, size_t height, size_t total)
{
    auto *d = static_cast<uint8_t *>(std::malloc(total ? total : 1));
    if (!d)
        return nullptr;
    for (size_t y = 0; y < height; ++y) {
        d[y * (row + 1)] = 0;
        std::memcpy(d + y * (row + 1) + 1, pixels + y * row, row);
    }
    return d;
}

// Header 0x78 0x01, the stored blocks of d, the Adler-32 of d; the length
// written.
size_t zlib_stored(const uint8_t *d, size_t n, uint8_t *z)
{
    uint8_t *out = z;
    *out++ = 0x78;
    *out++ = 0x01;
    size_t at = 0;
    do {
        const size_t len = n - at < kStoredBlockMax ? n - at : kStoredBlockMax;
        *out++ = at + len == n ? 1 : 0;
        out[0] = static_cast<uint8_t>(len);
        out[1] = static_cast<uint8_t>(len >> 8);
        out[2] = static_cast<uint8_t>(~len);
        out[3] = static_cast<uint8_t>(~len >> 8);
        out += 4;
        std::memcpy(out, d + at, len);
        out += len;
        at += len;
    } while (at < n);
    out = put_be32(out, adler32(d, n));
    return static_cast<size_t>(out - z);
}

} // namespace

extern "C" {

void png_chunk(FILE *file, const char *type, const uint8_t *data, size_t length)
{
    uint8_t head[8];
    put_be32(head, static_cast<uint32_t>(length));
    std::memcpy(head + 4, type, 4);
    uint32_t crc = crc_update(0xFFFFFFFFu, head + 4, 4);
    if (length)
        crc = crc_update(crc, data, length);
    uint8_t tail[4];
    put_be32(tail, crc ^ 0xFFFFFFFFu);
    std::fwrite(head, 1, sizeof head, file);
    if (length)
        std::fwrite(data, 1, length, file);
    std::fwrite(tail, 1, sizeof tail, file);
}

int png_write_channels(FILE *file, const uint8_t *pixels, unsigned width, unsigned height, unsigned channels)
{
    // The colour type by channel count: grey, grey and alpha, RGB, RGBA.
    static const uint8_t kColourType[5] = {0, 0, 4, 2, 6};
    if (!file || !pixels || width == 0 || height == 0 || channels < 1 || channels > 4)
        return 0;
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    uint8_t ihdr[13];
    put_be32(put_be32(ihdr, width), height);
    // 8 bits a channel, deflate, no filter choice, no interlace.
    const uint8_t tail[5] = {8, kColourType[channels], 0, 0, 0};
    std::memcpy(ihdr + 8, tail, sizeof tail);
    std::fwrite(kSignature, 1, sizeof kSignature, file);
    png_chunk(file, "IHDR", ihdr, sizeof ihdr);

    const size_t row = size_t{width} * channels;
    const size_t n = size_t{height} * (row + 1);
    uint8_t *d = filtered_rows(pixels, row, height, n);
    if (!d)
        return 0;
    const size_t blocks = n ? (n + kStoredBlockMax - 1) / kStoredBlockMax : 1;
    auto *z = static_cast<uint8_t *>(std::malloc(n + blocks * kBlockHeader + kZlibFraming));
    if (!z) {
        std::free(d);
        return 0;
    }
    const size_t z_len = zlib_stored(d, n, z);
    std::free(d);
    png_chunk(file, "IDAT", z, z_len);
    std::free(z);
    png_chunk(file, "IEND", nullptr, 0);
    return std::ferror(file) ? 0 : 1;
}

int png_write_rgb(FILE *file, const uint8_t *rgb, unsigned width, unsigned height)
{
    return png_write_channels(file, rgb, width, height, 3);
}
}

std::mutex png_writer_mutex;
