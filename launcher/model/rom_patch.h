// Patch files applied to a source image in memory: IPS ("PATCH", 24-bit
// offsets, "EOF"), IPS32 ("IPS32", 32-bit offsets, "EEOF") and BPS
// ("BPS1", checked by its source, target and patch CRC-32s).
//
// Each apply answers true with a newly allocated output, which the caller
// frees with free(), and its size; on failure nothing is allocated or
// written to the outputs. Every read of the patch and the source stays
// inside them, whatever the patch says.
#pragma once

#include <cstddef>
#include <cstdint>

// No patch may make an image larger than this: a patch asking for more
// (an offset near 4 GiB, a BPS target near 2^64) is refused rather than
// allocated. Far above any cartridge image.
constexpr size_t ROM_PATCH_TARGET_LIMIT = size_t{256} << 20;

enum { ROM_PATCH_UNKNOWN = 0, ROM_PATCH_IPS = 1, ROM_PATCH_IPS32 = 2, ROM_PATCH_BPS = 3 };

// The patch's format from its first bytes; ROM_PATCH_UNKNOWN for null
// data, fewer than 4 bytes or another header.
int ips_detect_format(const uint8_t *data, size_t size);

// IPS or IPS32 records over a copy of the source; a record past the end
// grows the output, the gap filled with zeros. The patch may end after
// any record without its end marker.
bool ips_apply(const uint8_t *source, size_t source_size, const uint8_t *patch, size_t patch_size,
               uint8_t **out_data, size_t *out_size);
// A BPS patch; refused before any output when a checksum does not match.
bool bps_apply(const uint8_t *source, size_t source_size, const uint8_t *patch, size_t patch_size,
               uint8_t **out_data, size_t *out_size);
// The patch in whichever format it is; an unknown one fails as IPS.
bool rom_patch_apply(const uint8_t *source, size_t source_size, const uint8_t *patch, size_t patch_size,
                     uint8_t **out_data, size_t *out_size);

// Reads one BPS variable-length number at *position (every byte read below
// limit) and advances *position; false for a number that runs to the
// limit, takes more than 10 bytes or does not fit in 64 bits.
bool bps_read_number(const uint8_t *data, size_t *position, size_t limit, uint64_t *value);
