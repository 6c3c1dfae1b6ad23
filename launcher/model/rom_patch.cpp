// The IPS, IPS32 and BPS appliers.
#include "rom_patch.h"

#include "launcher_model.h"

#include <cstdlib>
#include <cstring>

namespace {

// Turns a source image and a patch, both held in memory, into a newly allocated output. The
// leading bytes choose the path. The IPS path copies the source into a growing buffer and lets
// records overwrite it in patch order. The BPS path checks the patch and source checksums,
// allocates the target at its declared size, fills it front to back from a list of actions and
// checks the result. Each path owns its buffer until the last check has passed and only then hands
// it to the caller, so a failure frees it and leaves the outputs alone.
constexpr size_t kIpsHeader = 5;
// Stands in for an empty source, so that malloc is not asked for zero bytes and the doubling in
// ips_reach has something to double.
constexpr size_t kIpsFirstCapacity = 4096;
constexpr size_t kBpsMinimum = 19; // "BPS1", three one-byte numbers, three CRC-32s
// The trailer holds the CRC-32 of the source, then of the target, then of the patch itself without
// its last four bytes.
constexpr size_t kBpsChecksums = 12;
constexpr int kBpsNumberBytes = 10;

// Built byte by byte, so the checksum may sit at any alignment and the host's byte order does not
// matter.
uint32_t read_le32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// IPS numbers have the high byte first: 01 02 03 reads as 0x010203. A width above 4 would lose the
// high bytes.
uint32_t read_be(const uint8_t *p, size_t width)
{
    uint32_t value = 0;
    for (size_t i = 0; i < width; ++i)
        value = value << 8 | p[i];
    return value;
}

bool inputs_usable(const uint8_t *source, size_t source_size, const uint8_t *patch, uint8_t **out_data,
                   size_t *out_size)
{
    // A null source is accepted only with a size of zero, which lets a patch build an image from
    // nothing.
    return patch && out_data && out_size && (source || source_size == 0);
}

// ---- IPS ----

struct IpsFormat {
    // Also the length of end_marker, since the marker stands where a record's offset would be.
    size_t width; // offset bytes
    const char *end_marker;
};

// The output as it grows: capacity doubles until it covers what a record
// needs, never beyond the target limit.
struct IpsOutput {
    uint8_t *data = nullptr;
    size_t length = 0;
    size_t capacity = 0;
};

bool ips_format(const uint8_t *patch, size_t patch_size, IpsFormat &format)
{
    switch (ips_detect_format(patch, patch_size)) {
    case ROM_PATCH_IPS:
        format = {3, "EOF"};
        return true;
    case ROM_PATCH_IPS32:
        format = {4, "EEOF"};
        return true;
    default:
        return false;
    }
}

bool ips_start(IpsOutput &out, const uint8_t *source, size_t source_size)
{
    if (source_size > ROM_PATCH_TARGET_LIMIT)
        return false;
    out.capacity = source_size ? source_size : kIpsFirstCapacity;
    out.data = static_cast<uint8_t *>(std::malloc(out.capacity));
    if (!out.data)
        return false;
    if (source_size)
        std::memcpy(out.data, source, source_size);
    out.length = source_size;
    return true;
}

// Makes the output reach end, zero-filling from its length.
bool ips_reach(IpsOutput &out, uint64_t end)
{
    // end is 64 bits wide, so a 32-bit offset plus a 16-bit size arrives here without wrapping.
    if (end > ROM_PATCH_TARGET_LIMIT)
        return false;
    if (end > out.capacity) {
        size_t capacity = out.capacity ? out.capacity : kIpsFirstCapacity;
        // A 3 MiB buffer asked for 7 MiB goes to 6 and then 12. Above half the limit it jumps to
        // the limit itself, which is enough to end the loop because end was checked against it.
        while (capacity < end)
            capacity = capacity > ROM_PATCH_TARGET_LIMIT / 2 ? ROM_PATCH_TARGET_LIMIT : capacity * 2;
        uint8_t *grown = static_cast<uint8_t *>(std::realloc(out.data, capacity));
        // A failed realloc leaves the old block in out.data, and ips_apply frees it.
        if (!grown)
            return false;
        out.data = grown;
        out.capacity = capacity;
    }
    // A record that ends inside the output changes no length; the output never shrinks.
    if (end > out.length) {
        std::memset(out.data + out.length, 0, static_cast<size_t>(end) - out.length);
        out.length = static_cast<size_t>(end);
    }
    return true;
}

// Applies the records from the header on; true at the end marker or when
// too few bytes for an offset remain.
bool ips_records(IpsOutput &out, const IpsFormat &format, const uint8_t *patch, size_t patch_size)
{
    size_t at = kIpsHeader;
    // at never passes patch_size, because every step checks the remaining bytes before advancing;
    // otherwise this subtraction would wrap.
    while (patch_size - at >= format.width) {
        // Tested before the bytes are read as an offset, so a record whose offset spells the
        // marker ends the patch.
        if (std::memcmp(patch + at, format.end_marker, format.width) == 0)
            return true;
        if (patch_size - at < format.width + 2)
            return false;
        const uint32_t offset = read_be(patch + at, format.width);
        const uint32_t size = read_be(patch + at + format.width, 2);
        at += format.width + 2;
        if (size > 0) {
            if (patch_size - at < size || !ips_reach(out, uint64_t{offset} + size))
                return false;
            // The address is taken after ips_reach, which may have moved the buffer.
            std::memcpy(out.data + offset, patch + at, size);
            at += size;
        } else {
            // A size of zero marks a run: a two-byte count and the one byte to repeat. A count of
            // zero writes nothing but still extends the output to the offset.
            if (patch_size - at < 3)
                return false;
            const uint32_t count = read_be(patch + at, 2);
            if (!ips_reach(out, uint64_t{offset} + count))
                return false;
            std::memset(out.data + offset, patch[at + 2], count);
            at += 3;
        }
    }
    return true;
}

// ---- BPS ----

enum { kSourceRead = 0, kTargetRead = 1, kSourceCopy = 2, kTargetCopy = 3 };

// The state the actions share. written is the output position and also where a source read takes
// its bytes; the two copy offsets carry over from one action to the next.
struct BpsRun {
    const uint8_t *source;
    size_t source_size;
    const uint8_t *patch;
    size_t read;  // position in the patch
    size_t limit; // where the checksums begin
    uint8_t *target;
    uint64_t target_size;
    uint64_t written = 0;
    uint64_t source_offset = 0;
    uint64_t target_offset = 0;
};

// Moves a copy offset by a signed relative number (low bit the sign).
bool bps_move(BpsRun &run, uint64_t &offset)
{
    uint64_t relative;
    if (!bps_read_number(run.patch, &run.read, run.limit, &relative))
        return false;
    // 4 moves the offset forward by 2 and 5 moves it back by 2.
    const uint64_t magnitude = relative >> 1;
    if (relative & 1) {
        if (magnitude > offset)
            return false;
        offset -= magnitude;
    } else {
        if (magnitude > UINT64_MAX - offset)
            return false;
        offset += magnitude;
    }
    return true;
}

bool bps_action(BpsRun &run)
{
    uint64_t action;
    if (!bps_read_number(run.patch, &run.read, run.limit, &action))
        return false;
    // The low two bits are the kind and the rest is the length less one: 13 is a target read of 4
    // bytes. No action is empty, so the loop in bps_apply always advances.
    const uint64_t length = (action >> 2) + 1;
    // Bounds length by the target limit as well, so the additions and casts below cannot overflow.
    if (length > run.target_size - run.written)
        return false;
    uint8_t *to = run.target + run.written;
    switch (action & 3) {
    case kSourceRead:
        if (run.written + length > run.source_size)
            return false;
        std::memcpy(to, run.source + run.written, static_cast<size_t>(length));
        break;
    case kTargetRead:
        if (length > run.limit - run.read)
            return false;
        std::memcpy(to, run.patch + run.read, static_cast<size_t>(length));
        run.read += static_cast<size_t>(length);
        break;
    case kSourceCopy:
        if (!bps_move(run, run.source_offset) || run.source_offset > run.source_size ||
            length > run.source_size - run.source_offset)
            return false;
        for (uint64_t i = 0; i < length; ++i)
            to[i] = run.source[run.source_offset++];
        break;
    default: // target copy: earlier output, overlapping copies repeating it
        if (!bps_move(run, run.target_offset))
            return false;
        // Goes byte by byte because the copy may read what it has just written: starting one byte
        // behind the output with length 5 repeats that byte five times, which a block copy would
        // not do.
        for (uint64_t i = 0; i < length; ++i) {
            // Only bytes already produced may be read; the rest of the target is still
            // uninitialised.
            if (run.target_offset >= run.written + i)
                return false;
            to[i] = run.target[run.target_offset++];
        }
        break;
    }
    run.written += length;
    return true;
}

// The header's three sizes; the metadata skipped.
bool bps_header(BpsRun &run, size_t source_size)
{
    uint64_t declared_source, metadata;
    if (!bps_read_number(run.patch, &run.read, run.limit, &declared_source) ||
        !bps_read_number(run.patch, &run.read, run.limit, &run.target_size) ||
        !bps_read_number(run.patch, &run.read, run.limit, &metadata))
        return false;
    if (declared_source != source_size || metadata > run.limit - run.read)
        return false;
    run.read += static_cast<size_t>(metadata);
    return run.target_size <= ROM_PATCH_TARGET_LIMIT;
}

} // namespace

int ips_detect_format(const uint8_t *data, size_t size)
{
    if (!data || size < 4)
        return ROM_PATCH_UNKNOWN;
    if (size >= 5 && std::memcmp(data, "PATCH", 5) == 0)
        return ROM_PATCH_IPS;
    if (size >= 5 && std::memcmp(data, "IPS32", 5) == 0)
        return ROM_PATCH_IPS32;
    return std::memcmp(data, "BPS1", 4) == 0 ? ROM_PATCH_BPS : ROM_PATCH_UNKNOWN;
}

bool ips_apply(const uint8_t *source, size_t source_size, const uint8_t *patch, size_t patch_size,
               uint8_t **out_data, size_t *out_size)
{
    IpsFormat format;
    // The order matters: format has no value until ips_format succeeds, and the size test then
    // uses its width.
    if (!inputs_usable(source, source_size, patch, out_data, out_size) || !ips_format(patch, patch_size, format) ||
        patch_size < kIpsHeader + format.width)
        return false;
    IpsOutput out;
    if (!ips_start(out, source, source_size))
        return false;
    if (!ips_records(out, format, patch, patch_size)) {
        std::free(out.data);
        return false;
    }
    *out_data = out.data;
    *out_size = out.length;
    return true;
}

bool bps_read_number(const uint8_t *data, size_t *position, size_t limit, uint64_t *value)
{
    if (!data || !position || !value)
        return false;
    // Wider than the result, so a nine-byte number that exceeds 64 bits is seen below instead of
    // wrapping.
    unsigned __int128 number = 0, shift = 1;
    size_t at = *position;
    for (int count = 1; count <= kBpsNumberBytes; ++count) {
        if (at >= limit)
            return false;
        const uint8_t byte = data[at++];
        // Any nonzero digit in the tenth byte would exceed 64 bits, so only the bare end flag can
        // stand there.
        if (count == kBpsNumberBytes && byte != 0x80)
            return false;
        number += (byte & 0x7F) * shift;
        if (byte & 0x80) {
            if (number > UINT64_MAX)
                return false;
            *value = static_cast<uint64_t>(number);
            *position = at;
            return true;
        }
        shift <<= 7;
        // Each further byte adds its own base, which gives every value a single spelling: 0xFF is
        // 127, and 0x00 0x80 is 128 rather than a second zero.
        number += shift;
    }
    return false;
}

bool bps_apply(const uint8_t *source, size_t source_size, const uint8_t *patch, size_t patch_size,
               uint8_t **out_data, size_t *out_size)
{
    if (!inputs_usable(source, source_size, patch, out_data, out_size) || patch_size < kBpsMinimum ||
        ips_detect_format(patch, patch_size) != ROM_PATCH_BPS)
        return false;
    const size_t limit = patch_size - kBpsChecksums;
    if (read_le32(patch + patch_size - 4) != kestalui_crc32_compute(patch, patch_size - 4) ||
        read_le32(patch + limit) != kestalui_crc32_compute(source, source_size))
        return false;
    BpsRun run{source, source_size, patch, 4, limit, nullptr, 0};
    if (!bps_header(run, source_size))
        return false;
    // An empty target still gets one byte, so a null pointer can only mean that the allocation
    // failed.
    run.target = static_cast<uint8_t *>(std::malloc(run.target_size ? static_cast<size_t>(run.target_size) : 1));
    if (!run.target)
        return false;
    while (run.written < run.target_size)
        if (!bps_action(run)) {
            std::free(run.target);
            return false;
        }
    const size_t target_size = static_cast<size_t>(run.target_size);
    // The actions must end exactly where the checksums begin; bytes left over after the target is
    // full fail the patch.
    if (run.read != limit || read_le32(patch + limit + 4) != kestalui_crc32_compute(run.target, target_size)) {
        std::free(run.target);
        return false;
    }
    *out_data = run.target;
    *out_size = target_size;
    return true;
}

bool rom_patch_apply(const uint8_t *source, size_t source_size, const uint8_t *patch, size_t patch_size,
                     uint8_t **out_data, size_t *out_size)
{
    if (ips_detect_format(patch, patch_size) == ROM_PATCH_BPS)
        return bps_apply(source, source_size, patch, patch_size, out_data, out_size);
    return ips_apply(source, source_size, patch, patch_size, out_data, out_size);
}
