// The stored-block PNG writer.
#include "png_writer.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kStoredBlockMax = 65535;
constexpr size_t kBlockHeader = 5;
constexpr size_t kZlibFraming = 2 + 4; // header and Adler-32

constexpr uint32_t kAdlerModulus = 65521;
// Bytes summed between reductions, in groups of 16: the wider sums below
// stay far inside 32 bits.
constexpr size_t kAdlerGroups = 1024;

// The Adler-32 of RFC 1950 carried over n more bytes. Sixteen lanes
// gather the bytes (s) and the running sums of them (t), so that the
// compiler can add sixteen at a time: over K groups, byte j of group k
// adds 16 (K - k) - j times to b, that is 16 t[j] - j s[j] summed over
// the lanes.
uint32_t adler32_update(uint32_t adler, const uint8_t *bytes, size_t n)
{
    uint64_t a = adler & 0xFFFF, b = adler >> 16;
    while (n >= 16) {
        const size_t groups = n / 16 < kAdlerGroups ? n / 16 : kAdlerGroups;
        uint32_t s[16] = {}, t[16] = {};
        for (size_t k = 0; k < groups; ++k, bytes += 16)
            for (size_t j = 0; j < 16; ++j) {
                s[j] += bytes[j];
                t[j] += s[j];
            }
        uint64_t sum = 0, weighted = 0;
        for (size_t j = 0; j < 16; ++j) {
            sum += s[j];
            weighted += 16 * uint64_t(t[j]) - j * uint64_t(s[j]);
        }
        b = (b + groups * 16 * a + weighted) % kAdlerModulus;
        a = (a + sum) % kAdlerModulus;
        n -= groups * 16;
    }
    for (size_t i = 0; i < n; ++i) {
        a += bytes[i];
        b += a;
    }
    return uint32_t((b % kAdlerModulus) << 16 | (a % kAdlerModulus));
}

uint8_t *put_be32(uint8_t *out, uint32_t v)
{
    out[0] = static_cast<uint8_t>(v >> 24);
    out[1] = static_cast<uint8_t>(v >> 16);
    out[2] = static_cast<uint8_t>(v >> 8);
    out[3] = static_cast<uint8_t>(v);
    return out + 4;
}

// The zlib stream of the filtered rows (every row behind a filter byte 0,
// none) in stored blocks, written straight into z: header 0x78 0x01, each
// block's header and its share of the rows, the Adler-32 of the n filtered
// bytes. The length written.
size_t zlib_stored_rows(const uint8_t *pixels, size_t row, size_t n, uint8_t *z)
{
    uint8_t *out = z;
    *out++ = 0x78;
    *out++ = 0x01;
    uint32_t adler = 1;
    size_t done = 0, y = 0, in_row = 0; // filtered bytes written; the row and the bytes of it (its filter byte first)
    do {
        const size_t len = n - done < kStoredBlockMax ? n - done : kStoredBlockMax;
        *out++ = done + len == n ? 1 : 0;
        out[0] = static_cast<uint8_t>(len);
        out[1] = static_cast<uint8_t>(len >> 8);
        out[2] = static_cast<uint8_t>(~len);
        out[3] = static_cast<uint8_t>(~len >> 8);
        out += 4;
        const uint8_t *block = out;
        for (size_t left = len; left > 0;) {
            if (in_row == 0) {
                *out++ = 0;
                --left;
                in_row = 1;
                continue;
            }
            const size_t take = left < row + 1 - in_row ? left : row + 1 - in_row;
            std::memcpy(out, pixels + y * row + (in_row - 1), take);
            out += take;
            left -= take;
            in_row += take;
            if (in_row == row + 1) {
                in_row = 0;
                ++y;
            }
        }
        adler = adler32_update(adler, block, len);
        done += len;
    } while (done < n);
    out = put_be32(out, adler);
    return static_cast<size_t>(out - z);
}

} // namespace

extern "C" {

void png_chunk(FILE *file, const char *type, const uint8_t *data, size_t length)
{
    uint8_t head[8];
    put_be32(head, static_cast<uint32_t>(length));
    std::memcpy(head + 4, type, 4);
    // zlib's CRC-32 is the one PNG names (ISO 3309, reflected EDB88320,
    // preset and inverted), worked out many bytes a step.
    uLong crc = crc32_z(0, head + 4, 4);
    if (length)
        crc = crc32_z(crc, data, length);
    uint8_t tail[4];
    put_be32(tail, uint32_t(crc));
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
    const size_t blocks = n ? (n + kStoredBlockMax - 1) / kStoredBlockMax : 1;
    auto *z = static_cast<uint8_t *>(std::malloc(n + blocks * kBlockHeader + kZlibFraming));
    if (!z)
        return 0;
    const size_t z_len = zlib_stored_rows(pixels, row, n, z);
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
