// Disc identification.
#include "disc_identity.h"

#include "cue_sheet.h"
#include "disc_path.h"
#include "iso_reader.h"
#include "devices/checksum/psx_checksum.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string_view>
#include <vector>

namespace VelmorantV4 {
namespace fs = std::filesystem;

namespace {

// Identifies a disc image: its serial, region, volume name, checksum, track layout and fitness for
// netplay. identify_disc resolves the path, mounts the image for its table of contents and boot
// serial, and then hands the same DiscIdentity to a CHD stage or a plain-file stage. The stages
// look for the ISO 9660 descriptor, scan the start of the data for a serial and compute the CRC on
// request. Failures are reported as text in the result, so fields filled before a failure remain
// usable.
constexpr uint32_t kCnfMaxBytes = 4096;
constexpr uint32_t kChdScanSectors = 8192;
constexpr uint64_t kFileScanBytes = 16u << 20;
constexpr uint64_t kCrcChunkBytes = 1u << 20;
// 16 * 2352 + 24 = 37656: sector 16 of an image with 2,352-byte sectors, whose user data is taken
// to start 24 bytes in. The cooked form below gives 16 * 2048 = 32768.
constexpr uint64_t kRawPvdOffset = 16 * 2352 + 24;
constexpr uint64_t kCookedPvdOffset = 16 * 2048;
// Part of the hashed text, so changing it changes every fingerprint and no stored one would match
// any more.
constexpr char kTocTag[] = "velmorant-toc-v1"; // 16 characters

constexpr const char *kErrTocMount =
    "Could not mount the disc image for TOC inspection (missing track FILE or unreadable cue).";
constexpr const char *kErrChdOpen = "Could not open or decode the CHD disc image";
constexpr const char *kErrChdNoIso = "No ISO9660 CD001 header was found in the CHD data track.";
constexpr const char *kErrChdScan = "The CHD header is present, but its data track could not be scanned.";
constexpr const char *kErrChdRaw = "The CHD opened, but a raw sector could not be decoded.";
constexpr const char *kErrFileOpen = "Could not open the disc image or its CUE-referenced BIN file.";
constexpr const char *kErrFileNoIso = "No ISO9660 CD001 header was found at the standard PS1 disc locations.";
constexpr const char *kErrFileScan = "The ISO header is present, but the image could not be scanned.";
constexpr const char *kErrFileCrc = "The disc image could not be read completely for its CRC-32.";

// The volume identifier is a fixed field of 32 bytes at offset 40, padded with blanks. It is cut
// at the first NUL, if there is one, and then the padding is removed.
std::string volume_id_of(const uint8_t *pvd)
{
    std::string id(reinterpret_cast<const char *>(pvd + 40), 32);
    id = id.substr(0, id.find('\0'));
    while (!id.empty() && (id.back() == ' ' || id.back() == '\t'))
        id.pop_back();
    return id;
}

std::string upper_copy(std::string_view text)
{
    std::string out(text);
    for (char &c : out)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

bool contains(const std::vector<uint8_t> &bytes, const std::string &needle)
{
    // std::search finds an empty needle in any data, so without this test an empty serial would
    // match every disc.
    if (needle.empty())
        return false;
    return std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end()) != bytes.end();
}

// The expected serial, or its boot-file form ("ABCD_123.45"), occurs in the
// scanned bytes, or the boot serial is the expected one.
bool serial_matches(const std::string &expected, const std::vector<uint8_t> &bytes, const std::string &boot)
{
    const std::string e = upper_copy(expected);
    std::string a = e;
    // "SLUS-01234" becomes "SLUS_012.34". Other shapes are searched only as given, in upper case.
    if (e.size() == 10 && e[4] == '-')
        a = e.substr(0, 4) + "_" + e.substr(5, 3) + "." + e.substr(8, 2);
    return contains(bytes, e) || contains(bytes, a) || boot == e;
}

// On any failure the serial stays empty, which lets note_serial try again with the scanned bytes.
void find_boot_serial(DiscIdentity &id, PS1::ISOReader &reader)
{
    uint8_t pvd[PS1::kSectorUserBytes];
    if (!reader.ReadSector(16, pvd) || !PS1::ISOReader::IsPrimaryVolumeDescriptor(pvd))
        return;
    std::vector<uint8_t> cnf(kCnfMaxBytes);
    uint32_t n = reader.ReadFile("SYSTEM.CNF", cnf.data(), kCnfMaxBytes);
    id.boot_serial = scan_boot_serial(cnf.data(), n);
}

// A serial already read from SYSTEM.CNF is kept. The scan must come before the match, because
// serial_matches also compares the boot serial.
void note_serial(DiscIdentity &id, const std::string &expected, const std::vector<uint8_t> &scanned)
{
    if (id.boot_serial.empty())
        id.boot_serial = scan_boot_serial(scanned.data(), scanned.size());
    if (id.serial_given)
        id.serial_match = serial_matches(expected, scanned, id.boot_serial);
}

// The disc's own serial decides; the expected one is used only when none was found. Call this
// after note_serial, which may still fill the boot serial.
void note_region(DiscIdentity &id, const std::string &expected)
{
    id.region = region_from_serial(id.boot_serial.empty() ? expected : id.boot_serial);
}

void note_crc(DiscIdentity &id, uint32_t crc, uint32_t expected)
{
    id.crc32 = crc;
    id.crc_computed = true;
    if (id.crc_compare)
        id.crc_match = crc == expected;
}

// Holds a reference to the caller's serial and a pointer that may be null, so it must not outlive
// the identify_disc call that builds it.
struct Request {
    const std::string &expected_serial;
    uint32_t expected_crc;
    bool compute_crc;
    const NetplayDiscExpect *expect;
};

// Uses the reader that identify_disc has already tried to open, so it tests IsOpen first. A failed
// open replaces the general mount message with one that carries the reader's own reason.
void chd_stage(DiscIdentity &id, PS1::ISOReader &reader, const std::string &open_error, const Request &req)
{
    if (!reader.IsOpen()) {
        id.error = std::string(kErrChdOpen) + (open_error.empty() ? "." : ": " + open_error + ".");
        return;
    }
    id.opened = true;
    uint8_t pvd[PS1::kSectorUserBytes];
    id.iso = reader.ReadSector(16, pvd) && PS1::ISOReader::IsPrimaryVolumeDescriptor(pvd);
    if (!id.iso) {
        id.error = kErrChdNoIso;
        note_region(id, req.expected_serial);
        return;
    }
    id.volume_id = volume_id_of(pvd);
    const uint32_t count = reader.GetSectorCount();
    // Limits the serial search to the first 8192 sectors; a shorter disc is scanned whole, and one
    // of 1000 sectors needs a buffer for 1000.
    const uint32_t scan = std::min(count, kChdScanSectors);
    std::vector<uint8_t> area(size_t(scan) * PS1::kSectorUserBytes);
    bool scanned = true;
    // Stops at the first unreadable sector. The partly filled area is then not searched, but the
    // region and the CRC are still worked out.
    for (uint32_t lba = 0; lba < scan && scanned; ++lba)
        scanned = reader.ReadSector(lba, area.data() + size_t(lba) * PS1::kSectorUserBytes);
    if (scanned)
        note_serial(id, req.expected_serial, area);
    else
        id.error = kErrChdScan;
    note_region(id, req.expected_serial);
    if (!req.compute_crc)
        return;
    // The usual CRC-32 form: the register starts with all bits set and is inverted at the end. It
    // runs over the raw sectors of the whole disc, not only the scanned area.
    uint32_t reg = 0xFFFFFFFFu;
    uint8_t raw[PS1::kSectorRawBytes];
    for (uint32_t lba = 0; lba < count; ++lba) {
        if (!reader.ReadRawSector(lba, raw)) {
            id.crc_computed = false;
            id.error = kErrChdRaw;
            return;
        }
        reg = crc32_update(reg, raw, sizeof(raw));
    }
    note_crc(id, ~reg, req.expected_crc);
}

// Sector 16 of a raw image, else of a 2,048-byte image.
bool read_file_descriptor(std::ifstream &in, uint64_t size, uint8_t *pvd)
{
    auto try_at = [&](uint64_t offset) {
        // A short read leaves the stream in a failed state in which the next seek would fail, so
        // the flags are cleared before each attempt.
        in.clear();
        in.seekg(std::streamoff(offset));
        in.read(reinterpret_cast<char *>(pvd), PS1::kSectorUserBytes);
        return in.gcount() == PS1::kSectorUserBytes && PS1::ISOReader::IsPrimaryVolumeDescriptor(pvd);
    };
    // The raw position is tried first. A 2,048-byte image may be long enough for that read too,
    // but its bytes there must still pass as a descriptor, else the second position is tried. The
    // size tests avoid reads past the end.
    if (size >= kRawPvdOffset + PS1::kSectorUserBytes && try_at(kRawPvdOffset))
        return true;
    return size >= kCookedPvdOffset + PS1::kSectorUserBytes && try_at(kCookedPvdOffset);
}

// Leaves the stream at its end, so callers must seek before they read. A failed tellg gives -1,
// which becomes 0.
uint64_t stream_size(std::ifstream &in)
{
    in.seekg(0, std::ios::end);
    const std::streamoff end = in.tellg();
    return end > 0 ? uint64_t(end) : 0;
}

// Why the data file of an image cannot hold a disc (it is missing, a
// folder, a device or empty, or it is a cue sheet whose tracks are not
// there); empty when it may.
std::string unusable_data_file(const DiscPathResolution &res)
{
    // A cue sheet that led to neither a usable sheet nor a fallback file: the resolver's own
    // message explains it best, so it goes before the file tests.
    const bool cue_unusable = path_has_extension_ci(res.requested, ".cue") && !res.cue && !res.fallback;
    if (cue_unusable && !res.message.empty())
        return res.message;
    const std::string name = res.data_file == res.requested
                                 ? std::string("The selected path")
                                 : "The cue sheet's track file \"" + res.data_file.filename().string() + "\"";
    std::error_code ec;
    const fs::file_status status = fs::status(res.data_file, ec);
    // One status answers all three questions. A status that could not be read also counts as
    // missing here, and the error_code form keeps it from throwing.
    if (!fs::exists(status))
        return res.message.empty() ? kErrFileOpen : res.message;
    if (fs::is_directory(status))
        return name + " is a folder, not a disc image.";
    // Must be tested before the file is opened, since opening a pipe can block until something
    // writes to it.
    if (!fs::is_regular_file(status))
        return name + " is not a regular file (a device or a pipe), so it holds no disc image.";
    if (fs::file_size(res.data_file, ec) == 0 && !ec)
        return name + " is an empty file, so it holds no disc image.";
    return {};
}

// CRC-32 of the whole file; false when it could not all be read.
bool file_crc(std::ifstream &in, uint64_t size, uint32_t *crc)
{
    in.clear();
    in.seekg(0);
    std::vector<char> chunk(kCrcChunkBytes);
    uint32_t reg = 0xFFFFFFFFu;
    uint64_t total = 0;
    // The last read usually comes up short and ends the loop, but its bytes are added first. A
    // file of 2.5 MiB is taken as 1 MiB, 1 MiB and 512 KiB.
    while (in) {
        in.read(chunk.data(), std::streamsize(chunk.size()));
        const std::streamsize got = in.gcount();
        if (got <= 0)
            break;
        reg = crc32_update(reg, chunk.data(), uint64_t(got));
        total += uint64_t(got);
    }
    *crc = ~reg;
    // A read error also ends the loop, so only the byte count shows whether the whole file was
    // covered. The CRC is written in either case and counts only when this is true.
    return total == size;
}

void finish_file_stage(DiscIdentity &id, const Request &req)
{
    if (req.expect)
        apply_netplay_disc_expect(id, *req.expect);
}

// Looks at the data file itself, apart from the mount that identify_disc has tried. An image that
// did not mount can therefore still yield a volume name, serial and CRC.
void file_stage(DiscIdentity &id, const DiscPathResolution &res, const Request &req)
{
    const std::string unusable = unusable_data_file(res);
    std::ifstream in;
    if (unusable.empty())
        in.open(res.data_file, std::ios::binary);
    if (!in.is_open()) {
        // The specific reason wins, then the resolver's message, then the general text.
        id.error = !unusable.empty() ? unusable : res.message.empty() ? kErrFileOpen : res.message;
        // Netplay is judged even though the file did not open. Without expectations, only a
        // missing table of contents rules it out.
        if (req.expect)
            apply_netplay_disc_expect(id, *req.expect);
        else if (!id.toc_mounted)
            id.netplay_ok = false;
        return;
    }
    id.opened = true;
    const uint64_t size = stream_size(in);
    uint8_t pvd[PS1::kSectorUserBytes];
    if (!read_file_descriptor(in, size, pvd)) {
        id.error = kErrFileNoIso;
        note_region(id, req.expected_serial);
        finish_file_stage(id, req);
        return;
    }
    id.iso = true;
    id.volume_id = volume_id_of(pvd);
    // Holds at most 16 MiB; an image of 5 MiB is read whole. The exact size lets the gcount test
    // below detect a short read.
    std::vector<uint8_t> head(size_t(std::min(size, kFileScanBytes)));
    in.clear();
    in.seekg(0);
    in.read(reinterpret_cast<char *>(head.data()), std::streamsize(head.size()));
    if (in.gcount() == std::streamsize(head.size()))
        note_serial(id, req.expected_serial, head);
    else
        id.error = kErrFileScan;
    note_region(id, req.expected_serial);
    if (req.compute_crc) {
        uint32_t crc = 0;
        if (file_crc(in, size, &crc))
            note_crc(id, crc, req.expected_crc);
        else
            id.error = kErrFileCrc;
    }
    finish_file_stage(id, req);
}

// The semicolon ends the name before an ISO 9660 version suffix such as ";1".
bool ends_path_text(uint8_t c)
{
    return c == 0x00 || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ';';
}

} // namespace

// Returns the path on the first BOOT line of SYSTEM.CNF, without device and version: "BOOT =
// cdrom:\SLUS_012.34;1" gives "SLUS_012.34". Folders stay in the path as written. The text is
// empty when the file yields no such line.
std::string boot_program_path(PS1::ISOReader &reader)
{
    std::vector<uint8_t> cnf(kCnfMaxBytes);
    const uint32_t n = reader.ReadFile("SYSTEM.CNF", cnf.data(), kCnfMaxBytes);
    const std::string text(reinterpret_cast<const char *>(cnf.data()), n);
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\0'; };
    for (size_t line = 0; line < text.size();) {
        size_t end = text.find('\n', line);
        if (end == std::string::npos)
            end = text.size();
        const std::string row = text.substr(line, end - line);
        // Moves on before the tests below, so their continue statements cannot repeat the same
        // row.
        line = end + 1;
        const size_t eq = row.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = row.substr(0, eq);
        // Removes blanks anywhere in the key, so "BOOT " still matches. The whole key is compared,
        // so "BOOT2" does not.
        key.erase(std::remove_if(key.begin(), key.end(), blank), key.end());
        if (upper_copy(key) != "BOOT")
            continue;
        size_t p = eq + 1;
        while (p < row.size() && blank(row[p]))
            ++p;
        // Skips the device name up to the colon. Without a colon the path starts right after the
        // equals sign.
        if (const size_t colon = row.find(':', p); colon != std::string::npos)
            p = colon + 1;
        while (p < row.size() && (row[p] == '\\' || row[p] == '/'))
            ++p;
        size_t q = p;
        while (q < row.size() && !blank(row[q]) && row[q] != ';')
            ++q;
        return row.substr(p, q - p);
    }
    return {};
}

bool file_looks_like_disc_image(const fs::path &file)
{
    std::error_code ec;
    // Keeps folders, devices and pipes from being opened at all.
    if (!fs::is_regular_file(file, ec))
        return false;
    std::ifstream in(file, std::ios::binary);
    char signature[8] = {};
    if (!in.read(signature, sizeof signature))
        return false;
    // The tag at the start of a CHD file. It fills all 8 bytes without a closing NUL, hence
    // memcmp. Only the tag is checked; the CHD is not decoded.
    if (std::memcmp(signature, "MComprHD", sizeof signature) == 0)
        return true;
    uint8_t pvd[PS1::kSectorUserBytes];
    return read_file_descriptor(in, stream_size(in), pvd);
}

// Returns the first boot path in the data that has the form of a serial. "cdrom:\SLUS_012.34;1" is
// cut to "SLUS_012.34", reduced to "SLUS01234" and returned as "SLUS-01234". Null data, or data
// without such a path, gives an empty text.
std::string scan_boot_serial(const uint8_t *data, size_t length)
{
    if (!data)
        return {};
    // Written as a sum because length - 6 would wrap around for shorter data.
    for (size_t p = 0; p + 6 < length; ++p) {
        if (upper_copy(std::string_view(reinterpret_cast<const char *>(data + p), 6)) != "CDROM:")
            continue;
        size_t q = p + 6;
        while (q < length && (data[q] == '\\' || data[q] == '/'))
            ++q;
        std::string path;
        // The limit of 33 characters stops a chance match in binary data from running on.
        while (q < length && !ends_path_text(data[q]) && path.size() < 33)
            path += char(data[q++]);
        // Drops folders, so "EXE\SLUS_012.34" is judged by its file name alone.
        const size_t cut = path.find_last_of("\\/");
        if (cut != std::string::npos)
            path = path.substr(cut + 1);
        std::string alnum;
        for (char c : path) {
            if (std::isalnum(static_cast<unsigned char>(c)))
                alnum += char(std::toupper(static_cast<unsigned char>(c)));
        }
        // A name such as "PSX.EXE" is too short, and the search goes on to the next "CDROM:". The
        // test also keeps the ranges below within the text.
        if (alnum.size() < 9)
            continue;
        const bool letters = std::all_of(alnum.begin(), alnum.begin() + 4, [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
        const bool digits = std::all_of(alnum.begin() + 4, alnum.begin() + 9, [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
        // Characters after the ninth are left out of the serial.
        if (letters && digits)
            return alnum.substr(0, 4) + "-" + alnum.substr(4, 5);
    }
    return {};
}

// Only the first four characters count, in any case: "sles-01234" gives PAL. A short serial or an
// unknown prefix gives an empty text, not a default region.
std::string region_from_serial(const std::string &serial)
{
    if (serial.size() < 4)
        return {};
    const std::string prefix = upper_copy(std::string_view(serial).substr(0, 4));
    for (const char *p : {"SCUS", "SLUS", "LSP9"}) {
        if (prefix == p)
            return "NTSC-U";
    }
    for (const char *p : {"SCES", "SLES", "SCED", "SLED"}) {
        if (prefix == p)
            return "PAL";
    }
    for (const char *p : {"SCPS", "SLPS", "SLPM", "SCPM", "ESPM"}) {
        if (prefix == p)
            return "NTSC-J";
    }
    return {};
}

// Hashes a text made of the tag, the track count, the lead-out and one row per track, such as
// "t=1,a=0,start=0,pregap=0". The order, the spelling and the line ends are all part of the
// fingerprint, so any change here invalidates stored ones. It describes the layout only: discs
// with equal tables but other data give the same value.
std::string disc_toc_fingerprint(const PS1::ISOReader &reader)
{
    // A reader that reports no tracks is described as having one; identify_disc applies the same
    // rule to track_count.
    const uint32_t n = std::max<uint32_t>(reader.TrackCount(), 1);
    std::string text = std::string(kTocTag) + "\n";
    text += "tracks=" + std::to_string(n) + "\n";
    text += "leadout=" + std::to_string(reader.GetSectorCount()) + "\n";
    for (uint32_t i = 1; i <= n; ++i) {
        text += "t=" + std::to_string(i) + ",a=" + (reader.TrackIsAudio(i) ? "1" : "0") +
                ",start=" + std::to_string(reader.TrackStartLBA(i)) +
                ",pregap=" + std::to_string(reader.TrackPregapLBA(i)) + "\n";
    }
    uint8_t digest[32];
    psx_sha256_compute(text.data(), text.size(), digest);
    char hex[65];
    psx_sha256_hex(digest, hex);
    return hex;
}

// Overwrites any earlier verdict. The tests form one chain, so only the first failure is reported,
// and an expectation that is not set is passed over: a track count below 1, no lead-out flag or an
// empty fingerprint. It reads the cue and table-of-contents fields, so those must be filled first.
void apply_netplay_disc_expect(DiscIdentity &id, const NetplayDiscExpect &expect)
{
    id.netplay_ok = true;
    id.netplay_reason.clear();
    char reason[160] = {};
    // Goes first because the counts and the fingerprint are filled only after a successful mount.
    if (!id.toc_mounted)
        std::snprintf(reason, sizeof(reason), "Disc TOC could not be opened for netplay.");
    else if (expect.full_cue && (!id.cue || id.fallback))
        std::snprintf(reason, sizeof(reason),
                      "Netplay requires the full .cue (with all track files), not a bare .bin / incomplete dump.");
    else if (expect.track_count >= 1 && uint32_t(expect.track_count) != id.track_count)
        std::snprintf(reason, sizeof(reason),
                      "Disc has %d track(s); netplay requires %d (use the supported multi-track .cue dump).",
                      int(id.track_count), int(expect.track_count));
    else if (expect.lead_out && id.sector_count != expect.lead_out_lba)
        std::snprintf(reason, sizeof(reason), "Disc lead-out LBA %u != required %u.", unsigned(id.sector_count),
                      unsigned(expect.lead_out_lba));
    else if (!expect.toc_fingerprint.empty() && expect.toc_fingerprint != id.toc_fingerprint)
        std::snprintf(reason, sizeof(reason), "Disc TOC fingerprint does not match this build's required dump.");
    // An empty reason means that no test failed.
    if (reason[0]) {
        id.netplay_ok = false;
        id.netplay_reason = reason;
    }
}

DiscIdentity identify_disc(const fs::path &chosen, const std::string &expected_serial, uint32_t expected_crc,
                           bool compare_crc, bool compute_crc, const NetplayDiscExpect *expect)
{
    DiscIdentity id;
    id.serial_given = !expected_serial.empty();
    id.crc_compare = compare_crc;
    const DiscPathResolution res = resolve_disc_path(chosen);
    id.cue = res.cue;
    id.fallback = res.fallback;
    id.owning_cue = res.owning_cue;

    PS1::ISOReader reader;
    std::string open_error;
    // A failed mount does not end the identification: the stage below still runs and may replace
    // this error with a more exact one.
    if (!reader.Open(res.mount, &open_error)) {
        if (id.error.empty())
            id.error = kErrTocMount;
    } else {
        id.toc_mounted = true;
        find_boot_serial(id, reader);
        id.track_count = std::max<uint32_t>(reader.TrackCount(), 1);
        id.sector_count = reader.GetSectorCount();
        id.toc_fingerprint = disc_toc_fingerprint(reader);
    }

    const Request req{expected_serial, expected_crc, compute_crc, expect};
    // The mount path decides the stage, not the path the user chose, because the resolver may have
    // led to another file. disc_content_sha256 chooses in the same way.
    std::string ext = res.mount.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (ext == ".chd")
        chd_stage(id, reader, open_error, req);
    else
        file_stage(id, res, req);
    return id;
}

} // namespace VelmorantV4
