// Raw DEFLATE decoding (no zlib or gzip wrapper) of data whose decoded size
// is known beforehand: the one inflater of ZIP entries, streamed for the
// toolchain packs and into memory for mod package archives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace psx {

// Hands the next piece of input: false when none is left or it cannot be read.
using InflateSource = std::function<bool(const uint8_t *&bytes, size_t &count, bool &read_failed)>;
// Takes the decoded bytes piece by piece; false stops the decoding.
using InflateSink = std::function<bool(const uint8_t *bytes, size_t count)>;

enum class InflateStatus {
    ok,
    cannot_start,
    read_failed,
    input_ended, // the input ran out before the final block ended
    damaged,
    too_long,  // more than the expected size
    too_short, // the final block ended before the expected size
    sink_failed,
};

// Decodes until the final block ends; ok only when exactly `size` bytes
// came out. The sink never receives more than `size` bytes in all.
InflateStatus inflate_raw(const InflateSource &source, uint64_t size, const InflateSink &sink);

// Decodes the whole buffer into out, exactly expected_size bytes (reserved
// up front, never grown past); false for anything malformed, input that
// ends before the final block, or another decoded size. Input after the
// final block is ignored. On failure out holds nothing meaningful.
bool inflate_deflate(const uint8_t *data, size_t size, uint64_t expected_size, std::vector<uint8_t> &out);

} // namespace psx
