// Donor media (see mod_media.h). Every refusal is thrown as a runtime error
// and caught once in load_mod_media, so that the file system's and the disc
// reader's messages reach the caller the same way as the loader's own.
#include "mod_media.h"

#include "mod_package.h"

#include "core/base/text_compare.h"
#include "devices/checksum/psx_checksum.h"
#include "devices/disc/cd_sector.h"
#include "devices/disc/iso_reader.h"
#include "platform/zeroed_pages.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace VelmorantV4 {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr uint32_t kUser = PS1::kSectorUserBytes;
constexpr uint32_t kRaw = PS1::kSectorRawBytes;
constexpr uint32_t kDescriptorSector = 16;
constexpr uint32_t kLeastDataSectors = 17;     // the system area and the descriptor
constexpr uint32_t kMode2UserOffset = 8;      // after the subheader
constexpr uint64_t kMode2TreeLimit = 16777216; // largest directory or file read
// Directory records: 33 fixed bytes, then the name (its length in byte
// 32); a whole record is at least 34 bytes, as its length is even.
constexpr uint32_t kRecordLeast = 34;
constexpr uint32_t kRecordFixed = 33;
constexpr size_t kRecordNameLength = 32;
constexpr uint64_t kReadPiece = 1 << 20; // of a donor file, read and hashed in turn

std::string digest_hex(PsxSha256Ctx &digest)
{
    uint8_t bytes[32];
    char hex[65];
    psx_sha256_final(&digest, bytes);
    psx_sha256_hex(bytes, hex);
    return std::string(hex, 64);
}

[[noreturn]] void refuse(const char *message)
{
    throw std::runtime_error(message);
}

uint32_t be32(const uint8_t *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// A both-endian 32-bit field: the little-endian copy, then the big-endian.
bool both_endian_agree(const uint8_t *field)
{
    return PS1::ISOReader::Read733(field) == be32(field + 4);
}

// A primary volume descriptor of 2,048-byte logical blocks (bytes 128 to
// 131 hold 2,048 in both byte orders).
bool volume_descriptor_valid(const uint8_t *pvd)
{
    static constexpr uint8_t kBlock2048[4] = {0x00, 0x08, 0x08, 0x00};
    return PS1::ISOReader::IsPrimaryVolumeDescriptor(pvd) && std::memcmp(pvd + 128, kBlock2048, 4) == 0;
}

// The volume space size's two copies agree and cover the data track.
bool volume_covers(const uint8_t *pvd, uint32_t sectors)
{
    return both_endian_agree(pvd + 80) && PS1::ISOReader::Read733(pvd + 80) >= sectors;
}

// Up to track 2's pregap when there is a second track, else the whole image.
uint32_t data_track_sectors(const PS1::ISOReader &reader)
{
    return reader.TrackCount() >= 2 ? reader.TrackPregapLBA(2) : reader.GetSectorCount();
}

bool data_track_first(const PS1::ISOReader &reader)
{
    return reader.TrackCount() >= 1 && !reader.TrackIsAudio(1) && reader.TrackStartLBA(1) == 0;
}

// 2,048 user bytes of a donor disc sector: from the raw sector by its mode
// when the image has raw sectors, else as the image stores them.
void read_disc_sector(PS1::ISOReader &reader, uint32_t sector, uint8_t *out)
{
    uint8_t raw[kRaw];
    if (reader.ReadRawSector(sector, raw)) {
        if (raw[15] != 1 && raw[15] != 2)
            refuse("donor volume contains a non-data sector");
        std::memcpy(out, raw + (raw[15] == 1 ? 16 : 24), kUser);
        return;
    }
    if (!reader.ReadSector(sector, out))
        refuse("cannot read donor volume sector");
}

// A zeroed buffer of size bytes, in large pages where the system has them:
// a donor fills up to a gigabyte once.
Bytes donor_buffer(uint64_t size)
{
    Bytes bytes;
    bytes.reserve(static_cast<size_t>(size));
    psx::large_pages_advise(bytes.data(), bytes.capacity());
    bytes.resize(static_cast<size_t>(size));
    return bytes;
}

enum class RomOrder { big_endian, byte_swapped, little_endian, unknown };

// Told by the first word, which reads 80 37 12 40 in big-endian order.
RomOrder rom_order(const uint8_t *first)
{
    switch (be32(first)) {
    case 0x80371240:
        return RomOrder::big_endian;
    case 0x37804012:
        return RomOrder::byte_swapped;
    case 0x40123780:
        return RomOrder::little_endian;
    default:
        return RomOrder::unknown;
    }
}

// A whole number of words into big-endian order.
void to_big_endian(uint8_t *bytes, size_t n, RomOrder order)
{
    if (order == RomOrder::byte_swapped)
        for (size_t i = 0; i < n; i += 2)
            std::swap(bytes[i], bytes[i + 1]);
    else if (order == RomOrder::little_endian)
        for (size_t i = 0; i < n; i += 4)
            std::reverse(bytes + i, bytes + i + 4);
}

// A file descriptor, closed when it goes out of scope.
struct OpenFile {
    int fd;
    explicit OpenFile(int opened) : fd(opened) {}
    OpenFile(const OpenFile &) = delete;
    OpenFile &operator=(const OpenFile &) = delete;
    ~OpenFile()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// n bytes into out; false at an error or the end of the file first.
bool read_exactly(int fd, uint8_t *out, size_t n)
{
    while (n > 0) {
        const ssize_t got = ::read(fd, out, n);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        out += got;
        n -= size_t(got);
    }
    return true;
}

// The whole open file, whose size its status gave as size, read and hashed
// a piece at a time while the piece is in the cache; a cartridge image is
// put into big-endian order first.
Bytes read_whole_file(int fd, uint64_t size, bool n64, PsxSha256Ctx &digest)
{
    Bytes bytes = donor_buffer(size);
    RomOrder order = RomOrder::big_endian;
    for (uint64_t at = 0; at < size;) {
        const uint64_t n = std::min<uint64_t>(kReadPiece, size - at);
        uint8_t *piece = bytes.data() + at;
        if (!read_exactly(fd, piece, size_t(n)))
            refuse("cannot read complete donor file");
        if (n64 && at == 0)
            order = rom_order(piece);
        to_big_endian(piece, size_t(n), order);
        psx_sha256_update(&digest, piece, n);
        at += n;
    }
    if (order == RomOrder::unknown)
        refuse("unrecognized N64 ROM byte order");
    return bytes;
}

void check_file_size(uint64_t actual, int64_t size, bool n64)
{
    if (actual != uint64_t(size))
        refuse("donor file size does not match");
    if (n64 && (size < 64 || size > kModN64RomLimit || size % 4 != 0))
        refuse("invalid N64 ROM size");
}

// The file is opened once and examined through the open descriptor (never
// waiting on a device or a pipe, which are refused unread). A file that
// cannot be opened or is not a regular file is examined by its path, so
// that the file system's reason reaches the caller.
Bytes load_file(const fs::path &path, int64_t size, bool n64, PsxSha256Ctx &digest)
{
    const OpenFile file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)};
    struct stat status = {};
    if (file.fd < 0 || ::fstat(file.fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        check_file_size(fs::file_size(path), size, n64);
        refuse("cannot read complete donor file");
    }
    check_file_size(uint64_t(status.st_size), size, n64);
    return read_whole_file(file.fd, uint64_t(size), n64, digest);
}

Bytes load_disc(const fs::path &path, int64_t size, PsxSha256Ctx &digest)
{
    PS1::ISOReader reader;
    if (!reader.Open(path))
        refuse("cannot open donor disc");
    uint8_t pvd[kUser];
    read_disc_sector(reader, kDescriptorSector, pvd);
    if (!volume_descriptor_valid(pvd))
        refuse("donor disc is not a 2048-byte ISO9660 volume");
    const uint32_t sectors = data_track_sectors(reader);
    if (!data_track_first(reader) || !volume_covers(pvd, sectors) || sectors < kLeastDataSectors ||
        uint64_t(size) != uint64_t(sectors) * kUser)
        refuse("donor data-track size does not match");
    Bytes bytes = donor_buffer(size);
    for (uint32_t s = 0; s < sectors; ++s) {
        uint8_t *user = bytes.data() + uint64_t(s) * kUser;
        read_disc_sector(reader, s, user);
        psx_sha256_update(&digest, user, kUser);
    }
    return bytes;
}

Bytes load_mode2(const fs::path &path, int64_t size, PsxSha256Ctx &digest)
{
    PS1::ISOReader reader;
    if (!reader.Open(path))
        refuse("cannot open Mode-2 donor disc");
    const uint32_t sectors = data_track_sectors(reader);
    if (!data_track_first(reader) || sectors < kLeastDataSectors ||
        uint64_t(size) != uint64_t(sectors) * kModMode2SectorBytes)
        refuse("Mode-2 donor data-track size does not match");
    Bytes bytes = donor_buffer(size);
    uint8_t raw[kRaw];
    for (uint32_t s = 0; s < sectors; ++s) {
        if (!reader.ReadRawSector(s, raw) || raw[15] != 2 || std::memcmp(raw + 16, raw + 20, 4) != 0)
            refuse("donor requires raw Mode-2 sectors (BIN/CUE or raw ISO); cooked ISO loses XA media");
        std::memcpy(bytes.data() + uint64_t(s) * kModMode2SectorBytes, raw + 16, kModMode2SectorBytes);
        psx_sha256_update(&digest, raw + 16, kModMode2SectorBytes);
    }
    const uint8_t *pvd = bytes.data() + uint64_t(kDescriptorSector) * kModMode2SectorBytes + kMode2UserOffset;
    if (!volume_descriptor_valid(pvd) || !volume_covers(pvd, sectors))
        refuse("Mode-2 donor has an invalid ISO9660 volume");
    return bytes;
}

// The donor's buffer, its bytes fed into digest as they are placed.
Bytes load_by_format(const fs::path &path, const std::string &format, int64_t size, PsxSha256Ctx &digest)
{
    if (format == "file" || format == "n64-rom")
        return load_file(path, size, format == "n64-rom", digest);
    if (format == "psx-disc")
        return load_disc(path, size, digest);
    if (format == "psx-mode2")
        return load_mode2(path, size, digest);
    refuse("unsupported donor media format");
}

} // namespace

bool load_mod_media(const fs::path &path, const std::string &format, int64_t size, const std::string &sha256,
                    ModMediaBytes &out, std::string *error)
{
    out.reset();
    if (error)
        error->clear();
    try {
        const int64_t limit = format == "psx-mode2" ? kModMode2MediaLimit : kModMediaLimit;
        if (size < 1 || size > limit || !mod_sha256_text_valid(sha256))
            refuse("invalid donor size or SHA-256");
        PsxSha256Ctx digest;
        psx_sha256_init(&digest);
        auto bytes = std::make_shared<Bytes>(load_by_format(path, format, size, digest));
        if (digest_hex(digest) != sha256)
            refuse("donor SHA-256 does not match");
        out = std::move(bytes);
        return true;
    } catch (const std::exception &e) {
        if (error)
            *error = e.what();
    } catch (...) {
        if (error)
            *error = "cannot load donor media";
    }
    return false;
}

// ---- ISO9660 inside a Mode-2 buffer ----

bool ModMode2Disc::usable() const
{
    return data_ && size_ >= uint64_t(kLeastDataSectors) * kModMode2SectorBytes &&
           size_ % kModMode2SectorBytes == 0 &&
           PS1::ISOReader::IsPrimaryVolumeDescriptor(sector(kDescriptorSector) + kMode2UserOffset);
}

bool ModMode2Disc::inside(uint32_t start, uint32_t size) const
{
    return uint64_t(start) + (uint64_t(size) + kUser - 1) / kUser <= sectors();
}

// Only the part of each directory sector within the directory's size is
// scanned; a zero length byte ends a sector's records.
bool ModMode2Disc::lookup(const Entry &directory, const std::string &name, Entry &found) const
{
    if (!directory.directory || directory.size > kMode2TreeLimit || !inside(directory.start, directory.size))
        return false;
    const uint32_t count = uint32_t((uint64_t(directory.size) + kUser - 1) / kUser);
    for (uint32_t s = 0; s < count; ++s) {
        const uint8_t *at = sector(uint64_t(directory.start) + s);
        if (at[2] & PS1::kCdSubmodeForm2)
            return false;
        const uint8_t *user = at + kMode2UserOffset;
        const uint32_t scanned = std::min<uint32_t>(kUser, directory.size - s * kUser);
        for (uint32_t o = 0; o < scanned;) {
            const uint8_t *record = user + o;
            const uint32_t length = record[0];
            if (length == 0)
                break;
            if (length < kRecordLeast || o + length > scanned || length < kRecordFixed + record[kRecordNameLength])
                return false;
            PS1::ISOFileEntry entry;
            if (PS1::ISOReader::ParseDirectoryRecord(record, length, &entry) && text_same_ci(entry.name, name)) {
                if (!both_endian_agree(record + 2) || !both_endian_agree(record + 10))
                    return false;
                found = Entry{entry.lba, entry.size, entry.directory};
                return true;
            }
            o += length;
        }
    }
    return false;
}

bool ModMode2Disc::find(const std::string &path, uint32_t &start, uint32_t &size) const
{
    start = size = 0;
    if (!usable() || path.empty())
        return false;
    const uint8_t *pvd = sector(kDescriptorSector) + kMode2UserOffset;
    Entry entry{PS1::ISOReader::Read733(pvd + 158), PS1::ISOReader::Read733(pvd + 166), true};
    for (size_t from = 0; from <= path.size();) {
        const size_t stop = std::min(path.find_first_of("/\\", from), path.size());
        const std::string name = path.substr(from, stop - from);
        from = stop + 1;
        if (name.empty())
            continue;
        if (name == "." || name == ".." || !lookup(entry, name, entry))
            return false;
    }
    if (entry.directory || entry.size == 0 || !inside(entry.start, entry.size))
        return false;
    start = entry.start;
    size = entry.size;
    return true;
}

bool ModMode2Disc::read(const std::string &path, std::vector<uint8_t> &bytes) const
{
    bytes.clear();
    uint32_t start = 0, size = 0;
    if (!find(path, start, size) || size > kMode2TreeLimit)
        return false;
    bytes.reserve(size);
    for (uint64_t s = start; bytes.size() < size; ++s) {
        const uint8_t *at = sector(s);
        if (at[2] & PS1::kCdSubmodeForm2) {
            bytes.clear();
            return false;
        }
        const size_t take = std::min<size_t>(kUser, size - bytes.size());
        bytes.insert(bytes.end(), at + kMode2UserOffset, at + kMode2UserOffset + take);
    }
    return true;
}

} // namespace VelmorantV4
