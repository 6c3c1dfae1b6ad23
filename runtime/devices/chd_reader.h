// CHD (compressed hunks of data) reader for CD images: version 5 files with
// the CD codecs (CD LZMA, CD zlib, CD zstd, CD FLAC), uncompressed hunks and
// copies of other hunks of the same file. Images that need a parent file are
// refused.
#pragma once

#include <stdint.h>

#include <filesystem>
#include <string>
#include <vector>

namespace PS1 {

// Bytes of one CD frame as a CHD stores it: a raw sector and its subcode.
constexpr uint32_t kCHDFrameBytes = 2448;
constexpr uint32_t kCHDSectorBytes = 2352;

// One entry of the CD track metadata ("CHT2", or the older "CHTR" that has
// no pregap fields).
struct CHDTrackInfo {
    int number = 0;
    std::string type;
    std::string subtype;
    int frames = 0;
    int pregap = 0;
    std::string pregap_type;
    std::string pregap_subtype;
    int postgap = 0;
};

class CHDFile {
public:
    CHDFile() = default;
    ~CHDFile();
    CHDFile(const CHDFile &) = delete;
    CHDFile &operator=(const CHDFile &) = delete;

    bool Open(const std::filesystem::path &path, std::string *error);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }

    uint32_t HunkBytes() const { return hunk_bytes_; }
    uint32_t UnitBytes() const { return unit_bytes_; }
    uint32_t HunkCount() const { return hunk_count_; }
    uint64_t LogicalBytes() const { return logical_bytes_; }

    // Decompresses one hunk into `dest`, which holds HunkBytes() bytes.
    bool ReadHunk(uint32_t hunk, uint8_t *dest, std::string *error);

    // Entry `index` among the metadata entries carrying `tag`. Succeeds with
    // *found false when there is no such entry.
    bool ReadMetadata(uint32_t tag, uint32_t index, std::vector<uint8_t> *data, bool *found,
                      std::string *error);

    // The CD track list, in disc order (at most 99 tracks, numbered from 1).
    bool ReadCdTracks(std::vector<CHDTrackInfo> *tracks, std::string *error);

private:
    struct HunkEntry {
        uint8_t type = 0;
        uint32_t length = 0;
        uint64_t offset = 0;
        uint16_t crc = 0;
    };

    bool ReadAt(uint64_t offset, void *dest, size_t length) const;
    bool ParseHeader(std::string *error);
    bool LoadRawMap(std::string *error);
    bool LoadCompressedMap(std::string *error);
    bool DecodeHunk(const HunkEntry &entry, uint8_t *dest, std::string *error);
    bool Decompress(uint32_t codec, const uint8_t *src, uint32_t length, uint8_t *dest,
                    std::string *error);

    int fd_ = -1;
    uint64_t file_size_ = 0;
    uint32_t codecs_[4] = {};
    uint64_t logical_bytes_ = 0;
    uint64_t map_offset_ = 0;
    uint64_t meta_offset_ = 0;
    uint32_t hunk_bytes_ = 0;
    uint32_t unit_bytes_ = 0;
    uint32_t hunk_count_ = 0;
    std::vector<HunkEntry> map_;
    std::vector<uint8_t> compressed_;
    std::vector<uint8_t> scratch_;
};

// Four-character code as the CHD format stores it (big-endian).
constexpr uint32_t chd_tag(const char (&text)[5])
{
    return (uint32_t(uint8_t(text[0])) << 24) | (uint32_t(uint8_t(text[1])) << 16) |
           (uint32_t(uint8_t(text[2])) << 8) | uint32_t(uint8_t(text[3]));
}

// CD-ROM Mode 1 style P/Q parity over bytes 12..2075 of a raw sector, written
// to bytes 2076..2351. For a Mode 2 sector the header counts as zeros.
void cd_ecc_generate(uint8_t *sector);

// CRC-16 with polynomial 0x1021, initial value 0xFFFF, no reflection.
uint16_t chd_crc16(const uint8_t *data, size_t length);

} // namespace PS1
