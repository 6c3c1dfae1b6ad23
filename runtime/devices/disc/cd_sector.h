// Raw CD-ROM data sectors: the 2,352 bytes a drive reads off the disc.
//
//   0..11     sync: 00, ten FF, 00
//   12..15    header: BCD minute, second and frame of the disc time, mode
//   Mode 2 Form 1 (the mode of PlayStation data tracks):
//   16..23    subheader, written twice: file, channel, submode, coding
//   24..2071  2,048 bytes of user data
//   2072..75  EDC over bytes 16..2071, low byte first
//   2076..2351 P and Q parity (Reed-Solomon product code)
//
// LBA 0 lies at disc time 00:02:00, 150 frames in.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace PS1 {

constexpr uint32_t kSectorUserBytes = 2048;
constexpr uint32_t kSectorRawBytes = 2352;
constexpr uint32_t kCdFramesBeforeLba0 = 150;

inline constexpr uint8_t kCdSync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

// Submode bits of a Mode 2 subheader.
constexpr uint8_t kCdSubmodeEndOfRecord = 0x01;
constexpr uint8_t kCdSubmodeData = 0x08;
constexpr uint8_t kCdSubmodeForm2 = 0x20;
constexpr uint8_t kCdSubmodeEndOfFile = 0x80;

// Two BCD digits of v % 100.
constexpr uint8_t cd_bcd(uint32_t v)
{
    v %= 100;
    return uint8_t(v + (v / 10) * 6);
}

// Minute, second and frame in BCD of a disc time given in frames.
void cd_put_msf(uint8_t *out, uint32_t frames);

// EDC of a data sector: CRC-32 with the reflected polynomial 0xD8018001,
// starting from 0, no final complement.
uint32_t cd_edc(const uint8_t *data, size_t length);

// P/Q parity over bytes 12..2075 of a raw sector, written to bytes
// 2076..2351. For a Mode 2 sector (byte 15 is 2) the header counts as zeros.
void cd_ecc_generate(uint8_t *sector);

// A whole Mode 2 Form 1 sector at `lba` around 2,048 bytes of user data.
void cd_write_mode2_form1(uint8_t *sector, uint32_t lba, const uint8_t *user,
                          uint8_t submode = kCdSubmodeData);

// Raw Mode 2 Form 1 sectors, from LBA 0 on, for a 2,048-byte-sector image;
// a partial last sector is padded with zeros.
std::vector<uint8_t> cd_mode2_form1_track(const uint8_t *image, size_t bytes);

} // namespace PS1
