// Effective-disc lookups, reads and file replacement.
#include "mod_disc_files.h"

#include "mod_disc_extents.h"
#include "mod_disc_patch.h"

#include "devices/disc/cd_sector.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <exception>

namespace VelmorantV4 {

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kUserBytes = PS1::kSectorUserBytes;
constexpr uint32_t kRawBytes = PS1::kSectorRawBytes;
constexpr uint32_t kProgressBytes = 2097152; // the heartbeat of long reads
constexpr uint32_t kRecordPatchBytes = 16;   // extent and size, both byte orders
// The checksum follows the subheader and user data it covers: 8 + 2,048 = 2,056.
constexpr uint32_t kEdcOffset = kExtentSubheaderBytes + kUserBytes;
// A replaced file's subheader: file 0, channel 0, submode data, coding 0.
constexpr uint8_t kFileSubheader[8] = {0, 0, PS1::kCdSubmodeData, 0, 0, 0, PS1::kCdSubmodeData, 0};

// Built byte by byte, so it depends on neither the host's byte order nor the alignment of p, which
// matters for fields inside directory records.
uint32_t le32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void put_le32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

void put_be32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[3 - i] = uint8_t(v >> (8 * i));
}

std::string upper(std::string text)
{
    for (char &c : text)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Splits at both kinds of slash and drops empty parts, so leading, doubled and trailing separators
// do not matter: "\DATA//A.BIN" gives "DATA" and "A.BIN".
std::vector<std::string> path_components(const std::string &path)
{
    std::vector<std::string> parts;
    std::string part;
    for (const char c : path) {
        if (c == '/' || c == '\\') {
            if (!part.empty())
                parts.push_back(std::move(part));
            part.clear();
        } else
            part += c;
    }
    if (!part.empty())
        parts.push_back(std::move(part));
    return parts;
}

struct DirEntry {
    uint32_t sector = 0;
    uint32_t size = 0;
    bool directory = true;
};

// A record's name without its version suffix, upper-cased; the records of
// the directory itself and its parent have none.
std::string record_name(const uint8_t *record)
{
    const uint8_t length = record[32];
    // The one-byte names 0 and 1 are the directory itself and its parent. Their empty result
    // matches no path component, since path_components yields no empty ones.
    if (length == 1 && (record[33] == 0 || record[33] == 1))
        return {};
    std::string name(reinterpret_cast<const char *>(record + 33), length);
    // Cutting at the semicolon lets "A.BIN" match a record named "A.BIN;1".
    const size_t semicolon = name.find(';');
    if (semicolon != std::string::npos)
        name.resize(semicolon);
    return upper(std::move(name));
}

// The last two differ for the caller: after missing it goes on with the directory's next sector,
// while failed ends the search.
enum class Scan { found, missing, failed };

// One directory sector's records: the one named `want`.
Scan scan_sector(const uint8_t *data, const std::string &want, uint32_t &position)
{
    for (uint32_t at = 0; at < kUserBytes;) {
        const uint8_t length = data[at];
        // Records do not cross a sector's end; a zero length byte marks the rest of the sector as
        // unused.
        if (length == 0)
            return Scan::missing;
        // A record has 33 fixed bytes and a name of at least one. The tests rely on their order:
        // the name length at byte 32 is read only once the record is known to lie inside the
        // sector.
        if (length < 34 || at + length > kUserBytes || length < 33u + data[at + 32])
            return Scan::failed;
        if (record_name(data + at) == want) {
            position = at;
            return Scan::found;
        }
        at += length;
    }
    return Scan::missing;
}

// The entry named `want` in directory `dir`; false when it is missing or the
// directory cannot be read.
bool find_in_directory(PS1::ISOReader &reader, const DirEntry &dir, const std::string &want, DirEntry &out,
                       uint64_t &record_offset)
{
    // Rounds up in 64 bits: 2,048 bytes need one sector and 2,049 need two.
    const uint32_t sectors = uint32_t((uint64_t(dir.size) + kUserBytes - 1) / kUserBytes);
    uint8_t data[kUserBytes];
    for (uint32_t i = 0; i < sectors; ++i) {
        // Directories are read with the plan's changes applied, so a record rewritten by an
        // earlier file replacement is found with its new sector and size.
        if (!read_effective_user_sector(reader, dir.sector + i, data))
            return false;
        uint32_t position = 0;
        const Scan scan = scan_sector(data, want, position);
        if (scan == Scan::failed)
            return false;
        if (scan == Scan::missing)
            continue;
        const uint8_t *record = data + position;
        // The offset counts user bytes from the disc's start: position 96 in sector 20 gives 20 *
        // 2048 + 96 = 41056. It must be computed before out is set, because find_effective_file
        // passes one object as both dir and out.
        record_offset = (uint64_t(dir.sector) + i) * kUserBytes + position;
        // Extent and size are read from their little-endian halves at bytes 2 and 10; bit 0x02 of
        // the flags marks a directory.
        out = {le32(record + 2), le32(record + 10), (record[25] & 0x02) != 0};
        return true;
    }
    return false;
}

// Mode-1 or Mode-2 Form 1 user data of a raw sector, with the plan's changes.
bool user_data_of_raw(uint32_t sector, uint8_t *raw, uint8_t *out)
{
    const uint8_t mode = raw[15];
    // A Form 2 sector is refused because it does not hold the 2,048-byte user data block that
    // callers expect.
    if (!(mode == 1 || (mode == 2 && (raw[18] & PS1::kCdSubmodeForm2) == 0)))
        return false;
    // Patched before the copy so that out carries the raw changes; the caller's raw buffer is
    // changed as well. A Mode-1 sector then gets a second pass over its user bytes, a Mode-2
    // sector does not.
    patch_committed_disc_sector(sector, 1, raw, kRawBytes);
    std::memcpy(out, raw + (mode == 1 ? 16 : 24), kUserBytes);
    if (mode == 1)
        patch_committed_disc_sector(sector, 0, out, kUserBytes);
    return true;
}

// One per thread, so threads do not share an open reader and no lock is needed.
thread_local ModDiscReadSessionState t_read_session;

// A file of the mounted disc, looked up on its reader.
struct DiscFile {
    // Opened only when the thread has no read session. As reader may point at this member, a
    // DiscFile must stay where it was filled in.
    PS1::ISOReader own;
    // Either own or the session's reader; in the second case it is valid only while that session
    // keeps the same disc open.
    PS1::ISOReader *reader = nullptr;
    uint32_t first_sector = 0;
    uint32_t size = 0;
};

// The causes are kept apart for the error texts of mod_runtime_read_disc_file_sectors; the C
// functions only test for ok.
enum class Lookup { ok, no_disc, no_reader, not_found, bad_size };

// On ok the size lies between 1 and kMaxDiscFileBytes, which callers rely on for their
// allocations. A directory counts as not_found, and bad_size still leaves the size in file for the
// message.
Lookup look_up_file(const std::string &path, DiscFile &file)
{
    const fs::path disc = mounted_disc_path(state());
    if (disc.empty())
        return Lookup::no_disc;
    file.reader = mod_disc_read_reader(disc, file.own);
    if (!file.reader)
        return Lookup::no_reader;
    bool directory = false;
    if (!find_effective_file(*file.reader, path, file.first_sector, file.size, directory) || directory)
        return Lookup::not_found;
    return file.size == 0 || file.size > kMaxDiscFileBytes ? Lookup::bad_size : Lookup::ok;
}

void heartbeat()
{
    if (void (*hook)(void) = mod_runtime_progress_hook())
        hook();
}

// The replaced file's extent sectors.
std::vector<uint8_t> file_sectors(const uint8_t *data, uint32_t size, uint32_t count)
{
    // Zero-filled, so the unused tail of the last sector and the 276 bytes after the checksum stay
    // zero.
    std::vector<uint8_t> out(uint64_t(count) * kExtentSectorBytes, 0);
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t *s = out.data() + uint64_t(i) * kExtentSectorBytes;
        std::memcpy(s, kFileSubheader, sizeof kFileSubheader);
        const uint64_t from = uint64_t(i) * kUserBytes;
        // The last sector may be short: for 3,000 bytes the second one takes 952.
        std::memcpy(s + kExtentSubheaderBytes, data + from, std::min<uint64_t>(kUserBytes, size - from));
        // Computed after subheader and data are in place, since it covers both, including the zero
        // padding.
        put_le32(s + kEdcOffset, PS1::cd_edc(s, kEdcOffset));
    }
    return out;
}

// The derived-disc patch to rewrite for a record patch at `at`, its list's
// size for a new one; false when another patch overlaps it otherwise.
bool record_patch_slot(const RuntimeMods &m, uint64_t at, size_t &slot)
{
    slot = m.derived_disc_patches.size();
    for (size_t i = 0; i < m.derived_disc_patches.size(); ++i) {
        const RuntimeMods::DerivedDiscPatch &p = m.derived_disc_patches[i];
        // Both ranges exclude their end, so 16-byte patches at 100 and 116 do not overlap.
        const bool overlaps = p.offset < at + kRecordPatchBytes && at < p.offset + p.bytes.size();
        if (!overlaps)
            continue;
        // Only a patch of exactly the same range can be rewritten, which is what a second
        // replacement of one file meets. A partial overlap makes the replacement fail.
        if (p.offset != at || p.bytes.size() != kRecordPatchBytes)
            return false;
        slot = i;
    }
    return true;
}

// Directory records store each number in little-endian and then big-endian order. The 16 bytes
// therefore cover record bytes 2 to 17: sector twice, then size twice.
std::vector<uint8_t> record_patch(uint32_t sector, uint32_t size)
{
    std::vector<uint8_t> bytes(kRecordPatchBytes);
    put_le32(bytes.data(), sector);
    put_be32(bytes.data() + 4, sector);
    put_le32(bytes.data() + 8, size);
    put_be32(bytes.data() + 12, size);
    return bytes;
}

int replace_file(RuntimeMods &m, const char *path, const uint8_t *data, uint32_t size, uint32_t *first_sector)
{
    PS1::ISOReader reader;
    // The replacement is laid over the base image, not over whatever disc the front end has
    // mounted.
    const fs::path &image = mod_disc_base_image(m);
    if (image.empty() || !reader.Open(image))
        return 0;
    uint32_t old_sector = 0, old_size = 0;
    bool directory = false;
    uint64_t record = 0;
    // The record offset stays unset for a path without components, but that path names the root
    // directory and is refused here.
    if (!find_effective_file(reader, path, old_sector, old_size, directory, &record) || directory)
        return 0;
    uint32_t disc_sectors = 0;
    // For the first extent the reader already open gives the disc's end; later ones follow the
    // last extent.
    const uint32_t start = m.disc_extents.empty() ? reader.GetSectorCount() : next_extent_start(m, &disc_sectors);
    if (m.disc_extents.empty())
        disc_sectors = start;
    const uint32_t count = uint32_t((uint64_t(size) + kUserBytes - 1) / kUserBytes);
    size_t slot = 0;
    // The sum is taken in 64 bits so that it cannot wrap past the limit. The patch starts at byte
    // 2 of the record, where its extent field begins.
    if (start == 0 || uint64_t(start) + count > kExtentSectorLimit || !record_patch_slot(m, record + 2, slot))
        return 0;
    // Everything that can fail to allocate comes before the first change.
    std::vector<uint8_t> sectors = file_sectors(data, size, count);
    RuntimeMods::DerivedDiscPatch patch{record + 2, record_patch(start, size)};
    // With the room reserved, the push_backs below do not have to allocate.
    m.extent_payloads.reserve(m.extent_payloads.size() + 1);
    m.disc_extents.reserve(m.disc_extents.size() + 1);
    if (slot == m.derived_disc_patches.size())
        m.derived_disc_patches.reserve(slot + 1);
    m.extent_payloads.push_back(std::move(sectors));
    // The pointer is taken after the move, from the buffer's final owner. Later growth of
    // extent_payloads moves the vectors but leaves their buffers in place, so earlier extents stay
    // valid.
    m.disc_extents.push_back({start, count, m.extent_payloads.back().data()});
    if (slot == m.derived_disc_patches.size())
        m.derived_disc_patches.push_back(std::move(patch));
    else
        m.derived_disc_patches[slot] = std::move(patch);
    // The sector count of the disc without extents, so a later replacement stores the same value
    // again.
    m.extent_start_sector = disc_sectors;
    *first_sector = start;
    return 1;
}

} // namespace

bool read_effective_user_sector(PS1::ISOReader &reader, uint32_t sector, uint8_t *out)
{
    const RuntimeMods &m = state();
    // Extents are looked up first because their sectors lie past the image's end, where the reader
    // has nothing to give.
    if (const RuntimeMods::DiscExtent *e = find_disc_extent(m, sector)) {
        const uint8_t *stored = e->data + uint64_t(sector - e->first_sector) * kExtentSectorBytes;
        std::memcpy(out, stored + kExtentSubheaderBytes, kUserBytes);
        patch_committed_disc_sector(sector, 0, out, kUserBytes);
    } else {
        uint8_t raw[kRawBytes];
        // The raw form is preferred, as it shows the sector's mode and lets raw changes apply.
        // ReadSector is the fallback when no raw sector can be had, not when the raw sector has
        // the wrong form.
        if (reader.ReadRawSector(sector, raw)) {
            if (!user_data_of_raw(sector, raw, out))
                return false;
        } else {
            if (!reader.ReadSector(sector, out))
                return false;
            patch_committed_disc_sector(sector, 0, out, kUserBytes);
        }
    }
    // Tested after the patch calls, so the result is false whenever the overlay is disabled by
    // then, even though out has been written.
    return !m.disc_overlay_disabled;
}

bool find_effective_file(PS1::ISOReader &reader, const std::string &path, uint32_t &first_sector,
                         uint32_t &file_size, bool &is_directory, uint64_t *record_offset)
{
    uint8_t pvd[kUserBytes];
    // ISO 9660 keeps its volume descriptors from sector 16 on; type 1 with "CD001" is the primary
    // one.
    if (!read_effective_user_sector(reader, 16, pvd) || pvd[0] != 1 || std::memcmp(pvd + 1, "CD001", 5) != 0)
        return false;
    // The root directory's record is at byte 156 of the descriptor, so its extent and size are at
    // 156 + 2 and 156 + 10.
    DirEntry entry{le32(pvd + 158), le32(pvd + 166), true};
    uint64_t offset = 0;
    bool have_offset = false;
    for (const std::string &component : path_components(path)) {
        // Each component is searched in the entry found before it, which must be a directory; a
        // path that goes on below a file fails.
        if (!entry.directory || !find_in_directory(reader, entry, upper(component), entry, offset))
            return false;
        have_offset = true;
    }
    first_sector = entry.sector;
    file_size = entry.size;
    is_directory = entry.directory;
    // The root has no record in a directory, so for an empty path the caller's value is left
    // untouched.
    if (record_offset && have_offset)
        *record_offset = offset;
    return true;
}

fs::path mounted_disc_path(const RuntimeMods &m)
{
    const ModMountedDiscPathFn resolver = mod_runtime_mounted_disc_path_fn();
    if (!resolver)
        return mod_disc_base_image(m);
    const char *text = resolver();
    if (!text || !*text)
        return {};
    std::error_code ec;
    // When the front end reports the stock image that was measured, the effective disc stands in
    // for it. Any other disc, or a failed comparison, keeps the reported path.
    if (!m.effective_disc_path.empty() && fs::equivalent(text, m.measured_disc_path, ec) && !ec)
        return m.effective_disc_path;
    return fs::path(text);
}

// Sessions may nest on a thread: the depth is counted, and only the end of the outermost one
// closes the reader.
ModDiscReadSession::ModDiscReadSession()
{
    ++t_read_session.depth;
}

ModDiscReadSession::~ModDiscReadSession()
{
    if (--t_read_session.depth != 0)
        return;
    t_read_session.reader.reset();
    t_read_session.path.clear();
}

PS1::ISOReader *mod_disc_read_reader(const fs::path &path, PS1::ISOReader &reader)
{
    ModDiscReadSessionState &s = t_read_session;
    if (s.depth == 0)
        return reader.Open(path) ? &reader : nullptr;
    // The pointer stays valid until the thread asks for another path or its outermost session
    // ends.
    if (s.reader && s.path == path)
        return s.reader.get();
    // The old reader goes before the new one is opened, so a failed open leaves an empty session
    // instead of a reader under the wrong path.
    s.reader.reset();
    s.path.clear();
    auto opened = std::make_unique<PS1::ISOReader>();
    if (!opened->Open(path))
        return nullptr;
    s.reader = std::move(opened);
    s.path = path;
    return s.reader.get();
}

bool mod_runtime_read_disc_file_sectors(const std::string &path, uint32_t max_size, std::vector<uint8_t> &bytes,
                                        uint32_t &first_sector, uint32_t &file_size, std::string *error)
{
    bytes.clear();
    first_sector = file_size = 0;
    const auto fail = [&](const std::string &reason) {
        if (error)
            *error = path + ": " + reason;
        // Sectors read before the failure are dropped. The sector and size outputs are set after
        // the last read, so they are still 0 here.
        bytes.clear();
        return false;
    };
    try {
        DiscFile file;
        const Lookup found = look_up_file(path, file);
        if (found == Lookup::no_disc)
            return fail("no disc mounted");
        if (found == Lookup::no_reader)
            return fail("cannot open disc");
        if (found == Lookup::not_found)
            return fail("not found on the disc");
        // A max_size of 0 sets no limit beyond the one in look_up_file.
        if (found == Lookup::bad_size || (max_size != 0 && file.size > max_size))
            return fail("unsupported size " + std::to_string(file.size));
        const uint32_t sectors = uint32_t((uint64_t(file.size) + kUserBytes - 1) / kUserBytes);
        // The buffer holds whole sectors, and file_size tells how much of it is the file: 3,000
        // bytes come back as 4,096.
        bytes.assign(uint64_t(sectors) * kUserBytes, 0);
        for (uint32_t i = 0; i < sectors; ++i)
            if (!read_effective_user_sector(*file.reader, file.first_sector + i, bytes.data() + uint64_t(i) * kUserBytes))
                return fail("unreadable sector " + std::to_string(file.first_sector + i));
        first_sector = file.first_sector;
        file_size = file.size;
        return true;
    } catch (const std::exception &e) {
        return fail(e.what());
    }
}

} // namespace VelmorantV4

using namespace VelmorantV4;

extern "C" {

int psx_mod_replace_disc_file(const char *path, const uint8_t *data, uint32_t size, uint32_t *first_sector)
{
    if (first_sector)
        *first_sector = 0;
    RuntimeMods &m = state();
    // Works only while a plugin is being activated, and an empty replacement is refused.
    if (!m.activating || !m.current_plugin || !path || !*path || !first_sector || size == 0 ||
        size > kMaxDiscFileBytes || !data)
        return 0;
    try {
        return replace_file(m, path, data, size, first_sector);
    } catch (...) {
        return 0;
    }
}

int psx_mod_read_disc_file(const char *path, uint8_t *buffer, uint32_t buffer_size, uint32_t *file_size)
{
    if (file_size)
        *file_size = 0;
    if (!path || !*path || !file_size || (!buffer && buffer_size != 0))
        return 0;
    try {
        DiscFile file;
        if (look_up_file(path, file) != Lookup::ok)
            return 0;
        // A null buffer with size 0 asks for the size alone, so a caller can allocate before the
        // real read.
        if (!buffer) {
            *file_size = file.size;
            return 1;
        }
        if (buffer_size < file.size)
            return 0;
        uint8_t sector[kUserBytes];
        for (uint32_t at = 0; at < file.size; at += kUserBytes) {
            // Calls the hook at the start and after every 1,024 sectors. It hits each multiple
            // exactly because kProgressBytes is a multiple of the sector size.
            if (at % kProgressBytes == 0)
                heartbeat();
            const uint32_t n = std::min(kUserBytes, file.size - at);
            // Each read writes 2,048 bytes, so a short last piece goes through the local sector to
            // avoid running past the buffer. Of 5,000 bytes, the third read keeps 904.
            uint8_t *to = n == kUserBytes ? buffer + at : sector;
            // A failure here leaves the sectors read so far in buffer, but *file_size is still 0.
            if (!read_effective_user_sector(*file.reader, file.first_sector + at / kUserBytes, to))
                return 0;
            if (to == sector)
                std::memcpy(buffer + at, sector, n);
        }
        heartbeat();
        *file_size = file.size;
        return 1;
    } catch (...) {
        return 0;
    }
}

int psx_mod_disc_file_extent(const char *path, uint32_t *first_sector, uint32_t *file_size)
{
    if (first_sector)
        *first_sector = 0;
    if (file_size)
        *file_size = 0;
    if (!path || !*path || !first_sector || !file_size)
        return 0;
    try {
        DiscFile file;
        // A replaced file is reported at its new place, in the sectors after the disc's end.
        if (look_up_file(path, file) != Lookup::ok)
            return 0;
        *first_sector = file.first_sector;
        *file_size = file.size;
        return 1;
    } catch (...) {
        return 0;
    }
}

int psx_mod_mounted_disc(void)
{
    const ModMountedDiscIndexFn index = mod_runtime_mounted_disc_index_fn();
    // Without a registered index function the answer is 0.
    return index ? index() : 0;
}
}
