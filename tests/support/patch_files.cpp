/*
 * Writes IPS and BPS patches into byte vectors. An IPS patch is made in one pass over its records,
 * while BpsPatch collects header and actions in a body that finish copies and closes with
 * checksums; bps_diff drives that builder from two byte strings. Offsets and lengths are not
 * compared with the source or target, so a test can also describe a patch that does not fit.
 */
#include "patch_files.h"

#include "devices/checksum/psx_checksum.h"

#include <algorithm>

namespace patch_files {

namespace {

void put_be(Bytes &out, uint32_t value, int width)
{
    // Only the low width bytes are written, highest first: 0x012345 at width 3 gives 01 23 45.
    for (int shift = 8 * (width - 1); shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

void put_le32(Bytes &out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

void put_text(Bytes &out, const std::string &text)
{
    out.insert(out.end(), text.begin(), text.end());
}

uint64_t signed_offset(int64_t relative)
{
    // The sign goes into the lowest bit and the distance above it: 3 becomes 6 and -3 becomes 7.
    const uint64_t magnitude = relative < 0 ? static_cast<uint64_t>(-relative) : static_cast<uint64_t>(relative);
    return magnitude << 1 | (relative < 0 ? 1 : 0);
}

} // namespace

IpsRecord ips_data(uint32_t offset, Bytes data)
{
    IpsRecord r;
    r.offset = offset;
    r.data = std::move(data);
    return r;
}

IpsRecord ips_run(uint32_t offset, uint16_t count, uint8_t value)
{
    IpsRecord r;
    r.offset = offset;
    r.run_count = count;
    r.run_value = value;
    return r;
}

Bytes ips_patch(const std::vector<IpsRecord> &records, bool ips32, bool end_marker)
{
    const int width = ips32 ? 4 : 3;
    Bytes out;
    put_text(out, ips32 ? "IPS32" : "PATCH");
    for (const IpsRecord &r : records) {
        put_be(out, r.offset, width);
        // A size of zero marks a run record, so a record without data is followed by its count and
        // value instead.
        put_be(out, static_cast<uint32_t>(r.data.size()), 2);
        if (!r.data.empty()) {
            out.insert(out.end(), r.data.begin(), r.data.end());
        } else {
            put_be(out, r.run_count, 2);
            out.push_back(r.run_value);
        }
    }
    if (end_marker)
        put_text(out, ips32 ? "EEOF" : "EOF");
    return out;
}

void bps_number(Bytes &out, uint64_t value)
{
    // Seven bits go out at a time, lowest first, and the top bit marks the last byte. Taking one
    // off between bytes gives each value a single spelling: 127 is FF and 128 is 00 80.
    for (;;) {
        const uint8_t low = static_cast<uint8_t>(value & 0x7F);
        value >>= 7;
        if (value == 0) {
            out.push_back(static_cast<uint8_t>(0x80 | low));
            return;
        }
        out.push_back(low);
        --value;
    }
}

BpsPatch::BpsPatch(uint64_t source_size, uint64_t target_size, const std::string &metadata)
{
    put_text(body_, "BPS1");
    bps_number(body_, source_size);
    bps_number(body_, target_size);
    bps_number(body_, metadata.size());
    put_text(body_, metadata);
}

void BpsPatch::action(int kind, uint64_t length)
{
    // The kind fills the low two bits under the length less one, so a length must be at least 1.
    // Three bytes of target_read give 2 * 4 + 1 = 9, written as 89.
    bps_number(body_, (length - 1) << 2 | static_cast<uint64_t>(kind));
}

BpsPatch &BpsPatch::source_read(uint64_t length)
{
    action(0, length);
    return *this;
}

BpsPatch &BpsPatch::target_read(const Bytes &bytes)
{
    action(1, bytes.size());
    body_.insert(body_.end(), bytes.begin(), bytes.end());
    return *this;
}

BpsPatch &BpsPatch::source_copy(int64_t relative, uint64_t length)
{
    action(2, length);
    bps_number(body_, signed_offset(relative));
    return *this;
}

BpsPatch &BpsPatch::target_copy(int64_t relative, uint64_t length)
{
    action(3, length);
    bps_number(body_, signed_offset(relative));
    return *this;
}

BpsPatch &BpsPatch::raw(const Bytes &bytes)
{
    body_.insert(body_.end(), bytes.begin(), bytes.end());
    return *this;
}

Bytes BpsPatch::finish(const Bytes &source, const Bytes &target) const
{
    // Working on a copy lets the same patch be finished again with other bytes.
    Bytes out = body_;
    put_le32(out, crc32_compute(source.data(), source.size()));
    put_le32(out, crc32_compute(target.data(), target.size()));
    // Computed before it is appended, so it covers the body and the two checksums above.
    put_le32(out, crc32_compute(out.data(), out.size()));
    return out;
}

Bytes bps_diff(const Bytes &source, const Bytes &target)
{
    BpsPatch patch(source.size(), target.size());
    size_t at = 0;
    while (at < target.size()) {
        size_t end = at;
        // Positions past the source's end count as changed, so a longer target's tail is carried
        // in the patch.
        const auto same = [&](size_t i) { return i < source.size() && source[i] == target[i]; };
        const bool from_source = same(at);
        // The byte at the start always matches its own kind, so each run has at least one byte and
        // the loop moves on. Source 1 2 3 and target 1 9 3 4 give four runs of one byte, read
        // alternately from source and patch.
        while (end < target.size() && same(end) == from_source)
            ++end;
        if (from_source)
            patch.source_read(end - at);
        else
            patch.target_read(Bytes(target.begin() + static_cast<long>(at), target.begin() + static_cast<long>(end)));
        at = end;
    }
    return patch.finish(source, target);
}

} // namespace patch_files
