// Disc image reader: track files laid out by a cue sheet, bare track files
// and CHD images, as one sequence of sectors.
#include "iso_reader.h"

#include "chd_reader.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <thread>

namespace PS1 {
namespace fs = std::filesystem;

namespace {

// That is 12 sync, 4 header and 8 subheader bytes before the user data.
constexpr uint32_t kRawUserOffset = 24; // raw sectors are read as Mode 2 Form 1
// The limit keeps every LBA within the signed 32-bit range that the drive interface takes.
constexpr uint64_t kMaxDiscSectors = INT32_MAX;
// Neither value can be a real sector size, so both share an int with the declared sizes.
constexpr int kDeclaredNothing = 0;
constexpr int kDeclaredMixed = -1;

// It returns false so that a caller can report and leave in one statement; a null error pointer
// just drops the text.
bool fail(std::string *error, const std::string &text)
{
    if (error)
        *error = text;
    return false;
}

// One row per CHD track type. The table's rows must stay in the order of the CHDTrackMode values,
// because mode_info indexes it by the enum.
struct ModeInfo {
    const char *type;
    CHDTrackMode mode;
    uint32_t user_offset; // where the 2,048 user bytes lie in the stored frame
    bool raw;             // the frame holds a whole 2,352-byte sector
};

// Cooked types are stored from the start of the frame, so their user data
// does not follow a sync and header.
constexpr ModeInfo kModes[] = {
    {"MODE1", CHDTrackMode::Mode1, 0, false},
    {"MODE1_RAW", CHDTrackMode::Mode1Raw, 16, true},
    {"MODE2", CHDTrackMode::Mode2, 8, false},
    {"MODE2_FORM1", CHDTrackMode::Mode2Form1, 0, false},
    {"MODE2_FORM2", CHDTrackMode::Mode2Form2, 0, false},
    {"MODE2_FORM_MIX", CHDTrackMode::Mode2FormMix, 8, false},
    {"MODE2_RAW", CHDTrackMode::Mode2Raw, 24, true},
    {"AUDIO", CHDTrackMode::Audio, 24, true},
};

// The type text must match exactly. Null means an unknown type, which AddCHDTracks turns into a
// failed open.
const ModeInfo *mode_by_type(const std::string &type)
{
    for (const ModeInfo &m : kModes) {
        if (type == m.type)
            return &m;
    }
    return nullptr;
}

const ModeInfo &mode_info(CHDTrackMode mode)
{
    return kModes[size_t(mode)];
}

// CRC-16/XMODEM.
uint16_t crc16_xmodem(const uint8_t *data, size_t length)
{
    // The register starts at 0 and takes each byte from its top bit down, with polynomial 0x1021.
    // build_subq_record inverts the result.
    uint16_t crc = 0;
    for (size_t i = 0; i < length; ++i) {
        crc ^= uint16_t(data[i] << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ 0x1021) : uint16_t(crc << 1);
    }
    return crc;
}

// The sector size the cue declares for file `index`: the size all its tracks
// agree on, kDeclaredMixed when two disagree, kDeclaredNothing without one.
int declared_size(const std::vector<VelmorantV4::CueTrackRef> &tracks, size_t index)
{
    int declared = kDeclaredNothing;
    for (const auto &t : tracks) {
        // Tracks of other files and tracks that declare no size have no say. Sizes 2352 and 2048
        // in one file give kDeclaredMixed.
        if (t.file_index != index || t.sector_size == 0)
            continue;
        if (declared == kDeclaredNothing)
            declared = int(t.sector_size);
        else if (declared != int(t.sector_size))
            return kDeclaredMixed;
    }
    return declared;
}

// Whether a track file holds raw sectors; false when the layout is refused.
bool stored_file_is_raw(std::ifstream &in, uint64_t size, int declared, bool *raw)
{
    // A file is read with one fixed stride, 2,352 or 2,048 bytes, so a layout that fits neither is
    // refused and not guessed at.
    if (declared == kDeclaredMixed || declared == 2336)
        return false;
    if (declared != kDeclaredNothing) {
        *raw = declared == 2352;
        return true;
    }
    // With nothing declared, the file's first bytes decide: the CD sync pattern means raw. A file
    // too short to hold the pattern is judged by whether its size is a multiple of 2,352.
    uint8_t head[sizeof(kCdSync)] = {};
    in.clear();
    in.seekg(0);
    in.read(reinterpret_cast<char *>(head), sizeof(head));
    bool full = in.gcount() == std::streamsize(sizeof(head));
    // A short read leaves the stream in a failed state, which would make later seeks fail.
    in.clear();
    *raw = full ? std::memcmp(head, kCdSync, sizeof(kCdSync)) == 0 : size % kSectorRawBytes == 0;
    return true;
}

// Opens a track file; its size is 0 when it does not open.
std::unique_ptr<std::ifstream> open_track_file(const fs::path &path, uint64_t *size)
{
    *size = 0;
    // The stream is returned even when the file did not open, so callers must check the size and
    // not the pointer.
    auto in = std::make_unique<std::ifstream>(path, std::ios::binary);
    if (!*in)
        return in;
    in->seekg(0, std::ios::end);
    // A failed tellg gives -1, which becomes size 0 like an empty file.
    std::streamoff end = in->tellg();
    *size = end > 0 ? uint64_t(end) : 0;
    in->clear();
    in->seekg(0);
    return in;
}

// The cue path's track files and track entries, or just the path itself.
bool gather_track_files(const fs::path &path, std::vector<fs::path> *paths,
                        std::vector<VelmorantV4::CueTrackRef> *tracks, std::string *error)
{
    // A bare file leaves the track list empty. Its sector size is then detected from its content,
    // and OpenTrackFiles supplies the single track.
    if (!VelmorantV4::path_has_extension_ci(path, ".cue")) {
        paths->push_back(path);
        return true;
    }
    VelmorantV4::CueSheet sheet = VelmorantV4::parse_cue_sheet(path);
    if (!sheet.read)
        return fail(error, "the cue sheet could not be read");
    if (sheet.files.empty())
        return fail(error, "the cue sheet names no FILE");
    if (sheet.has_non_binary_file())
        return fail(error, "the cue sheet references a non-BINARY file");
    // The paths keep the sheet's file order, because each track's file_index is later used as an
    // index into them.
    for (const auto &f : sheet.files)
        paths->push_back(f.resolved);
    *tracks = std::move(sheet.tracks);
    return true;
}

} // namespace

void build_subq_record(uint8_t *out, uint32_t track, bool audio, uint32_t relative, uint32_t absolute)
{
    // The high four bits are the control field, 4 for data and 0 for audio; the low four are 1,
    // for a record that carries position.
    out[0] = audio ? 0x01 : 0x41;
    out[1] = cd_bcd(track);
    out[2] = 0x01;
    // Both positions are frame counts written as minute, second and frame: the first counts from
    // the start of the track, the second from the start of the disc's absolute time.
    cd_put_msf(out + 3, relative);
    cd_put_msf(out + 6, absolute);
    out[9] = 0x00;
    const uint16_t crc = uint16_t(~crc16_xmodem(out, 10));
    out[10] = uint8_t(crc);
    out[11] = uint8_t(crc >> 8);
}

// Defined here, where chd_reader.h makes the CHD types complete, as destroying the owned file and
// cache requires.
CHDState::CHDState() = default;
CHDState::~CHDState() = default;

ISOReader::ISOReader() = default;

ISOReader::~ISOReader()
{
    Close();
}

// Closing twice does no harm. Open calls this first, so a reader can be reused, and calls it again
// after a failure to drop a half-built layout.
void ISOReader::Close()
{
    open_ = false;
    volume_id_.clear();
    image_path_.clear();
    root_lba_ = root_size_ = 0;
    tracks_.clear();
    files_.clear();
    spans_.clear();
    sector_count_ = 0;
    chd_.reset();
}

bool ISOReader::Open(const fs::path &path, std::string *error)
{
    Close();
    std::error_code ec;
    if (!fs::exists(path, ec))
        return fail(error, "the disc image does not exist");
    bool ok = VelmorantV4::path_has_extension_ci(path, ".chd") ? OpenCHD(path, error)
                                                               : OpenTrackFiles(path, error);
    if (!ok) {
        Close();
        return false;
    }
    // The flag must be set before the descriptor is parsed, because ReadSector refuses everything
    // while it is false.
    open_ = true;
    // The result is ignored on purpose: a disc without a volume descriptor still opens, with an
    // empty volume name and a root LBA of 0, for which directory listings come back empty.
    ParseVolumeDescriptor();
    return true;
}

bool ISOReader::OpenTrackFiles(const fs::path &path, std::string *error)
{
    std::vector<fs::path> paths;
    std::vector<VelmorantV4::CueTrackRef> cue_tracks;
    if (!gather_track_files(path, &paths, &cue_tracks, error))
        return false;
    for (size_t i = 0; i < paths.size(); ++i) {
        BinSegment seg;
        seg.path = paths[i];
        uint64_t size = 0;
        seg.stream = open_track_file(seg.path, &size);
        if (size == 0)
            return fail(error, "track file \"" + seg.path.filename().string() + "\" does not open or is empty");
        if (!stored_file_is_raw(*seg.stream, size, declared_size(cue_tracks, i), &seg.raw))
            return fail(error, "track file \"" + seg.path.filename().string() +
                                   "\" has 2,336-byte or mixed sector sizes, which cannot be laid out");
        // The division drops an incomplete sector at the end: a raw file of 235,250 bytes counts
        // as 100 sectors.
        uint64_t count = size / (seg.raw ? kSectorRawBytes : kSectorUserBytes);
        if (count > kMaxDiscSectors)
            return fail(error, "track file is too large for a disc");
        seg.sector_count = uint32_t(count);
        files_.push_back(std::move(seg));
    }
    if (!LayOutSectors(cue_tracks, error))
        return false;
    // A bare file, or a sheet that names no track, becomes one data track starting at LBA 0.
    if (tracks_.empty())
        tracks_.push_back(CDTrack{1, false, 0, 0});
    // For a cue sheet this is the first track file and not the sheet. The list can't be empty
    // here, since gather_track_files yields at least one path or fails.
    image_path_ = files_.front().path;
    return true;
}

// Spans in disc order: stored sectors of each file, and the gaps (PREGAP,
// POSTGAP) that no file stores.
bool ISOReader::LayOutSectors(const std::vector<VelmorantV4::CueTrackRef> &cue_tracks, std::string *error)
{
    uint64_t pos = 0;
    // Empty runs are skipped, so each span holds at least one sector. A file index of -1 marks a
    // gap, which the read methods fill with zeros.
    auto add_span = [&](uint64_t count, int32_t file, uint64_t file_sector) {
        if (count == 0)
            return;
        spans_.push_back(BinSpan{uint32_t(pos), uint32_t(count), file, uint32_t(file_sector)});
        pos += count;
    };
    for (size_t i = 0; i < files_.size(); ++i) {
        const uint64_t n = files_[i].sector_count;
        files_[i].first_lba = uint32_t(pos);
        // Index positions in a cue sheet count from the start of their own file, so the tracks are
        // handled file by file.
        std::vector<const VelmorantV4::CueTrackRef *> mine;
        for (const auto &t : cue_tracks) {
            if (t.file_index == i)
                mine.push_back(&t);
        }
        uint64_t consumed = 0;
        for (size_t j = 0; j < mine.size(); ++j) {
            const auto &t = *mine[j];
            // The track's stored part begins at INDEX 00, or at INDEX 01 without one. Taking the
            // maximum with consumed keeps indexes that run backwards from laying out a sector
            // twice, and the next line caps the position at the end of the file.
            const uint64_t s = std::max<uint64_t>(uint64_t(t.has_index00 ? t.index00 : t.index01), consumed);
            const uint64_t e0 = std::min(s, n);
            // Stored sectors up to this point belong before the track and must be placed before
            // its PREGAP. If track 2 has INDEX 01 at 1000 and a PREGAP of 150, file sectors 0 to
            // 999 come first, the gap takes LBAs 1000 to 1149, and the track starts at 1150.
            if (consumed < e0)
                add_span(e0 - consumed, int32_t(i), consumed);
            const uint64_t pregap_lba = pos;
            add_span(uint64_t(t.pregap), -1, 0);
            const uint64_t idx1 = uint64_t(t.index01);
            // The start lies past the gap and past any stored INDEX 00 part. With INDEX 00 at
            // 1000, INDEX 01 at 1150 and no PREGAP, pos is 1000 and the start is 1150.
            const uint64_t start = idx1 > e0 ? pos + (idx1 - e0) : pos;
            if (start > kMaxDiscSectors)
                return fail(error, "the cue sheet lays out more sectors than a disc holds");
            tracks_.push_back(CDTrack{uint32_t(t.number), t.audio, uint32_t(start), uint32_t(pregap_lba)});
            consumed = e0;
            // A POSTGAP follows the track's own sectors, so those are placed now, up to the next
            // track's stored part or the end of the file. Without one they wait for the next round
            // or the tail below.
            if (t.postgap > 0) {
                const auto *next = j + 1 < mine.size() ? mine[j + 1] : nullptr;
                const uint64_t s_next = next ? uint64_t(next->has_index00 ? next->index00 : next->index01) : n;
                const uint64_t e1 = std::min(n, std::max(e0, s_next));
                add_span(e1 - e0, int32_t(i), e0);
                add_span(uint64_t(t.postgap), -1, 0);
                consumed = e1;
            }
            if (pos > kMaxDiscSectors)
                return fail(error, "the cue sheet lays out more sectors than a disc holds");
        }
        // What is left of the file belongs to its last track, or is the whole file when the sheet
        // lists no track for it.
        if (consumed < n)
            add_span(n - consumed, int32_t(i), consumed);
        if (pos > kMaxDiscSectors)
            return fail(error, "the image holds more sectors than a disc can");
    }
    sector_count_ = uint32_t(pos);
    return true;
}

bool ISOReader::OpenCHD(const fs::path &path, std::string *error)
{
    chd_ = std::make_unique<CHDState>();
    chd_->file = std::make_unique<CHDFile>();
    std::string why;
    if (!chd_->file->Open(path, &why))
        return fail(error, why);
    // ReadCHDRaw finds a frame inside a single hunk, which works only if no frame crosses a hunk
    // border.
    const uint32_t hunk = chd_->file->HunkBytes();
    if (hunk == 0 || hunk % kCHDFrameBytes != 0)
        return fail(error, "the CHD's hunks are not whole CD frames");
    chd_->hunk_bytes = hunk;
    chd_->frames_per_hunk = hunk / kCHDFrameBytes;
    // The cache works on the file object held beside it, so the file must be open first and stay
    // in place while the cache is used.
    chd_->cache = std::make_unique<CHDHunkCache>(
        *chd_->file, CHDHunkCache::DefaultHelpers(std::thread::hardware_concurrency()));
    chd_->held_hunk = -1;
    chd_->held = nullptr;
    if (!AddCHDTracks(error))
        return false;
    image_path_ = path;
    return true;
}

// Every CHD track occupies a whole number of 4-frame groups. A pregap whose
// type begins with "V" is stored among the track's frames; any other is not
// stored and reads as zeros.
bool ISOReader::AddCHDTracks(std::string *error)
{
    std::vector<CHDTrackInfo> list;
    if (!chd_->file->ReadCdTracks(&list, error))
        return false;
    // Two counters run side by side: pos is the LBA on the disc, frame the position in the CHD.
    // They drift apart because gaps that aren't stored advance only pos and padding advances only
    // frame.
    uint64_t pos = 0, frame = 0;
    for (const CHDTrackInfo &t : list) {
        const ModeInfo *m = mode_by_type(t.type);
        if (!m)
            return fail(error, "CHD track " + std::to_string(t.number) + " has unknown type " + t.type);
        const uint64_t frames = uint64_t(t.frames), gap = uint64_t(t.pregap);
        const bool gap_stored = !t.pregap_type.empty() && (t.pregap_type[0] == 'V' || t.pregap_type[0] == 'v');
        uint64_t data_lba = pos, start = pos;
        // A stored pregap is part of the track's frame count, so only the start moves. At pos 500
        // with 1000 frames and a gap of 150, the track starts at 650 and ends before 1500; if the
        // gap isn't stored, it ends before 1650.
        if (gap > 0 && gap_stored) {
            start = pos + std::min(frames, gap);
        } else if (gap > 0) {
            chd_->spans.push_back(CHDSpan{uint32_t(pos), uint32_t(gap), 0, m->mode, false});
            data_lba = start = pos + gap;
        }
        if (data_lba + frames > kMaxDiscSectors)
            return fail(error, "the CHD lays out more sectors than a disc holds");
        chd_->spans.push_back(CHDSpan{uint32_t(data_lba), uint32_t(frames), frame, m->mode, true});
        tracks_.push_back(CDTrack{uint32_t(t.number), m->mode == CHDTrackMode::Audio, uint32_t(start),
                                  uint32_t(pos)});
        pos = data_lba + frames;
        // Rounds up to the next multiple of 4: after 1001 frames the next track is read from frame
        // 1004.
        frame = (frame + frames + 3) & ~uint64_t(3);
    }
    sector_count_ = chd_->sector_count = uint32_t(pos);
    return true;
}

// The stored 2,352 bytes of a CHD frame; audio comes out little-endian.
bool ISOReader::ReadCHDRaw(uint32_t lba, uint8_t *out, CHDTrackMode *mode)
{
    const CHDSpan *span = nullptr;
    for (const CHDSpan &s : chd_->spans) {
        // Comparing the distance with the count avoids adding start and count, which could
        // overflow 32 bits.
        if (lba >= s.start_lba && lba - s.start_lba < s.count) {
            span = &s;
            break;
        }
    }
    if (!span)
        return false;
    *mode = span->mode;
    if (!span->stored) {
        std::memset(out, 0, kSectorRawBytes);
        return true;
    }
    // With 8 frames per hunk, frame 21 is the sixth frame of hunk 2, so its offset is 5 frames.
    const uint64_t frame = span->first_frame + (lba - span->start_lba);
    const uint64_t hunk = frame / chd_->frames_per_hunk;
    const uint64_t offset = (frame % chd_->frames_per_hunk) * kCHDFrameBytes;
    if (hunk > UINT32_MAX || offset + kSectorRawBytes > chd_->hunk_bytes)
        return false;
    // Neighbouring sectors usually share a hunk, so the last one is held and reused without asking
    // the cache. A failed fetch resets the number to -1, so the next read tries again.
    if (chd_->held_hunk != int64_t(hunk)) {
        chd_->held = chd_->cache->Get(uint32_t(hunk), nullptr);
        chd_->held_hunk = chd_->held ? int64_t(hunk) : -1;
        if (!chd_->held)
            return false;
    }
    std::memcpy(out, chd_->held + offset, kSectorRawBytes);
    // A CHD stores audio samples with the high byte first, so each pair of bytes is swapped.
    if (span->mode == CHDTrackMode::Audio) {
        for (uint32_t i = 0; i < kSectorRawBytes; i += 2)
            std::swap(out[i], out[i + 1]);
    }
    return true;
}

bool ISOReader::ReadFileSector(const BinSpan &span, uint32_t lba, uint8_t *out, bool raw)
{
    BinSegment &f = files_[size_t(span.file_index)];
    if (raw && !f.raw)
        return false;
    const uint64_t sector = uint64_t(span.file_sector) + (lba - span.start_lba);
    // User data of sector 16 in a raw file starts at 16 * 2352 + 24 = 37656; in a 2,048-byte file
    // it starts at 32768.
    const uint64_t offset = f.raw ? sector * kSectorRawBytes + (raw ? 0 : kRawUserOffset) : sector * kSectorUserBytes;
    const std::streamsize length = raw ? kSectorRawBytes : kSectorUserBytes;
    std::ifstream &in = *f.stream;
    // An earlier failed read may have left error flags set, and these would block the seek.
    in.clear();
    in.seekg(std::streamoff(offset));
    bool ok = bool(in);
    if (ok) {
        in.read(reinterpret_cast<char *>(out), length);
        // A short read counts as a failure, though part of the buffer may already have been
        // overwritten.
        ok = in.gcount() == length;
    }
    in.clear();
    return ok;
}

bool ISOReader::ReadSector(uint32_t lba, uint8_t *out)
{
    if (!open_ || !out)
        return false;
    if (chd_) {
        uint8_t raw[kSectorRawBytes];
        CHDTrackMode mode;
        if (!ReadCHDRaw(lba, raw, &mode))
            return false;
        // Where the user bytes lie depends on the track's type: MODE1_RAW skips 16 bytes,
        // MODE2_RAW skips 24 and MODE1 none.
        std::memcpy(out, raw + mode_info(mode).user_offset, kSectorUserBytes);
        return true;
    }
    const BinSpan *span = SpanForLBA(lba);
    if (!span)
        return false;
    if (span->file_index < 0) {
        std::memset(out, 0, kSectorUserBytes);
        return true;
    }
    return ReadFileSector(*span, lba, out, false);
}

// Cooked images (2,048-byte files, cooked CHD tracks) have no raw sectors and
// none is made up.
bool ISOReader::ReadRawSector(uint32_t lba, uint8_t *out)
{
    if (!open_ || !out)
        return false;
    if (chd_) {
        // The local buffer leaves the caller's untouched when the track turns out to be cooked.
        uint8_t raw[kSectorRawBytes];
        CHDTrackMode mode;
        if (!ReadCHDRaw(lba, raw, &mode) || !mode_info(mode).raw)
            return false;
        std::memcpy(out, raw, kSectorRawBytes);
        return true;
    }
    const BinSpan *span = SpanForLBA(lba);
    if (!span)
        return false;
    if (span->file_index < 0) {
        std::memset(out, 0, kSectorRawBytes);
        return true;
    }
    return ReadFileSector(*span, lba, out, true);
}

bool ISOReader::ReadSubChannelQ(uint32_t lba, uint8_t *out, bool *valid) const
{
    if (!out || !valid || !open_)
        return false;
    uint32_t track = 1;
    if (!tracks_.empty() && lba >= tracks_.front().start_lba) {
        // The loop relies on tracks in rising start order. It compares start_lba and not
        // pregap_lba, so a sector in a pregap still counts to the track before it; sectors ahead
        // of the first start are given track 1.
        for (const CDTrack &t : tracks_) {
            if (t.start_lba > lba)
                break;
            track = t.number;
        }
    }
    const CDTrack *t = FindTrack(track);
    // Before the track's start the relative position is held at 0, since the subtraction would
    // wrap around.
    const uint32_t relative = !t ? lba : (lba >= t->start_lba ? lba - t->start_lba : 0);
    build_subq_record(out, track, t && t->audio, relative, lba + kCdFramesBeforeLba0);
    *valid = true;
    return true;
}

uint32_t ISOReader::GetSectorCount() const
{
    return open_ ? sector_count_ : 0;
}

// Tracks are looked up by number and not by position. The pointer is good only until Close clears
// the list.
const CDTrack *ISOReader::FindTrack(uint32_t number) const
{
    for (const CDTrack &t : tracks_) {
        if (t.number == number)
            return &t;
    }
    return nullptr;
}

// An unknown number gives 0, which is also a valid start, so callers can't tell the two apart from
// the result.
uint32_t ISOReader::TrackStartLBA(uint32_t number) const
{
    const CDTrack *t = FindTrack(number);
    return t ? t->start_lba : 0;
}

uint32_t ISOReader::TrackPregapLBA(uint32_t number) const
{
    const CDTrack *t = FindTrack(number);
    return t ? t->pregap_lba : 0;
}

bool ISOReader::TrackIsAudio(uint32_t number) const
{
    const CDTrack *t = FindTrack(number);
    return t && t->audio;
}

const BinSpan *ISOReader::SpanForLBA(uint32_t lba) const
{
    for (const BinSpan &s : spans_) {
        if (lba >= s.start_lba && lba - s.start_lba < s.count)
            return &s;
    }
    return nullptr;
}

// Sector 16 as a primary volume descriptor: volume identifier (blanks and
// NULs dropped) and the root directory record at byte 156.
bool ISOReader::ParseVolumeDescriptor()
{
    uint8_t pvd[kSectorUserBytes];
    if (!ReadSector(16, pvd) || pvd[0] != 1 || std::memcmp(pvd + 1, "CD001", 5) != 0)
        return false;
    volume_id_.clear();
    for (int i = 40; i < 72; ++i) {
        if (pvd[i] != 0x00 && pvd[i] != 0x20)
            volume_id_ += char(pvd[i]);
    }
    // The root record's extent is 2 bytes in (156 + 2 = 158) and its size 10 bytes in (156 + 10 =
    // 166), the same fields ParseDirectoryRecord reads.
    root_lba_ = Read733(pvd + 158);
    root_size_ = Read733(pvd + 166);
    return true;
}

// This needs no open reader and applies the sector size rules of OpenTrackFiles to the first file
// alone. False means the question could not be answered; the answer itself is in raw.
bool ISOReader::FirstFileIsRaw(const fs::path &path, bool *raw)
{
    if (!raw)
        return false;
    std::vector<fs::path> paths;
    std::vector<VelmorantV4::CueTrackRef> tracks;
    if (VelmorantV4::path_has_extension_ci(path, ".cue")) {
        VelmorantV4::CueSheet sheet = VelmorantV4::parse_cue_sheet(path);
        if (!sheet.read || sheet.files.empty())
            return false;
        paths.push_back(sheet.files.front().resolved);
        tracks = std::move(sheet.tracks);
    } else {
        paths.push_back(path);
    }
    uint64_t size = 0;
    auto in = open_track_file(paths.front(), &size);
    // The size is tested first, so a file that did not open is never read.
    return size > 0 && stored_file_is_raw(*in, size, declared_size(tracks, 0), raw);
}

} // namespace PS1
