// The numeric-PNG pack's tracking state "HDT1": its serial counter and its
// uploads with their fragments, little-endian, so that the tracking lives on
// through a save state and a reload of the pack. A blob is checked whole
// before anything of the pack changes.
#include "hd_texture_pack_internal.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <unordered_set>

namespace hdtex {

namespace {

// Written low byte first, this value puts the bytes 48 44 54 31 at the start of the blob, which
// read as the four letters.
constexpr uint32_t kMagic = 0x31544448u; // "HDT1"
// Compared for equality on load, so any change to the layout below needs a new number.
constexpr uint32_t kVersion = 1;
// Sums of the fields written: a header is 4+4+8+4+4, an upload 8+4+2+2+4, a fragment six 16-bit
// values. Both the size check on save and the bounds checks on load rest on them.
constexpr size_t kHeaderBytes = 24, kUploadBytes = 20, kFragmentBytes = 12;
constexpr uint32_t kMaxUploads = 8192;
// Counted over the uploads together, not for each one.
constexpr uint64_t kMaxFragments = 0x40000;
// The two counts above allow at most 24 + 8192*20 + 262144*12 = 3309592 bytes, so this cap mainly
// turns away oversized input before any of it is read.
constexpr uint64_t kMaxBlobBytes = 8ull << 20;

// Bits above the low 16 are dropped, so callers check the range first; 0x1234 comes out as 34 12.
void append_u16_le(std::vector<uint8_t> &out, uint32_t value)
{
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

void append_u32_le(std::vector<uint8_t> &out, uint32_t value)
{
    append_u16_le(out, value & 0xFFFF);
    append_u16_le(out, value >> 16);
}

void append_u64_le(std::vector<uint8_t> &out, uint64_t value)
{
    append_u32_le(out, uint32_t(value));
    append_u32_le(out, uint32_t(value >> 32));
}

// Reads little-endian fields in order; a read past the end sets failed.
struct Reader {
    const uint8_t *data;
    size_t size;
    // Stays at or below size, which keeps the subtraction in has from wrapping.
    size_t at = 0;

    bool has(size_t n) const { return size - at >= n; }
    // Does no bounds check of its own: has must have covered these bytes first. At most 8 bytes
    // fit the result.
    uint64_t take(size_t n)
    {
        uint64_t value = 0;
        for (size_t i = 0; i < n; ++i)
            value |= uint64_t(data[at + i]) << (8 * i);
        at += n;
        return value;
    }
};

// Mirrors the rules the loader applies to serials, sizes and fragments, so that a state breaking
// them is refused when saved and not first when loaded.
bool upload_savable(const Upload &u, uint64_t next_serial)
{
    if (u.serial == 0 || u.serial >= next_serial || u.w < 1 || u.w > kVramWidth || u.h < 1 || u.h > kVramHeight ||
        u.fragments.empty())
        return false;
    for (const Fragment &f : u.fragments)
        if (!fragment_fits(f, u.w, u.h))
            return false;
    return true;
}

bool save_blob(const HdTexturePack *pack, std::vector<uint8_t> &out)
{
    // A null pack is saved as an empty state: counter 1, no uploads, a blob of just the 24 header
    // bytes.
    const uint64_t next_serial = pack ? pack->next_serial : 1;
    // A named empty vector lets the reference below bind without copying the pack's uploads.
    const std::vector<Upload> none;
    const std::vector<Upload> &uploads = pack ? pack->uploads : none;
    if (next_serial == 0 || uploads.size() > kMaxUploads)
        return false;
    uint64_t fragments = 0;
    for (const Upload &u : uploads) {
        fragments += u.fragments.size();
        if (!upload_savable(u, next_serial) || fragments > kMaxFragments)
            return false;
    }
    const uint64_t size = kHeaderBytes + kUploadBytes * uploads.size() + kFragmentBytes * fragments;
    if (size > kMaxBlobBytes)
        return false;
    out.reserve(size_t(size));
    append_u32_le(out, kMagic);
    append_u32_le(out, kVersion);
    append_u64_le(out, next_serial);
    append_u32_le(out, uint32_t(uploads.size()));
    // Reserved word; the loader refuses anything but zero here.
    append_u32_le(out, 0);
    // The field order here must stay that of parse_upload. The bounds are left out, since the
    // loader works them out from the fragments.
    for (const Upload &u : uploads) {
        append_u64_le(out, u.serial);
        append_u32_le(out, u.hash);
        append_u16_le(out, u.w);
        append_u16_le(out, u.h);
        append_u32_le(out, uint32_t(u.fragments.size()));
        for (const Fragment &f : u.fragments)
            for (const uint32_t field : {f.x, f.y, f.w, f.h, f.src_x, f.src_y})
                append_u16_le(out, field);
    }
    return out.size() == size;
}

// Keeps an upload's fragments disjoint, so that a VRAM word belongs to at most one of them and the
// matcher can stop at the first that holds it. Compares with each earlier fragment, so the cost
// grows with the square of the count.
bool overlaps_earlier(const std::vector<Fragment> &fragments, const Fragment &f)
{
    for (const Fragment &g : fragments)
        if (rects_intersect(fragment_rect(g), fragment_rect(f)))
            return true;
    return false;
}

// One upload record; false when it breaks a rule.
bool parse_upload(Reader &in, uint64_t &fragments_seen, Upload &u)
{
    if (!in.has(kUploadBytes))
        return false;
    u.serial = in.take(8);
    u.hash = uint32_t(in.take(4));
    u.w = uint16_t(in.take(2));
    u.h = uint16_t(in.take(2));
    const uint64_t count = in.take(4);
    // The sum cannot wrap: fragments_seen is within its limit and count came from 32 bits, while
    // the addition is done in 64.
    if (u.serial == 0 || u.w < 1 || u.w > kVramWidth || u.h < 1 || u.h > kVramHeight || count == 0 ||
        fragments_seen + count > kMaxFragments)
        return false;
    fragments_seen += count;
    // Every fragment's bytes must be there before any is kept.
    if (!in.has(size_t(count) * kFragmentBytes))
        return false;
    // By now count is bounded both by the limit and by the bytes present, so a corrupt count
    // cannot ask for a huge allocation.
    u.fragments.reserve(size_t(count));
    for (uint64_t i = 0; i < count; ++i) {
        Fragment f;
        f.x = uint32_t(in.take(2));
        f.y = uint32_t(in.take(2));
        f.w = uint32_t(in.take(2));
        f.h = uint32_t(in.take(2));
        f.src_x = uint32_t(in.take(2));
        f.src_y = uint32_t(in.take(2));
        if (!fragment_fits(f, u.w, u.h) || overlaps_earlier(u.fragments, f))
            return false;
        u.fragments.push_back(f);
    }
    u.bounds = fragments_bounds(u.fragments);
    return true;
}

} // namespace

// The blob's serial counter and uploads, or false when any rule is broken.
bool parse_tracking_state(const uint8_t *data, uint64_t size, uint64_t &next_serial, std::vector<Upload> &uploads)
{
    if (!data || size < kHeaderBytes || size > kMaxBlobBytes)
        return false;
    try {
        Reader in{data, size_t(size)};
        // Declarators are initialised left to right, so the magic is read before the version. The
        // size check above covers the whole header.
        const uint64_t magic = in.take(4), version = in.take(4);
        // Written before the header is checked, so on failure the outputs may hold partial values;
        // callers pass locals.
        next_serial = in.take(8);
        const uint64_t count = in.take(4), reserved = in.take(4);
        if (magic != kMagic || version != kVersion || next_serial == 0 || reserved != 0 || count > kMaxUploads)
            return false;
        uploads.clear();
        uploads.reserve(size_t(count));
        std::unordered_set<uint64_t> serials;
        uint64_t fragments = 0, largest = 0;
        for (uint64_t i = 0; i < count; ++i) {
            Upload u;
            // Serials must be unique, because the matcher finds an upload by its serial alone.
            if (!parse_upload(in, fragments, u) || !serials.insert(u.serial).second)
                return false;
            largest = std::max(largest, u.serial);
            uploads.push_back(std::move(u));
        }
        // Trailing bytes are refused, and the counter must lie above every serial in use so the
        // next one handed out is new. With no uploads, largest stays 0 and any nonzero counter
        // passes.
        return in.at == in.size && largest < next_serial;
    } catch (const std::exception &) {
        return false;
    }
}

} // namespace hdtex

extern "C" {

// On success the caller owns a malloc copy of the blob; on failure the outputs stay null and 0.
int hd_texture_pack_tracking_state_save(const HdTexturePack *pack, uint8_t **out_data, uint64_t *out_size)
{
    if (!out_data || !out_size)
        return 0;
    *out_data = nullptr;
    *out_size = 0;
    try {
        std::vector<uint8_t> blob;
        if (!hdtex::save_blob(pack, blob))
            return 0;
        auto *copy = static_cast<uint8_t *>(std::malloc(blob.size()));
        if (!copy)
            return 0;
        std::memcpy(copy, blob.data(), blob.size());
        *out_data = copy;
        *out_size = blob.size();
        return 1;
    } catch (const std::exception &) {
        return 0;
    }
}

// Runs the same parse as a load and drops the result, so no pack is needed or touched.
int hd_texture_pack_tracking_state_check(const uint8_t *data, uint64_t size)
{
    uint64_t next_serial = 0;
    std::vector<hdtex::Upload> uploads;
    return hdtex::parse_tracking_state(data, size, next_serial, uploads) ? 1 : 0;
}

int hd_texture_pack_tracking_state_load(HdTexturePack *pack, const uint8_t *data, uint64_t size)
{
    uint64_t next_serial = 0;
    std::vector<hdtex::Upload> uploads;
    if (!hdtex::parse_tracking_state(data, size, next_serial, uploads))
        return 0;
    // Without a pack the blob is still checked, and a good one counts as loaded.
    if (!pack)
        return 1;
    // After the swaps the locals hold the old tracking, ready to be swapped back if the index
    // cannot be built.
    std::swap(pack->next_serial, next_serial);
    std::swap(pack->uploads, uploads);
    try {
        // The index is derived from the uploads, so it has to be rebuilt after each swap of them.
        hdtex::upload_index_rebuild(*pack);
        return 1;
    } catch (const std::exception &) {
        // The index could not be built: the tracking as it was, whose index
        // fitted before (or, should that fail too, none).
        std::swap(pack->next_serial, next_serial);
        std::swap(pack->uploads, uploads);
        try {
            hdtex::upload_index_rebuild(*pack);
        } catch (const std::exception &) {
            hd_texture_pack_reset_tracking(pack);
        }
        return 0;
    }
}
}
