// The ZIP reader.
#include "zip_reader.h"

#include "inflate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace psx {

namespace fs = std::filesystem;

namespace {

// Opens a ZIP archive from a file or from memory, lists its entries, and streams or extracts their
// contents. An opener locates the end record, fills a Directory from it, and walks the central
// records into archive.entries; a failure on the way closes the archive again. Reading starts from
// a listed entry: its local header gives the data position, then the bytes go through the stored
// or the deflated path to the caller's sink while a CRC-32 builds up beside them. File and memory
// archives share read_at, apart from the strict directory code, which reads the memory directly
// and so needs a memory archive.
constexpr uint32_t kEndSignature = 0x06054B50;
constexpr uint32_t kEnd64Signature = 0x06064B50;
constexpr uint32_t kEnd64LocatorSignature = 0x07064B50;
constexpr uint32_t kCentralSignature = 0x02014B50;
constexpr uint32_t kLocalSignature = 0x04034B50;
// The record lengths here cover the fixed part; names, extra fields and comments follow it and are
// added from the lengths stored in the record.
constexpr size_t kEndBytes = 22;
constexpr size_t kEnd64Bytes = 56;
constexpr size_t kLocatorBytes = 20;
constexpr size_t kCentralBytes = 46;
constexpr size_t kLocalBytes = 30;
// The comment length is a 16-bit field, so the end record starts at most 22 + 65535 bytes before
// the end of the file.
constexpr size_t kMaxComment = 0xFFFF;
constexpr uint16_t kZip64Extra = 0x0001;
constexpr uint16_t kFlagEncrypted = 0x0001;
constexpr uint16_t kMadeOnUnix = 3;
// Piece size for both stored and deflated reads, small enough that each count fits zlib's uInt.
constexpr size_t kChunk = 64 * 1024;

// Returns false in every case so that callers can write "return fail(...)"; with a null error the
// reason is dropped.
bool fail(std::string *error, const std::string &why)
{
    if (error)
        *error = why;
    return false;
}

// Built byte by byte, so it works at unaligned positions and on a host of either byte order: 34 12
// gives 0x1234. The caller has checked that the bytes are there.
uint16_t le16(const uint8_t *p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

uint32_t le32(const uint8_t *p)
{
    // Widened before shifting: a top byte of 0x80 or more shifted by 24 as a plain int would run
    // into the sign bit.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

uint64_t le64(const uint8_t *p)
{
    return le32(p) | static_cast<uint64_t>(le32(p + 4)) << 32;
}

// Reads exactly count bytes or fails. pread takes its own offset and leaves the descriptor's
// position alone, so reads of different entries do not disturb one another.
bool read_fd(int fd, uint64_t offset, void *out, size_t count)
{
    auto *bytes = static_cast<uint8_t *>(out);
    while (count) {
        const ssize_t n = ::pread(fd, bytes, count, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means the end of the file. With bytes still wanted that is a failure, which makes a
        // short read impossible to mistake for a full one.
        if (n <= 0)
            return false;
        bytes += n;
        offset += static_cast<uint64_t>(n);
        count -= static_cast<size_t>(n);
    }
    return true;
}

// count bytes at offset, from the file or from the archive's memory.
bool read_at(const ZipArchive &a, uint64_t offset, void *out, size_t count)
{
    if (!a.memory)
        return read_fd(a.fd, offset, out, count);
    // Compared by subtraction because offset + count could wrap around for a huge offset taken
    // from the archive; the first test keeps the subtraction from going below zero.
    if (offset > a.file_size || count > a.file_size - offset)
        return false;
    // An empty vector may hand over a null pointer, which memcpy must not get even for zero bytes.
    if (count)
        std::memcpy(out, a.memory + offset, count);
    return true;
}

// What an end record says about the central directory. The fields are 64 bits wide so that the
// plain record and the ZIP64 one can both fill them.
struct Directory {
    uint64_t entries = 0;
    uint64_t size = 0;
    uint64_t offset = 0;
};

// The end record, searched from the end of the file back over the longest
// comment, and the ZIP64 end record when the locator before it names one.
bool find_directory(const ZipArchive &a, Directory &dir, std::string *error)
{
    if (a.file_size < kEndBytes)
        return fail(error, "not a ZIP archive (too short)");
    // The tail is read in one go and searched in memory. A file of 1000 bytes is taken whole; a
    // larger one gives up its last 65557 bytes at most.
    const size_t span = static_cast<size_t>(std::min<uint64_t>(a.file_size, kEndBytes + kMaxComment));
    std::vector<uint8_t> tail(span);
    if (!read_at(a, a.file_size - span, tail.data(), span))
        return fail(error, "cannot read the archive");
    // Starts one past the last possible position because the loop steps back before it looks. In a
    // file of 100 bytes the first place tried is 78.
    size_t at = span - kEndBytes + 1;
    do {
        --at;
        // The comment length must carry the record exactly to the end of the file, so that the
        // signature bytes turning up inside a comment do not end the search early.
        if (le32(&tail[at]) == kEndSignature && at + kEndBytes + le16(&tail[at + 20]) == span)
            break;
    } while (at > 0);
    if (le32(&tail[at]) != kEndSignature)
        return fail(error, "not a ZIP archive (no end record)");
    const uint8_t *end = &tail[at];
    // The number of this disk and of the disk where the directory starts; both are zero in an
    // archive kept in one file.
    if (le16(end + 4) != 0 || le16(end + 6) != 0)
        return fail(error, "archives spanning several files are not supported");
    dir.entries = le16(end + 10);
    dir.size = le32(end + 12);
    dir.offset = le32(end + 16);
    // Turns the position within the tail into one within the file, since the locator may lie
    // before the part that was read.
    const uint64_t end_offset = a.file_size - span + at;
    if (end_offset >= kLocatorBytes) {
        uint8_t loc[kLocatorBytes];
        // The locator sits directly before the end record. Its absence is normal and leaves the
        // 32-bit values in place, but once it is there the record it points to must be valid.
        if (read_at(a, end_offset - kLocatorBytes, loc, sizeof loc) && le32(loc) == kEnd64LocatorSignature) {
            uint8_t e64[kEnd64Bytes];
            if (!read_at(a, le64(loc + 8), e64, sizeof e64) || le32(e64) != kEnd64Signature)
                return fail(error, "damaged ZIP64 end record");
            dir.entries = le64(e64 + 32);
            dir.size = le64(e64 + 40);
            dir.offset = le64(e64 + 48);
        }
    }
    // From here on offset + size lies within the file, which also bounds the buffer read_directory
    // allocates by the file's own size.
    if (dir.offset > a.file_size || dir.size > a.file_size - dir.offset)
        return fail(error, "damaged central directory");
    // Each entry takes at least 46 bytes, so a directory of 460 bytes can announce 10 entries at
    // most. A bogus ZIP64 count is refused before the walk begins.
    if (dir.entries > dir.size / kCentralBytes)
        return fail(error, "damaged central directory");
    return true;
}

// Sizes and the offset that do not fit 32 bits are in the ZIP64 extra field,
// in this order, each only when its 32-bit field is all ones.
bool apply_zip64_extra(ZipEntry &e, const uint8_t *extra, size_t length, bool wide_size, bool wide_compressed,
                       bool wide_offset)
{
    // The extra field is a chain of blocks, each with a 16-bit id and a 16-bit length before its
    // data. Blocks with another id are stepped over; fewer than 4 bytes left at the end are
    // ignored.
    for (size_t at = 0; at + 4 <= length;) {
        const uint16_t id = le16(extra + at);
        const uint16_t size = le16(extra + at + 2);
        if (at + 4 + size > length)
            return false;
        if (id == kZip64Extra) {
            const uint8_t *p = extra + at + 4;
            size_t left = size;
            // Takes the next 8 bytes of the block, or fails when it is too short. With size and
            // offset wide but not the compressed size, the first 8 bytes are the size and the next
            // 8 the offset.
            auto take = [&](uint64_t &field) {
                if (left < 8)
                    return false;
                field = le64(p);
                p += 8;
                left -= 8;
                return true;
            };
            // The order of the three terms is the order of the values in the block; swapping them
            // would give fields each other's numbers.
            return (!wide_size || take(e.size)) && (!wide_compressed || take(e.compressed_size)) &&
                   (!wide_offset || take(e.local_offset));
        }
        at += 4 + size;
    }
    // No ZIP64 block was found, which is fine unless a 32-bit field said that its value is there.
    return !wide_size && !wide_compressed && !wide_offset;
}

// Walks the announced number of records through one buffer holding the whole directory. Entries
// appended before a failure stay in a.entries until zip_open clears them.
bool read_directory(ZipArchive &a, const Directory &dir, std::string *error)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(dir.size));
    if (!bytes.empty() && !read_at(a, dir.offset, bytes.data(), bytes.size()))
        return fail(error, "cannot read the central directory");
    size_t at = 0;
    for (uint64_t k = 0; k < dir.entries; ++k) {
        // The fixed part must fit before any of its fields is read; this test comes first so that
        // the signature is not read past the buffer.
        if (at + kCentralBytes > bytes.size() || le32(&bytes[at]) != kCentralSignature)
            return fail(error, "damaged central directory");
        const uint8_t *h = &bytes[at];
        const size_t name_len = le16(h + 28), extra_len = le16(h + 30), comment_len = le16(h + 32);
        // The three variable parts are checked together, which covers both the name copied below
        // and the extra field handed to apply_zip64_extra.
        if (at + kCentralBytes + name_len + extra_len + comment_len > bytes.size())
            return fail(error, "damaged central directory");
        ZipEntry e;
        e.made_by = le16(h + 4);
        e.flags = le16(h + 8);
        e.method = le16(h + 10);
        e.crc32 = le32(h + 16);
        e.compressed_size = le32(h + 20);
        e.size = le32(h + 24);
        e.external_attributes = le32(h + 38);
        e.local_offset = le32(h + 42);
        e.name.assign(reinterpret_cast<const char *>(h + kCentralBytes), name_len);
        // The three flags are worked out from the 32-bit values before the call, so replacing
        // e.size inside does not change which other fields are looked for.
        if (!apply_zip64_extra(e, h + kCentralBytes + name_len, extra_len, e.size == 0xFFFFFFFFu,
                               e.compressed_size == 0xFFFFFFFFu, e.local_offset == 0xFFFFFFFFu))
            return fail(error, "damaged ZIP64 sizes of " + e.name);
        a.entries.push_back(std::move(e));
        at += kCentralBytes + name_len + extra_len + comment_len;
    }
    return true;
}

// Where the entry's data begins: after its local header, whose name and
// extra field may differ in length from the central directory's.
bool data_offset(const ZipArchive &a, const ZipEntry &e, uint64_t &offset, std::string *error)
{
    uint8_t h[kLocalBytes];
    // Bounding the offset first keeps the sum below small; a strict archive reports fixed messages
    // without the entry's name.
    if (e.local_offset > a.file_size || !read_at(a, e.local_offset, h, sizeof h) || le32(h) != kLocalSignature)
        return fail(error, a.strict ? "ZIP local entry is invalid" : "damaged local header of " + e.name);
    // The lengths come from the local header itself. With a header at 1000, a name of 8 and an
    // extra field of 20 bytes, the data begins at 1000 + 30 + 8 + 20 = 1058.
    offset = e.local_offset + kLocalBytes + le16(h + 26) + le16(h + 28);
    // Once this passes, the compressed bytes lie wholly inside the archive, which zip_entry_data
    // relies on when it hands out a bare pointer.
    if (offset > a.file_size || e.compressed_size > a.file_size - offset)
        return fail(error,
                    a.strict ? "ZIP entry payload is invalid" : "entry runs past the end of the archive: " + e.name);
    return true;
}

// The strict end record: the signature 22 bytes before the end, else the
// one nearest the end within the longest comment.
bool find_strict_directory(const ZipArchive &a, const ZipStrictRules &rules, Directory &dir, std::string *error)
{
    if (a.file_size < kEndBytes)
        return fail(error, "not a ZIP archive");
    // The furthest position back that a 65535-byte comment allows, or 0 for a smaller archive:
    // 100000 bytes give 34443.
    const uint64_t lowest = a.file_size > kEndBytes + kMaxComment ? a.file_size - kEndBytes - kMaxComment : 0;
    uint64_t at = a.file_size - kEndBytes;
    while (le32(a.memory + at) != kEndSignature) {
        if (at == lowest)
            return fail(error, "ZIP end record is missing");
        --at;
    }
    const uint8_t *end = a.memory + at;
    dir.entries = le16(end + 10);
    dir.size = le32(end + 12);
    dir.offset = le32(end + 16);
    // Offset and size come from 32-bit fields and are added in 64 bits, so the sum cannot wrap.
    // The walk that follows needs the offset to be within the archive.
    if (dir.entries > rules.max_entries || dir.offset + dir.size > a.file_size)
        return fail(error, "ZIP central directory is invalid");
    return true;
}

// Steps through the records in place, without a copy of the directory. The announced count ends
// the walk, and the bound on each record is the end of the archive rather than dir.size.
bool read_strict_directory(ZipArchive &a, const ZipStrictRules &rules, const Directory &dir, std::string *error)
{
    uint64_t at = dir.offset, expanded = 0;
    for (uint64_t k = 0; k < dir.entries; ++k) {
        // at stays no greater than file_size, because each step is checked against the bytes left,
        // so this subtraction does not wrap.
        if (kCentralBytes > a.file_size - at || le32(a.memory + at) != kCentralSignature)
            return fail(error, "ZIP entry record is invalid");
        const uint8_t *h = a.memory + at;
        ZipEntry e;
        e.made_by = le16(h + 4);
        e.flags = le16(h + 8);
        e.method = le16(h + 10);
        // Encryption and method are tested before the record's length, which decides the message
        // when several things are wrong at once.
        if (e.flags & kFlagEncrypted)
            return fail(error, "encrypted ZIP entries are not supported");
        if (e.method != 0 && e.method != Z_DEFLATED)
            return fail(error, "ZIP compression method is not supported");
        const uint64_t name_len = le16(h + 28), record = kCentralBytes + name_len + le16(h + 30) + le16(h + 32);
        if (record > a.file_size - at)
            return fail(error, "ZIP entry name is truncated");
        e.crc32 = le32(h + 16);
        e.compressed_size = le32(h + 20);
        e.size = le32(h + 24);
        e.external_attributes = le32(h + 38);
        e.local_offset = le32(h + 42);
        e.name.assign(reinterpret_cast<const char *>(h + kCentralBytes), name_len);
        // Done before check_entry runs, so the rules and all later users see one kind of
        // separator.
        std::replace(e.name.begin(), e.name.end(), '\\', '/');
        if (rules.check_entry && !rules.check_entry(e, error))
            return false;
        // The total is the sum of the recorded sizes, tested after each entry so that the walk
        // stops at the first one to pass the limit.
        expanded += e.size;
        if (expanded > rules.max_expanded)
            return fail(error, "expanded archive exceeds the size limit");
        a.entries.push_back(std::move(e));
        at += record;
    }
    return true;
}

// Copies the entry to the sink in pieces and carries the CRC along. An empty entry never reaches
// the sink and leaves the CRC at its starting value.
bool read_stored(const ZipArchive &a, const ZipEntry &e, uint64_t offset, const ZipSink &sink, uLong &crc,
                 std::string *error)
{
    // data_offset has bounded the compressed size; equal sizes mean that reading e.size bytes
    // stays within that bound.
    if (e.compressed_size != e.size)
        return fail(error, "stored entry with two sizes: " + e.name);
    std::vector<uint8_t> chunk(kChunk);
    for (uint64_t left = e.size; left;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(left, kChunk));
        if (!read_at(a, offset, chunk.data(), n))
            return fail(error, "cannot read " + e.name);
        crc = ::crc32(crc, chunk.data(), static_cast<uInt>(n));
        if (!sink(chunk.data(), n))
            return fail(error, "cannot store " + e.name);
        offset += n;
        left -= n;
    }
    return true;
}

// Connects inflate_raw to the archive through two callbacks, then turns its status into a message
// with the entry's name.
bool read_deflated(const ZipArchive &a, const ZipEntry &e, uint64_t offset, const ZipSink &sink, uLong &crc,
                   std::string *error)
{
    std::vector<uint8_t> in(kChunk);
    uint64_t left = e.compressed_size;
    // All pieces share one buffer, so the bytes handed out last until the next call. The flag
    // tells a failed read from the plain end of the compressed data, since both return false.
    const InflateSource source = [&](const uint8_t *&bytes, size_t &count, bool &read_failed) {
        if (left == 0)
            return false;
        const size_t n = static_cast<size_t>(std::min<uint64_t>(left, kChunk));
        if (!read_at(a, offset, in.data(), n)) {
            read_failed = true;
            return false;
        }
        offset += n;
        left -= n;
        bytes = in.data();
        count = n;
        return true;
    };
    // The CRC covers the decoded bytes, so it is updated here rather than on the compressed input.
    const InflateSink checked = [&](const uint8_t *bytes, size_t count) {
        crc = ::crc32(crc, bytes, static_cast<uInt>(count));
        return sink(bytes, count);
    };
    switch (inflate_raw(source, e.size, checked)) {
    case InflateStatus::ok:
        return true;
    case InflateStatus::cannot_start:
        return fail(error, "cannot start inflating " + e.name);
    case InflateStatus::read_failed:
        return fail(error, "cannot read " + e.name);
    case InflateStatus::input_ended:
        return fail(error, "deflated data of " + e.name + " ends early");
    case InflateStatus::damaged:
        return fail(error, "damaged deflated data in " + e.name);
    case InflateStatus::too_long:
        return fail(error, "entry larger than recorded: " + e.name);
    case InflateStatus::too_short:
        return fail(error, "entry smaller than recorded: " + e.name);
    case InflateStatus::sink_failed:
        break;
    }
    return fail(error, "cannot store " + e.name);
}

// write may take fewer bytes than offered, so the rest is offered again. A result of zero counts
// as failure, which keeps the loop from spinning without progress.
bool write_all(int fd, const uint8_t *bytes, size_t count)
{
    while (count) {
        const ssize_t n = ::write(fd, bytes, count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

// Creates every folder of rel below dest, one by one, refusing a component
// that exists as anything but a real folder.
bool make_folders(const fs::path &dest, const fs::path &rel, std::string *error)
{
    // dest itself is neither created nor checked here; an empty rel does nothing and succeeds.
    fs::path at = dest;
    for (const fs::path &part : rel) {
        at /= part;
        if (::mkdir(at.c_str(), 0755) == 0)
            continue;
        struct stat st;
        // An existing folder is fine, as entries often share parents. lstat does not follow links,
        // so a link to a folder is refused as well. errno is read before lstat can change it.
        if (errno != EEXIST || ::lstat(at.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return fail(error, "cannot create folder " + at.string());
    }
    return true;
}

bool extract_file(const ZipArchive &a, const ZipEntry &e, const fs::path &dest, const fs::path &rel, std::string *error)
{
    // Parents are made on demand, because an archive need not list a folder before the files in
    // it, or at all.
    if (rel.has_parent_path() && !make_folders(dest, rel.parent_path(), error))
        return false;
    const fs::path target = dest / rel;
    // Any execute bit selects 0755: recorded 0700 becomes 0755, recorded 0600 becomes 0644. The
    // process's umask still applies.
    const mode_t mode = (zip_entry_permissions(e) & 0111) ? 0755 : 0644;
    // O_EXCL makes creation fail when the name exists already, so a second entry with the same
    // name stops the extraction instead of replacing the first file.
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0)
        return fail(error, "cannot create " + target.string() + ": " + std::strerror(errno));
    const bool ok = zip_read_entry(
        a, e, [fd](const uint8_t *bytes, size_t count) { return write_all(fd, bytes, count); }, error);
    // Closed whether or not the read worked. A failed close is reported only after a good read, so
    // it does not replace the earlier reason.
    const bool closed = ::close(fd) == 0;
    if (ok && !closed)
        return fail(error, "cannot write " + target.string());
    return ok;
}

// The entry's name as a relative path of its non-empty, non-"." parts.
fs::path relative_name(const std::string &name)
{
    fs::path rel;
    std::string part;
    // Runs one step past the last character so that a final part without a separator is added too.
    // "a//./b/" gives a/b; ".." is kept, and refusing it is up to zip_entry_name_is_safe.
    for (size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == '/' || name[i] == '\\') {
            if (!part.empty() && part != ".")
                rel /= part;
            part.clear();
        } else {
            part += name[i];
        }
    }
    return rel;
}

} // namespace

ZipArchive::~ZipArchive()
{
    // Harmless after an explicit zip_close, which leaves no descriptor behind to close twice.
    zip_close(*this);
}

bool zip_open(const fs::path &path, ZipArchive &archive, std::string *error)
{
    // An archive object can be reused: whatever it held is released first, and its old entries go
    // with it.
    zip_close(archive);
    archive.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    // Only a regular file will do, since the size from fstat is the base of the bounds checks that
    // follow.
    if (archive.fd < 0 || ::fstat(archive.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        zip_close(archive);
        return fail(error, "cannot open " + path.string());
    }
    archive.file_size = static_cast<uint64_t>(st.st_size);
    Directory dir;
    if (!find_directory(archive, dir, error) || !read_directory(archive, dir, error)) {
        zip_close(archive);
        return false;
    }
    return true;
}

bool zip_open_strict(const uint8_t *bytes, uint64_t size, ZipArchive &archive, const ZipStrictRules &rules,
                     std::string *error)
{
    zip_close(archive);
    archive.memory = bytes;
    archive.file_size = size;
    // Outlasts the opening: data_offset looks at it later to choose its messages.
    archive.strict = true;
    Directory dir;
    if (!find_strict_directory(archive, rules, dir, error) || !read_strict_directory(archive, rules, dir, error)) {
        zip_close(archive);
        return false;
    }
    return true;
}

bool zip_entry_data(const ZipArchive &archive, const ZipEntry &entry, const uint8_t *&data, std::string *error)
{
    uint64_t offset = 0;
    if (!archive.memory)
        return fail(error, "archive not in memory");
    if (!data_offset(archive, entry, offset, error))
        return false;
    // The pointer leads into the borrowed memory and is good as long as that memory is. The length
    // to use with it is entry.compressed_size.
    data = archive.memory + offset;
    return true;
}

// Puts the archive back into its initial state and may be called repeatedly. Borrowed memory is
// let go, not freed; references into entries become invalid.
void zip_close(ZipArchive &archive)
{
    if (archive.fd >= 0)
        ::close(archive.fd);
    archive.fd = -1;
    archive.memory = nullptr;
    archive.strict = false;
    archive.file_size = 0;
    archive.entries.clear();
}

bool zip_entry_is_folder(const ZipEntry &entry)
{
    // The high byte of made_by names the recording system, and on Unix the file mode sits in the
    // upper 16 bits of the attributes: 0x41ED0000 holds 040755, a folder. Either this or a
    // trailing separator is enough.
    if (entry.made_by >> 8 == kMadeOnUnix && ((entry.external_attributes >> 16) & S_IFMT) == S_IFDIR)
        return true;
    return !entry.name.empty() && (entry.name.back() == '/' || entry.name.back() == '\\');
}

uint32_t zip_entry_permissions(const ZipEntry &entry)
{
    // Drops the file type and keeps the low 12 bits: 0x81ED0000 holds 0100755 and gives 0755.
    return entry.made_by >> 8 == kMadeOnUnix ? (entry.external_attributes >> 16) & 07777 : 0;
}

bool zip_entry_is_special(const ZipEntry &entry)
{
    if (entry.made_by >> 8 != kMadeOnUnix)
        return false;
    const uint32_t type = (entry.external_attributes >> 16) & S_IFMT;
    // A mode without a type says nothing about the file and is treated as ordinary; 0120777, a
    // symbolic link, is special.
    return type != 0 && type != S_IFREG && type != S_IFDIR;
}

bool zip_entry_name_is_safe(const std::string &name)
{
    if (name.empty() || name[0] == '/' || name[0] == '\\' || name.find('\0') != std::string::npos)
        return false;
    if (name.size() >= 2 && name[1] == ':')
        return false;
    size_t start = 0;
    for (size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == '/' || name[i] == '\\') {
            // Compares whole components, so "a/../b" is refused while "a..b" passes.
            if (name.compare(start, i - start, "..") == 0 && i - start == 2)
                return false;
            start = i + 1;
        }
    }
    // Names such as "./" have no part left to create and are refused too, so extraction gets a
    // non-empty relative path.
    return !relative_name(name).empty();
}

bool zip_read_entry(const ZipArchive &archive, const ZipEntry &entry, const ZipSink &sink, std::string *error)
{
    if (archive.fd < 0 && !archive.memory)
        return fail(error, "archive not open");
    if (entry.flags & kFlagEncrypted)
        return fail(error, "encrypted entry: " + entry.name);
    if (entry.method != 0 && entry.method != Z_DEFLATED)
        return fail(error, "unsupported compression method " + std::to_string(entry.method) + ": " + entry.name);
    uint64_t offset = 0;
    if (!data_offset(archive, entry, offset, error))
        return false;
    uLong crc = ::crc32(0, nullptr, 0);
    const bool ok = entry.method == 0 ? read_stored(archive, entry, offset, sink, crc, error)
                                      : read_deflated(archive, entry, offset, sink, crc, error);
    // The CRC is known only at the end, when the sink has already received all the bytes. A caller
    // must not treat them as good until this function returns true.
    if (ok && crc != entry.crc32)
        return fail(error, "CRC-32 mismatch in " + entry.name);
    return ok;
}

bool zip_read_entry(const ZipArchive &archive, const ZipEntry &entry, std::vector<uint8_t> &out, std::string *error)
{
    // out grows with the bytes that arrive rather than by the recorded size. After a failure it
    // may hold the part read so far.
    out.clear();
    return zip_read_entry(
        archive, entry,
        [&out](const uint8_t *bytes, size_t count) {
            out.insert(out.end(), bytes, bytes + count);
            return true;
        },
        error);
}

bool zip_extract_all(const fs::path &zip, const fs::path &dest, std::string *error)
{
    ZipArchive archive;
    if (!zip_open(zip, archive, error))
        return false;
    // A pass of its own over all entries: merged with the loop below, a refused name late in the
    // list would leave earlier files already written.
    for (const ZipEntry &e : archive.entries) {
        if (!zip_entry_name_is_safe(e.name))
            return fail(error, "refused entry name: " + e.name);
        if (zip_entry_is_special(e))
            return fail(error, "refused link or special file: " + e.name);
    }
    for (const ZipEntry &e : archive.entries) {
        const fs::path rel = relative_name(e.name);
        const bool ok =
            zip_entry_is_folder(e) ? make_folders(dest, rel, error) : extract_file(archive, e, dest, rel, error);
        if (!ok)
            return false;
    }
    return true;
}

} // namespace psx
