// Disc images as random-access CD sectors: cue sheets with their track files,
// bare track files (raw 2,352-byte or cooked 2,048-byte sectors) and CHD
// images. LBA 0 is the first sector of track 1; its disc time is LBA + 150
// frames.
#pragma once

#include <stdint.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cd_sector.h"
#include "cue_sheet.h"

namespace PS1 {

class CHDFile;
class CHDHunkCache;

constexpr uint32_t kSubQBytes = 12;

// Subchannel Q record: control (0x41 data, 0x01 audio), track (BCD), index 1,
// relative and absolute MSF (BCD), 0, then the complement of the CRC-16/XMODEM
// of bytes 0-9, low byte first. `absolute` is the disc time in frames.
void build_subq_record(uint8_t *out, uint32_t track, bool audio, uint32_t relative, uint32_t absolute);

struct CDTrack {
    uint32_t number = 0;
    bool audio = false;
    uint32_t start_lba = 0;  // INDEX 01
    uint32_t pregap_lba = 0; // first sector that belongs to the track
};

struct BinSegment {
    std::filesystem::path path;
    std::unique_ptr<std::ifstream> stream;
    uint32_t first_lba = 0;
    uint32_t sector_count = 0; // whole sectors only
    bool raw = false;          // 2,352-byte sectors, else 2,048
};

struct BinSpan {
    uint32_t start_lba = 0;
    uint32_t count = 0;
    int32_t file_index = -1; // -1: a gap that reads as zeros
    uint32_t file_sector = 0;
};

// TYPE word of the CHD track metadata.
enum class CHDTrackMode : uint8_t {
    Mode1 = 0,        // 2,048 bytes stored
    Mode1Raw = 1,     // 2,352
    Mode2 = 2,        // 2,336: subheader and data
    Mode2Form1 = 3,   // 2,048
    Mode2Form2 = 4,   // 2,324
    Mode2FormMix = 5, // 2,336: subheader and data
    Mode2Raw = 6,     // 2,352
    Audio = 7,        // 2,352, samples stored big-endian
};

struct CHDSpan {
    uint32_t start_lba = 0;
    uint32_t count = 0;
    uint64_t first_frame = 0;
    CHDTrackMode mode = CHDTrackMode::Mode1;
    bool stored = true; // false: a pregap the image does not hold (zeros)
};

struct CHDState {
    CHDState();
    ~CHDState();
    std::unique_ptr<CHDFile> file;
    std::unique_ptr<CHDHunkCache> cache; // goes before the file
    uint32_t hunk_bytes = 0;
    uint32_t frames_per_hunk = 0;
    int64_t held_hunk = -1;
    const uint8_t *held = nullptr; // the cache's copy of held_hunk
    uint32_t sector_count = 0;
    std::vector<CHDSpan> spans;
};

struct ISOFileEntry {
    std::string name; // without the ";version" suffix
    uint32_t lba = 0;
    uint32_t size = 0;
    bool directory = false;
};

class ISOReader {
public:
    ISOReader();
    ~ISOReader();
    ISOReader(const ISOReader &) = delete;
    ISOReader &operator=(const ISOReader &) = delete;

    // Any earlier image is closed first. `error`, when given, tells why an
    // image was refused.
    bool Open(const std::filesystem::path &path, std::string *error = nullptr);
    void Close();
    bool IsOpen() const { return open_; }

    bool ReadSector(uint32_t lba, uint8_t *out);    // 2,048 bytes of user data
    bool ReadRawSector(uint32_t lba, uint8_t *out); // 2,352 bytes
    bool ReadSubChannelQ(uint32_t lba, uint8_t *out, bool *valid) const;

    uint32_t GetSectorCount() const;
    uint32_t TrackCount() const { return uint32_t(tracks_.size()); }
    uint32_t TrackStartLBA(uint32_t number) const;
    uint32_t TrackPregapLBA(uint32_t number) const;
    bool TrackIsAudio(uint32_t number) const;
    std::string GetVolumeID() const { return volume_id_; }
    std::filesystem::path GetBinPath() const { return image_path_; }
    uint32_t GetRootDirectory() const { return root_lba_; }
    bool ParseVolumeDescriptor();
    const BinSpan *SpanForLBA(uint32_t lba) const;

    // Whether the first track file of a cue sheet (or the file itself)
    // stores raw sectors.
    static bool FirstFileIsRaw(const std::filesystem::path &path, bool *raw);

    // ISO9660 lookup: the root and the directories directly below it; names
    // match without regard to case and without the version suffix.
    static uint32_t Read733(const uint8_t *field);
    // Type 1, "CD001", version 1: the 2,048 user bytes of a primary volume
    // descriptor.
    static bool IsPrimaryVolumeDescriptor(const uint8_t *sector);
    static bool ParseDirectoryRecord(const uint8_t *record, size_t available, ISOFileEntry *entry);
    std::vector<ISOFileEntry> ListFilesByLBA(uint32_t lba, uint32_t size);
    std::vector<ISOFileEntry> ListFiles(const std::string &directory);
    bool FindFile(const std::string &path, ISOFileEntry *entry);
    uint32_t ReadFile(const std::string &path, uint8_t *buffer, uint32_t max_bytes);
    uint32_t GetFileSize(const std::string &path);

private:
    bool OpenTrackFiles(const std::filesystem::path &path, std::string *error);
    bool OpenCHD(const std::filesystem::path &path, std::string *error);
    bool AddCHDTracks(std::string *error);
    bool LayOutSectors(const std::vector<VelmorantV4::CueTrackRef> &cue_tracks, std::string *error);
    bool ReadCHDRaw(uint32_t lba, uint8_t *out, CHDTrackMode *mode);
    bool ReadFileSector(const BinSpan &span, uint32_t lba, uint8_t *out, bool raw);
    const CDTrack *FindTrack(uint32_t number) const;

    bool open_ = false;
    std::string volume_id_;
    std::filesystem::path image_path_;
    uint32_t root_lba_ = 0;
    uint32_t root_size_ = 0;
    std::vector<CDTrack> tracks_;
    std::vector<BinSegment> files_;
    std::vector<BinSpan> spans_;
    uint32_t sector_count_ = 0;
    std::unique_ptr<CHDState> chd_;
};

} // namespace PS1
