// CHD (compressed hunks of data) reader for CD images: version 5 files with
// the CD codecs (CD LZMA, CD zlib, CD zstd, CD FLAC), uncompressed hunks and
// copies of other hunks of the same file. Images that need a parent file are
// refused.
#pragma once

#include <stdint.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace PS1 {

// Bytes of one CD frame as a CHD stores it: a raw sector and its subcode.
constexpr uint32_t kCHDFrameBytes = 2448;
constexpr uint32_t kCHDSectorBytes = 2352;

// Scratch buffers for decoding hunks; each thread that decodes has its own.
struct CHDDecodeBuffers {
    std::vector<uint8_t> compressed;
    std::vector<uint8_t> sectors;
};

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
    // The same with the caller's buffers: threads may call it at once on an
    // open file.
    bool ReadHunk(uint32_t hunk, uint8_t *dest, CHDDecodeBuffers &buffers, std::string *error) const;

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
    bool DecodeHunk(const HunkEntry &entry, uint8_t *dest, CHDDecodeBuffers &buffers,
                    std::string *error) const;
    bool Decompress(uint32_t codec, const uint8_t *src, uint32_t length, uint8_t *dest,
                    CHDDecodeBuffers &buffers, std::string *error) const;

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
    CHDDecodeBuffers buffers_;
};

// Decoded hunks of one open CHDFile, for one reader thread. Decoded hunks
// are kept up to a budget of memory, the least recently used giving way
// first; once hunks are asked for in order, helper threads decode the next
// ones ahead, and a caller whose hunk is still being decoded takes on queued
// ones rather than wait. The file must stay open while the cache exists.
class CHDHunkCache {
public:
    // Decoded bytes kept by default: a game reads the same files over and
    // over, and a hunk kept costs a copy where decoding it again costs
    // several times a track file's read.
    static constexpr uint64_t kDefaultKeptBytes = 64u << 20;

    // `helpers` threads at most, started when first needed; 0 decodes on
    // the caller only. Decoded hunks are kept up to `kept_bytes`, and
    // always the read-ahead window's and a few behind it.
    CHDHunkCache(const CHDFile &file, unsigned helpers, uint64_t kept_bytes = kDefaultKeptBytes);
    ~CHDHunkCache();
    CHDHunkCache(const CHDHunkCache &) = delete;
    CHDHunkCache &operator=(const CHDHunkCache &) = delete;

    // The decoded hunk, HunkBytes() bytes, valid until the next call; null
    // when it does not decode.
    const uint8_t *Get(uint32_t hunk, std::string *error);

    // The helper count for a machine with `cores` hardware threads: all but
    // two, at most six.
    static unsigned DefaultHelpers(unsigned cores);

private:
    enum class SlotState : uint8_t { Empty, Queued, Decoding, Ready, Failed };
    struct Slot {
        int64_t hunk = -1;
        SlotState state = SlotState::Empty;
        uint64_t used = 0; // when last handed out or queued
        std::vector<uint8_t> data;
    };

    size_t PickSlot(uint32_t wanted, uint32_t window) const;
    size_t Find(uint32_t hunk) const;
    void Assign(size_t slot, int64_t hunk);
    void ReadAhead(uint32_t hunk);
    void StartHelpers();
    void HelperLoop();
    void DecodeSlot(size_t slot, std::unique_lock<std::mutex> &lock, CHDDecodeBuffers &buffers);

    const CHDFile &file_;
    const unsigned helpers_;
    const uint32_t ahead_; // hunks decoded ahead of the one asked for
    std::vector<Slot> slots_;
    std::vector<size_t> slot_of_; // per hunk: the slot holding or awaiting it
    CHDDecodeBuffers caller_buffers_;
    size_t current_ = SIZE_MAX; // the slot last handed out
    int64_t last_hunk_ = -1;
    uint64_t clock_ = 0;
    bool started_ = false;
    bool stop_ = false;
    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable done_;
    std::deque<size_t> queue_;
    std::vector<std::thread> threads_;
};

// Four-character code as the CHD format stores it (big-endian).
constexpr uint32_t chd_tag(const char (&text)[5])
{
    return (uint32_t(uint8_t(text[0])) << 24) | (uint32_t(uint8_t(text[1])) << 16) |
           (uint32_t(uint8_t(text[2])) << 8) | uint32_t(uint8_t(text[3]));
}

// CRC-16 with polynomial 0x1021, initial value 0xFFFF, no reflection.
uint16_t chd_crc16(const uint8_t *data, size_t length);

} // namespace PS1
