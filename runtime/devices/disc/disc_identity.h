// Disc identification: what a disc image is (volume, boot serial, region,
// optional CRC-32, track layout and its fingerprint) and whether it suits
// netplay. Every problem is recorded in the result, never raised.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <filesystem>
#include <string>

namespace PS1 {
class ISOReader;
}

namespace VelmorantV4 {

struct DiscIdentity {
    bool opened = false;       // the CHD or the data track file opened
    bool iso = false;          // a primary volume descriptor was found
    std::string volume_id;     // trailing blanks and tabs removed
    std::string boot_serial;   // "ABCD-12345", or empty
    std::string region;        // "NTSC-U", "NTSC-J", "PAL" or empty
    bool serial_given = false;
    bool serial_match = false;
    bool crc_computed = false;
    uint32_t crc32 = 0;        // all raw sectors of a CHD; the data file's bytes otherwise
    bool crc_compare = false;
    bool crc_match = false;
    bool cue = false;          // copied from the path resolution
    bool fallback = false;
    bool owning_cue = false;
    bool toc_mounted = false;  // the image opened in the disc image reader
    uint32_t track_count = 0;
    uint32_t sector_count = 0; // the lead-out LBA
    std::string toc_fingerprint;
    bool netplay_ok = true;
    std::string netplay_reason;
    std::string error;         // one sentence for the player; empty when all worked
};

struct NetplayDiscExpect {
    bool full_cue = false;
    int32_t track_count = 0;   // 0 or less: any
    bool lead_out = false;
    uint32_t lead_out_lba = 0;
    std::string toc_fingerprint; // empty: any
};

DiscIdentity identify_disc(const std::filesystem::path &chosen, const std::string &expected_serial,
                           uint32_t expected_crc, bool compare_crc, bool compute_crc,
                           const NetplayDiscExpect *expect);

void apply_netplay_disc_expect(DiscIdentity &identity, const NetplayDiscExpect &expect);

// Whether a file holds a disc image by its content: a CHD's signature, or
// an ISO 9660 primary volume descriptor at sector 16 of a raw (2,352-byte)
// or a 2,048-byte image.
bool file_looks_like_disc_image(const std::filesystem::path &file);

// The program the BOOT line of SYSTEM.CNF names on an open disc, as a path
// from the root ("DIR\NAME.EXE") without the device and the version; empty
// when the disc has no such line.
std::string boot_program_path(PS1::ISOReader &reader);

// SHA-256 (64 lower-case hex digits) of the track layout of an open reader.
std::string disc_toc_fingerprint(const PS1::ISOReader &reader);

// The serial named by the first "cdrom:" boot path in the bytes, or empty.
std::string scan_boot_serial(const uint8_t *data, size_t length);
std::string region_from_serial(const std::string &serial);

} // namespace VelmorantV4
