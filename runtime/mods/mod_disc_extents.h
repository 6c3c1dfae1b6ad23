// The virtual disc's added sectors and audio: disc extents (Mode-2 sectors
// appended after the disc's last one, taken from a plugin's resource or a
// replaced file's payload) and added CD audio tracks (a resource's sectors
// or an audio track of the disc reused), registered by plugins while they
// are activated, and the queries through which the CD-ROM layer reads them
// once start-up enabled the plan's disc changes.
#pragma once

#include "mod_runtime.h"

#include <stdint.h>

namespace VelmorantV4 {

// Extents may end at this sector (their last one is 99:59:74 with the
// 150-sector offset); added audio tracks one sector earlier.
constexpr uint32_t kExtentSectorLimit = 449850;
constexpr uint32_t kAudioSectorLimit = 449849;
constexpr uint32_t kMaxAddedAudioTracks = 98;
// A stored extent sector: the Mode-2 sector without sync and header.
constexpr uint32_t kExtentSectorBytes = 2336;
constexpr uint32_t kExtentSubheaderBytes = 8;

// The image plugins' disc changes are laid over: the derived disc when the
// plan has one, else the player's stock image.
const std::filesystem::path &mod_disc_base_image(const RuntimeMods &m);

// The extent holding the sector, or null.
const RuntimeMods::DiscExtent *find_disc_extent(const RuntimeMods &m, uint32_t sector);

// The sector where the next extent starts: the disc's sector count (the
// image opened as mod_disc_base_image) before the first, else the end of
// the last one; the disc's count without extents in *disc_sectors. 0 when
// the image cannot be opened, is empty or has more than 98 tracks.
uint32_t next_extent_start(const RuntimeMods &m, uint32_t *disc_sectors);

// Appends an added audio track inside the activation window: its start
// (150 for the first, else the end of the last one) in *start; 0 when the
// count is 0, 98 tracks exist or it would end past kAudioSectorLimit.
int append_audio_track(uint32_t sector_count, uint32_t source_sector, const uint8_t *data, uint32_t *start);

} // namespace VelmorantV4

extern "C" {

// A track for psx_mod_append_cdda_tracks: a resource's 2,352-byte sectors
// from a byte offset, or (resource null, offset and count 0) a stock audio
// track of the disc reused whole.
typedef struct PSXModCddaTrackSpec {
    const char *resource;
    uint64_t offset;
    uint32_t sector_count;
    uint32_t stock_track;
} PSXModCddaTrackSpec;

// The calling plugin's loaded resource of that name (its package and
// feature); 1 with the bytes, else 0 with both outputs zero.
int psx_mod_current_resource_bytes(const char *name, const uint8_t **data, uint64_t *size);
// Appends sector_count 2,336-byte sectors of the resource from offset after
// the disc (or the last extent); 1 with the first sector, else 0 and
// nothing changed.
int psx_mod_append_disc_extent(const char *name, uint64_t offset, uint32_t sector_count, uint32_t *first_sector);
// Appends count added audio tracks, all or none; starts[i] and sizes[i]
// receive track i's start sector and length.
int psx_mod_append_cdda_tracks(const PSXModCddaTrackSpec *specs, uint32_t count, uint32_t *starts, uint32_t *sizes);

// The CD-ROM layer's queries; neutral until disc patches are enabled.
uint32_t mod_runtime_disc_extent_start(void);
uint32_t mod_runtime_disc_sector_count(uint32_t sectors);
// 1 when the sector lies in an extent and was written: raw 2,352 bytes
// (sync, BCD header, mode 2, the stored bytes) or its 2,048 user bytes.
int mod_runtime_read_disc_extent(int32_t sector, int raw, uint8_t *buffer, uint32_t length);
// Tracks of the added-audio layout (track 1 stands for the data track), 0
// without added tracks.
uint32_t mod_runtime_cdda_track_count(void);
// Track 0: the layout's lead-out; track 2 on: an added track's start.
uint32_t mod_runtime_cdda_track_start(uint32_t track);
// 1: the added track's 2,352 bytes were written; 2: read the image's raw
// sector *source_sector instead; 0: no added track there.
int mod_runtime_read_cdda_sector(int32_t sector, uint8_t *buffer, uint32_t length, int32_t *source_sector);
}
