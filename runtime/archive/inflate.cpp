// The raw DEFLATE decoder, over zlib's raw inflate.
#include "inflate.h"

#include <zlib.h>

#include <limits>
#include <new>

namespace psx {

namespace {

// Decodes raw DEFLATE through a 64 KiB buffer, pulling input from a source and pushing output to a
// sink until the stream ends or a step fails. inflate_deflate wraps inflate_raw for data wholly in
// memory, with a source that answers once and a sink that appends to a vector. The caller states
// the exact decoded size, and success means the stream ended after just that many bytes.
constexpr size_t kOutChunk = 64 * 1024;

// zlib counts input in 32-bit pieces.
constexpr size_t kMaxPiece = std::numeric_limits<uInt>::max();

} // namespace

InflateStatus inflate_raw(const InflateSource &source, uint64_t size, const InflateSink &sink)
{
    z_stream z{};
    // Negative window bits tell zlib to expect no header or checksum.
    if (::inflateInit2(&z, -MAX_WBITS) != Z_OK)
        return InflateStatus::cannot_start;
    std::vector<uint8_t> out(kOutChunk);
    const uint8_t *piece = nullptr;
    size_t piece_left = 0;
    uint64_t produced = 0;
    InflateStatus status = InflateStatus::ok;
    for (int rc = Z_OK; rc != Z_STREAM_END;) {
        if (z.avail_in == 0) {
            bool read_failed = false;
            if (piece_left == 0 && !source(piece, piece_left, read_failed)) {
                status = read_failed ? InflateStatus::read_failed : InflateStatus::input_ended;
                break;
            }
            const size_t n = piece_left < kMaxPiece ? piece_left : kMaxPiece;
            // zlib reads the piece in place, so its bytes must stay valid until the source is
            // asked again.
            z.next_in = const_cast<Bytef *>(piece);
            z.avail_in = static_cast<uInt>(n);
            piece += n;
            piece_left -= n;
        }
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        rc = ::inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
            status = InflateStatus::damaged;
            break;
        }
        const size_t n = out.size() - z.avail_out;
        // produced never exceeds size, so the subtraction cannot wrap and the sink gets no byte
        // beyond size. With size 100000, 34464 remain after a full first buffer, and a second one
        // of 34465 ends as too_long.
        if (n > size - produced) {
            status = InflateStatus::too_long;
            break;
        }
        produced += n;
        if (n && !sink(out.data(), n)) {
            status = InflateStatus::sink_failed;
            break;
        }
        if (rc == Z_BUF_ERROR && z.avail_in != 0) {
            status = InflateStatus::damaged; // no progress with input at hand
            break;
        }
    }
    ::inflateEnd(&z);
    if (status == InflateStatus::ok && produced != size)
        return InflateStatus::too_short;
    return status;
}

bool inflate_deflate(const uint8_t *data, size_t size, uint64_t expected_size, std::vector<uint8_t> &out)
{
    out.clear();
    if (expected_size > out.max_size())
        return false;
    try {
        // Reserving up front turns a lack of memory into false. The appends then stay within this
        // capacity, because inflate_raw stops at expected_size.
        out.reserve(static_cast<size_t>(expected_size));
    } catch (const std::bad_alloc &) {
        return false;
    }
    bool given = false;
    const InflateSource source = [&](const uint8_t *&bytes, size_t &count, bool &) {
        if (given || size == 0)
            return false;
        given = true;
        bytes = data;
        count = size;
        return true;
    };
    const InflateSink sink = [&out](const uint8_t *bytes, size_t count) {
        out.insert(out.end(), bytes, bytes + count);
        return true;
    };
    return inflate_raw(source, expected_size, sink) == InflateStatus::ok;
}

} // namespace psx
