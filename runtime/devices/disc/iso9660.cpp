// ISO9660 directory lookup on an open disc image: the root directory and the
// directories directly below it.
#include "iso_reader.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace PS1 {
namespace {

std::string upper_copy(const std::string &text)
{
    std::string out = text;
    for (char &c : out)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Directory record layout.
constexpr size_t kRecordMinLength = 33; // fixed part plus one identifier byte
constexpr size_t kExtentField = 2;
constexpr size_t kSizeField = 10;
constexpr size_t kFlagsField = 25;
constexpr size_t kNameLengthField = 32;
constexpr size_t kNameField = 33;

} // namespace

uint32_t ISOReader::Read733(const uint8_t *field)
{
    return uint32_t(field[0]) | (uint32_t(field[1]) << 8) | (uint32_t(field[2]) << 16) |
           (uint32_t(field[3]) << 24);
}

bool ISOReader::IsPrimaryVolumeDescriptor(const uint8_t *sector)
{
    return sector[0] == 1 && std::memcmp(sector + 1, "CD001", 5) == 0 && sector[6] == 1;
}

// `available` bounds the bytes that may be read; the identifier is also kept
// within the record's own length.
bool ISOReader::ParseDirectoryRecord(const uint8_t *record, size_t available, ISOFileEntry *entry)
{
    if (!record || !entry || available < kRecordMinLength)
        return false;
    const size_t length = std::min<size_t>(record[0], available);
    if (record[0] <= 32 || length < kRecordMinLength)
        return false;
    entry->lba = Read733(record + kExtentField);
    entry->size = Read733(record + kSizeField);
    entry->directory = (record[kFlagsField] & 0x02) != 0;
    const size_t name_length = std::min<size_t>(record[kNameLengthField], length - kNameField);
    if (name_length == 0)
        return false;
    const uint8_t *name = record + kNameField;
    if (name_length == 1 && name[0] <= 1) {
        entry->name = name[0] == 0 ? "." : "..";
        return true;
    }
    entry->name.clear();
    for (size_t i = 0; i < name_length && name[i] != ';'; ++i)
        entry->name += char(name[i]);
    return true;
}

// Records never cross a sector; a zero length byte ends the sector's
// records, and at the start of a sector it ends the directory. The
// directory is read one sector at a time.
std::vector<ISOFileEntry> ISOReader::ListFilesByLBA(uint32_t lba, uint32_t size)
{
    std::vector<ISOFileEntry> list;
    if (size == 0 || lba == 0 || !open_)
        return list;
    const uint32_t sectors = uint32_t((uint64_t(size) + kSectorUserBytes - 1) / kSectorUserBytes);
    uint8_t buf[kSectorUserBytes];
    for (uint32_t s = 0; s < sectors; ++s) {
        if (uint64_t(lba) + s > UINT32_MAX || !ReadSector(lba + s, buf))
            return {};
        const uint64_t base = uint64_t(s) * kSectorUserBytes;
        size_t o = 0;
        while (o < kSectorUserBytes && base + o < size) {
            const uint8_t r = buf[o];
            if (r == 0) {
                if (o == 0)
                    return list;
                break;
            }
            if (o + r > kSectorUserBytes)
                return list; // a record that crosses its sector: the data is corrupt
            ISOFileEntry e;
            if (r > 32 && ParseDirectoryRecord(buf + o, r, &e) && !e.name.empty() && e.name != "." &&
                e.name != "..")
                list.push_back(std::move(e));
            o += r;
        }
    }
    return list;
}

std::vector<ISOFileEntry> ISOReader::ListFiles(const std::string &directory)
{
    if (!open_)
        return {};
    std::vector<ISOFileEntry> root = ListFilesByLBA(root_lba_, root_size_);
    if (directory.empty())
        return root;
    const std::string wanted = upper_copy(directory);
    for (const ISOFileEntry &e : root) {
        if (e.directory && upper_copy(e.name) == wanted)
            return ListFilesByLBA(e.lba, e.size ? e.size : kSectorUserBytes);
    }
    return {};
}

// "NAME", "/NAME", "\NAME" or "DIR/NAME": the text before the first slash
// (or, without one, the first backslash) names a directory below the root.
bool ISOReader::FindFile(const std::string &path, ISOFileEntry *entry)
{
    if (!open_ || !entry)
        return false;
    size_t sep = path.find('/');
    if (sep == std::string::npos)
        sep = path.find('\\');
    const std::string dir = sep == std::string::npos ? std::string() : path.substr(0, sep);
    const std::string file = sep == std::string::npos ? path : path.substr(sep + 1);
    const std::string wanted = upper_copy(file);
    for (const ISOFileEntry &e : ListFiles(dir)) {
        if (upper_copy(e.name) == wanted) {
            *entry = e;
            return true;
        }
    }
    return false;
}

uint32_t ISOReader::ReadFile(const std::string &path, uint8_t *buffer, uint32_t max_bytes)
{
    ISOFileEntry e;
    if (!buffer || !FindFile(path, &e))
        return 0;
    const uint32_t want = std::min(max_bytes, e.size);
    uint8_t sector[kSectorUserBytes];
    uint32_t copied = 0;
    for (uint32_t lba = e.lba; copied < want; ++lba) {
        if (!ReadSector(lba, sector))
            break;
        const uint32_t n = std::min<uint32_t>(kSectorUserBytes, want - copied);
        std::memcpy(buffer + copied, sector, n);
        copied += n;
    }
    return copied;
}

uint32_t ISOReader::GetFileSize(const std::string &path)
{
    ISOFileEntry e;
    return FindFile(path, &e) ? e.size : 0;
}

} // namespace PS1
