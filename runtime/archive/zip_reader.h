// Reading ZIP archives: the central directory (ZIP64 included), stored and
// deflated entries with their sizes and CRC-32 checked, and extraction into
// a folder that refuses every entry that could write outside it; and, for
// mod packages, the strict subset of the format read from memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace psx {

struct ZipEntry {
    std::string name; // as stored: '/' separates folders, a trailing '/' marks a folder
    uint16_t made_by = 0;
    uint16_t flags = 0;
    uint16_t method = 0; // 0 stored, 8 deflated
    uint32_t crc32 = 0;
    uint32_t external_attributes = 0;
    uint64_t compressed_size = 0;
    uint64_t size = 0;
    uint64_t local_offset = 0;
};

// One open archive, over a file or over borrowed memory. Closed by
// zip_close or when it goes.
struct ZipArchive {
    int fd = -1;
    const uint8_t *memory = nullptr; // the archive's bytes when read from memory
    bool strict = false;             // opened by zip_open_strict
    uint64_t file_size = 0;
    std::vector<ZipEntry> entries;
    ZipArchive() = default;
    ZipArchive(const ZipArchive &) = delete;
    ZipArchive &operator=(const ZipArchive &) = delete;
    ~ZipArchive();
};

// Opens the archive and reads its central directory; false with a reason
// in *error (when given) for a file that does not open or is no ZIP.
bool zip_open(const std::filesystem::path &path, ZipArchive &archive, std::string *error = nullptr);
void zip_close(ZipArchive &archive);

// The strict subset mod package archives are held to. ZIP64 records are
// not read (a field of all ones is taken literally and fails the bounds),
// the end record is the signature nearest the end within the longest
// comment, the central directory is walked from its offset for the
// announced count, every '\\' in a name reads as '/', and check_entry (when
// set) may refuse each entry, in order, before its size counts.
struct ZipStrictRules {
    uint32_t max_entries = 4096;
    uint64_t max_expanded = 268435456; // all uncompressed sizes, folders included
    std::function<bool(const ZipEntry &entry, std::string *error)> check_entry;
};
// Opens the archive in bytes, which it borrows: they must outlive it.
// Failures: "not a ZIP archive", "ZIP end record is missing", "ZIP central
// directory is invalid", "ZIP entry record is invalid", "encrypted ZIP
// entries are not supported", "ZIP compression method is not supported",
// "ZIP entry name is truncated", "expanded archive exceeds the size limit"
// and check_entry's own.
bool zip_open_strict(const uint8_t *bytes, uint64_t size, ZipArchive &archive, const ZipStrictRules &rules,
                     std::string *error = nullptr);
// The entry's data in a memory archive: its compressed bytes, after the
// local header. Strict archives fail with "ZIP local entry is invalid" or
// "ZIP entry payload is invalid".
bool zip_entry_data(const ZipArchive &archive, const ZipEntry &entry, const uint8_t *&data,
                    std::string *error = nullptr);

// The entry names a folder.
bool zip_entry_is_folder(const ZipEntry &entry);
// The entry is a symbolic link or another special file (by the Unix mode
// a Unix archiver records).
bool zip_entry_is_special(const ZipEntry &entry);
// The permission bits recorded by a Unix archiver, or 0 when none are.
uint32_t zip_entry_permissions(const ZipEntry &entry);
// The name is relative and stays inside the folder it is extracted into:
// not empty, no leading '/' or '\\', no drive letter, no ".." component
// ('\\' counting as a separator too) and no NUL.
bool zip_entry_name_is_safe(const std::string &name);

// Hands the entry's bytes to sink piece by piece (false from the sink stops
// the read). False with a reason for an encrypted entry, another method than
// stored or deflated, damaged data, or a size or CRC-32 other than recorded.
using ZipSink = std::function<bool(const uint8_t *bytes, size_t count)>;
bool zip_read_entry(const ZipArchive &archive, const ZipEntry &entry, const ZipSink &sink,
                    std::string *error = nullptr);
bool zip_read_entry(const ZipArchive &archive, const ZipEntry &entry, std::vector<uint8_t> &out,
                    std::string *error = nullptr);

// Extracts every entry into the existing folder dest. Every name is checked
// before anything is written: an unsafe name or a link refuses the whole
// archive. Files are created new (never through an existing entry) with the
// recorded permissions (0644, or 0755 when any execute bit is recorded).
// False with a reason; what was written by then stays for the caller to
// remove.
bool zip_extract_all(const std::filesystem::path &zip, const std::filesystem::path &dest, std::string *error = nullptr);

} // namespace psx
